#!/usr/bin/env bash
# Installs what the tests need, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (CRM_SANITIZE=address; crm_* as shared libraries to keep the links
# short), starts the test services, runs every test and stops the services again. Exits non-zero
# when anything fails, a sanitizer report included, or when a C++ file drifts from .clang-format.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# clang-format-14: the one version that formats the tree (scripts/check-format.sh); xvfb-run: the
# tests of the X primary selection, which the offscreen platform does not have; openbox: the
# window manager of the tests of where sheets are placed, which the offscreen platform has none of;
# libSM, libICE: the session manager of the tests of the desktop session's save and end.
TEST_PACKAGES=(pulseaudio pulseaudio-utils openssl dbus clang-format-14 xvfb xauth openbox libsm-dev
  libice-dev)
# Node.js runs the identity provider; a machine may already have it from elsewhere, with npm.
command -v node >/dev/null || TEST_PACKAGES+=(nodejs)
command -v npm >/dev/null || TEST_PACKAGES+=(npm)
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# A file that drifts from .clang-format fails the run before anything is built.
bash "$ROOT/scripts/check-format.sh"

BUILD_DIR="$ROOT/build-tests"
build "$BUILD_DIR" RelWithDebInfo -DCRM_SANITIZE=address -DCRM_SHARED_LIBRARIES=ON

# Each script in tests/support/services takes "start <state folder> [<owner pid>]" or
# "stop <state folder>". A started service writes the variables the tests need into
# <state folder>/env. Owned by this script, the services end with it even when it is killed.
STATE="$(mktemp -d /tmp/corvane-test-services.XXXXXX)"
SERVICES=("$ROOT"/tests/support/services/*.sh)
stop_services() {
    for svc in "${SERVICES[@]}"; do
        [ -f "$svc" ] && bash "$svc" stop "$STATE" || true
    done
    rm -rf "$STATE"
}
trap stop_services EXIT
trap 'exit 143' INT TERM HUP # through the EXIT trap
: > "$STATE/env"
for svc in "${SERVICES[@]}"; do
    [ -f "$svc" ] || continue
    echo "Starting $(basename "$svc" .sh)"
    bash "$svc" start "$STATE" "$$"
done
set -a
source "$STATE/env"
set +a

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"
