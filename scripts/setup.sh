#!/usr/bin/env bash
# Installs what building and testing need, when a package is missing.
set -euo pipefail

# clang++ and its runtimes build the fuzz targets (scripts/fuzz.sh); the
# fuzzer runtime comes in libclang-rt-dev, which clang does not pull in.
packages=(g++ make cmake libgtest-dev python3 curl wget media-types clang libclang-rt-dev)
# Mirroring clients of the whole-program tests (wget above, rclone's HTTP backend).
packages+=(rclone)
# The desktop window (Qt 6 Widgets, its pictures in SVG); Xvfb for
# scripts/screenshots.sh.
packages+=(qt6-base-dev qt6-svg-dev xvfb xauth)
# Gullwatch's window: the desktop's named event sounds and a font with the
# Chinese characters of visitors' names.
packages+=(libcanberra-dev fonts-wqy-zenhei)
# Browser tests (tests/browser/): Chromium driven through playwright-core
# from npm. The package test: dpkg-shlibdeps for CPack's dependency list,
# desktop-file-validate and systemd-analyze for the desktop entries and the
# user unit.
packages+=(chromium dpkg-dev desktop-file-utils systemd)
# Node.js may come from elsewhere with npm inside it: Debian's npm is only
# wanted when the command is missing.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

"$(dirname "$0")/install_missing.sh" "${packages[@]}"

# playwright-core as the lock file pins it.
(cd "$(dirname "$0")/../tests/browser" && npm ci --no-audit --no-fund --prefer-offline)
