"""Links in the share: those whose target lies outside it are neither listed,
served nor archived unless the owner follows them (`serve
--follow-outside-links` or FollowOutsideLinks=True in fileshare.ini); links
that stay inside behave as any file or folder."""

import io
import os
import unittest
import zipfile

from harness import ServerTest

# What each link leads to: (target below the test's folder, is a folder,
# the file read through it (its name below a folder), its bytes, inside).
KINDS = {
    "outFile": ("outside/secret.txt", False, "", b"outside file", False),
    "outDir": ("outside/dir", True, "o.txt", b"outside folder", False),
    "inFile": ("share/inside.txt", False, "", b"inside file", True),
    "inDir": ("share/insidedir", True, "i.txt", b"inside folder", True),
}
PLACES = ["", "sub/"]  # at the root, in a sub-folder

# How the server is started: its extra arguments, its fileshare.ini, and
# whether outside links are followed.
MODES = {
    "default": ([], None, False),
    "modern pages": (["--style", "modern"], None, False),
    "serve option": (["--follow-outside-links"], None, True),
    "settings file": ([], b"FollowOutsideLinks=True\r\n", True),
}


def zip_members(answer):
    """name -> bytes of a ZIP answer's members (folders left out)."""
    with zipfile.ZipFile(io.BytesIO(answer.body)) as z:
        return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}


class OutsideLinksTest(ServerTest):
    def links_server(self, args, ini):
        home = {"fileshare.ini": ini} if ini is not None else None
        srv = self.server(pace=0, extra_args=args, home_files=home,
                          share_files={"inside.txt": b"inside file",
                                       "insidedir/i.txt": b"inside folder",
                                       "sub/plain.txt": b"plain"})
        for rel, content in [("outside/secret.txt", b"outside file"),
                             ("outside/dir/o.txt", b"outside folder")]:
            path = os.path.join(srv.tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        for place in PLACES:
            for name, (target, *_) in KINDS.items():
                os.symlink(os.path.join(srv.tmp, target), os.path.join(srv.share, place, name))
        return srv

    def test_each_link_in_each_place_is_followed_only_when_it_may_be(self):
        for mode, (args, ini, follow) in MODES.items():
            srv = self.links_server(args, ini)
            whole = zip_members(srv.get("/?zip"))
            for place in PLACES:
                listing = srv.get("/" + place)
                self.assertEqual(listing.status, 200)
                folder_zip = srv.get("/" + place + "?zip")
                self.assertEqual(folder_zip.status, 200)
                in_folder = zip_members(folder_zip)
                for name, (_, is_folder, inner, content, inside) in KINDS.items():
                    followed = follow or inside
                    case = "%s: /%s%s" % (mode, place, name)
                    url = "/" + place + name + ("/" if is_folder else "")
                    fetched = url + inner
                    member = name + ("/" + inner if is_folder else "")
                    self.assertEqual(b'href="%s"' % url.encode() in listing.body, followed, case)
                    a = srv.get(fetched)
                    self.assertEqual(a.status, 200 if followed else 404, case)
                    self.assertEqual(content in a.body, followed, case)
                    self.assertEqual(in_folder.get(member), content if followed else None, case)
                    self.assertEqual(whole.get(place + member), content if followed else None,
                                     case)
                    if is_folder:
                        for target in [url, url + "?zip", url[:-1]]:
                            self.assertEqual(srv.get(target).status in (200, 301), followed,
                                             case + " " + target)
            # What has no link in its way is served as ever.
            self.assertEqual(srv.get("/sub/plain.txt").body, b"plain", mode)
            self.assertEqual(whole.get("sub/plain.txt"), b"plain", mode)

    def test_a_share_reached_through_a_link_still_serves_its_inside_links(self):
        srv = self.links_server([], None)
        srv.stop()
        via = os.path.join(srv.tmp, "via")
        os.symlink(srv.share, via)
        srv.args[srv.args.index("--root") + 1] = via
        srv.start()
        self.assertEqual(srv.get("/sub/inDir/i.txt").body, b"inside folder")
        self.assertEqual(srv.get("/sub/outDir/o.txt").status, 404)
        whole = zip_members(srv.get("/?zip"))
        self.assertEqual(whole.get("inFile"), b"inside file")
        self.assertNotIn("outFile", whole)


if __name__ == "__main__":
    unittest.main()
