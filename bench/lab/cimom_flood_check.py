#!/usr/bin/env python3
"""Nobody without rights makes the group fail c1 over (scripts/lab.sh up
first; same ZUB_LAB_DIR and ZUB_LAB_NET; run as root).

Floods against c1's object manager, one after the other, each held HOLD
seconds (default 90, longer than the failover rule's minute):

  idle        4,000 TCP connects that send nothing, from 4 processes of
              1,000 each (renewed when closed)
  handshakes  300 TLS handshakes dripped at 1 byte a second
  bodies      300 requests of guest whose bodies trickle at 1 byte a second
  admin       100 such slow bodies of zubadmin, the administrators' own user

Meanwhile one request of zubadmin and one of zubpeer (the user the peers
log in as) every 2 s, each on a new connection: every one must be answered
within 2 s (zubadmin's own only outside the admin flood: there its cap is
what answers it). After each flood, SETTLE seconds (default 40, a peer
status period and more) without it; then no peer may have logged c1's
connection changed from 0 and no failover may have been scheduled. The
object manager's threads, descriptors and memory are sampled every second
and printed; memory must stay below MEMORY_BOUND MB (default 300), threads
at most THREAD_BOUND (default 258, its bound with the lab's settings).

Every loop is bounded in count and time, and the traffic goes only to c1's
address in the lab.

  bench/lab/cimom_flood_check.py [FLOOD ...]     (default: all four)

Exit status 0 when every check held.
"""

import json
import os
import re
import select
import selectors
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import threading
import time
from collections import Counter

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labcimom  # noqa: E402
from labcimom import basic, check, failures  # noqa: E402

HOLD = int(os.environ.get("HOLD", "90"))
SETTLE = int(os.environ.get("SETTLE", "40"))
MEMORY_BOUND = int(os.environ.get("MEMORY_BOUND", "300"))
# The object manager's stated bound with the lab's settings (README):
# max_request_threads (256) request threads, the loop and the signal thread.
THREAD_BOUND = int(os.environ.get("THREAD_BOUND", "258"))
ANSWER_GOAL = 2.0
PROBE_PERIOD = 2.0
BIG = 15 << 20  # a body's announced length: it never arrives within HOLD
LOST = re.compile(r"Connection state for peer c1 changed to [1-9]")
STATE = re.compile(r"Connection state for peer c1 changed to (\d+)")
FAILOVER = re.compile(r"Scheduling migration of resources off unhealthy cluster c1\b")

def head(address, auth, length, method):
    return ("POST /cimom HTTP/1.1\r\nHost: %s\r\nContent-Type: application/xml; charset=\"utf-8\"\r\n"
            "CIMOperation: MethodCall\r\nCIMMethod: %s\r\nCIMObject: root%%2Fcimv2\r\nAuthorization: %s\r\n"
            "Content-Length: %d\r\n\r\n" % (address, method, auth, length)).encode()


# --- the floods, each in a process of its own ------------------------------------
# A child reads its settings (address, port, CA file, credentials) as JSON on
# standard input, so that no password shows on a command line, ends by itself
# after its seconds, and prints what it saw as JSON.

def child_idle(cfg, count, seconds):
    """`count` connects that send nothing, renewed when the server closes
    them; connects are started without waiting for each other."""
    target = (cfg["address"], cfg["port"])
    stats = Counter()
    sel = selectors.DefaultSelector()
    pending, held = {}, set()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now = time.monotonic()
        for _ in range(min(100, count - len(pending) - len(held))):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            rc = s.connect_ex(target)
            if rc in (0, 115):  # EINPROGRESS
                pending[s] = now
                sel.register(s, selectors.EVENT_WRITE)
            else:
                stats["connect failed (%s)" % os.strerror(rc)] += 1
                s.close()
                if rc == 99:  # EADDRNOTAVAIL: no local port left for a moment
                    break
        for key, _ in sel.select(0.1):
            s = key.fileobj
            if s in pending:
                del pending[s]
                err = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if err:
                    stats["connect failed (%s)" % os.strerror(err)] += 1
                    sel.unregister(s)
                    s.close()
                else:
                    stats["connects"] += 1
                    held.add(s)
                    sel.modify(s, selectors.EVENT_READ)
                continue
            try:
                data = s.recv(64)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            stats["answered %s" % data[9:12].decode(errors="replace") if data.startswith(b"HTTP/") else
                  "closed by the server"] += 1
            sel.unregister(s)
            held.discard(s)
            s.close()
        for s, began in list(pending.items()):
            if time.monotonic() - began > 3:
                stats["connect timed out"] += 1
                del pending[s]
                sel.unregister(s)
                s.close()
        stats["most held in one process"] = max(stats["most held in one process"], len(held))
    for s in list(pending) + list(held):
        s.close()
    return stats


