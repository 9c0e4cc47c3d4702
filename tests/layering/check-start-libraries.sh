#!/usr/bin/env bash
# The program starts without the libraries that only recording, playback, requests to servers
# and the update check need: they are opened on first use (src/audio/PulseLibrary.cpp,
# src/audio/ClipPlayback.h, src/net/HttpsTransport.h, src/platform/CryptoLibrary.cpp). Fails
# when the program, or a library it loads, links one, or when its start up to the first idle
# moment of its first window opens one, or an image-format plugin (what sniffing an image's
# format opens).
#
#   check-start-libraries.sh <program>
set -uo pipefail

PROGRAM="$1"
deferred=(libpulse libQt6Multimedia libQt6Network libcrypto)
failures=0

# refuse <list> <how> <pattern...>: a failure for each pattern found in the list of libraries.
refuse() {
    local list="$1" how="$2"
    shift 2
    for pattern in "$@"; do
        if grep -q "$pattern" <<<"$list"; then
            echo "FAIL: $PROGRAM $how:"
            grep "$pattern" <<<"$list"
            failures=$((failures + 1))
        fi
    done
}

loaded="$(ldd "$PROGRAM")" || { echo "FAIL: ldd $PROGRAM"; exit 1; }
refuse "$loaded" "loads at start" "${deferred[@]/%/\.}"
echo "start libraries: $(wc -l <<<"$loaded") linked"

# The first window, in a private home, up to its first idle moment (app/StartupProbe.h).
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
if ! HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    CRM_STARTUP_PROBE=1 LD_DEBUG=files LD_DEBUG_OUTPUT="$home/loader" \
    timeout 120 "$PROGRAM" >"$home/probe" 2>&1 || ! grep -q "^first idle " "$home/probe"; then
    echo "FAIL: $PROGRAM did not reach its first idle moment:"
    cat "$home/probe"
    exit 1
fi
opened="$(cat "$home"/loader.* | grep -o 'file=[^ ]*' | sort -u)"
refuse "$opened" "opens before its first window is idle" "${deferred[@]}" imageformats/
echo "start libraries: $(wc -l <<<"$opened") opened, $failures failures"
[ "$failures" -eq 0 ]
