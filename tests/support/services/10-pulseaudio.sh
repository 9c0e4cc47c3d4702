#!/usr/bin/env bash
# A private PulseAudio daemon for the tests: a null sink as the default output (its monitor
# carries whatever is played) and a 440 Hz sine source as the default microphone. The sine is
# played into a second null sink whose monitor is remapped into an ordinary source: unlike
# module-sine-source, which hands out seconds of samples ahead of time, that delivers in real
# time like a microphone. It runs as whoever calls it (root on CI), without a terminal, D-Bus
# session or X, and never touches the caller's own sound server or profile: its home, runtime
# folder, socket and cookie live in the state folder.
#
# Writes to <state>/env:
#   PULSE_SERVER        unix:<socket> of this daemon
#   PULSE_RUNTIME_PATH  its runtime folder
#   PULSE_COOKIE        a cookie file inside the state folder (clients never write one elsewhere)
#   PULSE_CLIENTCONFIG  a client configuration that forbids autospawning another daemon
#   CRM_TEST_SINK       the default sink's name (its monitor is "<sink>.monitor")
#   CRM_TEST_SOURCE     the default source's name
#   CRM_TEST_MICROPHONE_FEED  the null sink whose monitor the default source remaps
#   CRM_TEST_KEEPER     the sink of the loopbacks that keep the null sinks in real time
#   CRM_TEST_SINE_HZ    the default source's frequency
#
# With an owner pid (the test program or the test run), the daemon ends when that process
# ends, even when it is killed and never stops the daemon itself.
set -euo pipefail
cmd="$1" state="$2" owner="${3:-}"
dir="$state/pulseaudio"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sink=crm_test_output
source=crm_test_microphone
feed=crm_test_microphone_feed
keeper=crm_test_keeper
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
    if [ -f "$dir/watch.pid" ]; then
        local watcher
        watcher="$(cat "$dir/watch.pid")"
        rm -f "$dir/watch.pid"
        tr '\0' ' ' < "/proc/$watcher/cmdline" 2>/dev/null | grep -qF end-with-owner.sh &&
            { kill -TERM -- "-$watcher" 2>/dev/null || true; } # the watcher's group: it and its tail
    fi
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
    # A null sink renders up to two seconds ahead of real time while nobody asks for less, and
    # its monitor then delivers nothing new for as long. A loopback with a small latency from
    # each monitor into a sink of its own keeps both sinks near real time; unlike a client
    # stream it never moves to another source when defaults change.
    cat > "$dir/default.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1
load-module module-null-sink sink_name=$sink sink_properties=device.description=CRM-Test-Output
load-module module-null-sink sink_name=$feed sink_properties=device.description=CRM-Test-Microphone-Feed
load-module module-sine sink=$feed frequency=$sine_hz
load-module module-remap-source source_name=$source master=$feed.monitor source_properties=device.description=CRM-Test-Microphone
load-module module-null-sink sink_name=$keeper sink_properties=device.description=CRM-Test-Keeper
load-module module-loopback source=$sink.monitor sink=$keeper latency_msec=20 source_dont_move=true sink_dont_move=true
load-module module-loopback source=$feed.monitor sink=$keeper latency_msec=20 source_dont_move=true sink_dont_move=true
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
    if [ -n "$owner" ]; then
        setsid bash "$support/end-with-owner.sh" "$owner" "$(cat "$dir/pid")" "$dir/default.pa" \
            </dev/null >/dev/null 2>&1 &
        echo $! > "$dir/watch.pid"
    fi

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

    # Ready once the seconds that the null sinks rendered ahead at start-up have run out (see
    # the loopbacks above).
    settled=no
    for _ in $(seq 1 60); do
        if client pactl list sinks | awk -v a="$sink" -v b="$feed" '
                $1 == "Name:" { name = $2 }
                $1 == "Latency:" && (name == a || name == b) { n++; if ($2 >= 100000) slow++ }
                END { exit !(n == 2 && slow == 0) }'; then
            settled=yes
            break
        fi
        sleep 0.1
    done
    [ "$settled" = yes ] || { stop_daemon; fail "the null sinks did not reach real time"; }

    {
        echo "PULSE_SERVER=unix:$dir/runtime/native"
        echo "PULSE_RUNTIME_PATH=$dir/runtime"
        echo "PULSE_COOKIE=$dir/cookie"
        echo "PULSE_CLIENTCONFIG=$dir/client.conf"
        echo "CRM_TEST_SINK=$sink"
        echo "CRM_TEST_SOURCE=$source"
        echo "CRM_TEST_MICROPHONE_FEED=$feed"
        echo "CRM_TEST_KEEPER=$keeper"
        echo "CRM_TEST_SINE_HZ=$sine_hz"
    } >> "$state/env"
    ;;
stop)
    stop_daemon
    ;;
*)
    fail "usage: $0 start|stop <state folder> [<owner pid>]"
    ;;
esac
