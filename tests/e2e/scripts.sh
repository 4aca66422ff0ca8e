#!/usr/bin/env bash
# Scripts with the real binary and the demo board: the demo directory's first entry runs
# DEMO.SPT, which logs on, captures the bulletins, writes a note and hangs up; then a call
# made by hand is learned, and the learned script logs on again by itself.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/demo"
mkdir -p "$dir"
DEMO_BOARD_PORT=0 "$source_dir/tools/demo_setup.sh" "$build" "$dir" $$ >/dev/null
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
e2e_keys s -l "Jane Doe"
e2e_keys s Enter
e2e_wait_for s "Password:"
e2e_keys s -l "secret"
e2e_keys s Enter
e2e_wait_for s "Press ENTER to continue"
e2e_keys s Enter
e2e_wait_for s "(Y/N)?"
e2e_keys s n
e2e_wait_for s "Command?"
e2e_keys s g
e2e_wait_for s "Log off now (Y/N)?"
e2e_keys s y
e2e_wait_for s "Dialling Directory KORVELT.PHN" 20
learned="$dir/SCRIPTS/LEARNED.SPT"
cat "$learned"
for line in ';Script file for KORVELT Demo Board (ANSI)' 'SEND "Jane Doe#"' 'RECEIVE "Password:"' \
            'RECEIVE "min left) Command?"' 'SEND "g"'; do
  grep -qF "$line" "$learned" || { echo "FAIL: the learned script lacks $line" >&2; exit 1; }
done
echo "ok: the learned script"
grep -q " Script file : LEARNED.SPT closed by KORVELT." "$dir/KORVELT.LOG" && echo "ok: the log says learning ended with the call"

# The learned script replayed against the same board. The whole call takes well under a
# second on loopback and the screen shows only some of its frames, so what the window was
# sent is recorded: the board's farewell names the caller only after a log-on.
e2e_tmux pipe-pane -t main:s -o "cat >>'$e2e_work/replay.out'"
e2e_keys s d
e2e_wait_for s "Number Of Calls 2" 40
e2e_tmux pipe-pane -t main:s
grep -aqF "Goodbye, Jane Doe! Call again." "$e2e_work/replay.out" ||
  { echo "FAIL: the replayed call did not log on and off" >&2; exit 1; }
echo "ok: the learned script logged on and off again"
e2e_wait_for s "Dialling Directory KORVELT.PHN" 20
e2e_keys s Escape
e2e_wait_for s "KORVELT MAIN MENU"
e2e_keys s F10
e2e_wait_for s "QUIT KORVELT? (Y/N)"
e2e_keys s y
e2e_expect "exit code" "$(e2e_wait_exit s "$dir")" 0
echo "ok: scripts from start to end"
