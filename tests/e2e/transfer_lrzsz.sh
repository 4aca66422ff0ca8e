#!/usr/bin/env bash
# The transfer kit's tool against lrzsz (sz, rz, sx, rx, sb, rb) and against itself, over
# socat's socket pairs and a pty pair: every protocol both ways, awkward sizes, batches, a noisy line,
# a dropped line resumed, an aborting sender and hostile file names.
set -u
build="${KORVELT_BUILD_DIR:?}"
xfer="$build/korvelt_xfer"
noise="$build/korvelt_linenoise"
for tool in sz rz sx rx sb rb socat; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
snd="$work/snd" rcv="$work/rcv"
mkdir -p "$snd" "$rcv"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $* (${SECONDS}s)"; }

sizes=(0 1 127 128 129 1023 1024 1025)
for size in "${sizes[@]}"; do head -c "$size" /dev/urandom >"$snd/f$size"; done
# A few MB holding every byte value, the escaped ones in runs as well.
{ for i in $(seq 0 255); do printf "\\$(printf '%03o' "$i")"; done; head -c 3000000 /dev/urandom; \
  printf '\x18\x18\x11\x13\x91\x93\r@\r\x10\x90'; } >"$snd/big"
batch=("${sizes[@]/#/f}" big)
head -c 300000 "$snd/big" >"$snd/mid"

fresh() { rm -rf "$rcv"; mkdir -p "$rcv"; }
relay() {  # relay SENDER RECEIVER (both run in their directories)
  timeout 120 socat SYSTEM:"cd '$snd' && exec $1" SYSTEM:"cd '$rcv' && exec $2" 2>"$work/socat.err"
}
same_files() {  # same_files NAME... : every named file arrived intact
  local name
  for name in "$@"; do cmp -s "$snd/$name" "$rcv/$name" || return 1; done
}
# XMODEM pads the last block with 1Ah up to a multiple of 128 bytes.
same_padded() {  # same_padded SENT RECEIVED
  local size padded
  size=$(stat -c %s "$1")
  padded=$(( (size + 127) / 128 * 128 ))
  [ "$(stat -c %s "$2")" -ge "$padded" ] && cmp -s -n "$size" "$1" "$2" || return 1
  [ "$size" -eq "$padded" ] || [ -z "$(tail -c +$((size + 1)) "$2" | head -c $((padded - size)) | tr -d '\032')" ]
}

check_batch() {  # check_batch LABEL SENDER RECEIVER
  fresh
  relay "$2" "$3"  # the exit status says little: a peer may write after the end
  if same_files "${batch[@]}"; then pass "$1"; else fail "$1"; fi
}

# ZMODEM, both ways, plain, 8 KB subpackets, escaped control characters, a window.
check_batch "zmodem sz -> kit" "sz -q ${batch[*]}" "$xfer receive"
check_batch "zmodem sz -8 -> kit" "sz -q -8 ${batch[*]}" "$xfer receive"
check_batch "zmodem sz -e -> kit" "sz -q -e ${batch[*]}" "$xfer receive"
check_batch "zmodem sz -w 4096 -o -> kit" "sz -q -w 4096 -o ${batch[*]}" "$xfer receive"
check_batch "zmodem sz -> kit -e (asks for escaping)" "sz -q ${batch[*]}" "$xfer -e receive"
check_batch "zmodem kit -> rz" "$xfer send ${batch[*]}" "rz -q -y"
# A receiver that takes a ZEOF only after a ZDATA of its file, empty files included.
check_batch "zmodem kit -> a strict receiver" "$xfer send ${batch[*]}" "$build/korvelt_strict_rz"
check_batch "zmodem kit -8 -> rz -e" "$xfer -8 send ${batch[*]}" "rz -q -y -e"
check_batch "zmodem kit -e -w 8192 -> rz" "$xfer -e -w 8192 send ${batch[*]}" "rz -q -y"
check_batch "zmodem kit mask -> rz" "$xfer send 'f1*' f0 big" "rz -q -y"

