#!/usr/bin/env bash
# A folder as one archive ("?zip"), on loopback:
#  1. a folder of 1,000 small files: tarnbrook's archive against `zip -0 -r -`
#     piped to the client by a one-connection Python server; time to first
#     byte and in all (median of ROUNDS);
#  2. a folder of ten sparse 1 GiB files (10 GiB) as an archive against a
#     plain 1 GiB download: the rate of each, and the server's resident memory
#     sampled every 100 ms during each.
# tarnbrook runs unpaced (--pace 0). Needs curl, python3 and zip (installed
# when missing). About a minute; the 10 GiB takes no disk (sparse files, the
# client discards the bytes).
#
# Environment: TARNBROOK_DIST (default build/dist), ROUNDS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
rounds=${ROUNDS:-5}

scripts/install_missing.sh curl python3 zip media-types
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
find_tarnbrook

make_share 1000
mkdir -p "$share/sparse" "$share/one"
for i in $(seq 0 9); do truncate -s 1G "$share/sparse/part-$i.bin"; done
truncate -s 1G "$share/one/file.bin"
assign_ports tarnbrook zipper
start_tarnbrook tarnbrook 0

# The peer: each connection gets `zip -0 -r - d1000` as it is made, behind a
# minimal header block (no length: it is not known beforehand) that goes with
# zip's first output, so that the first byte waits for zip as it would.
python3 - "${port[zipper]}" "$share" <<'EOF' &
import socket, subprocess, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(16)
while True:
    conn, _ = listener.accept()
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(4096)
            if not data:
                break
            request += data
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n"
        zipper = subprocess.Popen(["zip", "-q", "-0", "-r", "-", "d1000"], cwd=sys.argv[2],
                                  stdout=subprocess.PIPE)
        while True:
            chunk = zipper.stdout.read1(1 << 20)
            if not chunk:
                break
            conn.sendall(head + chunk)
            head = b""
        zipper.wait()
EOF
pid_of[zipper]=$!
pids+=("$!")
for _ in $(seq 50); do
  curl -s -o /dev/null --max-time 5 "http://127.0.0.1:${port[zipper]}/" && break
  sleep 0.1
done

# Median of the lines on standard input (one number each).
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# time_starttransfer, time_total and size_download of one GET.
fetch() { curl -s -o /dev/null -w '%{time_starttransfer} %{time_total} %{size_download}\n' "$1"; }

echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'): $(machine_line);" \
  "tarnbrook $(git -C "$repo" describe --always --dirty) ($tarnbrook)."
echo
echo "| 1,000 small files | first byte (ms) | in all (ms) | bytes |"
echo "|---|---:|---:|---:|"
for name in tarnbrook zipper; do
  if [ "$name" = tarnbrook ]; then url="http://127.0.0.1:${port[tarnbrook]}/d1000/?zip"
  else url="http://127.0.0.1:${port[zipper]}/"; fi
  fetch "$url" >/dev/null  # warm the page cache
  : >"$work/times"
  for _ in $(seq "$rounds"); do fetch "$url" >>"$work/times"; done
  first=$(awk '{print $1 * 1000}' "$work/times" | median)
  total=$(awk '{print $2 * 1000}' "$work/times" | median)
  bytes=$(awk 'END {print $3}' "$work/times")
  label=$([ "$name" = tarnbrook ] && echo "tarnbrook ?zip" || echo "zip -0 -r - to a socket")
  printf '| %s | %.1f | %.1f | %s |\n' "$label" "$first" "$total" "$bytes"
done

echo
echo "| large | bytes | seconds | MiB/s | peak RSS (MiB) |"
echo "|---|---:|---:|---:|---:|"
idle=$(awk '/^VmRSS/ {print $2}' "/proc/${pid_of[tarnbrook]}/status")
for what in one sparse; do
  if [ "$what" = one ]; then url="http://127.0.0.1:${port[tarnbrook]}/one/file.bin"; label="1 GiB download"
  else url="http://127.0.0.1:${port[tarnbrook]}/sparse/?zip"; label="10 GiB folder ?zip"; fi
  peak=$(peak_rss "${pid_of[tarnbrook]}" fetch "$url")
  read -r _ total bytes <"$work/out"
  awk -v b="$bytes" -v t="$total" -v p="$peak" -v l="$label" \
    'BEGIN {printf "| %s | %.0f | %.2f | %.0f | %.1f |\n", l, b, t, b / t / 1048576, p / 1024}'
done
echo
echo "Resident memory when idle: $(awk -v k="$idle" 'BEGIN {printf "%.1f", k / 1024}') MiB."
