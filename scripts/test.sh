#!/usr/bin/env bash
# Builds, then runs every test: the whole suite, and the threaded libraries'
# tests once more under ThreadSanitizer.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh"
(cd "$top/build" && ctest --output-on-failure --timeout 300)

cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRELIN_SANITIZE=thread >/dev/null
cmake --build "$top/build-tsan" --target tsan_tests
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure --timeout 300 -L tsan --no-tests=ignore)
