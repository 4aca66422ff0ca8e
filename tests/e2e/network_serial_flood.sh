#!/usr/bin/env bash
# A network serial server that floods telnet WILL and DO for options never asked for and
# never reads the answers: the line stops reading it once its replies are queued up to
# their bound, so the client's memory stays flat, and the console still ends when asked.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
console="${KORVELT_BUILD_DIR:?}/modem_console"
work="$e2e_work/flood"
mkdir -p "$work"
server_pid="" console_pid=""
cleanup() {
  for pid in $console_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
  e2e_cleanup
}
trap cleanup EXIT

port="$(e2e_free_port)"
python3 - "$port" >"$work/server.log" 2>&1 <<'PY' &
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(1)
print("listening", flush=True)
client, _ = listener.accept()
IAC, WILL, DO, COMPORT = 255, 251, 253, 44
client.sendall(bytes([IAC, DO, COMPORT]))
flood = bytes([IAC, WILL, 0x20, IAC, DO, 0x21, IAC, WILL, 0x18, IAC, DO, 0x1F]) * 65536
sent = 0
try:
    while True:
        client.sendall(flood)
        sent += len(flood)
        if sent % (len(flood) * 16) == 0:
            print("sent", sent, flush=True)
except OSError:
    pass
PY
server_pid=$!
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done

mkfifo "$work/in"
# A small quarantine: freed memory goes back at once, so that the resident size is the
# program's own.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1" \
  "$console" --line "rfc2217://127.0.0.1:$port" <"$work/in" >"$work/out" 2>"$work/err" &
console_pid=$!
exec 3>"$work/in"
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$console_pid/status"; }
sleep 2
first="$(rss_kb)"
sleep 8
last="$(rss_kb)"
peak="$(awk '/^VmHWM/ {print $2}' "/proc/$console_pid/status")"
echo "resident: ${first} kB after 2 s, ${last} kB after 10 s, peak ${peak} kB; $(tail -1 "$work/server.log")"
[ $((last - first)) -lt 4096 ] || { echo "FAIL: the client grew by $((last - first)) kB under the flood" >&2; exit 1; }
[ $((peak - first)) -lt 8192 ] || { echo "FAIL: the client's peak is $((peak - first)) kB above its size at 2 s" >&2; exit 1; }
echo "ok: the client's memory stays flat under a flood of telnet requests"

exec 3>&-
for _ in $(seq 100); do kill -0 "$console_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$console_pid" 2>/dev/null; then echo "FAIL: the console did not end at the end of its input" >&2; exit 1; fi
console_pid=""
echo "ok: the console ends at the end of its input during the flood"
