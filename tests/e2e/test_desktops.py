"""Gullwatch and the tarnbrook window on the desktops people use, under a
private Xvfb: with no tray (stock GNOME shows none: the windows must stay in
reach), with a small XEmbed tray (trayer) and with a DISPLAY that nothing
answers. What X shows is read from the server itself through libX11."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import time
import unittest

from harness import PROGRAM, wait_until
from test_messages import STAGED, SUBMITTED, MessageTestCase, form

GULLWATCH = os.path.join(STAGED, "gullwatch")


def built_with_window():
    """True when the staged gullwatch links the desktop window."""
    try:
        with open(GULLWATCH, "rb") as f:
            return b"libQt6Widgets" in f.read()
    except OSError:
        return False


class Xvfb:
    """A virtual screen on a free display number, ended with the test."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


MONITOR_TITLE = b"Gullwatch for Tarnbrook Pro"
MAIN_TITLE = b"Tarnbrook Pro"
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def load_x11():
    name = ctypes.util.find_library("X11")
    if not name:
        return None
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(XWindowAttributes)]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                      ctypes.c_ulong, ctypes.c_ulong]
    x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    return x


X11 = load_x11()
# A window that goes between two looks is not an error of the test.
_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, error: 0)
if X11:
    X11.XSetErrorHandler.argtypes = [type(_IGNORE_X_ERRORS)]
    X11.XSetErrorHandler(_IGNORE_X_ERRORS)


class XScreen:
    """One connection to the test's X server: its window tree as X sees it."""

    def __init__(self, display):
        self.d = X11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open " + display)
        self.root = X11.XDefaultRootWindow(self.d)
        self.pid_atom = X11.XInternAtom(self.d, b"_NET_WM_PID", 0)

    def close(self):
        X11.XCloseDisplay(self.d)

    def children(self, window):
        """The children, bottom of the stack first."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not X11.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(kids), ctypes.byref(count)):
            return []
        found = [kids[i] for i in range(count.value)]
        if kids:
            X11.XFree(kids)
        return found

    def name(self, window):
        text = ctypes.c_char_p()
        if not X11.XFetchName(self.d, window, ctypes.byref(text)) or not text.value:
            return b""
        value = text.value
        X11.XFree(text)
        return value

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not X11.XGetWindowAttributes(self.d, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def pid(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if X11.XGetWindowProperty(self.d, window, self.pid_atom, 0, 1, 0, 0, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        X11.XFree(data)
        return pid

    def top_level(self, title):
        """The viewable top-level window of that title, or None."""
        X11.XSync(self.d, 0)
        for window in self.children(self.root):
            if self.name(window) == title and self.viewable(window):
                return window
        return None

    def topmost_viewable(self):
        X11.XSync(self.d, 0)
        shown = [w for w in self.children(self.root) if self.viewable(w)]
        return shown[-1] if shown else None

    def embedded_windows_of(self, pid):
        """Viewable windows of that process that another client's window holds
        (a tray icon); its own top-level windows are children of the root."""
        X11.XSync(self.d, 0)
        found = []
        for top in self.children(self.root):
            if self.pid(top) == pid:
                continue
            stack = self.children(top)
            while stack:
                window = stack.pop()
                if self.pid(window) == pid and self.viewable(window):
                    found.append(window)
                stack += self.children(window)
        return found

    def cover(self):
        """A plain window of the test's own, mapped above all others."""
        window = X11.XCreateSimpleWindow(self.d, self.root, 0, 0, 1280, 800, 0, 0, 0)
        X11.XMapRaised(self.d, window)
        X11.XSync(self.d, 0)
        # A window still being shown may come up after it: raise the cover
        # again until it is the topmost one.
        deadline = time.time() + 5
        while self.topmost_viewable() != window and time.time() < deadline:
            X11.XRaiseWindow(self.d, window)
            X11.XSync(self.d, 0)
            time.sleep(0.05)
        return window

    def press_close_box(self, window):
        """What a window manager sends when the owner clicks the close box."""
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = X11.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = X11.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        X11.XSendEvent(self.d, window, 0, 0, ctypes.byref(event))
        X11.XSync(self.d, 0)


def dead_display():
    """A display number that no X server answers on this machine."""
    for number in range(180, 400):
        if not (os.path.exists("/tmp/.X11-unix/X%d" % number)
                or os.path.exists("/tmp/.X%d-lock" % number)):
            return ":%d" % number
    raise RuntimeError("no free display number")


