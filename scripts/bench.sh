#!/usr/bin/env bash
# Builds the benchmarks (bench/) in Release, without sanitizers, in a build folder of their own,
# runs each of them and prints each one's last line ("ratio N"). Exits non-zero when a benchmark
# fails. Usage: scripts/bench.sh [<benchmark name>...]  (default: all)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}"

BUILD_DIR="$ROOT/build-bench"
configure "$BUILD_DIR" Release -DCRM_SANITIZE=OFF -DCRM_SHARED_LIBRARIES=OFF -DBUILD_TESTING=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target crm_benchmarks

export QT_QPA_PLATFORM=offscreen CRM_BUILD_DIR="$BUILD_DIR" CRM_SOURCE_DIR="$ROOT"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for program in "$BUILD_DIR"/bench/*; do
        [ -f "$program" ] && [ -x "$program" ] && names+=("$(basename "$program")")
    done
fi
failed=0
for name in "${names[@]}"; do
    echo "== $name" >&2
    if output="$("$BUILD_DIR/bench/$name" 2>&1)"; then
        echo "$name: $(tail -n 1 <<<"$output")"
    else
        echo "$output" >&2
        echo "$name: FAILED"
        failed=1
    fi
done
exit "$failed"
