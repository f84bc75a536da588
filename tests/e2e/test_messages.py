"""Visitor messages end to end: the message plug-in run by the real server,
the shared channel and the windowless Gullwatch monitor with its day logs
and settings file."""

import datetime
import glob
import os
import shutil
import signal
import subprocess
import threading
import time
import unittest
import urllib.parse

from harness import DIST, Server, ServerTest, wait_until

STAGED = os.path.join(DIST, "Plugins", "Message")
MONITOR_TITLE = "Gullwatch for Tarnbrook Pro"
FIELD = b"\x02\x05\x0f"
RECORD_END = b"\x03\x04\x0c"
BACK = '<br><br><a href="javascript:history.back()">Go back</a>'
SUBMITTED = "Your message has already been submitted to the server. " + BACK + \
    " to submit another message."
NOT_DELIVERED = "Your message could not be delivered. Please try again later. " + BACK
ABOUT = "About Message\nMessage 1.20 for Tarnbrook Pro\n"



def socket_name(title):
    return urllib.parse.quote(title, safe="._-") + ".socket"


def form(name, msg):
    """The query a browser sends for the filled-in form."""
    return "name=%s&msg=%s&Submit=Submit" % (urllib.parse.quote(name), urllib.parse.quote(msg))


def parse_day_log(data):
    """The records of a day log as (time, name, message) texts."""
    rows = []
    for record in data.split(RECORD_END):
        if FIELD in record:
            fields = (record.split(FIELD) + [b"", b""])[:3]
            rows.append(tuple(f.decode("utf-8") for f in fields))
    return rows


