#!/usr/bin/env bash
# Installs what the program needs, builds it in Release and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}"
build "$ROOT/build-release" Release -DCRM_SANITIZE=OFF -DCRM_SHARED_LIBRARIES=OFF
exec "$ROOT/build-release/bin/corvane-crm" "$@"
