#!/usr/bin/env bash
# A certificate authority made for this run, and a server certificate for 127.0.0.1 and
# localhost signed by it. HTTPS peers of the tests serve it; clients trust only this CA.
set -euo pipefail
cmd="$1" state="$2"
dir="$state/testca"
case "$cmd" in
start)
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Corvane Test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$dir/ext.cnf"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/ext.cnf" -out "$dir/server.pem" 2>/dev/null
    {
        echo "CRM_TEST_CA_CERT=$dir/ca.pem"
        echo "CRM_TEST_SERVER_CERT=$dir/server.pem"
        echo "CRM_TEST_SERVER_KEY=$dir/server.key"
    } >> "$state/env"
    ;;
stop) ;;
esac
