#!/usr/bin/env bash
# Installs what the programs need, builds only them and serves the demo share
# of the staged program folder on port 8080 until Ctrl+C. scripts/test.sh
# installs and builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --programs-only
scripts/build.sh --programs-only
exec build/dist/tarnbrook serve --port "${PORT:-8080}"
