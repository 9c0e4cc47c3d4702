#!/usr/bin/env bash
# A certificate authority for servers on this machine only, and a server certificate for
# 127.0.0.1 and localhost signed by it:
#   scripts/local-ca.sh <folder> <days> <CA name>
# Writes ca.pem, ca.key, server.pem and server.key into <folder>. An existing CA is kept while
# it is valid for another day (a build may have it compiled in); the server certificate is made
# again when it is missing, runs out within a day or was not signed by this CA. Name
# constraints let the CA vouch for 127.0.0.1 and localhost only, whoever gets its key.
set -euo pipefail
dir="$1" days="$2" name="$3"
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
umask 077

valid() { [ -f "$1" ] && openssl x509 -checkend 86400 -noout -in "$1" >/dev/null 2>&1; }

if [ ! -f ca.key ] || ! valid ca.pem; then
    openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -subj "/CN=$name" \
        -keyout ca.key -out ca.pem \
        -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -addext "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost" \
        2>/dev/null
    rm -f server.pem
fi
if ! valid server.pem || ! openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1; then
    # Browsers refuse server certificates that live longer than 397 days.
    server_days=$((days < 397 ? days : 397))
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days "$server_days" \
        -extfile ext.cnf -out server.pem 2>/dev/null
    rm -f server.csr ext.cnf
fi
