#!/usr/bin/env bash
# Checks the sources (operating-system code only in platform/, every file formatted), builds,
# then runs every test: the whole suite (the desktop tests each in their own test desktop,
# tests/desktop/run-desktop.sh), the whole suite again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the threaded libraries' tests under ThreadSanitizer.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/check-platform-boundary.sh"
"$top/scripts/check-format.sh"
"$top/scripts/build.sh"
(cd "$top/build" && ctest --output-on-failure --timeout 300 -j2)

# The desktop tests (label "desktop": GTK, AT-SPI, X11 in a test desktop) are left out here: the
# toolkit libraries keep process-lifetime allocations that LeakSanitizer reports as leaks, and they
# are not built with the sanitizer, so a run would say nothing about our code. The pure logic of
# the desktop units runs here in tvl_desktop_logic_tests.
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRELIN_SANITIZE=address >/dev/null
cmake --build "$top/build-asan"
(cd "$top/build-asan" && ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
   ctest --output-on-failure --timeout 300 -j2 -LE desktop)

cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRELIN_SANITIZE=thread >/dev/null
cmake --build "$top/build-tsan" --target tsan_tests
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure --timeout 300 -L tsan --no-tests=ignore)
