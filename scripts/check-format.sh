#!/usr/bin/env bash
# Fails when a C or C++ file differs from what clang-format 14 makes of it with the root
# .clang-format, and lists those files. Fix them with: clang-format -i <file>...
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$formatter" ]; then
    echo "clang-format (14) is not installed: scripts/install-deps.sh installs it." >&2
    exit 1
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')

offenders=()
for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    if ! "$formatter" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        offenders+=("$file")
    fi
done

if [ ${#offenders[@]} -ne 0 ]; then
    echo "Files not formatted with the project's .clang-format:" >&2
    printf '  %s\n' "${offenders[@]}" >&2
    echo "Fix: $formatter -i ${offenders[*]}" >&2
    exit 1
fi
echo "Format: ${#files[@]} files checked, all formatted."
