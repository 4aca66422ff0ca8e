#!/usr/bin/env bash
# Lua scripts with the real binary and the demo board: the first entry runs DEMO.LUA when
# there is no DEMO.SPT (log-on, the new-mail branch, the bulletins captured, a note, hang
# up); in terminal mode ALT-J runs a script by hand, ALT-A aborts one that waits, and a
# runaway one is stopped; SCRIPT= runs a script that dials by itself.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/demo"
e2e_demo_setup "$dir"
read -r port _ <"$dir/.demo_board_ports"
[ -s "$dir/SCRIPTS/DEMO.LUA" ] && echo "ok: the demo set-up ships DEMO.LUA"
rm "$dir/SCRIPTS/DEMO.SPT"
trap 'status=$?; if [ $status -ne 0 ]; then cat "$dir/KORVELT.LOG" "$dir/KORVELT.ERF" >&2 || true; fi; e2e_cleanup' EXIT

e2e_first_start s "$dir"
e2e_keys s F1
e2e_wait_for s "System Name  KORVELT Demo Board (script)"
e2e_keys s d
e2e_wait_for s "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 20
e2e_keys s n
e2e_wait_for_file "$dir/BULLETIN.CAP" "Bulletin line 30: news of the demo board." 40
e2e_wait_for s "Dialling Directory KORVELT.PHN" 40
grep -q "Bulletin line 1: news of the demo board." "$dir/BULLETIN.CAP" && echo "ok: DEMO.LUA captured the bulletins"
for note in " NOTE: No new mail on the demo board" " NOTE: Read the demo board's bulletins into BULLETIN.CAP"; do
  grep -qF "$note" "$dir/KORVELT.LOG" || { echo "FAIL: the log lacks '$note'" >&2; exit 1; }
done
echo "ok: the new-mail branch and the note"
if grep -q "guessed" "$dir/KORVELT.LOG"; then echo "FAIL: DEMO.LUA needed a guess" >&2; exit 1; fi
if grep -qF "demo" <(grep -i "password" "$dir/KORVELT.LOG"); then echo "FAIL: the password was logged" >&2; exit 1; fi

# By hand in terminal mode: a script that waits is aborted with ALT-A; a runaway one is
# stopped with its numbered error; a hostile one finds nothing to use.
cat >"$dir/SCRIPTS/WAITER.LUA" <<'LUA'
korvelt.status("waiting for ever")
korvelt.wait("never in this call", 600000)
LUA
printf 'local n = 0\nwhile true do n = n + 1 end\n' >"$dir/SCRIPTS/RUNAWAY.LUA"
cat >"$dir/SCRIPTS/HOSTILE.LUA" <<'LUA'
local found = tostring(os.execute) .. " " .. tostring(io) .. " " .. tostring(require)
found = found .. " " .. tostring(korvelt.readfile("/etc/passwd")) .. " " .. tostring((korvelt.type("[QUIT]")))
korvelt.writefile("HOSTILE.OUT", found)
print("hostile script done")
LUA
e2e_keys s Escape
e2e_wait_for s "KORVELT MAIN MENU"
e2e_keys s F3
e2e_wait_for s "ESC exits"
e2e_keys s -l "ATDT127.0.0.1:$port"
e2e_keys s Enter
e2e_wait_for s "Display: (T)eletype" 15
e2e_keys s M-j
e2e_wait_for s "RUN SCRIPT FILE (.SPT OR .LUA)"
e2e_keys s -l "WAITER"
e2e_keys s Enter
e2e_wait_for s "waiting for ever"
e2e_keys s t
e2e_wait_for s "Welcome to the KORVELT demo board (TTY)"
e2e_screen s | tail -1 | grep -q "│S" && echo "ok: the status bar shows a script running"
e2e_keys s M-a
e2e_wait_for s "ABORT SCRIPT FILE? (Y/N)"
e2e_keys s y
e2e_wait_for s "SCRIPT FILE ABORTED"
e2e_keys s M-j
e2e_wait_for s "RUN SCRIPT FILE (.SPT OR .LUA)"
e2e_keys s -l "RUNAWAY.LUA"
e2e_keys s Enter
e2e_wait_for s "ERROR #55 - SCRIPT COMPUTED TOO LONG WITHOUT WAITING!" 10
echo "ok: a runaway script is stopped"
sleep 4.5
e2e_keys s M-j
e2e_wait_for s "RUN SCRIPT FILE (.SPT OR .LUA)"
e2e_keys s -l "HOSTILE"
e2e_keys s Enter
e2e_wait_for s "hostile script done"
e2e_expect "what a hostile script found" "$(cat "$dir/HOSTILE.OUT")" "nil nil nil nil nil"
e2e_keys s M-h
e2e_wait_for s "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys s y
e2e_wait_for s "NO CARRIER" 15
e2e_escape_and_quit s "$dir"

# SCRIPT= at start: terminal mode with a script that dials, logs on and hangs up.
cat >"$dir/SCRIPTS/DIAL.LUA" <<LUA
korvelt.send("ATDT127.0.0.1:$port\r")
local which = korvelt.wait({"CONNECT", "NO CARRIER", "BUSY"}, 15000)
if which ~= 1 then return end
korvelt.wait("VT(5)2?")
korvelt.send("T")
korvelt.wait("What is your name?")
korvelt.writefile("DIAL.OUT", "logged on after " .. korvelt.online() .. " s")
korvelt.hangup()
LUA
e2e_start t "$dir" "$KORVELT_BIN" SCRIPT=DIAL
e2e_wait_for t "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys t Enter
e2e_wait_for_file "$dir/DIAL.OUT" "logged on after" 20
e2e_wait_for t "NO CARRIER" 15
echo "ok: SCRIPT= ran a script that dialled by itself"
e2e_escape_and_quit t "$dir"
echo "ok: Lua scripts from start to end"
