"""A scenario's timeline: what the watch saw, as records on one clock, shown
as text in time order and kept for the picture (labpicture.py).

Every record is a dict: "t" (seconds since the watch began), "where" (a
cluster's services "c1", a node's daemon "c1n1", or "group"), "kind", "text"
and the fields of its kind:

  cluster    master, nodes {name: state}      a cluster as first seen
  master     master, old                      its master node changed
  node       node, state                      a node's membership changed
  resource   resource, state, node            a resource's state at a cluster
  silent                                      a cluster's services do not answer
  script     line                             a resource script's line
  lab        step (kill, join, stop, resume,  the scenario's own steps
             cut, heal, migrate, other),
             nodes
  connection peer, state (a word)             a daemon's connection to a peer
  view       peer, down, seconds              a master's own health table: a
                                              peer's connection down or up
  countdown  peer, seconds, rule, origin      the failover rule's time running
  count-fell peer, origin                     every table the node holds counts
                                              the peer up again: the count ends
  minority   reached, group                   a master peer that reaches not
                                              more than half of the group: it
                                              schedules no migration
  election   elected                          a master peer elected
  failover   off                              failover scheduled off a cluster
  nofailover off                              failover found it done already
  failover-problem code
  migration  resource, source, target, status
  refused    resource, reason                 an online the node would not start
  failover-again resource, off                a failover that landed nowhere,
                                              tried again
  resumed    resource, source, target         a migration a lost daemon left,
                                              finished by the next one
  health / round                              reports and agreement rounds
  twice      resource, clusters, on           a resource in two clusters at once
  moved-nothing off, failover_t               a failover after which nothing
                                              came online elsewhere

Lines are shown a few seconds late (daemons' lines arrive in batches and carry
their own, earlier stamps), sorted by time; each node's line says whether the
node was its cluster's master then, since only the master's view counts.
"""

import json
import re
import time

import labtext

# The connection states as the management control file and `status` name them.
CONNECTION_WORDS = ["okay", "authenticating", "invalidCredentials", "cannotConnect", "notAuthorized", "unknown"]
HOLD_SECONDS = 3.0
LINE_INDENT = 28  # a printed record's text column: what follows a wrap starts there
# A failover moves something when a resource comes online elsewhere within
# this time: the scan's pause and delay, the scripts, the simulator's steps.
FAILOVER_OUTCOME_SECONDS = 30.0
# The countdown shows every this many seconds of the rule's time.
COUNTDOWN_STEP = 15

LOG_STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.(\d{3}) ")
# Perl's scalar(localtime): "Sun Dec 13 22:19:41 2026 load: ...", whole seconds.
SCRIPT_STAMP = re.compile(r"^(\w{3} \w{3} +\d+ \d\d:\d\d:\d\d \d{4}) (.*)$")
# A row of a health table, whatever the padding of its columns:
# "| c1 :  63 : nodeshare=0 |".
TABLE_ROW = re.compile(r"AffCommon\(1462\.r862\): \|\s*(\S+)\s*:\s*(-?\d+)\s*:")


# A health table as a master logs it (its own, marked "(this cluster)", or
# one it holds from a peer): its header with the originator, then a row per
# cluster with the seconds its connection has been down, then the closing line.
ANY_TABLE = re.compile(r"AffCommon\(1415\.r862\): \| '([^']*)'(\(this cluster\))?")
TABLE_END = re.compile(r"AffCommon\(1474\.r862\)")


def connection_word(state):
    state = int(state)
    return CONNECTION_WORDS[state] if 0 <= state < len(CONNECTION_WORDS) else "cannotConnect"


def table_row(line):
    """(cluster, seconds its connection is down) of a health table's row, or None."""
    m = TABLE_ROW.search(line)
    return (m.group(1), int(m.group(2))) if m else None


def log_time(line, wall0, now):
    """A daemon's line's time on the timeline's clock (its stamp has ms),
    never later than now; now when it carries none."""
    m = LOG_STAMP.match(line)
    if not m:
        return now
    wall = time.mktime(time.strptime(m.group(1), "%Y-%m-%d %H:%M:%S")) + int(m.group(2)) / 1000.0
    return min(now, wall - wall0)