# ZMODEM over a pty pair, as over a null-modem cable.
socat PTY,link="$work/ttyA",raw,echo=0 PTY,link="$work/ttyB",raw,echo=0 2>/dev/null &
pty_relay=$!
for _ in $(seq 50); do [ -e "$work/ttyA" ] && [ -e "$work/ttyB" ] && break; sleep 0.1; done
pty_case() {  # pty_case LABEL SENDER RECEIVER
  fresh
  (cd "$rcv" && timeout 60 $3 <"$work/ttyB" >"$work/ttyB") &
  local receiver=$!
  (cd "$snd" && timeout 60 $2 <"$work/ttyA" >"$work/ttyA")
  wait "$receiver"
  if same_files big f1025; then pass "$1"; else fail "$1"; fi
}
pty_case "zmodem over a pty: sz -> kit" "sz -q big f1025" "$xfer receive"
pty_case "zmodem over a pty: kit -> rz" "$xfer send big f1025" "rz -q -y"
kill "$pty_relay" 2>/dev/null
wait "$pty_relay" 2>/dev/null

# YMODEM batch and YMODEM-G.
check_batch "ymodem sb -> kit" "sb -q -k ${batch[*]}" "$xfer -p ymodem receive"
check_batch "ymodem kit -> rb" "$xfer -p ymodem send ${batch[*]}" "rb -q -y"
check_batch "ymodem-g sb -> kit" "sb -q -k ${batch[*]}" "$xfer -p ymodem-g receive"
check_batch "ymodem-g kit -> kit" "$xfer -p ymodem-g send ${batch[*]}" "$xfer -p ymodem-g receive"

# XMODEM: checksum, CRC, 1K, and 1K-G between kits.
xmodem_case() {  # xmodem_case LABEL FILE SENDER RECEIVER
  fresh
  if relay "$3" "$4" && same_padded "$snd/$2" "$rcv/got"; then pass "$1 $2"; else fail "$1 $2"; fi
}
for file in f1 f128 f129 f1025; do
  xmodem_case "xmodem sx -> kit" "$file" "sx -q $file" "$xfer -p xmodem receive got"
  xmodem_case "xmodem-crc sx -> kit" "$file" "sx -q $file" "$xfer -p xmodem-crc receive got"
  xmodem_case "xmodem-1k sx -k -> kit" "$file" "sx -q -k $file" "$xfer -p xmodem-1k receive got"
  xmodem_case "xmodem kit -> rx" "$file" "$xfer -p xmodem send $file" "rx -q got"
  xmodem_case "xmodem-crc kit -> rx -c" "$file" "$xfer -p xmodem-crc send $file" "rx -q -c got"
  xmodem_case "xmodem-1k kit -> rx -c" "$file" "$xfer -p xmodem-1k send $file" "rx -q -c got"
  xmodem_case "xmodem-1kg kit -> kit" "$file" "$xfer -p xmodem-1kg send $file" "$xfer -p xmodem-1kg receive got"
done
xmodem_case "xmodem-1k kit -> rx -c" big "$xfer -p xmodem-1k send big" "rx -q -c got"
xmodem_case "xmodem-1kg kit -> kit" big "$xfer -p xmodem-1kg send big" "$xfer -p xmodem-1kg receive got"

