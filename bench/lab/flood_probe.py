#!/usr/bin/env python3
"""The lab's platform under attack (scripts/lab.sh up first; same ZUB_LAB_DIR
and ZUB_LAB_NET).

Probes, each against c1 and bounded in count and time, traffic only to the
lab's own addresses:

  admin     guest gets CIM_ERR_ACCESS_DENIED from the admin-session class,
            zubadmin gets a session
  log       a refusal of the CIM provider shows in c1's cimomd log
  trickle   256 connections of guest, each logged in with a 15 MiB body it
            sends one byte a second (reconnecting when cut off)
  idle      400 TCP connects that send nothing (renewed when closed)
  bodies    40 parallel 15 MiB bodies of guest, again and again
  afs       20 concurrent writers of the one-open form (write, seek 0, read
            through one descriptor) on c1n1's ZUB_Config.cmd, with cluster
            reports running beside them; each must read its own reply, and
            afsd must log no result text without capacity

During each flood (FLOOD seconds) wbemcli asks c1 as zubadmin once a second;
each answer must come within 2 s. The resident memory of c1's cimomd is
sampled (peak during, and after the flood), and the peers' logs must not
show c1's connection lost.

  bench/lab/flood_probe.py [PROBE ...]     (default: all; FLOOD=25)

Exit status 0 when every check held.
"""

import base64
import http.client
import os
import re
import socket
import ssl
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labcimom  # noqa: E402
import labproc as P  # noqa: E402
from labcimom import check, failures  # noqa: E402
from labconf import CIMOM_PORT, CONTROL_DIR, Lab  # noqa: E402

FLOOD = int(os.environ.get("FLOOD", "25"))
BIG = 15 << 20
# cimomd with its default settings: 32 MiB of bodies in flight, each taking
# several times its size while it is decoded.
MEMORY_BOUND = 300  # MB
# A peer's daemon that loses c1, or moves resources off it.
LOST = re.compile(r"Connection state for peer c1 changed to [1-9]|resources off unhealthy cluster c1")
ACCESS_DENIED = 'CODE="2"'
class Target(labcimom.CimomTarget):
    def __init__(self, lab):
        super().__init__(lab)
        self.admin = ("zubadmin", self.users["zubadmin"])
        self.guest = ("guest", self.users["guest"])

    def auth(self, who):
        return "Basic " + base64.b64encode(("%s:%s" % who).encode()).decode()

    def rss(self):
        with open("/proc/%d/status" % self.pid()) as f:
            m = re.search(r"VmRSS:\s+(\d+)", f.read())
        return int(m.group(1)) * 1024 if m else 0

    def tls_socket(self, timeout=10):
        raw = socket.create_connection((self.address, CIMOM_PORT), timeout=timeout)
        return self.ctx.wrap_socket(raw, server_hostname=self.address)

    def call(self, who, body, method):
        c = http.client.HTTPSConnection(self.address, CIMOM_PORT, context=self.ctx, timeout=30)
        c.request("POST", "/cimom", body, {"Content-Type": 'application/xml; charset="utf-8"',
                                          "CIMOperation": "MethodCall", "CIMMethod": method,
                                          "CIMObject": "root%2Fcimv2", "Authorization": self.auth(who)})
        r = c.getresponse()
        text = r.read().decode(errors="replace")
        c.close()
        return r.status, text

    def wbemcli(self, who, op="ei", cls="Tarvex_FarwatchCluster"):
        url = "https://%s:%s@%s:%d/root/cimv2:%s" % (who[0], who[1], self.address, CIMOM_PORT, cls)
        began = time.monotonic()
        r = subprocess.run(["/usr/bin/wbemcli", "-nl", "-cacert", self.ca, op, url], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=30)
        return r.returncode, time.monotonic() - began, r.stdout.decode(errors="replace")


def create_session_body(filename):
    return ('<?xml version="1.0" encoding="utf-8"?><CIM CIMVERSION="2.0" DTDVERSION="2.0">'
            '<MESSAGE ID="1" PROTOCOLVERSION="1.0"><SIMPLEREQ><IMETHODCALL NAME="CreateInstance">'
            '<LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="cimv2"/></LOCALNAMESPACEPATH>'
            '<IPARAMVALUE NAME="NewInstance"><INSTANCE CLASSNAME="Tarvex_Qor_AdminSession">'
            '<PROPERTY NAME="filename" TYPE="string"><VALUE>%s</VALUE></PROPERTY></INSTANCE></IPARAMVALUE>'
            '</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>' % filename)


def peers_lost(lab):
    """How often the peers' daemon logs show c1's connection lost."""
    n = 0
    for cluster in lab.clusters[1:]:
        for node in cluster.nodes:
            try:
                with open(node.log, errors="replace") as f:
                    n += len(LOST.findall(f.read()))
            except OSError:
                pass
    return n


