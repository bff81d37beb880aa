#!/usr/bin/env bash
# The installed desktop files as the desktop's own tools read them: the menu entry
# (desktop-file-validate), the metainfo (appstreamcli), the file types (update-mime-database
# into a scratch folder), and the manual pages (man's warnings; every option of the programs'
# --help described). Usage: lint.sh SOURCE_DIR BUILD_DIR APP_ID
set -euo pipefail
source_dir="$1" build_dir="$2" app_id="$3"
for tool in desktop-file-validate appstreamcli update-mime-database man; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh brings it)"
    exit 77
  fi
done
failed=0
fail() { echo "FAILED: $*"; failed=1; }

desktop-file-validate "$source_dir/packaging/tavrell.desktop" || fail "the menu entry"
appstreamcli validate --no-net --pedantic "$build_dir/packaging/$app_id.metainfo.xml" ||
  fail "the metainfo"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/mime/packages"
cp "$source_dir/packaging/tavrell-mime.xml" "$scratch/mime/packages/tavrell.xml"
update-mime-database "$scratch/mime" >/dev/null 2>&1 || fail "update-mime-database"
for pair in "application/x-tavrell-analysis:*.dntp" "application/x-tavrell-calibration:*.calib"; do
  type="${pair%%:*}" glob="${pair#*:}"
  grep -qxF "50:$type:$glob" "$scratch/mime/globs2" || fail "no glob $glob for $type"
  grep -qxF "$type application/json" "$scratch/mime/subclasses" ||
    fail "$type is no sub-class of application/json"
done

for program in tavrell tavrell-batch; do
  case "$program" in
    tavrell) binary="$build_dir/ui/tavrell" ;;
    *) binary="$build_dir/batch/tavrell-batch" ;;
  esac
  page="$build_dir/packaging/$program.1"
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page: $warnings"
  described="$(sed 's/\\-/-/g' "$page")"
  for option in $("$binary" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$described" || fail "$page does not describe $option"
  done
done

[ "$failed" -eq 0 ] && echo "menu entry, metainfo, file types and manual pages are valid"
exit "$failed"
