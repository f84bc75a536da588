"""Downloads: paced chunks, ranges, resumption with real clients, large files
and downloads that break off."""

import filecmp
import hashlib
import os
import shutil
import socket
import subprocess
import time
import unittest

from harness import Answer, ServerTest, read_all, wait_until

MIB = 1048576


def pattern(size, seed=0):
    block = hashlib.sha256(str(seed).encode()).digest() * (65536 // 32)
    return (block * (size // len(block) + 1))[:size]


class RangeTest(ServerTest):
    def setUp(self):
        self.data = pattern(1000)
        self.srv = self.server(pace=0, share_files={"f.dat": self.data})

    def test_ranges(self):
        cases = [
            # Range header, status, Content-Range, body
            (None, 200, None, self.data),
            ("bytes=0-", 200, None, self.data),
            ("bytes=1-", 206, "bytes 1-999/1000", self.data[1:]),
            ("bytes=100-", 206, "bytes 100-999/1000", self.data[100:]),
            ("bytes=100-199", 206, "bytes 100-199/1000", self.data[100:200]),
            ("bytes=0-99", 206, "bytes 0-99/1000", self.data[:100]),
            ("bytes=990-5000", 206, "bytes 990-999/1000", self.data[990:]),
            ("bytes=999-", 206, "bytes 999-999/1000", self.data[999:]),
            ("bytes=-500", 206, "bytes 500-999/1000", self.data[500:]),
            ("BYTES=abc-", 200, None, self.data),
        ]
        for rng, status, content_range, body in cases:
            a = self.srv.get("/f.dat", headers=["Range: " + rng] if rng else [])
            self.assertEqual(a.status, status, rng)
            self.assertEqual(a.header("Content-Range"), content_range, rng)
            self.assertEqual(int(a.header("Content-Length")), len(body), rng)
            self.assertEqual(a.body, body, rng)
            self.assertEqual(a.header("Accept-Ranges"), "bytes")

    def test_range_past_the_end_is_not_satisfiable(self):
        for rng in ["bytes=1000-", "bytes=5000-6000"]:
            a = self.srv.get("/f.dat", headers=["Range: " + rng])
            self.assertEqual(a.status_line, "HTTP/1.1 416 Range Not Satisfiable")
            self.assertEqual(a.header("Content-Range"), "bytes */1000")
            self.assertEqual(a.body, b"")


class PacingTest(ServerTest):
    def test_chunks_of_one_mib_per_tick(self):
        size = 2 * MIB + MIB // 2
        srv = self.server(pace=8, share_files={"big.bin": pattern(size)})  # 400 ms ticks
        with srv.connect() as s:
            s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            # Group what arrives into bursts separated by quiet gaps.
            bursts, current = [], 0
            s.settimeout(0.2)
            while True:
                try:
                    data = s.recv(1 << 20)
                except socket.timeout:
                    if current:
                        bursts.append(current)
                        current = 0
                    continue
                if not data:
                    break
                current += len(data)
            if current:
                bursts.append(current)
        header_bytes = bursts[0]
        self.assertLess(header_bytes, 1000, bursts)
        self.assertEqual(bursts[1:], [MIB, MIB, MIB // 2])

    def test_unpaced_download_is_whole(self):
        data = pattern(5 * MIB + 123, seed=2)
        srv = self.server(pace=0, share_files={"big.bin": data})
        a = srv.get("/big.bin")
        self.assertEqual((a.status, a.body == data), (200, True))


class LargeFileTest(ServerTest):
    def test_file_over_four_gib_whole_size_and_ranges(self):
        srv = self.server(pace=0)
        path = os.path.join(srv.share, "huge.img")
        size = 5 * 1024 * MIB + 7
        with open(path, "wb") as f:  # sparse: zeros with a marker near the end
            f.truncate(size)
            f.seek(size - 7)
            f.write(b"THE-END")
        a = srv.get("/huge.img", headers=["Range: bytes=%d-" % (size - 20)])
        self.assertEqual(a.status, 206)
        self.assertEqual(a.header("Content-Range"), "bytes %d-%d/%d" % (size - 20, size - 1, size))
        self.assertEqual(a.body, b"\0" * 13 + b"THE-END")
        with srv.connect() as s:
            s.sendall(b"GET /huge.img HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            head = s.recv(4096)
        self.assertIn(b"Content-Length: %d\r\n" % size, head)


class RealClientTest(ServerTest):
    def setUp(self):
        self.data = pattern(3 * MIB + 17, seed=3)
        self.srv = self.server(pace=0, share_files={
            "movie file.bin": self.data,
            "Été/北京 notes.txt": "北京".encode() * 100,
            "Été/sub/deep.txt": b"deep",
            "top.txt": b"top",
        })
        self.out = os.path.join(self.srv.tmp, "out")
        os.makedirs(self.out)

    def test_curl_resumes_a_cut_download(self):
        target = os.path.join(self.out, "movie.bin")
        with open(target, "wb") as f:
            f.write(self.data[:1234567])
        subprocess.run(["curl", "-sS", "-f", "-C", "-", "-o", target,
                        self.srv.url("/movie%20file.bin")], check=True, timeout=60)
        with open(target, "rb") as f:
            self.assertTrue(f.read() == self.data)

    def test_wget_continues_a_cut_download(self):
        target = os.path.join(self.out, "movie file.bin")
        with open(target, "wb") as f:
            f.write(self.data[:1])  # one byte: offset 1 is a real offset
        subprocess.run(["wget", "-q", "-c", "-O", target, self.srv.url("/movie%20file.bin")],
                       check=True, timeout=60)
        with open(target, "rb") as f:
            self.assertTrue(f.read() == self.data)

    def test_wget_mirror_of_the_share_is_identical(self):
        subprocess.run(["wget", "-q", "-r", "-np", "-nH", "--restrict-file-names=nocontrol",
                        "-R", "icon*.gif,web.css", "-P", self.out, self.srv.url("/")],
                       timeout=120)
        for rel in ["movie file.bin", "Été/北京 notes.txt", "Été/sub/deep.txt", "top.txt"]:
            got = os.path.join(self.out, rel)
            self.assertTrue(os.path.exists(got), rel)
            self.assertTrue(filecmp.cmp(got, os.path.join(self.srv.share, rel), shallow=False), rel)


class BrokenDownloadTest(ServerTest):
    def test_peer_that_vanishes_frees_its_slot(self):
        srv = self.server(pace=1, share_files={"big.bin": pattern(20 * MIB)})
        for _ in range(12):  # more than the ten allowed from one address at once
            # The slot of the previous reset may still be on its way out.
            self.assertTrue(wait_until(lambda: self._download_then_reset(srv)))
        # All ten come free: ten answers at once from that address.
        self.assertTrue(wait_until(lambda: self._ten_at_once(srv)))

    @staticmethod
    def _ten_at_once(srv):
        socks = [srv.connect() for _ in range(10)]
        for s in socks:
            s.sendall(b"GET /icon1.gif HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        answers = [read_all(s) for s in socks]
        for s in socks:
            s.close()
        return all(a.startswith(b"HTTP/1.1 200 OK") for a in answers)

    @staticmethod
    def _download_then_reset(srv):
        """A download that vanishes with a reset; False when it was refused."""
        s = srv.connect()
        s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        try:
            got = s.recv(1000)
        except ConnectionResetError:
            got = b""
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
        s.close()
        return bool(got)

    def test_download_holds_its_file_and_a_shrunk_file_ends_it(self):
        # The download opened its file once: removing or replacing the name
        # changes nothing for it, while a file cut short cannot go on.
        whole = pattern(8 * MIB)
        srv = self.server(pace=2, share_files={"a.bin": whole, "b.bin": pattern(8 * MIB),
                                               "c.bin": whole})
        results = {}
        def replace(path):
            with open(path + ".new", "wb") as f:
                f.write(b"x" * (8 * MIB))
            os.replace(path + ".new", path)
        for name, spoil in [("a.bin", lambda p: os.remove(p)),
                            ("b.bin", lambda p: os.truncate(p, MIB)),
                            ("c.bin", replace)]:
            with srv.connect() as s:
                s.sendall(b"GET /%s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % name.encode())
                first = s.recv(2 * MIB)
                spoil(os.path.join(srv.share, name))
                results[name] = first + read_all(s)
        for name in ("a.bin", "c.bin"):
            self.assertTrue(results[name].endswith(b"\r\n\r\n" + whole), name)
        self.assertLess(len(results["b.bin"]), 8 * MIB)
        self.assertEqual(srv.get("/icon1.gif").status, 200)


if __name__ == "__main__":
    unittest.main()
