"""HTTP as clients speak it: header names matched whole, suffix ranges,
HEAD answered with headers alone."""

import socket

from harness import Answer, ServerTest, read_all

MIB = 1048576


class HeaderTest(ServerTest):
    def setUp(self):
        self.body = bytes(range(256)) * 4096  # 1 MiB
        self.srv = self.server(pace=0, share_files={"f.bin": self.body, "docs/a.txt": b"a"})

    def test_only_a_range_header_is_a_range(self):
        for name in ["X-Range", "Ranges", "X-Forwarded-Range"]:
            a = self.srv.get("/f.bin", headers=["%s: bytes=2-5" % name])
            self.assertEqual((a.status, len(a.body)), (200, len(self.body)), name)
        for name in ["Range", "range", "RANGE"]:
            a = self.srv.get("/f.bin", headers=["%s: bytes=2-5" % name])
            self.assertEqual((a.status, a.body), (206, self.body[2:6]), name)

    def test_suffix_range_is_the_last_bytes(self):
        size = len(self.body)
        a = self.srv.get("/f.bin", headers=["Range: bytes=-100"])
        self.assertEqual((a.status, a.body), (206, self.body[-100:]))
        self.assertEqual(a.header("Content-Range"), "bytes %d-%d/%d" % (size - 100, size - 1, size))
        whole = self.srv.get("/f.bin", headers=["Range: bytes=-%d" % (2 * size)])
        self.assertEqual((whole.status, whole.body), (200, self.body))
        none = self.srv.get("/f.bin", headers=["Range: bytes=-0"])
        self.assertEqual((none.status, none.header("Content-Range")), (416, "bytes */%d" % size))

    def head(self, target):
        with self.srv.connect() as s:
            s.sendall(b"HEAD %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % target.encode())
            s.settimeout(10)
            return read_all(s)

    def test_head_gets_the_headers_alone(self):
        for target, status in [("/f.bin", 200), ("/docs/", 200), ("/docs", 301),
                               ("/nothing", 404), ("/web.css", 200), ("/icon3.gif", 200)]:
            raw = self.head(target)
            self.assertTrue(raw.endswith(b"\r\n\r\n"), target)
            self.assertEqual(raw.count(b"\r\n\r\n"), 1, target)
            a = Answer(raw)
            self.assertEqual(a.status, status, target)
            self.assertGreater(int(a.header("Content-Length")), 0, target)
        self.assertEqual(Answer(self.head("/f.bin")).header("Content-Length"), str(len(self.body)))
        # The server goes on as before.
        self.assertEqual(self.srv.get("/docs/a.txt").body, b"a")
