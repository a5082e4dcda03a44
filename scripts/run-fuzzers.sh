#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a few seconds each, on its seed corpus: the seeds of
# fuzz_a_b are fuzz/corpus/a_b and fuzz/corpus/a (so fuzz_script_run also starts from the scripts
# that fuzz_script reads), and its dictionary the first of fuzz/a_b.dict and fuzz/a.dict.
set -euo pipefail
build=$1
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    work="$build/fuzz-work/$name"
    mkdir -p "$work"
    echo "--- $name for ${seconds}s"
    args=("$work")
    stem=${name#fuzz_}
    dict=()
    while :; do
        [ -d "$root/fuzz/corpus/$stem" ] && args+=("$root/fuzz/corpus/$stem")
        [ ${#dict[@]} -eq 0 ] && [ -f "$root/fuzz/$stem.dict" ] && dict=("-dict=$root/fuzz/$stem.dict")
        [ "$stem" = "${stem%_*}" ] && break
        stem=${stem%_*}
    done
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${dict[@]+"${dict[@]}"} "${args[@]}" \
        > "$build/fuzz-work/$name.log" 2>&1; then
        echo "FAILED: $name"; tail -50 "$build/fuzz-work/$name.log"; status=1
    else
        grep -E 'stat::number_of_executed_units' "$build/fuzz-work/$name.log" || true
    fi
done
exit $status
