"""A folder as one ZIP archive ("?zip"): checked with unzip -t and Python's
zipfile against the share, resumed with curl, ranges, a file that changes
while it is sent, what is never archived, and a file over 4 GiB."""

import hashlib
import os
import subprocess
import tempfile
import unittest
import zipfile

from harness import Answer, ServerTest, read_all

MIB = 1048576


def pattern(size, seed=0):
    block = hashlib.sha256(str(seed).encode()).digest() * (65536 // 32)
    return (block * (size // len(block) + 1))[:size]


# A share: plain and non-ASCII names, an empty folder, a dot file (listed),
# a dot folder (not listed), nested folders and a file of several chunks.
SHARE = {
    "a.txt": b"alpha\n",
    "caf\u00e9/men\u00fc \u65e5\u672c.txt": "\u00fcber".encode(),
    ".profile": b"dot files are listed",
    ".hidden/secret.txt": b"dot folders are not",
    "sub/deeper/x.bin": pattern(3 * MIB + 123, 1),
    "sub/zero": b"",
}


def shared_tree(share, top=""):
    """name -> bytes (None for folders) of what the listing shows below top."""
    tree = {}
    base = os.path.join(share, top)
    for folder, folders, files in os.walk(base):
        folders[:] = [f for f in folders if not f.startswith(".")]
        rel = os.path.relpath(folder, base)
        prefix = "" if rel == "." else rel + "/"
        for f in folders:
            tree[prefix + f + "/"] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as fh:
                tree[prefix + f] = fh.read()
    return tree


class ZipTestCase(ServerTest):
    def save(self, data):
        fd, path = tempfile.mkstemp(suffix=".zip")
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        self.addCleanup(os.unlink, path)
        return path

    def assertArchiveHolds(self, path, tree):
        test = subprocess.run(["unzip", "-t", path], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())
            found = {}
            for info in z.infolist():
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED, info.filename)
                found[info.filename] = None if info.is_dir() else z.read(info)
        self.assertEqual(sorted(found), sorted(tree))
        for name, content in tree.items():
            self.assertEqual(found[name], content, name)


class ZipContentTest(ZipTestCase):
    def setUp(self):
        self.srv = self.server(pace=0, share_files=SHARE)
        os.makedirs(os.path.join(self.srv.share, "empty"))

    def test_root_archive_is_the_share(self):
        a = self.srv.get("/?zip")
        self.assertEqual(a.status, 200)
        self.assertEqual(a.header("Content-Type"), "application/zip")
        self.assertEqual(a.header("Content-Disposition"),
                         "attachment; filename=\"share.zip\"; filename*=UTF-8''share.zip")
        self.assertEqual(int(a.header("Content-Length")), len(a.body))
        self.assertEqual(a.header("Accept-Ranges"), "bytes")
        self.assertTrue(a.header("ETag").startswith('"'))
        tree = shared_tree(self.srv.share)
        self.assertIn("empty/", tree)
        self.assertIn(".profile", tree)
        self.assertNotIn(".hidden/", tree)
        self.assertArchiveHolds(self.save(a.body), tree)

    def test_sub_folder_archive_is_named_after_it(self):
        cases = [
            # target, folder, its name in the disposition
            ("/sub/?zip", "sub", '"sub.zip"; filename*=UTF-8\'\'sub.zip'),
            ("/SUB/?zip", "sub", '"sub.zip"; filename*=UTF-8\'\'sub.zip'),
            ("/sub?zip", "sub", '"sub.zip"; filename*=UTF-8\'\'sub.zip'),
            ("/caf%C3%A9/?ZIP", "caf\u00e9", '"caf_.zip"; filename*=UTF-8\'\'caf%C3%A9.zip'),
        ]
        for target, folder, names in cases:
            a = self.srv.get(target)
            self.assertEqual(a.status, 200, target)
            self.assertEqual(a.header("Content-Disposition"), "attachment; filename=" + names)
            self.assertArchiveHolds(self.save(a.body), shared_tree(self.srv.share, folder))

    def test_head_gives_the_length_alone(self):
        whole = self.srv.get("/?zip")
        a = Answer(self.srv.raw(b"HEAD /?zip HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"))
        self.assertEqual(a.status, 200)
        self.assertEqual(int(a.header("Content-Length")), len(whole.body))
        self.assertEqual(a.header("ETag"), whole.header("ETag"))
        self.assertEqual(a.body, b"")

    def test_what_is_never_archived(self):
        for target in ["/a.txt?zip", "/.hidden/?zip", "/sub/.hidden/?zip", "/missing/?zip",
                       "/Plugins/?zip", "/plugins/message/?zip", "/../?zip", "/%2e%2e/?zip"]:
            a = self.srv.get(target)
            self.assertEqual(a.status, 404, target)
        # A query that is not "zip" as a whole leaves the folder a listing.
        for target in ["/sub/?zip=1", "/sub/?zipx"]:
            a = self.srv.get(target)
            self.assertEqual(a.status, 200, target)
            self.assertTrue(a.header("Content-Type").startswith("text/html"), target)

    def test_a_link_loop_ends(self):
        os.symlink(self.srv.share, os.path.join(self.srv.share, "sub", "loop"))
        a = self.srv.get("/?zip", timeout=20)
        self.assertEqual(a.status, 200)
        tree = shared_tree(self.srv.share)
        del tree["sub/loop/"]  # a link back up is left out
        self.assertArchiveHolds(self.save(a.body), tree)


class ZipRangeTest(ZipTestCase):
    def setUp(self):
        self.srv = self.server(pace=0, share_files=SHARE)
        self.whole = self.srv.get("/?zip")
        self.size = len(self.whole.body)
        self.tag = self.whole.header("ETag")

    def test_ranges_and_if_range(self):
        data = self.whole.body
        start = data.index(SHARE["sub/deeper/x.bin"][:64]) + 1000  # inside a file
        cases = [
            # headers, status, Content-Range, body
            (["Range: bytes=100-199"], 206, "bytes 100-199/%d" % self.size, data[100:200]),
            (["Range: bytes=%d-" % start], 206, "bytes %d-%d/%d" % (start, self.size - 1, self.size),
             data[start:]),
            (["Range: bytes=-22"], 206, "bytes %d-%d/%d" % (self.size - 22, self.size - 1, self.size),
             data[-22:]),
            (["Range: bytes=100-199", "If-Range: " + self.tag], 206,
             "bytes 100-199/%d" % self.size, data[100:200]),
            (["Range: bytes=100-199", 'If-Range: "another"'], 200, None, data),
            (["Range: bytes=100-199", "If-Range: Wed, 21 Oct 2015 07:28:00 GMT"], 200, None, data),
        ]
        for headers, status, content_range, body in cases:
            a = self.srv.get("/?zip", headers=headers)
            self.assertEqual(a.status, status, headers)
            self.assertEqual(a.header("Content-Range"), content_range, headers)
            self.assertEqual(int(a.header("Content-Length")), len(body), headers)
            self.assertEqual(a.body, body, headers)

    def test_range_past_the_end(self):
        a = self.srv.get("/?zip", headers=["Range: bytes=%d-" % self.size])
        self.assertEqual(a.status, 416)
        self.assertEqual(a.header("Content-Range"), "bytes */%d" % self.size)

    def test_a_changed_folder_changes_the_validator(self):
        self.srv.put("new.txt", b"new")
        a = self.srv.get("/?zip", headers=["Range: bytes=100-", "If-Range: " + self.tag])
        self.assertEqual(a.status, 200)
        self.assertNotEqual(a.header("ETag"), self.tag)

    def test_a_fresh_server_resumes_from_inside_a_file(self):
        # Nothing is known of the files' CRCs after a restart: the server
        # reads the files before the part's first byte to write them.
        self.srv.stop()
        self.srv.start()
        start = self.whole.body.index(SHARE["sub/deeper/x.bin"][:64]) + MIB
        a = self.srv.get("/?zip", headers=["Range: bytes=%d-" % start, "If-Range: " + self.tag])
        self.assertEqual(a.status, 206)
        self.assertEqual(a.body, self.whole.body[start:])


class ZipResumeTest(ZipTestCase):
    def test_curl_resumes_a_broken_archive_byte_for_byte(self):
        # Paced at one chunk per 200 ms, the archive takes about a second.
        share = dict(SHARE)
        share["big/one.bin"] = pattern(2 * MIB + 5, 2)
        share["big/two.bin"] = pattern(2 * MIB + 7, 3)
        srv = self.server(pace=4, share_files=share)  # 200 ms ticks
        out = os.path.join(srv.tmp, "share.zip")
        cut = subprocess.run(["curl", "-s", "--max-time", "0.7", "-o", out, srv.url("/?zip")])
        self.assertNotEqual(cut.returncode, 0)
        partial = os.path.getsize(out)
        self.assertGreater(partial, 0)
        resumed = subprocess.run(["curl", "-s", "-f", "-C", "-", "-o", out, srv.url("/?zip")],
                                 capture_output=True)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        srv_whole = srv.get("/?zip", timeout=30)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), srv_whole.body)
        self.assertArchiveHolds(out, shared_tree(srv.share))


