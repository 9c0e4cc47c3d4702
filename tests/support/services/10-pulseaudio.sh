#!/usr/bin/env bash
# A private PulseAudio daemon for the tests: a null sink as the default output (its monitor
# carries whatever is played) and a 440 Hz sine source as the default microphone. It runs as
# whoever calls it (root on CI), without a terminal, D-Bus session or X, and never touches the
# caller's own sound server or profile: its home, runtime folder, socket and cookie live in the
# state folder.
#
# Writes to <state>/env:
#   PULSE_SERVER        unix:<socket> of this daemon
#   PULSE_RUNTIME_PATH  its runtime folder
#   PULSE_COOKIE        a cookie file inside the state folder (clients never write one elsewhere)
#   PULSE_CLIENTCONFIG  a client configuration that forbids autospawning another daemon
#   CRM_TEST_SINK       the default sink's name (its monitor is "<sink>.monitor")
#   CRM_TEST_SOURCE     the default source's name
#   CRM_TEST_SINE_HZ    the default source's frequency
set -euo pipefail
cmd="$1" state="$2"
dir="$state/pulseaudio"
sink=crm_test_output
source=crm_test_microphone
sine_hz=440

fail() {
    echo "10-pulseaudio: $*" >&2
    if [ -f "$dir/daemon.log" ]; then
        echo "---- daemon log ----" >&2
        tail -n 40 "$dir/daemon.log" >&2
    fi
    exit 1
}

# Runs a client against this daemon only.
client() {
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
        PULSE_SERVER="unix:$dir/runtime/native" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_COOKIE="$dir/cookie" PULSE_CLIENTCONFIG="$dir/client.conf" "$@"
}

# True while the process runs (a zombie, not yet reaped by its new parent, does not count).
alive() {
    local state
    state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

stop_daemon() {
    [ -f "$dir/pid" ] || return 0
    local pid
    pid="$(cat "$dir/pid")"
    rm -f "$dir/pid"
    [ -n "$pid" ] && alive "$pid" || return 0
    # Never signal a process that merely reuses the number.
    tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/default.pa" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

case "$cmd" in
start)
    command -v pulseaudio >/dev/null || fail "pulseaudio is not installed (apt install pulseaudio)"
    command -v pactl >/dev/null || fail "pactl is not installed (apt install pulseaudio-utils)"
    stop_daemon
    rm -rf "$dir"
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state"
    chmod 700 "$dir" "$dir/runtime"
    # The socket path must fit into sockaddr_un (108 bytes).
    [ ${#dir} -lt 90 ] || fail "state folder path is too long for a socket: $dir"

    printf 'autospawn = no\n' > "$dir/client.conf"
    cat > "$dir/default.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1
load-module module-null-sink sink_name=$sink sink_properties=device.description=CRM-Test-Output
load-module module-sine-source source_name=$source frequency=$sine_hz
set-default-sink $sink
set-default-source $source
EOF

    # setsid: no controlling terminal, and the daemon outlives this script. Started directly
    # (not through a function) so that $! is the daemon itself.
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
        XDG_CONFIG_HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
        setsid pulseaudio --system=no --daemonize=no --exit-idle-time=-1 -n \
        --use-pid-file=no --high-priority=no --realtime=no --disallow-exit=yes \
        --log-target=stderr --log-level=notice -F "$dir/default.pa" \
        </dev/null >"$dir/daemon.log" 2>&1 &
    echo $! > "$dir/pid"

    ready=no
    for _ in $(seq 1 100); do
        alive "$(cat "$dir/pid")" || fail "the daemon exited during start-up"
        if client pactl info >/dev/null 2>&1; then
            ready=yes
            break
        fi
        sleep 0.1
    done
    [ "$ready" = yes ] || { stop_daemon; fail "the daemon did not answer within 10 s"; }

    info="$(client pactl info)"
    grep -q "^Default Sink: $sink\$" <<<"$info" || { stop_daemon; fail "default sink is not $sink"; }
    grep -q "^Default Source: $source\$" <<<"$info" || { stop_daemon; fail "default source is not $source"; }

    {
        echo "PULSE_SERVER=unix:$dir/runtime/native"
        echo "PULSE_RUNTIME_PATH=$dir/runtime"
        echo "PULSE_COOKIE=$dir/cookie"
        echo "PULSE_CLIENTCONFIG=$dir/client.conf"
        echo "CRM_TEST_SINK=$sink"
        echo "CRM_TEST_SOURCE=$source"
        echo "CRM_TEST_SINE_HZ=$sine_hz"
    } >> "$state/env"
    ;;
stop)
    stop_daemon
    ;;
*)
    fail "usage: $0 start|stop <state folder>"
    ;;
esac