def client_hello(cfg):
    """The first flight of a TLS handshake with c1, as a client sends it."""
    ctx = ssl.create_default_context(cafile=cfg["ca"])
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_hostname=cfg["address"])
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def child_trickle(cfg, count, seconds, kind):
    """`count` connections, each dripping one byte a second: a TLS handshake
    ("handshakes"), or a request body after a logged-in head ("bodies")."""
    target = (cfg["address"], cfg["port"])
    end = time.monotonic() + seconds
    stats, lock = Counter(), threading.Lock()
    ctx = ssl.create_default_context(cafile=cfg["ca"])
    hello = client_hello(cfg) if kind == "handshakes" else b""
    prefix = b"" if kind == "handshakes" else head(cfg["address"], cfg["auth"], BIG, "CreateInstance")

    def note(what):
        with lock:
            stats[what] += 1

    def one():
        while time.monotonic() < end:
            raw = s = None
            try:
                raw = socket.create_connection(target, timeout=10)
                s = ctx.wrap_socket(raw, server_hostname=cfg["address"]) if prefix else raw
                s.sendall(prefix)
                note("connected")
                sent = 0
                while time.monotonic() < end:
                    s.send(hello[sent:sent + 1] if hello else b"<")
                    sent += 1
                    if hello and sent >= len(hello):
                        sent = 0  # never reached within HOLD: hundreds of bytes
                    readable, _, _ = select.select([s], [], [], min(1.0, max(0.0, end - time.monotonic())))
                    if not readable:
                        continue
                    s.settimeout(0)
                    try:
                        data = s.recv(64)
                    except (ssl.SSLWantReadError, BlockingIOError):
                        s.settimeout(10)
                        continue  # a record of the TLS layer (a session ticket)
                    note("answered %s" % data[9:12].decode(errors="replace") if data.startswith(b"HTTP/")
                         else "closed by the server")
                    time.sleep(0.2)  # and made anew
                    break
            except (OSError, ssl.SSLError) as e:
                note("failed (%s)" % (type(e).__name__))
                time.sleep(0.2)
            finally:
                if s or raw:
                    (s or raw).close()

    threads = [threading.Thread(target=one, daemon=True) for _ in range(count)]
    for th in threads:
        th.start()
    for th in threads:
        th.join(max(0.0, end - time.monotonic()) + 15)
    return stats


def child_main(argv):
    kind, count, seconds = argv[0], int(argv[1]), float(argv[2])
    cfg = json.loads(sys.stdin.read())
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    stats = child_idle(cfg, count, seconds) if kind == "idle" else child_trickle(cfg, count, seconds, kind)
    print(json.dumps(dict(stats)))
    return 0


# --- the watcher -------------------------------------------------------------------

