"""The service as a whole: connection limits, the idle sweep, the start
checks and the settings file written at exit."""

import os
import socket
import subprocess
import time
import unittest

from harness import (PROGRAM, Server, ServerTest, closed_silently, free_port, read_all,
                     turned_away)

# One second of the idle sweep lasts 50 ms here: a silent connection goes
# after about a second instead of twenty; the rule is unchanged.
FAST_SWEEP = {"TARNBROOK_SWEEP_SECOND_MS": "50"}


class LimitTest(ServerTest):
    def test_ten_per_address_and_one_hundred_in_all(self):
        srv = self.server(share_files={"a.txt": b"a"})
        held = []
        try:
            for i in range(10):
                for _ in range(10):
                    held.append(srv.connect(source="127.0.0.%d" % (i + 1)))
            time.sleep(0.3)
            # The 101st connection, from a fresh address, is told to come back.
            extra = srv.connect(source="127.0.0.200")
            self.assertTrue(turned_away(extra))
            extra.close()
            # Freeing one slot lets the next connection in.
            held.pop().close()
            time.sleep(0.3)
            self.assertEqual(srv.get("/a.txt", source="127.0.0.10").body, b"a")
        finally:
            for s in held:
                s.close()

    def test_eleventh_from_one_address_is_refused(self):
        srv = self.server(share_files={"a.txt": b"a"})
        held = [srv.connect(source="127.0.0.5") for _ in range(10)]
        try:
            time.sleep(0.3)
            eleventh = srv.connect(source="127.0.0.5")
            self.assertTrue(turned_away(eleventh))
            eleventh.close()
            # Other addresses are not affected.
            self.assertEqual(srv.get("/a.txt").body, b"a")
        finally:
            for s in held:
                s.close()


class SweepTest(ServerTest):
    def test_silent_connection_is_closed_after_twenty_seconds(self):
        # 10 chunks at 400 ms: the download outlasts the silent one's limit.
        srv = self.server(env=FAST_SWEEP, pace=8, share_files={"big.bin": b"x" * (10 << 20)})
        idle = srv.connect()
        downloading = srv.connect()
        downloading.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        downloading.settimeout(0.05)
        idle.settimeout(0.05)
        start = time.time()
        received = 0
        idle_closed_after = None
        # The download is read as it comes; the silent connection says nothing.
        while time.time() - start < 15:
            try:
                chunk = downloading.recv(1 << 20)
                if not chunk:
                    break
                received += len(chunk)
            except socket.timeout:
                pass
            if idle_closed_after is None:
                try:
                    if idle.recv(1) == b"":
                        idle_closed_after = time.time() - start
                except socket.timeout:
                    pass
                except ConnectionResetError:
                    idle_closed_after = time.time() - start
        self.assertIsNotNone(idle_closed_after)
        self.assertGreater(idle_closed_after, 20 * 0.05)
        # A download older than the limit is never swept while it moves.
        self.assertGreater(received, 10 << 20)
        downloading.close()
        idle.close()


class StartAndExitTest(unittest.TestCase):
    def make(self, **kwargs):
        srv = Server(**kwargs)
        self.addCleanup(srv.close)
        return srv

    def test_exit_writes_fileshare_ini_with_the_started_values(self):
        srv = self.make()
        srv.start()
        self.assertEqual(srv.get("/").status, 200)
        code, out, err = srv.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("http://localhost:%d/" % srv.port, out)
        with open(os.path.join(srv.home, "fileshare.ini"), "rb") as f:
            ini = f.read()
        self.assertEqual(ini, b"PortNum=%d\r\nRootPath=%s/\r\n" % (srv.port, srv.share.encode()))
        self.assertEqual([n for n in os.listdir(srv.home) if n != "fileshare.ini"], [])
        # It may hold the share password's hash: the owner's alone.
        self.assertEqual(os.stat(os.path.join(srv.home, "fileshare.ini")).st_mode & 0o777, 0o600)

    def test_settings_file_gives_port_and_folder(self):
        srv = self.make()
        port = free_port()
        with open(os.path.join(srv.home, "fileshare.ini"), "wb") as f:
            f.write(b"portnum=%d\r\nRootPath=%s\r\n" % (port, srv.share.encode()))
        srv.put("only-here.txt", b"here")
        srv.args = [PROGRAM, "serve", "--home", srv.home]
        srv.port = port
        os.chmod(os.path.join(srv.home, "fileshare.ini"), 0o644)
        srv.start()
        self.assertEqual(srv.get("/only-here.txt").body, b"here")
        # The file written at exit replaces the readable one with a private one.
        self.assertEqual(srv.stop()[0], 0)
        self.assertEqual(os.stat(os.path.join(srv.home, "fileshare.ini")).st_mode & 0o777, 0o600)

    def test_busy_port_and_missing_folder_end_with_messages(self):
        holder = socket.socket()
        holder.bind(("0.0.0.0", 0))
        holder.listen()
        self.addCleanup(holder.close)
        busy = holder.getsockname()[1]
        srv = self.make()
        cases = [
            (["--port", str(busy)], "Port number %d is being used by other program." % busy),
            # A number that is no port is not said to be in use.
            (["--port", "0"], "Port number 0 is not a port number"),
            (["--port", "70000"], "Port number 70000 is not a port number"),
            (["--port", str(free_port()), "--root", srv.share + "/missing"],
             srv.share + "/missing is not accessible."),
        ]
        for args, message in cases:
            run = subprocess.run([PROGRAM, "serve", "--home", srv.home] + args,
                                 capture_output=True, timeout=20, env=srv.env)
            self.assertNotEqual(run.returncode, 0, args)
            self.assertIn(message, run.stderr.decode(), args)

    def test_fractional_port_is_rounded(self):
        srv = self.make()
        port = free_port()
        srv.args[srv.args.index("--port") + 1] = "%d.7" % (port - 1)
        srv.port = port
        srv.start()
        self.assertEqual(srv.get("/").status, 200)


if __name__ == "__main__":
    unittest.main()
