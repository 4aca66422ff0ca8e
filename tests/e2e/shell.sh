#!/usr/bin/env bash
# The main menu's shell: the notice and the prompt, a command typed there, EXIT back to
# the menu with the screen as it was.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

dir="$e2e_work/shell"
e2e_first_start first "$dir"
e2e_keys first F9
e2e_wait_for first "Enter EXIT to return to KORVELT..."
e2e_keys first -l 'echo "$PROMPT" > shelled.txt'
e2e_keys first Enter
e2e_keys first -l "exit"
e2e_keys first Enter
e2e_wait_for first "KORVELT MAIN MENU"
e2e_expect "PROMPT inside the shell" "$(cat "$dir/shelled.txt")" '[KORVELT] $p$g'
e2e_keys first F10
e2e_wait_for first "QUIT KORVELT? (Y/N)"
e2e_keys first y
e2e_expect "exit code" "$(e2e_wait_exit first "$dir")" 0
