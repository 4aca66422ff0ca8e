#!/usr/bin/env bash
# Builds the libFuzzer target of the script runner (a script and a board's text fed
# together, the clock moving) with clang and runs it for a few seconds from seeds of
# ordinary log-ons; a crash, a sanitizer report or output past its bound fails the test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_helpers.bash"
fuzz_init script_fuzz
seconds="${KORVELT_FUZZ_SECONDS:-5}"
# The runner and its reader, then what they are built on.
runner=(automation/script_runner automation/script_text)
sources=("${runner[@]}" automation/key_reader automation/key_tokens core/settings platform/fake_platform toolkit/ui
  toolkit/field_box automation/file_list toolkit/colours core/child_programs platform/files toolkit/box platform/clock
  automation/macro_file platform/screen_buffer automation/smart_responder toolkit/key_source toolkit/line_editor
  platform/process_runner platform/process_signals)
no_libraries=()
fuzz_build fuzz_script script_fuzz no_libraries "${sources[@]}"

# A seed is the script, a NUL, then what the board sends.
corpus="$fuzz_work/corpus"
mkdir -p "$corpus"
seed() { printf '%s\0%s' "$2" "$3" >"$corpus/$1"; }
seed logon $'WAIT 30\nRECEIVE "name:"\nSEND "*NAME#"\nRECEIVE "Password:"\nSEND "*PASSWORD#"\nIF "Mail" .SEND. "Y#"\nMESSAGE "done"\nSTOP\n' \
  $'Welcome\r\nYour name: Password: You have Mail\r\n'
seed loops $':TOP\nREPEAT\nRECEIVE "More"\nSEND "#"\nUNTIL "Main"\nWHILE "x"\nSEND "x"\nWEND\nGOTO TOP\n' \
  $'More\r\nMore\r\nMain menu\r\nxxxx'
seed branches $'IF SPEED = 2400\nBEEP\nELSE\nSOUND 440 100\nENDIF\nMAYBE "Press" .SEND. "^M"\nPAUSE 2\nHANGUP\n' \
  $'Press ENTER'
seed transfers $'CAPTURE ON CALL.CAP\nDOWNLOAD "Z" FILE.ZIP\nUPLOAD "Z" OUT.ZIP\nLOG "call"\nMACRO 3\nTRACE ON\nIEMSI 2\nMINIMUM 9600\n' $''
fuzz_run fuzz_script "$corpus" "$seconds" 4096
fuzz_coverage fuzz_script script_fuzz no_libraries "$corpus" runner "${sources[@]}"
echo "the script fuzz target ran clean"
