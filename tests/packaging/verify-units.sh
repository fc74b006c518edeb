#!/usr/bin/env bash
# Checks the generated systemd user units with systemd's own verifier: every key known, every
# command executable. The verifier reports unknown keys on stderr but still exits 0, so any
# output at all is a failure.
set -uo pipefail
unit_dir="$1"
shift
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
status=0
for unit in "$@"; do
  if [[ ! -f "$unit_dir/$unit" ]]; then
    echo "missing unit: $unit_dir/$unit"
    status=1
    continue
  fi
  output="$(XDG_RUNTIME_DIR="$runtime" systemd-analyze verify --user "$unit_dir/$unit" 2>&1)"
  rc=$?
  if [[ $rc -ne 0 || -n "$output" ]]; then
    echo "$unit: systemd-analyze verify exit $rc"
    echo "$output"
    status=1
  fi
done
exit $status
