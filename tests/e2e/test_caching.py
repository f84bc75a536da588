"""Caching: validators on every answer a browser may keep, 304 Not Modified
for a copy that is still current, If-Range that never mixes two versions of
a file, and how the modern pages offer files."""

import calendar
import os
import time

from harness import Answer, ServerTest
from test_plugins import PluginServer

# 2020-01-01 00:00:00 UTC, and the three ways of writing it.
JAN1 = calendar.timegm((2020, 1, 1, 0, 0, 0))
JAN1_TEXT = "Wed, 1 Jan 2020 00:00:00 GMT"
JAN1_FORMS = ["Wed, 01 Jan 2020 00:00:00 GMT", "Wednesday, 01-Jan-20 00:00:00 GMT",
              "Wed Jan  1 00:00:00 2020", JAN1_TEXT]


class CachingTest(ServerTest):
    def setUp(self):
        self.body = bytes(range(256)) * 400
        self.srv = self.server(pace=0, share_files={
            "f.bin": self.body, "docs/a.txt": b"alpha", "old.txt": b"from 2020"})
        # Dated well before now, so that every answer carries its date.
        for rel in ["f.bin", "docs/a.txt"]:
            os.utime(os.path.join(self.srv.share, rel), (JAN1 + 86400, JAN1 + 86400))
        os.utime(os.path.join(self.srv.share, "old.txt"), (JAN1, JAN1))

    def send(self, method, target, headers=()):
        lines = ["%s %s HTTP/1.1" % (method, target), "Host: localhost"] + list(headers)
        return Answer(self.srv.raw(("\r\n".join(lines) + "\r\n\r\n").encode()))

    def assert_not_modified(self, answer, etag, what):
        self.assertEqual(answer.status, 304, what)
        self.assertEqual(answer.header("ETag"), etag, what)
        self.assertEqual(answer.header("Connection"), "close", what)
        self.assertIsNone(answer.header("Content-Length"), what)
        self.assertEqual(answer.body, b"", what)
        self.assertIsNotNone(answer.header("Date"), what)

    def test_a_matching_tag_gets_304(self):
        # target, Cache-Control of the 200 (and of the 304)
        cases = [
            ("/icon1.gif", "public, max-age=86400"),
            ("/icon23.gif", "public, max-age=86400"),
            ("/web.css", "public, max-age=86400"),
            ("/f.bin", "no-cache"),
            ("/docs/a.txt", "no-cache"),
            ("/docs/", "no-cache"),
        ]
        for target, cache_control in cases:
            full = self.srv.get(target)
            self.assertEqual(full.status, 200, target)
            etag = full.header("ETag")
            self.assertRegex(etag or "", r'^"[0-9A-Za-z-]+"$', target)
            self.assertEqual(full.header("Cache-Control"), cache_control, target)
            for value in [etag, "W/" + etag, '"stale", ' + etag, "*"]:
                again = self.srv.get(target, headers=["If-None-Match: " + value])
                self.assert_not_modified(again, etag, "%s %s" % (target, value))
                self.assertEqual(again.header("Cache-Control"), cache_control, target)
            # Another version's tag gets the whole current answer.
            other = self.srv.get(target, headers=['If-None-Match: "stale"'])
            self.assertEqual((other.status, other.body, other.header("ETag")),
                             (200, full.body, etag), target)

    def test_icons_and_style_sheet_have_tags_of_their_bytes(self):
        tags = {self.srv.get("/icon%d.gif" % n).header("ETag") for n in range(1, 24)}
        tags.add(self.srv.get("/web.css").header("ETag"))
        self.assertEqual(len(tags), 24)
        # The same bytes keep their tag in a later run.
        before = self.srv.get("/icon5.gif").header("ETag")
        self.srv.stop()
        self.srv.start()
        self.assertEqual(self.srv.get("/icon5.gif").header("ETag"), before)

    def test_a_file_not_modified_since_gets_304(self):
        full = self.srv.get("/old.txt")
        self.assertEqual(full.header("Last-Modified"), JAN1_TEXT)
        etag = full.header("ETag")
        for form in JAN1_FORMS + ["Thu, 2 Jan 2020 00:00:00 GMT"]:
            a = self.srv.get("/old.txt", headers=["If-Modified-Since: " + form])
            self.assert_not_modified(a, etag, form)
            self.assertEqual(a.header("Last-Modified"), JAN1_TEXT, form)
        for form in ["Tue, 31 Dec 2019 23:59:59 GMT", "not a date",
                     "Wed, 32 Jan 2020 00:00:00 GMT"]:
            a = self.srv.get("/old.txt", headers=["If-Modified-Since: " + form])
            self.assertEqual((a.status, a.body), (200, b"from 2020"), form)
        # If-None-Match decides alone when it is there.
        a = self.srv.get("/old.txt", headers=['If-None-Match: "stale"',
                                              "If-Modified-Since: " + JAN1_TEXT])
        self.assertEqual(a.status, 200)
        # Answers without a date are not compared with one.
        for target in ["/icon1.gif", "/docs/"]:
            a = self.srv.get(target, headers=["If-Modified-Since: Fri, 1 Jan 2100 00:00:00 GMT"])
            self.assertEqual(a.status, 200, target)
            self.assertIsNone(a.header("Last-Modified"), target)

    def test_if_range_never_mixes_two_versions(self):
        old = self.srv.get("/f.bin")
        old_tag = old.header("ETag")
        new_body = b"new version " * 5000
        self.srv.put("f.bin", new_body)
        ranged = ["Range: bytes=100-199"]
        # case: If-Range value, status, body
        cases = [
            (old_tag, 200, new_body),
            ('"something else"', 200, new_body),
            (JAN1_TEXT, 200, new_body),
            ("not a date", 200, new_body),
        ]
        for value, status, body in cases:
            a = self.srv.get("/f.bin", headers=ranged + ["If-Range: " + value])
            self.assertEqual((a.status, a.header("Content-Range")), (status, None), value)
            self.assertEqual(a.body, body, value)
            self.assertEqual(int(a.header("Content-Length")), len(new_body), value)
        new_tag = self.srv.get("/f.bin").header("ETag")
        self.assertNotEqual(new_tag, old_tag)
        a = self.srv.get("/f.bin", headers=ranged + ["If-Range: " + new_tag])
        self.assertEqual((a.status, a.body), (206, new_body[100:200]))
        self.assertEqual(a.header("Content-Range"), "bytes 100-199/%d" % len(new_body))
        # A weak tag never vouches for bytes.
        a = self.srv.get("/f.bin", headers=ranged + ["If-Range: W/" + new_tag])
        self.assertEqual((a.status, a.body), (200, new_body))
        # Without a Range, If-Range changes nothing.
        a = self.srv.get("/f.bin", headers=["If-Range: " + old_tag])
        self.assertEqual((a.status, a.body), (200, new_body))

    def test_if_range_by_date(self):
        ranged = ["Range: bytes=2-5"]
        a = self.srv.get("/old.txt", headers=ranged + ["If-Range: " + JAN1_TEXT])
        self.assertEqual((a.status, a.body), (206, b"om 2"))
        for value in ["Wed, 1 Jan 2020 00:00:01 GMT", "Tue, 31 Dec 2019 23:59:59 GMT"]:
            a = self.srv.get("/old.txt", headers=ranged + ["If-Range: " + value])
            self.assertEqual((a.status, a.body), (200, b"from 2020"), value)

    def test_a_file_dated_from_now_on_has_no_date(self):
        # Such a date could not tell this version from a later write within
        # the same second (or a clock set back); the tag can.
        now = time.time()
        path = os.path.join(self.srv.share, "fresh.txt")
        with open(path, "wb") as f:
            f.write(b"fresh")
        os.utime(path, (now + 30, now + 30))
        a = self.srv.get("/fresh.txt")
        self.assertEqual(a.status, 200)
        self.assertIsNone(a.header("Last-Modified"))
        self.assertIsNotNone(a.header("ETag"))

    def test_listing_tag_follows_the_folder(self):
        first = self.srv.get("/docs/")
        tag = first.header("ETag")
        # The kept page answers with the tag of the scan it was made from.
        self.assertEqual(self.srv.get("/docs/").header("ETag"), tag)
        self.assert_not_modified(self.srv.get("/docs/", headers=["If-None-Match: " + tag]),
                                 tag, "unchanged")
        self.srv.put("docs/b.txt", b"beta")
        a = self.srv.get("/docs/", headers=["If-None-Match: " + tag])
        self.assertEqual(a.status, 200)
        self.assertIn(b"b.txt", a.body)
        self.assertNotEqual(a.header("ETag"), tag)
        newer = a.header("ETag")
        # A change inside a sub-folder changes its row's date in the parent.
        os.makedirs(os.path.join(self.srv.share, "docs/sub"))
        tag = self.srv.get("/docs/").header("ETag")
        self.assertNotEqual(tag, newer)
        self.assertEqual(self.srv.get("/docs/", headers=["If-None-Match: " + tag]).status, 304)
        time.sleep(0.05)
        self.srv.put("docs/sub/inner.txt", b"i")
        self.assertEqual(self.srv.get("/docs/", headers=["If-None-Match: " + tag]).status, 200)

    def test_listings_dated_now_revalidate(self):
        # The root listing with the plug-ins row and the plug-ins listing show
        # the present minute: a second try covers a minute that turned between.
        srv = PluginServer(pace=0, names=["Echo", "Static"])
        self.addCleanup(srv.close)
        srv.start()
        for target in ["/", "/Plugins/"]:
            for _ in range(2):
                tag = srv.get(target).header("ETag")
                again = srv.get(target, headers=["If-None-Match: " + tag])
                if again.status == 304:
                    break
                self.assertNotEqual(again.header("ETag"), tag, target)
            self.assert_not_modified(again, tag, target)
            self.assertEqual(again.header("Cache-Control"), "no-cache", target)

    def test_listing_tags_of_an_earlier_run_do_not_match(self):
        tag = self.srv.get("/docs/").header("ETag")
        self.srv.stop()
        self.srv.start()
        a = self.srv.get("/docs/", headers=["If-None-Match: " + tag])
        self.assertEqual(a.status, 200)
        self.assertNotEqual(a.header("ETag"), tag)

    def test_head_gets_the_same_header_blocks(self):
        for target in ["/f.bin", "/old.txt", "/docs/", "/icon2.gif", "/web.css"]:
            full = self.srv.get(target)
            head = self.send("HEAD", target)
            self.assertEqual(head.body, b"", target)
            for name in ["ETag", "Last-Modified", "Cache-Control", "Content-Length"]:
                self.assertEqual(head.header(name), full.header(name), "%s %s" % (target, name))
            again = self.send("HEAD", target, ["If-None-Match: " + full.header("ETag")])
            self.assert_not_modified(again, full.header("ETag"), target)

    def test_access_line_shows_304(self):
        etag = self.srv.get("/f.bin").header("ETag")
        self.srv.get("/f.bin", headers=["If-None-Match: " + etag])
        self.srv.get("/old.txt", headers=["If-Modified-Since: " + JAN1_TEXT])
        _, out, _ = self.srv.stop()
        self.assertRegex(out, r'"GET /f\.bin" 200\b')
        self.assertRegex(out, r'"GET /f\.bin" 304\b')
        self.assertRegex(out, r'"GET /old\.txt" 304\b')


