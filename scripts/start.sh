#!/usr/bin/env bash
# Installs what is missing, builds Tavrell and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Tavrell is built (build/ui/tavrell), but this machine has no display to show its window." >&2
  echo "Start it from a desktop session, or under a virtual display: xvfb-run build/ui/tavrell" >&2
  exit 1
fi
exec build/ui/tavrell
