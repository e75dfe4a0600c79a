#!/usr/bin/env bash
# A Debian 13 root folder with Debian's Firebird 4.0 server, for the tests
# that run against a newer server than this machine's own. Made once and kept
# in a cache folder outside the clone, so later runs skip the set-up.
#
#   tools/fb4root.sh prepare   make the root folder when it is missing
#   tools/fb4root.sh path      print the root folder
#   tools/fb4root.sh mount     mount /proc, /dev and the host's /tmp inside it
#   tools/fb4root.sh umount    undo mount
#
# Runs as root. KELVORA_CACHE_DIR moves the cache (default /var/cache/kelvora-test).
set -euo pipefail

CACHE_DIR=${KELVORA_CACHE_DIR:-/var/cache/kelvora-test}
ROOT=$CACHE_DIR/firebird4-root
READY=$ROOT/.kelvora-ready
SUITE=trixie
PACKAGES=(firebird4.0-server firebird4.0-utils)

say() { echo "fb4root: $*" >&2; }

mounted() { mountpoint -q "$1"; }

prepare() {
  if [[ -f $READY ]]; then
    return 0
  fi
  [[ $(id -u) -eq 0 ]] || { say "must run as root"; exit 1; }
  command -v debootstrap >/dev/null || { say "debootstrap not found (Debian package debootstrap)"; exit 1; }
  local started=$SECONDS
  local work=$CACHE_DIR/firebird4-root.partial
  mkdir -p "$CACHE_DIR"
  # A half-made folder from an earlier run is made again; never one with mounts inside.
  if [[ -e $work ]]; then
    for m in "$work/tmp" "$work/dev" "$work/proc"; do
      if mounted "$m"; then
        say "$m is still mounted; not removing $work"
        exit 1
      fi
    done
    rm -rf --one-file-system "$work"
  fi
  say "making a Debian $SUITE root folder in $ROOT (once)"
  debootstrap --variant=minbase "$SUITE" "$work" >"$CACHE_DIR/debootstrap.log" 2>&1 ||
    { say "debootstrap failed; see $CACHE_DIR/debootstrap.log"; exit 1; }
  # No service starts inside the root folder while packages install.
  printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
  chmod 755 "$work/usr/sbin/policy-rc.d"
  printf '127.0.0.1 localhost\n::1 localhost\n' >"$work/etc/hosts"
  mount -t proc proc "$work/proc"
  local rc=0
  DEBIAN_FRONTEND=noninteractive chroot "$work" apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" \
    >>"$CACHE_DIR/debootstrap.log" 2>&1 || rc=$?
  umount "$work/proc"
  [[ $rc -eq 0 ]] || { say "installing ${PACKAGES[*]} failed; see $CACHE_DIR/debootstrap.log"; exit 1; }
  chroot "$work" apt-get clean
  chroot "$work" dpkg-query -W -f='${Version}\n' firebird4.0-server >"$work/.kelvora-ready"
  mv "$work" "$ROOT"
  say "ready in $((SECONDS - started)) s: firebird4.0-server $(cat "$READY")"
}

do_mount() {
  [[ -f $READY ]] || { say "$ROOT is not prepared"; exit 1; }
  mounted "$ROOT/proc" || mount -t proc proc "$ROOT/proc"
  mounted "$ROOT/dev" || mount --bind /dev "$ROOT/dev"
  # The host's /tmp at the same path: test databases and private servers live there.
  mounted "$ROOT/tmp" || mount --bind /tmp "$ROOT/tmp"
}

do_umount() {
  local m
  for m in "$ROOT/tmp" "$ROOT/dev" "$ROOT/proc"; do
    if mounted "$m"; then
      umount "$m" 2>/dev/null || umount -l "$m"
    fi
  done
}

case "${1:-}" in
  prepare) prepare ;;
  path) echo "$ROOT" ;;
  mount) do_mount ;;
  umount) do_umount ;;
  *) echo "usage: $0 prepare|path|mount|umount" >&2; exit 2 ;;
esac
