#!/usr/bin/env bash
# The night run end to end: a control file built in the auto dialler menu from a copy of
# the demo directory, then AUTO=NIGHT at start with a window opening within two minutes:
# the not-idle box while it waits (with the program's CPU time measured), the call to the
# demo board, its script, the results table and exit code 0, the statistics written back.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/night"
e2e_demo_setup "$dir"
# NIGHT.PHN: the demo directory, whose first entry logs on with the script DEMO.SPT.
cp "$dir/KORVELT.PHN" "$dir/NIGHT.PHN"

e2e_first_start setup "$dir"
e2e_keys setup F4
e2e_wait_for setup "AUTO DIALLER MENU"
e2e_keys setup F1
e2e_wait_for setup "NIGHT.PHN"
# The picker lists KORVELT.PHN before NIGHT.PHN.
e2e_keys setup Down Enter
e2e_wait_for setup "AUTO DIALLER CONTROL FILE CONSTRUCTION"
e2e_keys setup Enter
e2e_wait_for setup "NIGHT AUTO DIALLER CONTROL FILE SET UP"
e2e_keys setup Enter
e2e_wait_for setup "CURRENT TIME IS"

# The window opens at the next minute that is at least 60 seconds away: the rest of the
# set-up and the start of the night run must fit before it on a loaded machine.
start=$(( ($(date +%s) + 60 + 59) / 60 * 60 ))
start_h=$(date -d "@$start" +%H); start_m=$(date -d "@$start" +%M)
finish=$((start + 1800))
finish_h=$(date -d "@$finish" +%H); finish_m=$(date -d "@$finish" +%M)
for value in "$start_h" "$start_m" "$finish_h" "$finish_m" 00 10; do
  e2e_keys setup -l "$value"
  e2e_keys setup Tab
done
e2e_keys setup F10
e2e_wait_for setup "$start_h:$start_m   $finish_h:$finish_m   00:10"
e2e_keys setup Escape
e2e_wait_for setup "Save these entries to control file? (Y/N)"
e2e_keys setup y
e2e_wait_for setup "Auto Dial Using NIGHT Directory"
e2e_expect "control file size" "$(stat -c %s "$dir/NIGHT.AUT")" 590
e2e_keys setup Escape
e2e_wait_for setup "KORVELT MAIN MENU"
e2e_keys setup F10
e2e_wait_for setup "QUIT KORVELT? (Y/N)"
e2e_keys setup y
e2e_expect "exit code of the set-up" "$(e2e_wait_exit setup "$dir")" 0

# The night run.
e2e_start night "$dir" "$KORVELT_BIN" AUTO=NIGHT
e2e_wait_for night "THIS COMPUTER IS NOT IDLE!"
e2e_wait_for night "AT $start_h:$start_m"
pane=$(e2e_tmux display -p -t main:night '#{pane_pid}')
pid=$(pgrep -P "$pane" -x korvelt | head -1)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# The CPU is measured over the wait that is left, at most 20 s, ending before the window.
span=$((start - $(date +%s) - 3))
[ "$span" -le 20 ] || span=20
[ "$span" -ge 5 ] || { echo "FAIL: the night run started only $((span + 3)) s before its window" >&2; exit 1; }
before=$(cpu)
sleep "$span"
after=$(cpu)
ticks=$((after - before))
echo "CPU while waiting: $ticks ticks of $(getconf CLK_TCK)/s in $span s"
[ "$ticks" -le "$span" ] || { echo "FAIL: the wait used $ticks ticks of CPU in $span s" >&2; exit 1; }
echo "ok: the wait uses next to no CPU"

e2e_wait_for night "CONNECT" 120
echo "ok: dialled at the window's start"
# The table is left on the terminal when the program ends.
e2e_expect "exit code of the night run" "$(e2e_wait_exit night "$dir" 200)" 0
e2e_wait_for night "RESULTS OF AUTO DIALLER SESSION"
e2e_wait_for night "KORVELT Demo Board (script) - Connected OK, directory updated"
e2e_screen night | grep -F -- "- Connected OK"
grep -q "Logged off by Auto Dialler." "$dir/KORVELT.LOG" && echo "ok: the session log names the auto dialler"
calls=$(python3 -c "import sys; d=open('$dir/NIGHT.PHN','rb').read(); print(d[92] | d[93] << 8)")
e2e_expect "calls counted in NIGHT.PHN" "$calls" 1
[ ! -e "$dir/KORVELT.RUN" ] || { echo "FAIL: KORVELT.RUN left behind" >&2; exit 1; }
echo "ok: the night run"
