#!/usr/bin/env bash
# Builds, then starts the service on the simulated device libraries.
# Arguments are passed to Orrelin (for example /n).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh"
export LD_LIBRARY_PATH="$top/build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export TEMP="${TEMP:-/tmp}"
echo "Orrelin: requests on tcp 7060, events on 7061-7063; stop with Ctrl+C" >&2
exec "$top/build/bin/Orrelin" "$@"
