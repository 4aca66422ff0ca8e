#!/usr/bin/env bash
# Builds the built-in modem's libFuzzer target (command interpreter, dial strings and
# number file, telnet engine) with clang and runs it for a few seconds from seeds of
# ordinary sessions; a crash, a sanitizer report or a broken invariant fails the test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_helpers.bash"
fuzz_init modem_fuzz
seconds="${KORVELT_FUZZ_SECONDS:-5}"
sources=(platform/modem/hayes_engine platform/modem/dial_target platform/modem/telnet_engine)
built=("${sources[@]}" platform/files)
libraries=(-ltelnet)
fuzz_build fuzz_modem modem_fuzz libraries "${built[@]}"

# A seed is the mode byte, then steps of the target's script: a step byte (0 typed,
# 1 from the remote, 2 time passes, 3 call outcome, 4 DTR, 5 number file), a length, the bytes.
step() { printf "\\x$(printf '%02x' "$1")\\x$(printf '%02x' "${#2}")%s" "$2"; }
corpus="$fuzz_work/corpus"
mkdir -p "$corpus"
iac=$'\xff'
{ printf '\x01'
  step 5 $'555-1234 = bbs.example.org:2323 raw\n; a comment\n42 = [::1]:23 telnet\n'
  step 0 $'ATZ\rATE1V1X4&C1&D2S0=2S7=30S12=10\rATI\r'
  step 0 $'ATDT (555) 1234\r'
  step 3 $'\x00'
  step 1 "$iac"$'\xfd\x18'"$iac"$'\xfa\x18\x01'"$iac"$'\xf0'"$iac"$'\xfd\x1f'"$iac"$'\xfb\x01welcome\r\n'
  step 0 $'hello\r\xff'
  step 2 $'\x40'
  step 0 '+++'
  step 2 $'\x40'
  step 0 $'ATO\rATH\r'
  step 0 $'ATDT telnet://bbs.example.org:23\r'
  step 3 $'\x06'
  step 4 $'\x00'
} >"$corpus/session"
{ printf '\x03'
  step 0 $'ATS0=1\r'
  step 3 $'\x03'
  step 2 $'\x80'
  step 3 $'\x00'
  step 1 "$iac"$'\xfd\x00'"$iac"$'\xfb\x03'"$iac"$'\xf3data'
  step 3 $'\x02'
} >"$corpus/answer"
fuzz_run fuzz_modem "$corpus" "$seconds" 4096
fuzz_coverage fuzz_modem modem_fuzz libraries "$corpus" sources "${built[@]}"
echo "the modem fuzz target ran clean"