# A line that damages bytes now and then, both ways.
check_noisy() {  # check_noisy LABEL SENDER RECEIVER
  fresh
  local files=($4)
  relay "$2" "$noise -s 7 -b -e 40000 -- $3"
  if same_files "${files[@]}"; then pass "$1"; else fail "$1"; fi
}
check_noisy "noisy zmodem sz -> kit" "sz -q big f1025" "$xfer receive" "big f1025"
check_noisy "noisy zmodem kit -> rz" "$xfer send big f1025" "rz -q -y" "big f1025"
# One byte in 2000 damaged spoils nearly every 8 KB subpacket: our sender falls back to
# small ones and finishes, against rz and against ourselves.
check_very_noisy() {  # check_very_noisy LABEL SENDER RECEIVER
  fresh
  relay "$2" "$noise -s 3 -e 2000 -- $3"
  if same_files mid f1025; then pass "$1"; else fail "$1"; fi
}
check_very_noisy "very noisy zmodem kit -8 -> rz" "$xfer -8 send mid f1025" "rz -q -y"
check_very_noisy "very noisy zmodem kit -8 -> kit" "$xfer -8 send mid f1025" "$xfer receive"
# Acknowledged protocols pay a time-out for each damaged acknowledgement: a smaller file.
check_noisy "noisy ymodem sb -> kit" "sb -q -k mid f1025" "$xfer -p ymodem receive" "mid f1025"
check_noisy "noisy ymodem kit -> rb" "$xfer -p ymodem send mid f1025" "rb -q -y" "mid f1025"

# A ZMODEM download cut in the middle keeps what arrived and is resumed by sz -r.
fresh
relay "sz -q big" "$noise -c 1500000 -- $xfer receive" >/dev/null 2>&1
partial=$(stat -c %s "$rcv/big" 2>/dev/null || echo 0)
if [ "$partial" -gt 0 ] && [ "$partial" -lt "$(stat -c %s "$snd/big")" ] && cmp -s -n "$partial" "$snd/big" "$rcv/big" &&
   relay "sz -q -r big" "$xfer -v receive" 2>"$work/resume.err" && same_files big && [ ! -e "$rcv/big_1" ]; then
  pass "zmodem resume after a dropped line ($partial bytes kept)"
else
  fail "zmodem resume after a dropped line ($partial bytes kept)"
fi
# ... and our sender resumes into rz's partial copy.
fresh
head -c 777777 "$snd/big" >"$rcv/big"
if relay "$xfer -r send big" "rz -q -r" && same_files big; then pass "zmodem kit -r -> rz -r resume"; else fail "zmodem kit -r -> rz -r resume"; fi

# A sender that aborts: the receiver stops with the remote-cancel code and keeps nothing silently.
fresh
start=$(printf '**\030B00000000000000\r\212\021')
out=$( { printf '%s' "$start"; sleep 0.3; printf '\030\030\030\030\030\030\030\030\030\030\b\b\b\b\b\b\b\b\b\b'; sleep 0.3; } |
       (cd "$rcv" && timeout 30 "$xfer" receive 2>&1 >/dev/null) )
if [[ "$out" == *"102 "* ]]; then pass "aborting sender"; else fail "aborting sender: $out"; fi

# Names with directories or absolute paths land in the receiving directory as their last part.
fresh
mkdir -p "$work/deep/a/b"
printf 'evil' >"$work/x"
printf 'cd "%s" && exec sz -q -f ../../../x "%s"\n' "$work/deep/a/b" "$work/x" >"$work/hostile.sh"
if relay "sh $work/hostile.sh" "$xfer -n receive" &&
   [ "$(cat "$rcv/x" 2>/dev/null)" = evil ] && [ "$(cat "$rcv/x_1" 2>/dev/null)" = evil ] &&
   [ "$(find "$work" -name 'x*' -not -path "$rcv/*" | wc -l)" -eq 1 ]; then
  pass "hostile names land inside the receiving directory"
else
  fail "hostile names land inside the receiving directory"
fi

# An existing file is never overwritten: the new one gets a new name.
fresh
printf 'keep me' >"$rcv/f1025"
touch -d '2000-01-01' "$snd/f1025"
if relay "sz -q -y f1025" "$xfer -n receive" && [ "$(cat "$rcv/f1025")" = "keep me" ] && cmp -s "$snd/f1025" "$rcv/f1025_1"; then
  pass "existing file kept, new one renamed"
else
  fail "existing file kept, new one renamed"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
