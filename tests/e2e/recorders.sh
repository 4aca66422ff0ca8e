#!/usr/bin/env bash
# A call to the demo board with a capture opened by ALT-C, hung up by ALT-H: the capture
# file holds what the board displayed and the session log holds the call's lines.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

build="${KORVELT_BUILD_DIR:-$(dirname "$KORVELT_BIN")}"
dir="$e2e_work/recorders"
mkdir -p "$dir"
"$KORVELT_SOURCE_DIR/tools/demo_setup.sh" "$build" "$dir" $$ >/dev/null

e2e_start rec "$dir" "$KORVELT_BIN"
e2e_wait_for rec "PRESS ANY KEY TO COMMENCE CONFIGURATION"
e2e_keys rec Space
e2e_wait_for rec "CONFIGURATION MENU"
e2e_keys rec F10
e2e_wait_for rec "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys rec Enter
e2e_wait_for rec "KORVELT MAIN MENU"
e2e_keys rec F1
e2e_wait_for rec "KORVELT Demo Board (ANSI)"
e2e_keys rec Down
e2e_wait_for rec "System Name  KORVELT Demo Board (ANSI)"
e2e_keys rec d
e2e_wait_for rec "NEW SYSTEM BEING CONTACTED" 20
e2e_keys rec n
e2e_wait_for rec "Display: (T)eletype"

e2e_keys rec M-c
e2e_wait_for rec "TURN CAPTURE FILE ON? (Y/N)"
e2e_keys rec y
e2e_wait_for rec "CAPTURE FILE NAME"
e2e_keys rec Enter
e2e_keys rec a
e2e_wait_for rec "What is your name?"
e2e_keys rec -l "Tester"
e2e_keys rec Enter
e2e_wait_for rec "Password:"
e2e_keys rec -l "secret"
e2e_keys rec Enter
e2e_wait_for rec "Press ENTER to continue"
e2e_keys rec Enter
e2e_wait_for rec "new messages since your last call (Y/N)?"
e2e_keys rec n
e2e_wait_for rec "Command?"

# With the hot keys disabled ALT-H goes to the board as a byte and the call goes on.
e2e_keys rec M-=
e2e_wait_for rec "EXTENDED KEYSTROKES DISABLED!"
e2e_keys rec M-h
sleep 1
if e2e_screen rec | grep -qF "HANG UP - ARE YOU SURE?"; then echo "FAIL: ALT-H acted while disabled" >&2; exit 1; fi
e2e_keys rec M-=
e2e_wait_for rec "EXTENDED KEYSTROKES RE-ENABLED!"
sleep 2.5
e2e_keys rec M-h
e2e_wait_for rec "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys rec y
e2e_wait_for rec "Dialling Directory" 20
e2e_keys rec Escape
e2e_wait_for rec "KORVELT MAIN MENU"
e2e_keys rec F10
e2e_wait_for rec "QUIT KORVELT? (Y/N)"
e2e_keys rec y
e2e_expect "exit code" "$(e2e_wait_exit rec "$dir")" 0

capture="$dir/KORVELT.CAP"
grep -q "Welcome to the KORVELT demo board (ANSI)" "$capture" && echo "ok: the capture holds the welcome screen"
grep -q "Hello, Tester. You are caller number 1 today." "$capture" && echo "ok: the capture holds the greeting"
if grep -q $'\x1b' "$capture"; then echo "FAIL: escape sequences were captured" >&2; exit 1; fi
e2e_expect "capture closing rule" "$(tail -c 82 "$capture" | head -c 80)" "$(printf -- '-%.0s' $(seq 80))"

log="$dir/KORVELT.LOG"
for line in "KORVELT.LOG opened" "Connected To KORVELT Demo Board (ANSI)" " Baud " \
            "Capture file : KORVELT.CAP Opened." "Capture file Closed by KORVELT." \
            "Extended keystrokes disabled." "Extended keystrokes re-enabled." \
            "Alt H used to terminate session." "Time Connected "; do
  grep -qF -- "$line" "$log" || { echo "FAIL: the log lacks '$line'" >&2; cat -v "$log" >&2; exit 1; }
done
echo "ok: the session log holds the call's lines"
