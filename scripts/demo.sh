#!/bin/sh
# Shows zuk's main job in a scratch directory, asking nothing.
set -e
zuk=$(realpath "$1")
dir=$(mktemp -d /tmp/zukdemo.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export ZUKPATH="$dir"
echo "== zuk -h"
"$zuk" -h || true
