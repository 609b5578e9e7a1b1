#!/bin/sh
# A newcomer's first session with zuk, mistakes and all: each step is what a
# new user tries after reading the README, in a script (no terminal), and
# every mistake must be told, with what to do and its exit code, never
# passed over. Usage: newcomer.sh path/to/zuk folder-of-the-interop-fixtures
set -u
zuk=$(realpath "$1")
fixtures=$(realpath "$2")
work=$(mktemp -d /tmp/zuknewcomer.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
unset ZUKPASS ZUKPASSFD TMP PAGER
# The folder the newcomer picks for the keyrings: longer than old rules allowed.
keys="$work/home/newcomer/a-longer-folder-name-for-the-keyrings-of-this-user"
export ZUKPATH="$keys"
failures=0

fail() {
    echo "FAILED: $*"
    sed 's/^/    /' err.txt
    failures=$((failures + 1))
}

# try WANT TEXT ARGS...: runs zuk with the arguments, without a terminal and
# with the file `answers` (when there is one) on standard input. It must end
# with WANT, and its messages (standard error) must hold TEXT.
try() {
    want=$1 text=$2
    shift 2
    input=/dev/null
    [ -f answers ] && input=answers
    setsid -w "$zuk" "$@" <"$input" >out.txt 2>err.txt
    got=$?
    rm -f answers
    [ "$got" -eq "$want" ] || fail "zuk $* ended with $got, not $want"
    grep -qF -- "$text" err.txt || fail "zuk $* did not say: $text"
}

# said TEXT / unsaid TEXT / listed TEXT: the last run's messages hold TEXT,
# do not hold it; its standard output holds it.
said() { grep -qF -- "$1" err.txt || fail "the run did not say: $1"; }
unsaid() { ! grep -qF -- "$1" err.txt || fail "the run said: $1"; }
listed() { grep -qF -- "$1" out.txt || fail "the run did not list: $1"; }
# gone NAME...: the last run left none of these.
gone() { for f in "$@"; do [ ! -e "$f" ] || fail "the run left $f"; done; }

cp "$fixtures/alice.asc" "$fixtures/bob.asc" .
printf 'Dear Bob,\nthe meeting moves to Thursday.\n' > letter.txt

# Key generation into a folder not made yet: told before any question.
printf 'Newcomer <new@newcomer.test>\nnew pass\nnew pass\n' > answers
try 10 "Create it first, with:  mkdir -p '$keys'" -kg 1024
unsaid "Enter a user ID"
gone "$keys"
mkdir -p "$keys"

# A key larger than the format holds is said to be cut to 2048 bits.
try 10 "2048 bits is the largest key size this key format holds." -kg 4096 -u Newcomer
# Batch mode cannot answer key generation; it says how a script can.
try 4 "Key generation (-kg) asks questions, and batch mode answers none." -kg 1024 +batchmode=on
said "setsid -w"
printf 'new pass\nnew pass\n' > answers
try 0 "Key generation completed." -kg 1024 -u 'Newcomer <new@newcomer.test>'
[ -f "$keys/pubring.zuk" ] && [ -f "$keys/secring.zuk" ] || fail "the keyrings are not in ZUKPATH"
gone pubring.zuk secring.zuk

# A setting with a value it cannot take names the value.
printf 'Armor = yes\n' > "$keys/zuk.ini"
try 5 'zuk.ini: bad value "yes" for Armor in line 1 (on or off expected)' -kv
unsaid "unknown keyword"
rm "$keys/zuk.ini"

# A pass phrase with a blank, unquoted: the words after it are refused.
try 5 "No option uses these arguments: 'shared' 'secret'" -c letter.txt -za shared secret
gone letter.zuk
try 0 "Ciphertext file: letter.zuk" -c letter.txt -z "shared secret"

# Reading it back in batch mode: no pass phrase, then no signature.
try 32 "no pass phrase was given, and batch mode asks for none." letter.zuk +batchmode
try 1 "No good signature was read, so batch mode ends with exit code 1." \
    letter.zuk +batchmode -z "shared secret" -o letter.back
cmp -s letter.txt letter.back || fail "letter.back is not the letter"
# A pass-phrase descriptor that is not open.
export ZUKPASSFD=9
try 5 "cannot read a pass phrase from descriptor 9 (ZUKPASSFD)" letter.zuk -o letter.again
unset ZUKPASSFD
gone letter.again

# Alice's and Bob's keys; a user ID that fits both is refused for -e.
try 0 "" -ka alice.asc +batchmode
try 0 "" -ka bob.asc +batchmode
try 9 'User ID "example" matches 2 keys' -e letter.txt example -o sealed.zuk +batchmode
gone sealed.zuk
# Bob's whole key ID names his key alone.
try 0 "Ciphertext file: sealed.zuk" -e letter.txt 0x7784D596BFA74DED -o sealed.zuk +batchmode
# A stranger's key whose short key ID is Alice's (her key packet with the
# modulus byte above the printed key ID changed, and a user ID of its own):
# added with a warning, and the short key ID then names no one key.
head -c 133 "$fixtures/alice.zuk" > mallory.zuk
byte=$(od -An -tu1 -j133 -N1 "$fixtures/alice.zuk")
printf "\\$(printf %o $((byte ^ 255)))" >> mallory.zuk
tail -c +135 "$fixtures/alice.zuk" | head -c 10 >> mallory.zuk
uid='Mallory Forger <mallory@forger.test>'
printf "\\264\\$(printf %o ${#uid})%s" "$uid" >> mallory.zuk
try 0 "Warning: the key ID 6FD7EF8D of this key is also the key ID of a different key" -ka mallory.zuk +batchmode
try 9 "0x424BF39A6FD7EF8D  Mallory Forger" -e letter.txt 0x6FD7EF8D -o sealed2.zuk +batchmode
gone sealed2.zuk
# A key command that finds no key.
try 67 "" -kxa nobody nobody.asc +batchmode
gone nobody.asc nobody.asc.asc
# "-" is standard output for the extracted key; an armored key file lists.
try 0 "" -kxa bob -
listed "-----BEGIN ZUK PUBLIC KEY BLOCK-----"
try 0 "" -kv bob.asc
listed "Bob Example <bob@example.org>"

# Owner trust out of the question's range is asked again.
printf '9\n3\n' > answers
try 0 "Please answer 1, 2, 3 or 4 ?" -ke bob
try 0 "" --colons -kv bob
listed "key:pub:2048:BFA74DED:1709375400:2024-03-02::m"
# A disabled recipient is named as disabled.
printf 'y\n' > answers
try 0 "Disable this key (y/N)?" -kd bob
try 21 "disabled" -e letter.txt bob -o to-bob.zuk +batchmode
gone to-bob.zuk
# The trust graph of no key says so.
try 67 "" --trust-graph nobody
[ -s err.txt ] || fail "--trust-graph nobody said nothing"

# A detached signature, armored, of a file with a long name: the messages
# name the user's files, never a working file.
printf 'the release\n' > proj-1.0.tar
export ZUKPASS="new pass"
try 0 "" -sba proj-1.0.tar -o proj-1.0.tar.asc +batchmode
unset ZUKPASS
try 0 "File 'proj-1.0.tar.asc' has signature, but with no text." proj-1.0.tar.asc +batchmode
said "Text is assumed to be in file 'proj-1.0.tar'."
said 'Good signature from user "Newcomer <new@newcomer.test>".'
unsaid '.$0'

# No run left a working file behind.
leftover=$(find "$work" -name '*.$[0-9][0-9]')
[ -z "$leftover" ] || { echo "FAILED: working files left: $leftover"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "The newcomer's session went as it should."
exit "$failures"
