#!/usr/bin/env bash
# A first start in an empty directory, a second copy while one runs, and the way out.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

dir="$e2e_work/first"
mkdir -p "$dir"
e2e_start first "$dir" "$KORVELT_BIN"
e2e_wait_for first "WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!"
e2e_wait_for first "PRESS ANY KEY TO COMMENCE CONFIGURATION"
e2e_keys first Space
e2e_wait_for first "CONFIGURATION MENU"
e2e_keys first F10
e2e_wait_for first "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_expect "configuration file size" "$(stat -c %s "$dir/KORVELT.CFG")" 3719
e2e_keys first Enter
e2e_wait_for first "KORVELT MAIN MENU"
e2e_wait_for first "Shell To Linux"
[ -e "$dir/KORVELT.RUN" ] || { echo "FAIL: no KORVELT.RUN while running" >&2; exit 1; }

# A second copy sees the first one and is declined: the first copy's lock stays.
e2e_start second "$dir" "$KORVELT_BIN"
e2e_wait_for second "KORVELT IS ALREADY RUNNING! RUN IT AGAIN? (Y/N)"
e2e_keys second n
e2e_expect "declined second copy exit code" "$(e2e_wait_exit second "$dir")" 1
[ -e "$dir/KORVELT.RUN" ] || { echo "FAIL: the running copy lost its KORVELT.RUN" >&2; exit 1; }
echo "ok: the running copy keeps its lock"

e2e_keys first F10
e2e_wait_for first "QUIT KORVELT? (Y/N)"
e2e_keys first y
e2e_expect "exit code after quitting" "$(e2e_wait_exit first "$dir")" 0
[ ! -e "$dir/KORVELT.RUN" ] || { echo "FAIL: KORVELT.RUN left behind" >&2; exit 1; }
echo "ok: no KORVELT.RUN left behind"

# The saved file starts again without the warning, straight to the banner.
e2e_start again "$dir" "$KORVELT_BIN"
e2e_wait_for again "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys again Escape
e2e_wait_for again "KORVELT MAIN MENU"
e2e_keys again Escape
e2e_wait_for again "QUIT KORVELT? (Y/N)"
e2e_keys again Enter
e2e_expect "second start exit code" "$(e2e_wait_exit again "$dir")" 0

# V and HELP work with standard output on a pipe.
e2e_expect "version" "$(cd "$dir" && "$KORVELT_BIN" V | sed -n 2p)" "KORVELT version 2.00"
"$KORVELT_BIN" HELP | grep -q "VALID PROGRAM SWITCHES :" && echo "ok: help text"
