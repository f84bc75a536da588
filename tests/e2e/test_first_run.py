"""The owner's first minutes with `tarnbrook serve`: the default port on a
fresh home, and the one line that names the cause when the port cannot be
had (in use, no port number, needs privileges) with the free port to use."""

import os
import pwd
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from harness import DIST, PROGRAM, Answer, free_port, read_all, stop_process, wait_until

# "tarnbrook: <cause> Use --port N (free)." and nothing else on standard error.
OFFER = re.compile(r"^tarnbrook: (?P<cause>.+) Use --port (?P<port>\d+) \(free\)\.\n$")


def port_is_free(port):
    """True when this process could listen on the port now (as the server does)."""
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
        try:
            s.bind(("::", port))
        except OSError:
            return False
        return True


def get_root(port, host):
    """GET / on loopback with the given Host line."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host.encode())
        return Answer(read_all(s))


class Run:
    """A fresh temporary folder for one run of the server, with a runtime
    folder and settings of its own; `owner` runs the server as that user."""

    def __init__(self, test, owner=None):
        self.tmp = tempfile.mkdtemp(prefix="tarnbrook-first-")
        test.addCleanup(shutil.rmtree, self.tmp, True)
        os.chmod(self.tmp, 0o755)
        self.owner = owner
        self.runtime = self.folder("runtime", 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME")}
        self.env.update(TARNBROOK_RUNTIME_DIR=self.runtime, HOME=self.folder("user"),
                        XDG_CONFIG_HOME=self.folder("config"))
        self.proc = None
        test.addCleanup(self.stop)

    def folder(self, name, mode=0o755):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        if self.owner is not None:
            os.chown(path, self.owner.pw_uid, self.owner.pw_gid)
        return path

    def command(self, program, args):
        line = [program, "serve"] + list(args)
        if self.owner is None:
            return line
        return ["setpriv", "--reuid=%d" % self.owner.pw_uid, "--regid=%d" % self.owner.pw_gid,
                "--clear-groups", "--"] + line

    def run(self, args, program=PROGRAM):
        """A start that is expected to fail: its exit code and standard error."""
        done = subprocess.run(self.command(program, args), capture_output=True, timeout=30,
                              env=self.env)
        return done.returncode, done.stderr.decode("utf-8", "replace")

    def start(self, args, program=PROGRAM):
        """Starts the server; True once the service started, False when it ended."""
        self.proc = subprocess.Popen(self.command(program, args), env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        # A started service registers its title; a failed start registers nothing.
        windows = os.path.join(self.runtime, "windows")

        def settled():
            return self.proc.poll() is not None or (os.path.isdir(windows)
                                                    and len(os.listdir(windows)) > 0)
        wait_until(settled, timeout=10)
        return self.proc.poll() is None

    def stop(self):
        """SIGTERM; the exit code, standard output and standard error."""
        if self.proc is None:
            return None
        result, self.proc = stop_process(self.proc), None
        return result


class FirstRunTest(unittest.TestCase):
    def installed_copy(self, run):
        """The staged program copied as a package installs it: the first run
        then prepares the user's folder under ~/.local/share/tarnbrook/."""
        folder = run.folder("installed")
        shutil.copy2(PROGRAM, folder)
        for name in ("root", "help"):
            shutil.copytree(os.path.join(DIST, name), os.path.join(folder, name))
        open(os.path.join(folder, "packaged"), "w").close()
        return os.path.join(folder, "tarnbrook")

    def test_a_fresh_home_serves_on_8080_or_says_why_in_one_line(self):
        run = Run(self)
        program = self.installed_copy(run)
        user_folder = os.path.join(run.env["HOME"], ".local/share/tarnbrook")
        if run.start([], program=program):
            # The port was free: the share's home page answers on 8080.
            answer = get_root(8080, "localhost:8080")
            self.assertEqual(answer.status, 200)
            code, out, err = run.stop()
            self.assertEqual(code, 0, err)
            self.assertIn("http://localhost:8080/  (this computer only)", out)
            # Addresses a friend can reach come before this computer's own.
            urls = [line.split()[0] for line in out.splitlines() if line.startswith("  http://")]
            self.assertEqual(urls[-1], "http://localhost:8080/")
            with open(os.path.join(user_folder, "fileshare.ini"), "rb") as f:
                self.assertTrue(f.read().startswith(b"PortNum=8080\r\n"))
            self.assertTrue(os.path.isdir(os.path.join(user_folder, "root")))
        else:
            # Another program holds 8080 on this machine: one line names it.
            code, out, err = run.stop()
            self.assertNotEqual(code, 0)
            match = OFFER.match(err)
            self.assertIsNotNone(match, err)
            self.assertEqual(match["cause"], "Port number 8080 is being used by other program.")
            self.assertGreater(int(match["port"]), 8080)

    def test_a_stored_port_in_use_names_the_next_free_one(self):
        holder = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind(("::", 0))
        holder.listen()
        busy = holder.getsockname()[1]
        run = Run(self)
        home, share = run.folder("home"), run.folder("share")
        with open(os.path.join(home, "fileshare.ini"), "wb") as f:
            f.write(b"PortNum=%d\r\nRootPath=%s/\r\n" % (busy, share.encode()))
        # No --port: the stored one is tried, and nothing is asked.
        code, err = run.run(["--home", home])
        self.assertNotEqual(code, 0)
        match = OFFER.match(err)
        self.assertIsNotNone(match, err)
        self.assertEqual(match["cause"], "Port number %d is being used by other program." % busy)
        offered = int(match["port"])
        self.assertGreaterEqual(offered, 1024)
        # The offered port works (unless another program took it since).
        if port_is_free(offered):
            self.assertTrue(run.start(["--home", home, "--port", str(offered)]))
            self.assertEqual(get_root(offered, "localhost").status, 200)

    def test_numbers_that_are_no_ports_are_not_called_in_use(self):
        run = Run(self)
        share = run.folder("share")
        for port in ("0", "70000", "abc"):
            code, err = run.run(["--home", run.folder("home"), "--port", port, "--root", share])
            self.assertNotEqual(code, 0, port)
            match = OFFER.match(err)
            self.assertIsNotNone(match, err)
            shown = "0" if port == "abc" else port
            self.assertEqual(match["cause"], "Port number %s is not a port number: ports go "
                             "from 1 to 65535." % shown)
            self.assertNotIn("in use", err)

    def test_a_missing_share_names_the_folder_and_the_option(self):
        run = Run(self)
        missing = os.path.join(run.tmp, "missing")
        code, err = run.run(["--home", run.folder("home"), "--port", str(free_port()),
                             "--root", missing])
        self.assertNotEqual(code, 0)
        self.assertEqual(err, "tarnbrook: %s is not accessible. Use --root with a folder that "
                         "exists.\n" % missing)


