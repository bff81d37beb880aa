#!/usr/bin/env bash
# Builds every test suite (engine, render, storage, widgets, batch) with AddressSanitizer
# (leak checking included) and UndefinedBehaviorSanitizer into build-asan/ (or the folder
# given) and runs them; any sanitizer report fails the run. JOBS sets the parallelism of the
# build and of the tests (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-asan}"
jobs="${JOBS:-$(nproc)}"
suites="engine_tests render_tests storage_tests ui_tests batch_tests"
# gcc's maybe-uninitialized analysis gives false warnings on instrumented code (std::variant).
flags="-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
flags="$flags -Wno-maybe-uninitialized"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DTAVRELL_BENCH=OFF -DTAVRELL_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build_dir" -j "$jobs" --target $suites

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Every test in a process of its own, as CTest runs the normal build's suites.
(cd "$build_dir" && ctest --output-on-failure -j "$jobs" --label-exclude packaging)
