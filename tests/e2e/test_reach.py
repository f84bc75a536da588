"""`tarnbrook serve --open-port` behind a real router.

Each test builds a small network of its own out of network namespaces:

    host (10.77.0.2) --- router (10.77.0.1 | WAN) --- outside (the Internet)

The router namespace runs miniupnpd (UPnP IGD and NAT-PMP, nftables) with a
configuration the test writes, and the server runs in the host namespace.
A visitor in the outside namespace opens the mapped URL. miniupnpd will not
name a provider-shared (100.64.0.0/10) WAN address to its clients, so that
case also runs against a small NAT-PMP responder that does.
"""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import DIST, wait_until

PROGRAM = os.path.join(DIST, "tarnbrook")
MINIUPNPD = shutil.which("miniupnpd") or "/usr/sbin/miniupnpd"
PORT = 8080
# Any public address will do: the namespaces reach nowhere else.
PUBLIC_WAN = "81.2.69.9"
SHARED_WAN = "100.64.9.9"

NFT_RULES = """
table inet filter {
  chain miniupnpd {
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
  chain forward {
    type filter hook forward priority 0; policy accept;
    jump miniupnpd
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
  }
}
"""


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=30)


def namespaces_refused():
    """Why this machine cannot build the test networks, or None."""
    if os.geteuid() != 0:
        return "needs root to make network namespaces"
    for tool in ("ip", "nft"):
        if not shutil.which(tool):
            return "needs the %s command" % tool
    if not os.access(MINIUPNPD, os.X_OK):
        return "needs miniupnpd"
    probe = "tbr-probe-%d" % os.getpid()
    if run("ip", "netns", "add", probe, check=False).returncode != 0:
        return "network namespaces are refused here"
    run("ip", "netns", "del", probe, check=False)
    return None


SKIP_REASON = namespaces_refused()


