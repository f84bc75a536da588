"""Sends requests of given sizes in small pieces and reports the server's CPU
time per request and per KiB.

Usage: trickle_client.py --port N --pid PID [--piece 64] [--pause-us 100]
                         [--rounds 3] [--bytes-per-size 4194304]
                         [--minimal-requests 10000] [--count-reads]
                         [--max-seconds 900]

Every request goes on its own connection (TCP_NODELAY, "Connection: close")
to 127.0.0.1, in pieces of --piece bytes with a pause of at least --pause-us
between them, so that each piece arrives on its own; the answer is read until the
server closes. The server's CPU (user + system of every thread, from
/proc/PID/stat) is read before and after the requests of each size. The first
row is a minimal request sent whole: its cost per request is what every
connection costs however long its request, and the last column takes it off
before dividing by the size, so that a cost linear in the size shows as a
flat column. With --count-reads, `perf stat` counts the server's recv calls
per piece sent: near 1 when the pieces did arrive one by one.
"""

import argparse
import contextlib
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

KIB = 1024

# (label, method and target, size in bytes); 0: the minimal request, whole.
CASES = [
    ("minimal GET, whole", "GET /no-such-file", 0),
    ("GET, 1 KiB", "GET /no-such-file", 1 * KIB),
    ("GET, 4 KiB", "GET /no-such-file", 4 * KIB),
    ("GET, 16 KiB", "GET /no-such-file", 16 * KIB),
    ("POST /upload2.htm, 64 KiB", "POST /upload2.htm", 64 * KIB),
    ("POST /upload2.htm, 256 KiB", "POST /upload2.htm", 256 * KIB),
    ("POST /upload2.htm, 1 MiB", "POST /upload2.htm", 1024 * KIB),
]


def build_request(start, size):
    """A request whose header block is exactly `size` bytes: its fixed
    lines, padding header lines of up to 100 bytes, then the empty line. A
    size of 0 gives the fixed lines alone."""
    head = f"{start} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n".encode()
    room = size - len(head) - 2
    lines = []
    shortest = len(b"X-Pad-000000: a\r\n")
    while room >= shortest:
        # The line before the last leaves the last room for a whole line.
        length = min(100, room)
        if 0 < room - length < shortest:
            length = room - shortest
        prefix = f"X-Pad-{len(lines):06d}: ".encode()
        lines.append(prefix + b"a" * (length - len(prefix) - 2) + b"\r\n")
        room -= length
    request = head + b"".join(lines) + b"\r\n"
    if size and len(request) != size:
        raise ValueError(f"cannot make a request of {size} bytes")
    return request


def pieces(data, size):
    """The data cut into pieces of `size` bytes (the last may be shorter)."""
    return [data[i : i + size] for i in range(0, len(data), size)]


def cpu_seconds(pid):
    """User + system time of a process (all its threads) so far."""
    with open(f"/proc/{pid}/stat") as f:
        # The name in brackets may hold blanks: fields count from after it.
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class ReadCounter:
    """Counts a process's recvfrom calls with `perf stat` while in use; the
    count is in `reads` afterwards (None when perf gave none)."""

    def __init__(self, pid):
        self._pid = pid
        self.reads = None

    def __enter__(self):
        self._out = tempfile.NamedTemporaryFile("r", suffix=".csv")
        self._perf = subprocess.Popen(
            ["perf", "stat", "-x,", "-e", "syscalls:sys_enter_recvfrom", "-p", str(self._pid),
             "-o", self._out.name],
            stderr=subprocess.DEVNULL,
        )
        time.sleep(0.3)  # attached before the first request
        return self

    def __exit__(self, *_):
        self._perf.send_signal(signal.SIGINT)
        try:
            self._perf.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._perf.kill()
            self._perf.wait()
        with self._out:
            for line in self._out:
                value = line.split(",", 1)[0]
                if "sys_enter_recvfrom" in line and value.isdigit():
                    self.reads = int(value)


