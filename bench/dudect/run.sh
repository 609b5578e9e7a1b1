#!/bin/sh
# Runs the timing test of the private operation for every kernel this
# machine has, at 1024 and 2048 bits, both tests, MEASUREMENTS each
# (default 1000000), JOBS at a time (default 4; each run pins itself to no
# core, so keep JOBS below the idle cores). Prints each run's lines; fails
# when any max |t| reaches 4.5.
set -u
prog=${1:?usage: run.sh ZUK_DUDECT [MEASUREMENTS] [JOBS]}
count=${2:-1000000}
jobs=${3:-4}
out=$(mktemp -d)
for bits in 2048 1024; do
    for kernel in portable mulx-adx avx512-ifma; do
        for test in exponent ciphertext; do
            echo "$kernel $bits $test"
        done
    done
done | xargs -P "$jobs" -L 1 sh -c '"$0" "$1" "$2" "$3" '"$count"' > "'"$out"'/$1_$2_$3.txt" 2>&1' "$prog"
cat "$out"/*.txt
status=0
for f in "$out"/*.txt; do
    grep -q "no such kernel" "$f" && continue
    awk '/max \|t\|/ { if ($(NF-3) + 0 >= 4.5) bad = 1 } END { exit bad }' "$f" || status=1
done
rm -rf "$out"
exit $status