class ZipChangeTest(ZipTestCase):
    def test_a_file_changed_mid_download_stops_it_short(self):
        srv = self.server(pace=4, share_files={"d/big.bin": pattern(4 * MIB, 4),
                                                 "d/later.txt": b"later"})
        with srv.connect() as s:
            s.sendall(b"GET /d/?zip HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            first = s.recv(65536)
            while b"\r\n\r\n" not in first:
                first += s.recv(65536)
            with open(os.path.join(srv.share, "d/big.bin"), "ab") as f:
                f.write(b"grown")
            a = Answer(first + read_all(s))
        self.assertEqual(a.status, 200)
        self.assertLess(len(a.body), int(a.header("Content-Length")))
        # Asked again, the archive is whole and holds the new bytes.
        again = srv.get("/d/?zip", timeout=30)
        self.assertEqual(len(again.body), int(again.header("Content-Length")))
        self.assertArchiveHolds(self.save(again.body), shared_tree(srv.share, "d"))


class ZipLargeFileTest(ZipTestCase):
    def test_file_over_4_gib(self):
        srv = self.server(pace=0, share_files={"big/z-after.txt": b"after the big one"})
        huge = os.path.join(srv.share, "big", "huge.bin")
        with open(huge, "wb") as f:
            f.truncate(4 * 1024 * MIB + 3)
        out = os.path.join(srv.tmp, "big.zip")
        # Written sparse: runs of zeros become holes.
        with srv.connect(timeout=60) as s, open(out, "wb") as f:
            s.sendall(b"GET /big/?zip HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(65536)
                self.assertTrue(chunk)
                head += chunk
            head, _, body = head.partition(b"\r\n\r\n")
            answer = Answer(head + b"\r\n\r\n")
            length = int(answer.header("Content-Length"))
            f.write(body)
            received = len(body)
            buffer = bytearray(4 * MIB)
            view = memoryview(buffer)
            while True:
                n = s.recv_into(buffer)
                if not n:
                    break
                if buffer.count(0, 0, n) == n:
                    f.seek(n, os.SEEK_CUR)
                else:
                    f.write(view[:n])
                received += n
            f.truncate(received)
        self.assertEqual(answer.status, 200)
        self.assertEqual(received, length)
        # unzip -t reads every entry back against its CRC.
        test = subprocess.run(["unzip", "-t", out], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)
        with zipfile.ZipFile(out) as z:
            infos = {i.filename: i for i in z.infolist()}
            self.assertEqual(sorted(infos), ["huge.bin", "z-after.txt"])
            self.assertEqual(infos["huge.bin"].file_size, 4 * 1024 * MIB + 3)
            self.assertEqual(z.read("z-after.txt"), b"after the big one")
            # The entry after the big file starts past 4 GiB.
            self.assertGreater(infos["z-after.txt"].header_offset, 0xFFFFFFFF)


if __name__ == "__main__":
    unittest.main()
