#!/usr/bin/env bash
# Builds the Debian package into a scratch folder as scripts/package.sh does, then lists what
# it holds and what it depends on, and checks both: the two programs, the menu entry, the
# file types, the metainfo, the manual pages, the icons and the guide; and the Debian
# packages of the libraries the programs link. Usage: check_package.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build_dir="$1" version="$2" app_id="$3"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh brings it)"
    exit 77
  fi
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi
deb="$scratch/tavrell_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAILED: no $(basename "$deb")"; ls "$scratch"; exit 1; }

failed=0
fail() { echo "FAILED: $*"; failed=1; }

files="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
echo "== $(basename "$deb") holds:"
grep -v '/$' <<<"$files"
expected=(
  /usr/bin/tavrell
  /usr/bin/tavrell-batch
  "/usr/share/applications/$app_id.desktop"
  /usr/share/mime/packages/tavrell.xml
  "/usr/share/metainfo/$app_id.metainfo.xml"
  /usr/share/man/man1/tavrell.1.gz
  /usr/share/man/man1/tavrell-batch.1.gz
  /usr/share/icons/hicolor/scalable/apps/tavrell.svg
  /usr/share/doc/tavrell/guide.html
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/tavrell.png")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$files" || fail "the package holds no $file"
done
outside="$(grep -v '/$' <<<"$files" | grep -v '^/usr/' || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"

for field in Package Version Architecture; do
  echo "$field: $(dpkg-deb -f "$deb" "$field")"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The libraries of Qt, the zip and workbook formats, PNG, LAPACK, {fmt}, and the C and C++
# runtimes (libxlsxwriter's package name carries its soname's number).
names="$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libzip4 'libxlsxwriter[0-9]+' \
  libpng16-16 liblapack3 libfmt9 libc6 'libstdc\+\+6'; do
  grep -qxE "$package" <<<"$names" || fail "Depends names no $package"
done
grep -q 'xdg-utils' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Recommends names no xdg-utils"

[ "$failed" -eq 0 ] && echo "the package holds every file and depends on every library"
exit "$failed"
