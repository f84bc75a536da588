"""The share password (HTTP Basic, the stored hash, the growing wait after
wrong ones) and a trusted reverse proxy's X-Forwarded-For."""

import base64
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from harness import PROGRAM, Answer, Server, ServerTest, free_port, read_all, turned_away, wait_until

PASSWORD = "k\u00e4se & brot"
ENV_PLUGIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins", "Env")


def basic(user, password):
    token = base64.b64encode(("%s:%s" % (user, password)).encode("utf-8")).decode("ascii")
    return "Authorization: Basic " + token


def set_password(home, password):
    """Runs `tarnbrook password` with the password on standard input."""
    return subprocess.run([PROGRAM, "password", "--home", home], input=password + "\n",
                          capture_output=True, text=True, timeout=60)


class PasswordServer(Server):
    """A server whose program folder holds a password and the Env plug-in."""

    def __init__(self, password=PASSWORD, **kwargs):
        super().__init__(**kwargs)
        shutil.copytree(ENV_PLUGIN, os.path.join(self.home, "Plugins", "Env"))
        self.password_run = set_password(self.home, password)


class PasswordTest(ServerTest):
    def password_server(self, **kwargs):
        srv = PasswordServer(**kwargs)
        self.addCleanup(srv.close)
        return srv.start()

    def test_every_address_but_style_sheet_and_icons_needs_the_password(self):
        srv = self.password_server(share_files={"a.txt": b"alpha", "docs/b.txt": b"beta"})
        self.assertEqual(srv.password_run.returncode, 0, srv.password_run.stderr)
        wrong_cases = {
            "wrong": [basic("ann", "wrong")],
            "empty password": [basic("ann", "")],
            "malformed base64": ["Authorization: Basic %%%not-base64%%%"],
            "no colon": ["Authorization: Basic " + base64.b64encode(b"annonly").decode()],
            "another scheme": ["Authorization: Bearer " +
                               base64.b64encode(b"ann:" + PASSWORD.encode()).decode()],
            "very long": ["Authorization: Basic " + "QUFB" * 3500],
        }
        targets = ["/", "/a.txt", "/docs/", "/docs/?zip", "/Plugins/Env/?x=1",
                   "/Plugins/Message/?name=a&msg=b"]
        source = 0
        for target in targets:
            with self.subTest(target=target, credentials="none"):
                a = srv.get(target)
                self.assertEqual(a.status, 401)
                self.assertEqual(a.header("WWW-Authenticate"),
                                 'Basic realm="share", charset="UTF-8"')
                self.assertNotIn(b"alpha", a.body)
            for name, headers in wrong_cases.items():
                # Each from its own address: no case waits for the ones before.
                source += 1
                with self.subTest(target=target, credentials=name):
                    a = srv.get(target, headers=headers, source="127.0.3.%d" % source)
                    self.assertEqual(a.status, 401)
                    self.assertIsNotNone(a.header("WWW-Authenticate"))
        right = [basic("anyone", PASSWORD)]
        self.assertEqual(srv.get("/a.txt", headers=right).body, b"alpha")
        self.assertEqual(srv.get("/a.txt", headers=[basic("", PASSWORD)]).body, b"alpha")
        self.assertIn(b"b.txt", srv.get("/docs/", headers=right).body)
        self.assertEqual(srv.get("/", headers=right).status, 200)
        # The archive of a folder is a later addition: only never open without the password.
        self.assertNotEqual(srv.get("/docs/?zip", headers=right).status, 401)
        plugin = srv.get("/Plugins/Env/?x=1", headers=right)
        self.assertEqual(plugin.status, 200)
        self.assertIn(b"x=1|127.0.0.1|", plugin.body)
        # A HEAD asks too.
        head = Answer(srv.raw(b"HEAD /a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"))
        self.assertEqual(head.status, 401)
        # The style sheet and the icons are open: the 401 page may show them.
        for target in ["/web.css", "/icon1.gif", "/icon23.gif"]:
            with self.subTest(target=target):
                self.assertEqual(srv.get(target).status, 200)
        _, out, _ = srv.stop()
        self.assertIn('"GET /a.txt" 401', out)
        self.assertIn("password refused", out)
        self.assertNotIn(PASSWORD, out)

    def test_settings_and_output_never_hold_the_password(self):
        srv = PasswordServer()
        self.addCleanup(srv.close)
        self.assertEqual(srv.password_run.returncode, 0)
        self.assertEqual(len(srv.password_run.stdout.strip().splitlines()), 1)
        self.assertNotIn(PASSWORD, srv.password_run.stdout + srv.password_run.stderr)
        ini = os.path.join(srv.home, "fileshare.ini")
        with open(ini, "rb") as f:
            stored = f.read()
        self.assertIn(b"Password=$argon2", stored)
        self.assertEqual(os.stat(ini).st_mode & 0o777, 0o600)
        self.assertNotIn(PASSWORD.encode("utf-8"), stored)
        # The server keeps the hash when it writes the file at its end.
        srv.start()
        self.assertEqual(srv.get("/", headers=[basic("x", PASSWORD)]).status, 200)
        srv.stop()
        with open(ini, "rb") as f:
            self.assertIn(stored.split(b"Password=")[1].split(b"\r\n")[0], f.read())
        # A file another write left readable is private again after the next one.
        os.chmod(ini, 0o644)
        # An empty line removes it; removing again says there was none.
        removed = set_password(srv.home, "")
        self.assertEqual(removed.returncode, 0)
        self.assertEqual(os.stat(ini).st_mode & 0o777, 0o600)
        with open(ini, "rb") as f:
            self.assertNotIn(b"Password=", f.read())
        again = set_password(srv.home, "")
        self.assertEqual(again.returncode, 0)
        self.assertNotEqual(again.stdout, removed.stdout)
        srv.start()
        self.assertEqual(srv.get("/").status, 200)

    def test_password_set_while_running_counts_from_the_next_start(self):
        srv = self.password_server(password="")
        self.assertEqual(srv.get("/").status, 200)
        self.assertEqual(set_password(srv.home, "later").returncode, 0)
        self.assertEqual(srv.get("/").status, 200)
        srv.stop()
        srv.start()
        self.assertEqual(srv.get("/").status, 401)
        self.assertEqual(srv.get("/", headers=[basic("x", "later")]).status, 200)

    def test_wrong_passwords_wait_longer_for_one_address_only(self):
        srv = self.password_server(share_files={"a.txt": b"alpha"})
        wrong = [basic("x", "wrong")]

        def timed(source, headers=wrong):
            start = time.monotonic()
            a = srv.get("/a.txt", headers=headers, source=source)
            return a, time.monotonic() - start

        waits = []
        for _ in range(5):
            a, took = timed("127.0.0.2")
            self.assertEqual(a.status, 401)
            waits.append(took)
        # The 4th and 5th wrong ones wait 1 s and 2 s before their answer.
        self.assertGreaterEqual(waits[3], 1.0)
        self.assertGreaterEqual(waits[4], 2.0)
        # Another address is not slowed: its answer comes before the 1 s wait.
        a, took = timed("127.0.0.3")
        self.assertEqual(a.status, 401)
        self.assertLess(took, waits[4])
        self.assertLess(took, 1.0)
        # Waiting holds the connection's slot; meanwhile others are served.
        slow = srv.connect(source="127.0.0.2")
        slow.sendall(b"GET /a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n%s\r\n\r\n"
                     % wrong[0].encode())
        time.sleep(0.5)
        self.assertEqual(srv.get("/a.txt", headers=[basic("x", PASSWORD)],
                                 source="127.0.0.4").status, 200)
        slow.settimeout(0.1)
        with self.assertRaises(socket.timeout):
            slow.recv(1)  # still waiting for its 4 s
        slow.settimeout(10)
        self.assertEqual(Answer(read_all(slow)).status, 401)
        slow.close()
        # The right password clears the count: the next wrong one answers at once.
        a, _ = timed("127.0.0.2", [basic("x", PASSWORD)])
        self.assertEqual(a.status, 200)
        a, took = timed("127.0.0.2")
        self.assertEqual(a.status, 401)
        self.assertLess(took, 1.0)


