#!/usr/bin/env bash
# A script on a call to a hostile board, with the real binary: its UPLOAD is refused, and
# the DELETE after it deletes nothing; after its DOWNLOAD a DELETE deletes. External
# protocol programs on the call: ESC ends one that never exits, through the line bridge;
# one that does not exist is reported; the call stays up.
set -euo pipefail
source "$(dirname "$0")/hostile_helpers.bash"

# Slot 7 fails on upload and never exits on download; slot 8 does not exist.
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

# Automatic ZMODEM stays on: the board's start that reaches the driver just before the
# script's DOWNLOAD must go to that transfer, not start a second one after it.
hostile_start

# The script: UPLOAD refused, DELETE deletes nothing; DOWNLOAD, DELETE deletes.
dial 0
transfer_error 102 20 UPLOAD
e2e_wait_for call "Dialling Directory" 30
content "$dir/UPLOAD/MAIL.PKT" "mail"
echo "ok: a DELETE after a failed UPLOAD deletes nothing"
[ ! -e "$dir/UPLOAD/SENT.PKT" ] || fail "the DELETE after a good DOWNLOAD did not delete"
logged " SENT.PKT deleted"
if grep -qF "MAIL.PKT deleted" "$dir/KORVELT.LOG"; then fail "MAIL.PKT logged as deleted"; fi
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"

dial 1
e2e_wait_for call "Case?" 20

# External programs through the line bridge: ESC ends one that never exits; a missing
# one is reported; the call stays up.
ask x
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call w
e2e_wait_for call "Running sleep on the line - ESC ends it" 5
sleep 0.5
e2e_keys call Escape
e2e_wait_for call "COULD NOT DOWNLOAD" 10
logged " Attempt to download failed!"
pgrep -f "^sleep 987$" >/dev/null && fail "the external program still runs"
e2e_keys call NPage
e2e_wait_for call "Protocol Download Menu"
e2e_keys call m
e2e_wait_for call "NO-SUCH-PROTOCOL-PROGRAM NOT FOUND!" 5
e2e_wait_for call "COULD NOT DOWNLOAD" 10
e2e_keys call PPage
e2e_wait_for call "Protocol Upload Menu"
e2e_keys call w
e2e_wait_for call "COULD NOT UPLOAD" 10
logged " Attempt to upload failed!"
ask x
e2e_wait_for call "Case?"
echo "ok: the call is still up after the external programs"

e2e_keys call q
hostile_quit
