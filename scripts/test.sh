#!/usr/bin/env bash
# Installs what is missing, builds Tavrell and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
cd build
ctest --output-on-failure -j "$(nproc)"
