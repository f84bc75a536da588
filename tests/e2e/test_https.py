"""HTTPS on the service's own port with the owner's certificate: downloads
byte-identical over TLS for clients that trust the certificate's CA and
refused by those that do not, plain HTTP sent to the https:// address before
any password is looked at, hostile openings that cost other visitors
nothing, a broken pair refused at the start, and a renewed pair taken for new
connections without a restart."""

import http.client
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

from harness import Answer, Server, ServerTest, read_all, served_counts, wait_until

FAST_SWEEP = {"TARNBROOK_SWEEP_SECOND_MS": "50"}
BIG = bytes(range(256)) * 12289  # 3 MiB and a little, every byte value
SHARE = {"big.bin": BIG, "a.txt": b"alpha", "sub/b.txt": b"bravo"}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


class Certificates:
    """A throwaway CA and leaves for localhost and 127.0.0.1, made with the
    openssl command, in a temporary folder removed at the end."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tarnbrook-tls-")
        self.ca = self.path("ca.pem")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj", "/CN=Tarnbrook test CA",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.folder)
        with open(self.path("leaf.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                    "basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectKeyIdentifier=hash\n"
                    "authorityKeyIdentifier=keyid\n")

    def path(self, name):
        return os.path.join(self.folder, name)

    def leaf(self, name, serial):
        """(chain, key) of a new leaf signed by the CA, with its serial."""
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=localhost",
                cwd=self.folder)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-set_serial", str(serial), "-days", "2", "-extfile", "leaf.ext",
                "-out", name + ".pem", cwd=self.folder)
        return self.path(name + ".pem"), self.path(name + ".key")

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def setUpModule():
    global CERTS, CHAIN, KEY
    CERTS = Certificates()
    CHAIN, KEY = CERTS.leaf("first", 1001)


def tearDownModule():
    CERTS.remove()


def trusting_context():
    context = ssl.create_default_context(cafile=CERTS.ca)
    context.check_hostname = True
    return context


def https_get(srv, target, headers=None):
    """One request over a new TLS connection: (status, headers, body, serial)."""
    connection = http.client.HTTPSConnection("localhost", srv.port, context=trusting_context(),
                                             timeout=10)
    try:
        connection.request("GET", target, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        serial = connection.sock.getpeercert()["serialNumber"]
        return response.status, dict(response.getheaders()), body, int(serial, 16)
    finally:
        connection.close()


class HttpsTest(ServerTest):
    def https_server(self, chain=None, key=None, **kwargs):
        args = ["--cert", chain or CHAIN, "--key", key or KEY]
        return self.server(pace=0, share_files=SHARE, extra_args=args, **kwargs)

    def test_clients_that_trust_the_ca_download_byte_identical_others_refuse(self):
        srv = self.https_server()
        url = "https://localhost:%d/big.bin" % srv.port
        out = os.path.join(srv.tmp, "got.bin")
        cases = [
            ("curl", ["curl", "-sS", "--cacert", CERTS.ca, "-o", out, url]),
            ("wget", ["wget", "-q", "--ca-certificate", CERTS.ca, "-O", out, url]),
        ]
        for name, command in cases:
            with self.subTest(client=name):
                done = subprocess.run(command, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), BIG)
                os.remove(out)
        refusing = [
            ("curl", ["curl", "-sS", "-o", out, url]),
            ("wget", ["wget", "-q", "-O", out, url]),
        ]
        for name, command in refusing:
            with self.subTest(client=name, trusted=False):
                done = subprocess.run(command, capture_output=True, timeout=60)
                self.assertNotEqual(done.returncode, 0)
        with self.assertRaises(ssl.SSLCertVerificationError):
            socket_ = socket.create_connection(("127.0.0.1", srv.port), timeout=10)
            with ssl.create_default_context().wrap_socket(socket_, server_hostname="localhost"):
                pass

    def test_one_tls_connection_carries_many_requests(self):
        srv = self.https_server()
        connection = http.client.HTTPSConnection("localhost", srv.port,
                                                 context=trusting_context(), timeout=10)
        bodies = []
        for target in ("/a.txt", "/sub/b.txt", "/big.bin", "/a.txt"):
            connection.request("GET", target)
            response = connection.getresponse()
            self.assertEqual(response.status, 200)
            bodies.append(response.read())
        self.assertEqual(connection.sock.version(), "TLSv1.3")
        connection.close()
        self.assertEqual(bodies, [b"alpha", b"bravo", BIG, b"alpha"])
        requests, connections = served_counts(srv)
        # The harness's two start probes (a bare connect, a plain request
        # that was redirected) and this one.
        self.assertEqual(connections, 3)
        self.assertEqual(requests, 5)

    def test_plain_http_is_sent_to_https_before_a_password_is_looked_at(self):
        srv = Server(pace=0, share_files=SHARE, extra_args=["--cert", CHAIN, "--key", KEY])
        self.addCleanup(srv.close)
        done = subprocess.run([srv.args[0], "password", "--home", srv.home],
                              input=b"secret\n", capture_output=True, timeout=30, env=srv.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        srv.start()
        cases = [
            ("GET", "/sub/b.txt?x=1", "localhost:%d" % srv.port,
             "https://localhost:%d/sub/b.txt?x=1" % srv.port),
            ("HEAD", "/a%20b.txt", "127.0.0.1:%d" % srv.port,
             "https://127.0.0.1:%d/a%%20b.txt" % srv.port),
            # A Host that is no host name: the address the visitor reached.
            ("GET", "/", "bad host\"", "https://127.0.0.1:%d/" % srv.port),
        ]
        for method, target, host, location in cases:
            with self.subTest(target=target, host=host):
                request = ("%s %s HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\n"
                           "Connection: close\r\n\r\n" % (method, target, host,
                                                          "dXNlcjp3cm9uZw==")).encode()
                answer = Answer(srv.raw(request))
                self.assertEqual(answer.status, 308)
                self.assertEqual(answer.header("Location"), location)
        # Over TLS the password is asked for, and taken.
        status, headers, _, _ = https_get(srv, "/a.txt")
        self.assertEqual(status, 401)
        status, _, body, _ = https_get(srv, "/a.txt",
                                       {"Authorization": "Basic dXNlcjpzZWNyZXQ="})
        self.assertEqual((status, body), (200, b"alpha"))
        # curl follows the redirect to the same file over TLS (told it may
        # send the password on to the https:// address).
        done = subprocess.run(["curl", "-sS", "--location-trusted", "--cacert", CERTS.ca, "-u", "user:secret",
                               srv.url("/sub/b.txt")], capture_output=True, timeout=30)
        self.assertEqual((done.returncode, done.stdout), (0, b"bravo"), done.stderr)

    def test_hostile_openings_cost_other_visitors_nothing(self):
        srv = self.https_server(env=FAST_SWEEP)
        # TLS garbage: a handshake record that is no handshake.
        with srv.connect() as garbage:
            garbage.sendall(b"\x16\x03\x01\x00\x08garbage!" + b"\x00" * 64)
            garbage.settimeout(5)
            self.assertNotIn(b"HTTP/", read_all(garbage))
        # Handshakes that stop half-way, from ten addresses, held open.
        hello = bytearray(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03") + os.urandom(40)
        stalled = []
        for i in range(20):
            s = srv.connect(source="127.0.0.%d" % (11 + i % 10))
            s.sendall(bytes(hello))
            stalled.append(s)
        self.addCleanup(lambda: [s.close() for s in stalled])
        status, _, body, _ = https_get(srv, "/a.txt")
        self.assertEqual((status, body), (200, b"alpha"))
        # The header block's time limit (20 of the shortened seconds) ends them.
        for s in stalled:
            s.settimeout(10)
            self.assertEqual(read_all(s)[:1] in (b"", b"\x15"), True)
        status, _, body, _ = https_get(srv, "/sub/b.txt")
        self.assertEqual((status, body), (200, b"bravo"))

    def test_a_broken_pair_stops_the_start_with_one_line(self):
        other_chain, other_key = CERTS.leaf("other", 1002)
        not_pem = CERTS.path("not.pem")
        with open(not_pem, "w") as f:
            f.write("this is no certificate\n")
        cases = [
            ("key of another certificate", CHAIN, other_key),
            ("missing file", CERTS.path("missing.pem"), KEY),
            ("not PEM", not_pem, KEY),
        ]
        for name, chain, key in cases:
            with self.subTest(name):
                srv = Server(pace=0, share_files=SHARE, extra_args=["--cert", chain, "--key", key])
                self.addCleanup(srv.close)
                done = subprocess.run(srv.args, env=srv.env, capture_output=True, timeout=30)
                self.assertEqual(done.returncode, 1)
                lines = done.stderr.decode().strip().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("tarnbrook: "), lines)
                self.assertNotIn(b"Service started.", done.stdout)
        done = subprocess.run(srv.args[:-4] + ["--cert", CHAIN], env=srv.env, capture_output=True,
                              timeout=30)
        self.assertEqual(done.returncode, 2)

    def test_a_renewed_pair_is_taken_for_new_connections_and_a_broken_one_is_not(self):
        folder = tempfile.mkdtemp(prefix="tarnbrook-renew-")
        self.addCleanup(shutil.rmtree, folder, True)
        chain, key = os.path.join(folder, "chain.pem"), os.path.join(folder, "key.pem")
        shutil.copy(CHAIN, chain)
        shutil.copy(KEY, key)
        srv = self.https_server(chain=chain, key=key, env=FAST_SWEEP)
        self.assertEqual(https_get(srv, "/a.txt")[3], 1001)
        # Kept open across the renewal: a connection keeps the pair it began with.
        kept = http.client.HTTPSConnection("localhost", srv.port, context=trusting_context(),
                                           timeout=10)
        kept.request("GET", "/a.txt")
        kept.getresponse().read()
        new_chain, new_key = CERTS.leaf("renewed", 1003)
        # As a renewal tool does: each file replaced whole.
        for source, target in ((new_key, key), (new_chain, chain)):
            shutil.copy(source, target + ".new")
            os.replace(target + ".new", target)
        self.assertTrue(wait_until(lambda: https_get(srv, "/a.txt")[3] == 1003, timeout=10))
        kept.request("GET", "/sub/b.txt")
        self.assertEqual(kept.getresponse().read(), b"bravo")
        self.assertEqual(int(kept.sock.getpeercert()["serialNumber"], 16), 1001)
        kept.close()
        # A key that does not match: the renewed pair stays in use.
        _, stray_key = CERTS.leaf("stray", 1004)
        shutil.copy(stray_key, key + ".new")
        os.replace(key + ".new", key)
        time.sleep(0.5)  # several sweeps of the shortened second
        self.assertEqual(https_get(srv, "/a.txt")[3], 1003)
        _, out, _ = srv.stop()
        text = out
        self.assertIn("HTTPS: the renewed certificate is in use for new connections", text)
        self.assertIn("HTTPS: The new certificate was not taken, the one in use stays", text)


if __name__ == "__main__":
    unittest.main()
