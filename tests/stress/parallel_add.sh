#!/bin/sh
# Ten runs of `zuk -ka kNN.zuk` at once, each adding another key to one
# public keyring that none of them finds there at the start, repeated
# ROUNDS times: first with +batchmode=on (each run locks the keyring before
# it reads it), then without it and with no terminal (each run reads the
# keyring first and locks it before it writes, adding again when another
# run came between). Every run must end with 0, the keyring must then hold
# all ten keys, and nothing may be left beside it (no working file, no lock
# file). The keys are 512-bit keys made for this loop.
# Usage: parallel_add.sh path/to/zuk [rounds]
set -u
zuk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rounds=${2:-10}
keys=$(cd "$(dirname "$0")/keys" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed_rounds=0

# One mode: its name and the settings its runs are given.
loop() {
    mode=$1
    shift
    runs=0 ok=0 kept=0
    round=1
    while [ "$round" -le "$rounds" ]; do
        dir=$work/$mode$round
        mkdir "$dir"
        pids=""
        for k in "$keys"/k*.zuk; do
            name=$(basename "$k" .zuk)
            (cd "$dir" && ZUKPATH=$dir "$zuk" "$@" -ka "$k" </dev/null >"$name.out" 2>&1
             echo $? >"$name.rc") &
            pids="$pids $!"
        done
        wait $pids
        bad=""
        for rc in "$dir"/*.rc; do
            runs=$((runs + 1))
            if [ "$(cat "$rc")" = 0 ]; then ok=$((ok + 1)); else bad="$bad $(basename "$rc" .rc)"; fi
        done
        count=$(cd "$dir" && ZUKPATH=$dir "$zuk" -kv 2>/dev/null | grep -c '^pub ')
        kept=$((kept + count))
        left=$(cd "$dir" && ls | grep -v -e '\.out$' -e '\.rc$' -e '^pubring\.zuk$' -e '^pubring\.bak$' -e '^randseed\.bin$')
        if [ -n "$bad" ] || [ "$count" -ne 10 ] || [ -n "$left" ]; then
            failed_rounds=$((failed_rounds + 1))
            echo "$mode round $round: $count of 10 keys kept; failed runs:${bad:- none}; left behind: ${left:-nothing}"
            for b in $bad; do sed 's/^/    /' "$dir/$b.out"; break; done
        fi
        rm -rf "$dir"
        round=$((round + 1))
    done
    echo "parallel -ka, $mode: $rounds rounds of 10 runs at once: $ok of $runs runs ended with 0, $kept of $((rounds * 10)) keys kept"
}

loop batch +batchmode=on
loop asking
[ "$failed_rounds" -eq 0 ]
