#!/usr/bin/env bash
# Fails when operating-system code appears outside the places allowed to hold it: an OS header
# (<sys/...>, <unistd.h>, <dlfcn.h>, <X11/...>, <gtk/...>, <atspi/...>, <webkit2/...> and the
# other POSIX, desktop and Windows headers below) or a /proc or /sys path in a C or C++ file.
# Allowed: platform/, sim/, tests/, bench/, tools/ and dravel's platform units (*.linux.cpp,
# *.linux.h). docs/linux-mapping.md states the rule.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

headers='sys/|unistd\.h|dlfcn\.h|fcntl\.h|poll\.h|signal\.h|spawn\.h|sched\.h|strings\.h|dirent\.h|pthread\.h|termios\.h|pwd\.h|grp\.h|netinet/|arpa/|X11/|gtk/|gdk/|atspi/|webkit2/|windows\.h'
os_header="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})"
os_path='"/(proc|sys)(/[^"]*)?"'

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    grep -vE '^(platform|sim|tests|bench|tools)/' |
    grep -vE '\.linux\.(cpp|h)$' || true)

offenders=()
for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    if grep -qE "$os_header" "$file" || grep -qE "$os_path" "$file"; then
        offenders+=("$file")
    fi
done

if [ ${#offenders[@]} -ne 0 ]; then
    echo "Operating-system code outside platform/ (and dravel's .linux units):" >&2
    for file in "${offenders[@]}"; do
        grep -nE "$os_header|$os_path" "$file" | sed "s|^|  $file:|" >&2
    done
    echo "Move it behind a facility in platform/include/platform/ (see docs/linux-mapping.md)." >&2
    exit 1
fi
echo "Platform boundary: ${#files[@]} files checked, no operating-system code outside platform/."
