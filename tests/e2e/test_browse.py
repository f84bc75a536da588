"""Browsing: listings, redirects, built-in resources, not-found answers and
hostile requests."""

import os
import re
import socket
import time
import urllib.parse

from harness import ServerTest, read_all

TREE = {
    "Docs/Readme.TXT": b"hello",
    "Docs/sub/inner.txt": b"inner",
    "b/x.txt": b"x",
    "z.txt": b"zz",
    "B.txt": b"bb",
    "empty.bin": b"",
    "My Song-1.mp3": b"ID3",
    "<b>&\"'.txt": b"hostile",
    "Été à Paris/北京.txt": "北京".encode(),
    "web.css": b"shared css, never served",
}


class BrowseTest(ServerTest):
    def setUp(self):
        self.srv = self.server(share_files=TREE)

    def test_root_listing_orders_folders_then_files(self):
        a = self.srv.get("/")
        self.assertEqual(a.status, 200)
        self.assertEqual(a.header("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(int(a.header("Content-Length")), len(a.body))
        links = re.findall(rb'<a href="([^"]+)">', a.body)
        listed = [l for l in links if not l.startswith(b"JavaScript") and l != b"/" and b"example" not in l]
        self.assertEqual(listed[:4], [b"/b/", b"/Docs/", b"/Plugins/", b"/%C3%89t%C3%A9%20%C3%A0%20Paris/"])
        self.assertIn(b'/My%20Song%2D1.mp3">My Song-1.mp3</a>', a.body)
        self.assertLess(a.body.index(b"/B.txt"), a.body.index(b"/z.txt"))
        self.assertIn(b"&lt;b&gt;&amp;&quot;&#39;.txt</a>", a.body)
        self.assertNotIn(b"<b>&\"'", a.body)

    def test_folder_without_slash_redirects(self):
        for target, location in [("/Docs", "/docs/"), ("/docs", "/docs/"),
                                 ("/Docs/Sub", "/docs/sub/")]:
            a = self.srv.get(target)
            self.assertEqual(a.status, 301, target)
            self.assertEqual(a.header("Location"), location)
        listing = self.srv.get("/docs/")
        self.assertEqual(listing.status, 200)
        self.assertIn(b'href="/docs/Readme.TXT"', listing.body)

    def test_missing_things_get_404_page(self):
        for target in ["/nothing", "/z.txt/", "/docs/missing/", "/../etc/passwd",
                       "/%2e%2e/%2e%2e/etc/passwd", "/a%00b", "/icon24.gif", "/*.txt", "http://h//docs", "https://h//docs"]:
            a = self.srv.get(target)
            self.assertEqual(a.status_line, "HTTP/1.1 404 Not Found", target)
            self.assertIn(b"<H1>Not Found</H1>", a.body)
            self.assertEqual(int(a.header("Content-Length")), 195)

    def test_dot_dot_never_leaves_the_share(self):
        secret = b"outside the share"
        with open(self.srv.tmp + "/secret.txt", "wb") as f:
            f.write(secret)
        for target in ["/../secret.txt", "/..%2fsecret.txt", "/%2e%2e%2fsecret.txt",
                       "/..%5csecret.txt", "/b/../../secret.txt", "/%2E%2E/secret.txt",
                       "http://x/../secret.txt", "/..\\secret.txt", "/....//secret.txt"]:
            a = self.srv.get(target)
            self.assertNotIn(secret, a.raw, target)

    def test_files_are_found_whatever_their_case(self):
        for target, body in [("/docs/readme.txt", b"hello"), ("/DOCS/README.TXT", b"hello"),
                             ("/" + urllib.parse.quote("Été à Paris/北京.txt"), "北京".encode())]:
            a = self.srv.get(target)
            self.assertEqual((a.status, a.body), (200, body), target)

    def test_empty_file_gets_empty_answer(self):
        a = self.srv.get("/empty.bin")
        self.assertEqual((a.status, a.header("Content-Length"), a.body), (200, "0", b""))

    def test_every_answer_says_the_connection_closes(self):
        # A client that sees no such line would reuse the connection and
        # find it closed.
        for target in ["/", "/docs/", "/Docs", "/nothing", "/docs/readme.txt", "/empty.bin",
                       "/web.css", "/icon7.gif"]:
            a = self.srv.get(target)
            self.assertEqual(a.header("Connection"), "close", target)
        ranged = self.srv.get("/docs/readme.txt", headers=["Range: bytes=99-"])
        self.assertEqual((ranged.status, ranged.header("Connection")), (416, "close"))

    def test_style_sheet_and_icons_come_from_memory(self):
        css = self.srv.get("/WEB.CSS")
        self.assertEqual(css.header("Content-Type"), "text/css")
        self.assertEqual(int(css.header("Content-Length")), 194)
        self.assertTrue(css.body.startswith(b"table,textarea,body"))
        for n in (1, 13, 23):
            icon = self.srv.get("/icon%d.gif" % n)
            self.assertEqual(icon.header("Content-Type"), "image/gif")
            self.assertTrue(icon.body.startswith(b"GIF89a"))
            self.assertEqual(int(icon.header("Content-Length")), len(icon.body))

    def test_loopback_host_guard_closes_without_answer(self):
        for host in ["127.0.0.1", "127.0.0.1:80"]:
            self.assertEqual(self.srv.raw(b"GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % host.encode()), b"")
        self.assertEqual(self.srv.raw(b"GET / HTTP/1.0\nHost: 127.0.0.1\n\n"), b"")
        a = self.srv.get("/", host="127.0.0.1:%d" % self.srv.port)
        self.assertEqual(a.status, 200)

    def test_request_split_across_arrivals_is_read_whole(self):
        with self.srv.connect() as s:
            s.sendall(b"GET /z.t")
            time.sleep(0.2)
            s.sendall(b"xt HTTP/1.1\r\nHost: localhost\r\n")
            time.sleep(0.2)
            s.sendall(b"\r\n")
            raw = read_all(s)
        self.assertTrue(raw.endswith(b"\r\n\r\nzz"), raw[:200])

    def test_long_message_query_is_answered_but_oversized_request_is_not(self):
        long_target = "/z.txt?" + "%E5%8C%97" * 1500  # 13,500 bytes
        self.assertEqual(self.srv.get(long_target).status, 200)
        with self.srv.connect(timeout=1) as s:
            s.sendall(b"GET /" + b"a" * 17000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n")
            with self.assertRaises(socket.timeout):
                s.recv(100)
        # The server goes on serving others.
        self.assertEqual(self.srv.get("/z.txt").status, 200)

    def test_junk_and_odd_requests_never_break_the_server(self):
        junk = [b"\x00\xff\xfe garbage\r\n\r\n", b"GET\r\n\r\n", b"GET  \r\n\r\n",
                b"\r\n\r\n", b"GET /%zz%", b"GET /%\r\n\r\n", b"GET http:\r\n\r\n",
                b"GET / HTTP/1.1\r\nRange: bytes=99999999999999999999999-\r\n\r\n",
                b"GET / HTTP/1.1\r\nHost: " + b"h" * 16000 + b"\r\n\r\n"]
        for data in junk:
            try:
                self.srv.raw(data, timeout=2)
            except socket.timeout:
                pass  # ignored requests stay open until the sweep
        self.assertEqual(self.srv.get("/z.txt").body, b"zz")

    def test_empty_target_and_absolute_target(self):
        a = self.srv.get("")
        self.assertEqual(a.status, 200)
        self.assertIn(b"/z.txt", a.body)
        b = self.srv.get("http://elsewhere.example/z.txt")
        self.assertEqual(b.body, b"zz")


class FreshListingTest(ServerTest):
    def test_every_change_shows_in_the_very_next_listing(self):
        srv = self.server(share_files={"d/a.txt": b"a", "d/sub/x": b"x"})
        d = os.path.join(srv.share, "d")

        def listing():
            return srv.get("/d/").body

        def touch_old(path):
            os.utime(path, (0, 946684800))  # 01/01/2000

        changes = [
            ("added", lambda: open(os.path.join(d, "new.txt"), "wb").close(), b"new.txt"),
            ("renamed", lambda: os.rename(os.path.join(d, "new.txt"), os.path.join(d, "renamed.txt")),
             b"renamed.txt"),
            ("resized", lambda: open(os.path.join(d, "a.txt"), "wb").write(b"x" * 1234567),
             b"1,234,567"),
            ("touched", lambda: touch_old(os.path.join(d, "a.txt")), b"01/01/2000"),
            ("sub-folder touched", lambda: touch_old(os.path.join(d, "sub")), b"01/01/2000"),
        ]
        for name, change, shown in changes:
            before = listing()
            self.assertEqual(listing(), before, name)  # a second look, possibly kept
            change()
            self.assertIn(shown, listing(), name)
        before = listing()
        os.remove(os.path.join(d, "renamed.txt"))
        self.assertNotIn(b"renamed.txt", listing())
        # Something added inside a sub-folder changes the sub-folder's time.
        listing()
        open(os.path.join(d, "sub", "inner"), "wb").close()
        self.assertNotIn(b"01/01/2000", listing().split(b"a.txt")[0])


class StyleSheetFileTest(ServerTest):
    def test_owner_web_css_replaces_builtin(self):
        srv = self.server(home_files={"web.css": b"body{color:red}"})
        a = srv.get("/web.css")
        self.assertEqual((a.body, a.header("Content-Length")), (b"body{color:red}", "15"))


if __name__ == "__main__":
    import unittest
    unittest.main()