def send_one(port, parts, pause_us, deadline):
    """Sends one request in its pieces and reads the answer; returns the
    answer's status code, or 0 when there was none."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i, part in enumerate(parts):
            if i:
                # A sleep rather than a busy wait leaves the processor to
                # the server; it lasts somewhat longer than asked.
                time.sleep(pause_us / 1e6)
            s.sendall(part)
            if time.monotonic() > deadline:
                raise TimeoutError("the run took longer than --max-seconds")
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    try:
        return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else 0
    except (IndexError, ValueError):
        return 0


def measure(args, request, parts, count, deadline):
    """Sends `count` requests; returns (server CPU per request in µs, the
    statuses seen, recv calls per piece or None)."""
    statuses = {}
    counter = ReadCounter(args.pid) if args.count_reads else None
    with counter or contextlib.nullcontext():
        before = cpu_seconds(args.pid)
        for _ in range(count):
            status = send_one(args.port, parts, args.pause_us, deadline)
            statuses[status] = statuses.get(status, 0) + 1
        per_request = (cpu_seconds(args.pid) - before) / count * 1e6
    reads = None
    if counter and counter.reads is not None:
        reads = counter.reads / (count * len(parts))
    return per_request, statuses, reads


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--piece", type=int, default=64)
    parser.add_argument("--pause-us", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--bytes-per-size", type=int, default=4 * KIB * KIB)
    parser.add_argument("--minimal-requests", type=int, default=10000)
    parser.add_argument("--count-reads", action="store_true")
    parser.add_argument("--max-seconds", type=float, default=900)
    args = parser.parse_args()
    deadline = time.monotonic() + args.max_seconds

    cases = []
    for label, start, size in CASES:
        request = build_request(start, size)
        if size == 0:
            cases.append((label, request, [request], args.minimal_requests))
        else:
            count = max(8, args.bytes_per_size // size)
            cases.append((label, request, pieces(request, args.piece), count))

    # The sizes take turns within each round, so that a busy moment of the
    # machine does not fall on one size alone.
    cpu = [[] for _ in cases]
    reads = [[] for _ in cases]
    statuses = [{} for _ in cases]
    for _ in range(args.rounds):
        for i, (_, request, parts, count) in enumerate(cases):
            per_request, seen, read = measure(args, request, parts, count, deadline)
            cpu[i].append(per_request)
            if read is not None:
                reads[i].append(read)
            for code, n in seen.items():
                statuses[i][code] = statuses[i].get(code, 0) + n

    print(
        f"Pieces of {args.piece} bytes, at least {args.pause_us} µs apart; {args.rounds} rounds "
        f"of about {args.bytes_per_size / KIB / KIB:g} MiB of requests per size; medians of "
        "the rounds."
    )
    print()
    print("| request | requests | statuses | server recv calls per piece | "
          "server CPU per request, µs | CPU per KiB, µs (min–max) | "
          "less the minimal request's, per KiB, µs |")
    print("|---|---|---|---|---|---|---|")
    base = statistics.median(cpu[0])
    for i, (label, request, parts, count) in enumerate(cases):
        kib = len(request) / KIB
        per_request = statistics.median(cpu[i])
        extra = "—" if i == 0 else f"{(per_request - base) / kib:.1f}"
        read = f"{statistics.median(reads[i]):.2f}" if reads[i] else "—"
        shown = ", ".join(f"{code}: {n:,}" for code, n in sorted(statuses[i].items()))
        print(
            f"| {label} ({len(request):,} bytes, {len(parts):,} pieces) | "
            f"{count * args.rounds:,} | {shown} | {read} | {per_request:,.1f} | "
            f"{per_request / kib:.1f} ({min(cpu[i]) / kib:.1f}–{max(cpu[i]) / kib:.1f}) | "
            f"{extra} |"
        )


if __name__ == "__main__":
    main()
