#!/usr/bin/env bash
# Builds the libFuzzer target of the program's small parsers (key tokens and the macro
# notation, the command line, the keyboard decoder, the COM-PORT-OPTION engine, the smart
# responder, the IEMSI negotiation, received file names and the transfer checks) with
# clang and runs it for a few seconds from seeds of ordinary input; a crash, a sanitizer
# report or a broken bound fails the test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_helpers.bash"
fuzz_init parser_fuzz
seconds="${KORVELT_FUZZ_SECONDS:-5}"
# The parsers, then what they are built on.
parsers=(automation/key_tokens app/command_line platform/keyboard_decoder platform/rfc2217_engine
  automation/smart_responder iemsi/iemsi_negotiation transfer/file_names transfer/crc transfer/zmodem_sentry)
sources=("${parsers[@]}" automation/macro_file core/settings platform/screen_buffer toolkit/colours platform/files
  automation/script_text core/child_programs platform/cp437 toolkit/key_source platform/process_runner
  platform/process_signals)
no_libraries=()
fuzz_build fuzz_parser parser_fuzz no_libraries "${sources[@]}"

# A seed is its parser's row in fuzz/parser_fuzz.cpp, then the input.
corpus="$fuzz_work/corpus"
mkdir -p "$corpus"
seed() { printf "\\x$(printf '%02x' "$1")%s" "$3" >"$corpus/$2"; }
seed 0 tokens $'ATDT[ENTER]^M#[F1][ALT-X][@DIR]*NAME *FIRST *LAST *PASSWORD[QUIT]~^[[WAIT]'
seed 0 macros $'hello#\x00*NAME#\x00[ESC]^C\x00'
seed 1 switches $'KEYS=ATZ#\x00DIR=OTHER.PHN\x00AUTO=NIGHT.AUT\x00FILE=LIST.TXT\x00/NOCHECKING\x00-MACRO=3\x00DIAG'
seed 2 keys $'\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[M !!\x1b[<0;10;5M\xc3\xa9\x1b\xfe\x1bx\x1b[[A'
iac=$'\xff'
seed 3 network_serial "$iac"$'\xfd\x2c'"$iac"$'\xfa\x2c\x6b\xb0'"$iac"$'\xf0'"$iac"$'\xfb\x00data\r\x00'"$iac$iac""$iac"$'\xfa\x2c\x65\x00\x00\x09\x60'"$iac"$'\xf0'"$iac"$'\xfd\x18'
seed 4 responder $'Welcome!\nEnter your name: \nPassword: \nPress ENTER to continue\n(Y/N)? \nMore [Y,n,=]? '
seed 6 names $'../../etc/passwd'
seed 6 long_name "$(printf 'L%.0s' $(seq 300)).TXT"
seed 6 control_name $'\x1b[2Jname\r\n.ZIP'
seed 7 checks $'123456789 the quick brown fox'
seed 8 zmodem_start $'\x05\x03rz\r**\x18B00000000000000\r\x8a\x11 and \x18B0 \x18\x18B01'
seed 5 iemsi $'**EMSI_REQA77E\r**EMSI_IRQ8E08\r\xfe**EMSI_ISI0041{BOARD}{SYSOP}{LEEDS}{}{}{}{}{}{}F4C1D7A2\r**EMSI_ACKA490\r**EMSI_NAKEEC3\r'
fuzz_run fuzz_parser "$corpus" "$seconds" 4096
fuzz_coverage fuzz_parser parser_fuzz no_libraries "$corpus" parsers "${sources[@]}"
echo "the parser fuzz target ran clean"
