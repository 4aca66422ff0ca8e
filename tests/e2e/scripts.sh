#!/usr/bin/env bash
# Scripts with the real binary and the demo board: the demo directory's first entry runs
# DEMO.SPT, which logs on, captures the bulletins, writes a note and hangs up; then a call
# made by hand (a typing error taken back with Backspace, an automatic ZMODEM download) is
# learned, and the learned script logs on, downloads the file again and logs off by itself.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/demo"
e2e_demo_setup "$dir"
[ -s "$dir/SCRIPTS/DEMO.SPT" ] && echo "ok: the demo set-up ships DEMO.SPT"

e2e_first_start s "$dir"
e2e_keys s F1
e2e_wait_for s "System Name  KORVELT Demo Board (script)"
e2e_keys s d
e2e_wait_for s "CONNECT" 20
e2e_wait_for s "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 20
e2e_keys s n
# The whole log-on takes well under a second on loopback: the greeting may come and go
# between two looks at the screen, so the capture it ends with is waited for instead.
e2e_wait_for_file "$dir/BULLETIN.CAP" "Bulletin line 30: news of the demo board." 40
e2e_wait_for s "Dialling Directory KORVELT.PHN" 40
grep -q "Bulletin line 1: news of the demo board." "$dir/BULLETIN.CAP" && echo "ok: the capture holds the first bulletin line"
grep -q "Bulletin line 30: news of the demo board." "$dir/BULLETIN.CAP" && echo "ok: and the last, after the more prompt"
grep -q " NOTE: Read the demo board's bulletins into BULLETIN.CAP" "$dir/KORVELT.LOG" && echo "ok: the log holds the note"
if grep -q "Unexpected prompt" "$dir/KORVELT.LOG"; then echo "FAIL: the script needed a smart guess" >&2; exit 1; fi

# Automatic ZMODEM on, as the demo ships it: the program starts again with it.
e2e_escape_and_quit s "$dir"
printf '\001' | dd of="$dir/KORVELT.CFG" bs=1 seek=3661 conv=notrunc status=none
rm -f "$dir/.exit-s"
e2e_tmux kill-window -t main:s
e2e_start s "$dir" "$KORVELT_BIN"
e2e_wait_for s "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys s Enter
e2e_wait_for s "KORVELT MAIN MENU"
e2e_keys s F1
e2e_wait_for s "System Name  KORVELT Demo Board (script)"

# Learning: the ANSI entry is given a script that does not exist yet.
e2e_keys s Down
e2e_wait_for s "System Name  KORVELT Demo Board (ANSI)"
e2e_keys s e
e2e_wait_for s "Enter name :"
e2e_keys s Enter Enter Enter
e2e_wait_for s "Enter script name :"
e2e_keys s -l "LEARNED"
e2e_keys s Escape
e2e_wait_for s "Save this directory entry? (Y/N)"
e2e_keys s y
e2e_wait_for s "LEARNED"
e2e_keys s d
e2e_wait_for s "NEW SYSTEM BEING CONTACTED" 20
e2e_keys s n
e2e_wait_for s "VT(5)2?" 20
e2e_keys s a
e2e_wait_for s "What is your name?"
e2e_keys s -l "Jabe"
e2e_keys s BSpace BSpace
e2e_keys s -l "ne Doe"
e2e_keys s Enter
e2e_wait_for s "Password:"
e2e_keys s -l "secret"
e2e_keys s Enter
e2e_wait_for s "Press ENTER to continue"
e2e_keys s Enter
e2e_wait_for s "(Y/N)?"
e2e_keys s n
e2e_wait_for s "Command?"
e2e_keys s f
e2e_wait_for s "File command?"
e2e_keys s z
e2e_wait_for s "File name?"
e2e_keys s -l "SMALL.BIN"
e2e_keys s Enter
e2e_wait_for s "Transfer complete." 30
e2e_wait_for s "File command?"
cmp -s "$dir/board_files/SMALL.BIN" "$dir/DOWNLOAD/SMALL.BIN" && echo "ok: the download made by hand"
e2e_keys s q
e2e_wait_for s "Command?"
e2e_keys s g
e2e_wait_for s "Log off now (Y/N)?"
e2e_keys s y
e2e_wait_for s "Dialling Directory KORVELT.PHN" 20
learned="$dir/SCRIPTS/LEARNED.SPT"
cat "$learned"
for line in ';Script file for KORVELT Demo Board (ANSI)' 'SEND "Jane Doe#"' 'RECEIVE "Password:"' \
            'RECEIVE "min left) Command?"' 'SEND "g"' 'RECEIVE "File name?"' 'SEND "SMALL.BIN#"' \
            'RECEIVE "ZMODEM. Start your ZMODEM download now."' 'DOWNLOAD "SMALL.BIN"'; do
  grep -qF "$line" "$learned" || { echo "FAIL: the learned script lacks $line" >&2; exit 1; }
done
echo "ok: the learned script"
e2e_expect "the learned script is its owner's alone" "$(stat -c %a "$learned")" 600
grep -q " Script file : LEARNED.SPT closed by KORVELT." "$dir/KORVELT.LOG" && echo "ok: the log says learning ended with the call"

# The learned script replayed against the same board. The whole call takes well under a
# second on loopback and the screen shows only some of its frames, so what the window was
# sent is recorded: the board's farewell names the caller only after a log-on.
rm "$dir/DOWNLOAD/SMALL.BIN"
e2e_tmux pipe-pane -t main:s -o "cat >>'$e2e_work/replay.out'"
e2e_keys s d
e2e_wait_for s "Number Of Calls 2" 40
e2e_tmux pipe-pane -t main:s
grep -aqF "Goodbye, Jane Doe! Call again." "$e2e_work/replay.out" ||
  { echo "FAIL: the replayed call did not log on and off" >&2; exit 1; }
echo "ok: the learned script logged on and off again"
grep -aqF "Transfer complete." "$e2e_work/replay.out" && cmp -s "$dir/board_files/SMALL.BIN" "$dir/DOWNLOAD/SMALL.BIN" ||
  { echo "FAIL: the replayed call did not download SMALL.BIN" >&2; exit 1; }
echo "ok: the learned script downloaded the file again"
e2e_wait_for s "Dialling Directory KORVELT.PHN" 20
if grep -q "Unexpected prompt" "$dir/KORVELT.LOG"; then echo "FAIL: the replay needed a smart guess" >&2; exit 1; fi
e2e_escape_and_quit s "$dir"
echo "ok: scripts from start to end"
