#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Usage (as root): tools/install-deps.sh [run|test]
set -euo pipefail
what="${1:-run}"

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  qt6-qpa-plugins              # the window's platform plugins, only recommended by Qt
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  xdg-utils
  libxcb1-dev                  # the benchmark's start-up probe
  scdoc                        # the manual pages of the package
)
if [ "$what" = test ]; then
  packages+=(
    firebird3.0-server           # a real server on loopback for client-server and fault tests
    debootstrap                  # the root folder of the Firebird 4.0 test server
    iproute2                     # ss, which finds that server a free port
    clang-14 libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes
    util-linux                   # setpriv, to test refusals as an ordinary user
    xvfb xauth                   # screenshots, the start-up order of the real program
    desktop-file-utils           # checks the desktop entry
    clang-format                 # the layout check
    clang-tidy                   # the focused lint of changed sources (tools/tidy.sh)
    lintian appstream man-db     # the package test: Debian's rules, AppStream metadata, manual pages
    chromium file                # SEND in a real browser, which xdg-open picks by the page's type
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
