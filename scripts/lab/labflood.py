"""node-down under a flood of wrong passwords: c1's master node killed
while addresses that are no cluster's guess the passwords of the peers'
user and of zubadmin at c1's object manager (guesser.py), from before the
kill until no failover could follow unseen.

What must hold, from the peers' logs: no peer is ever refused its login
(connection state 2) or answered 503 by c1, and c1's connection changes at
a peer only while c1's address moves to the new master (a refresh that
lands in the move finds nothing listening, reads 3 and is back at 0 at the
next one: node-down's own check bounds it to a refresh); from the watch:
nothing fails over (node-down's checks); and zubadmin, who logged in once
before, gets in at the new object manager while the flood fills the login
turns there.

It shares the watch and the steps of labscenario.py.
"""

import os
import re
import subprocess
import sys
import threading
import time

import labcimom
import labfiles
import labscenario as S
import labtimeline
from labconf import CIMOM_PORT, PEER_USER, LabError

HERE = os.path.dirname(os.path.abspath(__file__))
FLOOD_USERS = (PEER_USER, "zubadmin")
# Sources 127.<net>.250.1-8: in the lab's loopback range, no cluster's
# address (those are 127.<net>.<cluster>.1; the daemons connect from
# 127.0.0.1).
FLOOD_SOURCES = 8
FLOOD_CONNECTIONS = 6  # per source and user: 96 guesses on their way at once
# The flood's own end beyond node-down's longest watch, only an outer
# bound: the scenario stops it after the watch and the rejoin.
FLOOD_MORE_SECONDS = 240
# Outer bounds of what the scenario waits for: the flood turned away at c1
# (a few seconds: eight turns at once, then four a second), the new object
# manager listening after the move.
ENGAGE_SECONDS = 60
LISTEN_SECONDS = 30
ADMIN_SECONDS = 30
# A peer's attempt refused while the address moved may be logged a little
# after the new object manager listens on a busy machine. A 503 or a
# refused login is judged on its own, whenever it comes.
MOVE_SLACK_SECONDS = 10

BUSY = re.compile(r"PeerStatusWork\(97\.r862\): Cluster c1 is busy \(HTTP 503\)")
TABLE_FAILED = re.compile(r"HealthTableWork\(130\.r862\): Status of health table work: cluster=c1,")
LISTENING = re.compile(r"cimomd info: listening on ")
REMEMBERED = re.compile(r"cimomd info: login memory \S+: (\d+) logins remembered")
TABLE_FROM = re.compile(r"AffCommon\(1415\.r862\): \| '([^']+)' : Sequence number")


