#!/usr/bin/env bash
# A colour scheme chosen in the colour editor: the monochrome defaults show on the main
# menu, the directory screen and the status bar, and are still there after a restart, as
# is raw logging switched on in the program settings.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

# The background colours (SGR 40..47, 100..107) used on rows FIRST..LAST (columns 1..80,
# or LEFT..RIGHT) of a window, as tmux holds them.
backgrounds() {
  e2e_tmux capture-pane -e -p -t "main:$1" | sed -n "$2,$3p" | LEFT="${4:-1}" RIGHT="${5:-80}" perl -CS -ne '
    my ($bg, $column) = (40, 0);
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        for my $p (split /;/, ($1 eq "" ? "0" : $1)) {
          if ($p == 0 || $p == 49) { $bg = 40 }
          elsif (($p >= 40 && $p <= 47) || ($p >= 100 && $p <= 107)) { $bg = $p }
        }
      } elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) {
      } else {
        s/^(.)//s; next if $1 eq "\n"; $column++;
        $seen{$bg} = 1 if $column >= $ENV{LEFT} && $column <= $ENV{RIGHT};
      }
    }
    END { print "$_\n" for sort keys %seen }' | tr '\n' ' '
}

# expect_backgrounds DESCRIPTION NAME FIRST LAST WANTED UNWANTED [LEFT RIGHT]
expect_backgrounds() {
  local seen; seen="$(backgrounds "$2" "$3" "$4" "${7:-1}" "${8:-80}")"
  for want in $5; do
    [[ " $seen " == *" $want "* ]] || { echo "FAIL: $1: no background $want (saw $seen)" >&2; e2e_screen "$2" >&2; exit 1; }
  done
  for unwanted in $6; do
    [[ " $seen " != *" $unwanted "* ]] || { echo "FAIL: $1: background $unwanted still shown (saw $seen)" >&2; exit 1; }
  done
  echo "ok: $1"
}

dir="$e2e_work/colours"
e2e_first_start first "$dir"
# The colour scheme: the menu on blue (44), the highlighted topic on red (41).
expect_backgrounds "main menu in colour" first 2 24 "44 41" ""

e2e_keys first F2
e2e_wait_for first "CONFIGURATION MENU"
e2e_keys first F3
e2e_wait_for first "SELECT ITEM TO ALTER"
e2e_wait_for first "This is a directory"
e2e_keys first F4
sleep 0.3
# The example panel shows the working copy at once: no blue menu any more.
expect_backgrounds "example panel in monochrome" first 2 10 "40 47" "44" 3 41
e2e_keys first F10
e2e_wait_for first "CONFIGURATION MENU"
# Raw logging on, from the program settings.
e2e_keys first F6
e2e_wait_for first "Raw logging is OFF"
e2e_keys first F3
e2e_wait_for first "Raw logging is ON"
e2e_keys first F10
e2e_wait_for first "Accept these settings? (Y/N)"
e2e_keys first y
e2e_wait_for first "CONFIGURATION MENU"
e2e_keys first F9
e2e_wait_for first "Saving configuration to disk"
e2e_keys first F10
e2e_wait_for first "KORVELT MAIN MENU"
# Monochrome: the menu on black, the highlighted topic white on light grey (47).
expect_backgrounds "main menu in monochrome" first 2 24 "40 47" "44 41"
e2e_keys first F10
e2e_wait_for first "QUIT KORVELT? (Y/N)"
e2e_keys first y
e2e_expect "exit code" "$(e2e_wait_exit first "$dir")" 0
e2e_expect "colour bytes saved" "$(od -An -tu1 -j3542 -N19 "$dir/KORVELT.CFG" | tr -s " \n" "  ")" \
  " 0 7 15 7 15 15 15 7 15 15 0 7 0 7 15 0 1 0 7 "

e2e_expect "raw logging saved" "$(od -An -tu1 -j3687 -N1 "$dir/KORVELT.CFG" | tr -d ' ')" 1

# After a restart the scheme is still there on every screen.
e2e_start again "$dir" "$KORVELT_BIN"
e2e_wait_for again "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys again Enter
e2e_wait_for again "KORVELT MAIN MENU"
expect_backgrounds "main menu after a restart" again 2 24 "40 47" "44 41"
e2e_keys again F2
e2e_wait_for again "CONFIGURATION MENU"
e2e_keys again F6
e2e_wait_for again "Raw logging is ON"
e2e_keys again Escape
e2e_wait_for again "Accept these settings? (Y/N)"
e2e_keys again n
e2e_wait_for again "CONFIGURATION MENU"
e2e_keys again Escape
e2e_wait_for again "KORVELT MAIN MENU"
e2e_keys again F1
e2e_wait_for again "Dialling Directory"
expect_backgrounds "directory screen in monochrome" again 1 24 "40 47" "44 41"
e2e_keys again Escape
e2e_wait_for again "KORVELT MAIN MENU"
e2e_keys again F3
e2e_wait_for again "Terminal       F1 for HELP - ESC exits"
expect_backgrounds "status bar in monochrome" again 25 25 "47" "41"
e2e_keys again Escape
e2e_wait_for again "KORVELT MAIN MENU"
e2e_keys again F10
e2e_wait_for again "QUIT KORVELT? (Y/N)"
e2e_keys again y
e2e_expect "exit code after the restart" "$(e2e_wait_exit again "$dir")" 0
