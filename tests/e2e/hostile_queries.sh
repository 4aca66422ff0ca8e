#!/usr/bin/env bash
# A board that floods the caller with device queries (cursor report, identify, ENQ) and
# never reads the answers: the program keeps answering its keys, hangs up when asked,
# and a SIGHUP in the middle of the flood ends it at once through the normal exit.
set -euo pipefail
# A small quarantine: freed memory goes back at once, so that the resident size is the
# program's own.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1"
source "$(dirname "$0")/hostile_helpers.bash"

program_pid() {  # the program in the call window (the shell's one child)
  pgrep -P "$(e2e_tmux display -p -t main:call '#{pane_pid}')" | head -1
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
flood() {  # sets before and during: the resident size at the board's menu and after the flood
  dial 1
  e2e_wait_for call "Case?" 20
  before="$(rss_kb "$pid")"
  local mark
  mark=$(wc -l <"$e2e_work/board.log")
  ask w
  # Until the answers have filled every buffer on the way, or the program has read on
  # through millions of queries.
  for _ in $(seq 600); do
    tail -n +$((mark + 1)) "$e2e_work/board.log" | grep -qE "reads no more|2000000 queries" && break
    sleep 0.1
  done
  tail -n +$((mark + 1)) "$e2e_work/board.log"
  during="$(rss_kb "$pid")"
}

hostile_start
pid="$(program_pid)"
flood
echo "resident: $before kB before the flood, $during kB after millions of queries"
[ $((during - before)) -lt 16384 ] || fail "the program grew by $((during - before)) kB under the flood"
e2e_keys call M-h
e2e_wait_for call "HANG UP - ARE YOU SURE? (Y/N)" 1
echo "ok: ALT-H is answered within a second of a query flood"
e2e_keys call y
e2e_wait_for call "Dialling Directory" 5
echo "ok: the call is hung up"
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"

flood
[ -f "$dir/KORVELT.RUN" ] || fail "no run lock while the program runs"
kill -HUP "$pid"
e2e_expect "exit code after SIGHUP in a flood" "$(e2e_wait_exit call "$dir" 1)" 0
[ ! -e "$dir/KORVELT.RUN" ] || fail "KORVELT.RUN left behind"
echo "ok: SIGHUP ends the program within a second, the run lock removed"
