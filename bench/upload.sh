#!/usr/bin/env bash
# Uploads of 1 GiB over loopback with `curl -T`, into tarnbrook's upload
# folder and into nginx (a location that takes PUT with dav_methods, its
# client body written to disk, no size limit), and, as the floor, into a
# one-connection Python receiver that writes the body to a file. ROUNDS
# rounds (7 by default) send to all three in turn; the table shows each
# one's median, best and slowest rate, and tarnbrook's resident memory
# sampled every 100 ms during its uploads. tarnbrook runs unpaced.
# Needs curl, nginx and python3 (installed when missing); writes up to
# 2 GiB to the work folder in /tmp (removed at the end). About three minutes.
#
# Environment: TARNBROOK_DIST (default build/dist), ROUNDS.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

scripts/install_missing.sh curl nginx python3 media-types
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
find_tarnbrook

mkdir -p "$share/inbox" "$work/nginx-root/inbox" "$work/nginx-temp" "$work/source"
echo small >"$share/small.bin"
cp "$share/small.bin" "$work/nginx-root/small.bin"
chmod 777 "$work/nginx-root/inbox" "$work/nginx-temp"
# Random bytes, so that no file system can skip writing them.
head -c 1073741824 /dev/urandom >"$work/source/upload.bin"
assign_ports tarnbrook nginx floor

start_tarnbrook tarnbrook 0 --upload-folder inbox

cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/nginx-temp;
    proxy_temp_path $work/nginx-temp;
    fastcgi_temp_path $work/nginx-temp;
    uwsgi_temp_path $work/nginx-temp;
    scgi_temp_path $work/nginx-temp;
    client_max_body_size 0;
    server {
        listen 127.0.0.1:${port[nginx]};
        root $work/nginx-root;
        location /inbox/ {
            dav_methods PUT;
            create_full_put_path off;
            client_body_in_file_only on;
        }
    }
}
EOF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" -g 'daemon off;' \
  >"$work/nginx.log" 2>&1 &
started nginx
wait_ready nginx

# The floor: a one-connection Python receiver that writes the PUT's body to
# a file in 1 MiB reads and answers 201.
python3 - "${port[floor]}" "$work/floor.bin" <<'EOF_PY' &
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(4)
while True:
    conn, _ = listener.accept()
    head = b""
    while b"\r\n\r\n" not in head:
        data = conn.recv(65536)
        if not data:
            break
        head += data
    if b"\r\n\r\n" not in head:  # the readiness probe
        conn.close()
        continue
    head, _, body = head.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    if b"100-continue" in head.lower():
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    with open(sys.argv[2], "wb") as out:
        out.write(body)
        left = length - len(body)
        while left > 0:
            data = conn.recv(min(left, 1 << 20))
            if not data:
                break
            out.write(data)
            left -= len(data)
    conn.sendall(b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    conn.close()
EOF_PY
pids+=("$!")
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/${port[floor]}") 2>/dev/null && break
  sleep 0.1
done
# time_total, size_upload and status of one PUT.
put() { curl -s -o /dev/null -w '%{time_total} %{size_upload} %{http_code}\n' -T "$1" "$2"; }

declare -A address=(
  [tarnbrook]="http://127.0.0.1:${port[tarnbrook]}/inbox/"
  [nginx]="http://127.0.0.1:${port[nginx]}/inbox/"
  [floor]="http://127.0.0.1:${port[floor]}/upload.bin"
)
declare -A landed=(
  [tarnbrook]="$share/inbox/upload.bin"
  [nginx]="$work/nginx-root/inbox/upload.bin"
  [floor]="$work/floor.bin"
)
order=(tarnbrook nginx floor)
rounds=${ROUNDS:-7}
sync
idle=$(awk '/^VmRSS/ {print $2}' "/proc/${pid_of[tarnbrook]}/status")
peak=0
for round in $(seq "$rounds"); do
  # Each round starts with the next receiver, so none always follows the
  # same one's page-cache work.
  for i in 0 1 2; do
    name=${order[$(((round + i) % 3))]}
    if [ "$name" = tarnbrook ]; then
      rss=$(peak_rss "${pid_of[tarnbrook]}" put "$work/source/upload.bin" "${address[$name]}")
      [ "$rss" -gt "$peak" ] && peak=$rss
      read -r total bytes code <"$work/out"
      cmp -s "$work/source/upload.bin" "${landed[$name]}" || note "tarnbrook: the file differs"
    else
      read -r total bytes code < <(put "$work/source/upload.bin" "${address[$name]}")
    fi
    echo "$name $total $bytes $code" >>"$work/times"
    rm -f "${landed[$name]}"
    sync
  done
done

echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'): $(machine_line);" \
  "tarnbrook $(git -C "$repo" describe --always --dirty) ($tarnbrook); $rounds rounds."
echo
python3 - "$work/times" "$peak" <<'EOF_PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, total, size, code = line.split()
    runs.setdefault(name, []).append((float(total), int(size), code))
label = {"tarnbrook": "tarnbrook PUT", "nginx": "nginx PUT (dav_methods)",
         "floor": "Python receiver to a file"}
rate = {n: [s / t / 1048576 for t, s, _ in r] for n, r in runs.items()}
print("| 1 GiB upload | statuses | median s | median MiB/s | best MiB/s | slowest MiB/s | peak RSS (MiB) |")
print("|---|---|---:|---:|---:|---:|---:|")
for name in ("tarnbrook", "nginx", "floor"):
    r = runs[name]
    codes = ",".join(sorted({c for _, _, c in r}))
    peak = f"{int(sys.argv[2]) / 1024:.1f}" if name == "tarnbrook" else ""
    print(f"| {label[name]} | {codes} | {statistics.median(t for t, _, _ in r):.2f} | "
          f"{statistics.median(rate[name]):.0f} | {max(rate[name]):.0f} | {min(rate[name]):.0f} | {peak} |")
print()
print(f"tarnbrook / nginx: {statistics.median(rate['tarnbrook']) / statistics.median(rate['nginx']):.2f} "
      f"by the medians, {max(rate['tarnbrook']) / max(rate['nginx']):.2f} by the best runs")
EOF_PY
echo "Resident memory when idle: $(awk -v k="$idle" 'BEGIN {printf "%.1f", k / 1024}') MiB."
