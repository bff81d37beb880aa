#!/usr/bin/env bash
# Builds Tavrell and saves pictures of the main window and the start window as they first
# appear, of the main window with the example plate analysed, of its results table and of
# one of its wells inspected and of the help window: main_window.png, start_window.png,
# analysis_window.png, results_table.png, inspection_window.png and help_window.png, and a
# 384-well plate analysed on its 16 x 24 grid, plate_384.png, in the
# folder given (default: build/).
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
  TAVRELL_SCREENSHOT_RESULTS="$out_dir/results_table.png" \
  TAVRELL_SCREENSHOT_INSPECTION="$out_dir/inspection_window.png" \
  TAVRELL_SCREENSHOT_HELP="$out_dir/help_window.png" \
  TAVRELL_SCREENSHOT_384="$out_dir/plate_384.png" \
  build/tests/ui_tests --gtest_also_run_disabled_tests --gtest_filter='Screenshot.*' >/dev/null
echo "Saved main_window.png, start_window.png, analysis_window.png, results_table.png," \
  "inspection_window.png, help_window.png and plate_384.png in $out_dir"
