#!/usr/bin/env bash
# Installs what building and testing need, when a package is missing.
# --programs-only: only what building the three programs needs (the demo).
set -euo pipefail

# The programs: compiler, build tools, the MIME database the server reads, the
# desktop window (Qt 6 Widgets, its pictures in SVG) and Gullwatch's sounds.
programs=(g++ make cmake pkg-config media-types qt6-base-dev qt6-svg-dev libcanberra-dev libqrencode-dev libsodium-dev zlib1g-dev libminiupnpc-dev libnatpmp-dev)
# OpenSSL 3 for HTTPS: the TLS connections and the certificate checks.
programs+=(libssl-dev)
if [[ "${1:-}" == "--programs-only" ]]; then
  exec "$(dirname "$0")/install_missing.sh" "${programs[@]}"
fi

# Everything below is for the tests.
# clang++ and its runtimes build the fuzz targets (scripts/fuzz.sh); the
# fuzzer runtime comes in libclang-rt-dev, which clang does not pull in.
packages=("${programs[@]}" libgtest-dev python3 curl wget clang libclang-rt-dev)
# Mirroring clients of the whole-program tests (wget above, rclone's HTTP backend, lftp).
packages+=(rclone lftp)
# Xvfb for scripts/screenshots.sh; a font with the Chinese characters of
# visitors' names for Gullwatch's window tests.
packages+=(xvfb xauth fonts-wqy-zenhei)
# A small notification area for the whole-program tests of the tray icons.
packages+=(trayer)
# The reverse-proxy example's whole-program test runs nginx over HTTPS with a
# throwaway certificate made by openssl.
packages+=(nginx openssl)
# A real router for the port-mapping tests (tests/e2e/test_reach.py): miniupnpd
# with its nftables back end, in network namespaces made with iproute2.
packages+=(miniupnpd-nftables nftables iproute2)
# Reading QR codes back as a phone would: zbarimg, and rsvg-convert to draw
# the SVG ones.
packages+=(zbar-tools librsvg2-bin)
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
