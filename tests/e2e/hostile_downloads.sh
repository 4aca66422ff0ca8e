#!/usr/bin/env bash
# Downloads from a hostile board with the real binary, the built-in modem and automatic
# ZMODEM, under a file size limit: hostile file names, a sender that stops half way, a
# file larger than the limit, an endless file and floods of headers, external programs
# that never exit or do not exist, a script whose DELETE follows a failed UPLOAD, and a
# carrier dropped in the middle of a file. Each ends with its code, keeps what arrived,
# logs it, and leaves the call (or the program, after the dropped call) working.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
limit=524288  # bytes any file of the program may reach (RLIMIT_FSIZE)

dir="$e2e_work/hostile"
down="$dir/DOWNLOAD"
mkdir -p "$dir" "$down" "$dir/UPLOAD" "$dir/SCRIPTS"
"$build/hostile_board" --port-file "$dir/.port" --parent $$ 2>"$e2e_work/board.log" &
for _ in $(seq 50); do [ -s "$dir/.port" ] && break; sleep 0.1; done
"$build/demo_directory" "$dir/KORVELT.PHN" "$(cat "$dir/.port")" 1 >/dev/null

# Planted in the download path: a file and a link under names the board will offer.
printf 'planted\n' >"$down/PLANTED.TXT"
printf 'target\n' >"$e2e_work/target"
ln -s "$e2e_work/target" "$down/LINK.TXT"
passwd_sum="$(sha256sum /etc/passwd)"

# Slots 7 and 8: a program that never exits, one that fails, one that does not exist.
ptl_string() {  # ptl_string OFFSET TEXT
  printf "\\$(printf '%03o' ${#2})%s" "$2" | dd of="$dir/KORVELT.PTL" bs=1 seek="$1" conv=notrunc status=none
}
head -c 1590 /dev/zero >"$dir/KORVELT.PTL"
printf '\010' | dd of="$dir/KORVELT.PTL" bs=1 seek=1 conv=notrunc status=none
printf 'W' | dd of="$dir/KORVELT.PTL" bs=1 seek=531 conv=notrunc status=none
ptl_string 532 "Waits forever"
ptl_string 548 "false"
ptl_string 804 "sleep 987"
printf 'M' | dd of="$dir/KORVELT.PTL" bs=1 seek=1061 conv=notrunc status=none
ptl_string 1062 "Missing"
ptl_string 1334 "no-such-protocol-program"

# The first entry's script: an upload the board refuses, then a DELETE that must delete
# nothing; a download, then a DELETE that deletes.
cat >"$dir/SCRIPTS/DEMO.SPT" <<'SCRIPT'
RECEIVE "Case?"
SEND "u"
UPLOAD "MAIL.PKT"
DELETE "MAIL.PKT"
RECEIVE "Case u is over."
SEND "n"
DOWNLOAD
DELETE "SENT.PKT"
RECEIVE "Case n is over."
SEND "q"
SCRIPT
printf 'mail\n' >"$dir/UPLOAD/MAIL.PKT"
printf 'sent\n' >"$dir/UPLOAD/SENT.PKT"

# On a failure the session log and the board's trace are shown as well.
trap 'status=$?; if [ $status -ne 0 ]; then cat "$dir/KORVELT.LOG" "$e2e_work/board.log" >&2 || true; fi; e2e_cleanup' EXIT
fail() {
  echo "FAIL: $*" >&2
  e2e_screen call >&2
  exit 1
}
logged() {  # logged TEXT: the session log holds the line
  grep -qF -- "$1" "$dir/KORVELT.LOG" || { cat "$dir/KORVELT.LOG" >&2; fail "not in KORVELT.LOG: $1"; }
  echo "ok: logged: $1"
}
content() {  # content FILE TEXT
  [ "$(cat "$1" 2>/dev/null)" = "$2" ] || { ls -la "$down" >&2; fail "$1 does not hold '$2'"; }
}
# transfer_error CODE [SECONDS]: the error window of the kit's code, closed with a key,
# and the error report that follows (it goes by itself).
transfer_error() {
  e2e_wait_for call "Error during processing ($1)" "${2:-10}"
  echo "ok: the error window shows code $1"
  e2e_keys call Enter
  e2e_wait_for call "COULD NOT DOWNLOAD" 10
}
case_over() {  # case_over KEY: the board's menu after the case, the call still up
  e2e_wait_for call "Case $1 is over." 15
  e2e_tmux clear-history -t main:call
  e2e_keys call x
  e2e_wait_for call "Case?"
}
ask() {  # ask KEY
  e2e_tmux clear-history -t main:call
  e2e_keys call "$1"
}
dial() {  # dial DOWNS: the entry that many rows below the first
  e2e_keys call F1
  e2e_wait_for call "KORVELT Demo Board (script)"
  for _ in $(seq "$1"); do e2e_keys call Down; done
  e2e_keys call d
  local screen
  for _ in $(seq 200); do
    screen="$(e2e_screen call)"
    case "$screen" in
      *"TURN CAPTURE FILE ON? (Y/N)"*) e2e_keys call n; return 0 ;;
      *"Case?"*) return 0 ;;
    esac
    sleep 0.1
  done
}

e2e_first_start call "$dir"
e2e_keys call F10
e2e_wait_for call "QUIT KORVELT? (Y/N)"
e2e_keys call y
e2e_expect "exit code" "$(e2e_wait_exit call "$dir")" 0
printf '\001' | dd of="$dir/KORVELT.CFG" bs=1 seek=3661 conv=notrunc status=none  # automatic ZMODEM
rm -f "$dir/.exit-call"
e2e_tmux kill-window -t main:call
e2e_start call "$dir" prlimit --fsize=$limit "$KORVELT_BIN"
e2e_wait_for call "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys call Enter
e2e_wait_for call "KORVELT MAIN MENU"

