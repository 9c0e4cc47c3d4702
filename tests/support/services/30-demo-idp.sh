#!/usr/bin/env bash
# The demo's identity provider (scripts/demo-provider.sh) with a CA and accounts made for this
# run, on a port the system chooses. Writes CRM_DEMO_IDP_ISSUER, CRM_DEMO_CA_CERT,
# CRM_DEMO_ACCOUNTS and CRM_DEMO_AUTHENTIK_JSON to <state>/env.
set -euo pipefail
cmd="$1" state="$2" owner="${3:-}"
script="$(dirname "${BASH_SOURCE[0]}")/../../../scripts/demo-provider.sh"
case "$cmd" in
start)
    rm -rf "$state/demo"
    CRM_SERVICE_OWNER="$owner" bash "$script" start "$state/demo" 0 >>"$state/env"
    ;;
stop)
    bash "$script" stop "$state/demo"
    ;;
esac
