#!/usr/bin/env bash
# Runs one command inside a private test desktop and tears the desktop down afterwards:
# Xvfb on a free display (-displayfd), a session bus (dbus-run-session) that activates the
# accessibility bus, the openbox window manager (EWMH) and, unless TEST_DESKTOP_COMPOSITOR=none,
# the xcompmgr compositor. The command's exit code is the script's exit code.
#
#   tests/desktop/run-desktop.sh [--size WxH] command [arguments...]
#
# Inside the command: DISPLAY names the display; DBUS_SESSION_BUS_ADDRESS the session bus;
# GTK applications export their accessibility tree (NO_AT_BRIDGE is unset). The root window
# shows a checker wallpaper published as _XROOTPMAP_ID. The helper test-desktop-probe is taken
# from TEST_DESKTOP_PROBE, else from PATH, else from build/bin of this checkout.
set -euo pipefail

size=1920x1080
if [ "${1:-}" = "--size" ]; then
  size="$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--size WxH] command [arguments...]" >&2; exit 2; }

if [ -z "${TEST_DESKTOP_INSIDE:-}" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/test-desktop-XXXXXX")"
  xvfb_pid=""
  cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  # Xvfb writes the display number it chose to descriptor 3 once it accepts clients.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension COMPOSITE +extension RANDR \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 1200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export TEST_DESKTOP_INSIDE=1 TEST_DESKTOP_WORK="$work"
  set +e
  dbus-run-session -- "$0" --size "$size" "$@"
  status=$?
  set -e
  exit "$status"
fi

# Inside the session bus: window manager, compositor, then the command.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$TEST_DESKTOP_WORK"
unset NO_AT_BRIDGE TEST_DESKTOP_INSIDE TEST_DESKTOP_WORK
export GDK_BACKEND=x11 XDG_SESSION_TYPE=x11
probe="${TEST_DESKTOP_PROBE:-$(command -v test-desktop-probe || echo "$here/../../build/bin/test-desktop-probe")}"
children=()
stop_children() {
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do
    kill "${children[i]}" 2>/dev/null || true
    wait "${children[i]}" 2>/dev/null || true
  done
}
trap stop_children EXIT

wait_for() {  # wait_for <what> <log> <command...>: up to 60 s (a loaded machine is slow)
  local what="$1" log="$2"
  shift 2
  for _ in $(seq 1 1200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "test desktop: $what did not come up" >&2
  [ -f "$log" ] && cat "$log" >&2
  return 1
}

openbox --sm-disable >"$work/openbox.log" 2>&1 &
children+=($!)
wait_for "window manager" "$work/openbox.log" "$probe" owned WM_S0
"$probe" wallpaper

if [ "${TEST_DESKTOP_COMPOSITOR:-xcompmgr}" != none ]; then
  xcompmgr -n >"$work/xcompmgr.log" 2>&1 &
  children+=($!)
  wait_for "compositor" "$work/xcompmgr.log" "$probe" owned _NET_WM_CM_S0
fi

# The accessibility bus is activated by the first client; start it now so that the first
# application does not race its launch.
wait_for "accessibility bus" /dev/null dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.a11y.Bus.GetAddress

set +e
"$@"
status=$?
set -e
exit "$status"
