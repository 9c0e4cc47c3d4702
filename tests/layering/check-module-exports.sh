#!/usr/bin/env bash
# Each of the program's modules shows the outside its entry point alone (crm_program_module() in
# cmake/CrmTargets.cmake): nothing of its own code or of the Qt it links binds to anything else
# loaded in the process, nor anything else to it.
#
#   check-module-exports.sh <module> <entry point> [<module> <entry point>]...
set -uo pipefail

failures=0
while [ $# -ge 2 ]; do
    module="$1" entry="$2"
    shift 2
    if ! exported="$(nm -D --defined-only "$module" | awk '{ print $NF }')"; then
        echo "FAIL: nm $module"
        failures=$((failures + 1))
        continue
    fi
    if [ "$exported" != "$entry" ]; then
        echo "FAIL: $module exports other than $entry:"
        echo "$exported"
        failures=$((failures + 1))
    fi
done
echo "module exports: $failures failures"
[ "$failures" -eq 0 ]
