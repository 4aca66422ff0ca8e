#!/usr/bin/env bash
# Files on line with the real binary, the built-in modem and the demo board: PgDn with
# YMODEM, PgUp with ZMODEM to the board's rz, an external lrzsz protocol both ways through
# the telnet call, the shell with the call kept up, and an automatic ZMODEM download;
# every file compared byte for byte.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/demo"
e2e_demo_setup "$dir"
files="$dir/board_files"
uploads="$dir/board_uploads"

# KORVELT.PTL with slot 7: lrzsz's sz and rz as an external protocol.
ptl_string() {  # ptl_string FILE OFFSET TEXT
  printf "\\$(printf '%03o' ${#3})%s" "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
ptl="$dir/KORVELT.PTL"
head -c 1060 /dev/zero >"$ptl"
printf '\007' | dd of="$ptl" bs=1 seek=1 conv=notrunc status=none
printf 'L' | dd of="$ptl" bs=1 seek=531 conv=notrunc status=none
ptl_string "$ptl" 532 "lrzsz Zmodem"
ptl_string "$ptl" 548 "sz -b *FNAME"
ptl_string "$ptl" 804 "rz -b"

same() {  # same DESCRIPTION FILE FILE
  for _ in $(seq 600); do cmp -s "$2" "$3" 2>/dev/null && break; sleep 0.1; done
  if cmp -s "$2" "$3"; then echo "ok: $1"; else echo "FAIL: $1: $2 and $3 differ" >&2; ls -l "$2" "$3" >&2 || true; exit 1; fi
}

log_on() {  # log_on [first]: a first call is asked about a capture file
  e2e_keys call F1
  e2e_wait_for call "KORVELT Demo Board (ANSI)"
  e2e_keys call Down
  e2e_wait_for call "System Name  KORVELT Demo Board (ANSI)"
  e2e_keys call d
  if [ "${1:-}" = first ]; then
    e2e_wait_for call "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 20
    e2e_keys call n
  fi
  e2e_wait_for call "Display: (T)eletype" 20
  e2e_keys call t
  e2e_wait_for call "What is your name?"
  e2e_keys call -l "Jane Doe"
  e2e_keys call Enter
  e2e_wait_for call "Password:"
  e2e_keys call -l "secret"
  e2e_keys call Enter
  e2e_wait_for call "Press ENTER to continue"
  e2e_keys call Enter
  e2e_wait_for call "new messages since your last call (Y/N)?"
  e2e_keys call n
  e2e_wait_for call "Command?"
  e2e_keys call f
  e2e_wait_for call "File command?"
}

ask_board() {  # ask_board KEY [FILE]
  e2e_tmux clear-history -t main:call
  e2e_keys call "$1"
  if [ $# -gt 1 ]; then
    e2e_wait_for call "File name?"
    e2e_keys call -l "$2"
    e2e_keys call Enter
  fi
}

finished() {  # finished TEXT [SECONDS]: the board's answer after a transfer, then its menu again
  for _ in $(seq $((${2:-60} * 10))); do
    last="$(e2e_screen call | head -24 | grep -v '^ *$' | tail -3 | tr '\n' '|')"
    case "$last" in *"$1"*"File command?"*) return 0 ;; esac
    sleep 0.1
  done
  echo "FAIL: no '$1' before the menu. The screen was:" >&2
  e2e_screen call >&2
  exit 1
}

e2e_first_start call "$dir"
log_on first
ask_board l
e2e_wait_for call "DEMO.BIN"
echo "ok: the file area lists its files"

# PgDn with YMODEM: the names come from the sender.
ask_board y SMALL.BIN
e2e_wait_for call "Start your YMODEM download now."
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call y
finished "Transfer complete."
same "YMODEM download" "$files/SMALL.BIN" "$dir/DOWNLOAD/SMALL.BIN"
grep -q " - Download \[SMALL.BIN\]" "$dir/KORVELT.LOG" 2>/dev/null && echo "ok: logged" || true

# PgUp with ZMODEM (the entry's protocol, preselected) to the board's rz.
ask_board u
e2e_wait_for call "Start your ZMODEM upload now"
e2e_keys call PPage
e2e_wait_for call "Protocol Upload Menu"
e2e_keys call Enter
e2e_wait_for call "Enter the filename to be uploaded."
e2e_keys call -l "HELLO.TXT"
e2e_keys call Enter
finished "Upload received."
same "ZMODEM upload to rz" "$dir/UPLOAD/HELLO.TXT" "$uploads/HELLO.TXT"

# The external protocol: lrzsz's rz and sz with the telnet call as their line.
ask_board x DEMO.BIN
e2e_wait_for call "Start your XMODEM download now."
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call x
e2e_wait_for call "Enter the filename to be downloaded."
e2e_keys call -l "XDEMO.BIN"
e2e_keys call Enter
finished "Transfer complete."
# XMODEM pads the last block to 128 bytes; DEMO.BIN is a whole number of blocks.
same "XMODEM download" "$files/DEMO.BIN" "$dir/DOWNLOAD/XDEMO.BIN"

ask_board z README.TXT
e2e_wait_for call "Start your ZMODEM download now."
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call l
# Within seconds: the board's sender waits half a minute for a last word that never comes.
finished "Transfer complete." 12
same "external rz through the telnet call" "$files/README.TXT" "$dir/DOWNLOAD/README.TXT"

cp "$files/DEMO.BIN" "$dir/UPLOAD/EXTERNAL.BIN"
ask_board u
e2e_wait_for call "Start your ZMODEM upload now"
e2e_keys call PPage
e2e_wait_for call "Protocol Upload Menu"
e2e_keys call l
e2e_wait_for call "Enter the filename to be uploaded."
e2e_keys call -l "EXTERNAL.BIN"
e2e_keys call Enter
# sz's last "OO" must reach the board's rz, or it waits half a minute for it.
finished "Upload received." 12
same "external sz through the telnet call" "$dir/UPLOAD/EXTERNAL.BIN" "$uploads/EXTERNAL.BIN"

# The shell with the call on line: the call is still there afterwards.
e2e_keys call M-d
e2e_wait_for call "YOU ARE ON LINE!"
e2e_keys call -l "exit"
e2e_keys call Enter
e2e_wait_for call "File command?"
ask_board l
finished "SMALL.BIN"
echo "ok: the call is still connected after the shell"

# Automatic ZMODEM: switched on in the configuration, the board's sz starts it by itself.
e2e_keys call q
e2e_wait_for call "Command?"
e2e_keys call M-h
e2e_wait_for call "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys call y
e2e_quit_from_directory call "$dir"
printf '\001' | dd of="$dir/KORVELT.CFG" bs=1 seek=3661 conv=notrunc status=none
rm -f "$dir/.exit-call"
e2e_tmux kill-window -t main:call
e2e_start call "$dir" "$KORVELT_BIN"
e2e_wait_for call "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys call Enter
e2e_wait_for call "KORVELT MAIN MENU"
log_on
# DEMO.BIN takes a few milliseconds on loopback: the status window may come and go between
# two looks at the screen, so the log says that the program's own transfer took it.
ask_board z DEMO.BIN
finished "Transfer complete." 20
same "automatic ZMODEM download" "$files/DEMO.BIN" "$dir/DOWNLOAD/DEMO.BIN"
if grep -q " - Download \[DEMO.BIN\]" "$dir/KORVELT.LOG" 2>/dev/null; then
  echo "ok: the automatic download is in the log"
else
  echo "FAIL: no ' - Download [DEMO.BIN]' in KORVELT.LOG" >&2
  exit 1
fi
