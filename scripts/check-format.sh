#!/usr/bin/env bash
# Fails on a C++ file of the tree that drifts from the root .clang-format, as Debian's
# clang-format 14 formats it (scripts/test.sh installs clang-format-14). Fix a named file with
# `clang-format-14 -i <file>`.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# The tracked files and the new ones not ignored; without git, the source folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
        while read -r file; do [ -f "$file" ] && echo "$file"; done)
else
    mapfile -t files < <(find src tests app bench fuzz tools -path '*/node_modules' -prune -o \
        -type f \( -name '*.cpp' -o -name '*.h' \) -print)
fi

status=0
report="$(printf '%s\0' "${files[@]}" | xargs -0 clang-format-14 --dry-run --Werror 2>&1)" ||
    status=$?
drifting="$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)"
if [ -n "$drifting" ]; then
    echo "These files differ from .clang-format (clang-format-14 -i <file> fixes them):"
    echo "$drifting"
    exit 1
elif [ "$status" -ne 0 ]; then
    echo "clang-format-14 failed:"
    echo "$report"
    exit 1
fi
echo "Format: ${#files[@]} files as .clang-format has them"
