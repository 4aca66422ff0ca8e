#!/usr/bin/env bash
# Automatic ZMODEM downloads from the demo board's sz with 8 KB subpackets, through the
# built-in modem paced to 9600 bps: the file arrives whole in about the time the line
# needs, without an error, and the board's next screen is shown, not taken by the
# transfer. Then a call at 300 bit/s, which the modem answers with a plain CONNECT.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"
command -v sz >/dev/null || { echo "SKIP: sz not installed"; exit 0; }

dir="$e2e_work/demo"
# The board's transfer programs get a pty's buffers, as on a board behind real modems.
DEMO_BOARD_LINE_BUFFER=4096 e2e_demo_setup "$dir"
files="$dir/board_files"
# Random bytes, then 8 KB that all need escaping: one subpacket takes 17 s at 9600 bps.
{ head -c 43520 /dev/urandom; head -c 8192 /dev/zero | tr '\0' '\030'; } >"$files/PACED.BIN"
"$build/demo_directory" --config "$dir/KORVELT.CFG"

fail() {
  echo "FAIL: $*" >&2
  e2e_screen call >&2
  cat "$dir/KORVELT.LOG" >&2 || true
  exit 1
}

log_on() {
  e2e_keys call F1
  e2e_wait_for call "KORVELT Demo Board (ANSI)"
  e2e_keys call Down
  e2e_keys call d
  # The board's first question is drawn as soon as it comes, under a new system's capture
  # question too: the call is on once it is there with the status bar under it.
  local screen
  for _ in $(seq 200); do
    screen="$(e2e_screen call)"
    case "$screen" in
      *"TURN CAPTURE FILE ON? (Y/N)"*) e2e_keys call n ;;
      *"Display: (T)eletype"*) if tail -1 <<<"$screen" | grep -qF "8-N-1│"; then break; fi ;;
    esac
    sleep 0.1
  done
  e2e_wait_for call "Display: (T)eletype" 20
  e2e_keys call t
  e2e_wait_for call "What is your name?" 20
  e2e_keys call -l "Jane Doe"
  e2e_keys call Enter
  e2e_wait_for call "Password:" 20
  e2e_keys call -l "secret"
  e2e_keys call Enter
  e2e_wait_for call "Press ENTER to continue" 20
  e2e_keys call Enter
  e2e_wait_for call "new messages since your last call (Y/N)?" 20
  e2e_keys call n
  e2e_wait_for call "Command?" 20
  e2e_keys call f
  e2e_wait_for call "File command?" 20
}

# download KEY FILE SECONDS: the board sends FILE; its answer and its menu follow.
download() {
  e2e_tmux clear-history -t main:call
  e2e_keys call "$1"
  e2e_wait_for call "File name?" 20
  e2e_keys call -l "$2"
  e2e_keys call Enter
  local started=$SECONDS
  for _ in $(seq $(($3 * 10))); do
    cmp -s "$files/$2" "$dir/DOWNLOAD/$2" 2>/dev/null && break
    sleep 0.1
  done
  cmp -s "$files/$2" "$dir/DOWNLOAD/$2" || fail "$2 did not arrive whole in $3 s"
  took=$((SECONDS - started))
  e2e_wait_for call "Transfer complete." 20
  e2e_wait_for call "File command?" 20
  if e2e_screen call | grep -qE '\[[0-9;]*m'; then fail "the board's colours were shown as text"; fi
  grep -qF " - Download [$2]" "$dir/KORVELT.LOG" || fail "no ' - Download [$2]' in the log"
}

e2e_start call "$dir" env KORVELT_MODEM_PACE=1 KORVELT_MODEM_SPEED=9600 "$KORVELT_BIN"
e2e_wait_for call "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys call Enter
e2e_wait_for call "KORVELT MAIN MENU"
log_on
download 8 PACED.BIN 120
# 51,712 bytes, the escapes and the ZMODEM framing at 960 characters a second: about 64 s.
[ "$took" -ge 50 ] && [ "$took" -le 85 ] || fail "the paced download took $took s"
grep -qF " 51712 bytes received with 0 errors" "$dir/KORVELT.LOG" || fail "the paced download had errors"
echo "ok: paced ZMODEM-8K download in $took s without an error, the board's menu shown after it"

# A call at 300 bit/s: the modem's plain CONNECT is the 300 bit/s connection.
e2e_keys call q
e2e_wait_for call "Command?" 20
e2e_keys call M-h
e2e_wait_for call "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys call y
e2e_quit_from_directory call "$dir"
rm -f "$dir/.exit-call"
e2e_tmux kill-window -t main:call
e2e_start call "$dir" env KORVELT_MODEM_SPEED=300 "$KORVELT_BIN"
e2e_wait_for call "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys call Enter
e2e_wait_for call "KORVELT MAIN MENU"
e2e_keys call F1
e2e_wait_for call "KORVELT Demo Board (ANSI)"
e2e_keys call Down
e2e_keys call d
e2e_wait_for call "Display: (T)eletype" 30
if grep -qF "NO CONNECT STRING" "$dir/KORVELT.ERF" 2>/dev/null; then fail "a 300 bit/s call reported #4"; fi
tail -3 "$dir/KORVELT.LOG" | grep -qF " Baud 300" || fail "the 300 bit/s call is not logged at 300"
echo "ok: a call at 300 bit/s connects"
