"""`scenario NAME`: a scripted scenario against the running lab, printing a
timeline (what happened when, per cluster) and its result.

The timeline comes from watching, twice a second, what each cluster's
simulator says (membership, master node, every resource's state and node),
the lines the resources' scripts write on each node, and the lines of the
daemons' logs that tell of health reports, agreement rounds, elections and
migrations. A resource counts as online in a cluster while that cluster's
simulator has it running; the watch also measures every stretch of time in
which a resource runs in two clusters at once, and what the clusters
decide (elections, failover, resources going online or offline).
"""

import os
import re
import signal
import time

import labchecks
import labfiles
import labflood
import labnetns
import labonecopy
import labresource
import labtext
import labproc as P
import labstatus
import labtimeline
import labvek
from labconf import CIMOM_PORT, CONTROL_DIR, PID_FILE, SCRIPT_LOG, LabError

SAMPLE_SECONDS = 0.5
# The start check asks services that do not answer again within this
# time, each try with its own limit, a short pause between tries: on a
# busy machine a simulator may answer late, and a scenario refused for
# that would report a fault that is not there.
START_CHECK_SECONDS = 60
START_TRY_SECONDS = 20
START_PAUSE_SECONDS = 3
# Failover acts on a check every 10 s and a round of at most 13 s; a
# settle time beyond both shows whether anything more happens.
SETTLE_SECONDS = 45
MIGRATION_POLL_SECONDS = 10  # a migration's poll of the resource's state
ONLINE_WAIT_SECONDS = 180  # kill to online at a peer: timers, monitors' sleep, the online itself
# The cut to the peers' onlines: noticing the lost connection (40 to 110 s
# in the lab), the failover rule's minute, a check every 10 s, a round of
# at most 13 s, the online itself; then a short look at what follows.
PARTITION_WAIT_SECONDS = 300
PARTITION_LINGER_SECONDS = 5
# After the heal the group counts as settled once nothing has changed (a
# connection, an election's result, a failover, a resource on or off) for
# this long: beyond a failover check and a round.
HEAL_QUIET_SECONDS = 25
HEAL_WAIT_SECONDS = 120
# A master refreshes its view of the peers this often: after the heal the
# cluster that owes an offline learns within it that the source is back.
STATUS_REFRESH_SECONDS = 30
UNTIMED_OFFLINE_SECONDS = 10  # the unload scripts and the services' offline step
HEAL_SLACK_SECONDS = 5  # the calls over the link and the watch's own sampling
# Every member node's status engine agrees with the simulators within two
# refreshes (a non-master node takes the master's word at its next query).
CACHE_AGREE_SECONDS = 2 * STATUS_REFRESH_SECONDS + 15
# node-down holds the node down until no failover off c1 can follow
# unseen (a peer's count, the rule, the check, the round, the online); a
# count that runs longer than this is judged no further.
NODE_DOWN_WATCH_SECONDS = 360
FAILOVER_CHECK_SECONDS = 10  # a master applies the rules at this interval
ROUND_SECONDS = 13  # an agreement round's time-out
# A peer may miss c1 for one refresh while its address moves, never for
# the rule's minute.
ADDRESS_MOVE_SECONDS = 5
# dest-down: each step of the online at the destination takes this long,
# so that its master can be killed in the middle of it.
DEST_DOWN_CHANGE_MS = 8000
FALLBACK_WAIT_SECONDS = 2 * 300 + 120  # an online's and an offline's wait, the polls
# source-daemon-down: seconds into the migration at which c1's master
# daemon is killed (in the source's offline, and around its end).
SOURCE_KILL_DELAYS = (3, 8)

CONNECTION = re.compile(r"Connection state for peer (\S+) changed to (\d+)")
ELECTED = re.compile(r"New master peer: (\S+)")
FAILOVER = re.compile(r"Scheduling migration of resources off unhealthy cluster (\S+)")
FAILOVER_PROBLEM = re.compile(r"Problem scheduling migration of resources : (-?\d+)")
FAILOVER_DONE = re.compile(r"Resources already migrated off unhealthy cluster: (\S+)")
MIGRATING = re.compile(r"Migrating resource '([^']*)' from '([^']*)' to '([^']*)':\s+Status (-?\d+)")
# A migration whose online failed: the resource brought back at its source,
# or left offline there while the destination may still be starting it.
FALLBACK = re.compile(r"Online of resource (\S+) at cluster (\S+) failed(?::|,? and|, but).*?(bringing it back|leaving "
                      r"it offline|not bringing it back) (?:online )?at source cluster ([^\s.]+)")
# A migration that its daemon did not finish, taken up by the next one.
RESUMED = re.compile(r"The migration of resource (\S+) from cluster (\S+) to cluster (\S+) ended with the daemon")
# A master peer that reaches not more than half of the group: its rule may
# hold, it moves nothing.
MINORITY = re.compile(r"Cluster (\S+) reaches (\d+) of the group's (\d+) clusters, not more than half")
# A failover whose online did not land, tried again at the next round.
FAILOVER_AGAIN = re.compile(r"Resource (\S+), failed over off cluster (\S+), runs nowhere")
# Daemon log lines worth a place on the timeline: pattern, text, and whether
# only a change of the text (per node) is shown.
LOG_EVENTS = [
    (re.compile(r"UpdateClusterHealth: clusterName=(\S+), monitorName=(\S+), health=(-?\d+)"),
     lambda m: "health of %s reported by %s: %s" % (m.group(1), m.group(2), m.group(3)), True),
    (re.compile(r"Creating a new bucket: (\S+)"), lambda m: "round %s opened" % m.group(1), False),
    (re.compile(r"Bucket for '([^']*)' round is full"), lambda m: "round %s complete" % m.group(1), True),
    (re.compile(r"Bucket for '([^']*)' round is timed out"), lambda m: "round %s timed out" % m.group(1), True),
    (CONNECTION, lambda m: "connection to %s: %s" % (m.group(1), labtimeline.connection_word(m.group(2))), True),
    (ELECTED, lambda m: "elected master peer %s" % m.group(1), True),
    (FAILOVER, lambda m: "failover: moving the resources off %s" % m.group(1), False),
    (FAILOVER_PROBLEM, lambda m: "failover: migration not scheduled (%s)" % m.group(1), False),
    (FAILOVER_DONE, lambda m: "failover: resources already moved off %s (moves nothing)" % m.group(1), True),
    (MINORITY, lambda m: "failover: %s reaches %s of the group's %s clusters, not more than half: schedules no "
                         "migration" % (m.group(1), m.group(2), m.group(3)), True),
    (MIGRATING, lambda m: "migrating %s%s to %s (status %s)" % (
        m.group(1), " from " + m.group(2) if m.group(2) else "", m.group(3), m.group(4)), False),
    (FALLBACK, lambda m: "online of %s at %s failed: %s at %s" % (
        m.group(1), m.group(2), "bringing it back" if m.group(3) == "bringing it back" else "leaving it offline",
        m.group(4)), False),
    (RESUMED, lambda m: "finishing the migration of %s to %s that the last daemon left" % (m.group(1), m.group(3)),
     False),
    (FAILOVER_AGAIN, lambda m: "failover of %s off %s tried again: it runs nowhere" % (m.group(1), m.group(2)),
     False),
    (labresource.NOT_ONLINING, lambda m: "online of %s refused: %s" % (
        m.group(1), labresource.refusal_words(m.group(0))), False),
]
# What the clusters notice and decide, as against what they report, by
# kind: the partition scenario measures these, and calls the group settled
# once they stop.
DECISIONS = {CONNECTION: "view", ELECTED: "election", FAILOVER: "failover", FAILOVER_PROBLEM: "failover",
             FALLBACK: "fallback", FAILOVER_AGAIN: "failover"}
