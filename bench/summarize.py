"""Turns the lines that bench/run.sh collected into one Markdown table.

Usage: summarize.py RESULTS.jsonl PACE_BYTES_PER_S

Each cell is the median over the rounds with its min-max spread; a peer's
row carries tarnbrook's median divided by the peer's; tarnbrook's row
carries the goal and whether it is met. A "!" marks a cell whose runs saw
errors or unexpected statuses; the notes under the table say which.
"""

import json
import statistics
import sys
from collections import defaultdict

SERVERS = ["tarnbrook", "nginx", "lighttpd", "webfs", "python"]
MIB = 1048576


def per_second(r):
    return r["req_per_s"]


def megabytes_per_second(r):
    return r["bytes_per_s"] / 1e6


def gigabytes_per_second(r):
    return r["bytes_per_s"] / 1e9


def p99(r):
    return r["latency_ms"]["p99"]


# (workload, metric label, value of one run): the rows of the table, in order.
METRICS = [
    ("notfound", "not-found answers, req/s", per_second),
    ("small", "2 KiB file, req/s", per_second),
    ("icon", "icon (118 bytes), req/s", per_second),
    ("list1000", "1,000-entry listing, req/s", per_second),
    ("list1000", "1,000-entry listing, MB/s", megabytes_per_second),
    ("list10000", "10,000-entry listing, req/s", per_second),
    ("list10000", "10,000-entry listing, MB/s", megabytes_per_second),
    ("kept-notfound", "kept: not-found answers, req/s", per_second),
    ("kept-small", "kept: 2 KiB file, req/s", per_second),
    ("kept-icon", "kept: icon (118 bytes), req/s", per_second),
    ("kept-list1000", "kept: 1,000-entry listing, req/s", per_second),
    ("kept-list1000", "kept: 1,000-entry listing, MB/s", megabytes_per_second),
    ("kept-list10000", "kept: 10,000-entry listing, req/s", per_second),
    ("kept-list10000", "kept: 10,000-entry listing, MB/s", megabytes_per_second),
    ("idle", "100 idle kept connections, VmRSS beyond the idle server, MiB", None),
    ("idle", "a newcomer meanwhile, slowest of 3, ms", None),
    ("download", "1 GiB download, GB/s", gigabytes_per_second),
    ("busy-notfound", "not-found p99 during 100,000-entry listings, ms", p99),
    ("storm-notfound", "not-found p99 in a 100,000-entry folder, amid a storm of them, ms", p99),
    ("rss", "peak VmRSS, 100 (tarnbrook) or 10 slow downloads, MiB", None),
    ("rss", "VmHWM after them, MiB", None),
    ("pace", "paced 50 MiB download, MiB/s", None),
]


def fmt(x):
    if x is None:
        return "—"
    if abs(x) >= 100:
        return f"{x:,.0f}"
    if abs(x) >= 10:
        return f"{x:.1f}"
    return f"{x:.2f}" if abs(x) >= 1 else f"{x:.3f}"


def value_of(line, label, pace_rate):
    r = line["result"]
    if label.startswith("peak VmRSS"):
        return line["rss_kib"] / 1024
    if label.startswith("VmHWM"):
        return line["hwm_kib"] / 1024
    if line["workload"] == "idle":
        if label.startswith("100 idle"):
            return r["extra_peak_kib"] / 1024
        return max(r["newcomer_ms"])
    if line["workload"] == "pace":
        return r["body_bytes"] / r["seconds"] / MIB if r["seconds"] > 0 else 0.0
    return next(f for w, m, f in METRICS if m == label)(r)


def problems(line):
    """What went wrong in one run, as short texts."""
    r = line["result"]
    found = []
    if line["workload"] == "idle":
        if r["held"] < r["connections"]:
            found.append(f"{r['connections'] - r['held']} of {r['connections']} not kept")
        if any(status != 200 for status in r["newcomer_statuses"]):
            found.append(f"newcomers answered {r['newcomer_statuses']}")
        return found
    if r["errors"]:
        kinds = ", ".join(f"{k} {v}" for k, v in r["error_kinds"].items() if v)
        found.append(f"{r['errors']} errors ({kinds})")
    if r["unexpected"]:
        found.append(f"unexpected statuses {r['statuses']}")
    if line["workload"] == "rss" and r["abandoned"] < r["concurrency"]:
        found.append(f"only {r['abandoned']} of {r['concurrency']} downloads in flight at the end")
    whole = {"download": 1024 * MIB, "pace": 50 * MIB}.get(line["workload"])
    if whole is not None and r["body_bytes"] != whole:
        found.append(f"{r['body_bytes']} of {whole} body bytes received")
    if r["requests"] == 0 and line["workload"] not in ("rss",):
        found.append("no request completed")
    return found