def script_line(line, wall0, now):
    """(time, text) of a script's line: its stamp has whole seconds and no
    fraction, so the end of that second (a script runs after what the
    daemon logged as its cause, never before), never later than now."""
    m = SCRIPT_STAMP.match(line)
    if not m:
        return now, line
    try:
        wall = time.mktime(time.strptime(" ".join(m.group(1).split()), "%a %b %d %H:%M:%S %Y"))
    except ValueError:
        return now, line
    return min(now, wall + 1.0 - wall0), m.group(2)


# The scenario's own steps, told by their text.
LAB_STEPS = [
    (re.compile(r"\bkilled\b"), "kill"),
    (re.compile(r"\bjoins again\b"), "join"),
    (re.compile(r"link taken down"), "cut"),
    (re.compile(r"link up again"), "heal"),
    (re.compile(r"^lab: .*<migrate>|^lab: migrate request"), "migrate"),  # the request, not the reply
    (re.compile(r"object manager stopped"), "object-manager"),
    (re.compile(r"\bstopped\b"), "stop"),
    (re.compile(r"\bresumed\b|\bcontinued\b"), "resume"),
]


def lab_step(text):
    for pattern, step in LAB_STEPS:
        if pattern.search(text):
            return step
    return "other"


class HeldTables:
    """Follows the health tables the nodes log, their own and each one held
    from a peer. The failover rule decides on what the node holds: a row
    that counts a peer's connection down enters that node's count on the
    timeline (Timeline.countdown) when the node logs the table, and once
    every table the node holds counts the peer up again (a row of 0), the
    count has fallen (Timeline.count_fell). A cluster's row about itself is
    no count of the others'."""

    def __init__(self, timeline):
        self.timeline = timeline
        self.origin = {}   # node -> originator of the table it is logging
        self.own = set()   # nodes logging their own table
        self.counts = {}   # (node, peer) -> {originator: its table's last count}

    def line(self, node, text, when):
        """None for a line outside a table; True for a table's other lines;
        for a row of another cluster (peer, seconds, time, own table)."""
        m = ANY_TABLE.search(text)
        if m:
            self.origin[node] = m.group(1)
            if m.group(2):
                self.own.add(node)
            else:
                self.own.discard(node)
            return True
        if node not in self.origin:
            return None
        if TABLE_END.search(text):
            self.origin.pop(node, None)
            self.own.discard(node)
            return True
        row = table_row(text)
        if not row:
            return True
        peer, seconds = row
        origin = self.origin[node]
        if peer in (self.timeline.cluster_of.get(node), origin):
            return True
        at = when()
        counts = self.counts.setdefault((node, peer), {})
        counting = any(counts.values())
        counts[origin] = seconds
        if seconds != 0:
            self.timeline.countdown(at, node, peer, seconds, origin)
        elif counting and not any(counts.values()):
            self.timeline.count_fell(at, node, peer, origin)
        return peer, seconds, at, node in self.own


def check_word(ok):
    """A check's mark: ok, FAIL, or not judged (None: the scenario could not
    watch all that the check needs; its text says how much it saw)."""
    return "ok  " if ok else "FAIL" if ok is False else "not judged:"


def verdict(checks):
    """A scenario's verdict from its checks: "passed", "FAILED" (any check
    failed), "not judged" (none failed, one could not be judged), or ""."""
    if not checks:
        return ""
    oks = [ok for ok, _ in checks]
    return "FAILED" if False in oks else "not judged" if None in oks else "passed"


def rule_episodes(doc):
    """Each stretch in which a node counted a peer's connection down for the
    failover rule, from the timeline document (Timeline.document): dicts of
    node, peer, notice (the node's last lost connection to the peer before
    its count showed, else the count's first record), began (when the
    count began: the first record's time less its seconds), met (when a
    table it held reached the rule, or None), fell (when the count ended,
    or None while it ran at the end). A count ends where every table the
    node holds counts the peer up again ("count-fell"); a timeline recorded
    before those records ends it at the node's own table ("view" up)."""
    rule = doc.get("rule_seconds") or 0
    ends = doc.get("rule_ends", "view")
    records = doc["records"]
    episodes, open_, fell = [], {}, {}
    for r in records:
        key = (r["where"], r.get("peer"))
        if r["kind"] == "countdown":
            e = open_.get(key)
            if e is None:
                lost = [x["t"] for x in records if x["kind"] == "connection" and x["where"] == r["where"]
                        and x.get("peer") == r["peer"] and x.get("state") != "okay"
                        and fell.get(key, float("-inf")) <= x["t"] <= r["t"]]
                e = open_[key] = {"node": key[0], "peer": key[1], "notice": max(lost) if lost else r["t"],
                                  "began": r["t"] - (r.get("seconds") or 0), "met": None, "fell": None}
                episodes.append(e)
            if rule and e["met"] is None and (r.get("seconds") or 0) >= rule:
                e["met"] = r["t"]
        elif key in open_ and (r["kind"] == ends == "count-fell" or
                               r["kind"] == ends == "view" and not r.get("down")):
            open_.pop(key)["fell"] = fell[key] = r["t"]
    return episodes


