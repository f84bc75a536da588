#!/usr/bin/env bash
# Configures and builds into build/; the ready program folder is build/dist/.
# --programs-only: only the three programs and dist/, without tests,
# benchmarks or fuzz targets (what the demo needs).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--programs-only" ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
  # tarnbrook stages dist/ (demo share and help) after it is linked.
  cmake --build build -j"$(nproc)" --target tarnbrook message gullwatch
  exit
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
