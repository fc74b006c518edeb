// The toolbar's texts in each language; the first language of the user's list that is here wins.
const translations = {
  en: {
    leftClick: 'Left click', doubleClick: 'Double click', rightClick: 'Right click',
    drag: 'Drag', pause: 'Pause', resume: 'Resume', dragLock: 'Drag lock',
    gazeIndicator: 'Gaze marker', scroll: 'Scroll', zoom: 'Zoom', keyboard: 'Keyboard',
    velora: 'Velora', dock: 'Move toolbar', up: 'Up', down: 'Down', left: 'Left',
    right: 'Right', done: 'Done', drop: 'Drop', pickHint: 'Select a place on the screen',
  },
  de: {
    leftClick: 'Linksklick', doubleClick: 'Doppelklick', rightClick: 'Rechtsklick',
    drag: 'Ziehen', pause: 'Pause', resume: 'Fortsetzen', dragLock: 'Ziehen halten',
    gazeIndicator: 'Blickmarke', scroll: 'Scrollen', zoom: 'Vergrößern',
    keyboard: 'Bildschirmtastatur', velora: 'Velora', dock: 'Werkzeugleiste verschieben',
    up: 'Nach oben', down: 'Nach unten', left: 'Nach links', right: 'Nach rechts',
    done: 'Fertig', drop: 'Ablegen', pickHint: 'Wählen Sie eine Stelle auf dem Bildschirm',
  },
  fr: {
    leftClick: 'Clic gauche', doubleClick: 'Double-clic', rightClick: 'Clic droit',
    drag: 'Glisser', pause: 'Pause', resume: 'Reprendre',
    dragLock: 'Glisser verrouillé', gazeIndicator: 'Repère du regard', scroll: 'Défiler', zoom: 'Loupe', keyboard: 'Clavier',
    velora: 'Velora', dock: 'Déplacer la barre', up: 'Haut', down: 'Bas', left: 'Gauche',
    right: 'Droite', done: 'Terminé', drop: 'Déposer',
    pickHint: "Choisissez un endroit de l'écran",
  },
  es: {
    leftClick: 'Clic izquierdo', doubleClick: 'Doble clic', rightClick: 'Clic derecho',
    drag: 'Arrastrar', pause: 'Pausa', resume: 'Reanudar',
    dragLock: 'Bloquear arrastre', gazeIndicator: 'Marca de mirada', scroll: 'Desplazar', zoom: 'Ampliar',
    keyboard: 'Teclado', velora: 'Velora', dock: 'Mover la barra', up: 'Arriba',
    down: 'Abajo', left: 'Izquierda', right: 'Derecha', done: 'Listo', drop: 'Soltar',
    pickHint: 'Seleccione un lugar de la pantalla',
  },
  nl: {
    leftClick: 'Linkermuisklik', doubleClick: 'Dubbelklikken', rightClick: 'Rechtermuisklik',
    drag: 'Slepen', pause: 'Pauzeren', resume: 'Hervatten',
    dragLock: 'Slepen vasthouden', gazeIndicator: 'Blikmarkering', scroll: 'Scrollen', zoom: 'Vergroten',
    keyboard: 'Schermtoetsenbord', velora: 'Velora', dock: 'Werkbalk verplaatsen',
    up: 'Omhoog', down: 'Omlaag', left: 'Naar links', right: 'Naar rechts', done: 'Klaar',
    drop: 'Neerzetten', pickHint: 'Kies een plek op het scherm',
  },
};