class DispositionTest(ServerTest):
    FILES = {"pic.gif": b"GIF89a", "clip.mp4": b"....", "notes.txt": b"text", "doc.pdf": b"%PDF",
             "sheet.xls": b"xls", "Caf\u00e9.gif": b"GIF89a"}

    def start(self, style):
        home = {"fileshare.ini": ("PageStyle=%s\r\n" % style).encode()} if style else {}
        srv = self.server(pace=0, share_files=self.FILES, home_files=home)
        for name in self.FILES:
            os.utime(os.path.join(srv.share, name), (JAN1, JAN1))
        return srv

    def test_modern_pages_open_previews_in_the_browser(self):
        srv = self.start("modern")
        cases = [
            ("/pic.gif", 'inline; filename="pic.gif"; filename*=UTF-8\'\'pic.gif', "image/gif"),
            ("/clip.mp4", 'inline; filename="clip.mp4"; filename*=UTF-8\'\'clip.mp4', "video/mp4"),
            ("/doc.pdf", 'inline; filename="doc.pdf"; filename*=UTF-8\'\'doc.pdf',
             "application/pdf"),
            ("/notes.txt", 'inline; filename="notes.txt"; filename*=UTF-8\'\'notes.txt',
             "text/plain; charset=utf-8"),
            ("/caf%C3%A9.gif", 'inline; filename="Caf_.gif"; filename*=UTF-8\'\'Caf%C3%A9.gif',
             "image/gif"),
            ("/pic.gif?download",
             'attachment; filename="pic.gif"; filename*=UTF-8\'\'pic.gif', "image/gif"),
            ("/doc.pdf?x=1&download",
             'attachment; filename="doc.pdf"; filename*=UTF-8\'\'doc.pdf', "application/pdf"),
            ("/sheet.xls", 'Attachment;filename="sheet.xls"', "application/download"),
        ]
        for target, disposition, content_type in cases:
            a = srv.get(target)
            self.assertEqual(a.status, 200, target)
            self.assertEqual(a.header("Content-Disposition"), disposition, target)
            self.assertEqual(a.header("Content-Type"), content_type, target)

    def test_classic_pages_keep_their_dispositions(self):
        srv = self.start(None)
        cases = [
            ("/pic.gif", None, "image/gif"),
            ("/pic.gif?download", None, "image/gif"),
            ("/doc.pdf", 'Attachment;filename="doc.pdf"', "application/download"),
            ("/doc.pdf?download", 'Attachment;filename="doc.pdf"', "application/download"),
        ]
        for target, disposition, content_type in cases:
            a = srv.get(target)
            self.assertEqual(a.header("Content-Disposition"), disposition, target)
            self.assertEqual(a.header("Content-Type"), content_type, target)
            # The classic block: the validators come last, after Content-Length.
            self.assertEqual([line.split(":")[0] for line in a.header_lines[-4:]],
                             ["Content-Length", "Cache-Control", "ETag", "Last-Modified"], target)