class Network:
    """host, router and outside namespaces joined by two veth pairs."""

    counter = 0

    def __init__(self, wan_address):
        Network.counter += 1
        tag = "%d%d" % (os.getpid() % 10000, Network.counter)
        self.host, self.router, self.outside = ("tbr%s%s" % (tag, n) for n in "hro")
        self.wan_address = wan_address
        self.tmp = tempfile.mkdtemp(prefix="tarnbrook-reach-")
        self.daemons = []
        try:
            self._build(tag)
        except BaseException:
            self.close()
            raise

    def _build(self, tag):
        for ns in (self.host, self.router, self.outside):
            run("ip", "netns", "add", ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        wan_net = self.wan_address.rsplit(".", 1)[0]
        self.visitor_address = wan_net + ".1"
        # Interface names stay under the kernel's 16 characters.
        links = ((self.router, "lan", "10.77.0.1/24", self.host, "eth0", "10.77.0.2/24"),
                 (self.router, "wan", self.wan_address + "/24",
                  self.outside, "eth0", self.visitor_address + "/24"))
        for ns_a, name_a, addr_a, ns_b, name_b, addr_b in links:
            temp_a, temp_b = "tb%sa%s" % (tag, name_a), "tb%sb%s" % (tag, name_a)
            run("ip", "link", "add", temp_a, "type", "veth", "peer", "name", temp_b)
            run("ip", "link", "set", temp_a, "netns", ns_a, "name", name_a)
            run("ip", "link", "set", temp_b, "netns", ns_b, "name", name_b)
            run("ip", "-n", ns_a, "addr", "add", addr_a, "dev", name_a)
            run("ip", "-n", ns_b, "addr", "add", addr_b, "dev", name_b)
            run("ip", "-n", ns_a, "link", "set", name_a, "up")
            run("ip", "-n", ns_b, "link", "set", name_b, "up")
        run("ip", "-n", self.host, "route", "add", "default", "via", "10.77.0.1")
        run("ip", "netns", "exec", self.router, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        rules = os.path.join(self.tmp, "rules.nft")
        with open(rules, "w") as f:
            f.write(NFT_RULES)
        run("ip", "netns", "exec", self.router, "nft", "-f", rules)

    def start_miniupnpd(self, upnp=True, natpmp=True, deny_port=None):
        conf = os.path.join(self.tmp, "miniupnpd.conf")
        rules = ["allow 1024-65535 10.77.0.0/24 1024-65535", "deny 0-65535 0.0.0.0/0 0-65535"]
        if deny_port:
            rules.insert(0, "deny %d 0.0.0.0/0 0-65535" % deny_port)
        with open(conf, "w") as f:
            f.write("\n".join([
                "ext_ifname=wan", "listening_ip=lan", "port=0",
                "enable_upnp=%s" % ("yes" if upnp else "no"),
                "enable_natpmp=%s" % ("yes" if natpmp else "no"),
                "secure_mode=yes", "system_uptime=yes",
                "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b",
                "upnp_table_name=filter", "upnp_nat_table_name=filter",
                "upnp_forward_chain=miniupnpd", "upnp_nat_chain=prerouting_miniupnpd",
                "upnp_nat_postrouting_chain=postrouting_miniupnpd",
            ] + rules) + "\n")
        self.log = os.path.join(self.tmp, "miniupnpd.log")
        log = open(self.log, "w")
        daemon = subprocess.Popen(
            ["ip", "netns", "exec", self.router, MINIUPNPD, "-d", "-f", conf,
             "-P", os.path.join(self.tmp, "miniupnpd.pid")],
            stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.daemons.append(daemon)
        # Ready once it listens for NAT-PMP (its last step at start).
        assert wait_until(lambda: "Listening for NAT-PMP" in self.read_log()
                          or daemon.poll() is not None, timeout=10), self.read_log()
        assert daemon.poll() is None, self.read_log()

    def start_natpmp_responder(self):
        """A NAT-PMP responder on the router that names the WAN address as it is."""
        daemon = subprocess.Popen(["ip", "netns", "exec", self.router, sys.executable,
                                   "-c", NATPMP_RESPONDER, self.wan_address],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.daemons.append(daemon)
        ready = daemon.stdout.readline().strip()
        daemon.stdout.close()
        assert ready == b"ready", ready

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def forwarded_ports(self):
        """The router's port forwards, as nftables holds them now."""
        out = run("ip", "netns", "exec", self.router, "nft", "list", "chain", "inet", "filter",
                  "prerouting_miniupnpd").stdout
        return [int(port) for port in re.findall(r"dport (\d+)", out)]

    def visit(self, url, timeout=5):
        """Fetches url from the outside namespace: the status code, or None."""
        code = ("import sys, urllib.request\n"
                "try:\n"
                "    print(urllib.request.urlopen(sys.argv[1], timeout=%d).status)\n"
                "except Exception as e:\n"
                "    print('failed', e)\n" % timeout)
        out = run("ip", "netns", "exec", self.outside, sys.executable, "-c", code, url,
                  check=False).stdout.strip()
        return int(out) if out.isdigit() else None

    def close(self):
        for daemon in self.daemons:
            if daemon.poll() is None:
                daemon.terminate()
                try:
                    daemon.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    daemon.kill()
                    daemon.wait()
        for ns in (self.host, self.router, self.outside):
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.tmp, ignore_errors=True)


NATPMP_RESPONDER = r"""
import socket, struct, sys, time
address = socket.inet_aton(sys.argv[1])
start = time.monotonic()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("10.77.0.1", 5351))
print("ready", flush=True)
while True:
    data, peer = s.recvfrom(64)
    epoch = int(time.monotonic() - start)
    if len(data) >= 2 and data[:2] == b"\0\0":
        s.sendto(struct.pack("!BBHI", 0, 128, 0, epoch) + address, peer)
    elif len(data) >= 12 and data[0] == 0 and data[1] in (1, 2):
        private, public, lifetime = struct.unpack("!HHI", data[4:12])
        s.sendto(struct.pack("!BBHIHHI", 0, 128 + data[1], 0, epoch, private,
                             public if lifetime else 0, lifetime), peer)
"""


class Serve:
    """`tarnbrook serve --open-port` in the host namespace, its lines read as they come."""

    def __init__(self, network, lease=None, open_port=True):
        self.tmp = tempfile.mkdtemp(prefix="tarnbrook-reach-serve-")
        home, share, runtime = (os.path.join(self.tmp, d) for d in ("home", "share", "run"))
        for d in (home, share, runtime):
            os.makedirs(d)
        os.chmod(runtime, 0o700)
        with open(os.path.join(share, "hello.txt"), "w") as f:
            f.write("hello from the share\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(TARNBROOK_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.tmp, "cfg"))
        if lease:
            env["TARNBROOK_MAPPING_LEASE_S"] = str(lease)
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", network.host, PROGRAM, "serve", "--home", home,
             "--port", str(PORT), "--root", share] + (["--open-port"] if open_port else []),
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def line_with(self, text, timeout=20):
        """The first line holding text, waiting for it; None when none came."""
        found = []

        def seen():
            found[:] = [line for line in self.lines if text in line]
            return bool(found)

        wait_until(seen, timeout=timeout, step=0.05)
        return found[0] if found else None

    def stop(self):
        """SIGTERM; the exit code and standard error."""
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        finally:
            # The reader takes standard output to its end: the last lines too.
            self.reader.join(timeout=5)
            shutil.rmtree(self.tmp, ignore_errors=True)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode, err

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=5)
        for stream in (self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


@unittest.skipIf(SKIP_REASON, SKIP_REASON)
class OpenPortTest(unittest.TestCase):
    def network(self, wan=PUBLIC_WAN):
        network = Network(wan)
        self.addCleanup(network.close)
        return network

    def serve(self, network, lease=None, open_port=True):
        serve = Serve(network, lease, open_port)
        self.addCleanup(serve.close)
        return serve

    def test_nothing_is_asked_of_the_router_without_the_owners_word(self):
        net = self.network()
        net.start_miniupnpd()
        serve = self.serve(net, open_port=False)
        self.assertIsNotNone(serve.line_with("Service started."), serve.lines)
        time.sleep(1)
        code, err = serve.stop()
        self.assertEqual(code, 0, err)
        self.assertNotIn("router", "\n".join(serve.lines))
        self.assertEqual(net.forwarded_ports(), [])
        self.assertNotIn("redirecting port", net.read_log())
        self.assertNotIn("NAT-PMP port mapping request", net.read_log())

    def test_upnp_mapping_reaches_the_share_is_renewed_and_removed_at_stop(self):
        net = self.network()
        net.start_miniupnpd()
        serve = self.serve(net, lease=4)
        url = "http://%s:%d/" % (PUBLIC_WAN, PORT)
        line = serve.line_with("is open on the router")
        self.assertEqual(line, "Port %d is open on the router (UPnP): %s" % (PORT, url),
                         serve.lines)
        self.assertIn(PORT, net.forwarded_ports())
        # A visitor on the Internet side gets the share through the router.
        self.assertEqual(net.visit(url + "hello.txt"), 200)
        # Renewed at half the 4 s lease, and the router accepted it.
        self.assertEqual(serve.line_with("renewed", timeout=10),
                         "Port %d is open on the router (UPnP), renewed: %s" % (PORT, url))
        code, err = serve.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("Port %d is closed on the router again." % PORT, serve.lines)
        self.assertNotIn(PORT, net.forwarded_ports())
        self.assertIsNone(net.visit(url + "hello.txt", timeout=2))

    def test_natpmp_mapping_when_the_router_has_no_upnp(self):
        net = self.network()
        net.start_miniupnpd(upnp=False)
        serve = self.serve(net)
        url = "http://%s:%d/" % (PUBLIC_WAN, PORT)
        self.assertEqual(serve.line_with("is open on the router"),
                         "Port %d is open on the router (NAT-PMP): %s" % (PORT, url), serve.lines)
        self.assertEqual(net.visit(url + "hello.txt"), 200)
        code, err = serve.stop()
        self.assertEqual(code, 0, err)
        self.assertNotIn(PORT, net.forwarded_ports())
        self.assertIn("NAT-PMP", net.read_log())

    def test_a_refusal_is_reported_with_the_routers_code_and_the_service_goes_on(self):
        net = self.network()
        net.start_miniupnpd(deny_port=PORT)
        serve = self.serve(net)
        line = serve.line_with("refused")
        self.assertIsNotNone(line, serve.lines)
        self.assertTrue(line.startswith("The router (UPnP) refused to open port %d: error " % PORT),
                        line)
        self.assertNotIn(PORT, net.forwarded_ports())
        self.assertIsNone(serve.line_with("is open on the router", timeout=0.5))
        self.assertIsNone(serve.proc.poll())
        code, err = serve.stop()
        self.assertEqual(code, 0, err)
        self.assertNotIn("closed on the router again", "\n".join(serve.lines))

    def test_no_router_is_said_plainly(self):
        net = self.network()  # nothing answers on the router
        serve = self.serve(net)
        self.assertEqual(serve.line_with("No router", timeout=30),
                         "No router found to open port %d (neither UPnP nor NAT-PMP answered)."
                         % PORT, serve.lines)
        code, err = serve.stop()
        self.assertEqual(code, 0, err)

    def test_a_provider_shared_address_is_named_and_no_internet_url_is_given(self):
        net = self.network(SHARED_WAN)
        net.start_natpmp_responder()
        serve = self.serve(net)
        line = serve.line_with("is open on the router")
        self.assertIsNotNone(line, serve.lines)
        self.assertIn("100.64.9.9 is shared by your Internet provider", line)
        self.assertIn("carrier-grade NAT", line)
        self.assertNotIn("http://", line)
        code, err = serve.stop()
        self.assertEqual(code, 0, err)

    def test_miniupnpd_with_a_provider_shared_address_maps_nothing(self):
        # It knows the address cannot be reached: no address, no mapping.
        net = self.network(SHARED_WAN)
        net.start_miniupnpd()
        serve = self.serve(net)
        line = serve.line_with("refused")
        self.assertIsNotNone(line, serve.lines)
        self.assertNotIn(PORT, net.forwarded_ports())
        code, err = serve.stop()
        self.assertEqual(code, 0, err)


@unittest.skipIf(SKIP_REASON, SKIP_REASON)
class Ipv6UrlTest(unittest.TestCase):
    def test_global_addresses_are_listed_before_local_ones_and_answer(self):
        net = Network(PUBLIC_WAN)
        self.addCleanup(net.close)
        for address in ("fd00:77::2/64", "2001:db8:77::2/64"):
            run("ip", "-n", net.host, "addr", "add", address, "dev", "eth0", "nodad")
        run("ip", "-n", net.router, "addr", "add", "2001:db8:77::1/64", "dev", "lan", "nodad")
        serve = Serve(net, open_port=False)
        self.addCleanup(serve.close)
        self.assertIsNotNone(serve.line_with("Service started."), serve.lines)
        urls = [line.strip() for line in serve.lines if line.startswith("  http://")]
        global_url = "http://[2001:db8:77::2]:%d/" % PORT
        self.assertIn(global_url, urls)
        self.assertIn("http://[fd00:77::2]:%d/  (local URL)" % PORT, urls)
        self.assertLess(urls.index(global_url), urls.index("http://[fd00:77::2]:%d/  (local URL)"
                                                           % PORT))
        self.assertFalse([u for u in urls if "[fe80" in u or "[::1]" in u], urls)
        # The listed URL answers: the service listens on IPv6 too.
        fetch = ("import sys, urllib.request\n"
                 "print(urllib.request.urlopen(sys.argv[1], timeout=5).status)\n")
        out = run("ip", "netns", "exec", net.router, sys.executable, "-c", fetch,
                  global_url + "hello.txt").stdout.strip()
        self.assertEqual(out, "200")
        code, err = serve.stop()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