class ProxyTest(ServerTest):
    def test_forwarded_address_counts_for_the_limit(self):
        # Paced downloads of 10 MiB hold their connections for the whole test.
        srv = self.server(pace=100, share_files={"big.bin": b"x" * (10 << 20), "a.txt": b"a"},
                          extra_args=["--trusted-proxy", "::ffff:127.0.0.1"])
        held = []
        try:
            for _ in range(10):
                s = srv.connect()
                s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                          b"X-Forwarded-For: 198.51.100.7, 203.0.113.5\r\n\r\n")
                held.append(s)
            for s in held:
                s.settimeout(10)
                self.assertTrue(s.recv(12).startswith(b"HTTP/1.1 200"))
            # The proxy itself is not held to ten; the forwarded client is.
            eleventh = srv.connect()
            eleventh.sendall(b"HEAD /a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                             b"X-Forwarded-For: 203.0.113.5\r\n\r\n")
            self.assertTrue(turned_away(eleventh))
            eleventh.close()
            other = srv.get("/a.txt", headers=["X-Forwarded-For: 203.0.113.6"])
            self.assertEqual(other.status, 200)
            # The header is taken only from the trusted proxy.
            not_proxy = srv.get("/a.txt", headers=["X-Forwarded-For: 203.0.113.5"],
                                source="127.0.0.2")
            self.assertEqual(not_proxy.status, 200)
            # A malformed value leaves the proxy's own address.
            malformed = srv.get("/a.txt", headers=["X-Forwarded-For: 203.0.113.5, unknown"])
            self.assertEqual(malformed.status, 200)
        finally:
            for s in held:
                s.close()
        _, out, _ = srv.stop()
        self.assertIn('203.0.113.6 "GET /a.txt" 200', out)
        self.assertIn('203.0.113.5 "HEAD /a.txt" 503', out)
        self.assertIn('127.0.0.2 "GET /a.txt" 200', out)
        self.assertNotIn('203.0.113.5 "GET /a.txt"', out)
        self.assertIn('127.0.0.1 "GET /a.txt" 200', out)

    def test_plugins_and_wrong_passwords_see_the_forwarded_address(self):
        srv = PasswordServer(extra_args=["--trusted-proxy", "127.0.0.1"],
                             share_files={"a.txt": b"a"})
        self.addCleanup(srv.close)
        srv.start()
        right = basic("x", PASSWORD)
        env = srv.get("/Plugins/Env/?q", headers=[right, "X-Forwarded-For: 203.0.113.9"])
        self.assertIn(b"|203.0.113.9|", env.body)
        spoofed = srv.get("/Plugins/Env/?q", headers=[right, "X-Forwarded-For: 203.0.113.9"],
                          source="127.0.0.2")
        self.assertIn(b"|127.0.0.2|", spoofed.body)
        # Four wrong ones for one forwarded client: the fourth waits, another client does not.
        wrong = basic("x", "wrong")
        for _ in range(3):
            srv.get("/a.txt", headers=[wrong, "X-Forwarded-For: 203.0.113.20"])
        start = time.monotonic()
        srv.get("/a.txt", headers=[wrong, "X-Forwarded-For: 203.0.113.20"])
        fourth = time.monotonic() - start
        start = time.monotonic()
        srv.get("/a.txt", headers=[wrong, "X-Forwarded-For: 203.0.113.21"])
        other = time.monotonic() - start
        self.assertGreaterEqual(fourth, 1.0)
        self.assertLess(other, 1.0)


NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../docs/reverse-proxy/nginx.conf")


@unittest.skipUnless(NGINX and shutil.which("openssl"), "nginx and openssl are not installed")
class NginxExampleTest(ServerTest):
    """The README's nginx example, run as it is with a throwaway certificate,
    ports and paths of its own."""

    def start_nginx(self, upstream_port):
        tmp = tempfile.mkdtemp(prefix="tarnbrook-nginx-")
        self.addCleanup(shutil.rmtree, tmp, True)
        cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=share.example.org", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        https_port, http_port = free_port(), free_port()
        with open(EXAMPLE) as f:
            site = f.read()
        for old, new in [("listen 443 ssl;", "listen 127.0.0.1:%d ssl;" % https_port),
                         ("listen [::]:443 ssl;", ""),
                         ("listen 80;", "listen 127.0.0.1:%d;" % http_port),
                         ("listen [::]:80;", ""),
                         ("127.0.0.1:8080", "127.0.0.1:%d" % upstream_port),
                         ("/etc/letsencrypt/live/share.example.org/fullchain.pem", cert),
                         ("/etc/letsencrypt/live/share.example.org/privkey.pem", key)]:
            self.assertIn(old, site)
            site = site.replace(old, new)
        with open(os.path.join(tmp, "site.conf"), "w") as f:
            f.write(site)
        with open(os.path.join(tmp, "nginx.conf"), "w") as f:
            f.write("daemon off;\nmaster_process off;\npid %s/nginx.pid;\n"
                    "error_log %s/error.log;\nevents {}\nhttp {\n"
                    "  access_log off;\n  client_body_temp_path %s/body;\n"
                    "  proxy_temp_path %s/proxy;\n  fastcgi_temp_path %s/fastcgi;\n"
                    "  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                    "  include %s/site.conf;\n}\n" % ((tmp,) * 8))
        proc = subprocess.Popen([NGINX, "-p", tmp, "-c", os.path.join(tmp, "nginx.conf")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def stop():
            proc.terminate()
            proc.communicate(timeout=10)
        self.addCleanup(stop)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", https_port), timeout=0.2).close()
                return True
            except OSError:
                return proc.poll() is not None
        self.assertTrue(wait_until(listening))
        self.assertIsNone(proc.poll(), proc.stderr.read().decode() if proc.poll() is not None else "")
        return https_port, http_port

    def curl(self, *args):
        # From an address of its own, so that the visitor differs from the proxy.
        return subprocess.run(["curl", "-sS", "-k", "--max-time", "20", "--interface",
                               "127.0.0.5", *args],
                              capture_output=True, timeout=60)

    def test_https_through_the_example_reaches_the_share_with_the_visitors_address(self):
        srv = PasswordServer(extra_args=["--trusted-proxy", "127.0.0.1"], pace=0,
                             share_files={"a.txt": b"alpha"})
        self.addCleanup(srv.close)
        srv.start()
        https_port, http_port = self.start_nginx(srv.port)
        base = "https://share.example.org:%d" % https_port
        resolve = "share.example.org:%d:127.0.0.1" % https_port
        asked = self.curl("--resolve", resolve, "-o", "/dev/null", "-w", "%{http_code}",
                          base + "/a.txt")
        self.assertEqual(asked.stdout, b"401", asked.stderr)
        got = self.curl("--resolve", resolve, "-u", "x:" + PASSWORD, base + "/a.txt")
        self.assertEqual(got.stdout, b"alpha", got.stderr)
        # A visitor's own X-Forwarded-For is kept by nginx, which appends the
        # real peer last: that one counts.
        env = self.curl("--resolve", resolve, "-u", "x:" + PASSWORD,
                        "-H", "X-Forwarded-For: 203.0.113.50", base + "/Plugins/Env/?q")
        self.assertIn(b"|127.0.0.5|", env.stdout, env.stderr)
        # Plain HTTP only sends visitors to HTTPS.
        moved = self.curl("-o", "/dev/null", "-w", "%{http_code} %{redirect_url}",
                          "-H", "Host: share.example.org",
                          "http://127.0.0.1:%d/a.txt" % http_port)
        self.assertEqual(moved.stdout, b"301 https://share.example.org/a.txt")
        _, out, _ = srv.stop()
        self.assertIn('127.0.0.5 "GET /a.txt" 200', out)


if __name__ == "__main__":
    unittest.main()
