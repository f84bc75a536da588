"""Browsing: listings, redirects, built-in resources, not-found answers and
hostile requests."""

import os
import re
import socket
import time
import urllib.parse

from harness import Answer, Server, ServerTest, read_all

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
        # The program folder has a plug-ins folder, so the root lists its row.
        self.srv = self.server(share_files=TREE, home_files={"Plugins/readme.txt": b"area"})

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
        # The Location spells every folder as it is on disk.
        for target, location in [("/Docs", "/Docs/"), ("/docs", "/Docs/"),
                                 ("/Docs/Sub", "/Docs/sub/"), ("/DOCS/SUB", "/Docs/sub/")]:
            a = self.srv.get(target)
            self.assertEqual(a.status, 301, target)
            self.assertEqual(a.header("Location"), location)
        listing = self.srv.get("/docs/")
        self.assertEqual(listing.status, 200)
        self.assertIn(b'href="/Docs/Readme.TXT"', listing.body)
        self.assertIn(b'href="/Docs/sub/"', listing.body)

    def test_missing_things_get_404_page(self):
        for target in ["/nothing", "/z.txt/", "/docs/missing/", "/../etc/passwd",
                       "/%2e%2e/%2e%2e/etc/passwd", "/a%00b", "/icon24.gif", "/*.txt", "http://h//docs", "https://h//docs"]:
            a = self.srv.get(target)
            self.assertEqual(a.status_line, "HTTP/1.1 404 Not Found", target)
            self.assertIn(b"<H1>Not Found</H1>", a.body)
            # The 195-byte page with its 70-byte viewport line.
            self.assertEqual(int(a.header("Content-Length")), 195 + 70)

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
            self.assertEqual(self.srv.raw(b"GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host.encode()), b"")
        self.assertEqual(self.srv.raw(b"GET / HTTP/1.0\nHost: 127.0.0.1\n\n"), b"")
        a = self.srv.get("/", host="127.0.0.1:%d" % self.srv.port)
        self.assertEqual(a.status, 200)

    def test_request_split_across_arrivals_is_read_whole(self):
        with self.srv.connect() as s:
            s.sendall(b"GET /z.t")
            time.sleep(0.2)
            s.sendall(b"xt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n")
            time.sleep(0.2)
            s.sendall(b"\r\n")
            raw = read_all(s)
        self.assertTrue(raw.endswith(b"\r\n\r\nzz"), raw[:200])

    def test_long_message_query_is_answered_but_oversized_request_is_refused(self):
        long_target = "/z.txt?" + "%E5%8C%97" * 1500  # 13,500 bytes
        self.assertEqual(self.srv.get(long_target).status, 200)
        answer = Answer(self.srv.raw(b"GET /" + b"a" * 17000 + b" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"))
        self.assertEqual(answer.status, 431)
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


def listed_links(body):
    """The share's entries of a listing page: (link, shown name) pairs."""
    rows = re.findall(rb'<a href="([^"]+)">([^<]*)</a>', body)
    return [(urllib.parse.unquote_to_bytes(link), name) for link, name in rows
            if not link.startswith(b"JavaScript") and link != b"/" and b"example" not in link]


class OddNamesTest(ServerTest):
    """Every name a listing shows downloads from its link, whatever it holds."""

    NAMES = ["A.txt", "a.txt", "a..b.txt", "x.", "..x", "back\\slash", "with space+plus.txt",
             "with space plus.txt", "only+plus.txt", "100%.txt", "#hash", "q?.txt", "semi;colon",
             "Folder.With.Dots./inner.txt"]

    def setUp(self):
        self.srv = self.server(share_files={n: ("<%s>" % n).encode() for n in self.NAMES})

    def test_every_listed_link_downloads_its_own_file(self):
        links = [l for l in listed_links(self.srv.get("/").body) if l[0] != b"/Plugins/"]
        self.assertEqual(len(links), len(self.NAMES))  # one row per entry, folder included
        for link, _ in links:
            quoted = urllib.parse.quote(link, safe="/")
            a = self.srv.get(quoted)
            if link.endswith(b"/"):
                self.assertEqual(a.status, 200, link)
                continue
            name = link[1:].decode()
            self.assertEqual((a.status, a.body), (200, ("<%s>" % name).encode()), link)

    def test_plus_is_a_plus_first_and_a_blank_only_when_no_name_has_it(self):
        for target, name in [("/with%20space+plus.txt", "with space+plus.txt"),
                             ("/with+space+plus.txt", "with space plus.txt"),
                             ("/with%20space%20plus.txt", "with space plus.txt"),
                             ("/only+plus.txt", "only+plus.txt"),
                             ("/only%2Bplus.txt", "only+plus.txt"),
                             ("/ONLY+PLUS.TXT", "only+plus.txt")]:
            a = self.srv.get(target)
            self.assertEqual((a.status, a.body), (200, ("<%s>" % name).encode()), target)

    def test_letter_case_picks_the_exact_name_first(self):
        for target, body in [("/A.txt", b"<A.txt>"), ("/a.txt", b"<a.txt>"),
                             ("/folder.with.dots./INNER.TXT", b"<Folder.With.Dots./inner.txt>")]:
            a = self.srv.get(target)
            self.assertEqual((a.status, a.body), (200, body), target)

    def test_odd_names_never_climb_out_of_the_share(self):
        secret = b"outside the share"
        with open(os.path.join(self.srv.tmp, "secret.txt"), "wb") as f:
            f.write(secret)
        for target in ["/x./../../secret.txt", "/a..b.txt/../../secret.txt",
                       "/Folder.With.Dots./%2E%2E/%2E%2E/secret.txt", "/..x/../../secret.txt",
                       "/back%5Cslash/../../secret.txt", "/.%2e/secret.txt"]:
            a = self.srv.get(target)
            self.assertEqual(a.status, 404, target)
            self.assertNotIn(secret, a.raw, target)

    def test_a_folder_reached_by_another_case_lists_its_real_path(self):
        a = self.srv.get("/FOLDER.WITH.DOTS./")
        self.assertEqual(a.status, 200)
        self.assertEqual(listed_links(a.body), [(b"/Folder.With.Dots./inner.txt", b"inner.txt")])


class ProgramFilesTest(ServerTest):
    """A share that holds the program folder never gives away its files."""

    def test_settings_and_temporaries_are_never_served_nor_listed(self):
        settings = b"PortNum=1\r\nRootPath=/secret-root\r\n"
        srv = self.server(home_files={"fileshare.ini": settings,
                                      "fileshare.ini.Stale1": b"RootPath=/stale",
                                      "notes.txt": b"public"})
        self.assertFalse(os.path.exists(os.path.join(srv.home, "fileshare.ini.Stale1")),
                         "a stale temporary outlives the start")
        srv.stop()
        with open(os.path.join(srv.home, "fileshare.ini.Ab12Cd"), "wb") as f:
            f.write(b"RootPath=/half-written")
        os.symlink(os.path.join(srv.home, "fileshare.ini"), os.path.join(srv.home, "link.ini"))
        os.makedirs(os.path.join(srv.home, "Plugins", "Tool", "Data"))
        for rel, mode in [("Plugins/Tool/tool", 0o755), ("Plugins/Tool/page.html", 0o644),
                          ("Plugins/Tool/Data/20240101.log", 0o644)]:
            path = os.path.join(srv.home, rel)
            with open(path, "wb") as f:
                f.write(b"RootPath=private " + rel.encode())
            os.chmod(path, mode)
        # The program folder is shared: its own files must still stay in.
        srv.args[srv.args.index("--root") + 1] = srv.home
        srv.start()
        for target in ["/fileshare.ini", "/FILESHARE.INI", "/FileShare.ini", "/fileshare.ini.Ab12Cd",
                       "/link.ini", "/Plugins/Tool/tool", "/plugins/tool/TOOL",
                       "/Plugins/Tool/Data/", "/Plugins/Tool/Data", "/Plugins/Tool/Data/20240101.log",
                       "/plugins/tool/data/20240101.log"]:
            a = srv.get(target)
            self.assertEqual(a.status, 404, target)
            self.assertNotIn(b"RootPath=", a.raw, target)
        self.assertEqual(srv.get("/notes.txt").body, b"public")
        root = srv.get("/").body
        for hidden in [b"fileshare.ini", b"Ab12Cd", b"link.ini"]:
            self.assertNotIn(hidden, root)
        self.assertIn(b"notes.txt", root)
        # With the plug-in switch off the folder is an ordinary one of the share.
        tool = srv.get("/Plugins/Tool/").body
        self.assertNotIn(b"Data", tool)
        self.assertNotIn(b">tool<", tool)

    def test_plugin_programs_and_monitor_data_are_never_served(self):
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins", "Static")
        plugin_files = {}
        for name in os.listdir(fixture):
            with open(os.path.join(fixture, name), "rb") as f:
                plugin_files["Plugins/Static/" + name] = f.read()
        plugin_files.update({"Plugins/Static/gullwatch": b"#!/bin/sh\n# monitor\n",
                             "Plugins/Static/sub/helper": b"#!/bin/sh\n# helper\n",
                             "Plugins/Static/sub/shown.txt": b"shown",
                             "Plugins/Static/Data/20240101.log": b"visitor log"})
        # Links out of the share followed: the private files' own rules keep them in.
        srv = Server(home_files=plugin_files, extra_args=["--follow-outside-links"])
        self.addCleanup(srv.close)
        for rel in ["Plugins/Static/gullwatch", "Plugins/Static/sub/helper"]:
            os.chmod(os.path.join(srv.home, rel), 0o755)
        os.symlink(os.path.join(srv.home, "Plugins", "Static"), os.path.join(srv.share, "way-round"))
        srv.start()
        for target in ["/Plugins/Static/gullwatch", "/plugins/static/GULLWATCH",
                       "/Plugins/Static/sub/helper", "/way-round/gullwatch", "/way-round/sub/helper",
                       "/Plugins/Static/Data/", "/Plugins/Static/Data", "/plugins/static/data/",
                       "/Plugins/Static/Data/20240101.log", "/way-round/Data/20240101.log",
                       "/way-round/Data/"]:
            a = srv.get(target)
            self.assertEqual(a.status, 404, target)
            self.assertNotIn(b"#!/bin/sh", a.raw, target)
            self.assertNotIn(b"visitor log", a.raw, target)
        self.assertEqual(srv.get("/Plugins/Static/picture.gif").body, b"picture")
        self.assertEqual(srv.get("/Plugins/Static/sub/shown.txt").body, b"shown")
        for listing in ["/Plugins/Static/sub/", "/way-round/sub/", "/way-round/"]:
            body = srv.get(listing).body
            self.assertNotIn(b"helper", body, listing)
            self.assertNotIn(b"gullwatch", body, listing)
            self.assertNotIn(b"Data", body, listing)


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