# Each log event's record on the timeline: its kind and fields (labtimeline).
LOG_RECORDS = {
    CONNECTION: lambda m: ("connection", {"peer": m.group(1), "state": labtimeline.connection_word(m.group(2))}),
    ELECTED: lambda m: ("election", {"elected": m.group(1)}),
    FAILOVER: lambda m: ("failover", {"off": m.group(1)}),
    FAILOVER_DONE: lambda m: ("nofailover", {"off": m.group(1)}),
    MINORITY: lambda m: ("minority", {"reached": int(m.group(2)), "group": int(m.group(3))}),
    FAILOVER_PROBLEM: lambda m: ("failover-problem", {"code": int(m.group(1))}),
    MIGRATING: lambda m: ("migration", {"resource": m.group(1), "source": m.group(2), "target": m.group(3),
                                        "status": int(m.group(4))}),
    FALLBACK: lambda m: ("fallback", {"resource": m.group(1), "destination": m.group(2), "source": m.group(4),
                                      "back": m.group(3) == "bringing it back"}),
    RESUMED: lambda m: ("resumed", {"resource": m.group(1), "source": m.group(2), "target": m.group(3)}),
    FAILOVER_AGAIN: lambda m: ("failover-again", {"resource": m.group(1), "off": m.group(2)}),
    labresource.NOT_ONLINING: lambda m: ("refused", {"resource": m.group(1),
                                                     "reason": labresource.refusal_words(m.group(0))}),
}
HEALTH_TABLE = re.compile(r"Processing health table:")



def rule_seconds():
    """The lab's failover rule's time: its connection construct's minutes."""
    import labup
    m = re.search(r"<value>(\d+)</value>", labup.FAILOVER_RULE)
    return 60 * int(m.group(1)) if m else None


def vek_read(lab, cluster, limit=10):
    """({"master", "nodes": {name: state}, "resources": {name: (state,
    node or "-")}} from the simulator, None), or (None, what came back
    instead, briefly) when it does not answer within `limit` seconds."""
    try:
        view = labvek.read_state(cluster.vek_socket, limit)
    except labvek.NoAnswer as e:
        return None, str(e)[:80]
    view["resources"] = {name: (state, node or "-") for name, (state, node) in view["resources"].items()}
    return view, None


