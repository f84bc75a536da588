"""Runs the staged server for real: a fresh program folder, share and runtime
folder per server, a free loopback port, raw sockets to talk to it."""

import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

DIST = os.environ.get("TARNBROOK_DIST", os.path.join(os.path.dirname(__file__), "../../build/dist"))
PROGRAM = os.path.join(DIST, "tarnbrook")

# What a sanitized build prints on standard error when it finds a fault.
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def _client_ports():
    """The range the system takes the local ports of outgoing connections from."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(n) for n in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A port that was free a moment ago, outside the range of client ports:
    the system hands a port of that range to any test's outgoing connection,
    which could take it before the server binds it."""
    low, high = _client_ports()
    choices = [p for p in range(10000, 65536) if not low <= p <= high]
    for port in random.SystemRandom().sample(choices, 200):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("0.0.0.0", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port outside the client range")


class Answer:
    def __init__(self, raw):
        self.raw = raw
        head, sep, self.body = raw.partition(b"\r\n\r\n")
        if not sep:
            head, self.body = raw, b""
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0] if lines else ""
        parts = self.status_line.split(" ", 2)
        self.status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        self.header_lines = lines[1:]
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(": ")
            self.headers[name.lower()] = value

    def header(self, name):
        return self.headers.get(name.lower())


class Server:
    """One `tarnbrook serve` process with its own folders."""

    def __init__(self, pace=None, env=None, share_files=None, home_files=None, extra_args=()):
        self.tmp = tempfile.mkdtemp(prefix="tarnbrook-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.share = os.path.join(self.tmp, "share")
        self.runtime = os.path.join(self.tmp, "runtime")
        for d in (self.home, self.share, self.runtime):
            os.makedirs(d)
        os.chmod(self.runtime, 0o700)
        for rel, content in (share_files or {}).items():
            self.put(rel, content)
        for rel, content in (home_files or {}).items():
            path = os.path.join(self.home, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        self.port = free_port()
        self.config = os.path.join(self.tmp, "config")
        # Windowless unless a test gives a display: programs the server starts
        # (the monitor, an About window) must not open windows on the caller's.
        inherited = {k: v for k, v in os.environ.items()
                     if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env = dict(inherited, TARNBROOK_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=self.config, **(env or {}))
        self.args = [PROGRAM, "serve", "--home", self.home, "--port", str(self.port),
                     "--root", self.share]
        if pace is not None:
            self.args += ["--pace", str(pace)]
        self.args += list(extra_args)
        self.proc = None
        self.errors = ""  # standard error of the processes that ended

    def put(self, rel, content):
        path = os.path.join(self.share, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def start(self):
        self.proc = subprocess.Popen(self.args, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.proc.poll() is not None:
                err = self.proc.stderr.read().decode()
                if "is being used by other program" in err and self._take_new_port():
                    # Another process took the free port first: try another.
                    self.proc = subprocess.Popen(self.args, env=self.env,
                                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    continue
                raise RuntimeError("server ended: " + err)
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
            except OSError:
                time.sleep(0.02)
                continue
            # One whole answer, so the probe's slot is free before a test counts slots.
            self.raw(b"GET /icon1.gif HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            time.sleep(0.05)
            return self
        raise RuntimeError("server did not listen")

    def _take_new_port(self):
        """Moves a server whose port came from free_port() to a fresh one."""
        if "--port" not in self.args:
            return False
        i = self.args.index("--port") + 1
        if self.args[i] != str(self.port):
            return False
        self.port = free_port()
        self.args[i] = str(self.port)
        return True

    def stop(self):
        """SIGTERM, then the exit code, standard output and error."""
        if self.proc is None:
            return None
        code, out, err = stop_process(self.proc)
        self.proc = None
        self.errors += err
        return code, out, err

    def close(self):
        """Ends the server and fails when it reported a sanitizer fault."""
        try:
            if self.proc is not None:
                # SIGTERM first, so that a sanitized build also checks for leaks.
                self.proc.terminate()
                try:
                    _, err = self.proc.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    _, err = self.proc.communicate(timeout=10)
                self.proc = None
                self.errors += err.decode("utf-8", "replace")
        finally:
            shutil.rmtree(self.tmp, ignore_errors=True)
        reports = [r for r in SANITIZER_REPORTS if r in self.errors]
        if reports:
            raise AssertionError("the server reported %s on standard error:\n%s"
                                 % (", ".join(reports), self.errors[-4000:]))

    def url(self, path="/"):
        return "http://localhost:%d%s" % (self.port, path)

    def connect(self, source="127.0.0.1", timeout=10):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", self.port))
        return s

    def raw(self, data, source="127.0.0.1", timeout=10):
        """Sends one request's bytes and reads until the server closes (the
        request asks it to, unless it names its own Connection)."""
        with self.connect(source, timeout) as s:
            s.sendall(closing(data))
            return read_all(s)

    def get(self, target, headers=(), host="localhost", source="127.0.0.1", timeout=10):
        # One request per connection: the server closes after its answer.
        lines = ["GET %s HTTP/1.1" % target, "Host: %s" % host, "Connection: close"] + list(headers)
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8", "surrogateescape")
        return Answer(self.raw(data, source=source, timeout=timeout))


def stop_process(proc):
    """SIGTERM unless it ended; its exit code, standard output and error."""
    if proc.poll() is None:
        proc.terminate()
    out, err = proc.communicate(timeout=10)
    return proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def closed_silently(sock, timeout=5):
    """True when the server closed the connection without a word."""
    sock.settimeout(timeout)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


def turned_away(sock, timeout=5):
    """True when the server answered 503 with a Retry-After and closed."""
    sock.settimeout(timeout)
    try:
        answer = Answer(read_all(sock))
    except ConnectionResetError:
        return False
    return answer.status == 503 and answer.header("Retry-After") is not None


def wait_until(condition, timeout=10, step=0.02):
    """Polls condition until it holds; False when the time ran out."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(step)
    return False


def served_counts(srv):
    """(requests, connections) that the server reports when it stops."""
    _, out, _ = srv.stop()
    found = re.search(r"Answered (\d+) requests on (\d+) connections", out)
    return (int(found.group(1)), int(found.group(2))) if found else None


def closing(request):
    """The request with "Connection: close" when its header block (CR LF
    lines) names no Connection: one request per connection, as before the
    server kept connections open."""
    head, sep, rest = request.partition(b"\r\n\r\n")
    if not sep or b"\r\nconnection:" in head.lower():
        return request
    return head + b"\r\nConnection: close" + sep + rest


def read_all(sock):
    chunks = []
    while True:
        try:
            data = sock.recv(1 << 20)
        except ConnectionResetError:
            break
        if not data:
            break
        chunks.append(data)
    return b"".join(chunks)


class ServerTest(unittest.TestCase):
    """A test case with one running server per test, made by server()."""

    def server(self, **kwargs):
        srv = Server(**kwargs)
        self.addCleanup(srv.close)
        return srv.start()
