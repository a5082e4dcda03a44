#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a few seconds each, on its seed corpus.
set -euo pipefail
build=$1
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    work="$build/fuzz-work/$name"
    mkdir -p "$work"
    echo "--- $name for ${seconds}s"
    args=("$work")
    [ -d "$seeds" ] && args+=("$seeds")
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}" \
        > "$build/fuzz-work/$name.log" 2>&1; then
        echo "FAILED: $name"; tail -50 "$build/fuzz-work/$name.log"; status=1
    else
        grep -E 'stat::number_of_executed_units' "$build/fuzz-work/$name.log" || true
    fi
done
exit $status