class Timeline:
    """The records of one watch, printed as they become due."""

    def __init__(self, clusters, wall0, quiet=False, rule_seconds=None, out=None):
        self.clusters = {c: list(nodes) for c, nodes in clusters.items()}
        self.cluster_of = {n: c for c, nodes in clusters.items() for n in nodes}
        self.wall0 = wall0
        self.quiet = quiet
        self.rule_seconds = rule_seconds
        self.out = out or (lambda line: print(line, flush=True))
        self.records = []
        self.shown = 0               # records[:shown] (in time order) are printed
        self.pending = []            # failovers whose outcome is not known yet
        self.countdown_shown = {}    # (node, peer) -> last step shown

    # --- collecting ------------------------------------------------------------------

    def add(self, t, where, kind, text, **fields):
        record = dict(fields, t=round(t, 3), where=where, kind=kind, text=text)
        if kind == "lab":
            record.setdefault("step", lab_step(text))
            record.setdefault("nodes", [n for n in self.cluster_of if re.search(r"\b%s\b" % n, text)])
        # Kept in time order; a late line (a batch of a daemon's log) goes
        # where it belongs among the ones not yet shown.
        i = len(self.records)
        while i > self.shown and self.records[i - 1]["t"] > record["t"]:
            i -= 1
        self.records.insert(i, record)
        if kind == "failover":
            self.pending.append(record)
        return record

    def countdown(self, t, node, peer, seconds, origin=None):
        """A health table that `node` holds (its own, or `origin`'s) counts
        `peer` down for `seconds`: the rule's time as that node knows it,
        shown every COUNTDOWN_STEP seconds of it and when it reaches the
        rule. A table that counts less than one held before adds nothing."""
        key = (node, peer)
        rule = self.rule_seconds
        best = self.countdown_shown.get(key, -1)
        if seconds <= best:
            return
        self.countdown_shown[key] = seconds
        reached = rule and seconds >= rule > best
        if not reached and best >= 0 and seconds // COUNTDOWN_STEP == best // COUNTDOWN_STEP:
            return
        held = "" if origin in (None, self.cluster_of.get(node)) else " (%s's table)" % origin
        text = ("failover rule: %s down %d s of its %d s%s" % (peer, seconds, rule, held) if rule
                else "failover rule: %s down %d s%s" % (peer, seconds, held))
        self.add(t, node, "countdown", text, peer=peer, seconds=seconds, rule=rule, origin=origin)

    def count_fell(self, t, node, peer, origin=None):
        """Every table `node` holds counts `peer` up again: the rule's count
        that ran ends (a later count starts anew)."""
        self.countdown_shown.pop((node, peer), None)
        held = "" if origin in (None, self.cluster_of.get(node)) else " (%s's table)" % origin
        self.add(t, node, "count-fell", "failover rule: %s's count fell to 0%s" % (peer, held), peer=peer,
                 origin=origin)

    def _outcomes(self, now):
        """A failover moves something when a resource that ran in the
        cluster it leaves comes online elsewhere in time. The others get a
        record of their own saying so (and the failover a mark): as soon as
        that cluster never ran one, else once the time is up."""
        for f in list(self.pending):
            ran = {r["resource"] for r in self.records if r["kind"] == "resource" and r["where"] == f["off"]
                   and r.get("state") == "running" and r["t"] <= f["t"]}
            moved = any(r["kind"] == "resource" and r.get("state") == "running" and r["resource"] in ran
                        and r["where"] != f["off"] and f["t"] <= r["t"] <= f["t"] + FAILOVER_OUTCOME_SECONDS
                        for r in self.records)
            if moved:
                f["moved"] = True
                self.pending.remove(f)
            elif not ran and now >= f["t"]:
                f["moved"] = False
                self.pending.remove(f)
                self.add(f["t"], f["where"], "moved-nothing",
                         "failover off %s at %.1f s moves nothing (no resource ran there)" % (f["off"], f["t"]),
                         off=f["off"], failover_t=f["t"])
            elif now >= f["t"] + FAILOVER_OUTCOME_SECONDS:
                f["moved"] = False
                self.pending.remove(f)
                self.add(f["t"] + FAILOVER_OUTCOME_SECONDS, f["where"], "moved-nothing",
                         "failover off %s at %.1f s moved nothing (no resource online elsewhere within %d s)"
                         % (f["off"], f["t"], FAILOVER_OUTCOME_SECONDS), off=f["off"], failover_t=f["t"])

    # --- showing -----------------------------------------------------------------------

    def master_at(self, cluster, t):
        master = None
        for r in self.records:
            if r["t"] > t:
                break
            if r["where"] == cluster and r["kind"] in ("cluster", "master"):
                master = r.get("master")
        return master

    def who(self, record):
        where = record["where"]
        cluster = self.cluster_of.get(where)
        if cluster:
            return "%s (%s)" % (where, "master" if self.master_at(cluster, record["t"]) == where else "not master")
        if where in self.clusters:
            return where + " services"
        return where

    def line(self, record):
        text = record["text"]
        if record["kind"] == "failover" and record.get("moved") is False:
            text += " -- moved nothing"
        return "%7.1f s  %-18s %s" % (record["t"], self.who(record), text)

    def flush(self, now, everything=False):
        """Prints the records that are due: older than HOLD_SECONDS, or all."""
        due = now if everything else now - HOLD_SECONDS
        self._outcomes(float("inf") if everything else due)
        while self.shown < len(self.records) and (everything or self.records[self.shown]["t"] <= due):
            if not self.quiet:
                self.out(labtext.fit(self.line(self.records[self.shown]), indent=LINE_INDENT))
            self.shown += 1

    @staticmethod
    def legend():
        return ("time: seconds since the watch began (every source on this clock); who: a cluster's "
                "services (c1 services), a node's daemon with whether it was its cluster's master then "
                "(only the master's view counts for failover), or the group")

    # --- keeping -----------------------------------------------------------------------

    def document(self, scenario, end, result=None):
        """What the picture is drawn from; also the test's fixture format."""
        return {"scenario": scenario, "started": self.wall0, "end": round(end, 3), "clusters": self.clusters,
                "rule_seconds": self.rule_seconds, "rule_ends": "count-fell", "records": self.records,
                "result": result or {}}

    def write(self, base, scenario, end, result=None):
        """base.txt (the sorted timeline) and base.json (the records)."""
        with open(base + ".txt", "w") as f:
            f.write("scenario %s, begun %s\n%s\n\n" % (
                scenario, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(self.wall0)), self.legend()))
            for r in self.records:
                f.write(self.line(r) + "\n")
            for text in (result or {}).get("figures", []):
                f.write("  %s\n" % text)
            for ok, text in (result or {}).get("checks", []):
                f.write("  %s %s\n" % (check_word(ok), text))
            checks = (result or {}).get("checks", [])
            if checks:
                f.write("  %s\n" % verdict(checks))
        with open(base + ".json", "w") as f:
            json.dump(self.document(scenario, end, result), f, indent=1)


def save(lab, scenario, timeline, end, result):
    """The scenario's timeline as text, records and picture in the lab's
    scenarios/ folder; the paths written."""
    import os
    folder = os.path.join(lab.dir, "scenarios")
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, "%s-%s" % (scenario, time.strftime("%Y%m%d-%H%M%S", time.localtime(timeline.wall0))))
    outcome = {"figures": list(result.figures), "checks": list(result.checks)}
    timeline.write(base, scenario, end, outcome)
    paths = [base + ".txt", base + ".json"]
    try:
        import labpicture
    except ImportError as e:  # the lab's packages are missing: the text stays
        paths.append("(no picture: %s; scripts/install-deps.sh installs python3-matplotlib)" % e)
        return paths
    try:
        paths += labpicture.draw(timeline.document(scenario, end, outcome), base)
    except Exception as e:  # a picture that cannot be drawn must not cost the scenario's result
        paths.append("(no picture: %r; scripts/lab/labpicture.py %s.json BASE tries again)" % (e, base))
    return paths
