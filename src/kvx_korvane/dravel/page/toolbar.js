// dravel's toolbar page. It talks to the program with window.chrome.webview.postMessage and
// offers the functions the program calls: setDefaultGuiState, showDockingCursor,
// setScrollOverlay, adjustToolbarHeight, showZoomOverlay and translateUserInterface.
'use strict';

const uiState = {
  monitorArea: {left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight},
  originalWorkArea: {left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight},
  clickKind: 'left-click',
  dock: 'top',
  mode: 'idle',  // idle, pick-scroll, scroll, pick-zoom, zoom
  language: 'en',
  paused: false,
  toolbarClickAt: -Infinity,
  holdNoted: false,  // drag lock: the hold is noted, the drag button now chooses the drop
  options: {'gaze-indicator': false, 'drag-lock': false},
};

const docks = ['top', 'right', 'bottom', 'left'];
const toolbarThickness = 104;
const byId = (id) => document.getElementById(id);

function post(type, data) {
  const message = data === undefined ? {type} : {type, data};
  window.chrome.webview.postMessage(message);
}

function pageLog(text) {
  post('log-message', {payload: text, filename: 'toolbar.js', 'line-number': 0, 'column-number': 0});
}

// ----- texts -----

function applyTexts() {
  const texts = translations[uiState.language] || translations.en;
  for (const element of document.querySelectorAll('[data-label]')) {
    let key = element.dataset.label;
    if (key === 'drag' && (uiState.clickKind === 'drop' || uiState.holdNoted)) key = 'drop';
    if (key === 'pause' && uiState.paused) key = 'resume';
    const target = element.querySelector('.label') || element;
    target.textContent = texts[key] || translations.en[key] || key;
  }
  fitLabels();
}

// Long words (German, Dutch) widen their button up to its limit, then shrink until they fit; a
// word that fits in no size is broken as a last resort.
function fitLabels() {
  for (const label of document.querySelectorAll('.tool .label')) {
    let size = 15;
    label.classList.remove('breaking');
    label.style.fontSize = size + 'px';
    const button = label.parentElement;
    const overflowing = () => label.scrollWidth > label.clientWidth + 1 ||
                              button.scrollHeight > button.clientHeight + 1;
    while (size > 10 && overflowing()) {
      size -= 1;
      label.style.fontSize = size + 'px';
    }
    if (overflowing()) label.classList.add('breaking');
  }
}

function translateUserInterface(...languages) {
  const chosen = languages.find((language) => translations[language]);
  uiState.language = chosen || 'en';
  document.documentElement.lang = uiState.language;
  applyTexts();
  pageLog('toolbar language: ' + uiState.language);
  reportLayout();
}

// ----- docking and the work area -----

function adjustToolbarHeight() {
  const toolbar = byId('toolbar');
  // The work area before the toolbar reserved its space (later answers already hold it).
  if (!uiState.firstWorkArea) uiState.firstWorkArea = uiState.originalWorkArea;
  const area = uiState.firstWorkArea;
  toolbar.className = 'toolbar dock-' + uiState.dock;
  const style = toolbar.style;
  style.left = style.top = style.right = style.bottom = style.width = style.height = '';
  const monitor = uiState.monitorArea;
  const workArea = {left: area.left, top: area.top, right: area.right, bottom: area.bottom};
  if (uiState.dock === 'top' || uiState.dock === 'bottom') {
    style.left = (area.left - monitor.left) + 'px';
    style.width = (area.right - area.left) + 'px';
    if (uiState.dock === 'top') {
      style.top = (area.top - monitor.top) + 'px';
      workArea.top = area.top + toolbarThickness;
    } else {
      style.top = (area.bottom - monitor.top - toolbarThickness) + 'px';
      workArea.bottom = area.bottom - toolbarThickness;
    }
    style.height = toolbarThickness + 'px';
  } else {
    style.top = (area.top - monitor.top) + 'px';
    style.height = (area.bottom - area.top) + 'px';
    if (uiState.dock === 'left') {
      style.left = (area.left - monitor.left) + 'px';
      workArea.left = area.left + toolbarThickness;
    } else {
      style.left = (area.right - monitor.left - toolbarThickness) + 'px';
      workArea.right = area.right - toolbarThickness;
    }
    style.width = toolbarThickness + 'px';
  }
  uiState.workArea = workArea;
  post('set-work-area', workArea);
  fitLabels();
  reportLayout();
}

