#!/usr/bin/env bash
# Streams ANSI from the demo board into an on-line terminal-mode session of KORVELT (ANSI
# emulation) in an 80 x 25 tmux window, then into minicom (through a pty that socat joins
# to the board) in the same size of window, and feeds the same bytes through the ANSI
# emulation alone. Prints the speed and CPU seconds of each.
#   bench/stream_versus_minicom.sh BUILD_DIR [BYTES]
# With KORVELT_PROFILE=FILE the KORVELT leg runs under `perf record -g` into FILE; with
# MINICOM=no the minicom leg is left out. STREAM=ansi (block art, menus, scrolling text,
# clocks) or STREAM=plain (CR LF text) streams bench/realistic_stream.py's bytes instead of
# the board's coloured screen; BINARY=no leaves BINARY out of the board's negotiation.
#
# A leg's speed is the bytes over the time from the first byte on the screen (the stream's
# text appears) to the last (the stream's end line appears); the screen is looked at
# every 20 ms. The board starts the stream 1.5 s after the call connects, so the call's
# fixed set-up (connect chime, the port's settling delay) falls before the first byte and
# is reported apart. CPU seconds are the program's own (all its threads), from the start
# of the call to the last byte.
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
bytes="${2:-40000000}"
profile="${KORVELT_PROFILE:-}"
work="$(mktemp -d)"
socket="korvelt-bench-$$"
tm() { tmux -L "$socket" "$@"; }
pids=()
cleanup() {
  tm kill-server 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
cpu_seconds() {  # utime + stime of a process, in seconds
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"
}
switches() {  # voluntary and involuntary context switches of a process's threads
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt/ { v += $2 } /^nonvoluntary_ctxt/ { n += $2 } END { print v + 0, n + 0 }'
}
screen_of() { tm capture-pane -p -t "main:$1"; }
wait_for() {  # wait_for WINDOW TEXT SECONDS
  for _ in $(seq $(($3 * 50))); do screen_of "$1" | grep -qF -- "$2" && return 0; sleep 0.02; done
  echo "'$2' did not appear in $1" >&2; screen_of "$1" >&2; exit 1
}
report() {  # report NAME START FIRST LAST CPU
  awk -v n="$1" -v b="$bytes" -v s="$2" -v f="$3" -v e="$4" -v c="$5" 'BEGIN {
    printf "%s: %d bytes in %.2f s = %.1f MB/s (set-up before the first byte %.2f s), %.2f CPU seconds = %.3f per MB\n",
      n, b, e - f, b / (e - f) / 1e6, f - s, c, c / (b / 1e6) }'
}

board_stream=(--stream "$bytes")
if [ "${STREAM:-block}" = block ]; then
  "$build/demo_board" --stream "$bytes" --write-stream "$work/stream.ans"
else
  python3 "$(dirname "$0")/realistic_stream.py" "$STREAM" "$bytes" "$work/stream.ans"
  board_stream=(--stream-source "$work/stream.ans")
fi
"$build/demo_board" --port 0 --port-file "$work/ports" "${board_stream[@]}" --binary "${BINARY:-yes}" --parent $$ &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port _ <"$work/ports"
tm new-session -d -s main -x 80 -y 25 -n idle "sleep 3600"

# The ANSI emulation alone, on the bytes the board sends: the fastest of three runs, as
# other work on the machine only ever slows a run down.
TIMEFORMAT='%R %U %S'
for _ in 1 2 3; do
  { time "$build/emulate_file" ansi "$work/stream.ans" >/dev/null; } 2>&1
done | sort -n | head -1 >"$work/emulation"
read -r wall user sys <"$work/emulation"
awk -v n="emulation alone (ANSI)" -v b="$bytes" -v w="$wall" -v c="$(echo "$user + $sys" | bc)" 'BEGIN {
  printf "%s: %d bytes in %.2f s = %.1f MB/s, %.2f CPU seconds = %.3f per MB\n", n, b, w, b / w / 1e6, c, c / (b / 1e6) }'
emulation_seconds="$wall"

