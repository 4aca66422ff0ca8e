#!/usr/bin/env bash
# Builds the libFuzzer target of the viewers of the program's own files (raw-log replay in
# each emulation, the colour snapshot viewer) with clang and runs it for a few seconds
# from seeds of ordinary files and keys; a crash or a sanitizer report fails the test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_helpers.bash"
fuzz_init viewer_fuzz
seconds="${KORVELT_FUZZ_SECONDS:-5}"
# The viewers, then what they are built on.
viewers=(terminal/raw_log_replay terminal/snapshots)
sources=("${viewers[@]}" core/settings platform/fake_platform toolkit/ui toolkit/key_source terminal/scroll_back_viewer
  toolkit/colours platform/files toolkit/box terminal/emulation platform/clock terminal/screen_writer
  terminal/recorder_file toolkit/pick_menu platform/screen_buffer automation/script_text terminal/ansi_display
  toolkit/field_box terminal/avatar_display toolkit/list_keys terminal/scroll_back core/child_programs
  terminal/vt52_display toolkit/line_editor platform/process_runner platform/process_signals terminal/sauce)
no_libraries=()
fuzz_build fuzz_viewer viewer_fuzz no_libraries "${sources[@]}"

# A seed is the viewer's row in fuzz/viewer_fuzz.cpp, the number of key bytes, the keys
# (each an index into its kKeys), then the file.
corpus="$fuzz_work/corpus"
mkdir -p "$corpus"
seed() { { printf "\\x$(printf '%02x' "$1")\\x$(printf '%02x' "${#3}")%s" "$3"; cat; } >"$corpus/$2"; }
printf 'Hello\r\n\x1b[1;31mRED\x1b[0m \x1b[2J\x1b[10;5Hthere\x16\x01\x1fAvatar\x0c\x1bY  VT52\x1a' | seed 0 rawlog $'\x09\x0a\x08'
printf 'long raw log %.0s\r\n' $(seq 200) | seed 0 long_rawlog $'\x0b\x0b\x0a\x0e'
head -c 8000 /dev/urandom | seed 1 two_snapshots $'\x01\x00\x02\x03\x00\x01'
head -c 4100 /dev/urandom | seed 1 snapshot_and_a_half $'\x01\x01\x0e'
fuzz_run fuzz_viewer "$corpus" "$seconds" 16384
fuzz_coverage fuzz_viewer viewer_fuzz no_libraries "$corpus" viewers "${sources[@]}"
echo "the viewer fuzz target ran clean"