class Watch:
    """The timeline of the lab from its creation on."""

    def __init__(self, lab, quiet=False):
        self.lab = lab
        self.quiet = quiet
        self.t0 = time.monotonic()
        self.wall0 = time.time()
        self.events = []           # (seconds, where, text)
        self.views = {}            # cluster name -> last vek_read view
        self.running = {}          # resource -> set of clusters where it runs
        self.twice_since = {}      # resource -> start of the current stretch in two clusters
        self.twice = {}            # resource -> [(start, end)] of finished stretches
        self.first_online = {}     # (resource, cluster) -> first time seen running
        self.where_since = {}      # resource -> when it began to run where it runs now
        self.master_since = {}     # cluster -> when its master node last changed
        self.tables = {}           # cluster name -> health tables processed
        self.decisions = []        # (seconds, cluster, kind, text): elections, failover, state changes
        self.elections = []        # (seconds, cluster, master peer): every election, same result or not
        self.sees_down = {}        # (cluster, peer) -> whether its own table shows the peer's connection down
        self.silent_why = {}       # cluster name -> what its services' last try gave instead of an answer
        self.last_log_text = {}
        self.timeline = labtimeline.Timeline({c.name: [n.name for n in c.nodes] for c in lab.clusters},
                                             self.wall0, quiet, rule_seconds())
        self.held = labtimeline.HeldTables(self.timeline)
        self.scripts = {n.name: labfiles.Tail(n.path(SCRIPT_LOG)) for n in lab.nodes}
        self.logs = {n.name: labfiles.Tail(n.log) for n in lab.nodes}
        self.sample(initial=True)

    def now(self):
        return time.monotonic() - self.t0

    def note(self, where, text, at=None, kind="lab", **fields):
        """Adds a record; its time on the timeline's clock (now when not
        given), as the record keeps it: figures measured from it match it."""
        at = round(self.now() if at is None else at, 3)
        self.events.append((at, where, text))
        self.timeline.add(at, where, kind, text, **fields)
        return at

    def sample(self, initial=False, limit=10):
        # One moment for every cluster's answer: the records of what changed
        # and the watch's own reckoning (first online, two at once) share it.
        shown = [(cluster, vek_read(self.lab, cluster, limit)) for cluster in self.lab.clusters]
        at = round(self.now(), 3)
        for cluster, (view, why) in shown:
            old = self.views.get(cluster.name)
            if view is None:
                self.silent_why[cluster.name] = why
                if old is not None or initial:
                    self.note(cluster.name, "cluster services not answering", kind="silent", at=at)
                self.views[cluster.name] = None
                continue
            if initial or old is None:
                self.note(cluster.name, "master %s; nodes %s" % (view["master"] or "none", ", ".join(
                    "%s %s" % kv for kv in sorted(view["nodes"].items()))), kind="cluster", at=at, master=view["master"],
                    nodes=dict(view["nodes"]))
                for name, (state, node) in sorted(view["resources"].items()):
                    self.note(cluster.name, "%s %s%s" % (name, state, " on " + node if node not in (None, "-") else ""),
                              kind="resource", at=at, resource=name, state=state, node=node)
            else:
                if view["master"] != old["master"]:
                    self.master_since[cluster.name] = at
                    self.note(cluster.name, "master %s -> %s" % (old["master"] or "none", view["master"] or "none"),
                              kind="master", at=at, master=view["master"], old=old["master"])
                for name, state in sorted(view["nodes"].items()):
                    if old["nodes"].get(name) != state:
                        self.note(cluster.name, "node %s %s -> %s" % (name, old["nodes"].get(name), state),
                                  kind="node", at=at, node=name, state=state)
                for name, (state, node) in sorted(view["resources"].items()):
                    if old["resources"].get(name) != (state, node):
                        self.note(cluster.name, "%s %s%s" % (
                            name, state, " on " + node if node not in (None, "-") else ""),
                            kind="resource", at=at, resource=name, state=state, node=node)
                        was = old["resources"].get(name, (None,))[0]
                        if (state == "running") != (was == "running"):
                            self.decisions.append((at, cluster.name, "online" if state == "running" else "offline",
                                                   "%s %s" % (name, state)))
            self.views[cluster.name] = view
        self._count_running(at)
        for node in self.lab.nodes:
            for line in self.scripts[node.name].lines():
                if not initial:
                    at, text = labtimeline.script_line(line, self.wall0, self.now())
                    self.note(node.name, "script: " + text, at, kind="script", line=text)
            for line in self.logs[node.name].lines():
                if not initial:
                    self._log_line(node, line)
        self.timeline.flush(self.now())

    def _table_line(self, node, line):
        """A line of a health table the node logs: its rows' counts go into
        the failover rule's count of the node that holds the table (see
        labtimeline.HeldTables); a row of its own table, into what its
        cluster sees."""
        row = self.held.line(node.name, line, lambda: self._log_time(line))
        if row is None:
            return False
        if row is not True:
            peer, seconds, at, own = row
            if own:
                self._own_view(node, peer, seconds, at)
        return True

    def _own_view(self, node, peer, seconds, at):
        key = (node.cluster.name, peer)
        down = seconds != 0
        if self.sees_down.get(key, False) != down:
            self.sees_down[key] = down
            said = ("sees %s's connection down (for %d s by its health table)" % (peer, seconds) if down
                    else "sees %s's connection up" % peer)
            self.note(node.name, said, at, kind="view", peer=peer, down=down, seconds=seconds)
            self.decisions.append((at, node.cluster.name, "view", "%s: %s" % (node.name, said)))

    def _log_time(self, line):
        """When a daemon wrote the line, from its stamp (the watch reads
        several seconds of lines at once while a probe runs), on the
        timeline's clock; now when it carries none."""
        return labtimeline.log_time(line, self.wall0, self.now())

    def _log_line(self, node, line):
        if self._table_line(node, line):
            return
        if HEALTH_TABLE.search(line):
            self.tables[node.cluster.name] = self.tables.get(node.cluster.name, 0) + 1
            return
        for pattern, text, on_change in LOG_EVENTS:
            m = pattern.search(line)
            if not m:
                continue
            said = text(m)
            at = self._log_time(line)
            if pattern is ELECTED:
                self.elections.append((at, node.cluster.name, m.group(1)))
            key = (node.name, pattern.pattern, m.group(1) if on_change and pattern.groups > 1 else "")
            if on_change and self.last_log_text.get(key) == said:
                return
            self.last_log_text[key] = said
            kind, fields = LOG_RECORDS[pattern](m) if pattern in LOG_RECORDS else ("log", {})
            self.note(node.name, said, at, kind=kind, **fields)
            if pattern in DECISIONS:
                self.decisions.append((at, node.cluster.name, DECISIONS[pattern], "%s: %s" % (node.name, said)))
            return

    def _count_running(self, at):
        names = set()
        for view in self.views.values():
            if view:
                names.update(view["resources"])
        for name in names:
            where = {c for c, v in self.views.items()
                     if v and v["resources"].get(name, (None,))[0] == "running"}
            for c in where:
                self.first_online.setdefault((name, c), at)
            if where != self.running.get(name):
                self.where_since[name] = at
            self.running[name] = where
            if len(where) >= 2 and name not in self.twice_since:
                self.twice_since[name] = at
                self.note("group", "%s runs in %s at once" % (name, " and ".join(sorted(where))),
                          kind="twice", at=at, resource=name, clusters=sorted(where), on=True)
            elif len(where) < 2 and name in self.twice_since:
                start = self.twice_since.pop(name)
                self.twice.setdefault(name, []).append((start, at))
                self.note("group", "%s runs in one cluster again (two at once for %.1f s)" % (name, at - start),
                          kind="twice", at=at, resource=name, clusters=sorted(where), on=False)

    def run_for(self, seconds, until=None):
        """Samples for `seconds`, or until `until()` holds; True when it held."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(SAMPLE_SECONDS)
            self.sample()
            if until and until():
                return True
        return False

    def twice_seconds(self, name):
        total = sum(end - start for start, end in self.twice.get(name, []))
        if name in self.twice_since:
            total += self.now() - self.twice_since[name]
        return total

    def twice_between(self, name, start, end):
        """Seconds within [start, end] in which the resource ran in two clusters at once."""
        spans = list(self.twice.get(name, []))
        if name in self.twice_since:
            spans.append((self.twice_since[name], self.now()))
        return sum(max(0.0, min(b, end) - max(a, start)) for a, b in spans)

    def ever_at(self, name):
        """Every cluster in which the resource was seen running."""
        return {c for (r, c) in self.first_online if r == name}

    def where(self, name):
        return self.running.get(name, set())

    def since(self, name):
        """When the resource began to run where it runs now: the time of the
        timeline's record that shows it there."""
        return self.where_since.get(name, 0.0)


# --- steps the scenarios share ---------------------------------------------------

class Refused(LabError):
    """The lab is not as the scenario must find it: nothing was done, and
    nothing is left in scenarios/."""


def _starting_layout(lab, watch, name, home="c1"):
    """The resources that run in `home` alone, once the lab is as every
    scenario must find it (each cluster's services answer with a master
    and every node a member, every daemon runs, no resource runs in two
    clusters, `home` runs a resource of its own); else refused, saying what
    does not hold, before anything is done. Services that do not answer
    (a busy machine) are asked again before they count as silent."""
    faults = []
    silent = _services_answer(watch)
    for cluster in lab.clusters:
        view = watch.views.get(cluster.name)
        if view is None:
            tries = silent.get(cluster.name, [])
            said = []  # a repeated answer once, with its count
            for text in tries:
                if said and said[-1][0] == text:
                    said[-1][1] += 1
                else:
                    said.append([text, 1])
            faults.append("%s's cluster services do not answer (%d tr%s in %d s: %s)" % (
                cluster.name, len(tries), "y" if len(tries) == 1 else "ies", START_CHECK_SECONDS,
                "; ".join(text if n == 1 else "%s (%d times)" % (text, n) for text, n in said)))
            continue
        if not view["master"]:
            faults.append("%s has no master node" % cluster.name)
        down = sorted(n for n, state in view["nodes"].items() if state != "member")
        if down:
            faults.append("%s %s not a member (build-lab/bin/vekctl -s %s join NODE)"
                          % (", ".join(down), "is" if len(down) == 1 else "are", cluster.vek_socket))
        stopped = [n.name for n in cluster.nodes if not P.running(lab, n.name + ".zubd")]
        if stopped:
            faults.append("the daemon of %s does not run" % ", ".join(stopped))
    for r, where in sorted(watch.running.items()):
        if len(where) > 1:
            extra = sorted(where - {home}) if home in where else sorted(where)[1:]
            faults.append("%s runs in %s at once; %s takes the copy%s in %s offline" % (
                r, " and ".join(sorted(where)), " and ".join("'scripts/lab.sh offline %s %s'" % (c, r) for c in extra),
                "s" if len(extra) > 1 else "", " and ".join(extra)))
    mine = sorted(r for r, where in watch.running.items() if where == {home})
    if not mine:
        elsewhere = ["%s in %s" % (r, " and ".join(sorted(w))) for r, w in sorted(watch.running.items()) if w]
        faults.append("%s runs no resource of its own (%s; 'scripts/lab.sh migrate RESOURCE FROM %s' brings one "
                      "back)" % (home, "running: " + ", ".join(elsewhere) if elsewhere else "none runs anywhere", home))
    if faults:
        raise Refused("scenario %s refused, the lab is not as it must start (nothing was done):\n  %s"
                      % (name, "\n  ".join(faults)))
    return mine


