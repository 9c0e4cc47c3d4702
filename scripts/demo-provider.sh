#!/usr/bin/env bash
# The demo's identity provider: the tests' provider (tests/support/idp) with the demo's accounts
# and sign-in pages, on 127.0.0.1 over HTTPS with a CA of the demo's own.
#   scripts/demo-provider.sh prepare <demo folder>
#       makes the CA (ca/ca.pem, kept while valid) and the accounts (accounts.json, random
#       passwords, kept) unless they are there
#   scripts/demo-provider.sh start <demo folder> [port, default 9443; 0 lets the system choose]
#       prepares, starts the provider, writes authentik.json for a bundle and prints
#       CRM_DEMO_IDP_ISSUER, CRM_DEMO_CA_CERT, CRM_DEMO_ACCOUNTS and CRM_DEMO_AUTHENTIK_JSON
#   scripts/demo-provider.sh stop <demo folder>
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="$1" demo="$2"
provider="$ROOT/tests/support/idp/provider.sh"

password() { openssl rand -base64 32 | tr -dc 'A-Za-z0-9' | cut -c1-10; }

prepare() {
    mkdir -p "$demo"
    chmod 700 "$demo"
    bash "$ROOT/scripts/local-ca.sh" "$demo/ca" 3650 "Corvane CRM Demo CA"
    if [ ! -f "$demo/accounts.json" ]; then
        (
            umask 077
            cat >"$demo/accounts.json.tmp" <<JSON
{
  "accounts": [
    {
      "login": "admin", "password": "$(password)",
      "name": "Анна Админова", "email": "admin@demo.corvane.test",
      "groups": ["corvane_crm_admin", "corvane_crm_employee", "management"]
    },
    {
      "login": "employee", "password": "$(password)",
      "name": "Иван Сотрудников", "email": "employee@demo.corvane.test",
      "groups": ["corvane_crm_employee", "sales"]
    }
  ]
}
JSON
            mv "$demo/accounts.json.tmp" "$demo/accounts.json"
        )
    fi
}

case "$cmd" in
prepare)
    prepare
    ;;
start)
    port="${3:-9443}"
    prepare
    lines="$(bash "$provider" start "$demo/idp" "$demo/ca/ca.pem" "$demo/ca/server.pem" \
        "$demo/ca/server.key" CRM_DEMO_IDP --port "$port" --accounts "$demo/accounts.json")"
    issuer="$(sed -n 's/^CRM_DEMO_IDP_ISSUER=//p' <<<"$lines")"
    # No analysis server: the demo has none, and the program says so.
    printf '{\n    "issuer": "%s",\n    "client_id": "corvane-crm"\n}\n' "$issuer" >"$demo/authentik.json"
    echo "$lines"
    echo "CRM_DEMO_CA_CERT=$demo/ca/ca.pem"
    echo "CRM_DEMO_ACCOUNTS=$demo/accounts.json"
    echo "CRM_DEMO_AUTHENTIK_JSON=$demo/authentik.json"
    ;;
stop)
    bash "$provider" stop "$demo/idp"
    ;;
*)
    echo "usage: $0 prepare|start|stop <demo folder> [port]" >&2
    exit 2
    ;;
esac