class MessageServer(Server):
    """A server whose program folder holds the staged message plug-in."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.folder = os.path.join(self.home, "Plugins", "Message")
        shutil.copytree(STAGED, self.folder)
        self.gullwatch = os.path.join(self.folder, "gullwatch")
        self.monitors = []

    def send(self, query, timeout=30):
        """The plug-in's answer text for a query given as it goes on the wire."""
        data = ("GET /Plugins/Message/?%s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % query).encode()
        answer = self.raw(data, timeout=timeout)
        return answer.partition(b"\r\n\r\n")[2].decode("utf-8")

    def run_message(self, *args):
        """Runs the plug-in directly, as the plug-in manager does."""
        run = subprocess.run([os.path.join(self.folder, "message"), *args], env=self.env,
                             capture_output=True, timeout=30)
        self.errors += run.stderr.decode("utf-8", "replace")
        return run

    def start_monitor(self):
        proc = subprocess.Popen([self.gullwatch, "--no-window"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.monitors.append(proc)
        assert wait_until(self.monitor_registered), "gullwatch did not register its title"
        return proc

    def end_monitor(self, proc):
        """SIGTERM to a monitor started by start_monitor; its exit code and output."""
        if proc.poll() is None:
            proc.terminate()
        out, err = proc.communicate(timeout=10)
        # Its standard error goes where the harness looks for sanitizer reports.
        self.errors += err.decode("utf-8", "replace")
        return proc.returncode, out

    def monitor_registered(self):
        return os.path.exists(os.path.join(self.runtime, "windows", socket_name(MONITOR_TITLE)))

    def monitor_pids(self):
        """Processes of this test's own copy of gullwatch, however started."""
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % entry) == self.gullwatch:
                        pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def rows(self):
        rows = []
        for path in sorted(glob.glob(os.path.join(self.folder, "Data", "*.log"))):
            with open(path, "rb") as f:
                rows += parse_day_log(f.read())
        return rows

    def answer_file(self):
        try:
            with open(os.path.join(self.folder, "include.tbk"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def close(self):
        for proc in self.monitors:
            if proc.returncode is None:
                self.end_monitor(proc)
        # Monitors the plug-in started are detached: end them by their ids.
        for pid in self.monitor_pids():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_until(lambda: not self.monitor_pids(), timeout=5)
        super().close()


class MessageTestCase(ServerTest):
    def message_server(self, start=True, **kwargs):
        srv = MessageServer(**kwargs)
        self.addCleanup(srv.close)
        return srv.start() if start else srv


class VisitorTest(MessageTestCase):
    def test_form_and_missing_fields(self):
        srv = self.message_server()
        srv.start_monitor()
        form = srv.send("")
        self.assertIn('<form name="form1" method="get" onsubmit="return checkdata()">', form)
        self.assertIn('<textarea name="msg" cols="60" rows="10"></textarea>', form)
        # The answer went to this visitor alone: it no longer lies in the folder.
        self.assertIn("</form>\r\n", form)
        self.assertIsNone(srv.answer_file())
        cases = [("name=&msg=Hi&Submit=Submit", "Please enter your name. " + BACK),
                 ("name=Ann&msg=&Submit=Submit", "Please enter your message. " + BACK),
                 ("name=%20%20&msg=Hi", "Please enter your name. " + BACK),
                 ("msg=Hi", "Please enter your name. " + BACK)]
        for query, text in cases:
            self.assertIn(text, srv.send(query), query)
        time.sleep(0.7)
        self.assertEqual(srv.rows(), [])

    def test_a_message_reaches_the_log_within_a_second(self):
        srv = self.message_server()
        monitor = srv.start_monitor()
        self.assertIn(SUBMITTED, srv.send("name=Ann&msg=Hi&Submit=Submit"))
        sent = time.time()
        self.assertTrue(wait_until(lambda: srv.rows(), timeout=1))
        self.assertLess(time.time() - sent, 1)
        (clock, name, message), = srv.rows()
        self.assertEqual((name, message), ("Ann", "Hi"))
        today = datetime.datetime.now().strftime("%Y%m%d")
        self.assertTrue(os.path.exists(os.path.join(srv.folder, "Data", today + ".log")))
        self.assertRegex(clock, r"^\d\d:\d\d:\d\d$")
        code, out = srv.end_monitor(monitor)
        self.assertEqual(code, 0)
        self.assertIn(b"New message from Ann:\nHi\n", out)

    def test_line_breaks_and_cjk_text_arrive_whole(self):
        srv = self.message_server()
        srv.start_monitor()
        name = "\u5f20\u4e09"                                  # 张三
        message = "\u4f60\u597d\r\nRen\u00e9 \u00e0 bient\u00f4t \U0001F600\r\nthird\tline"
        self.assertIn(SUBMITTED, srv.send(form(name, message)))
        self.assertTrue(wait_until(lambda: srv.rows(), timeout=2))
        self.assertEqual(srv.rows()[0][1:], (name, message))

    def test_ampersands_equals_pluses_and_percents_arrive_whole(self):
        srv = self.message_server()
        srv.start_monitor()
        for name, message in [("Tom", "Tom & Jerry"), ("A=B", "1+1=2, 100% sure&done")]:
            self.assertIn(SUBMITTED, srv.send(form(name, message)), message)
        self.assertIn(SUBMITTED, srv.send("name=Tom&msg=Tom+%26+Jerry+again"))
        self.assertTrue(wait_until(lambda: len(srv.rows()) == 3, timeout=3))
        self.assertEqual([row[1:] for row in srv.rows()],
                         [("Tom", "Tom & Jerry"), ("A=B", "1+1=2, 100% sure&done"),
                          ("Tom", "Tom & Jerry again")])

    def test_forged_separators_are_removed(self):
        srv = self.message_server()
        srv.start_monitor()
        query = "name=A%05%06%07nn%02%05%0F&msg=H%03%04%0Ci%01!"
        self.assertIn(SUBMITTED, srv.send(query))
        self.assertTrue(wait_until(lambda: srv.rows(), timeout=2))
        self.assertEqual(srv.rows()[0][1:], ("Ann", "Hi!"))

    def test_fifty_messages_from_ten_clients_are_logged_once_each(self):
        srv = self.message_server()
        srv.start_monitor()
        answers = []
        lock = threading.Lock()

        def client(c):
            for m in range(5):
                query = form("client%d" % c, "message %d of client %d" % (m, c))
                text = srv.send(query, timeout=60)
                # Ten at once is one more than a plug-in takes waiting: come back
                # as the busy answer asks.
                while "Service Unavailable" in text:
                    time.sleep(2)
                    text = srv.send(query, timeout=60)
                with lock:
                    answers.append(text)

        threads = [threading.Thread(target=client, args=(c,)) for c in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(answers), 50)
        for text in answers:
            self.assertIn(SUBMITTED, text)
        self.assertTrue(wait_until(lambda: len(srv.rows()) >= 50, timeout=5))
        time.sleep(0.7)
        logged = sorted(row[2] for row in srv.rows())
        expected = sorted("message %d of client %d" % (m, c) for c in range(10) for m in range(5))
        self.assertEqual(logged, expected)


class MonitorStartTest(MessageTestCase):
    def test_a_message_starts_a_missing_monitor(self):
        srv = self.message_server()
        self.assertEqual(srv.monitor_pids(), [])
        self.assertIn(SUBMITTED, srv.send("name=Ann&msg=first"))
        self.assertTrue(wait_until(lambda: srv.rows(), timeout=3))
        self.assertEqual(srv.rows()[0][1:], ("Ann", "first"))
        self.assertEqual(len(srv.monitor_pids()), 1)
        # The next message finds it running and starts no other.
        self.assertIn(SUBMITTED, srv.send("name=Bo&msg=second"))
        self.assertTrue(wait_until(lambda: len(srv.rows()) == 2, timeout=2))
        self.assertEqual(len(srv.monitor_pids()), 1)

    def test_a_message_waits_for_a_monitor_that_cannot_start_yet(self):
        srv = self.message_server()
        os.rename(srv.gullwatch, srv.gullwatch + ".away")
        # The first waits in the channel; the second finds it still there.
        self.assertIn(SUBMITTED, srv.send("name=Ann&msg=kept"))
        started = time.time()
        self.assertIn(NOT_DELIVERED, srv.send("name=Bo&msg=refused"))
        self.assertGreaterEqual(time.time() - started, 4.5)
        os.rename(srv.gullwatch + ".away", srv.gullwatch)
        srv.start_monitor()
        self.assertTrue(wait_until(lambda: srv.rows(), timeout=2))
        time.sleep(0.7)
        self.assertEqual([row[1:] for row in srv.rows()], [("Ann", "kept")])

    def test_a_second_monitor_ends_at_once(self):
        srv = self.message_server(start=False)
        first = srv.start_monitor()
        started = time.time()
        second = subprocess.run([srv.gullwatch], env=srv.env, capture_output=True, timeout=10)
        self.assertLess(time.time() - started, 1)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stdout, b"")
        self.assertIsNone(first.poll())
        self.assertTrue(srv.monitor_registered())


class UnwritableDataTest(MessageTestCase):
    def test_a_windowless_monitor_says_when_it_cannot_log(self):
        srv = self.message_server()
        # A file where the Data folder belongs.
        with open(os.path.join(srv.folder, "Data"), "wb") as f:
            f.write(b"in the way")
        monitor = srv.start_monitor()
        for name in ["Ann", "Bo"]:
            # Each is taken from the channel, so the next one is delivered too.
            self.assertIn(SUBMITTED, srv.send(form(name, "Hi")), name)
        data = os.path.join(srv.folder, "Data") + "/"
        log = data + datetime.datetime.now().strftime("%Y%m%d") + ".log"
        time.sleep(0.7)  # two looks at the channel
        code, out = srv.end_monitor(monitor)
        self.assertEqual(code, 0)
        self.assertIn(b"New message from Ann:\nHi\n", out)
        self.assertIn(b"New message from Bo:\nHi\n", out)
        errors = srv.errors
        self.assertIn("gullwatch: Cannot write to the Data folder " + data, errors)
        for name in ["Ann", "Bo"]:
            self.assertIn("gullwatch: The message from %s could not be written to %s" % (name, log),
                          errors)


class SettingsTest(MessageTestCase):
    def run_monitor_once(self, srv):
        code, _ = srv.end_monitor(srv.start_monitor())
        self.assertEqual(code, 0)
        self.assertFalse(srv.monitor_registered(), "the title is given up at the end")
        with open(os.path.join(srv.folder, "message.cfg"), "rb") as f:
            return f.read()

    def test_message_cfg_is_read_by_the_boolean_rule_and_written_at_the_end(self):
        srv = self.message_server(start=False)
        self.assertEqual(self.run_monitor_once(srv), b"ShowBalloon=True\r\nPlaySound=True\r\n")
        cases = [(b"showballoon=0\r\n", b"ShowBalloon=False\r\nPlaySound=True\r\n"),
                 (b"ShowBalloon=maybe\r\nPLAYSOUND=false\r\n",
                  b"ShowBalloon=True\r\nPlaySound=False\r\n"),
                 (b"ShowBalloon = 0\r\nPlaySound=7\n", b"ShowBalloon=True\r\nPlaySound=True\r\n")]
        for given, written in cases:
            with open(os.path.join(srv.folder, "message.cfg"), "wb") as f:
                f.write(given)
            self.assertEqual(self.run_monitor_once(srv), written, given)
        leftovers = [n for n in os.listdir(srv.folder) if n.startswith("message.cfg.")]
        self.assertEqual(leftovers, [])


class CommandLineTest(MessageTestCase):
    def test_without_a_server_nothing_is_written(self):
        srv = self.message_server(start=False)
        for args in (["name=Ann&msg=Hi"], [""], ["/Config"], ["/About"], []):
            run = srv.run_message(*args)
            self.assertEqual(run.returncode, 0)
            self.assertTrue(run.stdout.decode().startswith(ABOUT), args)
        self.assertIsNone(srv.answer_file())
        self.assertFalse(os.path.exists(os.path.join(srv.runtime, "GWCHAN1")))
        self.assertEqual(srv.monitor_pids(), [])

    def test_about_and_config_with_the_server_running(self):
        srv = self.message_server()
        self.assertTrue(srv.run_message("/About").stdout.decode().startswith(ABOUT))
        # /Config starts a missing monitor...
        self.assertEqual(srv.run_message("/Config").returncode, 0)
        self.assertTrue(wait_until(srv.monitor_registered, timeout=3))
        self.assertEqual(len(srv.monitor_pids()), 1)
        for pid in srv.monitor_pids():
            os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not srv.monitor_pids(), timeout=5))
        # ...and shows, raises and flashes a running one.
        monitor = srv.start_monitor()
        self.assertEqual(srv.run_message("/Config").returncode, 0)
        time.sleep(0.3)
        _, out = srv.end_monitor(monitor)
        self.assertEqual(out, b"Window command: show\nWindow command: raise\n"
                              b"Window command: flash\n")
        self.assertIsNone(srv.answer_file())


if __name__ == "__main__":
    unittest.main()
