"""Load and faults: silent connections, readers that stall or vanish, the
service stopped or killed mid-work, files and descriptors that run out."""

import os
import random
import resource
import signal
import socket
import subprocess
import time
import unittest

from harness import (PROGRAM, Server, ServerTest, closed_silently, read_all, turned_away,
                     wait_until)

MIB = 1048576
# One second of the idle sweep lasts 50 ms: silent connections go after ~1 s.
FAST_SWEEP = {"TARNBROOK_SWEEP_SECOND_MS": "50"}
SOURCES = ["127.0.0.%d" % n for n in range(11, 21)]


def get_all_at_once(srv, path, per_source=10):
    """Opens 10 connections from each of 10 addresses before reading any
    answer: succeeds only when all 100 slots are free."""
    socks = []
    try:
        for src in SOURCES:
            for _ in range(per_source):
                s = srv.connect(source=src)
                s.sendall(b"GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % path.encode())
                socks.append(s)
        return [read_all(s) for s in socks]
    finally:
        for s in socks:
            s.close()



class SilentConnectionsTest(ServerTest):
    def test_hundred_silent_connections_are_swept_then_service_resumes(self):
        srv = self.server(env=FAST_SWEEP, share_files={"a.txt": b"a"})
        silent = [srv.connect(source=src) for src in SOURCES for _ in range(10)]
        time.sleep(0.3)
        # The server is full, but of connections that have sent nothing for
        # several of its seconds: a newcomer takes the slot of one of them.
        extra = srv.connect(source="127.0.0.30")
        extra.sendall(b"GET /a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        self.assertTrue(read_all(extra).endswith(b"\r\n\r\na"))
        extra.close()
        # The sweep closes every one of them after 21 of its seconds.
        for s in silent:
            self.assertTrue(closed_silently(s, timeout=15))
            s.close()
        answers = get_all_at_once(srv, "/a.txt")
        self.assertTrue(all(a.endswith(b"\r\n\r\na") for a in answers))


class BrokenReadersTest(ServerTest):
    def test_stalled_reader_does_not_hold_up_others(self):
        srv = self.server(pace=0, share_files={"big.bin": os.urandom(64 * MIB), "a.txt": b"a"})
        stalled = srv.connect()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        time.sleep(0.5)  # its buffers fill; it never reads
        for _ in range(20):
            self.assertTrue(srv.get("/a.txt").body == b"a")
        stalled.close()
        # Its slot came free: all 100 at once are served.
        answers = get_all_at_once(srv, "/a.txt")
        self.assertTrue(all(a.endswith(b"\r\n\r\na") for a in answers))

    def test_hundred_downloads_cut_at_random_points_free_every_slot(self):
        rng = random.Random(7)
        srv = self.server(pace=0, share_files={"f.bin": os.urandom(4 * MIB), "a.txt": b"a"})
        socks = []
        for src in SOURCES:
            for _ in range(10):
                s = srv.connect(source=src)
                s.sendall(b"GET /f.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                socks.append(s)
        for s in socks:
            want = rng.randrange(0, 4 * MIB)
            got = 0
            while got < want:
                data = s.recv(min(1 << 16, want - got))
                if not data:
                    break
                got += len(data)
            if rng.random() < 0.5:  # reset instead of an orderly close
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            s.close()
        time.sleep(0.3)
        answers = get_all_at_once(srv, "/a.txt")
        self.assertTrue(all(a.endswith(b"\r\n\r\na") for a in answers))


class StopAndKillTest(unittest.TestCase):
    def make(self, **kwargs):
        srv = Server(**kwargs)
        self.addCleanup(srv.close)
        return srv

    def test_stop_during_downloads_ends_them_and_writes_settings(self):
        srv = self.make(pace=6, share_files={"big.bin": os.urandom(8 * MIB)})
        srv.start()
        socks = []
        for _ in range(2):
            s = srv.connect()
            s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            socks.append(s)
        time.sleep(0.5)
        code, out, err = srv.stop()
        self.assertEqual(code, 0, err)
        for s in socks:
            got = read_all(s)  # the server closed them: no hang
            self.assertLess(len(got), 8 * MIB)
            s.close()
        with open(os.path.join(srv.home, "fileshare.ini"), "rb") as f:
            self.assertTrue(f.read().startswith(b"PortNum=%d\r\n" % srv.port))

    def test_kill_during_work_leaves_settings_whole(self):
        srv = self.make(pace=0, share_files={"big.bin": os.urandom(16 * MIB)})
        srv.start()
        code, _, _ = srv.stop()
        self.assertEqual(code, 0)
        ini = os.path.join(srv.home, "fileshare.ini")
        with open(ini, "rb") as f:
            first = f.read()
        for _ in range(3):
            srv.start()
            socks = [srv.connect() for _ in range(5)]
            for s in socks:
                s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            time.sleep(0.1)
            srv.proc.kill()
            srv.proc.communicate(timeout=10)
            srv.proc = None
            for s in socks:
                s.close()
            with open(ini, "rb") as f:
                self.assertEqual(f.read(), first)
            self.assertEqual(sorted(os.listdir(srv.home)), ["fileshare.ini"])
        srv.start()
        self.assertEqual(srv.get("/").status, 200)


class ResourceTest(ServerTest):
    def test_descriptor_limit_refuses_then_recovers(self):
        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32))

        srv = Server(share_files={"a.txt": b"a"})
        self.addCleanup(srv.close)
        srv.proc = subprocess.Popen(srv.args, env=srv.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, preexec_fn=low_limit)
        self.assertTrue(wait_until(lambda: self._try_get(srv) == b"a"))
        # More connections than descriptors: the surplus waits unaccepted.
        held = [srv.connect(source=src) for src in SOURCES[:4] for _ in range(10)]
        time.sleep(0.5)
        self.assertIsNone(srv.proc.poll())
        for s in held:
            s.close()
        # Once descriptors are free, answers resume.
        self.assertTrue(wait_until(lambda: self._try_get(srv) == b"a"))
        self.assertIsNone(srv.proc.poll())

    @staticmethod
    def _try_get(srv):
        try:
            return srv.get("/a.txt").body
        except OSError:
            return None

    @unittest.skipIf(os.geteuid() == 0, "root reads every file and folder")
    def test_unreadable_file_and_folder(self):
        srv = self.server(share_files={"secret/x.txt": b"x", "locked.txt": b"l", "a.txt": b"a"})
        os.chmod(os.path.join(srv.share, "locked.txt"), 0)
        os.chmod(os.path.join(srv.share, "secret"), 0)
        self.assertEqual(srv.get("/locked.txt").status, 404)
        self.assertEqual(srv.get("/secret/").status, 200)
        self.assertEqual(srv.get("/a.txt").body, b"a")


if __name__ == "__main__":
    unittest.main()
