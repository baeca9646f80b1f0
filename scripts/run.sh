#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOX_BUILD_GUI=ON >/dev/null
cmake --build build --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: the program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)." >&2
  echo "To try it without one: xvfb-run scripts/run.sh" >&2
  exit 1
fi
exec build/app/Project1 "$@"
