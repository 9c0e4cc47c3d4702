#!/usr/bin/env bash
# A certificate authority made for this run, and a server certificate for 127.0.0.1 and
# localhost signed by it. HTTPS peers of the tests serve it; clients trust only this CA.
set -euo pipefail
cmd="$1" state="$2"
dir="$state/testca"
case "$cmd" in
start)
    rm -rf "$dir"
    bash "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/local-ca.sh" "$dir" 2 "Corvane Test CA"
    {
        echo "CRM_TEST_CA_CERT=$dir/ca.pem"
        echo "CRM_TEST_SERVER_CERT=$dir/server.pem"
        echo "CRM_TEST_SERVER_KEY=$dir/server.key"
    } >> "$state/env"
    ;;
stop) ;;
esac
