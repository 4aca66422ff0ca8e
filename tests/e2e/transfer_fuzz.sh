#!/usr/bin/env bash
# Builds the transfer engines' libFuzzer target with clang and runs it for a few seconds
# from seeds recorded from real lrzsz sessions (tools/record_transfer_seeds.sh): a crash,
# a sanitizer report or a broken invariant (an unsafe name, a position outside the file,
# output piling up) fails the test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_helpers.bash"
fuzz_init transfer_fuzz
seconds="${KORVELT_FUZZ_SECONDS:-6}"
# The engines and what they judge names with, then what they are built on.
engines=(transfer/crc transfer/file_names transfer/transfer_engine transfer/xmodem transfer/zmodem_frames
         transfer/zmodem)
sources=("${engines[@]}" transfer/transfer_status transfer/transfer_files platform/files)
no_libraries=()
fuzz_build fuzz_transfer transfer_fuzz no_libraries "${sources[@]}"
corpus="$fuzz_work/corpus"
mkdir -p "$corpus"
cp "$fuzz_source_dir"/fuzz/corpus/transfer/* "$corpus/"
fuzz_run fuzz_transfer "$corpus" "$seconds" 20000
fuzz_coverage fuzz_transfer transfer_fuzz no_libraries "$corpus" engines "${sources[@]}"
echo "the transfer fuzz target ran clean"
