"""Every kind of address with every method a client may send: a PUT or a
POST is answered with success only where its body was taken, so no client
believes a file was stored that went nowhere; the other methods read the
address as GET does. The pages' look changes none of it."""

import os
import shutil
import unittest

from harness import Answer, Server, ServerTest

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins")

SHARE = {"a.txt": b"hello", "empty.txt": b"", "sub/b.txt": b"b", "Uploads/up.txt": b"up"}

METHODS = ["GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "FROB"]

# Address, what GET answers, and the methods a refusal lists (None: missing).
ADDRESSES = [
    ("/web.css", 200, "GET, HEAD"),
    ("/.tarnbrook/modern.css", 200, "GET, HEAD"),
    ("/icon1.gif", 200, "GET, HEAD"),
    ("/", 200, "GET, HEAD"),
    ("/sub/", 200, "GET, HEAD"),
    ("/sub", 301, "GET, HEAD"),
    ("/sub/?zip", 200, "GET, HEAD"),
    ("/a.txt", 200, "GET, HEAD"),
    ("/A.TXT", 200, "GET, HEAD"),
    ("/empty.txt", 200, "GET, HEAD"),
    ("/missing.txt", 404, None),
    ("/sub/missing/", 404, None),
    ("/Plugins/", 200, "GET, HEAD"),
    ("/Plugins/Static/", 200, "GET, HEAD, POST"),
    ("/Plugins/Static/picture.gif", 200, "GET, HEAD"),
    ("/Plugins/Echo/?x", 200, "GET, HEAD, POST"),
]


def tree(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


class MethodTableTest(ServerTest):
    def start(self, *extra_args):
        srv = Server(pace=0, share_files=SHARE, extra_args=extra_args)
        self.addCleanup(srv.close)
        for name in ("Static", "Echo"):
            shutil.copytree(os.path.join(FIXTURES, name), os.path.join(srv.home, "Plugins", name))
        return srv.start()

    def send(self, srv, method, target):
        body = b"would-be file"
        return Answer(srv.raw(("%s %s HTTP/1.1\r\nHost: localhost\r\nContent-Length: %d\r\n\r\n"
                               % (method, target, len(body))).encode() + body))

    def answers(self, srv):
        """{(address, method): (status, Allow)} over the whole table."""
        return {(target, method): (a.status, a.header("Allow"))
                for target, _, _ in ADDRESSES for method in METHODS
                for a in [self.send(srv, method, target)]}

    def check_table(self, srv, uploads):
        before = tree(srv.share)
        table = self.answers(srv)
        for target, got, allow in ADDRESSES:
            for method in METHODS:
                status, allowed = table[(target, method)]
                where = "%s %s" % (method, target)
                if method == "POST" and "POST" in (allow or ""):
                    self.assertEqual(status, 200, where)
                elif method in ("PUT", "POST") and allow:
                    self.assertEqual((status, allowed), (405, allow), where)
                elif method == "PUT" and uploads:
                    # Told where uploads go; nothing stored.
                    self.assertEqual(status, 403, where)
                elif method in ("PUT", "POST"):
                    self.assertEqual(status, 404, where)
                else:
                    self.assertEqual(status, got, where)
        self.assertEqual(tree(srv.share), before)
        return table

    def test_each_method_at_each_address_classic_and_modern(self):
        classic = self.check_table(self.start(), uploads=False)
        modern = self.check_table(self.start("--style", "modern"), uploads=False)
        self.assertEqual(classic, modern)

    def test_with_uploads_on_only_the_upload_folder_takes_a_body(self):
        srv = self.start("--upload-folder", "Uploads")
        self.check_table(srv, uploads=True)
        # A file already there is replaced by no method: a PUT of its name
        # uploads beside it, a POST to it is refused.
        refused = self.send(srv, "POST", "/Uploads/up.txt")
        self.assertEqual((refused.status, refused.header("Allow")), (405, "GET, HEAD, PUT"))
        self.assertEqual(self.send(srv, "PUT", "/Uploads/new.txt").status, 201)
        self.assertEqual(self.send(srv, "PUT", "/Uploads/").status, 400)
        with open(os.path.join(srv.share, "Uploads", "new.txt"), "rb") as f:
            self.assertEqual(f.read(), b"would-be file")


if __name__ == "__main__":
    unittest.main()
