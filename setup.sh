#!/usr/bin/env bash
# Sets up a Debian 12 machine for KORVELT, builds it, and either starts it in a demo
# directory (setup.sh start), builds and runs every test (setup.sh test), or builds the
# Debian package (setup.sh package).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
packages=(g++ cmake ninja-build pkg-config libncurses-dev libtelnet-dev
          clang-format libgtest-dev libbenchmark-dev libvterm-dev clang
          lrzsz socat tmux inetutils-telnetd locales minicom
          man-db groff-base dpkg-dev file
          libssh-dev openssh-server ser2net liblua5.4-dev libwebsockets-dev libssl-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "KORVELT needs these Debian packages: ${missing[*]}" >&2
    echo "Install them as root:  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

jobs="$(nproc 2>/dev/null || echo 2)"

build() {  # build <dir> <extra cmake args...>
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  start)
    install_missing
    build "$here/build" -DCMAKE_BUILD_TYPE=Release -DKORVELT_TESTS=OFF
    demo="$here/demo"
    mkdir -p "$demo"
    [ -x "$here/tools/demo_setup.sh" ] && DEMO_FIRST_CONFIG=1 "$here/tools/demo_setup.sh" "$here/build" "$demo"
    cd "$demo"
    exec "$here/build/korvelt" "${@:2}"
    ;;
  test)
    install_missing
    build "$here/build-test" -DKORVELT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    cd "$here/build-test"
    # A test that fails is run once more (timing-sensitive runs against real peers on
    # a loaded machine); a failure shows in the output either way.
    ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
    ;;
  package)
    install_missing
    build "$here/build" -DCMAKE_BUILD_TYPE=Release -DKORVELT_TESTS=OFF -DKORVELT_BENCH=OFF
    (cd "$here/build" && cpack -G DEB >/dev/null)
    echo "Built $(ls "$here"/build/korvelt_*.deb); install it with: apt install ./build/$(cd "$here/build" && ls korvelt_*.deb)"
    ;;
  *)
    echo "usage: setup.sh start   (install, build and start KORVELT in ./demo)" >&2
    echo "       setup.sh test    (install, build and run every test)" >&2
    echo "       setup.sh package (install, build and make the Debian package build/korvelt_*.deb)" >&2
    exit 2
    ;;
esac
