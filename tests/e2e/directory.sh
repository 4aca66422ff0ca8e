#!/usr/bin/env bash
# The dialling directory from the main menu: a new entry, the editor, the printout, and the file.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

dir="$e2e_work/directory"
mkdir -p "$dir"
e2e_start dir "$dir" "KORVELT_PRINTER='$dir/printer.txt' $KORVELT_BIN"
e2e_wait_for dir "PRESS ANY KEY TO COMMENCE CONFIGURATION"
e2e_keys dir Space
e2e_wait_for dir "CONFIGURATION MENU"
e2e_keys dir F10
e2e_wait_for dir "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys dir Enter
e2e_wait_for dir "KORVELT MAIN MENU"
e2e_keys dir F1
e2e_wait_for dir "Dialling Directory KORVELT.PHN"
e2e_expect "new directory size" "$(stat -c %s "$dir/KORVELT.PHN")" 111

e2e_keys dir n
e2e_keys dir e
e2e_wait_for dir "EDIT CURRENT DIRECTORY ENTRY"
e2e_wait_for dir "Enter name :"
e2e_keys dir -l "Sunset BBS"
e2e_keys dir Enter
e2e_wait_for dir "Enter number :"
e2e_keys dir -l "bbs.example:23"
e2e_keys dir Escape
e2e_wait_for dir "Save this directory entry? (Y/N)"
e2e_keys dir y
e2e_wait_for dir "Sunset BBS"
# The screen can show the entry a moment before its save (synced to the disk) is in place.
for _ in $(seq 50); do [ "$(head -c 10 "$dir/KORVELT.PHN" | tr -d '\0')" = "Sunset BBS" ] && break; sleep 0.1; done
e2e_expect "directory size after the edit" "$(stat -c %s "$dir/KORVELT.PHN")" 222
e2e_expect "name in the file" "$(head -c 10 "$dir/KORVELT.PHN")" "Sunset BBS"

e2e_keys dir p
for _ in $(seq 50); do grep -q "total number of 0 calls" "$dir/printer.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "Sunset BBS" "$dir/printer.txt" && echo "ok: the printout lists the entry"

e2e_keys dir Escape
e2e_wait_for dir "KORVELT MAIN MENU"
e2e_keys dir F10
e2e_wait_for dir "QUIT KORVELT? (Y/N)"
e2e_keys dir y
e2e_expect "exit code" "$(e2e_wait_exit dir "$dir")" 0
