#!/usr/bin/env bash
# Ends a service process when the process that owns it ends, however that ends (a test program
# killed by a signal, or a test run stopped with SIGKILL before it could stop its services).
# The services start it in the background beside what they started, and kill it when they stop
# that process themselves.
# Usage: end-with-owner.sh <owner pid> <service pid> <text in the service's command line>
owner="$1" service="$2" marker="$3"

# Returns once the owner is gone; coreutils tail checks it every second without a fork.
tail --pid="$owner" -f /dev/null

# Never signal a process that merely reuses the number.
still_ours() {
    tr '\0' ' ' < "/proc/$service/cmdline" 2>/dev/null | grep -qF -- "$marker"
}
still_ours || exit 0
kill -TERM "$service" 2>/dev/null
for _ in $(seq 1 50); do
    still_ours || exit 0
    sleep 0.1
done
kill -KILL "$service" 2>/dev/null
exit 0
