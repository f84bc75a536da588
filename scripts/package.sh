#!/usr/bin/env bash
# Builds into build/ and makes the Debian package there:
# build/tarnbrook_<version>_<architecture>.deb. Install it with
#   sudo apt-get install ./build/tarnbrook_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd build
cpack -G DEB
ls "$PWD"/tarnbrook_*.deb
