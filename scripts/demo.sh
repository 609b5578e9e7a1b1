#!/bin/sh
# Shows zuk's main job in a scratch directory, asking nothing: a fresh key
# pair for a demo user, conventional encryption, encryption to a key,
# signing, armor, decryption and verification. Usage: demo.sh path/to/zuk
set -u
zuk=$(realpath "$1")
dir=$(mktemp -d /tmp/zukdemo.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Keyrings, the seed file and the configuration live in the ZUKPATH directory.
export ZUKPATH="$dir"
unset ZUKPASS ZUKPASSFD TMP PAGER
failures=0
# The configuration file, in the ZUKPATH directory too.
printf '# zuk settings for the demo\nverbose = 1\n' > zuk.ini


# The arguments as they would be typed at a shell, so that a command shown
# works when pasted: those with anything but a few safe characters in
# single quotes.
typed() {
    line=
    for a in "$@"; do
        case $a in
        '' | *[!A-Za-z0-9_./@+=:,-]*) a="'$(printf '%s' "$a" | sed "s/'/'\\\\''/g")'" ;;
        esac
        line="$line${line:+ }$a"
    done
    printf '%s' "$line"
}

# Runs zuk, prints its messages indented, and checks its exit code.
run() {
    what=$1 want=$2
    shift 2
    echo
    echo "== $what"
    echo "\$ zuk $(typed "$@")"
    "$zuk" "$@" >out.log 2>&1
    got=$?
    sed 's/^/   /' out.log
    rm -f out.log
    if [ "$got" -eq "$want" ]; then
        echo "   -> exit code $got, as expected"
    else
        echo "   -> exit code $got, expected $want: FAILED"
        failures=$((failures + 1))
    fi
}

# Checks that two files hold the same bytes.
same() {
    if cmp -s "$1" "$2"; then
        echo "   -> $2 is byte for byte $1"
    else
        echo "   -> $2 differs from $1: FAILED"
        failures=$((failures + 1))
    fi
}

cat > letter.txt <<'TEXT'
Dear Bob,
the meeting moves to Thursday at ten.
-- Alice
TEXT
echo "Scratch directory $dir (ZUKPATH); the letter:"
sed 's/^/   /' letter.txt

run "The usage summary (help screens end with exit code 5)" 5 -h

echo
echo "== A fresh 1024-bit key pair for the demo user (answers read from standard input;"
echo "   setsid detaches the run from the terminal, so the pass phrase is read from there too)"
printf '%s\n' "\$ printf 'demo pass\\ndemo pass\\n' | setsid -w zuk -kg 1024 -u 'Demo User <demo@example.org>'"
printf 'demo pass\ndemo pass\n' | setsid -w "$zuk" -kg 1024 -u 'Demo User <demo@example.org>' >out.log 2>&1
got=$?
sed 's/^/   /' out.log
rm -f out.log
if [ "$got" -ne 0 ]; then
    echo "   -> exit code $got: FAILED"
    failures=$((failures + 1))
fi

run "The public keyring" 0 -kv

run "Conventional encryption under a pass phrase (given with -z instead of typed)" 0 \
    -c letter.txt -z "shared secret"
run "Decrypting it again" 0 letter.zuk -z "shared secret" -o letter.back
same letter.txt letter.back

run "Conventional encryption with armor, as text, for mail" 0 \
    -cat letter.txt -z "shared secret" -o letter-conv.asc
head -4 letter-conv.asc | sed 's/^/   | /'
run "Reading the armored file" 0 letter-conv.asc -z "shared secret" -o letter-conv.back
same letter.txt letter-conv.back

# ZUKPASS unlocks the demo user's secret key from here on.
echo
echo "== The demo user's pass phrase, for the runs that need the secret key"
echo "\$ export ZUKPASS='demo pass'"
export ZUKPASS="demo pass"
run "Encrypting to the demo user's public key" 0 -e letter.txt Demo -o letter-to-demo.zuk
run "Decrypting with the demo user's secret key" 0 letter-to-demo.zuk -o letter-to-demo.back
same letter.txt letter-to-demo.back

run "Signing the letter (attached signature)" 0 -s letter.txt -o letter-signed.zuk
run "Checking the signature" 0 letter-signed.zuk -o letter-signed.back
same letter.txt letter-signed.back

run "A clear-signed message: the text stays readable, the signature is armored" 0 -sta letter.txt
sed 's/^/   | /' letter.asc
run "Checking the clear-signed message" 0 letter.asc -o letter-clear.back

run "Sign and encrypt, armored, in one go" 0 -esa letter.txt Demo -o letter-both.asc
run "Decrypting and checking it" 0 letter-both.asc -o letter-both.back
same letter.txt letter-both.back

echo "secret scratch notes" > notes.txt
run "Wiping a file: overwritten, then deleted" 0 -w notes.txt
[ -e notes.txt ] && { echo "   -> notes.txt still there: FAILED"; failures=$((failures + 1)); }

echo
if [ "$failures" -eq 0 ]; then
    echo "Demo finished: every step worked."
else
    echo "Demo finished with $failures failed step(s)."
fi
exit "$failures"
