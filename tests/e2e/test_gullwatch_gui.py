"""Gullwatch with a desktop, for real: a private Xvfb stands in for the
owner's screen. A message sent through the server starts the monitor in its
window mode and shows in LVNew, TextName and TextMsg and in today's log;
"/Config" shows the window. A small tray (trayer) runs on that screen, so the
window starts hidden in it; test_desktops.py covers the desktops without one.
What the window shows is read from the file that its test seam writes
(GULLWATCH_STATE_FILE, see monitor/window_snapshot.h)."""

import datetime
import json
import os
import shutil
import subprocess
import time
import unittest

from test_desktops import X11, Tray, XScreen, Xvfb, built_with_window, tray_owned
from test_messages import SUBMITTED, MessageTestCase, form, wait_until


@unittest.skipUnless(built_with_window(), "gullwatch was built without the desktop window")
@unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is not installed (scripts/setup.sh installs it)")
@unittest.skipUnless(shutil.which("trayer"), "trayer is not installed (scripts/setup.sh installs it)")
@unittest.skipUnless(X11, "libX11 is not installed")
class MonitorWindowTest(MessageTestCase):
    def setUp(self):
        screen = Xvfb()
        self.addCleanup(screen.close)
        x = XScreen(screen.display)
        self.addCleanup(x.close)
        tray = Tray(screen.display)
        self.addCleanup(tray.close)
        self.assertTrue(wait_until(lambda: tray_owned(x)), "trayer did not start")
        env = {"DISPLAY": screen.display, "WAYLAND_DISPLAY": ""}
        if os.environ.get("ASAN_OPTIONS"):
            # The X keyboard library that Qt loads reads a string past its
            # end with strndup's bound; only the strict string check objects.
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":strict_string_checks=0"
        self.srv = self.message_server(start=False, env=env)
        if os.environ.get("LSAN_OPTIONS"):
            # The D-Bus library keeps a buffer to the end when no session bus
            # answers; what it keeps is not the monitor's to free.
            suppressions = os.path.join(self.srv.tmp, "lsan.supp")
            with open(suppressions, "w") as f:
                f.write("leak:libdbus-1.so\n")
            self.srv.env["LSAN_OPTIONS"] = (os.environ["LSAN_OPTIONS"]
                                            + ":suppressions=" + suppressions)
        # The server hands its environment on to the plug-in and the monitor.
        self.state_file = os.path.join(self.srv.tmp, "window.json")
        self.srv.env["GULLWATCH_STATE_FILE"] = self.state_file
        self.srv.start()

    def state(self):
        try:
            with open(self.state_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait_for_state(self, condition, timeout=10):
        return wait_until(lambda: (self.state() is not None and condition(self.state())),
                          timeout=timeout)

    def test_a_message_through_the_server_shows_in_the_window_and_todays_log(self):
        # The server runs the plug-in, which starts the missing monitor; that
        # one finds a desktop and opens its window, hidden in the tray.
        name = "\u5f20\u4e09"
        self.assertIn(SUBMITTED, self.srv.send(form(name, "Hello\r\nthere")))
        self.assertTrue(self.wait_for_state(lambda s: s["LVNew"]), self.state())
        shown = self.state()
        (clock, row_name, row_message), = shown["LVNew"]
        self.assertEqual((row_name, row_message), (name, "Hello there"))
        self.assertEqual(shown["TextName"], name)
        self.assertEqual(shown["TextMsg"], "Hello\nthere")
        self.assertEqual(shown["LabelTime"], clock)
        self.assertEqual(shown["tab"], "New messages")
        self.assertFalse(shown["visible"])
        self.assertEqual((shown["balloons"], shown["sounds"]), (1, 1))
        self.assertEqual(shown["lastBalloonText"], "New message from %s:\r\nHello\r\nthere" % name)
        self.assertEqual(self.srv.rows(), [(clock, name, "Hello\r\nthere")])
        today = datetime.datetime.now().strftime("%Y%m%d")
        self.assertTrue(os.path.exists(os.path.join(self.srv.folder, "Data", today + ".log")))
        self.assertEqual(len(self.srv.monitor_pids()), 1)

    def test_config_shows_the_window_and_sigterm_unloads_it(self):
        monitor = subprocess.Popen([self.srv.gullwatch], env=self.srv.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.srv.monitors.append(monitor)
        self.assertTrue(self.wait_for_state(lambda s: True), "the window did not start")
        self.assertFalse(self.state()["visible"], "it starts hidden in the tray")

        # A second start ends at once and leaves the first alone.
        started = time.time()
        second = subprocess.run([self.srv.gullwatch], env=self.srv.env, capture_output=True,
                                timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertLess(time.time() - started, 2)
        self.assertIsNone(monitor.poll())

        self.assertEqual(self.srv.run_message("/Config").returncode, 0)
        self.assertTrue(self.wait_for_state(lambda s: s["visible"]), self.state())
        # The window is not a second instance's: it holds what the first took.
        self.assertIn(SUBMITTED, self.srv.send(form("Ann", "Hi")))
        self.assertTrue(self.wait_for_state(lambda s: s["TextName"] == "Ann"), self.state())

        code, _ = self.srv.end_monitor(monitor)
        self.assertEqual(code, 0)
        with open(os.path.join(self.srv.folder, "message.cfg"), "rb") as f:
            self.assertEqual(f.read(), b"ShowBalloon=True\r\nPlaySound=True\r\n")
        self.assertFalse(self.srv.monitor_registered())


if __name__ == "__main__":
    unittest.main()
