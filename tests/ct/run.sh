#!/bin/sh
# Runs every constant-time subject (the ct_* programs in the build folder
# given) for every variant it lists, under valgrind's memcheck, and reports
# for each the secret-dependent branches and memory indices memcheck found.
# Fails when any is found, or when a subject gives a wrong answer.
set -u
dir=${1:?usage: run.sh BUILD_DIR}
status=0
for prog in "$dir"/ct_*; do
    [ -x "$prog" ] || continue
    subject=$(basename "$prog")
    for v in $("$prog" --list); do
        log=$(mktemp)
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --num-callers=30 \
            "$prog" "$v" >"$log" 2>&1
        rc=$?
        branches=$(grep -c "Conditional jump or move depends on uninitialised value" "$log")
        indices=$(grep -c "Use of uninitialised value" "$log")
        echo "$subject $v: $branches secret-dependent branches, $indices secret-dependent indices"
        if [ "$rc" -ne 0 ]; then
            status=1
            sed -n '1,200p' "$log"
        fi
        rm -f "$log"
    done
done
exit $status