def _services_answer(watch):
    """Asks the clusters whose services gave no answer again, a try with
    its own limit every few seconds within START_CHECK_SECONDS; {cluster:
    what each try gave instead} of those still silent."""
    seen = {name: [watch.silent_why.get(name) or "no answer"] for name, view in watch.views.items() if view is None}
    deadline = time.monotonic() + START_CHECK_SECONDS
    while seen and deadline - time.monotonic() > START_PAUSE_SECONDS:
        time.sleep(START_PAUSE_SECONDS)
        watch.sample(limit=max(1, min(START_TRY_SECONDS, int(deadline - time.monotonic()))))
        for name in list(seen):
            if watch.views.get(name) is None:
                seen[name].append(watch.silent_why.get(name) or "no answer")
            else:
                del seen[name]
    return seen


def _cluster(lab, name):
    cluster = next((c for c in lab.clusters if c.name == name), None)
    if not cluster:
        raise LabError("no cluster %r (%s)" % (name, ", ".join(c.name for c in lab.clusters)))
    return cluster


def _vekctl(lab, cluster, *args):
    # An outer bound only: a busy machine's simulator answers a kill or a
    # join late, and a scenario stopped for that would report a fault that
    # is not there.
    P.run([lab.program("vekctl"), "-s", cluster.vek_socket] + list(args), env=lab.env(), timeout=60)


def _master_node(lab, cluster, watch):
    view = watch.views.get(cluster.name)
    if not view or not view["master"]:
        raise LabError("%s has no master node" % cluster.name)
    return next(n for n in cluster.nodes if n.name == view["master"])


def _control_request(node, file_name, request):
    """Writes a request into a control file of the node and reads the reply."""
    path = node.path(CONTROL_DIR + "/" + file_name)
    if not os.path.exists(path):
        raise LabError("%s has no %s (its daemon has not registered the control files)" % (node.name, file_name))
    with open(path, "r+b", buffering=0) as f:
        f.write(request.encode())
        f.seek(0)
        return f.read().decode(errors="replace")


def _wait_peers_know(lab, watch, c1, mine):
    """The peers fail over only what they know runs in c1: on a lab just up,
    their first query of c1's resources may still be to come."""
    peers = [c for c in lab.clusters if c is not c1]

    def peers_know():
        for cluster in peers:
            places = labstatus.status_engine(lab, _master_node(lab, cluster, watch))[1]
            if any((places.get(r) or (None, None))[1] != c1.name for r in mine):
                return False
        return True

    if not peers_know():
        watch.note("group", "lab: waiting until the peers know where c1's resources run")
        if not watch.run_for(ONLINE_WAIT_SECONDS, peers_know):
            raise LabError("the peers did not learn where c1's resources run")


def _rejoin(lab, cluster, watch, names):
    """The nodes joined again; the time of the first join."""
    joined = []
    for name in names:
        _vekctl(lab, cluster, "join", name)
        joined.append(watch.note(cluster.name, "lab: %s joins again" % name))
    watch.run_for(30, lambda: all((watch.views.get(cluster.name) or {}).get("nodes", {}).get(n) == "member"
                                  for n in names))
    return joined[0] if joined else watch.now()


class Result:
    def __init__(self):
        self.checks = []  # (passed, text)
        self.figures = []

    def check(self, passed, text):
        """A verdict; None: not judged (the text says what the watch lacked)."""
        self.checks.append((None if passed is None else bool(passed), text))

    def figure(self, text):
        self.figures.append(text)

    @property
    def passed(self):
        return all(ok for ok, _ in self.checks)

    def show(self, name):
        print("\nresult of %s:" % name)
        for text in self.figures:
            print(labtext.fit("  %s" % text, indent=4))
        for ok, text in self.checks:
            print(labtext.fit("  %s %s" % (labtimeline.check_word(ok), text), indent=7))
        print("  %s" % (labtimeline.verdict(self.checks) or "passed"), flush=True)


# --- one resource in one cluster -----------------------------------------------------

def _check_one_cluster(watch, result):
    """Every scenario FAILs while a resource runs in two clusters at its end."""
    watch.sample()
    twice = {r: sorted(w) for r, w in watch.running.items() if len(w) > 1}
    for r, where in sorted(twice.items()):
        result.check(False, "%s runs in %s at once at the end" % (r, " and ".join(where)))
    if not twice:
        result.check(True, "no resource runs in two clusters at the end")


def _wait_cimom(lab, watch, cluster, seconds=15):
    """Waits until the cluster's object manager serves its master node (or,
    without a master, until none runs); notes where it went."""
    def follows():
        master = (watch.views.get(cluster.name) or {}).get("master")
        served = labstatus.cimom_state(lab, cluster).get("node")
        running = P.running(lab, cluster.name + ".cimomd")
        return served == master and bool(running) == bool(master)

    ok = watch.run_for(seconds, follows)  # from a sample taken after the change
    served = labstatus.cimom_state(lab, cluster).get("node")
    watch.note(cluster.name, "lab: object manager %s" % ("on " + served if served else "down"))
    return ok


def _connection_lost(watch, cluster, since):
    own = {n.name for n in cluster.nodes}
    timeline = watch.timeline
    return labchecks.connection_lost(timeline.records, cluster.name, own, since, watch.now(),
                                     lambda node, t: timeline.master_at(timeline.cluster_of[node], t) == node)


def _every(seconds, test):
    """`test` asked at most once per `seconds` (it asks every daemon over IPC)."""
    last = [float("-inf")]

    def limited():
        if time.monotonic() - last[0] < seconds:
            return False
        last[0] = time.monotonic()
        return test()
    return limited


def _check_caches(lab, watch, result, resources, since, event):
    """Every member node's status engine agrees on the one cluster where
    each resource runs, and none records one primary where it does not run."""
    def agree():
        return not any(labchecks.cache_faults(lab, watch.views, r) for r in resources)

    # (While a resource runs in two clusters no answer can agree: no wait.)
    ok = agree() or (not any(r in watch.twice_since for r in resources)
                     and watch.run_for(CACHE_AGREE_SECONDS, _every(3, agree)))
    for r in resources:
        faults = labchecks.cache_faults(lab, watch.views, r)
        if ok and not faults:
            at = watch.note("group", "lab: every status engine places %s at %s" % (r, " ".join(sorted(watch.where(r)))))
            result.figure("every status engine places %s at %s %.1f s after %s"
                          % (r, " ".join(sorted(watch.where(r))), at - since, event))
        result.check(not faults, "the status engines agree with the clusters on %s%s"
                     % (r, " (%s)" % "; ".join(faults) if faults else ""))