function nextDock() {
  uiState.dock = docks[(docks.indexOf(uiState.dock) + 1) % docks.length];
  adjustToolbarHeight();
}

// ----- clickable regions and the highlight -----

function regionOf(element, id) {
  const box = element.getBoundingClientRect();
  return {id, left: box.left, top: box.top, right: box.right, bottom: box.bottom};
}

function reportLayout() {
  const regions = [];
  const visible = (element) => !element.classList.contains('hidden');
  if (uiState.paused) {
    // Paused: the pause target is the only thing a selection can reach.
    post('notify-selection-process-gui-location', {regions: [regionOf(byId('pause'), 'pause')]});
    highlightChosen();
    return;
  }
  regions.push(regionOf(byId('toolbar'), 'toolbar'));
  if (visible(byId('picker'))) regions.push(regionOf(byId('picker'), 'picker'));
  if (visible(byId('scroll-overlay'))) {
    for (const button of byId('scroll-overlay').querySelectorAll('.tool')) {
      regions.push(regionOf(button, 'scroll-' + (button.dataset.scroll || 'close')));
    }
  }
  if (visible(byId('zoom-overlay'))) regions.push(regionOf(byId('zoom-overlay'), 'zoom'));
  if (visible(byId('zoom-close'))) regions.push(regionOf(byId('zoom-close'), 'zoom-close'));
  post('notify-selection-process-gui-location', {regions});
  highlightChosen();
}

function highlightChosen() {
  const kind = uiState.clickKind === 'drop' ? 'hold' : uiState.clickKind;
  const shapes = [];
  for (const button of document.querySelectorAll('.click-kind')) {
    const chosen = button.dataset.kind === kind && !uiState.paused;
    button.classList.toggle('chosen', chosen);
    if (!chosen) continue;
    const box = button.getBoundingClientRect();
    const edge = 5;
    const colour = {alpha: 1, red: 255, green: 64, blue: 0};
    const rectangle = (left, top, right, bottom) =>
        Object.assign({type: 'color-rectangle', left, top, right, bottom}, colour);
    shapes.push(rectangle(box.left - edge, box.top - edge, box.right + edge, box.top));
    shapes.push(rectangle(box.left - edge, box.bottom, box.right + edge, box.bottom + edge));
    shapes.push(rectangle(box.left - edge, box.top, box.left, box.bottom));
    shapes.push(rectangle(box.right, box.top, box.right + edge, box.bottom));
  }
  post('draw-color-shapes', shapes);
}

// ----- click kinds -----

function chooseClickKind(kind) {
  if (uiState.paused) return;
  uiState.holdNoted = false;
  uiState.clickKind = kind;
  post('set-selection-result', kind);
  applyTexts();
  highlightChosen();
}

// After each selection: a drag goes on with its drop, every other kind returns to the left click.
function setDefaultGuiState() {
  // The selection program asks for the default state after every selection, also after one
  // that selected a toolbar button: that one is the page's own input, not a click elsewhere.
  const sinceToolbarClick = performance.now() - uiState.toolbarClickAt;
  uiState.toolbarClickAt = -Infinity;
  if (sinceToolbarClick < 1500) return;
  if (uiState.paused) return;  // kind none stays until the pause target is selected
  if (uiState.clickKind === 'hold' && uiState.options['drag-lock']) {
    // The drag lock keeps the hold: the drag button now offers the drop.
    uiState.holdNoted = true;
    applyTexts();
  } else if (uiState.clickKind === 'hold') {
    chooseClickKind('drop');
  } else if (uiState.clickKind !== 'left-click' && uiState.clickKind !== 'none') {
    chooseClickKind('left-click');
  }
  if (uiState.mode === 'zoom') endZoom();
}

