#!/usr/bin/env bash
# Requests per second of tarnbrook, nginx, lighttpd and webfs under wrk, for
# not-found answers and the 118-byte icon, every request on its own
# connection ("Connection: close"), or with KEEPALIVE=1 over kept connections. The servers take turns within each round,
# the order turning around every other round, and the table gives each
# server's median and its ratio to the fastest peer.
#
# Environment: TARNBROOK_DIST (default build/dist), ROUNDS (default 3),
# RUN_SECONDS (default 10), CONNECTIONS (default "50 10": 50 connections, and
# 10, tarnbrook's limit per client address), KEEPALIVE (1: wrk keeps its
# connections and sends no Connection header).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

rounds=${ROUNDS:-3}
run_seconds=${RUN_SECONDS:-10}
connections=${CONNECTIONS:-50 10}
threads=2
closing=(-H 'Connection: close')
[ "${KEEPALIVE:-0}" = 1 ] && closing=()

scripts/install_missing.sh curl python3 media-types wrk nginx lighttpd webfs
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
find_tarnbrook

make_share
servers=(tarnbrook nginx lighttpd webfs)
assign_ports "${servers[@]}"
start_tarnbrook tarnbrook 0
start_nginx
start_lighttpd
start_webfs

# The peers serve the icon as a plain file of the same bytes.
declare -A path_of=([notfound]=/no-such-file [icon]=/icon5.gif)
results=$work/results.tsv

order() { # round servers...
  local round=$1
  shift
  if [ $((round % 2)) = 0 ]; then printf '%s\n' "$@"; else printf '%s\n' "$@" | tac; fi
}

note "wrk: $rounds rounds of $run_seconds s, ${connections// /, } connections"
for c in $connections; do
  for round in $(seq "$rounds"); do
    for s in $(order "$round" "${servers[@]}"); do
      for workload in notfound icon; do
        # The run is bounded twice: by wrk's own duration and by timeout.
        timeout $((run_seconds + 30)) wrk -t"$threads" -c"$c" -d"${run_seconds}s" --timeout 2s \
          "${closing[@]}" "http://127.0.0.1:${port[$s]}${path_of[$workload]}" \
          >"$work/wrk.out" 2>&1 || note "wrk against $s ended with status $?"
        python3 - "$workload" "$c" "$s" "$round" "$work/wrk.out" >>"$results" <<'EOF'
import re, sys
workload, connections, server, round_, path = sys.argv[1:]
text = open(path).read()
rate = re.search(r"Requests/sec:\s+([\d.]+)", text)
socket = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
errors = sum(map(int, socket.groups())) if socket else 0
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
total = re.search(r"(\d+) requests in", text)
print("\t".join([workload, connections, server, round_, rate.group(1) if rate else "0",
                 str(errors), non2xx.group(1) if non2xx else "0",
                 total.group(1) if total else "0"]))
EOF
      done
    done
  done
done

versions=$(dpkg-query -W -f='${Package} ${Version}, ' wrk nginx lighttpd webfs)
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'): $(machine_line); ${versions%, };" \
  "tarnbrook $(git -C "$repo" describe --always --dirty) ($tarnbrook)."
echo "wrk -t$threads -c{${connections// /,}} -d${run_seconds}s ${closing[*]:-(kept connections)}," \
  "$rounds rounds."
echo
python3 - "$results" <<'EOF'
import statistics, sys
from collections import defaultdict

SERVERS = ["tarnbrook", "nginx", "lighttpd", "webfs"]
LABELS = {"notfound": "not-found answers", "icon": "icon (118 bytes)"}
runs = defaultdict(list)      # (workload, connections, server) -> [req/s]
errors = defaultdict(int)     # socket errors
statuses = defaultdict(lambda: [0, 0])  # non-2xx/3xx answers, answers
for line in open(sys.argv[1]):
    workload, conns, server, _, rate, err, non2xx, total = line.split("\t")
    key = (workload, int(conns), server)
    runs[key].append(float(rate))
    errors[key] += int(err)
    statuses[key][0] += int(non2xx)
    statuses[key][1] += int(total)

def fmt(x):
    return f"{x:,.0f}"

print("| workload | connections | server | median req/s | min–max | socket errors | "
      "non-2xx answers | ÷ fastest peer |")
print("|---|---|---|---|---|---|---|---|")
for workload in LABELS:
    for conns in sorted({k[1] for k in runs if k[0] == workload}, reverse=True):
        med = {s: statistics.median(runs[(workload, conns, s)])
               for s in SERVERS if (workload, conns, s) in runs}
        peers = {s: v for s, v in med.items() if s != "tarnbrook"}
        fastest = max(peers, key=peers.get) if peers else None
        first = True
        for s in SERVERS:
            if s not in med:
                continue
            key = (workload, conns, s)
            v = runs[key]
            ratio = "—"
            if fastest and peers[fastest]:
                ratio = f"{med[s] / peers[fastest]:.2f}x {fastest}"
            bad, total = statuses[key]
            shown = f"{bad:,} of {total:,}" if bad else "0"
            print(f"| {LABELS[workload] if first else ''} | {conns if first else ''} | {s} | "
                  f"{fmt(med[s])} | {fmt(min(v))}–{fmt(max(v))} | {errors[key]:,} | {shown} | "
                  f"{ratio} |")
            first = False
EOF