class PrivilegedPortTest(unittest.TestCase):
    """Port 80 for an ordinary user. These tests run as root, who may open any
    port: the server is then run as the user nobody."""

    def setUp(self):
        with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
            if int(f.read()) <= 80:
                self.skipTest("every user may open port 80 on this machine")
        self.owner = None
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is needed to run the server as an ordinary user")
            self.owner = pwd.getpwnam("nobody")

    def test_port_80_needs_privileges_and_the_offered_port_starts(self):
        run = Run(self, owner=self.owner)
        home, share = run.folder("home"), run.folder("share")
        code, err = run.run(["--home", home, "--port", "80", "--root", share])
        self.assertNotEqual(code, 0)
        match = OFFER.match(err)
        self.assertIsNotNone(match, err)
        self.assertEqual(match["cause"], "Port number 80 needs privileges on Linux.")
        self.assertNotIn("being used", err)
        offered = int(match["port"])
        self.assertGreaterEqual(offered, 1024)
        # The answer: the same user starts on the offered port.
        for _ in range(5):
            if run.start(["--home", home, "--port", str(offered), "--root", share]):
                break
            # Another program took it since: ask again.
            _, _, err = run.stop()
            offered = int(OFFER.match(run.run(["--home", home, "--port", "80", "--root",
                                                share])[1])["port"])
        self.assertIsNotNone(run.proc, "the offered port never started")
        self.assertEqual(get_root(offered, "localhost:%d" % offered).status, 200)
        code, out, err = run.stop()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
