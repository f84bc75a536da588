"""Clients that would hold the server: readers that stall, headers that
trickle, requests over the limit, a full server, and a client that has
finished sending. The sweep's second is shortened; its rules are not."""

import socket
import time

from harness import Answer, ServerTest, closed_silently, read_all, turned_away

MIB = 1048576
SECOND = 0.05  # one sweep second, in real seconds
FAST_SWEEP = {"TARNBROOK_SWEEP_SECOND_MS": "50"}


def small_reader(srv, target):
    """A connection that asks for target and reads nothing for now."""
    s = srv.connect()
    s.sendall(b"GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % target.encode())
    return s


class StallTest(ServerTest):
    def test_a_reader_that_stops_reading_is_closed_one_that_reads_slowly_is_not(self):
        srv = self.server(env=FAST_SWEEP, pace=0,
                          share_files={"big.bin": b"x" * (64 * MIB), "a.txt": b"a"})
        stalled = small_reader(srv, "/big.bin")
        slow = small_reader(srv, "/big.bin")
        start = time.time()
        got = 0
        # The slow reader takes a little every 20 sweep seconds, for 150 of them.
        while time.time() - start < 150 * SECOND:
            slow.settimeout(5)
            got += len(slow.recv(65536))
            time.sleep(20 * SECOND)
        self.assertGreater(got, 0)
        # The stalled one was closed after 60 seconds without progress.
        stalled.setblocking(False)
        drained = 0
        closed = False
        deadline = time.time() + 10
        while time.time() < deadline and not closed:
            try:
                chunk = stalled.recv(1 << 20)
                if not chunk:
                    closed = True
                drained += len(chunk)
            except BlockingIOError:
                time.sleep(0.01)
            except ConnectionResetError:
                closed = True
        self.assertTrue(closed)
        self.assertLess(drained, 64 * MIB)
        # The slow one is still served.
        slow.settimeout(5)
        self.assertGreater(len(slow.recv(65536)), 0)
        slow.close()
        stalled.close()

    def test_headers_trickling_in_are_cut_after_twenty_seconds(self):
        srv = self.server(env=FAST_SWEEP, share_files={"a.txt": b"a"})
        s = srv.connect()
        start = time.time()
        closed = False
        s.settimeout(0.01)
        # One byte every 5 sweep seconds never completes the block.
        for byte in b"GET /a.txt HTTP/1.1\r\nX-Slow: " + b"y" * 100:
            try:
                s.send(bytes([byte]))
            except (BrokenPipeError, ConnectionResetError):
                closed = True
                break
            try:
                if s.recv(1) == b"":
                    closed = True
                    break
            except socket.timeout:
                pass
            except ConnectionResetError:
                closed = True
                break
            time.sleep(5 * SECOND)
        self.assertTrue(closed)
        elapsed = time.time() - start
        self.assertGreater(elapsed, 20 * SECOND)
        self.assertLess(elapsed, 45 * SECOND)  # well before sixty
        s.close()


class RefusalTest(ServerTest):
    def test_a_header_block_over_the_limit_gets_431(self):
        srv = self.server(share_files={"a.txt": b"a"})
        a = Answer(srv.raw(b"GET /a.txt HTTP/1.1\r\nX-Big: " + b"x" * 20000 + b"\r\n\r\n"))
        self.assertEqual(a.status_line, "HTTP/1.1 431 Request Header Fields Too Large")
        self.assertEqual(a.header("Connection"), "close")
        self.assertEqual(srv.get("/a.txt").body, b"a")

    def test_a_full_server_says_503_with_retry_after(self):
        srv = self.server(share_files={"a.txt": b"a"})
        held = [srv.connect(source="127.0.0.9") for _ in range(10)]
        try:
            time.sleep(0.3)
            eleventh = srv.connect(source="127.0.0.9")
            eleventh.sendall(b"GET /a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            self.assertTrue(turned_away(eleventh))
            eleventh.close()
        finally:
            for s in held:
                s.close()


class HalfCloseTest(ServerTest):
    def test_a_client_that_has_finished_sending_still_gets_its_answer(self):
        srv = self.server(share_files={"a.txt": b"a", "docs/b.txt": b"b"})
        for target, expect in [("/docs/", b"b.txt"), ("/a.txt", b"\r\n\r\na")]:
            with srv.connect() as s:
                s.sendall(b"GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % target.encode())
                s.shutdown(socket.SHUT_WR)
                answer = read_all(s)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), target)
            self.assertIn(expect, answer, target)

    def test_a_client_that_stops_before_its_request_ends_is_closed(self):
        srv = self.server(share_files={"a.txt": b"a"})
        with srv.connect() as s:
            s.sendall(b"GET /a.txt HTTP/1.1\r\n")
            s.shutdown(socket.SHUT_WR)
            self.assertTrue(closed_silently(s))
