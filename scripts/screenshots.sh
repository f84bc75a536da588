#!/usr/bin/env bash
# Screenshots of the desktop windows on a virtual X display (Xvfb): the main
# window stopped and running, its URL list, the About window and the plug-in
# manager, written as PNG files into the folder given (default: build/screenshots/).
# The windows are the program's own, shown on a throw-away program folder with
# sample plug-ins; nothing is opened in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshots}")"
build="${BUILD_DIR:-build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DTARNBROOK_GUI=ON
cmake --build "$build" --target tarnbrook_screenshots
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime" "$scratch/config" && chmod 700 "$scratch/runtime"
TARNBROOK_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/tarnbrook_screenshots" "$out"
