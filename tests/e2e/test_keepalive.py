"""Connections that carry many requests: several URLs over one connection,
pipelined requests answered in order, idle connections closed after their
idle time and given up first when a newcomer needs the slot, and requests
whose end is in doubt answered once and closed."""

import socket
import subprocess
import time
import unittest

from harness import Answer, ServerTest, read_all, served_counts, wait_until

FAST_SWEEP = {"TARNBROOK_SWEEP_SECOND_MS": "50"}
SHARE = {"a.txt": b"alpha", "b.txt": b"bravo!", "sub/c.txt": b"charlie"}


def read_answer(sock):
    """One answer by its Content-Length (a HEAD's: its header block alone)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return Answer(data), b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    answer = Answer(head + b"\r\n\r\n")
    return answer, rest


def read_answers(sock, heads):
    """The answers to pipelined requests; heads: which were HEAD requests."""
    answers, pending = [], b""
    for head_only in heads:
        while b"\r\n\r\n" not in pending:
            chunk = sock.recv(65536)
            if not chunk:
                return answers
            pending += chunk
        block, _, pending = pending.partition(b"\r\n\r\n")
        answer = Answer(block + b"\r\n\r\n")
        length = 0 if head_only else int(answer.header("Content-Length") or 0)
        while len(pending) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            pending += chunk
        answer.body, pending = pending[:length], pending[length:]
        answers.append(answer)
    return answers


class KeepAliveTest(ServerTest):
    def test_curl_fetches_several_urls_over_one_connection(self):
        srv = self.server(pace=0, share_files=SHARE)
        done = subprocess.run(
            ["curl", "-s", "-w", "%{num_connects} %{http_code}\\n"]
            + [arg for name in ("a.txt", "b.txt", "sub/c.txt", "sub/", "web.css")
               for arg in ("-o", "/dev/null", srv.url("/" + name))],
            capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.decode().split()
        self.assertEqual(lines[0::2], ["1", "0", "0", "0", "0"])  # new connections per URL
        self.assertEqual(lines[1::2], ["200"] * 5)
        # The server counts them apart (its count includes the harness's probes).
        requests, connections = served_counts(srv)
        self.assertGreaterEqual(requests, 5)
        self.assertLess(connections, requests - 2)

    def test_pipelined_requests_are_answered_in_order_and_the_last_closes(self):
        srv = self.server(pace=0, share_files=SHARE)
        with srv.connect() as s:
            s.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                      b"HEAD /b.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                      b"PUT /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nxxxx"
                      b"GET /sub/c.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=1-3\r\n\r\n"
                      b"GET /b.txt HTTP/1.0\r\n\r\n"
                      b"GET /never.txt HTTP/1.1\r\nHost: x\r\n\r\n")
            answers = read_answers(s, [False, True, False, False, False])
            rest = read_all(s)
        self.assertEqual([a.status for a in answers], [200, 200, 405, 206, 200])
        self.assertEqual([a.body for a in answers[:2]], [b"alpha", b""])
        self.assertEqual(answers[1].header("Content-Length"), "6")
        self.assertEqual(answers[3].body, b"har")
        self.assertEqual(answers[4].body, b"bravo!")
        self.assertEqual([a.header("Connection") for a in answers],
                         [None, None, None, None, "close"])
        self.assertEqual(rest, b"")  # closed after the HTTP/1.0 answer; nothing more
        with open(srv.share + "/a.txt", "rb") as f:
            self.assertEqual(f.read(), b"alpha")

    def test_an_http10_client_keeps_the_connection_when_it_asks(self):
        srv = self.server(pace=0, share_files=SHARE)
        with srv.connect() as s:
            s.sendall(b"GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
            first = read_answers(s, [False])[0]
            s.sendall(b"GET /b.txt HTTP/1.0\r\n\r\n")
            second = read_answers(s, [False])[0]
            self.assertEqual(read_all(s), b"")
        self.assertEqual((first.body, first.header("Connection")), (b"alpha", "keep-alive"))
        self.assertEqual((second.body, second.header("Connection")), (b"bravo!", "close"))

    def test_requests_whose_end_is_in_doubt_are_answered_once_then_closed(self):
        srv = self.server(pace=0, share_files=SHARE)
        smuggled = b"GET /b.txt HTTP/1.1\r\nHost: x\r\n\r\n"
        for request in [
                b"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                b"GET /a.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                b"GET /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 33\r\n\r\n",
                b"GET /a.txt HTTP/1.1\nHost: x\n\n",
                b"GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n b\r\n\r\n"]:
            with self.subTest(request=request), srv.connect() as s:
                s.sendall(request + smuggled)
                everything = read_all(s)
                self.assertEqual(everything.count(b"HTTP/1.1 "), 1, everything)
                self.assertNotIn(b"bravo!", everything)
                self.assertIn(b"Connection: close", everything)

    def test_an_idle_connection_is_closed_after_its_idle_time(self):
        srv = self.server(pace=0, share_files=SHARE, env=FAST_SWEEP)
        with srv.connect(timeout=30) as s:
            s.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(read_answers(s, [False])[0].body, b"alpha")
            # 30 sweep seconds of 50 ms each: the server closes it.
            self.assertEqual(read_all(s), b"")

    def test_idle_connections_give_their_slots_up_to_newcomers(self):
        srv = self.server(pace=0, share_files=SHARE)
        kept = []
        for _ in range(10):  # the limit of one address, all idle
            s = srv.connect()
            s.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(read_answers(s, [False])[0].status, 200)
            kept.append(s)
        self.addCleanup(lambda: [s.close() for s in kept])
        # An eleventh from the same address is answered; the idlest gave way.
        self.assertEqual(srv.get("/b.txt").body, b"bravo!")
        kept[0].settimeout(5)
        self.assertEqual(kept[0].recv(1), b"")
        # Ten busy ones (header blocks under way) keep their slots.
        busy = []
        for _ in range(10):
            s = srv.connect()
            s.sendall(b"GET /a.txt HTTP/1.1\r\n")
            busy.append(s)
        self.addCleanup(lambda: [s.close() for s in busy])
        self.assertTrue(wait_until(lambda: srv.get("/b.txt").status == 503))

    def test_a_full_server_sheds_stalled_connections_before_refusing_anyone(self):
        srv = self.server(pace=0, share_files=SHARE, env=FAST_SWEEP)
        held = []
        self.addCleanup(lambda: [s.close() for s in held])
        # 100 header blocks that never end, from ten addresses.
        for i in range(100):
            s = srv.connect(source="127.0.0.%d" % (10 + i // 10))
            s.sendall(b"GET /a.txt HTTP/1.1\r\nX-Slow: ")
            held.append(s)
        # Once they have stalled for a moment, a newcomer takes one's slot.
        self.assertTrue(wait_until(lambda: srv.get("/b.txt", source="127.0.0.99").status == 200))


if __name__ == "__main__":
    unittest.main()
