#!/usr/bin/env bash
# Starts and stops one identity provider (server.js beside this file) whose pid, log and ready
# file live in <folder>:
#   provider.sh start <folder> <CA file> <cert> <key> <prefix> [server.js options...]
#   provider.sh stop <folder>
# start installs the locked packages when needed, waits until discovery answers over HTTPS with
# only <CA file> trusted, and prints <prefix>_ISSUER (and <prefix>_ADMIN for the test provider).
# With CRM_SERVICE_OWNER set to a pid, the provider also ends when that process ends, however it
# ends (tests/support/end-with-owner.sh).
set -euo pipefail
cmd="$1" dir="$2"
idp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pidfile="$dir/idp.pid"
watchfile="$dir/idp-watch.pid"

stop_provider() {
    if [ -f "$watchfile" ]; then
        local watcher
        watcher="$(cat "$watchfile")"
        rm -f "$watchfile"
        tr '\0' ' ' < "/proc/$watcher/cmdline" 2>/dev/null | grep -qF end-with-owner.sh &&
            { kill -TERM -- "-$watcher" 2>/dev/null || true; } # the watcher's group: it and its tail
    fi
    [ -f "$pidfile" ] || return 0
    local pid
    pid="$(cat "$pidfile")"
    # Never signal a process that merely reuses the number.
    if kill -0 "$pid" 2>/dev/null && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$idp/server.js"; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

fail() {
    echo "identity provider: $*" >&2
    cat "$dir/idp.log" >&2 || true
    stop_provider
    exit 1
}

case "$cmd" in
start)
    ca="$3" cert="$4" key="$5" prefix="$6"
    shift 6
    command -v node >/dev/null || { echo "identity provider: Node.js is not installed" >&2; exit 1; }
    # Installs exactly the locked packages; again whenever the lock file changed since.
    if [ ! -f "$idp/node_modules/.package-lock.json" ] ||
        [ "$idp/package-lock.json" -nt "$idp/node_modules/.package-lock.json" ]; then
        (cd "$idp" && npm ci --no-audit --no-fund --loglevel=error) >&2
    fi
    mkdir -p "$dir"
    stop_provider
    ready="$dir/idp-ready.json"
    rm -f "$ready"
    setsid node "$idp/server.js" --cert "$cert" --key "$key" --ready "$ready" "$@" \
        </dev/null >"$dir/idp.log" 2>&1 &
    echo $! >"$pidfile"
    if [ -n "${CRM_SERVICE_OWNER:-}" ]; then
        setsid bash "$idp/../end-with-owner.sh" "$CRM_SERVICE_OWNER" "$(cat "$pidfile")" \
            "$idp/server.js" </dev/null >/dev/null 2>&1 &
        echo $! >"$watchfile"
    fi
    for _ in $(seq 300); do
        [ -f "$ready" ] && break
        kill -0 "$(cat "$pidfile")" 2>/dev/null || fail "it ended at start:"
        sleep 0.1
    done
    [ -f "$ready" ] || fail "it did not start:"
    # Ready means discovery answers over HTTPS and the CA vouches for the server.
    node "$idp/ready.js" "$ready" "$ca" "$prefix" || fail "discovery does not answer:"
    ;;
stop)
    stop_provider
    ;;
*)
    echo "usage: $0 start <folder> <CA file> <cert> <key> <prefix> [options] | stop <folder>" >&2
    exit 2
    ;;
esac
