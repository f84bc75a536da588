#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests and whole-program tests,
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for FUZZ_SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j2 --timeout 900)
scripts/sanitize.sh
scripts/fuzz.sh
