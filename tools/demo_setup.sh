#!/usr/bin/env bash
# Starts the demo board on a loopback port and writes the demo dialling directory
# KORVELT.PHN whose entries dial it through the built-in modem, and the script
# SCRIPTS/DEMO.SPT of its first entry (and DEMO.LUA, its Lua twin). The board ends when the
# process that called this script ends (setup.sh, which becomes KORVELT).
#   demo_setup.sh BUILD_DIR DEMO_DIR [PARENT_PID]
# (BUILD_DIR: the directory holding demo_board and demo_directory.)
# DEMO_BOARD_LINE_BUFFER=4096 gives the board's transfer programs pty-sized buffers.
set -euo pipefail
build="$1"
demo="$2"
parent="${3:-$PPID}"
mkdir -p "$demo"
ports="$demo/.demo_board_ports"
rm -f "$ports"

# The board's file area: a few files to download, and an upload area for rz.
files="$demo/board_files"
uploads="$demo/board_uploads"
mkdir -p "$files" "$uploads" "$demo/DOWNLOAD" "$demo/UPLOAD"
if [ ! -e "$files/README.TXT" ]; then
  printf 'The KORVELT demo board file area.\r\nDownload DEMO.BIN with ZMODEM, YMODEM or XMODEM.\r\n' >"$files/README.TXT"
  # Every byte value, the telnet and ZMODEM control bytes among them, then random bytes.
  { for _ in 1 2 3 4; do printf "$(printf '\\%03o' $(seq 0 255))"; done
    head -c 260096 /dev/urandom; } >"$files/DEMO.BIN"
  head -c 65536 /dev/urandom >"$files/SMALL.BIN"
fi
[ -e "$demo/UPLOAD/HELLO.TXT" ] || printf 'Hello from KORVELT.\r\n' >"$demo/UPLOAD/HELLO.TXT"

start_board() {  # start_board PORT BUSY_PORT
  nohup "$build/demo_board" --port "$1" --busy-port "$2" --port-file "$ports" --parent "$parent" \
    --files "$files" --uploads "$uploads" ${DEMO_BOARD_LINE_BUFFER:+--line-buffer "$DEMO_BOARD_LINE_BUFFER"} \
    >"$demo/demo_board.log" 2>&1 &
  for _ in $(seq 50); do
    [ -s "$ports" ] && return 0
    kill -0 $! 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The usual ports (or DEMO_BOARD_PORT and the one after it) when they are free, any free
# ones otherwise.
first="${DEMO_BOARD_PORT:-2323}"
if [ "$first" -gt 0 ]; then
  start_board "$first" $((first + 1)) || start_board 0 0 || { echo "demo board did not start" >&2; exit 1; }
else
  start_board 0 0 || { echo "demo board did not start" >&2; exit 1; }
fi
read -r port busy <"$ports"
# The directory keeps its statistics from start to start while the board's ports and the
# directory's layout (the entries written by demo_directory) stay the same.
layout="entries 3: the scripted entry first, IEMSI last"
written="$demo/.demo_directory_ports"
if [ ! -s "$demo/KORVELT.PHN" ] || [ ! -s "$demo/KORVELT.IEM" ] ||
   [ "$(cat "$ports"; echo "$layout")" != "$(cat "$written" 2>/dev/null)" ]; then
  "$build/demo_directory" "$demo/KORVELT.PHN" "$port" "$busy"
  { cat "$ports"; echo "$layout"; } >"$written"
fi
# The script of the first entry, in the default script path; an edited copy is kept.
mkdir -p "$demo/SCRIPTS"
[ -e "$demo/SCRIPTS/DEMO.SPT" ] || cp "$(dirname "$0")/DEMO.SPT" "$demo/SCRIPTS/DEMO.SPT"
[ -e "$demo/SCRIPTS/DEMO.LUA" ] || cp "$(dirname "$0")/DEMO.LUA" "$demo/SCRIPTS/DEMO.LUA"
# Automatic ZMODEM on, once, so that the board's ZMODEM downloads start by themselves;
# the user's later choice is kept. With DEMO_FIRST_CONFIG=1 (the demo's starters) a
# missing configuration is written with it already on, so the first session has it too;
# without, the program's own first start writes one and it is switched on at the next.
cfg="$demo/KORVELT.CFG"
if [ ! -e "$cfg" ] && [ "${DEMO_FIRST_CONFIG:-0}" = 1 ]; then
  "$build/demo_directory" --config "$cfg" && touch "$demo/.demo_auto_zmodem"
fi
if [ -f "$cfg" ] && [ "$(stat -c %s "$cfg")" = 3719 ] && [ ! -e "$demo/.demo_auto_zmodem" ]; then
  printf '\001' | dd of="$cfg" bs=1 seek=3661 conv=notrunc status=none && touch "$demo/.demo_auto_zmodem"
fi
echo "Demo board on 127.0.0.1:$port (busy line $busy); directory $demo/KORVELT.PHN"