class Tray:
    """trayer, a small XEmbed notification area, on the test's screen."""

    def __init__(self, display):
        self.proc = subprocess.Popen(["trayer", "--edge", "top", "--expand", "false"],
                                     env=dict(os.environ, DISPLAY=display),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


def tray_owned(screen):
    atom = X11.XInternAtom(screen.d, b"_NET_SYSTEM_TRAY_S0", 0)
    X11.XGetSelectionOwner.restype = ctypes.c_ulong
    X11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return X11.XGetSelectionOwner(screen.d, atom) != 0


@unittest.skipUnless(built_with_window(), "gullwatch was built without the desktop window")
@unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is not installed (scripts/setup.sh installs it)")
@unittest.skipUnless(X11, "libX11 is not installed")
class DesktopTestCase(MessageTestCase):
    with_tray = False

    def setUp(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.close)
        self.display = xvfb.display
        self.screen = XScreen(self.display)
        self.addCleanup(self.screen.close)
        if self.with_tray:
            self.tray = Tray(self.display)
            self.addCleanup(self.tray.close)
            self.assertTrue(wait_until(lambda: tray_owned(self.screen)), "trayer did not start")
        self.srv = self.message_server(start=False,
                                       env={"DISPLAY": self.display, "WAYLAND_DISPLAY": ""})

    def start_gullwatch(self):
        proc = subprocess.Popen([self.srv.gullwatch], env=self.srv.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.srv.monitors.append(proc)
        self.assertTrue(wait_until(self.srv.monitor_registered), "gullwatch did not register")
        return proc

    def start_window(self):
        """`tarnbrook --home` with its desktop window; ended by the test's cleanup."""
        proc = subprocess.Popen([PROGRAM, "--home", self.srv.home], env=self.srv.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def end():
            if proc.poll() is None:
                proc.terminate()
            try:
                _, err = proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                _, err = proc.communicate(timeout=10)
            self.srv.errors += err.decode("utf-8", "replace")
        self.addCleanup(end)
        return proc

    def wait_for_window(self, title, timeout=10):
        found = []
        wait_until(lambda: found.append(self.screen.top_level(title)) or found[-1], timeout)
        return found[-1] if found else None


@unittest.skipUnless(built_with_window(), "gullwatch was built without the desktop window")
class WithoutATrayTest(DesktopTestCase):
    def test_gullwatch_starts_shown_comes_forward_and_its_close_box_keeps_it_in_reach(self):
        monitor = self.start_gullwatch()
        window = self.wait_for_window(MONITOR_TITLE)
        self.assertIsNotNone(window, "no tray: the window must be shown")

        # A second start brings the first one's window to the front and ends.
        cover = self.screen.cover()
        self.assertEqual(self.screen.topmost_viewable(), cover)
        second = subprocess.run([self.srv.gullwatch], env=self.srv.env, capture_output=True,
                                timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertTrue(wait_until(lambda: self.screen.topmost_viewable() == window),
                        "a second start did not raise the window")
        self.assertIsNone(monitor.poll())

        # The close box leaves the program with a window the owner can reach.
        self.screen.press_close_box(window)
        self.assertFalse(wait_until(lambda: self.screen.top_level(MONITOR_TITLE) is None,
                                    timeout=1.5), "closing left an invisible program")
        self.assertIsNone(monitor.poll())

        # A new message through the server comes to the front too.
        self.srv.start()
        self.screen.cover()
        self.assertIn(SUBMITTED, self.srv.send(form("Ann", "Hi")))
        self.assertTrue(wait_until(lambda: self.screen.topmost_viewable() == window),
                        "a new message did not bring the window forward")
        self.assertEqual([row[1:] for row in self.srv.rows()], [("Ann", "Hi")])

        code, _ = self.srv.end_monitor(monitor)
        self.assertEqual(code, 0)

    def test_config_shows_a_monitor_that_the_plug_in_starts(self):
        self.srv.start()
        self.assertEqual(self.srv.run_message("/Config").returncode, 0)
        self.assertIsNotNone(self.wait_for_window(MONITOR_TITLE))

    def test_the_tarnbrook_window_is_shown_raised_by_a_second_start_and_never_lost(self):
        first = self.start_window()
        window = self.wait_for_window(MAIN_TITLE)
        self.assertIsNotNone(window, "no tray: the main window must be shown")

        self.screen.cover()
        second = subprocess.run([PROGRAM, "--home", self.srv.home], env=self.srv.env,
                                capture_output=True, timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertTrue(wait_until(lambda: self.screen.topmost_viewable() == window),
                        "a second start did not raise the window")
        self.assertIsNone(first.poll())

        # Its close box ends the program (the exit sequence runs), or leaves
        # its window where the owner sees it: never a program out of sight.
        self.screen.press_close_box(window)
        wait_until(lambda: first.poll() is not None, timeout=5)
        if first.poll() is None:
            self.assertIsNotNone(self.screen.top_level(MAIN_TITLE))
        else:
            self.assertEqual(first.returncode, 0)


@unittest.skipUnless(shutil.which("trayer"), "trayer is not installed (scripts/setup.sh installs it)")
class WithATrayTest(DesktopTestCase):
    with_tray = True

    def test_gullwatch_starts_in_the_tray_and_a_second_start_shows_it(self):
        monitor = self.start_gullwatch()
        self.assertTrue(wait_until(lambda: self.screen.embedded_windows_of(monitor.pid)),
                        "no tray icon in the tray")
        self.assertIsNone(self.screen.top_level(MONITOR_TITLE), "it starts hidden in the tray")
        second = subprocess.run([self.srv.gullwatch], env=self.srv.env, capture_output=True,
                                timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertIsNotNone(self.wait_for_window(MONITOR_TITLE))

        # The close box hides it to the tray again; the icon stays.
        self.screen.press_close_box(self.screen.top_level(MONITOR_TITLE))
        self.assertTrue(wait_until(lambda: self.screen.top_level(MONITOR_TITLE) is None))
        self.assertTrue(self.screen.embedded_windows_of(monitor.pid))
        self.assertIsNone(monitor.poll())

    def test_a_tray_that_goes_brings_the_hidden_window_back(self):
        monitor = self.start_gullwatch()
        self.assertTrue(wait_until(lambda: self.screen.embedded_windows_of(monitor.pid)))
        self.assertIsNone(self.screen.top_level(MONITOR_TITLE))
        self.tray.close()
        self.assertIsNotNone(self.wait_for_window(MONITOR_TITLE),
                             "the window stayed hidden with no tray to show it")

    def test_the_tarnbrook_window_puts_its_icon_in_the_tray(self):
        first = self.start_window()
        self.assertIsNotNone(self.wait_for_window(MAIN_TITLE))
        self.assertTrue(wait_until(lambda: self.screen.embedded_windows_of(first.pid)),
                        "no tray icon in the tray")


@unittest.skipUnless(built_with_window(), "gullwatch was built without the desktop window")
class DeadDisplayTest(MessageTestCase):
    def setUp(self):
        self.srv = self.message_server(start=False,
                                       env={"DISPLAY": dead_display(), "WAYLAND_DISPLAY": ""})

    def test_gullwatch_runs_windowless_and_says_why(self):
        monitor = subprocess.Popen([self.srv.gullwatch], env=self.srv.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.srv.monitors.append(monitor)
        self.assertTrue(wait_until(self.srv.monitor_registered), "gullwatch did not register")
        self.assertIsNone(monitor.poll(), "gullwatch ended")
        code, _ = self.srv.end_monitor(monitor)
        self.assertEqual(code, 0)
        self.assertIn("gullwatch: cannot open the display (DISPLAY=%s)" % self.srv.env["DISPLAY"],
                      self.srv.errors)

    def test_the_tarnbrook_window_says_why_and_points_to_serve(self):
        result = subprocess.run([PROGRAM, "--home", self.srv.home], env=self.srv.env,
                                capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        err = result.stderr.decode()
        self.assertIn("tarnbrook: cannot open the display (DISPLAY=%s)" % self.srv.env["DISPLAY"],
                      err)
        self.assertIn("`tarnbrook serve`", err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_a_message_starts_a_windowless_monitor_that_logs_it(self):
        self.srv.start()
        self.assertIn(SUBMITTED, self.srv.send(form("Ann", "Hi")))
        self.assertTrue(wait_until(lambda: self.srv.rows()), "the message was not logged")
        self.assertEqual([row[1:] for row in self.srv.rows()], [("Ann", "Hi")])
        self.assertEqual(len(self.srv.monitor_pids()), 1)


if __name__ == "__main__":
    unittest.main()
