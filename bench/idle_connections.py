"""What idle kept connections cost a server, and whether a newcomer waits.

Usage: idle_connections.py PORT PID [PID...] [--count 100] [--addresses 10]

Opens COUNT connections to the server on loopback, spread over ADDRESSES
source addresses (127.0.0.31 on), each sending one HTTP/1.1 request for
/small.bin and reading its whole answer, then leaving the connection open and
idle. The server's resident memory (the sum over PIDs, e.g. nginx's master and
worker) is sampled before, while the connections open and once they all sit
idle. Then three newcomers from another address (127.0.0.61) each ask for
/small.bin on a new connection; the time from connect to the answer's end is
what a visitor waits. Prints one JSON line.
"""

import argparse
import json
import socket
import sys
import time

REQUEST = b"GET /small.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"


def memory_kib(pids, field):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def read_answer(sock, deadline):
    """Reads one answer with Content-Length; returns (status, closed)."""
    data = b""
    while b"\r\n\r\n" not in data:
        sock.settimeout(max(0.001, deadline - time.monotonic()))
        chunk = sock.recv(65536)
        if not chunk:
            return None, True
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(body) < length:
        sock.settimeout(max(0.001, deadline - time.monotonic()))
        chunk = sock.recv(65536)
        if not chunk:
            return status, True
        body += chunk
    return status, False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("pids", type=int, nargs="+")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--addresses", type=int, default=10)
    o = parser.parse_args()

    before = memory_kib(o.pids, "VmRSS")
    peak = before
    held, refused = [], 0
    deadline = time.monotonic() + 30
    for i in range(o.count):
        sock = socket.socket()
        sock.bind((f"127.0.0.{31 + i % o.addresses}", 0))
        sock.connect(("127.0.0.1", o.port))
        sock.sendall(REQUEST)
        status, closed = read_answer(sock, deadline)
        if status != 200 or closed:
            refused += 1
            sock.close()
        else:
            held.append(sock)
        peak = max(peak, memory_kib(o.pids, "VmRSS"))
    time.sleep(0.5)  # whatever the server does once they are idle
    idle = memory_kib(o.pids, "VmRSS")
    peak = max(peak, idle)

    waits, statuses = [], []
    for _ in range(3):
        start = time.monotonic()
        sock = socket.socket()
        sock.bind(("127.0.0.61", 0))
        sock.connect(("127.0.0.1", o.port))
        sock.sendall(REQUEST)
        try:
            status, _ = read_answer(sock, start + 30)
        except OSError:
            status = None
        waits.append((time.monotonic() - start) * 1000)
        statuses.append(status)
        sock.close()
    still_open = 0
    for sock in held:
        sock.setblocking(False)
        try:
            still_open += 1 if sock.recv(1) != b"" else 0
        except BlockingIOError:
            still_open += 1
        except OSError:
            pass
        sock.close()

    print(json.dumps({
        "label": "idle",
        "connections": o.count,
        "held": len(held),
        "refused": refused,
        "rss_before_kib": before,
        "rss_idle_kib": idle,
        "rss_peak_kib": peak,
        "extra_peak_kib": peak - before,
        "newcomer_ms": [round(w, 3) for w in waits],
        "newcomer_statuses": statuses,
        "still_open_after": still_open,
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
