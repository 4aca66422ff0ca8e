#!/usr/bin/env bash
# The first seconds of a call, with the real binary, a new configuration (sound on) and
# loopback boards that start writing the moment they are connected: a burst of 26 KB in
# writes of 700 and of 50 bytes a few milliseconds apart, and in one write, comes through
# whole from the directory and from terminal mode, and a key reaches the board after it;
# a board's cursor queries sent at moments after CONNECT are answered within the target,
# also while a new system's capture question stays open for 10 seconds.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
answer_limit_ms="${KORVELT_ANSWER_LIMIT_MS:-100}"

dir="$e2e_work/start"
mkdir -p "$dir"
# board NAME ARGS...: a board on a free loopback port, its port in $dir/NAME.port.
board() {
  local name="$1"; shift
  "$build/call_start_board" --port-file "$dir/$name.port" --log "$dir/$name.log" --name "$name" --parent $$ "$@" \
    2>>"$dir/boards.err" &
  for _ in $(seq 50); do [ -s "$dir/$name.port" ] && return 0; sleep 0.1; done
  echo "FAIL: board $name did not start" >&2
  exit 1
}
board b700 --write-size 700 --gap-ms 3
board b50 --write-size 50 --gap-ms 2
board b1 --write-size 0
queries="0,150,400,800,1200,1700,2300,3000,4000"
board ask --lines 40 --queries "$queries"
first_queries="0,500,1500,3000,5000,7000,9000,11000"
board first --lines 40 --queries "$first_queries"
port() { cat "$dir/$1.port"; }

"$build/demo_directory" --entries "$dir/KORVELT.PHN" "Burst 700=127.0.0.1:$(port b700),1" \
  "Burst 50=127.0.0.1:$(port b50),1" "Burst whole=127.0.0.1:$(port b1),1" "Asking Board=127.0.0.1:$(port ask),1" \
  "First Call=127.0.0.1:$(port first),0"
trap 'status=$?; if [ $status -ne 0 ]; then for f in "$dir"/*.log "$dir/boards.err"; do echo "== $f"; cat "$f"; done >&2 || true; fi; e2e_cleanup' EXIT

e2e_first_start call "$dir"

last_call() { tac "$dir/$1.log" | awk '/^call$/ { exit } { print }' | tac; }  # last_call BOARD
# burst_seen BOARD CALL: the whole burst of the board's CALLth call on the screen, then a
# key reaches the board; q ends the call.
burst_seen() {
  e2e_wait_for call "END OF BURST $1 $2" 30
  e2e_screen call | grep -q "Line 0370 of the burst" || { e2e_screen call >&2; echo "FAIL: $1: the last line is missing" >&2; exit 1; }
  echo "ok: $1: the burst came whole"
  e2e_wait_for call "Key?"
  e2e_keys call k
  for _ in $(seq 100); do last_call "$1" | grep -q "^key k" && break; sleep 0.1; done
  last_call "$1" | grep -q "^key k" || { echo "FAIL: $1: the key did not reach the board" >&2; exit 1; }
  echo "ok: $1: a key reached the board after the burst"
  e2e_keys call q
}

e2e_keys call F1
e2e_wait_for call "Dialling Directory KORVELT.PHN"
for row in 0 1 2; do
  name=(b700 b50 b1)
  for _ in $(seq "$row"); do e2e_keys call Down; done
  e2e_keys call d
  burst_seen "${name[$row]}" 1
  e2e_wait_for call "Dialling Directory KORVELT.PHN" 20
  for _ in $(seq "$row"); do e2e_keys call Up; done
done

# The board's cursor queries during the call's start, dialled from the directory.
check_answers() {  # check_answers BOARD QUERIES: every query of the board's last call answered in time
  local count
  count=$(tr ',' '\n' <<<"$2" | wc -l)
  for _ in $(seq 100); do [ "$(last_call "$1" | grep -c '^answer ')" -ge "$count" ] && break; sleep 0.1; done
  last_call "$1" | grep '^answer ' | awk -v limit="$answer_limit_ms" -v board="$1" '
    { if ($3 > worst) worst = $3; if ($3 > limit) { print "FAIL: " board ": the query of " $2 " ms answered after " $3 " ms" > "/dev/stderr"; bad = 1 } }
    END { print "ok: " board ": " NR " queries, the slowest answer after " worst " ms"; exit bad }'
  [ "$(last_call "$1" | grep -c '^answer ')" -eq "$count" ] || { echo "FAIL: $1: not every query was answered" >&2; exit 1; }
}
for _ in 1 2 3; do e2e_keys call Down; done
e2e_keys call d
e2e_wait_for call "END OF BURST ask 1" 30
check_answers ask "$queries"
e2e_keys call q
e2e_wait_for call "Dialling Directory KORVELT.PHN" 20

# A first call: the capture question stays open for 10 seconds, the board is drawn under it.
e2e_keys call Down
e2e_keys call d
e2e_wait_for call "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 30
e2e_wait_for call "Line 0040 of the burst" 5
echo "ok: the board's output is drawn under the question"
sleep 10
e2e_screen call | grep -q "TURN CAPTURE FILE ON? (Y/N)" || { echo "FAIL: the question went by itself" >&2; exit 1; }
e2e_keys call n
check_answers first "$first_queries"
e2e_screen call | grep -q "Line 0040 of the burst" && echo "ok: the board's output stays once the question has gone"
e2e_keys call q
e2e_wait_for call "Dialling Directory KORVELT.PHN" 20

# Terminal mode: the same bursts typed for by hand.
off_line() {  # the call is over: terminal mode's own bar is back
  for _ in $(seq 200); do e2e_screen call | tail -1 | grep -q "ESC exits" && sleep 0.5 && return 0; sleep 0.1; done
  e2e_screen call >&2
  echo "FAIL: the call did not end" >&2
  exit 1
}
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"
e2e_keys call F3
e2e_wait_for call "ESC exits"
# The display type chosen with ALT-M off line stays for the call: the board is answered.
e2e_keys call M-m
e2e_wait_for call "DISPLAY - (A)NSI, A(V)ATAR, OR VT(5)2?"
e2e_keys call a
e2e_keys call -l "ATDT 127.0.0.1:$(port ask)"
e2e_keys call Enter
e2e_wait_for call "END OF BURST ask 2" 30
e2e_wait_for call "│ANSI │" 5
echo "ok: the call shows ANSI on the status bar"
check_answers ask "$queries"
e2e_keys call q
off_line
for name in b700 b50 b1; do
  e2e_keys call -l "ATDT 127.0.0.1:$(port "$name")"
  e2e_keys call Enter
  burst_seen "$name" 2
  off_line
done

e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"
e2e_keys call F10
e2e_wait_for call "QUIT KORVELT? (Y/N)"
e2e_keys call y
e2e_expect "exit code" "$(e2e_wait_exit call "$dir")" 0
