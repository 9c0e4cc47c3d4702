#!/usr/bin/env bash
# The functions of libcrypto and libpulse that the program defines to open those libraries at
# first use (src/platform/CryptoLibrary.cpp, src/audio/PulseLibrary.cpp) are hidden: a library
# that exports them would take the calls of every other user of libcrypto or libpulse in the
# process (libssl among them), which then ran a path of ours instead of the library's own.
# Fails when one of the given programs or shared objects exports a function of either library.
#
#   check-library-exports.sh <program or shared object>...
set -uo pipefail

failures=0
for object in "$@"; do
    exported="$(nm -D --defined-only "$object")" || { echo "FAIL: nm -D $object"; exit 1; }
    leaked="$(awk '{ print $NF }' <<<"$exported" |
        grep -E '^(EVP_|RAND_|ERR_|OPENSSL_|CRYPTO_|d2i_|i2d_|pa_)' || true)"
    if [ -n "$leaked" ]; then
        echo "FAIL: $object exports functions of libcrypto or libpulse:"
        echo "$leaked"
        failures=$((failures + 1))
    fi
    echo "$object: $(wc -l <<<"$exported") exported symbols"
done
[ "$failures" -eq 0 ]
