#!/bin/sh
# SIGTERM at a random moment into runs of -c, -e, -s, a decryption and -kg,
# and of the streamed paths: encryption into armor (ea) and into armor
# parts (ep), the reading of an armored message (da) and of packets on
# standard input (di); RUNS of each (default 420, so more than 3,500
# signals in all), four runs at a time. Each run must end with 6 (stopped) or, when it had finished
# before the signal came, as it ends without one; it must leave no working
# file (beside the output or in TMP), and its output is either missing or
# whole (it reads back to the input); the
# keyrings must be as they were, or for -kg hold the whole new key pair
# (the new key in both keyrings, or in neither). The moment is 0-50 ms
# after the run can take the signal (its handler is in place); for half of
# the -kg runs it is 0-15 ms after the end of the keystroke dialogue shows,
# when the key is made and the keyrings are replaced.
# Usage: signals.sh path/to/zuk [runs]
set -u
zuk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-420}
vectors=$(cd "$(dirname "$0")/../vectors/interop" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lanes=4

# A random number from 0 to $1 - 1.
random_below() {
    n=$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')
    echo $((n % $1))
}

# Sleeps $1 milliseconds (below 10,000).
sleep_ms() {
    sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"
}

# Waits until process $1 has its SIGTERM handler in place (bit 15 of
# SigCgt), or has ended.
wait_for_handler() {
    while [ -r "/proc/$1/status" ]; do
        mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
        [ -n "$mask" ] || return 0
        low=${mask#"${mask%????}"}
        [ $((0x$low & 0x4000)) -ne 0 ] && return 0
    done
}

# The process whose parent is $1 (zuk, which the shell of script has
# become), or nothing.
child_of() {
    cat "/proc/$1/task/$1/children" 2>/dev/null | cut -d' ' -f1
}

# The fixtures of one lane: Alice's and Bob's keyrings, a 6 MB text, and a
# message to Alice signed by her, in packets and in one armored block.
setup_lane() {
    dir=$1
    mkdir -p "$dir/tmp"
    cp "$vectors/pubring.zuk" "$vectors/secring.zuk" "$dir/"
    head -c 4500000 /dev/urandom | od -An -tx1 | head -c 6000000 >"$dir/in.txt"
    (cd "$dir" && ZUKPATH=$dir ZUKPASS="alice pass" "$zuk" +batchmode=on -es in.txt alice -u alice \
        -o msg.zuk >/dev/null 2>&1 &&
        ZUKPATH=$dir ZUKPASS="alice pass" "$zuk" +batchmode=on +armorlines=0 -esa in.txt alice -u alice \
        -o msg.asc >/dev/null 2>&1)
}

# Whether the output $2 of operation $1 is whole: it reads back to the
# input (and a signature checks good).
is_whole() {
    case $1 in d | da | di) cmp -s "$2" in.txt; return ;; esac
    rm -f check.txt
    ZUKPASS="bob pass" "$zuk" +batchmode=on -z "secret words" "$2" -o check.txt >/dev/null 2>&1
    read_back=$?
    cmp -s check.txt in.txt && { [ "$1" != s ] || [ "$read_back" -eq 0 ]; }
}

# Files a run must not leave: working files beside the output and in TMP.
leftovers() {
    ls "$1" | grep '\.\$[0-9][0-9]$'
    ls "$1/tmp"
}

# The armor parts of out.asc: out.as1, out.as2, ... (out.a01, ... from ten).
parts() {
    ls out.as[0-9] out.a[0-9][0-9] 2>/dev/null
}

# Whether the armor parts are whole: none of them is there, or they read
# back to the input from the first.
parts_whole() {
    first=$(parts | head -n 1)
    [ -z "$first" ] || is_whole ea "$first"
}

# One run of operation $2 in lane directory $1, stopped at a random moment.
# Prints "ok" (stopped), "done" (finished before the signal) or "FAIL <why>".
one_run() {
    dir=$1 op=$2
    cd "$dir" || return
    rm -f out.zuk out.txt out.asc out.as[0-9] out.a[0-9][0-9] kg.log
    cp "$vectors/pubring.zuk" "$vectors/secring.zuk" "$dir/"
    export ZUKPATH=$dir TMP=$dir/tmp
    case $op in
    c) "$zuk" +batchmode=on +force=on -c in.txt -z "secret words" -o out.zuk >/dev/null 2>&1 &
       pid=$! out=out.zuk ;;
    e) "$zuk" +batchmode=on +force=on -e in.txt bob -o out.zuk >/dev/null 2>&1 &
       pid=$! out=out.zuk ;;
    s) ZUKPASS="alice pass" "$zuk" +batchmode=on +force=on -s in.txt -u alice -o out.zuk >/dev/null 2>&1 &
       pid=$! out=out.zuk ;;
    d) ZUKPASS="alice pass" "$zuk" +batchmode=on +force=on msg.zuk -o out.txt >/dev/null 2>&1 &
       pid=$! out=out.txt ;;
    da) ZUKPASS="alice pass" "$zuk" +batchmode=on +force=on msg.asc -o out.txt >/dev/null 2>&1 &
       pid=$! out=out.txt ;;
    di) ZUKPASS="alice pass" "$zuk" +batchmode=on +force=on - -o out.txt <msg.zuk >/dev/null 2>&1 &
       pid=$! out=out.txt ;;
    ea) "$zuk" +batchmode=on +force=on +armorlines=0 -ea in.txt bob -o out.asc >/dev/null 2>&1 &
       pid=$! out=out.asc ;;
    ep) "$zuk" +batchmode=on +force=on +armorlines=20000 -ea in.txt bob -o out.asc >/dev/null 2>&1 &
       pid=$! out="" ;;
    kg) keys=$(head -c 3000 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 3000)
        printf 'stress words\rstress words\r%s' "$keys" |
            script -qefc "exec '$zuk' -kg 512 -u 'Stress Person'" /dev/null >kg.log 2>&1 &
        holder=$!
        pid=""
        while [ -z "$pid" ] && kill -0 "$holder" 2>/dev/null; do pid=$(child_of "$holder"); done
        out="" ;;
    esac
    [ -n "$pid" ] || { echo "FAIL $op: no process"; return; }
    wait_for_handler "$pid"
    if [ "$op" = kg ] && [ "$(random_below 2)" -eq 1 ]; then
        while kill -0 "$pid" 2>/dev/null && ! grep -q "Enough, thank you" kg.log; do :; done
        sleep_ms "$(random_below 16)"
    else
        sleep_ms "$(random_below 51)"
    fi
    kill -TERM "$pid" 2>/dev/null
    if [ "$op" = kg ]; then
        wait "$holder"
        rc=$?
    else
        wait "$pid"
        rc=$?
    fi
    left=$(leftovers "$dir")
    [ -z "$left" ] || { echo "FAIL $op: left $left"; return; }
    if [ "$op" = kg ]; then
        pub_new=0 sec_new=0
        grep -q "Stress Person" pubring.zuk && pub_new=1
        grep -q "Stress Person" secring.zuk && sec_new=1
        [ "$pub_new" = "$sec_new" ] || { echo "FAIL kg: new key in one keyring only (rc $rc)"; return; }
        if [ "$pub_new" = 0 ]; then
            cmp -s pubring.zuk "$vectors/pubring.zuk" && cmp -s secring.zuk "$vectors/secring.zuk" ||
                { echo "FAIL kg: keyrings changed without the key"; return; }
        fi
        case $rc in
        6) echo ok ;;
        0) [ "$pub_new" = 1 ] && echo done || echo "FAIL kg: ended without the key" ;;
        *) echo "FAIL kg: exit $rc" ;;
        esac
        return
    fi
    cmp -s pubring.zuk "$vectors/pubring.zuk" && cmp -s secring.zuk "$vectors/secring.zuk" ||
        { echo "FAIL $op: keyrings changed"; return; }
    if [ "$op" = ep ]; then
        case $rc in
        6) parts_whole && echo ok || echo "FAIL ep: stopped but left partial parts" ;;
        0) [ -n "$(parts)" ] && parts_whole && echo done || echo "FAIL ep: ended without whole parts" ;;
        *) echo "FAIL ep: exit $rc" ;;
        esac
        return
    fi
    case $rc in
    # Stopped after the output was in place: it must be whole.
    6) if [ ! -e "$out" ] || is_whole "$op" "$out"; then echo ok
       else echo "FAIL $op: stopped but left a partial $out"; fi ;;
    0) is_whole "$op" "$out" && echo done || echo "FAIL $op: ended without a whole $out" ;;
    *) echo "FAIL $op: exit $rc" ;;
    esac
}

lane() {
    dir=$work/lane$1
    setup_lane "$dir"
    i=0
    while [ "$i" -lt "$runs" ]; do
        for op in c e s d kg ea ep da di; do
            # Each lane takes its share of the runs of every operation.
            [ $((i % lanes)) -eq $(($1 - 1)) ] && echo "$op $(one_run "$dir" "$op")"
        done
        i=$((i + 1))
    done >"$work/lane$1.txt"
}

l=1
while [ "$l" -le "$lanes" ]; do
    lane "$l" &
    l=$((l + 1))
done
wait

cat "$work"/lane*.txt >"$work/all.txt"
failed=0
for op in c e s d kg ea ep da di; do
    stopped=$(grep -c "^$op ok" "$work/all.txt")
    finished=$(grep -c "^$op done" "$work/all.txt")
    bad=$(grep -c "^$op FAIL" "$work/all.txt")
    echo "$op: $((stopped + finished + bad)) signals, $stopped stopped (exit 6), $finished finished first, $bad failed"
    [ "$bad" -eq 0 ] || failed=1
done
grep "FAIL" "$work/all.txt" | sort | uniq -c | head -20
total=$(grep -c . "$work/all.txt")
echo "signals sent: $total"
exit $failed
