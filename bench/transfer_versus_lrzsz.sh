#!/usr/bin/env bash
# 16 MB ZMODEM downloads (RUNS of them) from the demo board's sz through the built-in modem into
# KORVELT (automatic ZMODEM, the status window shown), an upload of the same file to the
# board's rz with PgUp, and sz | rz over a socket pair in turns with the downloads; then korvelt_xfer
# against sz and rz over a pair of pipes. Prints MB/s and CPU seconds of each, and how
# often the status window's byte count changed during the download.
#   bench/transfer_versus_lrzsz.sh BUILD_DIR [BYTES [RUNS]]
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
bytes="${2:-16777216}"
runs="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
socket="korvelt-xfer-bench-$$"
tm() { tmux -L "$socket" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
now() { date +%s.%N; }
screen_of() { tm capture-pane -p -t "main:$1"; }
wait_for() {  # wait_for WINDOW TEXT SECONDS
  for _ in $(seq $(($3 * 50))); do screen_of "$1" | grep -qF -- "$2" && return 0; sleep 0.02; done
  echo "'$2' did not appear in $1" >&2; screen_of "$1" >&2; exit 1
}
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
report() {  # report NAME SECONDS CPU
  awk -v n="$1" -v b="$bytes" -v s="$2" -v c="$3" 'BEGIN {
    printf "%s: %d bytes in %.2f s = %.1f MB/s, %.2f CPU seconds\n", n, b, s, b / s / 1e6, c }'
}

demo="$work/demo"
mkdir -p "$demo"
DEMO_BOARD_PORT=0 "$here/../tools/demo_setup.sh" "$build" "$demo" $$ >/dev/null
head -c "$bytes" /dev/urandom >"$demo/board_files/BIG.BIN"
tm new-session -d -s main -x 80 -y 25 -n idle "sleep 3600"

# KORVELT: a first start, automatic ZMODEM switched on, a start again and a call.
tm new-window -d -t main -n k "cd '$demo' && TERM=xterm-256color '$build/korvelt'; sleep 3600"
tm resize-window -t main:k -x 80 -y 25 2>/dev/null || true
wait_for k "PRESS ANY KEY TO COMMENCE CONFIGURATION" 10; tm send-keys -t main:k Space
wait_for k "CONFIGURATION MENU" 10; tm send-keys -t main:k F10
wait_for k "KORVELT COMMUNICATIONS SOFTWARE" 10; tm send-keys -t main:k Enter
wait_for k "KORVELT MAIN MENU" 10; tm send-keys -t main:k Escape
wait_for k "QUIT KORVELT" 10; tm send-keys -t main:k Y
for _ in $(seq 100); do pgrep -f "^$build/korvelt\$" >/dev/null || break; sleep 0.05; done
printf '\001' | dd of="$demo/KORVELT.CFG" bs=1 seek=3661 conv=notrunc status=none
tm respawn-window -k -t main:k "cd '$demo' && TERM=xterm-256color '$build/korvelt'; sleep 3600"
wait_for k "KORVELT COMMUNICATIONS SOFTWARE" 10; tm send-keys -t main:k Enter
wait_for k "KORVELT MAIN MENU" 10
kpid="$(pgrep -f "^$build/korvelt\$" | head -1)"
tm send-keys -t main:k F1; wait_for k "KORVELT Demo Board (ANSI)" 10
tm send-keys -t main:k Down; wait_for k "System Name  KORVELT Demo Board (ANSI)" 10
tm send-keys -t main:k d
wait_for k "TURN CAPTURE FILE ON? (Y/N)" 20; tm send-keys -t main:k n
wait_for k "Display: (T)eletype" 20; tm send-keys -t main:k t
wait_for k "What is your name?" 10; tm send-keys -t main:k -l "Bench"; tm send-keys -t main:k Enter
wait_for k "Password:" 10; tm send-keys -t main:k -l "x"; tm send-keys -t main:k Enter
wait_for k "Press ENTER to continue" 10; tm send-keys -t main:k Enter
wait_for k "(Y/N)?" 10; tm send-keys -t main:k n
wait_for k "Command?" 10; tm send-keys -t main:k f
# Presses Enter in KORVELT's window and prints the seconds until FILE has all its bytes,
# looked at every 2 ms.
enter_until_whole() {
  python3 - "$socket" "$1" "$bytes" <<'PY'
import os, subprocess, sys, time
socket, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
start = time.monotonic()
subprocess.run(["tmux", "-L", socket, "send-keys", "-t", "main:k", "Enter"], check=True)
while not os.path.exists(path) or os.stat(path).st_size < size:
    time.sleep(0.002)
print("%.3f" % (time.monotonic() - start))
PY
}

