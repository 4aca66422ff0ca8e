#!/usr/bin/env bash
# The built-in modem dials a real telnet server (inetutils telnetd behind socat) on
# loopback: the server learns the terminal type and window size, and 0FFh goes through.
set -euo pipefail
console="${KORVELT_BUILD_DIR:?}/modem_console"
telnetd=/usr/sbin/telnetd
if [ ! -x "$telnetd" ] || ! command -v socat >/dev/null; then
  echo "telnetd or socat missing: install inetutils-telnetd and socat" >&2
  exit 1
fi
work="$(mktemp -d)"
socat_pid=""
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/login.sh" <<'LOGIN'
#!/bin/sh
echo "TERM=$TERM"
echo "SIZE=$(stty size)"
stty raw -echo
echo "READY"
head -c 3 | od -An -tx1 | tr -d ' \n' | sed 's/^/BYTES=/'
echo
LOGIN
chmod +x "$work/login.sh"

port=$((20000 + $$ % 20000))
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$telnetd -h -E $work/login.sh,nofork" 2>"$work/socat.log" &
socat_pid=$!
sleep 0.3

# Type as a person would: each step waits for what the server shows first.
mkfifo "$work/in"
timeout 30 "$console" <"$work/in" >"$work/out" &
console_pid=$!
exec 3>"$work/in"
wait_for() {
  for _ in $(seq 100); do
    grep -aq "$1" "$work/out" && return 0
    sleep 0.1
  done
  return 1
}
printf 'ATDT127.0.0.1:%s\r' "$port" >&3
wait_for "READY" || true
printf 'a\377b' >&3
wait_for "NO CARRIER" || true
exec 3>&-
wait "$console_pid" || true

fail=0
for want in "CONNECT 57600" "TERM=ansi" "SIZE=25 80" "BYTES=61ff62" "NO CARRIER"; do
  if ! grep -aq "$want" "$work/out"; then
    echo "missing: $want" >&2
    fail=1
  fi
done
if [ "$fail" -ne 0 ]; then
  echo "--- modem output:" >&2
  od -c "$work/out" | head -40 >&2
  cat "$work/socat.log" >&2
  exit 1
fi
echo "1 passed, 0 failed"
