#!/usr/bin/env bash
# Downloads from a hostile board with the real binary, the built-in modem and automatic
# ZMODEM, under a file size limit: hostile file names, a sender that stops half way, a
# file larger than the limit, an endless file, floods of headers, and a carrier dropped
# in the middle of a file. Each ends with its code, keeps what arrived, logs it, and
# leaves the call (or, after the dropped carrier, the program) working.
set -euo pipefail
source "$(dirname "$0")/hostile_helpers.bash"

# Planted in the download path: a file and a link under names the board will offer.
printf 'planted\n' >"$down/PLANTED.TXT"
printf 'target\n' >"$e2e_work/target"
ln -s "$e2e_work/target" "$down/LINK.TXT"

hostile_start
dial 1
e2e_wait_for call "Case?" 20

# Hostile names: everything lands in the download path under a harmless name, nothing
# planted there is touched, and no control character reaches the screen or the log.
ask n
case_over n
content "$down/ESCAPED.TXT" "hostile file 1"
[ "$(find "$e2e_work" -name ESCAPED.TXT | wc -l)" = 1 ] || fail "ESCAPED.TXT outside the download path"
content "$down/passwd" "hostile file 2"
# Not compared whole: another test may add a user meanwhile; the board's bytes must not be in it.
! grep -q "hostile file" /etc/passwd || fail "/etc/passwd was written"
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

# The carrier dropped in the middle of a file: the call ends as a call ends.
ask d
transfer_error 105 15
[ "$(stat -c %s "$down/DROP.BIN")" = 8192 ] || fail "DROP.BIN is not the 8192 bytes that came"
logged " WARNING - failed download [DROP.BIN]"
hostile_quit
