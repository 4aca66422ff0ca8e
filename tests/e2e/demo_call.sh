#!/usr/bin/env bash
# A call from start to end with the real binary, the built-in modem and the demo board:
# dial a directory entry, see CONNECT, the welcome screen and the status bar, log on, let
# the board drop the line, and find the call counted; a busy line redialled; terminal
# mode with ATDT typed by hand.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/demo"
e2e_demo_setup "$dir"
read -r port busy <"$dir/.demo_board_ports"

e2e_first_start call "$dir"
e2e_keys call F1
e2e_wait_for call "KORVELT Demo Board (ANSI)"
e2e_keys call Down
e2e_wait_for call "System Name  KORVELT Demo Board (ANSI)"
e2e_keys call d
e2e_wait_for call "Resetting modem..."
e2e_wait_for call "CONNECT" 20
e2e_wait_for call "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 20
e2e_keys call n
e2e_wait_for call "Display: (T)eletype"
e2e_keys call a
e2e_wait_for call "Welcome to the KORVELT demo board (ANSI)"
e2e_wait_for call "What is your name?"
bar="$(e2e_screen call | tail -1)"
for field in "KORVELT Demo Board (ANSI)" "│ANSI │" "8-N-1│"; do
  case "$bar" in *"$field"*) echo "ok: status bar shows $field" ;; *) echo "FAIL: status bar '$bar' lacks '$field'" >&2; exit 1 ;; esac
done
echo "$bar" | grep -Eq '│[0-9]{2}:[0-9]{2}:[0-9]{2}│[0-9]{2}:[0-9]{2}:[0-9]{2}│' && echo "ok: time on line and clock"
e2e_keys call -l "Jane Doe"
e2e_keys call Enter
e2e_wait_for call "Password:"
e2e_keys call -l "secret"
e2e_keys call Enter
e2e_wait_for call "Hello, Jane Doe."
e2e_wait_for call "Press ENTER to continue"
e2e_keys call Enter
e2e_wait_for call "new messages since your last call (Y/N)?"
e2e_keys call n
e2e_wait_for call "Command?"
e2e_keys call g
e2e_wait_for call "Log off now (Y/N)?"
e2e_keys call y
e2e_wait_for call "Dialling Directory KORVELT.PHN" 15
e2e_wait_for call "Number Of Calls 1"
e2e_screen call | grep -Eq 'Last On [0-9]{2}:[0-9]{2} [0-9]{2}/[0-9]{2}/[0-9]{4}' && echo "ok: last on is set"

# The busy line is dialled again until ESC.
for _ in 1 2 3 4; do e2e_keys call Down; done
e2e_wait_for call "System Name  Demo Busy Line"
e2e_keys call d
for _ in $(seq 200); do
  [ "$(e2e_screen call | grep -c '^BUSY')" -ge 2 ] && break
  sleep 0.1
done
e2e_expect "busy responses before ESC" "$( [ "$(e2e_screen call | grep -c '^BUSY')" -ge 2 ] && echo redialled)" redialled
e2e_keys call Escape
e2e_wait_for call "Dialling Directory KORVELT.PHN" 15
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"

# Terminal mode: the modem is typed to by hand.
e2e_keys call F3
e2e_wait_for call "ESC exits"
e2e_keys call -l "ATDT127.0.0.1:$port"
e2e_keys call Enter
e2e_wait_for call "CONNECT" 15
e2e_wait_for call "Display: (T)eletype"
e2e_screen call | tail -1 | grep -q "127.0.0.1:$port" && echo "ok: the call is named by the dialled address"
e2e_keys call t
e2e_wait_for call "Welcome to the KORVELT demo board (TTY)"
e2e_keys call M-h
e2e_wait_for call "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys call y
e2e_wait_for call "NO CARRIER" 15
e2e_wait_for call "ESC exits"
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"
echo "ok: the whole call"
