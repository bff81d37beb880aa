#!/usr/bin/env bash
# Builds Tavrell and saves pictures of the main window and the start window as they first
# appear, and of the main window with the example plate analysed: main_window.png,
# start_window.png and analysis_window.png in the folder given (default: build/).
# Renders offscreen, so no display is needed; the working directory is the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
out_dir="$(realpath "${1:-build}")"
mkdir -p "$out_dir"
QT_QPA_PLATFORM=offscreen \
  TAVRELL_SCREENSHOT="$out_dir/main_window.png" \
  TAVRELL_SCREENSHOT_START="$out_dir/start_window.png" \
  TAVRELL_SCREENSHOT_ANALYSIS="$out_dir/analysis_window.png" \
  build/tests/ui_tests --gtest_also_run_disabled_tests --gtest_filter='Screenshot.*' >/dev/null
echo "Saved main_window.png, start_window.png and analysis_window.png in $out_dir"