# The script: UPLOAD refused, DELETE deletes nothing; DOWNLOAD, DELETE deletes.
dial 0
e2e_wait_for call "Error during processing (102)" 20
e2e_keys call Enter
e2e_wait_for call "COULD NOT UPLOAD" 10
e2e_wait_for call "Dialling Directory" 30
content "$dir/UPLOAD/MAIL.PKT" "mail"
echo "ok: a DELETE after a failed UPLOAD deletes nothing"
[ ! -e "$dir/UPLOAD/SENT.PKT" ] || fail "the DELETE after a good DOWNLOAD did not delete"
logged " SENT.PKT deleted"
if grep -qF "MAIL.PKT deleted" "$dir/KORVELT.LOG"; then fail "MAIL.PKT logged as deleted"; fi
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"
rm -f "$down"/* 2>/dev/null || true
printf 'planted\n' >"$down/PLANTED.TXT"
ln -s "$e2e_work/target" "$down/LINK.TXT"

dial 1
e2e_wait_for call "Case?" 20

# Hostile names: everything lands in the download path under a harmless name, nothing
# planted there is touched, and no control character reaches the screen or the log.
ask n
case_over n
content "$down/ESCAPED.TXT" "hostile file 1"
[ "$(find "$e2e_work" -name ESCAPED.TXT | wc -l)" = 1 ] || fail "ESCAPED.TXT outside the download path"
content "$down/passwd" "hostile file 2"
[ "$(sha256sum /etc/passwd)" = "$passwd_sum" ] || fail "/etc/passwd changed"
long="$(printf 'L%.0s' $(seq 251)).TXT"
content "$down/$long" "hostile file 3"
content "$down/$(printf 'L%.0s' $(seq 249))_1.TXT" "hostile file 4"
content "$down/_[2J_[31mRED.TXT" "hostile file 5"
content "$down/CR_LF_BEL_.TXT" "hostile file 6"
content "$down/WIN.TXT" "hostile file 7"
content "$down/PLANTED.TXT" "planted"
content "$down/PLANTED_1.TXT" "hostile file 8"
content "$down/planted_2.txt" "hostile file 9"
content "$e2e_work/target" "target"
[ -L "$down/LINK.TXT" ] || fail "the planted link was replaced"
content "$down/LINK_1.TXT" "hostile file 10"
content "$down/UNNAMED" "hostile file 11"
echo "ok: hostile names land in the download path, nothing planted is touched"
logged " - Download [_[2J_[31mRED.TXT]"
if LC_ALL=C grep -q $'[\x01-\x09\x0b\x0c\x0e-\x1f\x7f]' "$dir/KORVELT.LOG"; then fail "control characters in the log"; fi
echo "ok: no control character in the log"
e2e_screen call | grep -q "Case?" || fail "the screen was cleared by a name"

# A sender that stops half way: ESC ends the wait; the part that came is kept.
ask s
e2e_wait_for call "STALL.BIN" 10
e2e_wait_for call "4096" 10
sleep 1
e2e_keys call Escape
transfer_error 101 3
case_over s
[ "$(stat -c %s "$down/STALL.BIN")" = 4096 ] || fail "STALL.BIN is not the 4096 bytes that came"
logged " WARNING - failed download [STALL.BIN]"

# A file larger than the program may write: the write fails (no signal ends the program),
# the transfer ends with the kit's code, and what fitted is kept.
ask l
transfer_error 108 20
case_over l
size="$(stat -c %s "$down/LARGE.BIN")"
[ "$size" -gt 0 ] && [ "$size" -le $limit ] || fail "LARGE.BIN holds $size bytes"
logged " WARNING - failed download [LARGE.BIN]"

# An endless file: ESC ends it at once.
ask i
e2e_wait_for call "ENDLESS.BIN" 10
sleep 1
e2e_keys call Escape
transfer_error 101 2
case_over i
[ -s "$down/ENDLESS.BIN" ] || fail "ENDLESS.BIN was not kept"
logged " WARNING - failed download [ENDLESS.BIN]"

# Floods: the transfer ends by itself, by its error count, long before the flood would.
for flood in r g o; do
  ask "$flood"
  transfer_error 104 15
  case_over "$flood"
done
echo "ok: floods of ZRQINIT, bad headers and repeated offers end the transfer"

# External programs through the pty bridge: ESC ends one that never exits; a missing
# one is reported; the call stays up.
ask x
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call w Enter
e2e_wait_for call "Running sleep on the line - ESC ends it" 5
sleep 0.5
e2e_keys call Escape
e2e_wait_for call "COULD NOT DOWNLOAD" 10
logged " Attempt to download failed!"
pgrep -f "^sleep 987$" >/dev/null && fail "the external program still runs"
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call m Enter
e2e_wait_for call "NO-SUCH-PROTOCOL-PROGRAM NOT FOUND!" 5
e2e_wait_for call "COULD NOT DOWNLOAD" 10
ask x
e2e_wait_for call "Case?"
echo "ok: the call is still up after the external programs"

# The carrier dropped in the middle of a file: the call ends as a call ends.
ask d
transfer_error 105 15
e2e_wait_for call "Dialling Directory" 15
[ "$(stat -c %s "$down/DROP.BIN")" = 8192 ] || fail "DROP.BIN is not the 8192 bytes that came"
logged " WARNING - failed download [DROP.BIN]"
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"
e2e_keys call F10
e2e_wait_for call "QUIT KORVELT? (Y/N)"
e2e_keys call y
e2e_expect "exit code" "$(e2e_wait_exit call "$dir")" 0
