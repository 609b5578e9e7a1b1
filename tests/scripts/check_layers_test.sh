#!/bin/sh
# The layering check passes on the project as it is and fails, naming the
# line, on a copy with an include planted against the direction of the layers.
set -u
project=$1
check="$project/scripts/check-layers"
sh "$check" "$project" || { echo "FAIL: the project itself breaks its layering"; exit 1; }

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for folder in support crypto format armor keyring trust packets keycmds driver; do cp -r "$project/$folder" "$copy/"; done
first=$(ls "$copy/crypto/"*.cpp | head -n 1)
echo '#include "driver/banner.h"' >> "$first"
out=$(sh "$check" "$copy")
if [ $? -eq 0 ]; then echo "FAIL: a planted upward include passed"; exit 1; fi
case "$out" in
    *"crypto/$(basename "$first"):"*"crypto may not include driver/"*) ;;
    *) echo "FAIL: the report does not name the planted line: $out"; exit 1 ;;
esac
echo "check-layers test: passed"
