#!/usr/bin/env bash
# Installs what is missing, builds Tavrell and makes its Debian package,
# tavrell_VERSION_ARCH.deb, in the folder given (default: the repository's root). Install it
# with: sudo apt install ./tavrell_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir="$(realpath -m "${1:-.}")"
bash scripts/build.sh build
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
(cd build && cpack -G DEB -B "$staging" >"$staging/cpack.log" 2>&1) || { cat "$staging/cpack.log"; exit 1; }
mkdir -p "$out_dir"
for deb in "$staging"/*.deb; do
  cp "$deb" "$out_dir/"
  echo "Built $out_dir/$(basename "$deb")"
done
