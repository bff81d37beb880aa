#!/usr/bin/env bash
# Installs what is missing, builds Tavrell and runs every test suite, then runs the engine
# and storage suites once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
bash scripts/sanitize.sh build-asan