def _heal_figures(watch, result, resources, c1, cut, heal):
    """How long after the heal each resource ran in two clusters, against a
    status refresh plus the offline's time (c1's owed offline), counted from
    the moment the cluster that holds the other copy reached c1 again: how
    long the link takes to come back after the heal is the connections'
    business (a loaded machine took over 30 s), not the offline's."""
    timeline = watch.timeline
    for r in resources:
        end, still = labchecks.double_end_after(watch.twice.get(r, []), watch.twice_since.get(r), heal)
        if end is None:
            result.figure("%s: in one cluster at the heal" % r)
            continue
        if end == "still":
            result.check(False, "%s still runs in two clusters %.1f s after the heal" % (r, watch.now() - heal))
            continue
        holders = (watch.where(r) - {c1.name}) or set(timeline.cluster_of.values()) - {c1.name}
        peers = {n for n, c in timeline.cluster_of.items() if c in holders}
        back = labchecks.reconnected(timeline.records, c1.name, peers, heal,
                                     lambda node, t: timeline.master_at(timeline.cluster_of[node], t) == node)
        start = back if back is not None else heal
        offline = labchecks.offline_seconds(watch.events, c1.name, r, heal)
        # An offline the watch could not time is given an offline's usual
        # length, not none.
        bound = STATUS_REFRESH_SECONDS + (offline if offline is not None else UNTIMED_OFFLINE_SECONDS)
        result.figure("%s: heal to one copy %.1f s, %s (c1's offline took %s; refresh %d s + offline = %.1f s)"
                      % (r, end - heal, "%s reached c1 again %.1f s after the heal, one copy %.1f s later"
                         % (" ".join(sorted(holders)), back - heal, end - back) if back is not None
                         else "no reconnection seen",
                         "%.1f s" % offline if offline is not None else "? (taken as %d s)"
                         % UNTIMED_OFFLINE_SECONDS,
                         STATUS_REFRESH_SECONDS, bound))
        result.check(end - start <= bound + HEAL_SLACK_SECONDS,
                     "%s runs in one cluster within a status refresh plus the offline after the heal" % r)


def _check_survivors_after(watch, result, resources, c1, since):
    """Stale health tables of the cut-off side must not move a resource away
    from the copy that survives the heal: no offline of it outside c1 after
    the heal. A failover scheduled after the heal is shown as a figure (each
    resource is refused while the scheduling cluster's cache says it is not
    primary at the cluster it thinks unhealthy)."""
    late = ["%s +%.1f s" % (text, at - since) for at, where, kind, text in watch.decisions
            if kind == "failover" and at > since]
    result.figure("failover scheduled after the heal: %s" % ("; ".join(late) if late else "none"))
    for r in resources:
        moved = ["%s at %s +%.1f s" % (text, where, at - since) for at, where, kind, text in watch.decisions
                 if kind == "offline" and at > since and where != c1.name and text.split()[0] == r]
        result.check(not moved, "%s's surviving copy stays after the heal%s"
                     % (r, " (%s)" % "; ".join(moved) if moved else ""))


def _stale_source(lab, watch, result, resource, old, now, other):
    """A migrate naming the cluster the resource left: refused, nothing moves."""
    accepted = _migrate(lab, watch, resource, old, other, at=now)
    result.check(not accepted, "a migrate naming the stale source %s is refused" % old.name)
    watch.run_for(MIGRATION_POLL_SECONDS + 5)
    result.check(watch.where(resource) == {now.name}, "%s stays in %s only" % (resource, now.name))


def _migrate_home(lab, watch, result, home, resources):
    """The resources migrated back to `home` (the lab whole for the next
    scenario); a request the peer refuses is asked again a few times."""
    for r in resources:
        where = watch.where(r)
        if where == {home.name} or len(where) != 1:
            continue
        peer = _cluster(lab, next(iter(where)))
        for _ in range(3):
            if _migrate(lab, watch, r, peer, home):
                break
            watch.run_for(MIGRATION_POLL_SECONDS)
        back = watch.run_for(ONLINE_WAIT_SECONDS, lambda: watch.where(r) == {home.name})
        result.check(back, "%s back in %s" % (r, home.name))
    watch.run_for(MIGRATION_POLL_SECONDS + 2)


def _resource_state(watch, cluster, resource):
    return ((watch.views.get(cluster.name) or {}).get("resources", {}).get(resource) or (None,))[0]


# --- the scenarios -----------------------------------------------------------------

def _migrate(lab, watch, resource, source, target, at=None, named=True):
    """Writes a migrate request into ZUB_Manage.cmd of the master of `at`
    (the source), naming the source cluster unless `named` is false (the
    README's form), and shows the reply; True when it was accepted."""
    node = _master_node(lab, at or source, watch)
    request = ("<zubRequest><zubManage><migrate><name>%s</name>%s"
               "<targetCluster>%s</targetCluster></migrate></zubManage></zubRequest>"
               % (resource, "<sourceCluster>%s</sourceCluster>" % source.name if named else "", target.name))
    watch.asked = watch.note(node.name, "lab: migrate request for %s%s to %s written into ZUB_Manage.cmd"
                             % (resource, " from " + source.name if named else "", target.name))
    reply = _control_request(node, "ZUB_Manage.cmd", request)
    watch.note(node.name, "reply: " + reply_words(reply))
    return '<result value="0">' in reply


def reply_words(reply):
    """A control file's reply in one line: its result and description."""
    m = re.search(r'<result value="(-?\d+)">\s*(?:<description>([^<]*)</description>)?', reply)
    if not m:
        return " ".join(reply.split())[:200] or "(empty)"
    return "result %s%s" % (m.group(1), " (%s)" % m.group(2).strip() if m.group(2) else "")


def scenario_migrate(lab, watch, result):
    """A resource migrated from c1 to c2 through c1's ZUB_Manage.cmd without
    naming its source (the README's form), then a migrate naming the stale
    source c1 (refused, nothing moves), then back to c1."""
    c1, c2 = _cluster(lab, "c1"), _cluster(lab, "c2")
    resource = _starting_layout(lab, watch, "migrate")[0]
    result.check(_migrate(lab, watch, resource, c1, c2, named=False),
                 "the migrate request without a source is accepted")
    asked = watch.asked
    moved = watch.run_for(ONLINE_WAIT_SECONDS, lambda: watch.where(resource) == {c2.name})
    if moved:
        result.figure("%s online in c2 %.1f s after the request" % (resource, watch.since(resource) - asked))
    result.check(moved, "%s runs in c2 and nowhere else" % resource)
    watch.run_for(5)
    result.check(watch.where(resource) == {c2.name}, "%s stays in c2" % resource)
    if moved:
        _stale_source(lab, watch, result, resource, c1, c2, _cluster(lab, "c3"))
    result.check(watch.twice_seconds(resource) == 0, "%s never ran in two clusters at once" % resource)
    # Back where it was, so that the lab is as it was before. The migration
    # ends at its next poll of the destination (every 10 s) after the online:
    # the lab is left to it until then, so the next scenario starts alike.
    if moved and _migrate(lab, watch, resource, c2, c1):
        if watch.run_for(ONLINE_WAIT_SECONDS, lambda: watch.where(resource) == {c1.name}):
            watch.run_for(MIGRATION_POLL_SECONDS + 2)


def scenario_dest_down(lab, watch, result):
    """A resource migrated from c1 to c2 whose destination master node is
    killed during the online there (and whose restart on c2's other node
    fails): the migration brings it back online at c1."""
    _dest_down(lab, watch, result, start_fails=True)


