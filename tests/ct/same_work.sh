#!/bin/sh
# Runs ct_session_key (in the build folder given) for every variant it lists
# under valgrind's callgrind, which counts the instructions of each opening
# of a session-key block apart (the program dumps the count after each), and
# fails unless the sound block and the nine bad ones all count the same:
# a block that fails its checks must not do less work, or other work, than
# one that passes them.
set -u
dir=${1:?usage: same_work.sh BUILD_DIR}
prog="$dir/ct_session_key"
status=0
for v in $("$prog" --list); do
    out=$(mktemp -d)
    if ! valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/counts" \
        "$prog" "$v" >"$out/log" 2>&1; then
        echo "ct_session_key $v: the openings failed under callgrind"
        cat "$out/log"
        status=1
    fi
    # One dump per opening, named after its block; the final dump (at exit) counts nothing.
    counts=$(for f in "$out"/counts.*; do
        name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
        [ -n "$name" ] && printf '%s\t%s\n' "$(sed -n 's/^summary: //p' "$f")" "$name"
    done)
    blocks=$(printf '%s\n' "$counts" | grep -c .)
    distinct=$(printf '%s\n' "$counts" | cut -f1 | sort -u | grep -c .)
    echo "ct_session_key $v: $blocks openings, $distinct distinct instruction counts"
    if [ "$blocks" -ne 10 ] || [ "$distinct" -ne 1 ]; then
        printf '%s\n' "$counts"
        status=1
    fi
    rm -rf "$out"
done
exit $status
