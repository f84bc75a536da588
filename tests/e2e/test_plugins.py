"""Plug-ins: the area's listing, per-request, resident and static plug-ins,
the time limit, and the files of plug-in folders that are never sent."""

import os
import re
import shutil
import threading
import time
import unittest
import urllib.parse

from harness import Server, ServerTest, wait_until

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins")



def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class PluginServer(Server):
    """A server whose program folder holds the fixture plug-ins."""

    def __init__(self, names=None, plugin_cfg=None, **kwargs):
        super().__init__(**kwargs)
        self.plugins = os.path.join(self.home, "Plugins")
        for name in names or os.listdir(FIXTURES):
            shutil.copytree(os.path.join(FIXTURES, name), os.path.join(self.plugins, name))
        if plugin_cfg is not None:
            with open(os.path.join(self.home, "plugin.cfg"), "wb") as f:
                f.write(plugin_cfg)

    def query(self, plugin, text, timeout=10):
        return self.get("/Plugins/%s/?%s" % (plugin, urllib.parse.quote(text, safe="")),
                        timeout=timeout)


class PluginTestCase(ServerTest):
    def plugin_server(self, **kwargs):
        srv = PluginServer(**kwargs)
        self.addCleanup(srv.close)
        return srv.start()


class AreaTest(PluginTestCase):
    def test_area_lists_enabled_plugins_and_root_links_it(self):
        srv = self.plugin_server(share_files={"Plugins/shadowed.txt": b"x"})
        listing = srv.get("/plugins/").body
        for name in [b"Echo", b"Static", b"Resident", b"Quitter", b"Hang"]:
            self.assertIn(b'href="/Plugins/%s/">%s</a>' % (name, name), listing)
        self.assertNotIn(b"Disabled", listing)
        self.assertNotIn(b"setting", listing)
        root = srv.get("/").body
        self.assertEqual(root.count(b'href="/Plugins/"'), 1)
        # The share's own folder of that name cannot be reached meanwhile.
        self.assertEqual(srv.get("/Plugins/shadowed.txt").status, 404)
        self.assertEqual(srv.get("/plugins/nothere/").status, 404)
        self.assertEqual(srv.get("/plugins/disabled/").status, 404)

    def test_switched_off_the_area_is_an_ordinary_path(self):
        srv = self.plugin_server(plugin_cfg=b"EnablePlugin=0\r\n",
                                 share_files={"Plugins/shadowed.txt": b"x"})
        self.assertEqual(srv.get("/Plugins/shadowed.txt").body, b"x")
        self.assertNotIn(b"Echo", srv.get("/plugins/").body)
        self.assertEqual(srv.get("/").body.count(b'href="/Plugins/"'), 1)  # the share's folder
        with open(os.path.join(srv.config, "tarnbrook", "registry"), "rb") as f:
            self.assertIn(b"PluginPath=%s/Plugins/" % srv.home.encode(), f.read())