def scenario_dest_master_down(lab, watch, result):
    """As dest-down, but c2's cluster services finish the online on the
    node that survives: the resource ends in exactly one cluster, and never
    runs in two at once."""
    _dest_down(lab, watch, result, start_fails=False)


def _dest_down(lab, watch, result, start_fails):
    c1, c2 = _cluster(lab, "c1"), _cluster(lab, "c2")
    resource = _starting_layout(lab, watch, "dest-down" if start_fails else "dest-master-down")[0]
    victim = None
    # Each step at c2 slowed down, so that the kill lands in the online;
    # with `start_fails` every start there fails, the cluster services' own
    # start on the other node after the kill included: the destination as a
    # whole fails.
    _vekctl(lab, c2, "set", resource, "duration=%d" % DEST_DOWN_CHANGE_MS,
            "fail=" + ("nostart" if start_fails else "none"))
    try:
        result.check(_migrate(lab, watch, resource, c1, c2), "the migrate request is accepted")
        loading = watch.run_for(ONLINE_WAIT_SECONDS, lambda: _resource_state(watch, c2, resource) == "loading")
        result.check(loading, "%s's online at c2 begins" % resource)
        if not loading:
            return
        victim = _master_node(lab, c2, watch)
        _vekctl(lab, c2, "kill", victim.name)
        killed = watch.note(c2.name, "lab: master node %s killed during the online of %s" % (victim.name, resource))
        if start_fails:
            back = watch.run_for(FALLBACK_WAIT_SECONDS, lambda: watch.where(resource) == {c1.name})
            if back:
                result.figure("%s online at c1 again %.1f s after the kill" % (resource, watch.since(resource) - killed))
            result.check(back, "%s runs at c1 again" % resource)
        else:
            # Long enough for c2's online to end (two of its steps) and
            # for a fallback at c1 (a poll and its online) to show.
            watch.run_for(2 * DEST_DOWN_CHANGE_MS / 1000.0 + 2 * MIGRATION_POLL_SECONDS)
        watch.run_for(2 * MIGRATION_POLL_SECONDS + 2)
        ends = watch.where(resource)
        result.figure("%s ends in %s" % (resource, " and ".join(sorted(ends)) or "no cluster"))
        if start_fails:
            result.check(ends == {c1.name}, "%s stays in c1 only" % resource)
        else:
            result.check(len(ends) == 1, "%s stays in one cluster" % resource)
        result.check(watch.twice_seconds(resource) == 0, "%s never ran in two clusters at once" % resource)
    finally:
        _vekctl(lab, c2, "set", resource, "duration=default", "fail=none")
        if victim:
            _rejoin(lab, c2, watch, [victim.name])


def scenario_source_daemon_down(lab, watch, result):
    """c1's master daemon killed 3 s, then 8 s, into a migration of a
    resource to c2 requested at that node (its supervisor starts it again):
    each time the resource ends in one cluster, never runs in two, and every
    status engine agrees; it goes home to c1 in between."""
    c1, c2 = _cluster(lab, "c1"), _cluster(lab, "c2")
    resource = _starting_layout(lab, watch, "source-daemon-down")[0]
    for delay in SOURCE_KILL_DELAYS:
        if watch.where(resource) != {c1.name}:
            result.check(False, "%s back in c1 before the kill at %d s" % (resource, delay))
            break
        victim = _master_node(lab, c1, watch)
        if not _migrate(lab, watch, resource, c1, c2):
            result.check(False, "the migrate request is accepted")
            return
        asked = watch.asked
        watch.run_for(delay - (watch.now() - asked))
        pid = P.read_pid(victim.path(PID_FILE))
        if pid and P.ours(lab, pid):
            os.kill(pid, signal.SIGKILL)
        killed = watch.note(victim.name, "lab: daemon of %s killed %.1f s into the migration of %s"
                            % (victim.name, watch.now() - asked, resource))
        # The next daemon finishes it at its first refresh (30 s after it
        # joins), then the online takes its time: the verdict waits for the
        # resource at c2, or for where it runs after that daemon took it up
        # (a kill before the offline leaves it running in c1 until then).
        def taken_up(killed=killed):
            resumed = [r["t"] for r in watch.timeline.records if r["kind"] == "resumed" and r["t"] >= killed]
            where = watch.where(resource)
            return where == {c2.name} or bool(resumed) and len(where) == 1 and watch.since(resource) >= resumed[0]

        one = watch.run_for(ONLINE_WAIT_SECONDS, taken_up)
        settled = max(watch.since(resource), killed) - killed
        watch.run_for(2 * MIGRATION_POLL_SECONDS)
        ends = watch.where(resource)
        if one:
            result.figure("killed at %d s: %s runs in %s %.1f s after the kill"
                          % (delay, resource, " and ".join(sorted(ends)) or "no cluster", settled))
        result.check(len(ends) == 1, "killed at %d s: %s runs in one cluster (%s)"
                     % (delay, resource, " and ".join(sorted(ends)) or "none"))
        _check_caches(lab, watch, result, [resource], killed, "the kill")
        if ends == {c2.name} and _migrate(lab, watch, resource, c2, c1):
            if watch.run_for(ONLINE_WAIT_SECONDS, lambda: watch.where(resource) == {c1.name}):
                watch.run_for(MIGRATION_POLL_SECONDS + 2)
    result.check(watch.twice_seconds(resource) == 0, "%s never ran in two clusters at once" % resource)


def scenario_node_down(lab, watch, result):
    """c1's master node killed: the other node takes over and the resources
    stay in c1; no failover to a peer."""
    _node_down(lab, watch, result, _starting_layout(lab, watch, "node-down"))


