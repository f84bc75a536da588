#!/usr/bin/env bash
# The server's CPU time per request as the request grows, each request sent
# in 64-byte pieces that arrive one by one: GET requests of 1, 4 and 16 KiB
# (header lines of padding) and "POST /upload2.htm" requests of 64 KiB,
# 256 KiB and 1 MiB. The CPU per KiB column stays flat where the cost is
# linear in the request's size. Only tarnbrook is measured.
#
# Environment: TARNBROOK_DIST (default build/dist), PAUSE_US between pieces
# (default 100), ROUNDS (default 3) and MIB_PER_SIZE of requests sent for each
# size in each round (default 4). About 4 minutes with the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

pause_us=${PAUSE_US:-100}
rounds=${ROUNDS:-3}
mib_per_size=${MIB_PER_SIZE:-4}

scripts/install_missing.sh curl python3 media-types linux-perf
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
find_tarnbrook

make_share
assign_ports tarnbrook
start_tarnbrook tarnbrook 0

# perf counts the server's reads, to show that the pieces arrived apart.
count_reads=()
perf stat -e syscalls:sys_enter_recvfrom -p "${pid_of[tarnbrook]}" -- sleep 0.1 \
  >/dev/null 2>&1 && count_reads=(--count-reads)

echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'): $(machine_line);" \
  "tarnbrook $(git -C "$repo" describe --always --dirty) ($tarnbrook)."
timeout 900 python3 "$repo/bench/trickle_client.py" --port "${port[tarnbrook]}" \
  --pid "${pid_of[tarnbrook]}" --pause-us "$pause_us" \
  --rounds "$rounds" --bytes-per-size $((mib_per_size * 1048576)) "${count_reads[@]}" \
  --max-seconds 840
