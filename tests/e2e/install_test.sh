#!/bin/sh
# The install the README gives (cmake --install build --strip --prefix ...),
# into a fresh prefix: a stripped executable, the icon, and a desktop entry
# that desktop-file-validate passes without a word (a hint counts: two main
# categories put the program twice into the menu).
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --strip --prefix "$prefix" >/dev/null
exe=$prefix/bin/zanrip
[ -x "$exe" ] || { echo "no executable at $exe"; exit 1; }
if readelf -S "$exe" | grep -qE '\.symtab|\.debug_'; then
  echo "the installed executable is not stripped"
  exit 1
fi
[ -f "$prefix/share/icons/hicolor/scalable/apps/zanrip.svg" ] || { echo "no icon"; exit 1; }
desktop=$prefix/share/applications/zanrip.desktop
[ -f "$desktop" ] || { echo "no desktop entry"; exit 1; }
if ! command -v desktop-file-validate >/dev/null 2>&1; then
  echo "desktop-file-validate not found (package desktop-file-utils): desktop entry not checked"
  exit 77
fi
out=$(desktop-file-validate "$desktop" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