def _node_down(lab, watch, result, mine, moved=None):
    """node-down's kill, watch and checks for c1's resources `mine`;
    `moved()` runs once c1's object manager serves the new master."""
    c1 = _cluster(lab, "c1")
    victim = _master_node(lab, c1, watch)
    # Each node that may become master is read from before the kill: the
    # peers' tables come with the rounds the kill starts, and on a busy
    # machine they may land before the watch has seen who is master.
    tables = {n.name: labfiles.Tail(n.log) for n in c1.nodes if n is not victim}
    _vekctl(lab, c1, "kill", victim.name)
    killed = watch.note(c1.name, "lab: node %s killed" % victim.name)

    def settled():
        view = watch.views.get(c1.name) or {}
        return view.get("master") not in (None, victim.name) and all(c1.name in watch.where(r) for r in mine)

    ok = watch.run_for(60, settled)
    if ok:
        at = max([watch.master_since.get(c1.name, killed)] + [watch.since(r) for r in mine])
        result.figure("c1 settled on master %s %.1f s after the kill" % (watch.views[c1.name]["master"],
                                                                         max(at, killed) - killed))
    result.check(ok, "another node of c1 became master and c1's resources run in c1")
    result.check(_wait_cimom(lab, watch, c1), "c1's object manager moved to the new master")
    master = _master_node(lab, c1, watch)
    if moved:
        moved()
    unseen = _watch_failover_window(watch, c1, killed)
    # A sample the services did not answer in time (a busy machine) says
    # nothing of where the resources run: they are asked again first.
    _services_answer(watch)
    read = tables[master.name].lines() if master.name in tables else []
    received = sum(1 for line in read if HEALTH_TABLE.search(line))
    result.figure("health tables processed by c1's new master %s: %d" % (master.name, received))
    result.check(received > 0, "the peers' health tables reach c1's new master")
    lost = _connection_lost(watch, c1, killed)
    result.figure("peers that counted c1's connection down: %s" % (", ".join(
        "%s for %.1f s" % kv for kv in lost) if lost else "none"))
    result.check(all(seconds <= STATUS_REFRESH_SECONDS + ADDRESS_MOVE_SECONDS for _, seconds in lost),
                 "no peer lost c1 for longer than a refresh")
    # What the failover could still do unseen is not judged ok; what was
    # seen to go wrong fails all the same.
    seen = labchecks.takeovers(watch.timeline.records, c1.name, set(mine), killed)

    def verdict(faults, text):
        result.check(False if faults else None if unseen else True,
                     text + (" (%s)" % "; ".join(faults) if faults else unseen))

    for r in mine:
        result.check(watch.where(r) == {c1.name}, "%s still runs in c1 only" % r)
        verdict([t for t in seen if t.startswith(r + " ran at ")], "%s never ran at a peer" % r)
    verdict([t for t in seen if " scheduled a failover " in t], "no failover was scheduled")
    joined = _rejoin(lab, c1, watch, [victim.name])
    result.figure("%s held down %.1f s (kill to join)" % (victim.name, joined - killed))


def _watch_failover_window(watch, cluster, since):
    """Watches until no failover off `cluster` can follow unseen from what
    happened at `since`: a peer's count of its connection that may begin
    within a refresh and an address move of it, the rule's time, the check,
    the round and the online (more while a count the watch saw still runs
    or has just reached the rule), at most NODE_DOWN_WATCH_SECONDS. "" when
    it saw it all, else what it lacked, for the verdicts that judge it."""
    rule = watch.timeline.rule_seconds or 0
    act = FAILOVER_CHECK_SECONDS + ROUND_SECONDS + labtimeline.FAILOVER_OUTCOME_SECONDS
    base = since + STATUS_REFRESH_SECONDS + ADDRESS_MOVE_SECONDS + rule + act
    own = {n.name for n in cluster.nodes}

    def needed():
        doc = {"records": watch.timeline.records, "rule_seconds": rule, "rule_ends": "count-fell"}
        return max(base, labchecks.failover_window(doc, cluster.name, own, since, act))

    watch.run_for(since + NODE_DOWN_WATCH_SECONDS - watch.now(), lambda: watch.now() >= needed())
    need = needed()
    if watch.now() >= need:
        return ""
    return " (watched only %.0f s of the %.0f s the failover rule needs)" % (
        watch.now() - since, need - since)


def scenario_cluster_down(lab, watch, result):
    """Every node of c1 killed: the peers agree, elect a master and bring
    c1's resources online at their preferred peer, each exactly once."""
    _cluster_down(lab, watch, result, _starting_layout(lab, watch, "cluster-down"))


def _cluster_down(lab, watch, result, mine, expect=None):
    """Every node of c1 killed; c1's resources (`mine`) come online at one
    peer each (at `expect`, when given), then c1 joins again and they go
    home."""
    c1 = _cluster(lab, "c1")
    _wait_peers_know(lab, watch, c1, mine)
    victims = [n.name for n in c1.nodes]
    for name in victims:
        _vekctl(lab, c1, "kill", name)
    killed = watch.note(c1.name, "lab: every node killed (%s)" % ", ".join(victims))
    # The site's object manager runs on its nodes: the cluster's address
    # goes with the last of them.
    result.check(_wait_cimom(lab, watch, c1), "c1's object manager is gone with its nodes")
    moved = watch.run_for(ONLINE_WAIT_SECONDS, lambda: all(len(watch.where(r) - {c1.name}) == 1 for r in mine))
    for r in mine:
        peers = sorted(c for (name, c), at in watch.first_online.items() if name == r and c != c1.name)
        at = [watch.first_online[(r, c)] for c in peers]
        if at:
            result.figure("%s online at %s %.1f s after the kill" % (r, peers[0], min(at) - killed))
    if moved:
        result.figure("kill to last online: %.1f s" % (max(min(at for (name, c), at in watch.first_online.items()
                                                               if name == r and c != c1.name) for r in mine) - killed))
    result.check(moved, "every resource of c1 runs at one peer")
    watch.run_for(SETTLE_SECONDS / 3)
    # The deciding master applies the rules again a check and a round after
    # its failover: one copy is judged once that decision has shown (it
    # finds the resources moved) or its time and an online's have passed.
    onlined = max([at for (name, c), at in watch.first_online.items() if name in mine and c != c1.name] + [killed])

    def decided_again():
        return any(r["kind"] == "nofailover" and r.get("off") == c1.name and r["t"] > onlined
                   for r in watch.timeline.records)

    watch.run_for(onlined + FAILOVER_CHECK_SECONDS + ROUND_SECONDS + labtimeline.FAILOVER_OUTCOME_SECONDS - watch.now(),
                  decided_again)
    for r in mine:
        result.check(len(watch.where(r)) == 1, "%s runs in exactly one cluster" % r)
        if expect:
            result.check(watch.where(r) == {expect.name}, "%s runs at its preferred peer %s (%s)" % (
                r, expect.name, " and ".join(sorted(watch.where(r))) or "nowhere"))
        result.check(watch.twice_seconds(r) == 0, "%s never ran in two clusters at once" % r)
    tables = ", ".join("%s %d" % kv for kv in sorted(watch.tables.items())) or "none"
    result.figure("health tables processed: %s" % tables)
    joined = _rejoin(lab, c1, watch, victims)
    result.check(_wait_cimom(lab, watch, c1), "c1's object manager is back on its master node")
    _check_caches(lab, watch, result, mine, joined, "c1 joined again")
    _migrate_home(lab, watch, result, c1, mine)


def _netns_reachable(lab, source, target):
    return labnetns.reachable(lab, source, target, CIMOM_PORT)


def _show_decisions(result, watch, since, until, label):
    """Figures per cluster of what it saw and decided between `since` and
    `until`, in seconds after `since`: its view of the others' connections,
    failover, resources online or offline; and its elections, each result
    with the time it was first reached (an election repeats every round)."""
    for cluster in watch.lab.clusters:
        seen = ["%s +%.1f s" % (text, at - since) for at, where, kind, text in watch.decisions
                if where == cluster.name and since <= at <= until and kind != "election"]
        result.figure("%s %s: %s" % (label, cluster.name, "; ".join(seen) if seen else "nothing"))
    for cluster in watch.lab.clusters:
        held = [(at, master) for at, where, master in watch.elections if where == cluster.name and since <= at <= until]
        changes = [(at, master) for i, (at, master) in enumerate(held) if i == 0 or held[i - 1][1] != master]
        result.figure("%s %s elected: %s" % (label, cluster.name, ", ".join(
            "%s +%.1f s" % (master, at - since) for at, master in changes) +
            " (%d election lines in its master's log: each round elects again)" % len(held)
            if held else "no election"))


