#!/usr/bin/env bash
# The include check: no file under a source tree includes by a relative or absolute path
# (which would step around the layer views), and outside platform/ only the files named
# in the allow-list include the system's I/O headers.
# Arguments: the source tree (a folder holding one folder per layer), the allow-list.
# Prints each offending line and exits 1 when there is one.
set -u
tree="$1"
allow_list="$2"
failures=0

while IFS= read -r hit; do
  echo "refused: an include by path steps around the layers: $hit"
  failures=$((failures + 1))
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](\.\.?/|/)' \
           --include='*.cpp' --include='*.h' "$tree")

system_io='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|poll|fcntl|termios|signal|dirent|pty|pwd|grp|netdb|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>'
allowed="$(grep -vE '^[[:space:]]*(#|$)' "$allow_list" | awk '{print $1}')"
while IFS= read -r hit; do
  file="${hit%%:*}"
  relative="${file#"$tree"/}"
  [[ "$relative" == platform/* ]] && continue
  grep -qxF "$relative" <<<"$allowed" && continue
  echo "refused: a system I/O header outside platform/ (add the file to $allow_list with a reason, or move the call behind the platform layer): ${hit#"$tree"/}"
  failures=$((failures + 1))
done < <(grep -rnE "$system_io" --include='*.cpp' --include='*.h' "$tree")

exit $((failures > 0))
