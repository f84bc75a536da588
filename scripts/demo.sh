#!/usr/bin/env bash
# Sets up, builds and serves the demo share of the staged program folder on
# port 8080 until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/dist/tarnbrook serve --port "${PORT:-8080}"