class Flood:
    """guesser.py against c1's object manager; its answers as they come:
    (unix time, user, HTTP status or what failed)."""

    def __init__(self, lab, target):
        self.sources = ["127.%d.250.%d" % (lab.net, i) for i in range(1, FLOOD_SOURCES + 1)]
        argv = [sys.executable, "-I", os.path.join(HERE, "guesser.py"), "--address", target.address,
                "--port", str(CIMOM_PORT), "--ca", target.ca, "--seconds", str(S.NODE_DOWN_WATCH_SECONDS + FLOOD_MORE_SECONDS),
                "--connections", str(FLOOD_CONNECTIONS)]
        for source in self.sources:
            argv += ["--source", source]
        for user in FLOOD_USERS:
            argv += ["--user", user]
        self.answers = []
        self.lock = threading.Lock()
        self.began = time.time()
        self.p = subprocess.Popen(argv, env=lab.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.p.stdout:
            f = line.split()
            if len(f) == 3:
                with self.lock:
                    self.answers.append((float(f[0]), f[1], f[2]))

    def stop(self):
        """Ends the flood (our own child, by its handle); its end time."""
        if self.p.poll() is None:
            self.p.terminate()
        try:
            self.p.wait(30)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.reader.join(10)
        return time.time()

    def turned_away(self, user, since):
        """Whether a guess for `user` was answered 503 after unix time `since`."""
        with self.lock:
            return any(t >= since and u == user and what == "503" for t, u, what in self.answers)

    def counts(self, since=0.0):
        """The answers since unix time `since`, by what came back."""
        with self.lock:
            got = {}
            for t, _, what in self.answers:
                if t >= since:
                    got[what] = got.get(what, 0) + 1
        return got


def _words(counts):
    return ", ".join("%s %d" % kv for kv in sorted(counts.items())) or "none"


def scenario_node_down_flood(lab, watch, result):
    """node-down while eight addresses outside the group guess the peers'
    user's and zubadmin's passwords at c1's object manager: no peer is
    refused or answered 503 by c1, none counts c1 down beyond its address's
    move, nothing fails over, and zubadmin, logged in once before, gets in
    at the new master during the flood."""
    if lab.netns:
        raise LabError("node-down-flood guesses from the lab's loopback addresses: it needs a lab up without "
                       "--netns")
    c1 = S._cluster(lab, "c1")
    mine = S._starting_layout(lab, watch, "node-down-flood")
    S._wait_peers_know(lab, watch, c1, mine)
    target = labcimom.CimomTarget(lab)
    peers = [n for c in lab.clusters if c is not c1 for n in c.nodes]
    peer_logs = {n.name: labfiles.Tail(n.log) for n in peers}
    cimom_log = labfiles.Tail(c1.log("cimomd"))

    ok, took, what = target.request("zubadmin")
    watch.note(c1.name, "lab: zubadmin logs in (%s in %.2f s)" % (what, took))
    result.check(ok, "zubadmin logs in at c1's object manager before the flood (%s)" % what)

    flood = Flood(lab, target)
    began = watch.note("group", "lab: wrong passwords for %s from %s-%s, %d connections at once" % (
        " and ".join(FLOOD_USERS), flood.sources[0], flood.sources[-1].rsplit(".", 1)[1],
        len(flood.sources) * len(FLOOD_USERS) * FLOOD_CONNECTIONS))
    move = {}
    try:
        engaged = watch.run_for(ENGAGE_SECONDS, lambda: all(flood.turned_away(u, flood.began) for u in FLOOD_USERS))
        result.check(engaged, "c1 turns the guesses away unchecked (503) for %s" % " and ".join(FLOOD_USERS))

        def listening_since(asked):
            for line in cimom_log.lines():
                at = labtimeline.log_time(line, watch.wall0, watch.now())
                if at < asked:
                    continue
                if LISTENING.search(line):
                    move.setdefault("listening", at)
                m = REMEMBERED.search(line)
                if m:
                    move.setdefault("remembered", int(m.group(1)))
            return "listening" in move

        def moved():
            if not watch.run_for(LISTEN_SECONDS, lambda: listening_since(move["asked"])):
                result.check(False, "c1's new object manager listens (its log: %s)" % c1.log("cimomd"))
                return
            held = move["listening"]
            result.figure("c1's new object manager listened %.1f s after the kill was asked, %s" % (
                held - move["asked"], "remembering %d logins" % move["remembered"] if "remembered" in move
                else "its login memory not logged"))
            # The new object manager turns zubadmin's guesses away: new
            # credentials for that name would wait or be turned away too.
            filled = watch.run_for(ENGAGE_SECONDS, lambda: flood.turned_away("zubadmin", watch.wall0 + held))
            ok, took, what = target.request("zubadmin", timeout=ADMIN_SECONDS)
            at = watch.note(c1.name, "lab: zubadmin asks the new object manager (%s in %.2f s)" % (what, took))
            result.figure("zubadmin at c1's new object manager, %.1f s after it listened: %s in %.2f s" % (
                at - held, what, took))
            result.check(filled, "the new object manager turns zubadmin's guesses away (503)")
            result.check(ok, "zubadmin, logged in once before, gets in at the new object manager during the flood")

        # The kill's record comes once the simulator answered it, which may
        # be after the move on a busy machine: the move counts from the ask.
        move["asked"] = watch.now()
        S._node_down(lab, watch, result, mine, moved)
    finally:
        ended = flood.stop()
    watch.note("group", "lab: wrong passwords end")
    seconds = ended - flood.began
    counts = flood.counts()
    total = sum(counts.values())
    result.figure("guesses: %d in %.0f s (%.1f a second) from %d addresses: %s" % (
        total, seconds, total / seconds if seconds else 0, len(flood.sources), _words(counts)))
    if "listening" in move:
        result.figure("guesses at the new object manager: %s" % _words(flood.counts(watch.wall0 + move["listening"])))
    _judge_peers(lab, watch, result, peer_logs, move, began)
    _first_tables(lab, watch, result, c1, move)


def _judge_peers(lab, watch, result, peer_logs, move, began):
    """The peers' lines about c1 while flooded: the verdicts and a figure."""
    changes, busy, refused, outside = [], [], [], []
    start = move.get("asked")
    end = move["listening"] + MOVE_SLACK_SECONDS if "listening" in move else None
    for name, tail in sorted(peer_logs.items()):
        for line in tail.lines():
            at = labtimeline.log_time(line, watch.wall0, watch.now())
            if at < began:
                continue
            m = S.CONNECTION.search(line)
            state = m.group(2) if m and m.group(1) == "c1" else None
            if state is not None:
                changes.append("%s %s at %.1f s" % (name, state, at))
                if state == "2":
                    refused.append("%s at %.1f s" % (name, at))
            if (state is not None and state != "0") or TABLE_FAILED.search(line):
                if start is None or end is None or not start <= at <= end:
                    outside.append("%s at %.1f s: %s" % (name, at, line.split(": ", 1)[-1][:80]))
            if BUSY.search(line):
                busy.append("%s at %.1f s" % (name, at))
    result.figure("peers' connection lines about c1 from the flood's start: %s" % (
        "; ".join(changes) if changes else "none"))
    result.check(not refused, "no peer is refused its login at c1 (state 2)%s" % (
        ": " + "; ".join(refused) if refused else ""))
    result.check(not busy, "no peer is answered 503 by c1%s" % (": " + "; ".join(busy) if busy else ""))
    window = ("%.1f-%.1f s" % (start, end)) if start is not None and end is not None else "not seen"
    result.check(not outside and end is not None, "c1's connection changes at a peer only while its address moves "
                 "(%s)%s" % (window, ": " + "; ".join(outside) if outside else ""))


def _first_tables(lab, watch, result, c1, move):
    """When the new master first processed a health table of each peer after
    its object manager listened: the peers' first logins there."""
    if "listening" not in move:
        return
    master = S._master_node(lab, c1, watch)
    try:
        with open(master.log, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    first = {}
    for line in lines:
        m = TABLE_FROM.search(line)
        if not m or m.group(1) == c1.name:
            continue
        at = labtimeline.log_time(line, watch.wall0, watch.now())
        if at >= move["listening"]:
            first.setdefault(m.group(1), at)
    result.figure("first health table of each peer at c1's new master %s: %s" % (master.name, ", ".join(
        "%s %.1f s after the object manager listened" % (c, at - move["listening"])
        for c, at in sorted(first.items())) or "none"))


SCENARIOS = {
    "node-down-flood": scenario_node_down_flood,
}
