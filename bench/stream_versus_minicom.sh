#!/usr/bin/env bash
# Streams 50 MB of ANSI from the demo board into an on-line terminal-mode session of
# KORVELT in an 80 x 25 tmux window, then into minicom (through a pty that socat joins to
# the board) in the same size of window. Prints bytes per second and CPU seconds of each.
#   bench/stream_versus_minicom.sh BUILD_DIR [BYTES]
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
bytes="${2:-50000000}"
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

"$build/demo_board" --port 0 --port-file "$work/ports" --stream "$bytes" --parent $$ &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port _ <"$work/ports"

cpu_seconds() {  # utime + stime of a process, in seconds
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"
}
screen_of() { tm capture-pane -p -t "main:$1"; }
wait_for() {  # wait_for WINDOW TEXT SECONDS
  for _ in $(seq $(($3 * 20))); do screen_of "$1" | grep -qF -- "$2" && return 0; sleep 0.05; done
  echo "'$2' did not appear in $1" >&2; screen_of "$1" >&2; exit 1
}
tm new-session -d -s main -x 80 -y 25 -n idle "sleep 3600"

# KORVELT: a first start, terminal mode, ATDT to the board; done when NO CARRIER shows.
mkdir -p "$work/k"
tm new-window -d -t main -n k "cd '$work/k' && TERM=xterm-256color '$build/korvelt'; sleep 3600"
tm resize-window -t main:k -x 80 -y 25 2>/dev/null || true
wait_for k "PRESS ANY KEY TO COMMENCE CONFIGURATION" 10; tm send-keys -t main:k Space
wait_for k "CONFIGURATION MENU" 10; tm send-keys -t main:k F10
wait_for k "KORVELT COMMUNICATIONS SOFTWARE" 10; tm send-keys -t main:k Enter
wait_for k "KORVELT MAIN MENU" 10; tm send-keys -t main:k F3
wait_for k "ESC exits" 10
kpid="$(pgrep -n -f "^$build/korvelt\$")"
tm send-keys -t main:k -l "ATDT127.0.0.1:$port"
cpu0="$(cpu_seconds "$kpid")"
start="$(date +%s.%N)"
tm send-keys -t main:k Enter
wait_for k "NO CARRIER" 600
end="$(date +%s.%N)"
cpu1="$(cpu_seconds "$kpid")"
awk -v b="$bytes" -v s="$start" -v e="$end" -v c0="$cpu0" -v c1="$cpu1" \
  'BEGIN { printf "KORVELT: %d bytes in %.2f s = %.1f MB/s, %.2f CPU seconds\n", b, e - s, b / (e - s) / 1e6, c1 - c0 }'

# minicom on a pty that socat joins to the board; done when socat ends with the call.
if ! command -v minicom >/dev/null; then echo "minicom is not installed: KORVELT measured alone"; exit 0; fi
tm new-window -d -t main -n m "sleep 3600"
tm resize-window -t main:m -x 80 -y 25 2>/dev/null || true
socat -d PTY,link="$work/ttyM",raw,echo=0,wait-slave TCP:127.0.0.1:"$port" 2>"$work/socat.log" &
socat_pid=$!
pids+=($socat_pid)
for _ in $(seq 50); do [ -e "$work/ttyM" ] && break; sleep 0.05; done
tm respawn-window -k -t main:m "TERM=xterm-256color minicom -D '$work/ttyM' -b 38400 -o; sleep 3600"
start="$(date +%s.%N)"
for _ in $(seq 100); do mpid="$(pgrep -n -x minicom || true)"; [ -n "$mpid" ] && break; sleep 0.02; done
mcpu0="$(cpu_seconds "$mpid")"
while kill -0 "$socat_pid" 2>/dev/null; do
  mcpu1="$(cpu_seconds "$mpid" 2>/dev/null || echo "$mcpu0")"
  sleep 0.05
done
end="$(date +%s.%N)"
awk -v b="$bytes" -v s="$start" -v e="$end" -v c0="$mcpu0" -v c1="$mcpu1" \
  'BEGIN { printf "minicom: %d bytes in %.2f s = %.1f MB/s, %.2f CPU seconds\n", b, e - s, b / (e - s) / 1e6, c1 - c0 }'
