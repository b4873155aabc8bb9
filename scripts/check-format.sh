#!/usr/bin/env bash
# Checks that every C++ file the repository tracks is laid out as .clang-format says, with the
# clang-format version the install script pins. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    echo "check-format: $formatter is missing: run ./scripts/install-deps.sh"
    exit 1
fi

mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then
    mode=(-i)
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
git ls-files -z -- '*.h' '*.cpp' | xargs -0 -r -n 40 -P "$(nproc 2>/dev/null || echo 2)" "$formatter" "${mode[@]}" \
    >"$report" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    # One line a file, at its first place that differs.
    places=$(grep -oE '(src|tests|bench|tools)/[^ :]+:[0-9]+:[0-9]+: ' "$report" | sort -t: -k1,1 -k2,2n |
        awk -F: '!seen[$1]++ { print $1 ":" $2 ": not laid out as .clang-format says" }')
    if [ -n "$places" ]; then echo "$places"; else head -20 "$report"; fi
    echo "check-format: run ./scripts/check-format.sh --fix"
    exit 1
fi
[ "${1:-}" = "--fix" ] || echo "check-format: every file is laid out as .clang-format says"