def goal(label, med, pace_rate):
    """The goal text for tarnbrook's row and whether it is met."""
    tb = med.get("tarnbrook")
    if tb is None:
        return "", ""

    def verdict(ok, detail):
        return ("yes" if ok else "NO") + f" ({detail})"

    plain = label.removeprefix("kept: ")
    small = plain.startswith(("not-found answers", "2 KiB file", "icon ("))
    if small and label.startswith("kept: ") and "nginx" in med:
        ratio = tb / med["nginx"]
        return ">= nginx", verdict(ratio >= 1, f"{ratio:.2f}x")
    if small:
        peers = {s: v for s, v in med.items() if s not in ("tarnbrook", "python")}
        if peers:
            fastest = max(peers, key=peers.get)
            ratio = tb / peers[fastest]
            return ">= 1.0x fastest peer", verdict(ratio >= 1, f"{ratio:.2f}x {fastest}")
    if plain == "1,000-entry listing, req/s" and "nginx" in med:
        ratio = tb / med["nginx"]
        return ">= 10x nginx", verdict(ratio >= 10, f"{ratio:.2f}x")
    if plain == "10,000-entry listing, req/s" and "nginx" in med:
        ratio = tb / med["nginx"]
        return ">= 20x nginx", verdict(ratio >= 20, f"{ratio:.2f}x")
    if label.startswith("100 idle"):
        return "<= 2 MiB", verdict(tb <= 2, f"{tb:.2f} MiB")
    if label.startswith("a newcomer"):
        return "<= 10 ms", verdict(tb <= 10, f"{tb:.1f} ms")
    if label.endswith("listing, MB/s") and "webfs" in med:
        ratio = tb / med["webfs"]
        return ">= webfs", verdict(ratio >= 1, f"{ratio:.2f}x")
    if label.startswith("1 GiB download"):
        peers = {s: v for s, v in med.items() if s != "tarnbrook"}
        if peers:
            fastest = max(peers, key=peers.get)
            ratio = tb / peers[fastest]
            return ">= 0.9x fastest peer", verdict(ratio >= 0.9, f"{ratio:.2f}x {fastest}")
    if label.startswith("not-found p99 in a 100,000"):
        return "<= 5 ms", verdict(tb <= 5, f"{tb:.1f} ms")
    if label.startswith("not-found p99"):
        return "<= 20 ms", verdict(tb <= 20, f"{tb:.1f} ms")
    if label.startswith("VmHWM"):
        return "<= 8 MiB", verdict(tb <= 8, f"{tb:.1f} MiB")
    if label.startswith("peak VmRSS"):
        return "<= 8 MiB", verdict(tb <= 8, f"{tb:.1f} MiB")
    if label.startswith("paced"):
        expected = pace_rate / MIB
        off = tb / expected - 1
        return f"{expected:.3f} MiB/s ± 5 %", verdict(abs(off) <= 0.05, f"{off:+.1%}")
    return "", ""


def main():
    path, pace_rate = sys.argv[1], float(sys.argv[2])
    with open(path) as f:
        lines = [json.loads(text) for text in f if text.strip()]
    for line in lines:
        if line["server"] == "paced":
            line["server"] = "tarnbrook"

    rows = []
    notes = []
    for workload, label, _ in METRICS:
        values = defaultdict(list)
        flagged = defaultdict(list)
        for line in lines:
            if line["workload"] != workload:
                continue
            values[line["server"]].append(value_of(line, label, pace_rate))
            flagged[line["server"]] += problems(line)
        med = {s: statistics.median(v) for s, v in values.items()}
        goal_text, met = goal(label, med, pace_rate)
        for server in SERVERS:
            if server not in values:
                continue
            v = values[server]
            mark = " !" if flagged[server] else ""
            spread = f"{fmt(min(v))}–{fmt(max(v))}" if len(v) > 1 else "—"
            if server == "tarnbrook":
                ratio, g, m = "—", goal_text, met
            else:
                tb = med.get("tarnbrook")
                ratio = f"{tb / med[server]:.2f}x" if tb is not None and med[server] else "—"
                g = m = ""
            rows.append(
                [label, server, fmt(med[server]) + mark, spread, str(len(v)), ratio, g, m]
            )
            if flagged[server]:
                notes.append(f"{label}, {server}: " + "; ".join(sorted(set(flagged[server]))))

    busy = [l for l in lines if l["workload"] == "busy-listing"]
    listed = defaultdict(int)
    for line in busy:
        listed[line["server"]] += line["result"]["requests"]
        if problems(line):
            notes.append(f"100,000-entry listings, {line['server']}: " + "; ".join(problems(line)))

    header = ["workload", "server", "median", "min–max", "runs", "tarnbrook ÷ this", "goal", "met"]
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    last = None
    for row in rows:
        shown = list(row)
        if row[0] == last:
            shown[0] = ""
        last = row[0]
        print("| " + " | ".join(shown) + " |")
    if listed:
        print()
        print(
            "100,000-entry listings completed during the latency runs: "
            + ", ".join(f"{s} {n}" for s, n in listed.items())
            + "."
        )
    for note in notes:
        print(f"! {note}")


if __name__ == "__main__":
    main()
