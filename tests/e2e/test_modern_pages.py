"""The two page sets: `serve --style modern` serves the modern listing under
its security policy, and the classic pages keep their bytes apart from the
viewport line."""

import os
import re
import subprocess

from harness import ServerTest
from test_plugins import PluginServer

TREE = {
    "Docs/readme.txt": b"hello",
    "Docs/deep/inner.txt": b"inner",
    "big.bin": b"x" * 3000,
    "a.txt": b"a" * 10,
    "Zebra.png": b"z" * 1536,
    "<b>&\"'%#.txt": b"hostile",
}

VIEWPORT = b'<meta name="viewport" content="width=device-width, initial-scale=1">\r\n'


def policy_sources(header):
    """The policy's directives as {name: [sources]}."""
    directives = {}
    for part in header.split(";"):
        words = part.split()
        if words:
            directives[words[0]] = words[1:]
    return directives


def row_names(body):
    """The entry names of a modern listing, in page order."""
    return [m.decode() for m in re.findall(rb'<a class="n i i\d+" href="[^"]*">([^<]*)</a>', body)]


class ModernPagesTest(ServerTest):
    def plugin_server(self, **kwargs):
        srv = PluginServer(**kwargs)
        self.addCleanup(srv.close)
        return srv.start()

    def setUp(self):
        self.srv = self.server(share_files=TREE, extra_args=("--style", "modern"))

    def test_listing_is_modern_with_a_policy_that_allows_nothing_external(self):
        a = self.srv.get("/")
        self.assertEqual(a.status, 200)
        self.assertTrue(a.body.startswith(b"<!DOCTYPE html>\r\n"))
        self.assertEqual(a.body.count(VIEWPORT), 1)
        self.assertIn(b"<title>/</title>", a.body)
        policy = policy_sources(a.header("Content-Security-Policy"))
        self.assertEqual(policy["default-src"], ["'none'"])
        self.assertEqual(policy["style-src"], ["'self'"])
        self.assertEqual(policy["img-src"], ["'self'", "data:"])
        self.assertEqual(len(policy["script-src"]), 1)
        self.assertTrue(policy["script-src"][0].startswith("'sha256-"))
        self.assertEqual(policy["form-action"], ["'self'"])
        self.assertEqual(policy["base-uri"], ["'none'"])
        self.assertEqual(policy["frame-ancestors"], ["'none'"])
        # Every address the page loads is this server's own.
        for src in re.findall(rb'<(?:link|script|img)[^>]*(?:href|src)="([^"]*)"', a.body):
            self.assertTrue(src.startswith(b"/") or src.startswith(b"data:"), src)
        # Sizes in binary units with the exact count beside them.
        self.assertIn(b'title="3,000 bytes">2.9 KiB</td>', a.body)
        self.assertIn(b'title="1,536 bytes">1.5 KiB</td>', a.body)
        # Names escaped as in the classic listing.
        self.assertIn(b">&lt;b&gt;&amp;&quot;&#39;%#.txt</a>", a.body)
        self.assertIn(b'href="/%3Cb%3E%26%22%27%25%23.txt?download"', a.body)
        self.assertIn(b'href="/Docs/?zip"', a.body)

    def test_style_sheet_is_built_in_with_the_icons_inside(self):
        a = self.srv.get("/.tarnbrook/modern.css")
        self.assertEqual(a.status, 200)
        self.assertEqual(a.header("Content-Type"), "text/css")
        self.assertEqual(int(a.header("Content-Length")), len(a.body))
        self.assertEqual(a.body.count(b"url(data:image/gif;base64,R0lGODlh"), 23)
        self.assertIn(b"prefers-color-scheme:dark", a.body)

    def test_sort_links_order_the_rows_with_folders_first(self):
        cases = [
            # Case-blind: "<" sorts before letters, "Z" among them.
            ("/", ["Docs", "<b>&\"'%#.txt", "a.txt", "big.bin", "Zebra.png"]),
            ("/?sort=name&order=desc", ["Docs", "Zebra.png", "big.bin", "a.txt", "<b>&\"'%#.txt"]),
            ("/?sort=size&order=asc", ["Docs", "<b>&\"'%#.txt", "a.txt", "Zebra.png", "big.bin"]),
            ("/?sort=size&order=desc", ["Docs", "big.bin", "Zebra.png", "a.txt", "<b>&\"'%#.txt"]),
        ]
        for target, names in cases:
            body = self.srv.get(target).body
            shown = [n.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
                     .replace("&quot;", '"').replace("&#39;", "'") for n in row_names(body)]
            # The plug-ins area's row stands among the folders too.
            self.assertEqual([n for n in shown if n != "Plugins"], names, target)
        self.assertIn(b'<th class="size sorted" aria-sort="descending">',
                      self.srv.get("/?sort=size&order=desc").body)

    def test_nested_folder_has_breadcrumb_and_parent_link(self):
        a = self.srv.get("/Docs/deep/")
        self.assertEqual(a.status, 200)
        self.assertIn(b'<a href="/Docs/">Docs</a>', a.body)
        self.assertIn(b'<span aria-current="page">deep</span>', a.body)
        self.assertIn(b'href="/Docs/" title="Parent folder">..</a>', a.body)
        self.assertNotIn(b">..</a>", self.srv.get("/").body)

    def test_not_found_page_shares_the_look(self):
        missing = self.srv.get("/nothing-here")
        self.assertEqual(missing.status, 404)
        self.assertTrue(missing.body.startswith(b"<!DOCTYPE html>"))
        self.assertEqual(missing.body.count(VIEWPORT), 1)
        self.assertIn(b"<h1>Not Found</h1>", missing.body)
        self.assertIsNotNone(missing.header("Content-Security-Policy"))

    def test_plugins_area_and_plugin_answers_share_the_look(self):
        srv = self.plugin_server(names=["Echo"], extra_args=("--style", "modern"))
        area = srv.get("/Plugins/")
        self.assertEqual(area.status, 200)
        self.assertTrue(area.body.startswith(b"<!DOCTYPE html>"))
        self.assertIsNotNone(area.header("Content-Security-Policy"))
        self.assertIn(b'href="/Plugins/Echo/">Echo</a>', area.body)
        self.assertNotIn(b"?zip", area.body)
        # The root lists the area without offering it as an archive.
        self.assertNotIn(b'href="/Plugins/?zip"', srv.get("/").body)
        answer = srv.query("Echo", "hello")
        self.assertEqual(answer.status, 200)
        self.assertIsNotNone(answer.header("Content-Security-Policy"))
        self.assertIn(b'<main class="message">', answer.body)

    def test_the_style_is_kept_in_the_settings(self):
        self.srv.stop()
        with open(os.path.join(self.srv.home, "fileshare.ini"), "rb") as f:
            self.assertIn(b"\r\nPageStyle=modern\r\n", f.read())


