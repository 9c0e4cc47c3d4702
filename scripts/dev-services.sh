#!/usr/bin/env bash
# For development: starts the test services in a state folder and prints the variables to
# export, so single tests can be run by hand.  Usage: scripts/dev-services.sh start|stop <folder>
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="$1" state="$2"
mkdir -p "$state"
[ "$cmd" = start ] && : > "$state/env"
for svc in "$ROOT"/tests/support/services/*.sh; do
    [ -f "$svc" ] && bash "$svc" "$cmd" "$state"
done
[ "$cmd" = start ] && sed 's/^/export /' "$state/env"
exit 0