def scenario_partition(lab, watch, result):
    """c1 cut off from c2 and c3 by taking its network link down, then linked
    again: what each side decides, how long a resource runs in two clusters
    at once, and that after the heal the copy c1 kept ends within a status
    refresh plus its offline and every status engine agrees (needs up --netns)."""
    c1 = _cluster(lab, "c1")
    c2 = _cluster(lab, "c2")
    mine = _starting_layout(lab, watch, "partition")
    _wait_peers_know(lab, watch, c1, mine)
    result.check(_netns_reachable(lab, c2, c1), "c2 reaches c1's object manager before the cut")

    labnetns.set_link(lab, c1, False)
    try:
        cut = watch.note("group", "lab: c1's link taken down (c1 cut off from c2 and c3)")
        result.check(not _netns_reachable(lab, c2, c1), "the cut holds: c2 no longer reaches c1")
        # Nothing fences c1: once the peers' rule holds, they bring c1's
        # resources online while c1 keeps running them until the heal.
        watch.run_for(PARTITION_WAIT_SECONDS, lambda: all(watch.where(r) - {c1.name} for r in mine))
        watch.run_for(PARTITION_LINGER_SECONDS)
    finally:
        labnetns.set_link(lab, c1, True)  # an interrupted scenario leaves no cut behind
    heal = watch.note("group", "lab: c1's link up again")
    # Only a far bound: on a busy machine one look at the group can take
    # longer than the link needs to come back.
    result.check(watch.run_for(60, lambda: _netns_reachable(lab, c2, c1)), "c2 reaches c1 again after the heal")

    def quiet():
        last = max([heal] + [at for at, _, _, _ in watch.decisions])
        return watch.now() - last >= HEAL_QUIET_SECONDS and not watch.twice_since

    settled = watch.run_for(HEAL_WAIT_SECONDS, quiet)
    end = watch.now()
    last = max([heal] + [at for at, _, _, _ in watch.decisions if at >= heal])

    result.figure("cut at %.1f s, heal at %.1f s (%.1f s cut off), end at %.1f s of the timeline"
                  % (cut, heal, heal - cut, end))
    _show_decisions(result, watch, cut, heal, "while cut,")
    for r in sorted(watch.running):
        onlines = ["at %s +%.1f s" % (where, at - cut) for at, where, kind, text in watch.decisions
                   if kind == "online" and text.split()[0] == r and cut <= at <= heal]
        result.figure("%s: online while cut %s; in two clusters at once %.1f s while cut, %.1f s after the heal%s"
                      % (r, ", ".join(onlines) if onlines else "nowhere new", watch.twice_between(r, cut, heal),
                         watch.twice_between(r, heal, end), " (still at the end)" if r in watch.twice_since else ""))
    _show_decisions(result, watch, heal, end, "after the heal,")
    result.figure("settled %.1f s after the heal (nothing decided for %d s)" % (last - heal, HEAL_QUIET_SECONDS)
                  if settled else "not settled within %d s of the heal" % HEAL_WAIT_SECONDS)
    for r in sorted(watch.running):
        where = sorted(watch.where(r))
        result.figure("%s ends %s" % (r, "in " + " and ".join(where) if where else "offline everywhere"))
    result.check(settled, "the group settles after the heal")
    _heal_figures(watch, result, mine, c1, cut, heal)
    _check_survivors_after(watch, result, mine, c1, heal)
    _check_caches(lab, watch, result, mine, heal, "the heal")


scenario_partition.needs_netns = True


SCENARIOS = {
    "migrate": scenario_migrate,
    "dest-down": scenario_dest_down,
    "dest-master-down": scenario_dest_master_down,
    "source-daemon-down": scenario_source_daemon_down,
    "node-down": scenario_node_down,
    "cluster-down": scenario_cluster_down,
    "partition": scenario_partition,
}
SCENARIOS.update(labonecopy.SCENARIOS)
SCENARIOS.update(labflood.SCENARIOS)


def listing():
    """Each scenario's name and what it does, in 80 columns."""
    lines = []
    width = max(len(name) for name in SCENARIOS)
    for name, fn in SCENARIOS.items():
        lines.append(labtext.fit("  %-*s %s" % (width, name, " ".join(fn.__doc__.split())), indent=width + 3))
    return "\n".join(lines)


def run(lab, args):
    if len(args) != 1:
        raise LabError("usage: scripts/lab.sh scenario list | NAME\n" + listing())
    name = args[0]
    if name == "list":
        print(listing())
        return 0
    fn = SCENARIOS.get(name)
    if not fn:
        raise LabError("no scenario %r; 'scripts/lab.sh scenario list' shows them" % name)
    if not P.load_record(lab):
        raise LabError("the lab is down; run 'scripts/lab.sh up%s' first"
                       % (" --netns" if getattr(fn, "needs_netns", False) else ""))
    if getattr(fn, "needs_netns", False) and not lab.netns:
        raise LabError("%s needs a lab in network namespaces: 'scripts/lab.sh down', then "
                       "'scripts/lab.sh up --netns', then 'scripts/lab.sh scenario %s'" % (name, name))
    # `down` stops a scenario that still runs (one whose caller was killed,
    # say) before it stops the lab under it; SIGTERM ends it through its
    # clean-up, a partition's link brought back included.
    pid_file = os.path.join(lab.run, SCENARIO_PID)
    P.write_file(pid_file, "%d\n" % os.getpid())
    previous = signal.signal(signal.SIGTERM, _stopped)
    try:
        print(labtext.fit("scenario %s: %s" % (name, " ".join(fn.__doc__.split()))), flush=True)
        print(labtext.fit(labtimeline.Timeline.legend()), flush=True)
        watch = Watch(lab)
        result = Result()
        try:
            fn(lab, watch, result)
            _check_one_cluster(watch, result)
        except Refused:
            raise  # nothing was done: nothing to keep
        except BaseException:
            # A scenario that failed half-way leaves its timeline too.
            _save(lab, name, watch, result)
            raise
        saved = _save(lab, name, watch, result)
        result.show(name)
        for path in saved:
            print(labtext.fit("  %s" % path, indent=4))
        return 0 if result.passed else 1
    finally:
        signal.signal(signal.SIGTERM, previous)
        P.remove(pid_file)


SCENARIO_PID = "scenario.pid"


def _save(lab, name, watch, result):
    watch.timeline.flush(watch.now(), everything=True)
    return labtimeline.save(lab, name, watch.timeline, watch.now(), result)


def _stopped(signum, frame):
    raise LabError("scenario stopped (signal %d)" % signum)


def running_scenario(lab):
    """The pid of a scenario that runs against this lab, or None. Its pid
    file names it; its command line confirms it (a pid may be recycled)."""
    pid = P.read_pid(os.path.join(lab.run, SCENARIO_PID))
    if not pid or not P.alive(pid):
        return None
    argv = P.command_line(pid).split()
    return pid if any(a.endswith("/zublab.py") for a in argv) and "scenario" in argv else None
