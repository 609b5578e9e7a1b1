#!/bin/sh
# The layering check passes on the project as it is and fails, naming the
# line, on a copy with an include planted against the direction of the layers:
# the lowest layer reaching the top, and each of the old tangles between the
# keyring data, the trust pass and the message operations.
set -u
project=$1
check="$project/scripts/check-layers"
sh "$check" "$project" || { echo "FAIL: the project itself breaks its layering"; exit 1; }

folders="support crypto format armor keyring trust packets keycmds driver"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

# plant folder header [angled]: adds an include of header (in quotes, or in
# angle brackets when a third argument is given) to the first .cpp of folder
# in a fresh copy and expects the report to name that file and the target.
plant() {
    rm -rf "$copy"/*
    for folder in $folders; do cp -r "$project/$folder" "$copy/"; done
    first=$(ls "$copy/$1/"*.cpp | head -n 1)
    if [ $# -gt 2 ]; then echo "#include <$2>" >> "$first"; else echo "#include \"$2\"" >> "$first"; fi
    out=$(sh "$check" "$copy")
    if [ $? -eq 0 ]; then echo "FAIL: a planted include of $2 in $1/ passed"; exit 1; fi
    case "$out" in
        *"$1/$(basename "$first"):"*"$1 may not include ${2%/*}/"*) ;;
        *) echo "FAIL: the report does not name the planted line: $out"; exit 1 ;;
    esac
}

plant crypto driver/banner.h
plant crypto driver/banner.h angled
plant keyring packets/sigcheck.h angled
plant format armor/armor.h
plant armor keyring/list_keys.h
plant keyring trust/keymaint.h
plant keyring packets/sigcheck.h
plant trust packets/sigcheck.h
plant packets keycmds/keycheck.h
plant keycmds driver/banner.h
echo "check-layers test: passed"
