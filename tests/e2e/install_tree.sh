#!/usr/bin/env bash
# cmake --install into a prefix that is then moved elsewhere: the files land where a
# Debian program keeps them, the manual pages read without warnings, --help and
# --version answer, and the installed demo board, found beside its own prefix, takes a
# call from the installed program, logging on with the installed demo script.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"

cmake --install "$build" --prefix "$e2e_work/staged" >/dev/null
mv "$e2e_work/staged" "$e2e_work/moved"
prefix="$e2e_work/moved"

for file in bin/korvelt bin/korvelt-demo-board lib/korvelt/demo_board lib/korvelt/demo_directory \
            lib/korvelt/demo_setup.sh lib/korvelt/DEMO.SPT lib/korvelt/DEMO.LUA share/man/man1/korvelt.1.gz share/man/man1/korvelt-demo-board.1.gz \
            share/doc/korvelt/README.md; do
  [ -e "$prefix/$file" ] || { echo "FAIL: $file was not installed" >&2; exit 1; }
done
for program in bin/korvelt bin/korvelt-demo-board; do
  [ -x "$prefix/$program" ] || { echo "FAIL: $program is not executable" >&2; exit 1; }
done
echo "ok: the installed files"

# The pages as man shows them in an 80-column terminal, every troff warning (w) switched on.
for page in korvelt korvelt-demo-board; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  e2e_expect "warnings of the $page page" "$warnings" ""
done
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/korvelt.1.gz" 2>/dev/null | grep -q "KORVELT_COM1" \
  && echo "ok: the page renders"

e2e_expect "--version" "$("$prefix/bin/korvelt" --version)" "korvelt 2.00"
e2e_expect "the demo's --version" "$("$prefix/bin/korvelt-demo-board" --version)" "korvelt 2.00"
"$prefix/bin/korvelt" --help | head -1 | grep -qx "Usage: korvelt \[SWITCH\]..." && echo "ok: --help"
"$prefix/bin/korvelt-demo-board" --help | grep -q "^Usage: korvelt-demo-board" && echo "ok: the demo's --help"
e2e_expect "V" "$("$prefix/bin/korvelt" V | sed -n 2p)" "KORVELT version 2.00"

# The installed demo board, started through a link on PATH as a user might make one.
mkdir -p "$e2e_work/path"
ln -s "$prefix/bin/korvelt-demo-board" "$e2e_work/path/korvelt-demo-board"
demo="$e2e_work/demo"
KORVELT_BIN="env KORVELT_DEMO_DIR=$demo DEMO_BOARD_PORT=0 PATH=$e2e_work/path:/usr/bin:/bin korvelt-demo-board"
# The demo writes its own first configuration, automatic ZMODEM on: no first-start menu.
e2e_start call "$e2e_work" "$KORVELT_BIN"
e2e_wait_for call "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
e2e_keys call Enter
e2e_wait_for call "KORVELT MAIN MENU"
[ -s "$demo/KORVELT.PHN" ] && [ -s "$demo/KORVELT.CFG" ] && echo "ok: the demo directory"
e2e_expect "automatic ZMODEM in the demo's first configuration" \
  "$(od -An -tu1 -j3661 -N1 "$demo/KORVELT.CFG" | tr -d ' ')" 1
e2e_keys call F1
e2e_wait_for call "System Name  KORVELT Demo Board (script)"
e2e_keys call d
e2e_wait_for call "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 20
e2e_keys call n
# The whole log-on takes well under a second on loopback: the greeting may come and go
# between two looks at the screen, so the capture it ends with is waited for instead.
e2e_wait_for_file "$demo/BULLETIN.CAP" "Bulletin line 30: news of the demo board." 40
e2e_wait_for call "Dialling Directory KORVELT.PHN" 40
grep -q "Bulletin line 30: news of the demo board." "$demo/BULLETIN.CAP" && echo "ok: the installed demo script logged on and read the bulletins"
e2e_keys call Escape
e2e_wait_for call "KORVELT MAIN MENU"
e2e_keys call Escape
e2e_wait_for call "QUIT KORVELT? (Y/N)"
e2e_keys call y
e2e_expect "exit code" "$(e2e_wait_exit call "$e2e_work")" 0
read -r port _ <"$demo/.demo_board_ports"
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  sleep 0.1
done
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "FAIL: the demo board still answers after korvelt ended" >&2
  exit 1
fi
echo "ok: the board ended with korvelt"
