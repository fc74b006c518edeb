#!/usr/bin/env bash
# Builds, then starts the service on the simulated device libraries, with the simulated eye
# tracker present: after EG__START_TRACKING it streams its demo tour of the screen at 60 Hz.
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
if [[ -z "${DISPLAY:-}" ]]; then
  echo "No DISPLAY: the pointer is headless (screen ORRELIN_HEADLESS_SCREEN, default 1920x1080)" >&2
fi
exec "$top/build/bin/Orrelin" "$@"
