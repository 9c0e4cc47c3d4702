#!/usr/bin/env bash
# Installs what the program needs, builds the program and its bundle files (no tests, no
# benchmarks) in Release and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
build "$ROOT/build-release" Release -DBUILD_TESTING=OFF -DCRM_BUILD_BENCH=OFF \
    -DCRM_SANITIZE=OFF -DCRM_SHARED_LIBRARIES=OFF
exec "$ROOT/build-release/bin/corvane-crm" "$@"
