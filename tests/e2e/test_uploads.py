"""Uploads into the owner's upload folder: curl -T, resuming with HEAD and
Content-Range, hostile names, the disk's limits, and uploads turned off."""

import hashlib
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from harness import Answer, Server, ServerTest, read_all, wait_until
from test_messages import MessageServer

CURL = shutil.which("curl")


def file_hash(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            digest.update(chunk)
    return digest.hexdigest()


def tree(root):
    """Every path under root (links not followed) with its size."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = os.lstat(path).st_size
    return found


def put_request(target, length, extra=()):
    lines = ["PUT %s HTTP/1.1" % target, "Host: localhost", "Connection: close",
             "Content-Length: %d" % length] + list(extra)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8", "surrogateescape")


class UploadTest(ServerTest):
    def upload_server(self, folder="Uploads", ini=None, **kwargs):
        home_files = {}
        if ini:
            home_files["fileshare.ini"] = ini.encode()
        srv = self.server(pace=0, home_files=home_files,
                          extra_args=["--upload-folder", folder], **kwargs)
        srv.uploads = os.path.realpath(os.path.join(srv.share, folder))
        return srv

    def put(self, srv, target, body, extra=()):
        return Answer(srv.raw(put_request(target, len(body), extra) + body))

    def head(self, srv, target):
        data = ("HEAD %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % target).encode()
        return Answer(srv.raw(data))

    def partials(self, srv):
        return [n for n in os.listdir(srv.uploads) if n.startswith(".tarnbrook-upload-")]

    def curl_upload(self, srv, path, url_path="/Uploads/"):
        run = subprocess.run([CURL, "-sS", "-T", path, "-o", "-", "-w", "\n%{http_code}",
                              srv.url(url_path)], capture_output=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.decode().rsplit("\n", 1)

    @unittest.skipIf(CURL is None, "curl is not installed")
    def test_curl_uploads_arrive_byte_identical(self):
        srv = self.upload_server()
        work = tempfile.mkdtemp(prefix="upload-src-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        small = os.path.join(work, "photo small.jpg")
        with open(small, "wb") as f:
            f.write(os.urandom(70000))
        # Sparse: 3 GiB of zeros with a few marks, past every 32-bit offset.
        large = os.path.join(work, "large.bin")
        subprocess.run(["truncate", "-s", "3G", large], check=True)
        with open(large, "r+b") as f:
            for offset in (0, (1 << 31) + 5, (3 << 30) - 10):
                f.seek(offset)
                f.write(b"mark%d" % offset)
        for path in (small, large):
            with self.subTest(os.path.basename(path)):
                body, status = self.curl_upload(srv, path)
                self.assertEqual(status, "201", body)
                landed = os.path.join(srv.uploads, os.path.basename(path))
                self.assertEqual(os.path.getsize(landed), os.path.getsize(path))
                self.assertEqual(file_hash(landed), file_hash(path))
                os.unlink(landed)
        self.assertEqual(self.partials(srv), [])
        # The owner's access line counts the bytes that arrived.
        _, out, _ = srv.stop()
        self.assertIn('"PUT /Uploads/photo%20small.jpg" 201 70000', out)

    def test_a_name_taken_keeps_both_files(self):
        srv = self.upload_server()
        first = self.put(srv, "/Uploads/a.txt", b"first")
        second = self.put(srv, "/uploads/a.txt", b"second")
        self.assertEqual((first.status, second.status), (201, 201))
        self.assertEqual(first.header("Location"), "/Uploads/a.txt")
        self.assertEqual(second.header("Location"), "/Uploads/a%20%281%29.txt")
        with open(os.path.join(srv.uploads, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"first")
        with open(os.path.join(srv.uploads, "a (1).txt"), "rb") as f:
            self.assertEqual(f.read(), b"second")
        # The new file downloads at the address it was given.
        self.assertEqual(srv.get(second.header("Location")).body, b"second")
        # An empty body is an empty file.
        self.assertEqual(self.put(srv, "/Uploads/empty", b"").status, 201)
        self.assertEqual(os.path.getsize(os.path.join(srv.uploads, "empty")), 0)

    def test_hostile_names_are_refused_or_cleaned(self):
        outside = tempfile.mkdtemp(prefix="upload-outside-")
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        srv = self.upload_server()
        os.symlink(os.path.join(outside, "target"), os.path.join(srv.uploads, "link"))
        os.symlink(outside, os.path.join(srv.uploads, "linkdir"))
        before = tree(srv.tmp)
        long_name = "n" * 296 + ".txt"
        cases = [
            # target, statuses allowed, the name it may land under
            ("/Uploads/../x", (403, 404), None),
            ("/Uploads/%2E%2E/x", (403, 404), None),
            ("/Uploads/%2Fetc%2Fx", (403, 404), None),
            ("/Uploads/a/b", (403, 404), None),
            ("/Uploads/a%2Fb", (403, 404), None),
            ("/Uploads/linkdir/x", (403, 404), None),
            ("/Uploads/link", (403,), None),
            ("/Uploads/..", (400, 403, 404), None),
            ("/Uploads/%2E", (400, 403, 404), None),
            ("/Uploads/%01%0A", (400,), None),
            ("/x.txt", (403,), None),
            ("/Uploads/.hidden", (201,), "hidden"),
            ("/Uploads/a%01b%0Ac.txt", (201,), "abc.txt"),
            ("/Uploads/" + long_name, (201,), "n" * 251 + ".txt"),
        ]
        landed = set()
        for target, statuses, name in cases:
            with self.subTest(target):
                answer = self.put(srv, target, b"hostile")
                self.assertIn(answer.status, statuses, answer.raw[:300])
                if name:
                    self.assertTrue(os.path.isfile(os.path.join(srv.uploads, name)))
                    landed.add(os.path.join(os.path.relpath(srv.uploads, srv.tmp), name))
        self.assertEqual(os.listdir(outside), [])
        after = tree(srv.tmp)
        # Only the cleaned names appeared, all in the upload folder.
        new = {p for p in after if p not in before and not p.startswith("runtime")}
        self.assertEqual(new, landed)

    def test_the_plugins_name_is_refused_in_the_root(self):
        srv = self.upload_server(folder=".")
        for target in ("/Plugins", "/plugins", "/PLUGINS"):
            with self.subTest(target):
                self.assertEqual(self.put(srv, target, b"x").status, 403)
        self.assertEqual(self.put(srv, "/plugins.txt", b"x").status, 201)

    def test_an_upload_cut_at_half_resumes(self):
        srv = self.upload_server()
        body = os.urandom(3 << 20)
        half = len(body) // 2
        with srv.connect() as s:
            s.sendall(put_request("/Uploads/cut.bin", len(body)) + body[:half])
            # The writer has the bytes before the visitor vanishes.
            self.assertTrue(wait_until(lambda: any(
                os.path.getsize(os.path.join(srv.uploads, p)) == half
                for p in self.partials(srv))))
        self.assertTrue(wait_until(lambda: self.head(srv, "/Uploads/cut.bin").status != 0))
        offset = self.head(srv, "/Uploads/cut.bin").header("Upload-Offset")
        self.assertEqual(offset, str(half))
        # A continuation from anywhere else is told where to go on, before
        # its body: the client waits for the go-ahead, so none of its 3 MiB
        # is on the way when the answer closes the connection.
        with srv.connect() as s:
            s.sendall(put_request("/Uploads/cut.bin", len(body) - 10,
                                  ["Content-Range: bytes 10-%d/%d" % (len(body) - 1, len(body)),
                                   "Expect: 100-continue"]))
            wrong = Answer(read_all(s))
        self.assertEqual(wrong.status, 409)
        self.assertEqual(wrong.header("Upload-Offset"), str(half))
        rest = self.put(srv, "/Uploads/cut.bin", body[half:],
                        ["Content-Range: bytes %d-%d/%d" % (half, len(body) - 1, len(body))])
        self.assertEqual(rest.status, 201, rest.raw[:300])
        with open(os.path.join(srv.uploads, "cut.bin"), "rb") as f:
            self.assertEqual(f.read(), body)
        self.assertEqual(self.partials(srv), [])
        self.assertEqual(self.head(srv, "/Uploads/cut.bin").header("Upload-Offset"), "0")

    def test_a_piece_in_the_middle_answers_where_to_go_on(self):
        srv = self.upload_server()
        body = b"0123456789"
        first = self.put(srv, "/Uploads/p.txt", body[:4], ["Content-Range: bytes 0-3/10"])
        self.assertEqual(first.status, 204)
        self.assertEqual(first.header("Upload-Offset"), "4")
        # A partial is neither listed, archived nor served.
        self.assertNotIn(b"tarnbrook-upload", srv.get("/Uploads/").body)
        self.assertNotIn(b"tarnbrook-upload", srv.get("/Uploads/?zip").body)
        self.assertEqual(srv.get("/Uploads/" + self.partials(srv)[0]).status, 404)
        last = self.put(srv, "/Uploads/p.txt", body[4:], ["Content-Range: bytes 4-9/10"])
        self.assertEqual(last.status, 201)
        self.assertEqual(srv.get("/Uploads/p.txt").body, body)

    def test_bodies_that_cannot_be_taken(self):
        srv = self.upload_server(ini="UploadLargestFile=1000\r\n")
        cases = [
            ("chunked", b"PUT /Uploads/c.txt HTTP/1.1\r\nHost: x\r\n"
                        b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411),
            ("no length", b"PUT /Uploads/c.txt HTTP/1.1\r\nHost: x\r\n\r\n", 411),
            ("range and length differ", put_request(
                "/Uploads/c.txt", 3, ["Content-Range: bytes 0-4/5"]) + b"abc", 400),
            ("unreadable range", put_request(
                "/Uploads/c.txt", 3, ["Content-Range: bytes 3-1/5"]) + b"abc", 400),
            ("over the largest file", put_request("/Uploads/c.txt", 2000) + b"x" * 2000, 413),
            ("a whole over the largest", put_request(
                "/Uploads/c.txt", 10, ["Content-Range: bytes 0-9/5000"]) + b"x" * 10, 413),
            ("the folder itself", put_request("/Uploads/", 3) + b"abc", 400),
        ]
        for label, request, status in cases:
            with self.subTest(label):
                self.assertEqual(Answer(srv.raw(request)).status, status)
        self.assertEqual(os.listdir(srv.uploads), [])

    def test_a_large_file_is_refused_before_its_body(self):
        srv = self.upload_server(ini="UploadLargestFile=1000\r\n")
        with srv.connect() as s:
            s.sendall(put_request("/Uploads/big.bin", 1 << 30, ["Expect: 100-continue"]))
            answer = Answer(read_all(s))
        self.assertEqual(answer.status, 413)

    def test_expect_continue_is_answered_before_the_body(self):
        srv = self.upload_server()
        body = b"z" * 5000
        with srv.connect() as s:
            s.sendall(put_request("/Uploads/e.bin", len(body), ["Expect: 100-continue"]))
            interim = b""
            while not interim.endswith(b"\r\n\r\n"):
                interim += s.recv(1)
            self.assertEqual(interim, b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(body)
            answer = Answer(read_all(s))
        self.assertEqual(answer.status, 201)
        self.assertEqual(srv.get("/Uploads/e.bin").body, body)

    def test_one_upload_per_name_at_a_time(self):
        srv = self.upload_server()
        with srv.connect() as first:
            first.sendall(put_request("/Uploads/busy.bin", 10) + b"12345")
            self.assertTrue(wait_until(lambda: self.partials(srv) != []))
            self.assertEqual(self.put(srv, "/Uploads/busy.bin", b"abc").status, 409)
            first.sendall(b"67890")
            self.assertEqual(Answer(read_all(first)).status, 201)
        self.assertEqual(srv.get("/Uploads/busy.bin").body, b"1234567890")

    def test_too_little_room_is_refused_cleanly(self):
        srv = self.upload_server(ini="UploadKeepFree=%d\r\n" % (1 << 60))
        with srv.connect() as s:
            s.sendall(put_request("/Uploads/r.bin", 100, ["Expect: 100-continue"]))
            self.assertEqual(Answer(read_all(s)).status, 507)
        self.assertEqual(os.listdir(srv.uploads), [])

    def test_a_full_disk_while_writing_is_refused_and_cleaned(self):
        srv = self.upload_server(folder="small", ini="UploadKeepFree=0\r\n")
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", srv.uploads],
                               capture_output=True)
        if mount.returncode != 0:
            self.skipTest("a small tmpfs cannot be mounted here: %s" % mount.stderr.decode())
        self.addCleanup(subprocess.run, ["umount", "-l", srv.uploads])
        size = 6 << 20
        with srv.connect() as held:
            # Checked while the disk is empty, this one is let in and waits...
            held.sendall(put_request("/small/late.bin", size) + b"x")
            self.assertTrue(wait_until(lambda: self.partials(srv) != []))
            # ...while another fills the disk meanwhile.
            self.assertEqual(self.put(srv, "/small/early.bin", b"y" * size).status, 201)
            try:
                held.sendall(b"x" * (size - 1))
            except OSError:
                pass
            answer = Answer(read_all(held))
        self.assertEqual(answer.status, 507)
        self.assertEqual(sorted(os.listdir(srv.uploads)), ["early.bin"])

    def test_uploads_off_leave_put_and_listings_as_they_were(self):
        files = {"a.txt": b"hello", "Uploads/b.txt": b"b"}
        off = self.server(pace=0, share_files=files)
        on = self.upload_server(share_files=files)
        # Off: a PUT stores nothing and says so.
        self.assertEqual(self.put(off, "/new.txt", b"data").status, 404)
        existing = self.put(off, "/a.txt", b"data")
        self.assertEqual((existing.status, existing.header("Allow")), (405, "GET, HEAD"))
        self.assertFalse(os.path.exists(os.path.join(off.share, "new.txt")))
        self.assertIsNone(self.head(off, "/Uploads/b.txt").header("Upload-Offset"))
        # On or off, the listings of other folders are the same.
        self.assertEqual(off.get("/").body.replace(str(off.port).encode(), b""),
                         on.get("/").body.replace(str(on.port).encode(), b""))
        self.assertEqual(self.head(on, "/Uploads/b.txt").header("Upload-Offset"), "0")

    def test_the_classic_form_sends_several_files(self):
        srv = self.upload_server(share_files={"Other/x.txt": b"x"})
        page = srv.get("/Uploads/").body
        self.assertIn(b'<form class="upload" method="post" enctype="multipart/form-data" '
                      b'action="/Uploads/">', page)
        self.assertIn(b'<input type="file" name="files" multiple>', page)
        self.assertNotIn(b"<form", srv.get("/Other/").body)
        files = [("one.txt", b"first file"), ("../two.bin", os.urandom(300000)),
                 ("C:\\Users\\me\\three.txt", b"3")]
        boundary = "----formboundary7MA4YWxk"
        body = b""
        for name, content in files:
            body += ("--%s\r\nContent-Disposition: form-data; name=\"files\"; "
                     "filename=\"%s\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                     % (boundary, name)).encode() + content + b"\r\n"
        body += ("--%s--\r\n" % boundary).encode()
        answer = Answer(srv.raw(
            ("POST /Uploads/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; "
             "boundary=%s\r\nContent-Length: %d\r\n\r\n" % (boundary, len(body))).encode()
            + body))
        self.assertEqual(answer.status, 200, answer.raw[:400])
        for landed, (_, content) in zip(("one.txt", "two.bin", "three.txt"), files):
            self.assertIn(('href="/Uploads/%s"' % landed).encode(), answer.body)
            with open(os.path.join(srv.uploads, landed), "rb") as f:
                self.assertEqual(f.read(), content)
        self.assertIn(b'<a href="/Uploads/">', answer.body)
        self.assertEqual(self.partials(srv), [])

    def test_a_form_cut_short_leaves_no_partial(self):
        srv = self.upload_server()
        boundary = "xyz"
        head = ("--xyz\r\nContent-Disposition: form-data; name=\"files\"; filename=\"cut.bin\""
                "\r\n\r\n").encode()
        with srv.connect() as s:
            s.sendall(("POST /Uploads/ HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data;"
                       " boundary=%s\r\nContent-Length: 100000\r\n\r\n" % boundary).encode()
                      + head + b"x" * 5000)
            self.assertTrue(wait_until(lambda: self.partials(srv) != []))
        self.assertTrue(wait_until(lambda: os.listdir(srv.uploads) == []))

    def test_a_running_monitor_shows_who_sent_which_file(self):
        srv = MessageServer(pace=0, extra_args=["--upload-folder", "Uploads"])
        self.addCleanup(srv.close)
        srv.start()
        srv.uploads = os.path.join(srv.share, "Uploads")
        # Without a monitor none is started for an upload.
        self.assertEqual(self.put(srv, "/Uploads/first.txt", b"12345").status, 201)
        time.sleep(0.5)
        self.assertEqual(srv.monitor_pids(), [])
        monitor = srv.start_monitor()
        self.assertEqual(self.put(srv, "/Uploads/photo.jpg", b"x" * 2100000).status, 201)
        self.assertTrue(wait_until(lambda: srv.rows()))
        (_, name, message), = srv.rows()
        self.assertEqual((name, message), ("127.0.0.1", "Uploaded photo.jpg (2.1 MB) into Uploads/"))
        srv.end_monitor(monitor)

    def test_a_slow_uploader_is_kept_and_a_silent_one_closed(self):
        # One sweep second is 50 ms here: 60 of them are 3 s.
        srv = self.upload_server(env={"TARNBROOK_SWEEP_SECOND_MS": "50"})
        slow = srv.connect()
        silent = srv.connect()
        self.addCleanup(slow.close)
        self.addCleanup(silent.close)
        slow.sendall(put_request("/Uploads/slow.bin", 200))
        silent.sendall(put_request("/Uploads/silent.bin", 200) + b"s")
        # A byte every 20 sweep seconds, for 150 of them.
        for _ in range(8):
            slow.sendall(b"x")
            time.sleep(1.0)
        silent.settimeout(5)
        self.assertEqual(read_all(silent), b"")  # closed without an answer
        slow.sendall(b"x" * 192)
        self.assertEqual(Answer(read_all(slow)).status, 201)
        # The silent one's partial waits for its visitor to come back.
        self.assertEqual(self.head(srv, "/Uploads/silent.bin").header("Upload-Offset"), "1")

    def test_an_upload_folder_outside_the_share_ends_serve(self):
        outside = tempfile.mkdtemp(prefix="upload-outside-")
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        for folder in (outside, "../elsewhere"):
            with self.subTest(folder):
                srv = Server(pace=0, extra_args=["--upload-folder", folder])
                self.addCleanup(srv.close)
                run = subprocess.run(srv.args, env=srv.env, capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 1)
                lines = run.stderr.decode().strip().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("is not inside the shared folder", lines[0])
        self.assertFalse(os.path.exists(os.path.join(srv.tmp, "elsewhere")))


if __name__ == "__main__":
    unittest.main()
