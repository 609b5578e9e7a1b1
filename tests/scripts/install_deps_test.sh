#!/bin/sh
# The dependency installer waits for a package manager run that holds the
# dpkg lock, and says so, instead of failing at once. Stand-ins for
# dpkg-query (every package missing) and apt-get (the lock held; each call
# recorded) take the place of the real ones, so nothing is installed.
set -u
project=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat > "$stubs/apt-get" <<STUB
#!/bin/sh
echo "\$*" >> "$stubs/calls"
case " \$* " in *" check "*) echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >&2; exit 100 ;; esac
exit 0
STUB
cat > "$stubs/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$stubs"/*

out=$(PATH="$stubs:$PATH" APT_LOCK_TIMEOUT=42 sh "$project/scripts/install-deps" tool 2>&1)
[ $? -eq 0 ] || { echo "FAIL: install-deps failed: $out"; exit 1; }
case "$out" in
    *"holds the dpkg lock; waiting up to 42 s"*) ;;
    *) echo "FAIL: no word of the wait: $out"; exit 1 ;;
esac
for step in update install; do
    grep -q -- "$step.*DPkg::Lock::Timeout=42\|DPkg::Lock::Timeout=42.*$step" "$stubs/calls" ||
        { echo "FAIL: apt-get $step does not wait for the lock:"; cat "$stubs/calls"; exit 1; }
done
echo "install-deps waits for the dpkg lock"
