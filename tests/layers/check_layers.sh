#!/usr/bin/env bash
# The layer check: each probe is one file in a layer that includes one header; the build
# must refuse those that reach a higher layer and accept the control cases.
# Arguments: the build directory, then "target:refused" or "target:allowed" pairs.
set -u
build_dir="$1"
shift
failures=0
for probe in "$@"; do
  target="${probe%%:*}"
  expected="${probe##*:}"
  output="$(cmake --build "$build_dir" --target "$target" 2>&1)"
  status=$?
  if [[ "$expected" == refused ]]; then
    if [[ $status -eq 0 ]]; then
      echo "FAIL: $target compiled, but its include reaches a layer it may not use"
      failures=$((failures + 1))
    elif ! grep -q 'No such file or directory' <<<"$output"; then
      echo "FAIL: $target failed for another reason than the refused include:"
      echo "$output" | tail -n 20
      failures=$((failures + 1))
    else
      echo "ok: $target refused"
    fi
  else
    if [[ $status -ne 0 ]]; then
      echo "FAIL: $target did not compile, though its include is allowed:"
      echo "$output" | tail -n 20
      failures=$((failures + 1))
    else
      echo "ok: $target allowed"
    fi
  fi
done
exit $((failures > 0))
