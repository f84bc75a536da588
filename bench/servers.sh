# shellcheck shell=bash
# Sourced by the benchmark scripts: the temporary work folder, the share with
# its small fixtures, free loopback ports, and the start-up of tarnbrook and
# its peers with comparable settings. Every process started here is stopped,
# and the work folder removed, when the sourcing script ends, however it ends.
#
# The sourcing script sets `repo` (the repository's folder) before sourcing
# and `tarnbrook` (the program file) before it starts tarnbrook, and may add
# its own processes to `pids`.
: "${repo:?}"

work=$(mktemp -d /tmp/tarnbrook-bench.XXXXXX)
chmod 755 "$work"  # nginx's worker and webfs read the share as another user
share=$work/share
pids=()
declare -A port pid_of

stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

note() { printf '%s\n' "$*" >&2; }

# The share: a 2 KiB file, the built-in icon /icon5.gif as a plain file (so
# that the peers can serve the same 118 bytes), and folders of COUNT small
# files named d<COUNT>.
make_share() { # counts...
  mkdir -p "$share"
  head -c 2048 /dev/urandom >"$share/small.bin"
  cp "$repo/pages/icons/icon5.gif" "$share/icon5.gif"
  [ $# -gt 0 ] && note "making the folders of $* entries"
  python3 - "$share" "$@" <<'EOF'
import os, sys
for count in map(int, sys.argv[2:]):
    folder = os.path.join(sys.argv[1], f"d{count}")
    os.mkdir(folder)
    for i in range(count):
        # Names of ordinary length, a few bytes of content each.
        with open(os.path.join(folder, f"report-{i:06d}.txt"), "w") as f:
            f.write(str(i))
EOF
  chmod -R a+rX "$share"
}

# Gives each named server its own free loopback port in port[NAME].
assign_ports() { # names...
  local ports i=0
  read -r -a ports < <(python3 - "$#" <<'EOF'
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))
EOF
  )
  for name in "$@"; do
    port[$name]=${ports[$i]}
    i=$((i + 1))
  done
}

wait_ready() { # server
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:${port[$1]}/small.bin" && return 0
    kill -0 "${pid_of[$1]}" 2>/dev/null || break
    sleep 0.1
  done
  note "$1 did not start; its log:"
  cat "$work/$1.log" >&2 || true
  exit 1
}

# Keeps the process just started in the background as server NAME.
started() { # name
  pid_of[$1]=$!
  pids+=("$!")
}

start_tarnbrook() { # name pace [more serve options...]
  local name=$1 pace=$2
  shift 2
  mkdir -p "$work/home-$name"
  "$tarnbrook" serve --home "$work/home-$name" --port "${port[$name]}" --root "$share" \
    --pace "$pace" "$@" >/dev/null 2>"$work/$name.log" &
  started "$name"
  wait_ready "$name"
}

start_nginx() {
  cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    sendfile on;
    client_body_temp_path $work/nginx-temp;
    proxy_temp_path $work/nginx-temp;
    fastcgi_temp_path $work/nginx-temp;
    uwsgi_temp_path $work/nginx-temp;
    scgi_temp_path $work/nginx-temp;
    server {
        listen 127.0.0.1:${port[nginx]};
        root $share;
        autoindex on;
    }
}
EOF
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" -g 'daemon off;' \
    >"$work/nginx.log" 2>&1 &
  started nginx
  wait_ready nginx
}

start_lighttpd() {
  cat >"$work/lighttpd.conf" <<EOF
server.document-root = "$share"
server.bind = "127.0.0.1"
server.port = ${port[lighttpd]}
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/lighttpd-error.log"
server.max-connections = 1024
server.modules = ("mod_dirlisting")
dir-listing.activate = "enable"
mimetype.assign = (".txt" => "text/plain", ".html" => "text/html", ".gif" => "image/gif",
                   "" => "application/octet-stream")
EOF
  lighttpd -D -f "$work/lighttpd.conf" >"$work/lighttpd.log" 2>&1 &
  started lighttpd
  wait_ready lighttpd
}

start_webfs() {
  # Folder listings are on by default; it keeps up to 128 of them cached.
  webfsd -F -4 -i 127.0.0.1 -p "${port[webfs]}" -r "$share" -c 1024 >"$work/webfs.log" 2>&1 &
  started webfs
  wait_ready webfs
}

start_python() {
  python3 -m http.server "${port[python]}" --bind 127.0.0.1 --directory "$share" \
    >"$work/python.log" 2>&1 &
  started python
  wait_ready python
}

# The processes of a server: it and its children (nginx: master and worker).
process_tree() { # pid
  local children
  children=$(cat /proc/"$1"/task/*/children 2>/dev/null || true)
  echo "$1 $children"
}

# The program to measure: $TARNBROOK_DIST/tarnbrook, by default the staged
# program of build/. When it is missing, a copy without the desktop window is
# built in build-bench/ (the folder of build/ is never rebuilt here).
find_tarnbrook() {
  local dist=${TARNBROOK_DIST:-$repo/build/dist}
  if [ ! -x "$dist/tarnbrook" ]; then
    note "no $dist/tarnbrook: building one in build-bench/"
    cmake -S "$repo" -B "$repo/build-bench" -DTARNBROOK_GUI=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$repo/build-bench" -j"${JOBS:-1}" --target tarnbrook >/dev/null
    dist=$repo/build-bench/dist
  fi
  tarnbrook=$dist/tarnbrook
}

# The load generator: build/bench/http_load when it is there, else built in
# build-bench/.
find_http_load() {
  http_load=$repo/build/bench/http_load
  if [ ! -x "$http_load" ]; then
    [ -f "$repo/build-bench/CMakeCache.txt" ] ||
      cmake -S "$repo" -B "$repo/build-bench" -DTARNBROOK_GUI=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$repo/build-bench" -j"${JOBS:-1}" --target http_load >/dev/null
    http_load=$repo/build-bench/bench/http_load
  fi
}

# Largest resident set (KiB) of pid while the command runs; its output in $work/out.
peak_rss() { # pid command...
  local pid=$1 peak=0 rss watcher
  shift
  "$@" >"$work/out" &
  watcher=$!
  while kill -0 "$watcher" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ "${rss:-0}" -gt "$peak" ] && peak=$rss
    sleep 0.1
  done
  wait "$watcher"
  echo "$peak"
}

machine_line() {
  local cpu memory
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
  echo "$(nproc) cores ($cpu), $memory"
}
