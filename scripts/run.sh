#!/usr/bin/env bash
# Builds, then starts the whole system: the service on the simulated device libraries, with the
# simulated eye tracker present (after EG__START_TRACKING it streams its demo tour of the screen
# at 60 Hz), and dravel's overlay with its toolbar, the selection program it supervises and the
# stand-in Velora. With DISPLAY set the overlay comes up on that display; without one on a
# virtual display (Xvfb, openbox, compositor), where a screenshot is written and named.
# SELECTION_PROGRAM names the selection program (default: build/bin/selection; the stand-in,
# build/bin/selection-standin, only prints what it receives);
# it is copied to build/run-bin/selection, the `selection` that dravel finds on PATH.
# ORRELIN_ONLY=1 starts the service alone, as before.
# The simulated libraries read their settings from KVX_SIM_CONTROL (default build/sim-control);
# an edit of KVXEyegazeLib.conf there takes effect while the service runs.
# Arguments are passed to Orrelin (for example /n).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh"
export LD_LIBRARY_PATH="$top/build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export TEMP="${TEMP:-/tmp}"
export KVX_SIM_CONTROL="${KVX_SIM_CONTROL:-$top/build/sim-control}"
mkdir -p "$KVX_SIM_CONTROL"
eyegaze_conf="$KVX_SIM_CONTROL/KVXEyegazeLib.conf"
if [[ ! -e "$eyegaze_conf" ]]; then
  cat >"$eyegaze_conf" <<CONF
# The simulated eye tracker (keys: docs/simulated-devices.md). Edits apply while it runs.
present = 1
rate = 60
# The demo tour of the screen is the default script; to replay the recorded-looking gaze file:
# replay = $top/build/lib/demo-gaze.csv
CONF
fi
echo "Orrelin: requests on tcp 7060, events on 7061-7063; stop with Ctrl+C" >&2
echo "Simulated eye tracker: $eyegaze_conf (start it with: build/bin/orrelin-ctl call EG__START_TRACKING)" >&2
if [[ -n "${ORRELIN_ONLY:-}" ]]; then
  if [[ -z "${DISPLAY:-}" ]]; then
    echo "No DISPLAY: the pointer is headless (screen ORRELIN_HEADLESS_SCREEN, default 1920x1080)" >&2
  fi
  exec "$top/build/bin/Orrelin" "$@"
fi

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 0' INT TERM

selection_program="${SELECTION_PROGRAM:-$top/build/bin/selection}"
run_bin="$top/build/run-bin"
mkdir -p "$run_bin"
cp -f "$selection_program" "$run_bin/selection"
export PATH="$run_bin:$PATH"
echo "Selection program: $selection_program (as $run_bin/selection)" >&2

if [[ -n "${DISPLAY:-}" ]]; then
  "$top/build/bin/Orrelin" "$@" &
  pids+=($!)
  "$top/build/bin/velora-standin" --minimized </dev/null >/dev/null &
  pids+=($!)
  appdata="${APPDATA:-$HOME/.config}"
  mkdir -p "$appdata/KVX-Korvane"
  echo "dravel on $DISPLAY: its log is $appdata/KVX-Korvane/dravel/log.txt; stop with Ctrl+C" >&2
  "$top/build/bin/dravel" &
  dravel_pid=$!
  pids+=($dravel_pid)
  wait "$dravel_pid" || true
else
  screenshot="${DRAVEL_SCREENSHOT:-$top/build/dravel-screenshot.png}"
  echo "No DISPLAY: dravel runs on a virtual display; its screenshot goes to $screenshot" >&2
  "$top/tests/desktop/run-desktop.sh" "$top/scripts/run-overlay-session.sh" "$screenshot" "$@"
fi
