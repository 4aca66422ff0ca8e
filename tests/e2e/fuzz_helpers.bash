# Shared by the fuzz tests: finds clang with its libFuzzer runtime, builds a target from
# fuzz/NAME.cpp and the sources it tests, runs it on a corpus for a few seconds, and with
# KORVELT_FUZZ_COVERAGE=1 reports the line coverage the corpus reaches in each source.
# Source it, then: fuzz_init WORK_NAME; fuzz_build ...; fuzz_run ...; fuzz_coverage ...

export LC_ALL=C  # lengths of seed payloads count bytes
fuzz_source_dir="${KORVELT_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
fuzz_flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$fuzz_source_dir/src")
fuzz_sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
fuzz_coverage_flags=(-fprofile-instr-generate -fcoverage-mapping)

# fuzz_init NAME: sets fuzz_work (the build directory's NAME) and fuzz_clang; ends the
# test as skipped when there is no clang or no libFuzzer runtime.
fuzz_init() {
  fuzz_work="${KORVELT_BUILD_DIR:-$fuzz_source_dir/build}/$1"
  mkdir -p "$fuzz_work"
  fuzz_clang="$(command -v clang++ || command -v clang++-14 || true)"
  if [ -z "$fuzz_clang" ]; then
    echo "SKIPPED: clang++ is not installed, so the $1 targets were not built or run."
    exit 0
  fi
  if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
      "$fuzz_clang" -x c++ - -fsanitize=fuzzer -o "$fuzz_work/probe" 2>/dev/null; then
    echo "SKIPPED: $fuzz_clang has no libFuzzer runtime, so the $1 targets were not built or run."
    exit 0
  fi
}

# fuzz_sources SOURCE...: the paths of src/SOURCE.cpp, in fuzz_paths.
fuzz_sources() {
  fuzz_paths=()
  local source
  for source in "$@"; do fuzz_paths+=("$fuzz_source_dir/src/$source.cpp"); done
}

# fuzz_compile OUT FLAGS_NAME LIBS_NAME TARGET_SOURCE SOURCE...: compiles the sources four at
# a time, then links them with fuzz/TARGET_SOURCE.cpp into OUT. FLAGS_NAME and LIBS_NAME name
# arrays of extra compile flags and link libraries.
fuzz_compile() {
  local out="$1" target="$4"
  local -n extra="$2" libs="$3"
  shift 4
  fuzz_sources "$@"
  local objects="$out.objects" path running=() failed=0
  rm -rf "$objects"
  mkdir -p "$objects"
  : >"$out.log"
  for path in "${fuzz_paths[@]}"; do
    local object="${path#"$fuzz_source_dir/src/"}"
    "$fuzz_clang" "${fuzz_flags[@]}" "${extra[@]}" -fsanitize=fuzzer-no-link -c "$path" \
      -o "$objects/${object//\//_}.o" >>"$out.log" 2>&1 &
    running+=($!)
    if [ ${#running[@]} -ge 4 ]; then
      wait "${running[0]}" || failed=1
      running=("${running[@]:1}")
    fi
  done
  for path in "${running[@]}"; do wait "$path" || failed=1; done
  [ "$failed" = 0 ] || { cat "$out.log"; exit 1; }
  "$fuzz_clang" "${fuzz_flags[@]}" "${extra[@]}" -fsanitize=fuzzer "$fuzz_source_dir/fuzz/$target.cpp" \
    "$objects"/*.o "${libs[@]}" -o "$out" >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
  rm -rf "$objects"
}

# fuzz_build NAME TARGET_SOURCE LIBS_NAME SOURCE...: the sanitized target fuzz_work/NAME.
fuzz_build() {
  local name="$1" target="$2" libs="$3"
  shift 3
  fuzz_compile "$fuzz_work/$name" fuzz_sanitize "$libs" "$target" "$@"
}

# fuzz_run NAME CORPUS SECONDS MAX_LEN: fuzzes; a crash or sanitizer report fails the test.
fuzz_run() {
  local name="$1" corpus="$2" seconds="$3" max_len="$4"
  mkdir -p "$corpus"
  echo "fuzzing $name for $seconds s"
  "$fuzz_work/$name" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$fuzz_work/" \
      "$corpus" 2>"$fuzz_work/$name.fuzz.log" || { tail -n 40 "$fuzz_work/$name.fuzz.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$fuzz_work/$name.fuzz.log" || true
}

# fuzz_coverage NAME TARGET_SOURCE LIBS_NAME CORPUS REPORTED_NAME SOURCE...: with
# KORVELT_FUZZ_COVERAGE=1, builds NAME again for coverage, replays the corpus once and
# prints the line coverage of each source in the array REPORTED_NAME, and of them all.
fuzz_coverage() {
  [ "${KORVELT_FUZZ_COVERAGE:-0}" = 1 ] || return 0
  local name="$1" target="$2" libs="$3" corpus="$4"
  local -n reported="$5"
  shift 5
  local profdata cov
  profdata="$(command -v llvm-profdata || command -v llvm-profdata-14 || true)"
  cov="$(command -v llvm-cov || command -v llvm-cov-14 || true)"
  if [ -z "$profdata" ] || [ -z "$cov" ]; then
    echo "coverage of $name: llvm-profdata or llvm-cov is not installed"
    return 0
  fi
  local binary="$fuzz_work/$name.coverage" profile="$fuzz_work/$name.profraw"
  fuzz_compile "$binary" fuzz_coverage_flags "$libs" "$target" "$@"
  rm -f "$profile"
  LLVM_PROFILE_FILE="$profile" "$binary" -runs=0 "$corpus" >/dev/null 2>&1 || true
  "$profdata" merge -sparse "$profile" -o "$fuzz_work/$name.profdata"
  fuzz_sources "${reported[@]}"
  echo "line coverage of $name over $(ls "$corpus" | wc -l) inputs:"
  "$cov" report "$binary" -instr-profile="$fuzz_work/$name.profdata" "${fuzz_paths[@]}" |
    awk 'NR > 2 && $1 != "" && $1 !~ /^-+$/ { printf "  %-40s %5s lines, %s covered\n", $1, $8, $10 }'
}
