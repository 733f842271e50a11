#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time from its committed seeds:
#   fuzz/run.sh [seconds per target] [target...]
# Targets are built by the `fuzz` preset (build-fuzz/). The corpus grows in
# build-fuzz/corpus/<target>, so a later run goes on from where this one
# stopped; the committed seeds in fuzz/corpus are only read. Any crash, leak,
# timeout (10 s for one input) or out-of-memory (2 GB) fails the run and leaves
# the input in build-fuzz/findings/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(receive settings_file convert sim_frames lab_message)
BIN="$ROOT/build-fuzz/fuzz"
mkdir -p "$ROOT/build-fuzz/findings"
status=0
for t in "${targets[@]}"; do
    corpus="$ROOT/build-fuzz/corpus/$t"
    mkdir -p "$corpus"
    log="$ROOT/build-fuzz/findings/$t.log"
    echo "== fuzz_$t for ${seconds}s"
    if ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0" \
        "$BIN/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$ROOT/build-fuzz/findings/$t-" \
        "$corpus" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -2 || true
    else
        echo "fuzz_$t FAILED:"
        grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5
        status=1
    fi
done
exit "$status"