# KORVELT: a first start writes KORVELT.CFG; its default terminal becomes ANSI and the
# program starts again, goes to terminal mode and dials the board.
mkdir -p "$work/k"
tm new-window -d -t main -n k "cd '$work/k' && TERM=xterm-256color '$build/korvelt'; sleep 3600"
tm resize-window -t main:k -x 80 -y 25 2>/dev/null || true
wait_for k "PRESS ANY KEY TO COMMENCE CONFIGURATION" 10; tm send-keys -t main:k Space
wait_for k "CONFIGURATION MENU" 10; tm send-keys -t main:k F10
wait_for k "KORVELT COMMUNICATIONS SOFTWARE" 10; tm send-keys -t main:k Enter
wait_for k "KORVELT MAIN MENU" 10; tm send-keys -t main:k Escape
wait_for k "QUIT KORVELT" 10; tm send-keys -t main:k Y
for _ in $(seq 100); do pgrep -f "^$build/korvelt\$" >/dev/null || break; sleep 0.05; done
default_terminal_offset=3537 ansi=1
printf "\\x0$ansi" | dd of="$work/k/KORVELT.CFG" bs=1 seek="$default_terminal_offset" conv=notrunc status=none
tm respawn-window -k -t main:k "cd '$work/k' && TERM=xterm-256color '$build/korvelt'; sleep 3600"
wait_for k "KORVELT COMMUNICATIONS SOFTWARE" 10; tm send-keys -t main:k Enter
wait_for k "KORVELT MAIN MENU" 10; tm send-keys -t main:k F3
wait_for k "ESC exits" 10
kpid="$(pgrep -n -f "^$build/korvelt\$")"
tm send-keys -t main:k -l "ATDT127.0.0.1:$port"
if [ -n "$profile" ]; then
  perf record -q -g -o "$profile" -p "$kpid" 2>"$work/perf.log" &
  perf_pid=$!
  sleep 0.5
fi
cpu0="$(cpu_seconds "$kpid")"
read -r voluntary0 involuntary0 < <(switches "$kpid")
start="$(now)"
tm send-keys -t main:k Enter
wait_for k "KORVELT streams ANSI" 60
first="$(now)"
wait_for k "KORVELT stream ends" 600
last="$(now)"
cpu1="$(cpu_seconds "$kpid")"
read -r voluntary1 involuntary1 < <(switches "$kpid")
# What the stream leaves on rows 1 to 24 is what the emulation alone leaves there. The
# modem's NO CARRIER may have come under it and scrolled it up: the rows are compared up
# to the stream's end line, as many as are still shown.
until_end() { awk -v end="KORVELT stream ends" '{ print } $0 == end { exit }'; }
"$build/emulate_file" ansi "$work/stream.ans" --utf8 --rows 24 | head -24 | until_end >"$work/emulated.txt"
screen_of k | head -24 | sed 's/ *$//' | until_end >"$work/shown.txt"
tail -n "$(wc -l <"$work/shown.txt")" "$work/emulated.txt" >"$work/emulated_shown.txt"
if [ "$(wc -l <"$work/shown.txt")" -ge 12 ] && cmp -s "$work/emulated_shown.txt" "$work/shown.txt"; then
  screen_check="rows 1 to 24 as the emulation alone leaves them ($(wc -l <"$work/shown.txt") rows compared)"
else
  screen_check="rows 1 to 24 DIFFER from the emulation alone"
  diff "$work/emulated_shown.txt" "$work/shown.txt" | head -20 >&2 || true
fi
wait_for k "NO CARRIER" 60
if [ -n "$profile" ]; then kill -INT "$perf_pid"; wait "$perf_pid" || true; fi
korvelt_seconds="$(echo "$last - $first" | bc)"
report "KORVELT on line (ANSI)" "$start" "$first" "$last" "$(echo "$cpu1 - $cpu0" | bc)"
awk -v k="$korvelt_seconds" -v e="$emulation_seconds" \
  'BEGIN { printf "KORVELT on line takes %.1f times the emulation'"'"'s own time\n", k / e }'
echo "KORVELT's threads gave up the processor $((voluntary1 - voluntary0)) times and were preempted $((involuntary1 - involuntary0)) times"
echo "KORVELT's screen: $screen_check"

# minicom on a pty that socat joins to the board; the call ends when socat does.
[ "${MINICOM:-yes}" = no ] && exit 0
if ! command -v minicom >/dev/null; then echo "minicom is not installed: KORVELT measured alone"; exit 0; fi
tm new-window -d -t main -n m "sleep 3600"
tm resize-window -t main:m -x 80 -y 25 2>/dev/null || true
socat -d -t 0.1 PTY,link="$work/ttyM",raw,echo=0,wait-slave TCP:127.0.0.1:"$port" 2>"$work/socat.log" &
socat_pid=$!
pids+=($socat_pid)
for _ in $(seq 50); do [ -e "$work/ttyM" ] && break; sleep 0.05; done
start="$(now)"
tm respawn-window -k -t main:m "TERM=xterm-256color minicom -D '$work/ttyM' -b 38400 -o; sleep 3600"
for _ in $(seq 100); do mpid="$(pgrep -n -x minicom || true)"; [ -n "$mpid" ] && break; sleep 0.02; done
mcpu0="$(cpu_seconds "$mpid")"
wait_for m "KORVELT streams ANSI" 60
first="$(now)"
wait_for m "KORVELT stream ends" 600
last="$(now)"
mcpu1="$(cpu_seconds "$mpid")"
while kill -0 "$socat_pid" 2>/dev/null; do sleep 0.05; done
report "minicom" "$start" "$first" "$last" "$(echo "$mcpu1 - $mcpu0" | bc)"
