#!/usr/bin/env bash
# The real console inside tmux: glyphs, colours, decoded keys and mouse, the too-small
# message, a child program given the terminal, no CPU used while idle, and a usable
# terminal after every way out (normal end, SIGTERM, a fatal signal, being stopped).
set -euo pipefail

tool="${KORVELT_BUILD_DIR:?}/console_check"
[ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8

work="$(mktemp -d)"
socket=""
cleanup() { [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; echo "--- screen:" >&2; screen >&2 || true; exit 1; }
screen() { tmux -L "$socket" capture-pane -p -t t; }
# wait_for TEXT [absent]: waits up to 5 s for TEXT to be shown (or to be gone).
wait_for() {
  for _ in $(seq 100); do
    if [ "${2:-}" = absent ]; then screen | grep -qF -- "$1" || return 0
    else screen | grep -qF -- "$1" && return 0; fi
    sleep 0.05
  done
  fail "waited for '$1'${2:+ to be $2}"
}
keys() { tmux -L "$socket" send-keys -t t "$@"; }
run_shell_command() {  # runs a command at the shell prompt and waits for the prompt again
  tmux -L "$socket" send-keys -t t "clear; $1; echo done-\$((6 * 7))" Enter
  wait_for "done-42"
}
tool_pid() {
  local shell_pid; shell_pid="$(tmux -L "$socket" display-message -p -t t '#{pane_pid}')"
  for _ in $(seq 100); do
    local pid; pid="$(pgrep -P "$shell_pid" -x console_check || true)"
    [ -n "$pid" ] && { echo "$pid"; return; }
    sleep 0.05
  done
  fail "console_check did not start"
}
start_tool() {
  tmux -L "$socket" send-keys -t t "clear; stty -g > $work/before; $tool; s=\$?; stty -g > $work/after; echo ended-\$s" Enter
  wait_for "KORVELT console check"
}
check_terminal_usable() {  # $1: the exit status expected from the tool
  wait_for "ended-$1"
  cmp -s "$work/before" "$work/after" || fail "terminal modes changed: $(cat "$work/before") -> $(cat "$work/after")"
  screen | grep -qF "KORVELT console check" && fail "the full-screen display was not left"
  run_shell_command "stty -a | tr ' ' '\n' | grep -x -e icanon -e echo | tr '\n' ' '"
  screen | grep -qF "icanon echo" || fail "the shell's terminal is not in cooked mode"
}

for term in tmux-256color screen; do
  socket="korvelt-console-$$-$term"
  printf 'set -g default-terminal "%s"\nset -g escape-time 0\n' "$term" > "$work/tmux.conf"
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s t \
    "env PS1='shell> ' bash --norc --noprofile"
  wait_for "shell>"

  start_tool
  for glyph in "☺ ♫ ► ▲" "░▒▓█" "┌─┐" "£ ß √" "╔═══" "╚═══" "║"; do
    screen | grep -qF -- "$glyph" || fail "$term: glyphs '$glyph' not shown"
  done
  # The title is yellow on blue: bright yellow where the terminal has 16 colours, bold
  # brown where it has 8.
  if [ "$term" = tmux-256color ]; then title=$'\e[93m\e[44m'; else title=$'\e[1m\e[33m\e[44m'; fi
  tmux -L "$socket" capture-pane -p -e -t t | head -1 | grep -qF "$title" || fail "$term: title colours"
  tmux -L "$socket" capture-pane -p -e -t t | grep -qE $'\e\\[([0-9]+;)*5m' || fail "$term: no blink"
  # iCE colours: the blinking cell gets a bright background (dark grey) where the terminal
  # has 16 colours, and goes on blinking where it has 8.
  keys i
  if [ "$term" = tmux-256color ]; then ice=$'\e\\[100m'; else ice=$'\e\\[([0-9]+;)*5m'; fi
  for _ in $(seq 100); do
    tmux -L "$socket" capture-pane -p -e -t t | grep -qE "$ice" && break
    sleep 0.05
  done
  tmux -L "$socket" capture-pane -p -e -t t | grep -qE "$ice" || fail "$term: iCE colours not shown"
  if [ "$term" = tmux-256color ]; then
    tmux -L "$socket" capture-pane -p -e -t t | grep -qE $'\e\\[([0-9]+;)*5m' && fail "$term: iCE cell still blinks"
  fi
  keys i

  # Each batch shows newest first.
  keys F1 M-a Up Left Right Down Home End PageUp PageDown
  wait_for "Keys: 209 201 207 199 208 205 203 200 158 187"
  keys IC DC BTab S-F1 C-F1 M-F1 C-End C-PageDown C-PageUp M-h M-=
  wait_for "Keys: 137 163 138 246 245 232 222 212 143 211 210"
  keys F10 C-c BSpace Escape
  wait_for "Keys: 27 8 3 196"
  keys -l "é£"
  wait_for "Keys: 156 130 27 8 3 196"
  tmux -L "$socket" send-keys -t t -H 1b 5b 3c 30 3b 31 30 3b 35 4d  # SGR press at 10,5
  wait_for "Mouse left 10,5"

  keys x
  wait_for "child-done"
  screen | head -1 | grep -qF "Child program below" || fail "$term: the child does not start under the screen"
  screen | grep -qF "icanon echo" || fail "$term: the child did not get a cooked terminal"
  keys Enter
  wait_for "Child ended 0"
  screen | grep -qF "Keys: 156 130 27 8 3 196" || fail "$term: screen not drawn again after the child"

  pid="$(tool_pid)"
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  before_ticks="$(ticks)"; sleep 1; after_ticks="$(ticks)"
  [ $((after_ticks - before_ticks)) -le 1 ] || fail "$term: idle for 1 s used $((after_ticks - before_ticks)) ticks of CPU"

  tmux -L "$socket" resize-window -t t -x 60 -y 20
  wait_for "KORVELT needs a screen of at least 80 x 25."
  wait_for "This one is 60 x 20."
  tmux -L "$socket" resize-window -t t -x 80 -y 25
  wait_for "KORVELT console check"
  wait_for "at least 80 x 25" absent
  screen | grep -qF "Keys: 156 130 27 8 3 196" || fail "$term: screen not drawn again after the resize"

  keys q
  check_terminal_usable 0

  start_tool
  kill -TERM "$(tool_pid)"
  check_terminal_usable 2

  start_tool
  kill -SEGV "$(tool_pid)"
  check_terminal_usable 139

  # Stopped from outside (Ctrl-Z is a plain key in raw mode) and continued with fg.
  keys "clear; $tool" Enter
  wait_for "KORVELT console check"
  kill -TSTP "$(tool_pid)"
  wait_for "Stopped"
  run_shell_command "stty -a | tr ' ' '\n' | grep -x -e icanon -e echo | tr '\n' ' '"
  screen | grep -qF "icanon echo" || fail "$term: a stopped program left the terminal raw"
  keys "fg" Enter
  wait_for "KORVELT console check"
  keys q
  wait_for "KORVELT console check" absent

  tmux -L "$socket" kill-server
  socket=""
  echo "ok: $term"
done