# Timed from the Enter that asks the board for the file to the last byte on disk: the
# board starting sz, the automatic start, the handshake and the data. sz | rz over a
# socket pair is timed from starting sz to both ending, in turns with the downloads.
timed_download() {  # prints "SECONDS CPU-SECONDS", samples the status window into $work/shown
  rm -f "$demo/DOWNLOAD/BIG.BIN"
  for _ in $(seq 200); do screen_of k | head -24 | grep -v '^ *$' | tail -1 | grep -q "File command?" && break; sleep 0.05; done
  tm send-keys -t main:k z; wait_for k "File name?" 10; tm send-keys -t main:k -l "BIG.BIN"
  : >"$work/shown"
  (last=""; while :; do
     value="$(screen_of k | sed -n 4p | sed -n 's/.*Bytes received: *\([0-9]*\).*/\1/p')"
     if [ -n "$value" ] && [ "$value" != "$last" ]; then now >>"$work/shown"; last="$value"; fi
     sleep 0.02
   done) &
  local sampler=$! cpu0 cpu1 seconds
  cpu0="$(cpu_seconds "$kpid")"
  seconds="$(enter_until_whole "$demo/DOWNLOAD/BIG.BIN")"
  cpu1="$(cpu_seconds "$kpid")"
  kill "$sampler"; wait "$sampler" 2>/dev/null || true
  cmp -s "$demo/board_files/BIG.BIN" "$demo/DOWNLOAD/BIG.BIN" || { echo "KORVELT: the file differs" >&2; exit 1; }
  echo "$seconds $(echo "$cpu1 - $cpu0" | bc)"
}
mkdir -p "$work/lrzsz"
for run in $(seq "$runs"); do
  rm -f "$work/lrzsz/BIG.BIN"
  python3 "$here/transfer_pair.py" socket "$bytes" "$work/lrzsz" -- sz -b "$demo/board_files/BIG.BIN" -- rz -b -y
  cmp -s "$demo/board_files/BIG.BIN" "$work/lrzsz/BIG.BIN" || { echo "sz | rz: the file differs" >&2; exit 1; }
  timed_download >"$work/timed"
  read -r seconds cpu <"$work/timed"
  report "KORVELT download $run (built-in modem, auto ZMODEM, status window)" "$seconds" "$cpu"
  mapfile -t shown <"$work/shown"
  if [ "${#shown[@]}" -ge 2 ]; then
    awk -v n="${#shown[@]}" -v a="${shown[0]}" -v b="${shown[-1]}" 'BEGIN {
      printf "  status window: %d changes of the byte count seen in %.2f s = %.1f per second\n", n, b - a, (n - 1) / (b - a) }'
  fi
done

# The same file back to the board's rz with PgUp (ZMODEM is the entry's protocol).
for _ in $(seq 200); do screen_of k | head -24 | grep -v '^ *$' | tail -1 | grep -q "File command?" && break; sleep 0.05; done
cp "$demo/board_files/BIG.BIN" "$demo/UPLOAD/BIG.BIN"
tm send-keys -t main:k u; wait_for k "Start your ZMODEM upload now" 10
tm send-keys -t main:k PPage; wait_for k "Protocol Upload Menu" 10; tm send-keys -t main:k Enter
wait_for k "Enter the filename to be uploaded." 10; tm send-keys -t main:k -l "BIG.BIN"
cpu0="$(cpu_seconds "$kpid")"
seconds="$(enter_until_whole "$demo/board_uploads/BIG.BIN")"
cpu1="$(cpu_seconds "$kpid")"
cmp -s "$demo/board_files/BIG.BIN" "$demo/board_uploads/BIG.BIN" || { echo "KORVELT upload: the file differs" >&2; exit 1; }
report "KORVELT upload to rz (built-in modem, status window)" "$seconds" "$(echo "$cpu1 - $cpu0" | bc)"

# korvelt_xfer against lrzsz over a pair of pipes.
file="$demo/board_files/BIG.BIN"
for receiver in "rz -b -y" "$build/korvelt_xfer receive"; do
  for sender in "sz -b $file" "$build/korvelt_xfer send $file"; do
    out="$(mktemp -d -p "$work")"
    # shellcheck disable=SC2086
    python3 "$here/transfer_pair.py" pipes "$bytes" "$out" -- $sender -- $receiver
    cmp -s "$file" "$out/BIG.BIN" || echo "  (the received file differs)"
  done
done
