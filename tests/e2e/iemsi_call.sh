#!/usr/bin/env bash
# IEMSI with the real binary and the demo board: the board's IEMSI entry logs on with no
# typing (the status message, the board's greeting by the packet's name, the log lines),
# the password goes to no file; then the packet is edited from the configuration menu and
# the next call logs on under the new name.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
source_dir="${KORVELT_SOURCE_DIR:?}"

dir="$e2e_work/demo"
e2e_demo_setup "$dir"
e2e_expect "KORVELT.IEM is its owner's alone" "$(stat -c %a "$dir/KORVELT.IEM")" 600

call_iemsi_entry() {  # call_iemsi_entry EXPECTED_NAME
  e2e_keys call F1
  e2e_wait_for call "KORVELT Demo Board (IEMSI)"
  for _ in 1 2 3 4 5 6; do e2e_keys call Down; done
  e2e_wait_for call "IEMSI Session KORVELT DEMO BOARD"
  e2e_keys call d
  e2e_wait_for call "CONNECT" 20
  # The board starts IEMSI at once, and is answered at once: the negotiation's message may
  # come before, under or after a first call's capture question and name box.
  local screen asked="" named="" told=""
  if [ "${2:-}" != first ]; then asked=1 named=1; fi
  for _ in $(seq 300); do
    screen="$(e2e_screen call)"
    case "$screen" in *"ATTEMPTING IEMSI NEGOTIATION - PLEASE WAIT!"*) told=1 ;; esac
    if [ -z "$asked" ] && grep -qF "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" <<<"$screen"; then
      e2e_keys call y
      asked=1
    elif [ -n "$asked" ] && [ -z "$named" ] && grep -qF "CAPTURE FILE NAME" <<<"$screen"; then
      e2e_keys call Enter
      named=1
    fi
    [ -n "$told" ] && [ -n "$named" ] && break
    sleep 0.05
  done
  [ -n "$told" ] || { e2e_screen call >&2; echo "FAIL: the IEMSI message never showed" >&2; exit 1; }
  [ -n "$named" ] || { e2e_screen call >&2; echo "FAIL: the capture question and name box did not come" >&2; exit 1; }
  echo "ok: the IEMSI message showed"
  e2e_wait_for call "Hello, $1. You are caller number 1 today." 25
  e2e_wait_for call "Press ENTER to continue"
  e2e_keys call Enter
  e2e_wait_for call "new messages since your last call (Y/N)?"
  e2e_keys call n
  e2e_wait_for call "Command?"
  e2e_keys call g
  e2e_wait_for call "Log off now (Y/N)?"
  e2e_keys call y
  e2e_wait_for call "Dialling Directory KORVELT.PHN" 15
  e2e_keys call Escape
  e2e_wait_for call "KORVELT MAIN MENU"
}

e2e_first_start call "$dir"
call_iemsi_entry "YOUR NAME" first
e2e_screen call >/dev/null
grep -q "IEMSI negotiation started." "$dir/KORVELT.LOG" && echo "ok: the log has the negotiation's start"
grep -q "IEMSI log on completed." "$dir/KORVELT.LOG" || { echo "FAIL: no log on line in KORVELT.LOG" >&2; cat "$dir/KORVELT.LOG" >&2; exit 1; }
echo "ok: the log has the log on"
ls "$dir"/*.CAP >/dev/null && echo "ok: a capture was written"
# The entry's password is SESAME: only the directory itself holds it.
if grep -rl "SESAME" "$dir" --exclude=KORVELT.PHN --exclude='.*' | grep -q .; then
  echo "FAIL: the password is in a file written by KORVELT" >&2
  exit 1
fi
echo "ok: the password is in no log, capture or error file"

# The packet from the configuration menu: its name, then F10, and ESC saves the list.
e2e_keys call F2
e2e_wait_for call "CONFIGURATION MENU"
e2e_keys call F8
e2e_wait_for call "Select the IEMSI session packet to be edited or press ESC to"
e2e_wait_for call "KORVELT DEMO BOARD"
e2e_keys call Enter
e2e_wait_for call "EDIT IEMSI SETTINGS"
e2e_keys call Down
e2e_wait_for call "This is the name you log on under"
for _ in 1 2 3 4 5; do e2e_keys call BSpace; done
e2e_keys call -l "anne smith"
e2e_keys call F10
e2e_wait_for call "Select the IEMSI session packet"
e2e_keys call Escape
e2e_wait_for call "CONFIGURATION MENU"
grep -q "ANNE SMITH" "$dir/KORVELT.IEM" && echo "ok: the edited packet is saved in upper case"
e2e_expect "KORVELT.IEM stays private" "$(stat -c %a "$dir/KORVELT.IEM")" 600
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"

call_iemsi_entry "ANNE SMITH"
echo "ok: IEMSI log-on"
