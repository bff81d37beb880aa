#!/usr/bin/env bash
# Installs what is missing, builds Tavrell, runs every test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then every test suite of the normal build (whose summary closes
# the output).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
bash scripts/sanitize.sh build-asan
(cd build && ctest --output-on-failure -j "$(nproc)")
