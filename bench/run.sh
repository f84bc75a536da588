#!/usr/bin/env bash
# Measures tarnbrook side by side with nginx, lighttpd, webfs and python's
# http.server on loopback, and prints one table of medians, spreads, ratios
# and goals. Installs what is missing, builds tarnbrook and the load
# generator, makes the fixtures in a temporary folder, and stops every server
# it started when it ends, however it ends.
#
# Environment: ROUNDS (default 5) and RUN_SECONDS (default 3) set the rounds
# and the length of each timed run; QUICK=1 makes one short round of
# everything, for trying the harness out.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

rounds=${ROUNDS:-5}
run_seconds=${RUN_SECONDS:-3}
download_rounds=3
latency_rounds=3
rss_seconds=10
if [ "${QUICK:-0}" = 1 ]; then
  rounds=1 run_seconds=1 download_rounds=1 latency_rounds=1 rss_seconds=5
fi
# The default pace: 1 MiB every 300 ms.
pace_rate=$((1048576 * 10 / 3))

# --- (a) what the run needs -------------------------------------------------
packages=(g++ make cmake media-types curl python3 wrk nginx lighttpd webfs)
scripts/install_missing.sh "${packages[@]}"

# --- (b) the programs --------------------------------------------------------
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tarnbrook http_load -j"${JOBS:-1}" >/dev/null
tarnbrook=$repo/build/dist/tarnbrook
http_load=$repo/build/bench/http_load

# --- (c) fixtures ------------------------------------------------------------
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"

# Large files hold real data (read from the page cache like any file, never
# holes), written once and kept between runs.
data=/tmp/tarnbrook-bench-data
mkdir -p "$data"
chmod 755 "$data"
make_data_file() {  # name MiB
  local file=$data/$1
  if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != $(($2 * 1048576)) ]; then
    note "writing $file ($2 MiB)"
    dd if=/dev/urandom of="$file.part" bs=1M count="$2" status=none
    mv "$file.part" "$file"
  fi
  chmod 644 "$file"
}
make_data_file big1g.bin 1024
make_data_file file50m.bin 50

make_share 1000 10000 100000
ln "$data/big1g.bin" "$share/big1g.bin" 2>/dev/null || ln -s "$data/big1g.bin" "$share/big1g.bin"
ln "$data/file50m.bin" "$share/file50m.bin" 2>/dev/null ||
  ln -s "$data/file50m.bin" "$share/file50m.bin"

# --- (d) the servers ---------------------------------------------------------
assign_ports tarnbrook paced nginx lighttpd webfs python
start_tarnbrook tarnbrook 0
start_nginx
start_lighttpd
start_webfs
start_python

# --- (e) the workloads -------------------------------------------------------
results=$work/results.jsonl
servers=(tarnbrook nginx lighttpd webfs python)

# Runs the load generator once and keeps its line, tagged.
measure() {  # workload server round http_load-arguments...
  local workload=$1 server=$2 round=$3
  shift 3
  local line
  line=$("$http_load" --port "${port[$server]}" --label "$workload" "$@")
  printf '{"workload":"%s","server":"%s","round":%d,"result":%s}\n' \
    "$workload" "$server" "$round" "$line" >>"$results"
}

# Within each round every server takes its turn; the order turns around
# every other round so that no server always follows the same one.
order() {  # round servers...
  local round=$1
  shift
  if [ $((round % 2)) = 0 ]; then printf '%s\n' "$@"; else printf '%s\n' "$@" | tac; fi
}

# Over kept connections: wrk, which keeps its connections open and sends the
# next request on each, with a reporter writing the load generator's line.
# python's http.server speaks HTTP/1.0 and closes every connection, so it
# has no place in these rows.
kept_servers=(tarnbrook nginx lighttpd webfs)
measure_kept() {  # workload server round path [expected status]
  local workload=$1 server=$2 round=$3 target=$4 expect=${5:-200}
  local line
  line=$(WRK_EXPECT_STATUS=$expect timeout $((run_seconds + 60)) wrk -t2 -c10 \
    -d"${run_seconds}s" --timeout 30s -s "$repo/bench/wrk_report.lua" \
    "http://127.0.0.1:${port[$server]}$target" | tail -n 1)
  printf '{"workload":"%s","server":"%s","round":%d,"result":%s}\n' \
    "$workload" "$server" "$round" "$line" >>"$results"
}