function showDockingCursor() {
  const cursor = byId('docking-cursor');
  const chosen = document.querySelector('.click-kind.chosen') || byId('toolbar');
  const box = chosen.getBoundingClientRect();
  cursor.style.left = (box.left + box.width / 2) + 'px';
  cursor.style.top = (box.top + box.height / 2) + 'px';
  cursor.classList.remove('hidden');
  setTimeout(() => cursor.classList.add('hidden'), 1200);
}

// ----- pause, drag lock, gaze indicator -----

// The pause target stops every selection (the page sets the click kind none and reports only
// itself as a region) until it is selected again, by whatever selects: dwell, blink or switch.
function togglePause() {
  if (uiState.paused) {
    uiState.paused = false;
    document.body.classList.remove('paused');
    post('set-selection-result', uiState.clickKind);
    pageLog('selection resumed');
  } else {
    if (uiState.mode === 'zoom') endZoom();
    if (uiState.mode === 'scroll') endScroll();
    endPicking();
    uiState.mode = 'idle';
    uiState.paused = true;
    document.body.classList.add('paused');
    post('set-selection-result', 'none');
    pageLog('selection paused');
  }
  applyTexts();
  reportLayout();
}

function showOptions() {
  byId('drag-lock').setAttribute('aria-pressed', String(uiState.options['drag-lock']));
  byId('gaze-indicator').setAttribute('aria-pressed', String(uiState.options['gaze-indicator']));
}

function toggleOption(name) {
  uiState.options[name] = !uiState.options[name];
  if (name === 'drag-lock' && !uiState.options[name] && uiState.holdNoted) {
    chooseClickKind('left-click');
  }
  showOptions();
  post('set-selection-options', uiState.options);
}

// dravel tells the page the options it kept from the last time.
function applySelectionOptions(options) {
  for (const name of ['gaze-indicator', 'drag-lock']) {
    if (typeof options[name] === 'boolean') uiState.options[name] = options[name];
  }
  showOptions();
}

function onDragButton() {
  if (uiState.holdNoted) {
    chooseClickKind('drop');
  } else {
    chooseClickKind('hold');
  }
}

// ----- scrolling -----

function startPicking(mode) {
  uiState.mode = mode;
  byId('picker').classList.remove('hidden');
  reportLayout();
}

function endPicking() {
  byId('picker').classList.add('hidden');
}

function setScrollOverlay(panel) {
  const overlay = byId('scroll-overlay');
  const point = uiState.pickPoint || {x: window.innerWidth / 2, y: window.innerHeight / 2};
  const width = 3 * 96 + 2 * 6;
  const height = 3 * 86 + 2 * 6;
  const left = Math.min(Math.max(point.x - width / 2, 0), window.innerWidth - width);
  const top = Math.min(Math.max(point.y - height / 2, 0), window.innerHeight - height);
  overlay.style.left = left + 'px';
  overlay.style.top = top + 'px';
  overlay.dataset.panel = panel;
  overlay.classList.remove('hidden');
  uiState.mode = 'scroll';
  reportLayout();
}

function endScroll() {
  byId('scroll-overlay').classList.add('hidden');
  uiState.mode = 'idle';
  reportLayout();
}

// ----- zoom -----

