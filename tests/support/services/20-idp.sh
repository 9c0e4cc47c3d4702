#!/usr/bin/env bash
# The OpenID Connect provider of the sign-in tests (tests/support/idp): Node.js with the pinned
# oidc-provider package, HTTPS on 127.0.0.1 with the per-run test CA's server certificate.
# Writes CRM_TEST_IDP_ISSUER (the issuer, also the base of discovery) and CRM_TEST_IDP_ADMIN
# (the test-only admin surface) to <state>/env.
# With an owner pid (the test run), the provider ends when that process ends, even when it is
# killed and never stops the provider itself.
set -euo pipefail
cmd="$1" state="$2" owner="${3:-}"
provider="$(cd "$(dirname "${BASH_SOURCE[0]}")/../idp" && pwd)/provider.sh"

case "$cmd" in
start)
    # shellcheck disable=SC1091
    source "$state/env"
    : "${CRM_TEST_SERVER_CERT:?the test CA service must run first}"
    lines="$(CRM_SERVICE_OWNER="$owner" bash "$provider" start "$state" "$CRM_TEST_CA_CERT" "$CRM_TEST_SERVER_CERT" \
        "$CRM_TEST_SERVER_KEY" CRM_TEST_IDP)"
    echo "$lines" >>"$state/env"
    ;;
stop)
    bash "$provider" stop "$state"
    ;;
esac