class Target(labcimom.CimomTarget):
    def __init__(self, lab):
        from labconf import CIMOM_PORT
        super().__init__(lab)
        self.port = CIMOM_PORT

    def sample(self):
        """(threads, RSS bytes, descriptors) of the object manager, or None."""
        pid = self.pid()
        try:
            with open("/proc/%d/status" % pid) as f:
                text = f.read()
            fds = len(os.listdir("/proc/%d/fd" % pid))
        except (OSError, TypeError):
            return None
        threads = re.search(r"^Threads:\s+(\d+)", text, re.M)
        rss = re.search(r"^VmRSS:\s+(\d+)", text, re.M)
        return (int(threads.group(1)) if threads else 0, int(rss.group(1)) * 1024 if rss else 0, fds)

    @staticmethod
    def log(node):
        try:
            with open(node.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def logs(self, clusters):
        return "\n".join(self.log(node) for cluster in clusters for node in cluster.nodes)

    def peers_lost(self):
        return len(LOST.findall(self.logs(self.lab.clusters[1:])))

    def failovers(self):
        return len(FAILOVER.findall(self.logs(self.lab.clusters)))

    def peers_see_c1(self):
        """Nodes of the peers whose last word on c1's connection is not 0."""
        bad = []
        for cluster in self.lab.clusters[1:]:
            for node in cluster.nodes:
                states = STATE.findall(self.log(node))
                if states and states[-1] != "0":
                    bad.append("%s (%s)" % (node.name, states[-1]))
        return bad


def start_children(t, kind, count, processes, seconds, user=None):
    cfg = json.dumps({"address": t.address, "port": t.port, "ca": t.ca,
                      "auth": basic(user, t.users[user]) if user else ""})
    children = []
    for _ in range(processes):
        p = subprocess.Popen([sys.executable, "-I", os.path.abspath(__file__), "--child", kind, str(count),
                              str(seconds)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        p.stdin.write(cfg)
        p.stdin.close()
        children.append(p)
    return children


def collect(children, seconds):
    stats = Counter()
    deadline = time.monotonic() + seconds
    for p in children:
        try:
            p.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.kill()  # our own child, by its handle
            p.wait()
            stats["children killed"] += 1
        # A report is a line of JSON, far below a pipe's buffer: it waits
        # there until the child's end.
        out = p.stdout.read()
        p.stdout.close()
        try:
            for k, v in json.loads(out or "{}").items():
                stats[k] = max(stats[k], v) if k == "most held in one process" else stats[k] + v
        except ValueError:
            stats["children without a report"] += 1
    return stats


def spread(times):
    if not times:
        return "none"
    return "%.2f/%.2f/%.2f s" % (min(times), statistics.median(times), max(times))


FLOODS = {  # name: (child kind, connections per process, processes, whose credentials)
    "idle": ("idle", 1000, 4, None),
    "handshakes": ("handshakes", 300, 1, None),
    "bodies": ("bodies", 300, 1, "guest"),
    "admin": ("bodies", 100, 1, "zubadmin"),
}


def run_flood(t, name):
    kind, count, processes, user = FLOODS[name]
    print("%s: %d x %d %s%s for %d s" % (name, processes, count, kind, " of " + user if user else "", HOLD),
          flush=True)
    lost_before, failovers_before = t.peers_lost(), t.failovers()
    before = t.sample()
    children = start_children(t, kind, count, processes, HOLD, user)
    samples, answers = [before], {u: [] for u in ("zubadmin", "zubpeer") if u in t.users}
    stop = threading.Event()

    def sampler():
        while not stop.wait(1.0):
            s = t.sample()
            if s:
                samples.append(s)

    def prober(user, offset):
        stop.wait(offset)
        while not stop.is_set():
            began = time.monotonic()
            answers[user].append(t.request(user))
            stop.wait(max(0.0, PROBE_PERIOD - (time.monotonic() - began)))

    threads = [threading.Thread(target=sampler, daemon=True)]
    threads += [threading.Thread(target=prober, args=(u, 2 + i), daemon=True) for i, u in enumerate(answers)]
    for th in threads:
        th.start()
    began = time.monotonic()
    stats = collect(children, HOLD + 30)
    stop.wait(max(0.0, HOLD - (time.monotonic() - began)))  # a flood that ended early: still HOLD s watched
    stop.set()
    for th in threads:
        th.join(15)
    time.sleep(SETTLE)
    after = t.sample()

    print("  flood: " + ", ".join("%s %d" % kv for kv in sorted(stats.items())))
    for user, got in answers.items():
        times = [took for ok, took, _ in got if ok]
        bad = [(took, what) for ok, took, what in got if not ok or took > ANSWER_GOAL]
        print("  %s: %d requests, %d answered, min/median/max %s%s" % (
            user, len(got), len(times), spread(times),
            "; not within %.0f s: %s" % (ANSWER_GOAL, ", ".join("%.2f s %s" % b for b in bad[:4])) if bad else ""))
        if user == "zubadmin" and user == FLOODS[name][3]:
            continue  # its own flood fills its own cap
        check(got and not bad, "%s: every %s request answered within %.0f s" % (name, user, ANSWER_GOAL))
    got = [s for s in samples if s]
    if got:
        print("  c1's object manager: threads %d before, peak %d, %s after; RSS %d MB before, peak %d MB, "
              "%s after; descriptors %d before, peak %d, %s after"
              % (got[0][0], max(s[0] for s in got), after[0] if after else "-",
                 got[0][1] >> 20, max(s[1] for s in got) >> 20, (after[1] >> 20) if after else "-",
                 got[0][2], max(s[2] for s in got), after[2] if after else "-"))
        check(max(s[1] for s in got) < MEMORY_BOUND << 20, "%s: memory below %d MB" % (name, MEMORY_BOUND))
        check(max(s[0] for s in got) <= THREAD_BOUND, "%s: at most %d threads" % (name, THREAD_BOUND))
    check(t.pid() is not None, "%s: c1's object manager still runs" % name)
    check(t.peers_lost() == lost_before, "%s: no peer logged c1's connection changed from 0" % name)
    check(t.failovers() == failovers_before, "%s: no failover scheduled off c1" % name)


def main(argv):
    if argv[:1] == ["--child"]:
        return child_main(argv[1:])
    names = argv or list(FLOODS)
    if any(n not in FLOODS for n in names):
        print(__doc__)
        return 2
    from labconf import Lab
    lab = Lab(TOP)
    t = Target(lab)
    print("lab %s, c1 at %s:%d; HOLD %d s, SETTLE %d s; load average %s" % (
        lab.dir, t.address, t.port, HOLD, SETTLE, " ".join(open("/proc/loadavg").read().split()[:3])), flush=True)
    if "zubpeer" not in t.users:
        print("  (this lab's directories have no zubpeer: the peers log in as zubadmin)")
    bad = t.peers_see_c1()
    if bad:
        print("peers do not see c1 connected at the start: %s" % ", ".join(bad))
        return 1
    for n in names:
        run_flood(t, n)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
