#!/usr/bin/env bash
# A network serial port: ser2net in RFC 2217 mode serves one end of a socat pty pair on
# loopback; the line sets 2400 7-E-1 (the speed seen in the pty's termios, the rest in
# ser2net's answers), and data goes both ways between it and a peer on the pair's
# other end. The pty has no modem lines, so ser2net reports them all off.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
console="${KORVELT_BUILD_DIR:?}/modem_console"
if ! command -v ser2net >/dev/null || ! command -v socat >/dev/null; then
  echo "ser2net or socat missing: install ser2net and socat" >&2
  exit 1
fi
work="$e2e_work/ser2net"
mkdir -p "$work"
socat_pid="" ser2net_pid="" cat_pid=""
cleanup() {
  for pid in $cat_pid $ser2net_pid $socat_pid; do kill "$pid" 2>/dev/null || true; done
  e2e_cleanup
}
trap cleanup EXIT

socat PTY,link="$work/ttyA",raw,echo=0 PTY,link="$work/ttyB",raw,echo=0 2>"$work/socat.log" &
socat_pid=$!
for _ in $(seq 50); do [ -e "$work/ttyB" ] && break; sleep 0.1; done
port="$(e2e_free_port)"
ser2net -n -u -P "$work/ser2net.pid" -Y "connection: &port1#  accepter: telnet(rfc2217),tcp,127.0.0.1,$port#  connector: serialdev,$work/ttyA,9600n81,local" \
  >"$work/ser2net.log" 2>&1 &
ser2net_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

stty -F "$work/ttyB" raw -echo
cat "$work/ttyB" >"$work/peer_got" &
cat_pid=$!

mkfifo "$work/in"
timeout 30 "$console" --line "rfc2217://127.0.0.1:$port" --settings 2400,E,7,1 --lines <"$work/in" \
  >"$work/out" 2>"$work/lines" &
console_pid=$!
exec 3>"$work/in"
wait_for() {  # wait_for FILE TEXT
  for _ in $(seq 100); do
    grep -aq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: '$2' did not arrive in $(basename "$1"):" >&2
  od -c "$1" | head -20 >&2
  cat "$work/ser2net.log" >&2
  exit 1
}
wait_for "$work/lines" "LINES CD=0 DSR=0 CTS=0 RI=0"
# The settings reach the device once the server has taken the option.
for _ in $(seq 50); do stty -F "$work/ttyA" | grep -q "speed 2400 baud" && break; sleep 0.1; done
settings="$(stty -F "$work/ttyA")"
for want in "speed 2400 baud"; do
  if ! grep -q -- "$want" <<<"$settings"; then
    echo "FAIL: the device's settings lack '$want':" >&2
    echo "$settings" >&2
    exit 1
  fi
done
# A pty holds no data size or parity (the kernel keeps it at 8 bits, no parity): those
# are seen in the server's answers to the commands.
wait_for "$work/lines" "SETTINGS 2400 7E1"
echo "ok: 2400 7-E-1 on the device"

printf 'TO-PEER\r' >&3
wait_for "$work/peer_got" "TO-PEER"
printf 'FROM-PEER\r' >"$work/ttyB"
wait_for "$work/out" "FROM-PEER"
echo "ok: data both ways"
exec 3>&-
wait "$console_pid" || true
echo "2 passed, 0 failed"
