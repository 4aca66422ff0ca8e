# Shared by the hostile-board end-to-end tests: the board on a loopback port, the demo
# directory pointed at it, a first configuration with automatic ZMODEM on, the program
# started under a file size limit, and the checks the cases share.
source "$(dirname "${BASH_SOURCE[0]}")/tmux_helpers.bash"
build="${KORVELT_BUILD_DIR:?}"
limit=524288  # bytes any file of the program may reach (RLIMIT_FSIZE)

dir="$e2e_work/hostile"
down="$dir/DOWNLOAD"
mkdir -p "$dir" "$down" "$dir/UPLOAD" "$dir/SCRIPTS"
"$build/hostile_board" --port-file "$dir/.port" --parent $$ 2>"$e2e_work/board.log" &
for _ in $(seq 50); do [ -s "$dir/.port" ] && break; sleep 0.1; done
"$build/demo_directory" "$dir/KORVELT.PHN" "$(cat "$dir/.port")" 1 >/dev/null
"$build/demo_directory" --config "$dir/KORVELT.CFG"

# On a failure the session log and the board's trace are shown as well.
trap 'status=$?; if [ $status -ne 0 ]; then cat "$dir/KORVELT.LOG" "$e2e_work/board.log" >&2 || true; fi; e2e_cleanup' EXIT
fail() {
  echo "FAIL: $*" >&2
  e2e_screen call >&2
  exit 1
}
logged() {  # logged TEXT: the session log holds the line
  grep -qF -- "$1" "$dir/KORVELT.LOG" || { cat "$dir/KORVELT.LOG" >&2; fail "not in KORVELT.LOG: $1"; }
  echo "ok: logged: $1"
}
content() {  # content FILE TEXT
  [ "$(cat "$1" 2>/dev/null)" = "$2" ] || { ls -la "$down" >&2; fail "$1 does not hold '$2'"; }
}
# transfer_error CODE [SECONDS [UPLOAD]]: the error window of the kit's code, closed with a key,
# and the error report that follows (it goes by itself).
transfer_error() {
  e2e_wait_for call "Error during processing ($1)" "${2:-10}"
  echo "ok: the error window shows code $1"
  e2e_keys call Enter
  e2e_wait_for call "COULD NOT ${3:-DOWNLOAD}" 10
}
case_over() {  # case_over KEY: the board's menu after the case, the call still up
  e2e_wait_for call "Case $1 is over." 15
  e2e_tmux clear-history -t main:call
  e2e_keys call x
  e2e_wait_for call "Case?"
}
ask() {  # ask KEY
  e2e_tmux clear-history -t main:call
  e2e_keys call "$1"
}
dial() {  # dial DOWNS: the entry that many rows below the first
  e2e_keys call F1
  e2e_wait_for call "KORVELT Demo Board (script)"
  for _ in $(seq "$1"); do e2e_keys call Down; done
  e2e_keys call d
  local screen
  # The board's menu is drawn as soon as it comes, under the capture question too: the
  # call is on once the menu is there with the status bar under it.
  for _ in $(seq 200); do
    screen="$(e2e_screen call)"
    case "$screen" in
      *"TURN CAPTURE FILE ON? (Y/N)"*) e2e_keys call n; return 0 ;;
    esac
    case "$screen" in
      *"Case?"*) if tail -1 <<<"$screen" | grep -qF "│ANSI │"; then return 0; fi ;;
    esac
    sleep 0.1
  done
}

# hostile_start: the program under the size limit, at its main menu.
hostile_start() {
  e2e_start call "$dir" prlimit --fsize=$limit "$KORVELT_BIN"
  e2e_wait_for call "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
  e2e_keys call Enter
  e2e_wait_for call "KORVELT MAIN MENU"
}

hostile_quit() { e2e_quit_from_directory call "$dir"; }  # from the directory, after a call
