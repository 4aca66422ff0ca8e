#!/usr/bin/env bash
# Builds a libFuzzer target for each display emulation with clang and runs each for a
# few seconds; any crash, sanitizer report or broken invariant fails the test.
set -euo pipefail

source_dir="${KORVELT_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
work="${KORVELT_BUILD_DIR:-$source_dir/build}/emulation_fuzz"
seconds="${KORVELT_FUZZ_SECONDS:-4}"

clang="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$clang" ]; then
  echo "SKIPPED: clang++ is not installed, so the emulation fuzz targets were not built or run."
  exit 0
fi

mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$source_dir/src")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    "$clang" -x c++ - -fsanitize=fuzzer -o "$work/probe" 2>/dev/null; then
  echo "SKIPPED: $clang has no libFuzzer runtime, so the emulation fuzz targets were not built or run."
  exit 0
fi

library=()
for source in terminal/ansi_display terminal/avatar_display terminal/vt52_display terminal/screen_writer \
              terminal/emulation platform/screen_buffer; do
  object="$work/$(basename "$source").o"
  "$clang" "${flags[@]}" "${sanitize[@]}" -fsanitize=fuzzer-no-link -c "$source_dir/src/$source.cpp" -o "$object"
  library+=("$object")
done

names=(teletype ansi avatar vt52)
for value in 0 1 2 3; do
  name="${names[$value]}"
  target="$work/fuzz_$name"
  "$clang" "${flags[@]}" "${sanitize[@]}" -fsanitize=fuzzer -DKORVELT_FUZZ_EMULATION=$value \
      "$source_dir/fuzz/emulation_fuzz.cpp" "${library[@]}" -o "$target"
  corpus="$work/corpus_$name"
  mkdir -p "$corpus"
  printf '\x00\x05\x1b[1;33mHi\x1b[6n\x16\x08\x05\x0a\x19A\x03\x1bY\x37\x4f\x1bJ' >"$corpus/seed"
  echo "fuzzing the $name emulation for $seconds s"
  "$target" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 \
      "$corpus" 2>"$work/fuzz_$name.log" || { tail -n 40 "$work/fuzz_$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$work/fuzz_$name.log" || true
done
echo "all four emulation fuzz targets ran clean"
