#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes each one for a while. An input that crashes a target,
# trips a sanitizer or breaks one of its invariants is copied to fuzz/regressions/<target>/,
# where the test command replays it from then on.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#
# Without targets every one is fuzzed. CRM_FUZZ_JOBS: targets fuzzed at once and build jobs
# (default: all cores). CRM_FUZZ_BUILD_DIR: the build folder (default: build-fuzz). The corpus
# a run grows is kept in the build folder, so that the next run goes on from it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="${CRM_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${CRM_FUZZ_JOBS:-$(nproc)}"

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
    for source in "$ROOT"/fuzz/*.cpp; do
        name="$(basename "$source" .cpp)"
        [ "$name" = FuzzDriver ] || TARGETS+=("$name")
    done
fi

# Everything is instrumented for coverage and the sanitizers; only the targets link libFuzzer.
# Qt itself comes from Debian, built with gcc against the same libstdc++.
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCRM_FUZZING=ON \
    -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

# fuzz_one <target>: runs it for SECONDS_EACH and keeps what it found; prints one summary line.
fuzz_one() {
    local name="$1"
    local binary="$BUILD_DIR/fuzz/fuzz_$name"
    local corpus="$BUILD_DIR/fuzz-corpus/$name"
    local artifacts="$BUILD_DIR/fuzz-artifacts/$name"
    local regressions="$ROOT/fuzz/regressions/$name"
    local log="$BUILD_DIR/fuzz-logs/$name.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    local dict=()
    [ -f "$ROOT/fuzz/dict/$name.dict" ] && dict=(-dict="$ROOT/fuzz/dict/$name.dict")
    local seeds=()
    [ -d "$regressions" ] && seeds+=("$regressions")
    local status=0
    "$binary" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=4096 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$ROOT/fuzz/corpus/$name" "${seeds[@]}" >"$log" 2>&1 || status=$?
    local kept=0
    for artifact in "$artifacts"/*; do
        [ -f "$artifact" ] || continue
        mkdir -p "$regressions"
        local target="$regressions/$(basename "$artifact")"
        [ -e "$target" ] || { cp "$artifact" "$target"; kept=$((kept + 1)); }
        rm -f "$artifact"
    done
    local runs
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
    if [ "$status" -eq 0 ]; then
        echo "$name: ${runs:-?} runs, no finding"
    else
        echo "$name: FINDING (exit $status), $kept new input(s) in fuzz/regressions/$name; log: $log"
    fi
    return "$status"
}

echo "Fuzzing ${#TARGETS[@]} target(s) for $SECONDS_EACH s each, $JOBS at a time"
failed=0
running=0
pids=()
for name in "${TARGETS[@]}"; do
    fuzz_one "$name" &
    pids+=($!)
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
