#!/usr/bin/env bash
# The OpenID Connect provider of the sign-in tests (tests/support/idp): Node.js with the pinned
# oidc-provider package, HTTPS on 127.0.0.1 with the per-run test CA's server certificate.
# Writes CRM_TEST_IDP_ISSUER (the issuer, also the base of discovery) and CRM_TEST_IDP_ADMIN
# (the test-only admin surface) to <state>/env.
# With an owner pid (the test run), the provider ends when that process ends, even when it is
# killed and never stops the provider itself.
set -euo pipefail
cmd="$1" state="$2" owner="${3:-}"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
idp="$support/idp"
pidfile="$state/idp.pid"
watchfile="$state/idp-watch.pid"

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
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

case "$cmd" in
start)
    # shellcheck disable=SC1091
    source "$state/env"
    : "${CRM_TEST_SERVER_CERT:?the test CA service must run first}"
    command -v node >/dev/null || { echo "20-idp: Node.js is not installed" >&2; exit 1; }
    # Installs exactly the locked packages; again whenever the lock file changed since.
    if [ ! -f "$idp/node_modules/.package-lock.json" ] ||
        [ "$idp/package-lock.json" -nt "$idp/node_modules/.package-lock.json" ]; then
        (cd "$idp" && npm ci --no-audit --no-fund --loglevel=error) >&2
    fi
    ready="$state/idp-ready.json"
    rm -f "$ready"
    setsid node "$idp/server.js" --cert "$CRM_TEST_SERVER_CERT" --key "$CRM_TEST_SERVER_KEY" \
        --ready "$ready" </dev/null >"$state/idp.log" 2>&1 &
    echo $! >"$pidfile"
    if [ -n "$owner" ]; then
        setsid bash "$support/end-with-owner.sh" "$owner" "$(cat "$pidfile")" "$idp/server.js" \
            </dev/null >/dev/null 2>&1 &
        echo $! >"$watchfile"
    fi
    for _ in $(seq 300); do
        [ -f "$ready" ] && break
        if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
            echo "20-idp: the provider ended at start:" >&2
            cat "$state/idp.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    if [ ! -f "$ready" ]; then
        echo "20-idp: the provider did not start" >&2
        cat "$state/idp.log" >&2
        stop_provider
        exit 1
    fi
    # Ready means discovery answers over HTTPS and the test CA vouches for the server.
    if ! lines="$(node "$idp/ready.js" "$ready" "$CRM_TEST_CA_CERT")"; then
        echo "20-idp: discovery does not answer" >&2
        cat "$state/idp.log" >&2
        stop_provider
        exit 1
    fi
    echo "$lines" >>"$state/env"
    ;;
stop)
    stop_provider
    ;;
esac
