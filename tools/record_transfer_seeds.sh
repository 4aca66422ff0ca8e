#!/usr/bin/env bash
# Records the transfer fuzzer's seeds from real lrzsz sessions with the kit: what sz and
# sb send (hostile names among them) and what rz and rb answer. Each seed is the engine's
# choice byte, the piece byte and the recorded stream, as fuzz/transfer_fuzz.cpp reads it.
# usage: tools/record_transfer_seeds.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build="${1:?usage: record_transfer_seeds.sh BUILD_DIR [OUT_DIR]}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${2:-$here/fuzz/corpus/transfer}"
xfer="$(cd "$build" && pwd)/korvelt_xfer"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/a/b/c" "$work/rcv" "$work/tty"
head -c 300 /dev/urandom >"$work/x"
head -c 1500 /dev/urandom >"$work/tty/$(printf 'name\033]0;title\007\033[2J')"

# Engine choices of the fuzz target: 0 ZMODEM receive, 1 ZMODEM send, 2 YMODEM receive,
# 5 YMODEM send. Piece byte 63: pieces of 64 bytes, time passing slowly.
piece=$'\x3f'
record() {  # record NAME CHOICE SENDER RECEIVER WHICH (which side's output is the seed)
  local name="$1" choice="$2" sender="$3" receiver="$4" which="$5" raw="$work/$1.raw"
  if [ "$which" = sender ]; then sender="$sender | tee '$raw'"; else receiver="$receiver | tee '$raw'"; fi
  timeout 30 socat SYSTEM:"cd '$work/a/b/c' && $sender" SYSTEM:"cd '$work/rcv' && $receiver" 2>/dev/null || true
  { printf "\\x$(printf '%02x' "$choice")%s" "$piece"; cat "$raw"; } >"$out/$name"
  echo "$name: $(stat -c %s "$out/$name") bytes"
}
record zmodem_sz_dotdot 0 "sz -q -f ../../../x 2>/dev/null" "$xfer -n receive" sender
record zmodem_sz_absolute 0 "sz -q -f '$work/x' 2>/dev/null" "$xfer -n receive" sender
record zmodem_sz_control_chars 0 "cd '$work/tty' && sz -q ./name* 2>/dev/null" "$xfer -n receive" sender
record ymodem_sb_dotdot 2 "sb -q -f ../../../x 2>/dev/null" "$xfer -p ymodem receive" sender
record zmodem_rz_answers 1 "$xfer send ../../../x" "rz -q -y 2>/dev/null" receiver
record ymodem_rb_answers 5 "$xfer -p ymodem send ../../../x" "rb -q -y 2>/dev/null" receiver