# --- probes ------------------------------------------------------------------

def probe_admin(t):
    print("admin: the admin-session class")
    status, text = t.call(t.guest, create_session_body("/admin/Tarvex/Cluster/ZUB_Config.cmd"), "CreateInstance")
    check(status == 200 and ACCESS_DENIED in text, "guest is refused (CIM_ERR_ACCESS_DENIED)")
    status, text = t.call(t.admin, create_session_body("/admin/Tarvex/Cluster/ZUB_Readme.txt"), "CreateInstance")
    check(status == 200 and "<INSTANCENAME" in text, "zubadmin gets a session")


def probe_log(t):
    print("log: the provider's lines in the lab's log")
    log = t.cluster.log("cimomd")
    rc, _, out = t.wbemcli(t.guest)
    check(rc != 0 and "CIM_ERR_ACCESS_DENIED" in out, "guest is refused by the provider")
    time.sleep(0.5)
    with open(log, errors="replace") as f:
        text = f.read()
    check("Attempted unauthorized access.  User: cn=guest" in text, "the refusal is in " + log)


def watch(t, name, flood):
    """Runs `flood(stop)` in a thread for FLOOD seconds while zubadmin asks
    once a second; checks the answers, memory and the peers' view."""
    lost_before = peers_lost(t.lab)
    rss_before = t.rss()
    stop = threading.Event()
    stats = {}
    th = threading.Thread(target=flood, args=(stop, stats), daemon=True)
    th.start()
    time.sleep(2)  # the flood in full swing
    times, failed, peak = [], 0, rss_before
    end = time.monotonic() + FLOOD
    while time.monotonic() < end:
        rc, took, out = t.wbemcli(t.admin)
        times.append(took)
        if rc != 0 or "zubClusterName" not in out:
            failed += 1
            print("    zubadmin failed after %.2f s: %s" % (took, out.strip()[:160]))
        peak = max(peak, t.rss())
        time.sleep(max(0, 1 - took))
    stop.set()
    th.join(60)
    time.sleep(3)
    after = t.rss()
    times.sort()
    print("  %s: %d zubadmin requests, min/median/max %.2f/%.2f/%.2f s; cimomd RSS %d MB before, peak %d MB, "
          "%d MB 3 s after; %s" % (name, len(times), times[0], times[len(times) // 2], times[-1], rss_before >> 20,
                                   peak >> 20, after >> 20, ", ".join("%s %s" % kv for kv in sorted(stats.items()))))
    check(failed == 0 and times[-1] < 2.0, "%s: every zubadmin request answered within 2 s" % name)
    check(peak < (MEMORY_BOUND << 20), "%s: cimomd stayed below %d MB (peak %d MB)" % (name, MEMORY_BOUND, peak >> 20))
    check(peers_lost(t.lab) == lost_before, "%s: no peer saw c1's connection lost" % name)
    return peak, after


def count(stats, key, lock=threading.Lock()):
    with lock:
        stats[key] = stats.get(key, 0) + 1


def in_threads(one, threads, join):
    """A flood that runs one(stop, stats) on `threads` threads, each waited
    for at most `join` seconds once the flood is stopped."""

    def flood(stop, stats):
        started = [threading.Thread(target=one, args=(stop, stats), daemon=True) for _ in range(threads)]
        for th in started:
            th.start()
        for th in started:
            th.join(join)

    return flood


def probe_trickle(t):
    print("trickle: 256 connections of guest trickling 15 MiB bodies")

    def one(stop, stats):
        head = ("POST /cimom HTTP/1.1\r\nHost: %s\r\nContent-Type: application/xml\r\nCIMOperation: MethodCall\r\n"
                "CIMMethod: CreateInstance\r\nCIMObject: root%%2Fcimv2\r\nAuthorization: %s\r\nContent-Length: %d\r\n\r\n"
                % (t.address, t.auth(t.guest), BIG)).encode()
        while not stop.is_set():
            try:
                s = t.tls_socket()
                s.sendall(head)
                count(stats, "logged-in")
                s.settimeout(0.01)
                while not stop.is_set():
                    try:
                        if s.recv(64):
                            count(stats, "answered")
                            break
                    except (socket.timeout, ssl.SSLWantReadError):
                        pass
                    s.send(b"<")
                    stop.wait(1)
                s.close()
            except (OSError, ssl.SSLError):
                count(stats, "cut")
                stop.wait(0.2)

    return watch(t, "trickle", in_threads(one, 256, 30))


def probe_idle(t):
    print("idle: 400 TCP connects that send nothing")

    def flood(stop, stats):
        socks = []
        while not stop.is_set():
            while len(socks) < 400 and not stop.is_set():
                try:
                    socks.append(socket.create_connection((t.address, CIMOM_PORT), timeout=2))
                    count(stats, "connects")
                except OSError:
                    count(stats, "refused")
                    break
            # Those the server closed are made anew.
            alive = []
            for s in socks:
                s.setblocking(False)
                try:
                    gone = s.recv(1) == b""
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    s.close()
                else:
                    alive.append(s)
            socks = alive
            stop.wait(0.1)
        for s in socks:
            s.close()

    return watch(t, "idle", flood)


def probe_bodies(t):
    print("bodies: 40 parallel 15 MiB bodies of guest")
    body = create_session_body("a" * (BIG - 600)).encode()

    def one(stop, stats):
        head = ("POST /cimom HTTP/1.1\r\nHost: %s\r\nContent-Type: application/xml\r\nCIMOperation: MethodCall\r\n"
                "CIMMethod: CreateInstance\r\nCIMObject: root%%2Fcimv2\r\nAuthorization: %s\r\nContent-Length: %d\r\n"
                "Connection: close\r\n\r\n" % (t.address, t.auth(t.guest), len(body))).encode()
        while not stop.is_set():
            try:
                s = t.tls_socket(30)
                s.sendall(head + body)
                answer = s.recv(64).decode(errors="replace")
                count(stats, answer[9:12] or "closed")
                s.close()
            except (OSError, ssl.SSLError):
                count(stats, "cut")
                stop.wait(0.2)

    return watch(t, "bodies", in_threads(one, 40, 60))


ONE_OPEN = r'''exec 3<>"$1"; printf '%s' "$2" >&3; python3 -c 'import os, sys
os.lseek(3, 0, 0)
out = b""
while True:
    b = os.read(3, 65536)
    if not b: break
    out += b
sys.stdout.write(out.decode())'; exec 3>&-'''


def probe_afs(t, writers=20, rounds=10):
    print("afs: %d concurrent writers of the one-open form" % writers)
    node = t.cluster.nodes[0]
    config = node.path(CONTROL_DIR + "/ZUB_Config.cmd")
    afsd_log = os.path.join(t.lab.logs, node.name + ".afsd.log")
    with open(afsd_log, errors="replace") as f:
        capacity_before = f.read().count("without capacity")
    right = [0]
    wrong = []
    lock = threading.Lock()

    def writer(w):
        for r in range(rounds):
            verb = "probe%02dx%02d" % (w, r)
            req = "<zubRequest><zubConfig><%s/></zubConfig></zubRequest>" % verb
            out = subprocess.run(["/bin/bash", "-c", ONE_OPEN, "probe", config, req], stdout=subprocess.PIPE,
                                 timeout=60).stdout.decode(errors="replace")
            with lock:
                if "<%s>" % verb in out:
                    right[0] += 1
                else:
                    wrong.append((verb, out[:120]))

    def reporter(stop):
        # The daemon's cluster report is larger than a result's first 4 KiB.
        req = "<zubRequest><clusterReport><getClusterReport/></clusterReport></zubRequest>"
        while not stop.is_set():
            subprocess.run(["/bin/bash", "-c", ONE_OPEN, "probe", config, req], stdout=subprocess.DEVNULL, timeout=60)
            for _ in range(3):
                subprocess.run(["/bin/bash", "-c", ONE_OPEN, "probe", config,
                                "<zubRequest><zubConfig><getResourceInfo><name>WEB1</name></getResourceInfo>"
                                "</zubConfig></zubRequest>"], stdout=subprocess.DEVNULL, timeout=60)

    stop = threading.Event()
    reporters = [threading.Thread(target=reporter, args=(stop,)) for _ in range(4)]
    for th in reporters:
        th.start()
    threads = [threading.Thread(target=writer, args=(w,)) for w in range(writers)]
    for th in threads:
        th.start()
    for th in threads:
        th.join(300)
    stop.set()
    for th in reporters:
        th.join(120)
    for verb, out in wrong[:3]:
        print("    %s read: %r" % (verb, out))
    check(not wrong and right[0] == writers * rounds,
          "each writer read its own reply (%d of %d)" % (right[0], writers * rounds))
    with open(afsd_log, errors="replace") as f:
        capacity_after = f.read().count("without capacity")
    check(capacity_after == capacity_before, "afsd logged no result text without capacity")


PROBES = {"admin": probe_admin, "log": probe_log, "trickle": probe_trickle, "idle": probe_idle,
          "bodies": probe_bodies, "afs": probe_afs}


def main(argv):
    names = argv or list(PROBES)
    for n in names:
        if n not in PROBES:
            print(__doc__)
            return 2
    lab = Lab(TOP)
    t = Target(lab)
    print("lab %s, c1 at %s; load average %s" % (lab.dir, t.address, " ".join(open("/proc/loadavg").read().split()[:3])))
    for n in names:
        PROBES[n](t)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
