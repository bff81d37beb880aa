#!/usr/bin/env bash
# Installs what is missing and builds Tavrell into build/ (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir="${1:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTAVRELL_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
