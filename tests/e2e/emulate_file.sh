#!/usr/bin/env bash
# Shows small ANSI, Avatar and VT52 files through emulate_file and checks the screens.
set -euo pipefail

tool="${KORVELT_BUILD_DIR:?}/emulate_file"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

check() {  # check <emulation> <file> <row> <expected text>
  local got
  got="$("$tool" "$1" "$2" | sed -n "${3}p")"
  if [ "$got" != "$4" ]; then
    echo "FAIL: $1 $2 row $3: got [$got], expected [$4]"
    exit 1
  fi
}

printf '\033[2J\033[3;10H\033[1;33mHello\033[0m\r\n\033[12Cworld\033[?25l' >"$work/screen.ans"
check ansi "$work/screen.ans" 3 "         Hello"
check ansi "$work/screen.ans" 4 "            world"
check ansi "$work/screen.ans" 26 "cursor 18,4"
"$tool" ansi "$work/screen.ans" --attributes | sed -n 6p | cut -c 19-20 | grep -qx 0E ||
  { echo "FAIL: Hello is not yellow"; exit 1; }

printf '\026\010\002\005\031*\005\026\010\003\001done' >"$work/screen.avt"
check avatar "$work/screen.avt" 2 "    *****"
check avatar "$work/screen.avt" 3 "done"

printf 'line one\033Y%s%sabc\033A\033DX' '"' '%' >"$work/screen.v52"
check vt52 "$work/screen.v52" 3 "     abc"
check vt52 "$work/screen.v52" 2 "       X"

printf '\033[1;1H\333\304 ok' >"$work/glyphs.ans"
check ansi "$work/glyphs.ans" 1 "$(printf '\333\304 ok')"
got="$("$tool" ansi "$work/glyphs.ans" --utf8 | sed -n 1p)"
[ "$got" = "█─ ok" ] || { echo "FAIL: --utf8 row 1 is [$got]"; exit 1; }

# iCE art: a SAUCE record with the iCE flag (TFlags bit 0) after the 1Ah.
sauce() {  # sauce <TFlags>: the 128-byte record of an ANSI file
  printf 'SAUCE00'; head -c 87 /dev/zero; printf '\001\001'; head -c 9 /dev/zero; printf "\\$1"; head -c 22 /dev/zero
}
{ printf '\033[5;44mX\032'; sauce 001; } >"$work/ice.ans"
{ printf '\033[5;44mX\032'; sauce 000; } >"$work/blink.ans"
check ansi "$work/ice.ans" 1 "X"
check ansi "$work/ice.ans" 27 "ice on"
check ansi "$work/blink.ans" 27 "ice off"
"$tool" ansi "$work/ice.ans" --attributes | sed -n 2p | cut -c 1-2 | grep -qx 97 || { echo "FAIL: the iCE cell lost its bits"; exit 1; }

if "$tool" ansi "$work/missing.ans" 2>/dev/null; then echo "FAIL: a missing file was accepted"; exit 1; fi
if "$tool" wyse "$work/screen.ans" 2>/dev/null; then echo "FAIL: an unknown emulation was accepted"; exit 1; fi
echo "emulate_file shows all three screens"
