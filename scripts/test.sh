#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests and whole-program tests,
# with the desktop window and without it,
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for FUZZ_SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j2 --timeout 900)
# Without the desktop window the server, plug-ins and monitor build and pass
# their tests too.
cmake -S . -B build-nogui -DTARNBROOK_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-nogui -j"$(nproc)"
(cd build-nogui && ctest --output-on-failure -j2 --timeout 900)
scripts/sanitize.sh
scripts/fuzz.sh
