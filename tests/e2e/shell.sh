#!/usr/bin/env bash
# The main menu's shell: the notice on the top row and the prompt, a command typed there,
# EXIT back to the menu with the screen as it was. Then terminal mode's shell on a serial
# device (a pty pair): the device is closed while the shell runs, and reopened with the
# program's line settings after it.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

dir="$e2e_work/shell"
e2e_first_start first "$dir"
e2e_keys first F9
e2e_wait_for first "Enter EXIT to return to KORVELT..."
e2e_screen first | head -1 | grep -qF "Enter EXIT to return to KORVELT..." && echo yes >"$dir/banner.txt" || echo no >"$dir/banner.txt"
e2e_keys first -l 'echo "$PROMPT" > shelled.txt'
e2e_keys first Enter
e2e_keys first -l "exit"
e2e_keys first Enter
e2e_wait_for first "KORVELT MAIN MENU"
e2e_expect "PROMPT inside the shell" "$(cat "$dir/shelled.txt")" '[KORVELT] $p$g'
e2e_keys first F10
e2e_wait_for first "QUIT KORVELT? (Y/N)"
e2e_keys first y
e2e_expect "exit code" "$(e2e_wait_exit first "$dir")" 0
# The notice is on the top row, wherever the program's cursor was.
e2e_expect "the notice on row 1" "$(cat "$dir/banner.txt")" "yes"

if command -v socat >/dev/null; then
  socat PTY,link="$e2e_work/ttyA",raw,echo=0 PTY,link="$e2e_work/ttyB",raw,echo=0 &
  socat_pid=$!
  trap 'kill $socat_pid 2>/dev/null; e2e_cleanup' EXIT
  for _ in $(seq 50); do [ -e "$e2e_work/ttyA" ] && break; sleep 0.1; done
  pty="$(readlink -f "$e2e_work/ttyA")"
  rm -f "$dir/.exit-first"
  e2e_start port "$dir" env KORVELT_COM1="$pty" "$KORVELT_BIN"
  e2e_wait_for port "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
  e2e_keys port Enter
  e2e_wait_for port "KORVELT MAIN MENU"
  e2e_keys port F3
  e2e_wait_for port "ESC exits"
  speed="$(stty -F "$pty" speed)"
  e2e_keys port M-d
  e2e_wait_for port "Enter EXIT to return to KORVELT..."
  # The shell's parent is the program: it holds no descriptor of the device now.
  e2e_keys port -l "ls -l /proc/\$PPID/fd | grep -c '$pty\$' > held.txt; stty -F $pty 300"
  e2e_keys port Enter
  e2e_wait_for_file "$dir/held.txt" "0"
  e2e_keys port -l "exit"
  e2e_keys port Enter
  e2e_wait_for port "ESC exits"
  e2e_expect "the device held during the shell" "$(cat "$dir/held.txt")" 0
  e2e_expect "the line's speed after the shell" "$(stty -F "$pty" speed)" "$speed"
  e2e_keys port Escape
  e2e_wait_for port "KORVELT MAIN MENU"
  e2e_keys port F10
  e2e_wait_for port "QUIT KORVELT? (Y/N)"
  e2e_keys port y
  e2e_expect "exit code" "$(e2e_wait_exit port "$dir")" 0
fi
