#!/usr/bin/env bash
# The include check refuses an include by relative or absolute path and a system I/O
# header outside platform/ that its allow-list does not name, and passes the real tree.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_tree="$1"
check="$here/check_includes.sh"
allow_list="$here/system_io_allowed.txt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect <refused|passed> <what> <tree>
  local expected="$1" what="$2" tree="$3" output status
  output="$(bash "$check" "$tree" "$allow_list" 2>&1)"
  status=$?
  if [[ "$expected" == refused && $status -eq 0 ]]; then
    echo "FAIL: $what was not refused"
    failures=$((failures + 1))
  elif [[ "$expected" == passed && $status -ne 0 ]]; then
    echo "FAIL: $what was refused:"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok: $what $expected"
  fi
}

plant() {  # plant <case> <file> <line>: a tree of one file holding the line
  mkdir -p "$work/$1/$(dirname "$2")"
  printf '// A planted file.\n%s\n' "$3" >"$work/$1/$2"
}

plant relative serial/dialler.cpp '#include "../terminal/display.h"'
expect refused "an upward include by relative path" "$work/relative"
plant dotted serial/dialler.cpp '#include "./../terminal/display.h"'
expect refused "an include through ./" "$work/dotted"
plant absolute core/errors.cpp '#include "/usr/include/stdio.h"'
expect refused "an include by absolute path" "$work/absolute"
plant unlisted core/errors.cpp '#include <unistd.h>'
expect refused "<unistd.h> in a file the allow-list does not name" "$work/unlisted"
plant sys core/errors.cpp '#  include <sys/socket.h>'
expect refused "<sys/socket.h> in a file the allow-list does not name" "$work/sys"
plant platform platform/files.cpp '#include <unistd.h>'
expect passed "<unistd.h> in platform/" "$work/platform"
plant listed serial/serial_port.cpp '#include <poll.h>'
expect passed "<poll.h> in a file the allow-list names" "$work/listed"
plant own core/errors.cpp '#include "core/errors.h"'
expect passed "an include through the layer view" "$work/own"
expect passed "the source tree" "$source_tree"

exit $((failures > 0))
