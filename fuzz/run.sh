#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs one target for a bounded time:
#   bash fuzz/run.sh TARGET SECONDS [extra libFuzzer options]
# TARGET: workbook, reader_cfx, reader_ariamx, reader_quantstudio, analysis_file,
# calibration_file, rdml, eds. The corpus grows in build-fuzz/corpus/TARGET; an input that crashes,
# leaks or times out is kept as tests/fixtures/regressions/TARGET-<hash> (for the workbook
# and reader targets, as the workbook file it stands for), which the regression tests read.
# Needs clang-14 and libclang-rt-14-dev (Debian packages).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: fuzz/run.sh TARGET SECONDS}"
seconds="${2:?usage: fuzz/run.sh TARGET SECONDS}"
shift 2
root="$PWD"
build="$root/build-fuzz"

# Several runs may start at once: one builds, the others wait for it.
(
  flock 9
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTAVRELL_FUZZ=ON -DTAVRELL_WERROR=ON -DTAVRELL_TESTS=OFF -DTAVRELL_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target "fuzz_$target" make_fuzz_seeds >/dev/null
) 9>"$root/.fuzz-build.lock"

corpus="$build/corpus/$target"
seeds="$build/seeds"
mkdir -p "$corpus" "$build/artifacts/$target"
"$build/fuzz/make_fuzz_seeds" "$seeds"
case "$target" in
  workbook | reader_*)
    cp -n "$seeds/$target"/* "$corpus/"
    cp -n tests/fixtures/readers/*.xls tests/fixtures/readers/*.xlsx examples/*.xlsx "$corpus/"
    max_len=262144 ;;
  analysis_file)
    cp -n "$seeds/$target"/* "$corpus/"
    max_len=65536 ;;
  calibration_file)
    cp -n "$seeds/$target"/* examples/*.calib "$corpus/"
    max_len=16384 ;;
  rdml | eds)
    cp -n "$seeds/$target"/* "$corpus/"
    max_len=262144 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
if compgen -G "tests/fixtures/regressions/$target-*" >/dev/null; then
  cp -n tests/fixtures/regressions/"$target"-* "$corpus/"
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
"$build/fuzz/fuzz_$target" "$corpus" -dict=fuzz/tavrell.dict -max_len="$max_len" \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/$target/" "$@" || status=$?

# Keep every crashing, leaking or hanging input as a regression fixture.
mkdir -p tests/fixtures/regressions
for found in "$build/artifacts/$target"/*; do
  [ -f "$found" ] || continue
  kept="tests/fixtures/regressions/$target-$(sha1sum "$found" | cut -c1-12)"
  case "$target" in
    workbook | reader_* | eds)
      # The workbook or run file the input stands for (a zip of the parts for the parts form).
      TAVRELL_FUZZ_KEEP="$kept" "$build/fuzz/fuzz_$target" "$found" >/dev/null 2>&1 || true ;;
    *) cp "$found" "$kept" ;;
  esac
  rm "$found"
  echo "kept $kept"
done
exit "$status"
