"""Turns the counts of `strace -c` into system calls per answered connection.

Usage: syscall_table.py RUNS.tsv [TOP]

Each line of RUNS.tsv is "workload<TAB>server<TAB>answers<TAB>strace-file".
For each workload it prints one Markdown table: the calls per answered
connection of each server, in total and for the TOP (default 8) most frequent
calls of any server, with the failed ones (EAGAIN, ENOENT...) in brackets.
"""

import sys
from collections import defaultdict

SERVERS = ["tarnbrook", "nginx"]
LABELS = {
    "notfound": "not-found answers (GET /no-such-file)",
    "icon": "icon (GET /icon5.gif, 118 bytes)",
    "small": "2 KiB file (GET /small.bin)",
    "list1000": "1,000-entry listing (GET /d1000/)",
}


def parse_strace_counts(text):
    """{call: (calls, errors)} from the table that `strace -c` writes."""
    counts = {}
    for line in text.splitlines():
        fields = line.split()
        # Rows have % time, seconds, usecs/call, calls, [errors], name.
        if len(fields) not in (5, 6) or fields[-1] == "total":
            continue
        try:
            float(fields[0])
            numbers = [int(f) for f in fields[3:-1]]
        except ValueError:
            continue
        counts[fields[-1]] = (numbers[0], numbers[1] if len(numbers) > 1 else 0)
    return counts


def per_answer(counts, answers):
    """The same counts divided by the number of answered connections."""
    return {call: (c / answers, e / answers) for call, (c, e) in counts.items()}


def top_calls(tables, top):
    """The calls that are among the `top` most frequent of any table, most
    frequent first."""
    chosen = set()
    for table in tables:
        chosen.update(sorted(table, key=lambda call: -table[call][0])[:top])
    return sorted(chosen, key=lambda call: -max(t.get(call, (0, 0))[0] for t in tables))


def cell(value):
    calls, errors = value
    text = f"{calls:.2f}"
    return text + f" ({errors:.2f})" if errors >= 0.005 else text


def main():
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    runs = defaultdict(dict)  # workload -> server -> (answers, per-answer counts)
    with open(sys.argv[1]) as f:
        for line in f:
            workload, server, answers, path = line.rstrip("\n").split("\t")
            with open(path) as counts:
                table = parse_strace_counts(counts.read())
            runs[workload][server] = (int(answers), per_answer(table, max(int(answers), 1)))

    for workload in LABELS:
        if workload not in runs:
            continue
        servers = [s for s in SERVERS if s in runs[workload]]
        tables = [runs[workload][s][1] for s in servers]
        print(f"{LABELS[workload]}, calls per answered connection (failed ones in brackets):")
        print()
        print("| call | " + " | ".join(servers) + " |")
        print("|---|" + "---|" * len(servers))
        totals = [
            (sum(c for c, _ in t.values()), sum(e for _, e in t.values())) for t in tables
        ]
        print("| **all** | " + " | ".join(f"**{cell(v)}**" for v in totals) + " |")
        for call in top_calls(tables, top):
            print(f"| {call} | " + " | ".join(cell(t.get(call, (0, 0))) for t in tables) + " |")
        answers = ", ".join(f"{s} {runs[workload][s][0]:,}" for s in servers)
        print()
        print(f"Answered connections: {answers}.")
        print()


if __name__ == "__main__":
    main()
