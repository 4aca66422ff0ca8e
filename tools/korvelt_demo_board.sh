#!/usr/bin/env bash
# korvelt-demo-board: starts the demo board and KORVELT in a demo directory, as installed.
# The board's programs and demo_setup.sh are found in lib/korvelt/ of the prefix this
# script is installed under, and korvelt next to the script, wherever that prefix is.
#   korvelt-demo-board [SWITCH...]     (the switches go to korvelt)
set -euo pipefail

self="$(readlink -f "${BASH_SOURCE[0]}")"
bin="$(dirname "$self")"
helpers="$(dirname "$bin")/lib/korvelt"

case "${1:-}" in
  --help|-h)
    cat <<EOF
Usage: korvelt-demo-board [SWITCH]...
Starts a small bulletin board on the loopback port 2323 (or a free one), writes a
dialling directory whose entries dial it, and starts korvelt with the SWITCHes in the
demo directory. The board stops when korvelt ends.

The demo directory: \$KORVELT_DEMO_DIR, else \$XDG_DATA_HOME/korvelt/demo, else
~/.local/share/korvelt/demo. DEMO_BOARD_PORT names another first port.
See korvelt(1).
EOF
    exit 0
    ;;
  --version)
    exec "$bin/korvelt" --version
    ;;
esac

for needed in "$bin/korvelt" "$helpers/demo_board" "$helpers/demo_directory" "$helpers/demo_setup.sh"; do
  [ -x "$needed" ] || { echo "korvelt-demo-board: $needed is missing: is KORVELT installed completely?" >&2; exit 1; }
done

demo="${KORVELT_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/korvelt/demo}"
mkdir -p "$demo"
# This process becomes korvelt, so the board, told to end with it, ends when korvelt does.
DEMO_FIRST_CONFIG=1 "$helpers/demo_setup.sh" "$helpers" "$demo" $$
cd "$demo"
exec "$bin/korvelt" "$@"
