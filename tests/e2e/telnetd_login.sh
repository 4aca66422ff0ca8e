#!/usr/bin/env bash
# Terminal mode dials a real telnet server from Debian (inetutils telnetd on a loopback
# port) through the built-in modem and shows its login prompt.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
telnetd=/usr/sbin/telnetd
if [ ! -x "$telnetd" ] || ! command -v socat >/dev/null; then
  echo "telnetd or socat missing: install inetutils-telnetd and socat" >&2
  exit 1
fi
port=$((21000 + $$ % 20000))
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$telnetd -h,nofork" 2>"$e2e_work/socat.log" &
socat_pid=$!
trap 'kill $socat_pid 2>/dev/null || true; e2e_cleanup' EXIT

dir="$e2e_work/telnetd"
e2e_first_start tn "$dir"
e2e_keys tn F3
e2e_wait_for tn "ESC exits"
e2e_keys tn -l "ATDT127.0.0.1:$port"
e2e_keys tn Enter
e2e_wait_for tn "CONNECT" 15
e2e_wait_for tn "login:" 15
echo "ok: the login prompt of telnetd"
e2e_keys tn M-h
e2e_wait_for tn "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys tn y
e2e_wait_for tn "ESC exits" 15
e2e_keys tn Escape
e2e_wait_for tn "KORVELT MAIN MENU"
