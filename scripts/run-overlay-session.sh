#!/usr/bin/env bash
# Inside a desktop (tests/desktop/run-desktop.sh, called by scripts/run.sh without DISPLAY): starts
# the service, the stand-in Velora and dravel, writes a screenshot of the overlay with its
# toolbar to the file named by the first argument, then runs until Ctrl+C or until dravel ends.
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

export TEMP="${TEMP:-/tmp}"
export APPDATA="${APPDATA:-$top/build/run-appdata}"
mkdir -p "$APPDATA/KVX-Korvane"
log="$APPDATA/KVX-Korvane/dravel/log.txt"
lines_before=0
[[ -f "$log" ]] && lines_before=$(wc -l <"$log")

if [[ -z "${ORRELIN_SESSION_NO_SERVICE:-}" ]]; then
  "$top/build/bin/Orrelin" "$@" >/dev/null &
  pids+=($!)
fi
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
