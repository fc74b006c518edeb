#!/usr/bin/env bash
# Inside a desktop (tests/desktop/run-desktop.sh, called by scripts/run.sh without DISPLAY): starts
# the stand-in Velora and dravel (which starts its selection program), then the test application
# and the service with the simulated eye tracker looking at the application's button for longer
# than the dwell time, so that the selection program clicks it; writes a screenshot of the overlay
# with its toolbar and the clicked button to the file named by the first argument, then runs until
# Ctrl+C or until dravel ends.
# ORRELIN_SESSION_SECONDS=N ends the session after N seconds (for unattended runs);
# ORRELIN_SESSION_NO_SERVICE=1 leaves the service out (its ports may be taken, e.g. by tests).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
screenshot="$1"
shift
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 0' INT TERM

# The test application comes up beside the toolbar; the simulated tracker fixates its button
# (after a look off the screen, where nothing is selected) and looks away again; the service,
# the socket hub, the selection program and XTest do the rest. The application reports the click.
gaze_dwell_demo() {
  coproc APP { "$top/build/bin/desktop-test-app"; }
  pids+=($APP_PID)
  local line button=""
  while read -r -t 20 line <&"${APP[0]}"; do
    [[ $line == *'"event":"ready"'* ]] && break
  done
  echo '{"cmd":"geometry"}' >&"${APP[1]}"
  while read -r -t 20 line <&"${APP[0]}"; do
    [[ $line == *'"widget":"button"'* ]] && button="$line"
    [[ $line == *'"geometry-done"'* ]] && break
  done
  local x y w h
  x=$(sed -E 's/.*"x":(-?[0-9]+).*/\1/' <<<"$button")
  y=$(sed -E 's/.*"y":(-?[0-9]+).*/\1/' <<<"$button")
  w=$(sed -E 's/.*"width":([0-9]+).*/\1/' <<<"$button")
  h=$(sed -E 's/.*"height":([0-9]+).*/\1/' <<<"$button")
  local bx=$((x + w / 2)) by=$((y + h / 2))
  export KVX_SIM_CONTROL="$top/build/run-session-control"
  mkdir -p "$KVX_SIM_CONTROL"
  cat >"$KVX_SIM_CONTROL/KVXEyegazeLib.conf" <<CONF
present = 1
rate = 60
camera_hz = 0
script = fixate -300 -300 2000; saccade $bx $by 30; fixate $bx $by 4000; saccade -300 -300 30; fixate -300 -300 100000000
CONF
  "$top/build/bin/Orrelin" "$@" >/dev/null &
  pids+=($!)
  local ctl="$top/build/bin/orrelin-ctl"
  for _ in $(seq 1 100); do
    "$ctl" call GET_STATUS >/dev/null 2>&1 && break
    sleep 0.1
  done
  "$ctl" call EG__SET_SMOOTHING_INDEX int32:1 >/dev/null
  "$ctl" call EG__START_TRACKING >/dev/null
  echo "The simulated gaze dwells on the test application's button at ($bx, $by)..." >&2
  local clicked=""
  while read -r -t 15 line <&"${APP[0]}"; do
    if [[ $line == *'"event":"clicked"'* ]]; then
      clicked="$line"
      break
    fi
  done
  if [[ -n "$clicked" ]]; then
    echo "Clicked by gaze through the whole chain: $clicked" >&2
  else
    echo "No click arrived at the test application (see dravel's log)" >&2
  fi
  # The gaze still rests on the button: the screenshot shows the gaze marker there.
  sleep 0.5
}

export TEMP="${TEMP:-/tmp}"
export APPDATA="${APPDATA:-$top/build/run-appdata}"
mkdir -p "$APPDATA/KVX-Korvane/dravel"
# The toolbar's "Gaze marker" switch starts on in this session (a person's choice is kept there).
page_settings="$APPDATA/KVX-Korvane/dravel/page_settings.json"
[[ -e "$page_settings" ]] || echo '{"drag-lock":false,"gaze-indicator":true}' >"$page_settings"
log="$APPDATA/KVX-Korvane/dravel/log.txt"
lines_before=0
[[ -f "$log" ]] && lines_before=$(wc -l <"$log")

"$top/build/bin/velora-standin" --minimized </dev/null >/dev/null &
pids+=($!)
"$top/build/bin/dravel" &
dravel_pid=$!
pids+=($dravel_pid)

# The toolbar is up once the page has told the selection program where it is and the settings
# went out; a little more time lets the compositor show the last frame.
for _ in $(seq 1 300); do
  if [[ -f "$log" ]] && tail -n +"$((lines_before + 1))" "$log" | grep -q "published on attempt"; then
    break
  fi
  sleep 0.1
done
sleep 2
if [[ -z "${ORRELIN_SESSION_NO_SERVICE:-}" ]]; then
  gaze_dwell_demo "$@"
fi
probe="${TEST_DESKTOP_PROBE:-$top/build/bin/test-desktop-probe}"
mkdir -p "$(dirname "$screenshot")"
"$probe" screenshot "$screenshot"
echo "Screenshot of the overlay: $screenshot" >&2
echo "dravel's log: $log; stop with Ctrl+C" >&2
if [[ -n "${ORRELIN_SESSION_SECONDS:-}" ]]; then
  sleep "$ORRELIN_SESSION_SECONDS"
else
  wait "$dravel_pid" || true
fi
