#!/usr/bin/env bash
# Installs what the project needs on Debian 12, then configures and builds it.
# Safe to run again: with nothing changed it only checks and exits within seconds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORB_BUILD_DIR:-$ROOT/build}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

missing_packages() {
  local wanted
  wanted=$(grep -v '^\s*#' "$ROOT/scripts/packages.txt" | sed '/^\s*$/d')
  # dpkg-query prints one "name status" per known package; anything not installed is missing.
  for p in $wanted; do
    if ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
      echo "$p"
    fi
  done
}

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" -eq 0 ]; then
    $SUDO apt-get update -qq
    apt_updated=1
  fi
}

pkgs=$(missing_packages)
if [ -n "$pkgs" ]; then
  echo "setup: installing $(echo $pkgs | wc -w) Debian packages"
  apt_update_once
  # shellcheck disable=SC2086
  $SUDO apt-get install -y --no-install-recommends $pkgs
fi

# V8 comes from Debian's libnode. When another Node.js on the machine keeps libnode-dev from
# installing, unpack Debian's packages into a prefix of our own instead.
LIBNODE_PREFIX="$ROOT/.deps/libnode"
if [ -f /usr/include/node/v8.h ] && [ -e /usr/lib/x86_64-linux-gnu/libnode.so ]; then
  LIBNODE_PREFIX=/usr
elif [ ! -f "$LIBNODE_PREFIX/usr/include/node/v8.h" ] || [ ! -e "$LIBNODE_PREFIX/usr/lib/x86_64-linux-gnu/libnode.so" ]; then
  apt_update_once
  if $SUDO apt-get install -y --no-install-recommends libnode-dev >/dev/null 2>&1; then
    LIBNODE_PREFIX=/usr
  else
    echo "setup: libnode-dev cannot be installed beside this machine's Node.js; unpacking it into $LIBNODE_PREFIX"
    tmp=$(mktemp -d)
    (cd "$tmp" && apt-get download libnode108 libnode-dev >/dev/null)
    rm -rf "$LIBNODE_PREFIX" && mkdir -p "$LIBNODE_PREFIX"
    for deb in "$tmp"/*.deb; do dpkg -x "$deb" "$LIBNODE_PREFIX"; done
    rm -rf "$tmp"
  fi
fi
[ "$LIBNODE_PREFIX" = /usr ] || LIBNODE_PREFIX="$LIBNODE_PREFIX/usr"

# ccache must hit across clones: paths are made relative to the checkout.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DZORB_LIBNODE_PREFIX="$LIBNODE_PREFIX"
fi
cmake --build "$BUILD"
