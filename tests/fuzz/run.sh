#!/bin/sh
# Runs every fuzz target of a ZUK_FUZZ build for a set time, one target
# after another, each with JOBS worker processes (libFuzzer's fork mode),
# then prints a line per target: executions, coverage, findings.
#   run.sh BUILD_DIR SECONDS JOBS [TARGET...]
# A target starts from a copy of its seed corpus and of its regressions (the
# project's own corpus is not changed); what it finds lands in
# BUILD_DIR/fuzz-findings/<target>/. Exit status 1 when anything was found.
set -e
build=$1
seconds=${2:-60}
jobs=${3:-6}
shift 3 || shift $#
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"receive armor keyring unlock number config language"}
work="$build/fuzz-work"
findings="$build/fuzz-findings"
summary="$build/fuzz-summary.txt"
mkdir -p "$work" "$findings"
# The workers' scratch directories, in memory when /dev/shm is there.
shm=/tmp
[ -w /dev/shm ] && shm=/dev/shm
ZUKFUZZ_SCRATCH=$(mktemp -d "$shm/zukfuzz-run.XXXXXX")
export ZUKFUZZ_SCRATCH
trap 'rm -rf "$ZUKFUZZ_SCRATCH"' EXIT
: > "$summary"
found=0

for t in $targets; do
    corpus="$work/$t/corpus"
    log="$work/$t/log.txt"
    rm -rf "$work/$t" "$findings/$t"
    mkdir -p "$corpus" "$findings/$t"
    cp "$here/corpus/$t/"* "$corpus/" 2>/dev/null || true
    cp "$here/regressions/$t/"* "$corpus/" 2>/dev/null || true
    echo "== fuzz_$t: $seconds s, $jobs jobs"
    "$build/tests/fuzz/fuzz_$t" "$corpus" -fork="$jobs" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -artifact_prefix="$findings/$t/" > "$log" 2>&1 || true
    # The last status line of fork mode: "#<execs>: cov: <n> ft: <n> corp: <n> ...".
    stats=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)
    execs=$(echo "$stats" | sed -E 's/^#([0-9]+):.*/\1/')
    cov=$(echo "$stats" | sed -E 's/.* cov: ([0-9]+).*/\1/')
    ft=$(echo "$stats" | sed -E 's/.* ft: ([0-9]+).*/\1/')
    corp=$(echo "$stats" | sed -E 's/.* corp: ([0-9]+).*/\1/')
    # Instrumented edges in the program, the whole that cov counts against.
    pcs=$(grep -o 'PC tables ([0-9]* PCs)' "$log" | head -n 1 | grep -o '[0-9][0-9]*')
    n=$(find "$findings/$t" -type f | wc -l)
    [ "$n" -gt 0 ] && found=1
    line=$(printf '%-9s execs %-11s exec/s %-7s cov %-13s ft %-6s corpus %-6s findings %s' \
        "$t" "${execs:-?}" "$(( ${execs:-0} / seconds ))" "${cov:-?}/${pcs:-?}" "${ft:-?}" "${corp:-?}" "$n")
    echo "$line"
    echo "$line" >> "$summary"
done

echo "== summary ($seconds s a target, $jobs jobs each)"
cat "$summary"
exit $found