# Resident memory in KiB: the server's processes (nginx: master and worker).
memory_kib() {  # pid field
  local total=0 p value
  for p in $(process_tree "$1"); do
    value=$(awk -v f="$2:" '$1 == f { print $2 }' /proc/"$p"/status 2>/dev/null || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

# First, while every server is fresh: their high-water marks tell the
# memory these downloads take, not what earlier workloads left.
note "memory with slow downloads in flight (${rss_seconds} s each)"
start_tarnbrook paced 6
for s in paced nginx lighttpd; do
  if [ "$s" = paced ]; then
    # 100 downloads: 10 addresses with 10 connections each.
    spread=(--concurrency 100 --source "$(printf '127.0.0.%d,' $(seq 11 20))")
  else
    spread=(--concurrency 10 --source 127.0.0.11)
  fi
  "$http_load" --port "${port[$s]}" --path /big1g.bin "${spread[@]}" --read-rate "$pace_rate" \
    --duration "$rss_seconds" --label rss >"$work/rss-load.json" &
  load=$!
  pids+=("$load")
  peak=0
  for _ in $(seq $((rss_seconds - 2))); do
    sleep 1
    now=$(memory_kib "${pid_of[$s]}" VmRSS)
    if [ "$now" -gt "$peak" ]; then peak=$now; fi
  done
  wait "$load"
  hwm=$(memory_kib "${pid_of[$s]}" VmHWM)
  name=$s
  [ "$s" = paced ] && name=tarnbrook
  printf '{"workload":"rss","server":"%s","round":1,"rss_kib":%d,"hwm_kib":%d,"result":%s}\n' \
    "$name" "$peak" "$hwm" "$(cat "$work/rss-load.json")" >>"$results"
done

note "timed workloads: $rounds rounds of $run_seconds s"
for round in $(seq "$rounds"); do
  for s in $(order "$round" "${servers[@]}"); do
    measure notfound "$s" "$round" --path /no-such-file --expect 404 --duration "$run_seconds"
    measure small "$s" "$round" --path /small.bin --duration "$run_seconds"
    # tarnbrook's built-in icon; the peers serve the same bytes as a file.
    measure icon "$s" "$round" --path /icon5.gif --duration "$run_seconds"
    measure list1000 "$s" "$round" --path /d1000/ --duration "$run_seconds"
    measure list10000 "$s" "$round" --path /d10000/ --duration "$run_seconds" --timeout 30
  done
done

note "over kept connections: $rounds rounds of $run_seconds s"
for round in $(seq "$rounds"); do
  for s in $(order "$round" "${kept_servers[@]}"); do
    measure_kept kept-notfound "$s" "$round" /no-such-file 404
    measure_kept kept-small "$s" "$round" /small.bin
    measure_kept kept-icon "$s" "$round" /icon5.gif
    measure_kept kept-list1000 "$s" "$round" /d1000/
    measure_kept kept-list10000 "$s" "$round" /d10000/
  done
done

note "100 idle kept connections, and a newcomer meanwhile"
# A fresh instance each, so that what earlier workloads left is not counted.
assign_ports idle
start_tarnbrook idle 0
for s in idle nginx lighttpd webfs; do
  # One answer first: what the first request sets up is not the connections'.
  curl -s -o /dev/null "http://127.0.0.1:${port[$s]}/small.bin"
  # shellcheck disable=SC2046
  line=$(python3 "$repo/bench/idle_connections.py" "${port[$s]}" $(process_tree "${pid_of[$s]}"))
  name=$s
  [ "$s" = idle ] && name=tarnbrook
  printf '{"workload":"idle","server":"%s","round":1,"result":%s}\n' "$name" "$line" >>"$results"
done

note "1 GiB downloads: $download_rounds rounds"
for round in $(seq "$download_rounds"); do
  for s in $(order "$round" "${servers[@]}"); do
    measure download "$s" "$round" --path /big1g.bin --concurrency 1 --requests 1 \
      --timeout 120 --max-seconds 120
  done
done

note "not-found latency while 100,000-entry listings are built"
for round in $(seq "$latency_rounds"); do
  for s in $(order "$round" tarnbrook nginx); do
    # Two listings at a time from another address, so that the per-address
    # limit is not what the not-found requests meet.
    "$http_load" --port "${port[$s]}" --path /d100000/ --concurrency 2 --source 127.0.0.2 \
      --duration $((run_seconds + 2)) --timeout 60 --label listing100k \
      >"$work/background.json" &
    background=$!
    pids+=("$background")
    sleep 1
    measure busy-notfound "$s" "$round" --path /no-such-file --expect 404 \
      --duration "$run_seconds"
    wait "$background"
    printf '{"workload":"busy-listing","server":"%s","round":%d,"result":%s}\n' \
      "$s" "$round" "$(cat "$work/background.json")" >>"$results"
  done
done

note "not-found latency in a 100,000-entry folder amid a storm of such requests"
for round in $(seq "$latency_rounds"); do
  for s in $(order "$round" tarnbrook nginx); do
    # Four clients keep asking for names that are not there in the big
    # folder (tarnbrook looks each up without regard to letter case) while
    # the measured client asks for another such name.
    "$http_load" --port "${port[$s]}" --path /d100000/No-Such-Name.TXT --concurrency 4 \
      --source 127.0.0.3 --expect 404 --duration $((run_seconds + 2)) --timeout 60 \
      --label storm >"$work/storm.json" &
    background=$!
    pids+=("$background")
    sleep 1
    measure storm-notfound "$s" "$round" --path /d100000/ALSO-MISSING.txt --expect 404 \
      --duration "$run_seconds"
    wait "$background"
  done
done

note "pace of one 50 MiB download (about 16 s)"
measure pace paced 1 --path /file50m.bin --concurrency 1 --requests 1 --timeout 60 \
  --max-seconds 60

# --- the table ---------------------------------------------------------------
versions=$(dpkg-query -W -f='${Package} ${Version}, ' nginx lighttpd webfs python3 g++)
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'): $(machine_line);" \
  "${versions%, }; tarnbrook $(git -C "$repo" describe --always --dirty)."
echo
python3 "$repo/bench/summarize.py" "$results" "$pace_rate"
