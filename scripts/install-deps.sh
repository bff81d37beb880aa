#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavrell needs.
# Idempotent: packages already installed are skipped. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-svg-dev libgl1-mesa-dev
  libzip-dev libpugixml-dev
  libxlsxwriter-dev libpng-dev
  rapidjson-dev
  libtsl-ordered-map-dev
  libfmt-dev
  minpack-dev gfortran liblapack-dev liblapacke-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # The Debian package (cpack, dpkg-shlibdeps) and the checks of the files it gives the
  # desktop: menu entry, metainfo, file types, manual pages.
  dpkg-dev desktop-file-utils appstream shared-mime-info man-db
  # The RDML schema check of the tests.
  libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and no root rights or sudo to install them." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