function requestZoom(point) {
  const area = uiState.workArea || uiState.originalWorkArea;
  const source = {width: 240, height: 160};
  const view = {width: 2 * source.width, height: 2 * source.height};
  const clamp = (value, low, high) => Math.min(Math.max(value, low), high);
  const sourceLeft = clamp(point.x - source.width / 2, 0, window.innerWidth - source.width);
  const sourceTop = clamp(point.y - source.height / 2, 0, window.innerHeight - source.height);
  // The view sits beside the source, inside the work area.
  let viewLeft = sourceLeft + source.width + 20;
  if (viewLeft + view.width > area.right) viewLeft = sourceLeft - view.width - 20;
  viewLeft = clamp(viewLeft, area.left, area.right - view.width);
  const viewTop = clamp(sourceTop - source.height / 2, area.top, area.bottom - view.height);
  uiState.zoomView = {left: viewLeft, top: viewTop, right: viewLeft + view.width,
                      bottom: viewTop + view.height};
  post('set-magnifier-data', {
    'magnifier-view-window': uiState.zoomView,
    'magnifier-source-window': {left: sourceLeft, top: sourceTop,
                                right: sourceLeft + source.width, bottom: sourceTop + source.height},
  });
}

function showZoomOverlay() {
  const view = uiState.zoomView;
  const overlay = byId('zoom-overlay');
  overlay.style.left = view.left + 'px';
  overlay.style.top = view.top + 'px';
  overlay.style.width = (view.right - view.left) + 'px';
  overlay.style.height = (view.bottom - view.top) + 'px';
  overlay.classList.remove('hidden');
  const close = byId('zoom-close');
  close.style.left = (view.right + 6) + 'px';
  close.style.top = view.top + 'px';
  if (view.right + 6 + 96 > window.innerWidth) close.style.left = (view.left - 102) + 'px';
  close.classList.remove('hidden');
  uiState.mode = 'zoom';
  reportLayout();
}

function endZoom() {
  byId('zoom-overlay').classList.add('hidden');
  byId('zoom-close').classList.add('hidden');
  uiState.mode = 'idle';
  post('clear-zoom-overlay');
  reportLayout();
}

// ----- wiring -----

function onPick(event) {
  uiState.pickPoint = {x: event.clientX, y: event.clientY};
  const mode = uiState.mode;
  endPicking();
  if (mode === 'pick-scroll') {
    post('get-focused-panel-for-scroll', 'screen');
  } else if (mode === 'pick-zoom') {
    requestZoom(uiState.pickPoint);
  } else {
    uiState.mode = 'idle';
    reportLayout();
  }
}

function start() {
  for (const button of document.querySelectorAll('.click-kind')) {
    if (button.dataset.kind === 'hold') {
      button.addEventListener('click', onDragButton);
    } else {
      button.addEventListener('click', () => chooseClickKind(button.dataset.kind));
    }
  }
  byId('toolbar').addEventListener('click', () => {
    uiState.toolbarClickAt = performance.now();
  }, true);
  byId('pause').addEventListener('click', togglePause);
  byId('drag-lock').addEventListener('click', () => toggleOption('drag-lock'));
  byId('gaze-indicator').addEventListener('click', () => toggleOption('gaze-indicator'));
  byId('scroll').addEventListener('click', () => startPicking('pick-scroll'));
  byId('zoom').addEventListener('click', () => startPicking('pick-zoom'));
  byId('keyboard').addEventListener('click', () => post('toggle-keyboard'));
  byId('velora').addEventListener('click', () => post('show-velora'));
  byId('dock').addEventListener('click', nextDock);
  byId('picker').addEventListener('click', onPick);
  for (const button of byId('scroll-overlay').querySelectorAll('[data-scroll]')) {
    button.addEventListener('click', () => post('do-scroll-' + button.dataset.scroll));
  }
  byId('scroll-overlay').querySelector('.close').addEventListener('click', endScroll);
  byId('zoom-overlay').addEventListener('click', (event) => {
    post('click-zoom-overlay', {x: event.clientX, y: event.clientY});
  });
  byId('zoom-close').addEventListener('click', endZoom);
  new ResizeObserver(() => reportLayout()).observe(byId('toolbar'));

  applyTexts();
  post('translate-user-interface');
  post('adjust-toolbar-height');
  post('set-selection-result', uiState.clickKind);
  post('get-selection-options');
  post('bring-to-front');
}

start();
