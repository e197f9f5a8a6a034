#!/bin/sh
# Runs every fuzzer in build-fuzz for the given seconds from its seeds;
# fails when one finds a fault.
set -eu
seconds="${1:-60}"
cd "$(dirname "$0")/.."
status=0
for fuzzer in build-fuzz/tests/fuzz/*_fuzzer; do
    name="$(basename "$fuzzer" _fuzzer)"
    work="fuzz-work/$name"
    mkdir -p "$work"
    echo "fuzzing $name for ${seconds}s"
    if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
        "$work" "tests/fuzz/corpus/$name" >"$work.log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|#[0-9]+ +DONE)' \
            "$work.log" || true
    else
        tail -40 "$work.log" >&2
        echo "fuzzer $name found a fault; its input is in $work" >&2
        status=1
    fi
done
exit $status
