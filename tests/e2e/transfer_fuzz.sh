#!/usr/bin/env bash
# Builds the transfer engines' libFuzzer target with clang and runs it for a few seconds:
# a crash, a sanitizer report or a broken invariant (an unsafe name, a position outside
# the file, output piling up) fails the test.
set -euo pipefail

source_dir="${KORVELT_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
work="${KORVELT_BUILD_DIR:-$source_dir/build}/transfer_fuzz"
seconds="${KORVELT_FUZZ_SECONDS:-6}"
clang="$(command -v clang++ || command -v clang++-14 || true)"
[ -n "$clang" ] || { echo "SKIPPED: clang++ is not installed"; exit 0; }
mkdir -p "$work/corpus"

sources=(transfer/crc transfer/transfer_status transfer/file_names transfer/transfer_files transfer/transfer_engine
         transfer/xmodem transfer/zmodem_frames transfer/zmodem platform/files)
files=(); for source in "${sources[@]}"; do files+=("$source_dir/src/$source.cpp"); done
if ! "$clang" -std=c++20 -O1 -g -fno-omit-frame-pointer -I"$source_dir/src" \
     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
     "$source_dir/fuzz/transfer_fuzz.cpp" "${files[@]}" -o "$work/fuzz_transfer" 2>"$work/build.log"; then
  if grep -q -i "fuzzer" "$work/build.log" && ! grep -q "error:.*\.cpp" "$work/build.log"; then
    echo "SKIPPED: $clang has no libFuzzer runtime"; exit 0
  fi
  cat "$work/build.log"; exit 1
fi
# Seeds: a ZMODEM file offer with a hostile name, and a YMODEM block 0 with one.
printf '\x00\x10**\x18B0400000000\r\n*\x18C\x04\x00\x00\x00\x00' >"$work/corpus/zfile"
{ printf '\x02\x20\x01\x00\xff../../etc/x\x00' ; head -c 116 /dev/zero; printf '\x00\x00\x04'; } >"$work/corpus/ymodem"
"$work/fuzz_transfer" -max_total_time="$seconds" -max_len=20000 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work/corpus" 2>"$work/fuzz.log" || { tail -n 40 "$work/fuzz.log"; exit 1; }
grep -E '^stat::number_of_executed_units' "$work/fuzz.log" || true
echo "the transfer fuzz target ran clean"
