#!/usr/bin/env bash
# System calls per answered connection of tarnbrook and nginx: for each
# workload, strace counts the server's calls (every thread; nginx's worker)
# while http_load makes a fixed number of requests, each on its own
# connection with "Connection: close". Prints one table per workload, in
# total and for the most frequent calls.
#
# Environment: TARNBROOK_DIST (default build/dist), REQUESTS per workload
# (default 2000), CONCURRENCY (default 10, tarnbrook's limit per address).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

requests=${REQUESTS:-2000}
concurrency=${CONCURRENCY:-10}

scripts/install_missing.sh curl python3 media-types strace nginx
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
find_tarnbrook
find_http_load

make_share 1000
assign_ports tarnbrook nginx
start_tarnbrook tarnbrook 0
start_nginx

# The process that answers: nginx's only worker, tarnbrook itself.
answering_pid() { # server
  if [ "$1" = nginx ]; then
    cat /proc/"${pid_of[nginx]}"/task/*/children | awk '{ print $1 }'
  else
    echo "${pid_of[$1]}"
  fi
}

declare -A path_of=([notfound]=/no-such-file [icon]=/icon5.gif [small]=/small.bin
  [list1000]=/d1000/)
declare -A expect_of=([notfound]=404 [icon]=200 [small]=200 [list1000]=200)
runs=$work/runs.tsv

note "strace: $requests requests per workload and server"
for workload in notfound icon small list1000; do
  for s in tarnbrook nginx; do
    load=(--port "${port[$s]}" --path "${path_of[$workload]}" --expect "${expect_of[$workload]}"
      --concurrency "$concurrency" --max-seconds 120 --timeout 30)
    # Warm: listings kept in memory, files in the page cache.
    "$http_load" "${load[@]}" --requests 100 >/dev/null
    pid=$(answering_pid "$s")
    counts=$work/strace-$workload-$s.txt
    strace -c -f -p "$pid" -o "$counts" 2>/dev/null &
    tracer=$!
    pids+=("$tracer")
    for _ in $(seq 100); do
      [ "$(awk '/^TracerPid/ { print $2 }' /proc/"$pid"/status)" != 0 ] && break
      sleep 0.05
    done
    line=$("$http_load" "${load[@]}" --requests "$requests" --label "$workload")
    kill -INT "$tracer"
    wait "$tracer" || true
    answers=$(python3 -c 'import json, sys; r = json.loads(sys.argv[1]); print(r["requests"])' \
      "$line")
    if [ "$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["flagged"])' "$line")" \
      = True ]; then
      note "$workload, $s: $line"
    fi
    printf '%s\t%s\t%s\t%s\n' "$workload" "$s" "$answers" "$counts" >>"$runs"
  done
done

versions=$(dpkg-query -W -f='${Package} ${Version}, ' strace nginx)
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'): $(machine_line); ${versions%, };" \
  "tarnbrook $(git -C "$repo" describe --always --dirty) ($tarnbrook)."
echo "$requests requests per workload, $concurrency connections at once, under strace -c -f."
echo
python3 "$repo/bench/syscall_table.py" "$runs"