class PerRequestTest(PluginTestCase):
    def test_query_reaches_the_plugin_as_one_argument_whatever_it_holds(self):
        srv = self.plugin_server(names=["Echo"])
        for text in ["name=Ann&msg=Hi", "a b  'q' \"dq\" ; $(touch x) `id` | > <", "line1\nline2",
                     "北京 ✓", "", "/about"]:
            a = srv.query("Echo", text)
            self.assertEqual(a.status, 200, text)
            expected = ("args=1|" + text) if text else "args=0|"
            self.assertIn(("<td>%s</td>" % expected).encode(), a.body, text)
        for special in ["/About", "/Config"]:
            self.assertIn(b"<td>args=0|</td>", srv.query("Echo", special).body)
        self.assertFalse(os.path.exists(os.path.join(srv.tmp, "x")))

    def test_concurrent_visitors_each_get_their_own_answer(self):
        srv = self.plugin_server(names=["Echo"])
        answers = {}

        def visit(i):
            answers[i] = srv.query("Echo", "visitor-%d" % i).body

        threads = [threading.Thread(target=visit, args=(i,)) for i in range(6)]
        for t in threads:
            t.start()
        # Meanwhile the rest of the server keeps answering.
        self.assertEqual(srv.get("/icon1.gif").status, 200)
        for t in threads:
            t.join(30)
        for i in range(6):
            self.assertIn(b"<td>args=1|visitor-%d</td>" % i, answers[i])

    def test_faulty_programs_get_not_found(self):
        srv = self.plugin_server(names=["Crash", "Missing", "NotExec"])
        for name in ["Crash", "Missing", "NotExec"]:
            self.assertEqual(srv.query(name, "x").status, 404, name)
        self.assertEqual(srv.get("/icon1.gif").status, 200)

    def test_plugin_out_of_time_is_ended(self):
        srv = self.plugin_server(names=["Hang", "Echo"])
        start = time.time()
        a = srv.query("Hang", "x", timeout=30)  # the plug-in's limit is 10 s
        self.assertEqual(a.status, 404)
        self.assertGreaterEqual(time.time() - start, 9)
        pid = int(read(os.path.join(srv.plugins, "Hang", "hang.pid")))
        self.assertTrue(wait_until(lambda: not os.path.exists("/proc/%d" % pid)))

    def test_huge_binary_answer_and_file_answer(self):
        srv = self.plugin_server(names=["Huge", "Page"])
        a = srv.query("Huge", "")
        self.assertEqual(a.status, 200)
        sent = read(os.path.join(srv.plugins, "Huge", "sent.bin"))
        self.assertEqual(len(sent), 5000000)
        self.assertIn(sent, a.body)
        page = srv.query("Page", "hello")
        self.assertEqual(page.header("Content-Type"), "text/html")
        self.assertEqual(page.body, b"<html><body>hello</body></html>")


    def test_large_page_answers_are_not_copied_per_visitor(self):
        srv = self.plugin_server(names=["Huge"])
        pid = srv.proc.pid

        def rss_kib():
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
            return 0

        srv.query("Huge", "")  # warm up
        before = rss_kib()
        readers = []
        try:
            # Six visitors who take only the first bytes of a 5 MB answer.
            for _ in range(6):
                s = srv.connect()
                s.sendall(b"GET /Plugins/Huge/ HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                readers.append(s)
            for s in readers:
                s.settimeout(20)
                self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 200 OK"))
            grown = rss_kib() - before
            # Sent from each answer's own file: no copy of 5 MB per visitor.
            self.assertLess(grown, 12 * 1024, "the server grew by %d KiB" % grown)
        finally:
            for s in readers:
                s.close()


class OwnAnswerTest(PluginTestCase):
    def test_a_run_that_does_not_answer_never_gets_the_last_visitors_answer(self):
        srv = self.plugin_server(names=["Flaky"])
        self.assertIn(b"<td>fresh answer</td>", srv.query("Flaky", "ok").body)
        for how in ["fail", "crash", "silent", "late-fail"]:
            a = srv.query("Flaky", how)
            self.assertEqual(a.status, 404, how)
            self.assertNotIn(b"answer", a.body, how)
            self.assertIn(b"<td>fresh answer</td>", srv.query("Flaky", "ok").body, how)

    def test_an_answer_cannot_be_fetched_by_its_own_name(self):
        srv = self.plugin_server(names=["Page"])
        self.assertEqual(srv.query("Page", "private").body, b"<html><body>private</body></html>")
        a = srv.get("/Plugins/Page/answer.html")
        self.assertEqual(a.status, 404)
        self.assertNotIn(b"private", a.raw)
        self.assertFalse(os.path.exists(os.path.join(srv.plugins, "Page", "answer.html")))

    def test_the_query_as_it_came_and_the_address_reach_the_plugin(self):
        srv = self.plugin_server(names=["Env"], env={"QUERY_STRING": "server's own",
                                                     "REMOTE_ADDR": "203.0.113.9"})
        for raw, decoded in [("name=Tom&msg=Tom+%26+Jerry", "name=Tom&msg=Tom & Jerry"),
                             ("a%3Db%25", "a=b%"), ("", "")]:
            a = srv.get("/Plugins/Env/?" + raw, source="127.0.0.2")
            self.assertEqual(a.status, 200, raw)
            self.assertEqual(a.body, ("%s|127.0.0.2|%s" % (raw, decoded)).encode(), raw)

    def test_visitors_beyond_eight_waiting_are_told_to_come_back(self):
        srv = self.plugin_server(names=["Slow"])
        answers = {}

        def visit(i):
            # Each from its own address, so the per-address limit stays out of it.
            answers[i] = srv.get("/Plugins/Slow/?visitor-%d" % i, source="127.0.0.%d" % (10 + i),
                                 timeout=60)

        threads = [threading.Thread(target=visit, args=(i,)) for i in range(12)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        busy = [a for a in answers.values() if a.status == 503]
        self.assertGreaterEqual(len(busy), 1)
        for a in busy:
            self.assertEqual(a.header("Retry-After"), "2")
            self.assertEqual(a.header("Connection"), "close")
        for i, a in answers.items():
            self.assertIn(a.status, (200, 503), i)
            if a.status == 200:
                self.assertIn(b"<td>visitor-%d</td>" % i, a.body)
        runs = read(os.path.join(srv.plugins, "Slow", "runs.log")).split()
        self.assertEqual(len(runs), 12 - len(busy))

    def test_a_waiting_run_whose_visitor_left_is_dropped(self):
        srv = self.plugin_server(names=["Slow"])
        answers = {}

        def visit(name):
            answers[name] = srv.query("Slow", name, timeout=30)

        first = threading.Thread(target=visit, args=("stays-1",))
        first.start()
        self.assertTrue(wait_until(
            lambda: read(os.path.join(srv.plugins, "Slow", "runs.log")) == b"stays-1\n"))
        for name in ["leaves-1", "leaves-2"]:
            s = srv.connect()
            s.sendall(b"GET /Plugins/Slow/?%s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                      % name.encode())
            s.close()
        last = threading.Thread(target=visit, args=("stays-2",))
        last.start()
        first.join(30)
        last.join(30)
        self.assertIn(b"<td>stays-1</td>", answers["stays-1"].body)
        self.assertIn(b"<td>stays-2</td>", answers["stays-2"].body)
        self.assertEqual(read(os.path.join(srv.plugins, "Slow", "runs.log")),
                         b"stays-1\nstays-2\n")

    def test_visitors_who_left_hold_no_place_in_the_queue(self):
        srv = self.plugin_server(names=["Slow"])
        answers = {}

        def visit(name):
            answers[name] = srv.query("Slow", name, timeout=30)

        # One run keeps the plug-in busy while the rest wait for their turn.
        first = threading.Thread(target=visit, args=("first",))
        first.start()
        self.assertTrue(wait_until(
            lambda: read(os.path.join(srv.plugins, "Slow", "runs.log")) == b"first\n"))
        # 40 visitors, each from its own address, ask and leave at once.
        for i in range(40):
            s = srv.connect(source="127.0.0.%d" % (20 + i))
            s.sendall(b"GET /Plugins/Slow/?left-%d HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % i)
            s.close()
        # An answer on a later connection: the server has heard them leave.
        self.assertEqual(srv.get("/icon1.gif").status, 200)
        stays = srv.query("Slow", "stays", timeout=30)
        first.join(30)
        self.assertEqual(stays.status, 200)
        self.assertIn(b"<td>stays</td>", stays.body)
        self.assertIn(b"<td>first</td>", answers["first"].body)
        self.assertEqual(read(os.path.join(srv.plugins, "Slow", "runs.log")), b"first\nstays\n")


class ResidentAndStaticTest(PluginTestCase):
    def test_resident_lives_from_start_to_stop(self):
        srv = self.plugin_server(names=["Resident", "Quitter"])
        log = os.path.join(srv.plugins, "Resident", "starts.log")
        self.assertTrue(wait_until(lambda: read(log) == b"start\n"))
        a = srv.get("/plugins/resident/?ignored")
        self.assertEqual(a.body, b"<b>resident is up</b>")
        self.assertEqual(read(log), b"start\n")  # requests do not start it again
        # One that ended by itself is not started again by requests.
        quit_log = os.path.join(srv.plugins, "Quitter", "starts.log")
        self.assertTrue(wait_until(lambda: read(quit_log) == b"start\n"))
        time.sleep(0.3)
        for _ in range(2):
            self.assertIn(b"<td>quitter ran</td>", srv.get("/plugins/quitter/").body)
        self.assertEqual(read(quit_log), b"start\n")
        code, _, err = srv.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(read(log), b"start\nended\n")

    def test_static_answer_and_its_folder(self):
        srv = self.plugin_server(names=["Static"])
        self.assertIn(b"<td>A <i>static</i> answer</td>", srv.get("/plugins/static/").body)
        self.assertEqual(srv.get("/plugins/static/picture.gif").body, b"picture")


class RefusedFilesTest(PluginTestCase):
    def test_private_files_are_never_sent(self):
        srv = self.plugin_server(names=["Echo", "Static", "Disabled"])
        srv.query("Echo", "secret answer")  # its answer leaves with its visitor
        for target in ["/Plugins/Echo/include.tbk", "/plugins/echo/INCLUDE.TBK",
                       "/Plugins/Echo/setting.ini", "/Plugins/Echo/echo.sh",
                       "/Plugins/Echo/%65cho.sh", "/Plugins/Static/static.tbk",
                       "/Plugins/Echo/../Echo/setting.ini", "/Plugins/Echo/%2e%2e/Echo/include.tbk",
                       "/Plugins/Disabled/page.html", "/Plugins/Echo/echo.sh?x",
                       "/Plugins//Echo/setting.ini", "/Plugins/Echo/./setting.ini"]:
            a = srv.get(target)
            self.assertEqual(a.status, 404, target)
            self.assertNotIn(b"secret answer", a.raw, target)
            self.assertNotIn(b"Enable=", a.raw, target)

    def test_every_listed_name_is_served_when_the_share_holds_the_program_folder(self):
        srv = PluginServer(names=["Echo", "Static", "Disabled"])
        self.addCleanup(srv.close)
        srv.put("notes.txt", b"notes")
        os.makedirs(os.path.join(srv.plugins, "Static", "sub"))
        for name in ("notes.ini", "kept.txt"):
            with open(os.path.join(srv.plugins, "Static", "sub", name), "w") as f:
                f.write(name)
        # The share is the folder that holds both the share and the program folder.
        srv.args[srv.args.index("--root") + 1] = srv.tmp
        srv.start()
        srv.query("Echo", "an answer")
        seen, listed, folders = set(), [], ["/", "/Plugins/Static/sub/"]
        while folders and len(seen) < 200:
            folder = folders.pop()
            if folder in seen:
                continue
            seen.add(folder)
            page = srv.get(folder)
            self.assertEqual(page.status, 200, folder)
            for href in re.findall(rb'href="([^"?#]+)"', page.body):
                target = href.decode()
                if not target.startswith("/") or target.startswith("/icon") or target == "/web.css":
                    continue
                if target.endswith("/"):
                    folders.append(target)
                else:
                    listed.append(target)
        self.assertIn("/home/Plugins/Static/sub/kept.txt", listed)
        self.assertIn("/Plugins/Static/sub/kept.txt", listed)
        for target in listed:
            self.assertEqual(srv.get(target).status, 200, target)
        for private in ("setting.ini", "include.tbk", "echo.sh", "notes.ini", "page.html"):
            self.assertFalse(any(t.endswith("/" + private) for t in listed), private)

    def test_link_from_the_share_does_not_reach_private_files(self):
        # Followed, so that the private files' own rules are what keeps them in.
        srv = self.plugin_server(names=["Echo"], extra_args=["--follow-outside-links"])
        os.symlink(os.path.join(srv.plugins, "Echo"), os.path.join(srv.share, "way-round"))
        self.assertEqual(srv.get("/way-round/setting.ini").status, 404)
        self.assertEqual(srv.get("/way-round/echo.sh").status, 404)



class AnswerFileTest(PluginTestCase):
    """An answer file goes out as a file only when the area would send a
    file of its name: a hidden extension in any letter case is not found,
    whether the plug-in runs per request, lives on or has no program."""

    def plugin_with_answer(self, srv, folder, answer, program=None, run_once="False"):
        path = os.path.join(srv.plugins, folder)
        os.makedirs(path)
        settings = "Enable=True\r\nReturnFile=%s\r\n" % answer
        if program:
            settings += "StartFile=run.sh\r\nRunOnce=%s\r\n" % run_once
            with open(os.path.join(path, "run.sh"), "w") as f:
                f.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n%s\n" % program)
            os.chmod(os.path.join(path, "run.sh"), 0o755)
        with open(os.path.join(path, "setting.ini"), "w") as f:
            f.write(settings)
        with open(os.path.join(path, answer), "w") as f:
            f.write("Secret=left before a run")

    def test_hidden_answer_files_are_not_found(self):
        srv = PluginServer(names=[])
        self.addCleanup(srv.close)
        writes = "printf 'Secret=written by a run' > %s"
        cases = [("StaticUpper", "ANSWER.TBK", None, "False"),
                 ("StaticIni", "state.Ini", None, "False"),
                 ("PerRequestLog", "answer.log", writes % "answer.log", "False"),
                 ("PerRequestTbk", "ANSWER.TBK", writes % "ANSWER.TBK", "False"),
                 ("ResidentCfg", "state.cfg", "sleep 30", "True"),
                 ("StaticText", "answer.txt", None, "False")]
        for folder, answer, program, run_once in cases:
            self.plugin_with_answer(srv, folder, answer, program, run_once)
        srv.start()
        for folder, answer, _, _ in cases:
            for _ in range(2):  # before and after a run
                a = srv.get("/Plugins/%s/?x" % folder)
                if answer == "answer.txt":
                    self.assertEqual((a.status, a.body), (200, b"Secret=left before a run"))
                else:
                    self.assertEqual(a.status, 404, folder)
                    self.assertNotIn(b"Secret=", a.raw, folder)
        # A refused answer needs no run either.
        self.assertFalse(os.path.exists(os.path.join(srv.plugins, "PerRequestLog", "ran")))


class CopiedInTest(PluginTestCase):
    def test_a_plugin_folder_copied_in_while_serving_is_listed_and_answers(self):
        srv = self.plugin_server(names=["Static"])
        self.assertNotIn(b'href="/Plugins/Echo/"', srv.get("/plugins/").body)
        # Copied the way an owner copies it: the folder first, its files after.
        shutil.copytree(os.path.join(FIXTURES, "Echo"), os.path.join(srv.plugins, "Echo"))
        self.assertTrue(wait_until(
            lambda: b'href="/Plugins/Echo/">Echo</a>' in srv.get("/plugins/").body, timeout=10))
        answer = srv.query("Echo", "hello")
        self.assertEqual(answer.status, 200)
        self.assertIn(b"hello", answer.body)
        # Taken out again, it is gone without a restart too.
        shutil.rmtree(os.path.join(srv.plugins, "Echo"))
        self.assertTrue(wait_until(
            lambda: b"/Plugins/Echo/" not in srv.get("/plugins/").body, timeout=10))
        self.assertEqual(srv.get("/Plugins/Static/").status, 200)


if __name__ == "__main__":
    unittest.main()
