#!/usr/bin/env bash
# Runs one test of a sanitized build and fails it when any of its processes left a sanitizer
# report: the test program, or a program it started (the recognizer, say), whose failure the
# test might otherwise take for an expected one. The sanitizers write their reports to
# <report folder>/report.<pid> (log_path, set by crm_add_test()).
# Usage: run-sanitized.sh <report folder> <program> [<arguments>...]
reports="$1"
shift
rm -rf "$reports"
mkdir -p "$reports"
"$@"
status=$?
shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ]; then
    for report in "${found[@]}"; do
        echo "==== sanitizer report of process ${report##*.}:"
        cat "$report"
    done >&2
    [ "$status" -eq 0 ] && status=1
fi
exit "$status"
