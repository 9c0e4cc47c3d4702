#!/usr/bin/env bash
# The program starts without the libraries that only recording, playback and the update check
# need: they are opened on first use (src/audio/PulseLibrary.cpp, src/audio/ClipPlayback.h,
# src/platform/CryptoLibrary.cpp). Fails when the program, or a library it loads, links one.
#
#   check-start-libraries.sh <program>
set -uo pipefail

PROGRAM="$1"
loaded="$(ldd "$PROGRAM")" || { echo "FAIL: ldd $PROGRAM"; exit 1; }
failures=0
for name in libpulse libQt6Multimedia libcrypto; do
    if grep -q "$name\." <<<"$loaded"; then
        echo "FAIL: $PROGRAM loads $name at start:"
        grep "$name\." <<<"$loaded"
        failures=$((failures + 1))
    fi
done
echo "start libraries: $(wc -l <<<"$loaded") loaded, $failures failures"
[ "$failures" -eq 0 ]
