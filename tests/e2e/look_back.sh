#!/usr/bin/env bash
# Looking back over a call to the demo board with raw logging and buffer dumping on:
# ALT-V shows the lines that scrolled off, ALT-S and ALT-G keep the screen, the colour
# snapshot viewed from the main menu is the screen it was taken from, the raw log replayed
# at delay 0 ends on the same cells and colours as the live call, and AUTO.BUF is written
# when the program ends.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"

build="${KORVELT_BUILD_DIR:-$(dirname "$KORVELT_BIN")}"
dir="$e2e_work/lookback"
mkdir -p "$dir"
"$KORVELT_SOURCE_DIR/tools/demo_setup.sh" "$build" "$dir" $$ >/dev/null

# Rows 1..24 as cells "character foreground background", as tmux holds them. The
# foreground of a blank is not shown, so it is left out; default colours are light grey
# on black, as the console draws them. Blanks after a row's last character are left out:
# how tmux keeps them depends on how the terminal library chose to draw them (a coloured
# blank at the end of a row drawn on its own comes back without its colour), while the
# program's own cells are the same (the replay tests compare those).
cells() {
  e2e_tmux capture-pane -e -p -t "main:$1" | head -24 | perl -CS -ne '
    chomp; my ($fg, $bg, $bold, @out) = (37, 40, 0);
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        for my $p (split /;/, ($1 eq "" ? "0" : $1)) {
          if ($p == 0) { ($fg, $bg, $bold) = (37, 40, 0) }
          elsif ($p == 1) { $bold = 1 }
          elsif ($p == 22) { $bold = 0 }
          elsif ($p == 39) { $fg = 37 } elsif ($p == 49) { $bg = 40 }
          elsif (($p >= 30 && $p <= 37) || ($p >= 90 && $p <= 97)) { $fg = $p }
          elsif (($p >= 40 && $p <= 47) || ($p >= 100 && $p <= 107)) { $bg = $p }
        }
      } elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) {
      } else {
        s/^(.)//s; my $c = $1;
        push @out, $c eq " " ? " -:$bg" : "$c$fg$bold:$bg";
      }
    }
    pop @out while @out && $out[-1] =~ /^ /;
    print join("", @out), "\n";'
}

# same_cells DESCRIPTION ACTUAL EXPECTED: the differing rows are shown on failure.
same_cells() {
  if [ "$2" == "$3" ]; then echo "ok: $1"; return 0; fi
  echo "FAIL: $1; rows that differ (got, then expected):" >&2
  diff <(echo "$2") <(echo "$3") | grep '^[<>]' | head -6 | cut -c1-400 >&2
  exit 1
}

e2e_first_start lb "$dir"
e2e_keys lb F10
e2e_wait_for lb "QUIT KORVELT? (Y/N)"
e2e_keys lb y
e2e_expect "first run's exit code" "$(e2e_wait_exit lb "$dir")" 0
rm -f "$dir/.exit-lb"
# Buffer dumping (offset 3686) and raw logging (3687) on.
printf '\001\001' | dd of="$dir/KORVELT.CFG" bs=1 seek=3686 conv=notrunc status=none

e2e_start lb2 "$dir" "$KORVELT_BIN"
e2e_wait_for lb2 "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys lb2 Enter
e2e_wait_for lb2 "KORVELT MAIN MENU"
e2e_keys lb2 F1
e2e_wait_for lb2 "KORVELT Demo Board (ANSI)"
e2e_keys lb2 Down
e2e_wait_for lb2 "System Name  KORVELT Demo Board (ANSI)"
e2e_keys lb2 d
e2e_wait_for lb2 "NEW SYSTEM BEING CONTACTED" 20
e2e_keys lb2 n
e2e_wait_for lb2 "Display: (T)eletype"
e2e_keys lb2 a
e2e_wait_for lb2 "What is your name?"
e2e_keys lb2 -l "Tester"
e2e_keys lb2 Enter
e2e_wait_for lb2 "Password:"
e2e_keys lb2 -l "secret"
e2e_keys lb2 Enter
e2e_wait_for lb2 "Press ENTER to continue"
e2e_keys lb2 Enter
e2e_wait_for lb2 "new messages since your last call (Y/N)?"
e2e_keys lb2 n
e2e_wait_for lb2 "Command?"
sleep 1
live="$(cells lb2)"

e2e_keys lb2 M-v
e2e_wait_for lb2 "SCROLL BACK DISPLAY"
e2e_keys lb2 Home
e2e_wait_for lb2 "CONNECT"
echo "ok: ALT-V shows the connect line that scrolled off"
e2e_keys lb2 Escape
sleep 0.5
same_cells "the screen after the viewer" "$(cells lb2)" "$live"

e2e_keys lb2 M-s
e2e_wait_for lb2 "SCREEN SAVED TO SNAPSHOT FILE"
sleep 1.5
grep -q "Command?" "$dir/KORVELT.SNP" && echo "ok: the text snapshot holds the screen"
e2e_expect "text snapshot size in lines" "$(wc -l <"$dir/KORVELT.SNP")" 25

e2e_keys lb2 M-g
e2e_wait_for lb2 "SCREEN SAVED TO SNAPSHOT FILE"
sleep 1.5
e2e_expect "colour snapshot size" "$(stat -c %s "$dir/KORVELT.BIN")" 4000

e2e_keys lb2 M-h
e2e_wait_for lb2 "HANG UP - ARE YOU SURE? (Y/N)"
e2e_keys lb2 y
e2e_wait_for lb2 "Dialling Directory" 20
e2e_keys lb2 Escape
e2e_wait_for lb2 "KORVELT MAIN MENU"

e2e_keys lb2 F6
e2e_wait_for lb2 "Command?"
sleep 0.5
same_cells "the colour snapshot viewed from the menu" "$(cells lb2)" "$live"
e2e_keys lb2 Escape
e2e_wait_for lb2 "KORVELT MAIN MENU"

e2e_keys lb2 F7
e2e_wait_for lb2 "RAW LOG FILE VIEWER MENU"
e2e_keys lb2 Enter
e2e_wait_for lb2 "ANSI RAW LOG FILE VIEWER (F1 FOR HELP)"
e2e_keys lb2 + + +
e2e_wait_for lb2 "0  ms delay"
e2e_wait_for lb2 "Command?"
sleep 1
same_cells "the replayed screen, cell by cell with colours" "$(cells lb2)" "$live"
e2e_keys lb2 Space
e2e_wait_for lb2 "RAW LOG FILE VIEWER MENU"
e2e_keys lb2 Escape
e2e_wait_for lb2 "KORVELT MAIN MENU"

e2e_keys lb2 F8
e2e_wait_for lb2 "SCROLL BACK DISPLAY"
e2e_wait_for lb2 "Command?"
e2e_keys lb2 Escape
e2e_wait_for lb2 "KORVELT MAIN MENU"
e2e_keys lb2 F10
e2e_wait_for lb2 "QUIT KORVELT? (Y/N)"
e2e_keys lb2 y
e2e_expect "exit code" "$(e2e_wait_exit lb2 "$dir")" 0
grep -q "Hello, Tester." "$dir/AUTO.BUF" && echo "ok: AUTO.BUF holds the call's lines"
