#!/usr/bin/env bash
# Screenshots of the desktop windows on a virtual X display (Xvfb): the main
# window stopped and running, its URL list, the About window, the plug-in
# manager and Gullwatch's window, written as PNG files into the folder given
# (default: build/screenshots/), then the web pages in a headless browser.
# The windows are the program's own, shown on a throw-away program folder with
# sample plug-ins. The README's pictures in docs/screenshots/ are refreshed
# from them: main-window.png, gullwatch.png (a desktop without a tray shows
# the same window), listing.png (the demo share as a first run serves it) and
# the page looks.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshots}")"
build="$(realpath -m "${BUILD_DIR:-build}")"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DTARNBROOK_GUI=ON
cmake --build "$build" --target tarnbrook_screenshots
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime" "$scratch/config" && chmod 700 "$scratch/runtime"
TARNBROOK_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/tarnbrook_screenshots" "$out"
BUILD_DIR="$build" scripts/gullwatch_screenshots.sh "$out"

# The web pages in both looks, at a phone's and a desktop's size, as the
# browser tests see them in headless Chromium: modern-*.png and classic-*.png.
if command -v node >/dev/null && [ -x "${TARNBROOK_CHROMIUM:-/usr/bin/chromium}" ]; then
  cmake --build "$build" --target tarnbrook message gullwatch
  (cd tests/browser && TARNBROOK_DIST="$build/dist" TARNBROOK_SCREENSHOT_DIR="$out" \
     node --test --test-concurrency=1 browser.test.mjs)
else
  echo "node or Chromium missing: no screenshots of the web pages" >&2
fi

docs=docs/screenshots
mkdir -p "$docs"
cp "$out/main-running.png" "$docs/main-window.png"
cp "$out/gullwatch-new-messages.png" "$docs/gullwatch.png"
for page in "$out"/listing.png "$out"/modern-*.png "$out"/classic-*.png; do
  [ -f "$page" ] && cp "$page" "$docs/"
done
echo "refreshed $docs"