class ClassicPagesTest(ServerTest):
    def setUp(self):
        self.srv = self.server(share_files=TREE)

    def test_listing_gains_only_the_viewport_line(self):
        a = self.srv.get("/")
        self.assertEqual(a.status, 200)
        self.assertIsNone(a.header("Content-Security-Policy"))
        self.assertEqual(a.body.count(VIEWPORT), 1)
        self.assertTrue(a.body.startswith(
            b"<html>\r\n<head>\r\n" + VIEWPORT + b"<title></title>\r\n"
            b"<link href=\"/web.css\" rel=stylesheet type=text/css>\r\n</head>\r\n"))
        self.assertIn(b'<td width="17%" align="right">3,000&nbsp;</td>', a.body)
        self.assertNotIn(b"?zip", a.body)
        self.assertNotIn(b"?download", a.body)

    def test_not_found_page_gains_only_the_viewport_line(self):
        a = self.srv.get("/nothing-here")
        self.assertEqual(a.status, 404)
        self.assertEqual(
            a.body,
            b"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n" + VIEWPORT +
            b"<TITLE>404 Not Found</TITLE>\r\n</HEAD><BODY>\r\n<H1>Not Found</H1>\r\n"
            b"Requested URL was not found on this server.<P>\r\n</BODY></HTML>\r\n")

    def test_style_argument_is_checked(self):
        srv = self.srv
        srv.stop()
        done = subprocess.run(srv.args + ["--style", "fancy"], env=srv.env,
                              capture_output=True, timeout=10)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"--style takes classic or modern", done.stderr)
