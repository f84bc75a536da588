"""Mirroring clients copy a share byte for byte: every name, however odd,
in its own letter case, and every folder spelt as it is on disk."""

import os
import shutil
import subprocess
import unittest

from harness import DIST, Server, ServerTest, served_counts

# Names that differ only in case, blanks, "+", dots, a backslash, escapes'
# own characters, non-ASCII names and folders whose names hold capitals.
SHARE = {
    "A.txt": b"upper A",
    "a.txt": b"lower a",
    "with space+plus.txt": b"space and plus",
    "with space plus.txt": b"two spaces",
    "a..b.txt": b"two dots inside",
    "x.": b"ends with a dot",
    "back\\slash": b"a backslash is part of the name",
    "100%.txt": b"percent",
    "#hash": b"hash",
    "q?.txt": b"question mark",
    "Été à Paris/北京 notes.txt": "北京".encode() * 50,
    "Photos/Summer 2024/IMG+1.JPG": bytes(range(256)) * 40,
    "Photos/Summer 2024/img+1.jpg": b"another picture",
    "Photos/README": b"readme",
    "Mixed.Case/Sub Folder/Deep.BIN": bytes(range(255, -1, -1)) * 9,
    # A page of the share whose links spell folders in lower case.
    "links.html": b'<a href="/photos/">photos</a> <a href="/mixed.case/sub%20folder/">deep</a>',
}


def files_under(root, skip=()):
    """Every file below root as {relative path: bytes}, leaving out names in skip."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name in skip:
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


class MirrorTest(ServerTest):
    """The copy is of the share; the plug-ins area, when it answers, is
    copied too but left out of the comparison."""

    # Copy the shipped plug-ins into the program folder; else it is a bare --home.
    with_plugins = False

    def setUp(self):
        srv = Server(pace=0, share_files=SHARE)
        self.addCleanup(srv.close)
        if self.with_plugins:
            shutil.copytree(os.path.join(DIST, "Plugins"), os.path.join(srv.home, "Plugins"))
        self.srv = srv.start()
        self.out = os.path.join(self.srv.tmp, "out")
        os.makedirs(self.out)

    def assertSameTree(self, copy, skip=()):
        copied = files_under(copy, skip)
        copied = {k: v for k, v in copied.items() if not k.startswith("Plugins" + os.sep)}
        self.assertEqual(copied, files_under(self.srv.share))
        # The client sent its requests over kept connections.
        requests, connections = served_counts(self.srv)
        self.assertLess(connections, requests)

    def test_wget_copy_is_identical(self):
        # Folders reached through the page's lower-cased links list their
        # entries under the folders' own spelling, so nothing is saved twice.
        done = subprocess.run(["wget", "-q", "-r", "-np", "-nH", "--restrict-file-names=nocontrol",
                               "-R", "icon*.gif,web.css", "-P", self.out, self.srv.url("/")],
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-3000:])
        self.assertSameTree(self.out, skip=("index.html",))

    @unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
    def test_rclone_copy_is_identical(self):
        env = dict(os.environ, RCLONE_CONFIG=os.path.join(self.srv.tmp, "rclone.conf"))
        # rclone's defaults: 8 checkers and 4 transfers, more connections
        # than the share takes from one address; the ones it keeps between
        # requests give way, so none is turned away.
        done = subprocess.run(["rclone", "copy",
                               "--http-url", "http://127.0.0.1:%d/" % self.srv.port, ":http:",
                               self.out],
                              env=env, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-3000:])
        self.assertSameTree(self.out)

    @unittest.skipUnless(shutil.which("lftp"), "lftp is not installed")
    def test_lftp_mirror_is_identical(self):
        # The listing's icons and style sheet are left out, as with wget above.
        done = subprocess.run(["lftp", "-c", "set net:max-retries 1; set cmd:fail-exit yes; "
                               "mirror -x '^icon[0-9]+\\.gif$' -x '^web\\.css$' "
                               "http://127.0.0.1:%d/ %s" % (self.srv.port, self.out)],
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-3000:])
        self.assertSameTree(self.out)


class MirrorWithPluginsTest(MirrorTest):
    """A program folder with the shipped plug-ins: the area's row is listed
    and its link answers."""

    with_plugins = True


if __name__ == "__main__":
    unittest.main()
