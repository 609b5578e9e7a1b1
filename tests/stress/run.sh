#!/bin/sh
# Runs every stress loop of this folder against one zuk binary, one after
# another, and fails when one of them fails. These loops run the program as
# a user would, many times over, so they are kept out of `make test`.
# Usage: run.sh path/to/zuk
set -u
zuk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
failed=0
for loop in "$here"/*.sh; do
    [ "$(basename "$loop")" = run.sh ] && continue
    echo "== $(basename "$loop" .sh)"
    if ! sh "$loop" "$zuk"; then
        echo "FAILED: $(basename "$loop" .sh)"
        failed=1
    fi
done
exit $failed
