#!/usr/bin/env bash
# Macros in the real binary: written in the editor, kept in KORVELT.MAC, a macro key
# that runs a command from the main menu, and MACRO= replacing KEYS= at start-up.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

dir="$e2e_work/macros"
e2e_first_start first "$dir"

e2e_keys first F5
e2e_wait_for first "MACRO STRINGS"
e2e_wait_for first "CTRL-F10"
e2e_keys first -l "[@touch made.txt]"
e2e_keys first Down
e2e_keys first -l " [F10]y"  # the blank ends the banner when the macro starts the program
e2e_keys first F10
e2e_wait_for first "KORVELT MAIN MENU"
e2e_expect "macro file size" "$(stat -c %s "$dir/KORVELT.MAC")" 4020

# ALT-F1 at the main menu runs its command; the menu comes back.
e2e_keys first M-F1
for _ in $(seq 50); do [ -e "$dir/made.txt" ] && break; sleep 0.1; done
[ -e "$dir/made.txt" ] || { echo "FAIL: the macro's command did not run" >&2; e2e_screen first >&2; exit 1; }
echo "ok: the macro's command ran"
e2e_wait_for first "KORVELT MAIN MENU"

# ALT-F2 types a blank (nothing at the menu), F10 and y: the quit question is answered.
e2e_keys first M-F2
e2e_expect "exit code after the quitting macro" "$(e2e_wait_exit first "$dir")" 0

# MACRO=2 replaces the KEYS= text, which would have opened the macro editor.
e2e_start second "$dir" "$KORVELT_BIN" "KEYS=[F5]" "MACRO=2"
e2e_expect "exit code of MACRO=2" "$(e2e_wait_exit second "$dir")" 0
if grep -q "MACRO STRINGS" <(e2e_screen second); then echo "FAIL: KEYS= was used" >&2; exit 1; fi
echo "ok: MACRO= replaced KEYS="
