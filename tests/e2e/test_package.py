"""The Debian package: built with CPack from this build, unpacked into a
temporary root (never installed on this machine), its files, desktop entries
and user unit checked, and its programs run the way an owner runs them: from
a read-only program folder, with their own folder prepared under
~/.local/share/tarnbrook/."""

import glob
import gzip
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from harness import DIST, SANITIZER_REPORTS, free_port, read_all, wait_until
from test_messages import MONITOR_TITLE, SUBMITTED, parse_day_log, socket_name

BUILD = os.path.dirname(os.path.abspath(DIST))
NOBODY = 65534

PROGRAMS = ["usr/lib/tarnbrook/tarnbrook", "usr/lib/tarnbrook/gullwatch-launcher",
            "usr/lib/tarnbrook/Plugins/Message/message",
            "usr/lib/tarnbrook/Plugins/Message/gullwatch"]
FILES = ["usr/lib/tarnbrook/Plugins/Message/setting.ini", "usr/lib/tarnbrook/packaged",
         "usr/lib/tarnbrook/root/README.txt", "usr/lib/tarnbrook/help/index.html",
         "usr/share/applications/tarnbrook.desktop", "usr/share/applications/gullwatch.desktop",
         "usr/share/icons/hicolor/scalable/apps/tarnbrook.svg",
         "usr/share/icons/hicolor/scalable/apps/gullwatch.svg",
         "usr/lib/systemd/user/tarnbrook.service"]


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def snapshot(folder):
    """Every path below a folder with its size and time."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            found[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns)
    return found


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarnbrook-package-")
        # Readable by the unprivileged owner that some tests run as.
        os.chmod(cls.tmp, 0o755)
        out = os.path.join(cls.tmp, "out")
        cpack = shutil.which("cpack") or "cpack"
        run = subprocess.run([cpack, "-G", "DEB", "-B", out,
                              "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                             capture_output=True, timeout=900)
        if run.returncode != 0:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + run.stdout.decode()[-3000:] +
                                 run.stderr.decode()[-3000:])
        cls.deb, = glob.glob(os.path.join(out, "tarnbrook_*.deb"))
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, rel, root=None):
        return os.path.join(root or self.root, rel)

    def test_control_fields_name_the_package_and_computed_dependencies(self):
        fields = subprocess.run(["dpkg-deb", "-f", self.deb], capture_output=True, check=True,
                                text=True).stdout
        control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line)
        self.assertEqual(control["Package"], "tarnbrook")
        self.assertTrue(control["Maintainer"])
        self.assertIn("media-types", control["Depends"])
        # From the programs' own libraries, not written by hand.
        self.assertRegex(control["Depends"], r"libc6 \(>= [0-9.]+\)")
        self.assertRegex(control["Depends"], r"libstdc\+\+6")

    def test_programs_and_files_are_where_owners_and_desktops_look(self):
        for rel in PROGRAMS:
            self.assertTrue(os.access(self.path(rel), os.X_OK), rel)
        for rel in FILES:
            self.assertTrue(os.path.isfile(self.path(rel)), rel)
        # /usr/bin holds relative links, so they work in the unpacked tree too.
        for name, target in [("tarnbrook", "tarnbrook"), ("gullwatch", "gullwatch-launcher")]:
            link = self.path("usr/bin/" + name)
            self.assertFalse(os.path.isabs(os.readlink(link)), name)
            self.assertEqual(os.path.realpath(link),
                             os.path.realpath(self.path("usr/lib/tarnbrook/" + target)))
        with open(self.path("usr/lib/tarnbrook/Plugins/Message/setting.ini"), "rb") as f:
            self.assertIn(b"StartFile=message", f.read())

    def test_manual_pages_are_gzipped_roff_of_every_command(self):
        for name, words in [("tarnbrook", ["tarnbrook serve", "tarnbrook password",
                                           "\\-\\-port", "\\-\\-version"]),
                            ("gullwatch", ["\\-\\-no\\-window", "\\-\\-help"])]:
            path = self.path("usr/share/man/man1/%s.1.gz" % name)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o644, name)
            with gzip.open(path, "rt", encoding="utf-8") as f:
                page = f.read()
            self.assertTrue(page.startswith(".TH %s 1 " % name.upper()), name)
            for word in words:
                self.assertIn(word, page, name)
            if shutil.which("man"):
                run = subprocess.run(["man", "--warnings", "-l", "-Tutf8", "-Z", path],
                                     capture_output=True, text=True, timeout=60,
                                     env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual((run.returncode, run.stderr), (0, ""), name)

    def test_desktop_entries_are_valid_and_start_installed_programs(self):
        for name in ("tarnbrook", "gullwatch"):
            path = self.path("usr/share/applications/%s.desktop" % name)
            entry = desktop_entry(path)
            self.assertEqual(entry["Type"], "Application")
            self.assertEqual(entry["Exec"], name)
            self.assertTrue(os.path.exists(self.path("usr/bin/" + entry["Exec"])))
            self.assertTrue(os.path.exists(self.path(
                "usr/share/icons/hicolor/scalable/apps/%s.svg" % entry["Icon"])))
            if shutil.which("desktop-file-validate"):
                run = subprocess.run(["desktop-file-validate", path], capture_output=True,
                                     text=True)
                self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""), name)

    def test_user_unit_runs_serve_and_passes_systemds_check(self):
        unit = self.path("usr/lib/systemd/user/tarnbrook.service")
        with open(unit) as f:
            text = f.read()
        self.assertIn("\nExecStart=/usr/bin/tarnbrook serve\n", text)
        self.assertIn("\nWantedBy=default.target\n", text)
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        # Checked against the unpacked program, in a user manager's setting.
        check = os.path.join(self.tmp, "unit-check")
        os.makedirs(check, mode=0o700, exist_ok=True)
        copy = os.path.join(check, "tarnbrook.service")
        with open(copy, "w") as f:
            f.write(text.replace("/usr/bin/tarnbrook", self.path("usr/bin/tarnbrook")))
        run = subprocess.run(["systemd-analyze", "--user", "verify", copy], capture_output=True,
                             text=True, env=dict(os.environ, XDG_RUNTIME_DIR=check), timeout=60)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))

    def test_first_run_prepares_the_owners_folder_and_messages_are_logged_there(self):
        owner = Owner(self.tmp, "root-owner", uid=None)
        self.addCleanup(owner.close)
        self.run_as_owner(owner, self.root)

    def test_an_unwritable_program_folder_sends_the_owner_to_their_own_folder(self):
        # A second tree without the marker, read-only to the owner who runs it.
        root = os.path.join(self.tmp, "unmarked")
        shutil.copytree(os.path.join(self.root, "usr"), os.path.join(root, "usr"), symlinks=True)
        os.remove(self.path("usr/lib/tarnbrook/packaged", root))
        uid = None
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("root writes into any folder, and setpriv is missing")
            uid = NOBODY
        else:
            for base, dirs, _ in os.walk(self.path("usr/lib/tarnbrook", root)):
                os.chmod(base, 0o555)
        owner = Owner(self.tmp, "plain-owner", uid=uid)
        self.addCleanup(owner.close)
        self.addCleanup(lambda: [os.chmod(b, 0o755) for b, _, _ in
                                 os.walk(self.path("usr/lib/tarnbrook", root))])
        self.run_as_owner(owner, root)

    def run_as_owner(self, owner, root):
        program_folder = self.path("usr/lib/tarnbrook", root)
        before = snapshot(program_folder)
        mine = os.path.join(owner.home, ".local/share/tarnbrook")
        messages = os.path.join(mine, "Plugins/Message")

        # Gullwatch started by its desktop entry prepares the folder and runs
        # from the owner's copy.
        monitor = owner.start([self.path("usr/bin/gullwatch", root), "--no-window"])
        title = os.path.join(owner.runtime, "windows", socket_name(MONITOR_TITLE))
        self.assertTrue(wait_until(lambda: os.path.exists(title)), owner.errors())
        self.assertEqual(os.readlink("/proc/%d/exe" % monitor.pid),
                         os.path.join(messages, "gullwatch"))
        for name in ("message", "gullwatch"):
            self.assertFalse(os.path.islink(os.path.join(messages, name)), name)
        self.assertEqual(os.path.realpath(os.path.join(mine, "help")),
                         os.path.realpath(os.path.join(program_folder, "help")))
        self.assertTrue(os.path.isfile(os.path.join(mine, "root/README.txt")))

        port = free_port()
        server = owner.start([self.path("usr/bin/tarnbrook", root), "serve", "--port", str(port)])
        self.assertTrue(wait_until(lambda: owner.answers(port)), owner.errors())
        listing = owner.get(port, "/")
        self.assertIn(b"HTTP/1.1 200 OK", listing)
        self.assertIn(b'href="/Documents/"', listing, "the demo share is served")
        answer = owner.get(port, "/Plugins/Message/?name=Ann&msg=Hello%20from%20the%20package")
        self.assertIn(SUBMITTED.encode(), answer)
        logs = os.path.join(messages, "Data")

        def logged():
            rows = []
            for log in glob.glob(os.path.join(logs, "*.log")):
                with open(log, "rb") as f:
                    rows += parse_day_log(f.read())
            return rows

        self.assertTrue(wait_until(logged, timeout=5), owner.errors())
        self.assertEqual([row[1:] for row in logged()], [("Ann", "Hello from the package")])
        # The plug-in wrote its answer in the owner's folder (the program
        # folder stays untouched, below); the server took it away once read.
        self.assertFalse(os.path.exists(os.path.join(messages, "include.tbk")))

        owner.stop(server)
        owner.stop(monitor)
        self.assertTrue(os.path.isfile(os.path.join(mine, "fileshare.ini")))
        self.assertTrue(os.path.isfile(os.path.join(messages, "message.cfg")))
        self.assertEqual(snapshot(program_folder), before, "the program folder stays untouched")
        if owner.uid is not None:
            self.assertEqual(os.stat(os.path.join(messages, "Data")).st_uid, owner.uid)
        reports = [r for r in SANITIZER_REPORTS if r in owner.errors()]
        self.assertEqual(reports, [], owner.errors())


class Owner:
    """A person with a home folder of their own who runs the unpacked
    programs; uid None is the user running the tests."""

    def __init__(self, tmp, name, uid):
        self.uid = uid
        self.base = os.path.join(tmp, name)
        self.home = os.path.join(self.base, "home")
        self.runtime = os.path.join(self.base, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        if uid is not None:
            for folder in (self.base, self.home, self.runtime):
                os.chown(folder, uid, uid)
        # Their own XDG folders, and no display for the monitor's window.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env = dict(env, HOME=self.home, TARNBROOK_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        self.procs = []
        self.error_files = []

    def start(self, args):
        if self.uid is not None:
            args = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid,
                    "--clear-groups", "--"] + args
        errors = tempfile.TemporaryFile()
        self.error_files.append(errors)
        proc = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=errors,
                                cwd=self.home)
        self.procs.append(proc)
        return proc

    def errors(self):
        text = ""
        for f in self.error_files:
            f.seek(0)
            text += f.read().decode("utf-8", "replace")
        return text

    def answers(self, port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            return False

    def get(self, port, target):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % target).encode())
            return read_all(s)

    def stop(self, proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait(timeout=10)
        # Monitors that a message started on its own run detached.
        mine = os.path.join(self.home, ".local/share/tarnbrook/Plugins/Message/gullwatch")
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and os.readlink("/proc/%s/exe" % entry) == mine:
                    os.kill(int(entry), signal.SIGTERM)
            except OSError:
                pass
        for f in self.error_files:
            f.close()


if __name__ == "__main__":
    unittest.main()
