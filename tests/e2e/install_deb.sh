#!/usr/bin/env bash
# The Debian package: built by CPack, installed with dpkg -i, run, and removed with
# dpkg -r leaving none of its files behind. It installs into the system, so it runs as
# root only (as CI does) and is skipped otherwise.
set -euo pipefail
build="${KORVELT_BUILD_DIR:?}"
skipped=77  # the test's SKIP_RETURN_CODE

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing a .deb needs root (CI runs as root); run ctest as root to check the package"
  exit $skipped
fi

work="$(mktemp -d)"
installed_here=0
cleanup() {
  [ $installed_here -eq 1 ] && dpkg --purge korvelt >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Runs of the suite side by side must not install and remove the package under each other.
exec 9>/tmp/korvelt-deb-test.lock
flock 9

if dpkg-query -W -f='${Status}' korvelt 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIPPED: a korvelt package is installed on this machine already; it is left alone"
  exit $skipped
fi

# dpkg waits for no one: retry while another package tool holds its lock.
dpkg_retrying() {
  local output
  for _ in $(seq 60); do
    if output="$(dpkg "$@" 2>&1)"; then return 0; fi
    case "$output" in *lock*) sleep 1 ;; *) echo "$output" >&2; return 1 ;; esac
  done
  echo "$output" >&2
  return 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; echo "FAIL: cpack did not build the package" >&2; exit 1; }
deb="$(ls "$work"/korvelt_*.deb)"
echo "ok: built $(basename "$deb")"

contents="$(dpkg-deb -c "$deb")"
for file in ./usr/bin/korvelt ./usr/bin/korvelt-demo-board ./usr/lib/korvelt/demo_board \
            ./usr/share/man/man1/korvelt.1.gz ./usr/share/doc/korvelt/README.md; do
  grep -q " $file\$" <<<"$contents" || { echo "FAIL: the package lacks $file" >&2; exit 1; }
done
echo "ok: the package holds the program, the demo board, the manual and the README"

installed_here=1
dpkg_retrying -i "$deb" >/dev/null
status="$(dpkg-query -W -f='${Status} ${Version}' korvelt)"
[ "$status" = "install ok installed 2.00" ] || { echo "FAIL: after dpkg -i: $status" >&2; exit 1; }
echo "ok: dpkg -i"

version="$(cd "$work" && PATH=/usr/bin:/bin korvelt V | sed -n 2p)"
[ "$version" = "KORVELT version 2.00" ] || { echo "FAIL: korvelt V said '$version'" >&2; exit 1; }
[ "$(PATH=/usr/bin:/bin korvelt --version)" = "korvelt $(dpkg-query -W -f='${Version}' korvelt)" ] \
  || { echo "FAIL: --version and the package's version differ" >&2; exit 1; }
echo "ok: the installed korvelt answers V and --version"

mapfile -t files < <(dpkg -L korvelt)
dpkg_retrying -r korvelt >/dev/null
installed_here=0
if dpkg-query -W -f='${Status}' korvelt 2>/dev/null | grep -q "install ok installed"; then
  echo "FAIL: still installed after dpkg -r" >&2; exit 1
fi
for file in "${files[@]}"; do
  case "$file" in /usr/bin/*|/usr/lib/korvelt*|/usr/share/man/man1/korvelt*|/usr/share/doc/korvelt*)
    [ ! -e "$file" ] || { echo "FAIL: $file left behind by dpkg -r" >&2; exit 1; } ;;
  esac
done
dpkg_retrying --purge korvelt >/dev/null
echo "ok: dpkg -r removed every file"
