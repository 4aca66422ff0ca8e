# Shared helpers for the end-to-end tests that drive the real binary inside tmux.
# Each test gets its own tmux server (socket) so that tests can run side by side.

KORVELT_BIN="${KORVELT_BIN:-$(pwd)/build/korvelt}"
e2e_socket="korvelt-e2e-$$-$RANDOM"
e2e_work="$(mktemp -d)"

e2e_tmux() { tmux -L "$e2e_socket" "$@"; }

e2e_cleanup() {
  e2e_tmux kill-server 2>/dev/null || true
  rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT

# e2e_start NAME DIR COMMAND...: runs COMMAND in DIR in an 80x25 window; the exit code
# lands in DIR/.exit-NAME when it ends.
e2e_start() {
  local name="$1" dir="$2"; shift 2
  local command="$*"
  if ! e2e_tmux has-session 2>/dev/null; then
    e2e_tmux new-session -d -s main -x 80 -y 25 -n idle "sleep 600"
  fi
  e2e_tmux new-window -d -t main -n "$name" \
    "cd '$dir' && TERM=xterm-256color $command; echo \$? > '$dir/.exit-$name'; sleep 600"
  e2e_tmux resize-window -t "main:$name" -x 80 -y 25 2>/dev/null || true
}

e2e_screen() { e2e_tmux capture-pane -p -t "main:$1"; }

# e2e_wait_for NAME TEXT [SECONDS]: waits until TEXT shows in the window.
e2e_wait_for() {
  local name="$1" text="$2" seconds="${3:-10}"
  local tries=$((seconds * 10))
  while [ $tries -gt 0 ]; do
    if e2e_screen "$name" | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "FAIL: '$text' did not appear in window $name. The screen was:" >&2
  e2e_screen "$name" >&2
  exit 1
}

e2e_keys() { local name="$1"; shift; e2e_tmux send-keys -t "main:$name" "$@"; }

# e2e_wait_for_file FILE TEXT [SECONDS]: waits until FILE holds TEXT (for what is on the
# screen too briefly to be seen, such as a whole log-on on loopback).
e2e_wait_for_file() {
  local file="$1" text="$2" seconds="${3:-10}"
  local tries=$((seconds * 10))
  while [ $tries -gt 0 ]; do
    if grep -qF -- "$text" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "FAIL: '$text' did not appear in $file" >&2
  exit 1
}

# e2e_wait_exit NAME DIR [SECONDS]: waits for the program to end and prints its exit code.
e2e_wait_exit() {
  local name="$1" dir="$2" seconds="${3:-10}"
  local tries=$((seconds * 10))
  while [ $tries -gt 0 ]; do
    if [ -s "$dir/.exit-$name" ]; then cat "$dir/.exit-$name"; return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "FAIL: window $name did not end. The screen was:" >&2
  e2e_screen "$name" >&2
  exit 1
}

e2e_expect() {  # e2e_expect DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'" >&2; exit 1; fi
  echo "ok: $1"
}

# A demo directory in DIR whose entries dial a demo board of the test's own, on a free
# port; the board ends with the test.
e2e_demo_setup() {  # e2e_demo_setup DIR
  mkdir -p "$1"
  DEMO_BOARD_PORT=0 "${KORVELT_SOURCE_DIR:?}/tools/demo_setup.sh" "${KORVELT_BUILD_DIR:?}" "$1" $$ >/dev/null
}

# e2e_first_start NAME DIR [SWITCH...]: a first start in an empty DIR, through the
# configuration recovery and the banner, to the main menu.
e2e_first_start() {
  local name="$1" dir="$2"; shift 2
  mkdir -p "$dir"
  e2e_start "$name" "$dir" "$KORVELT_BIN" "$@"
  e2e_wait_for "$name" "PRESS ANY KEY TO COMMENCE CONFIGURATION"
  e2e_keys "$name" Space
  e2e_wait_for "$name" "CONFIGURATION MENU"
  e2e_keys "$name" F10
  e2e_wait_for "$name" "KORVELT COMMUNICATIONS SOFTWARE version 2.00"
  e2e_keys "$name" Enter
  e2e_wait_for "$name" "KORVELT MAIN MENU"
}

# e2e_quit_from_directory NAME DIR: from the dialling directory (after a call) out of the
# program by the main menu's F10, which must end it with exit code 0.
e2e_quit_from_directory() {
  e2e_wait_for "$1" "Dialling Directory" 15
  e2e_escape_and_quit "$1" "$2"
}

# e2e_escape_and_quit NAME DIR: ESC to the main menu (from the directory, or terminal mode
# off line), F10 and Y; the program ends with exit code 0.
e2e_escape_and_quit() {
  local name="$1" dir="$2"
  e2e_keys "$name" Escape
  e2e_wait_for "$name" "KORVELT MAIN MENU"
  e2e_keys "$name" F10
  e2e_wait_for "$name" "QUIT KORVELT? (Y/N)"
  e2e_keys "$name" y
  e2e_expect "exit code" "$(e2e_wait_exit "$name" "$dir")" 0
}

# e2e_free_port: a loopback TCP port nothing listens on now.
e2e_free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}
