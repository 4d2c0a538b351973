"""Cases for the scenarios' verdicts (labchecks.py), run by
labtools_test.cpp, on recorded runs where they must say FAIL as well as
where they must pass: a peer that lost c1 far longer than a refresh (the
partition's cut, read as node-down reads it), a resource still running in
two clusters when the run ends, status engines that place a resource
where it does not run, a copy at a peer and a failover where node-down
must see neither, and how long those must be watched. Prints each failure; exits 1 on any."""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import labchecks as C  # noqa: E402
import labscenario as S  # noqa: E402

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def load(name):
    with open(os.path.join(HERE, "fixtures", name + ".json")) as f:
        return json.load(f)


def master_at(records, cluster_of):
    def master(node, t):
        m = None
        for r in records:
            if r["t"] > t:
                break
            if r["where"] == cluster_of[node] and r["kind"] in ("cluster", "master"):
                m = r.get("master")
        return m == node
    return master


def twice_stretches(records, resource, until):
    """[(start, end)] and the start of one still open at `until`."""
    done, since = [], None
    for r in records:
        if r["t"] > until or r["kind"] != "twice" or r["resource"] != resource:
            continue
        if r.get("on"):
            since = r["t"]
        elif since is not None:
            done.append((since, r["t"]))
            since = None
    return done, since


# node-down's verdict: no peer's master lost c1 for longer than a refresh
# and an address move. The partition's cut lost it for minutes: FAIL. The
# cluster-down run before c1 was killed: nothing lost, pass.
bound = S.STATUS_REFRESH_SECONDS + S.ADDRESS_MOVE_SECONDS
doc = load("partition")
records = sorted(doc["records"], key=lambda r: r["t"])
cluster_of = {n: c for c, nodes in doc["clusters"].items() for n in nodes}
cut = next(r["t"] for r in records if r.get("step") == "cut")
heal = next(r["t"] for r in records if r.get("step") == "heal")
lost = C.connection_lost(records, "c1", set(doc["clusters"]["c1"]), cut, heal, master_at(records, cluster_of))
expect("the cut counts as lost", bool(lost), True)
expect("the cut fails node-down's bound", all(seconds <= bound for _, seconds in lost), False)
down = load("cluster-down")
drecords = sorted(down["records"], key=lambda r: r["t"])
killed = next(r["t"] for r in drecords if r.get("step") == "kill")
dcluster_of = {n: c for c, nodes in down["clusters"].items() for n in nodes}
expect("nothing lost before the kill",
       C.connection_lost([r for r in drecords if r["t"] < killed], "c1", set(down["clusters"]["c1"]), 0.0,
                         killed, master_at(drecords, dcluster_of)), [])

# node-down's verdicts that nothing moved to a peer: the partition's run,
# read as node-down reads it from the cut, saw c2 start POOL1_SERVER and a
# failover scheduled: FAIL; the recorded node-down run: nothing.
seen = C.takeovers(records, "c1", {"POOL1_SERVER"}, cut)
expect("a copy at a peer and a failover seen", sorted({"ran" if " ran at " in t else "failover" for t in seen}),
       ["failover", "ran"])
node_down = load("runs/node-down")
nkilled = next(r["t"] for r in node_down["records"] if r.get("step") == "kill")
expect("nothing moved in node-down's run", C.takeovers(node_down["records"], "c1", {"POOL1_SERVER"}, nkilled), [])
# How long those verdicts must watch: in the cluster-down run the last
# count of c1 to reach the rule is c3n1's, at 103.2 s (c2n1's at 88.9 s), so
# a failover may show until that plus the check, the round and the online;
# node-down's run counted nothing.
act = S.FAILOVER_CHECK_SECONDS + S.ROUND_SECONDS + 30
expect("the window of a count that reached the rule",
       round(C.failover_window(down, "c1", set(down["clusters"]["c1"]), killed, act), 1), round(103.164 + act, 1))
expect("no count, no window beyond the kill",
       C.failover_window(node_down, "c1", set(node_down["clusters"]["c1"]), nkilled, act), nkilled)

# partition's verdict after the heal: the recorded run ends with both
# copies running (its records stop there): "still", so FAIL; the same run
# with c1's copy gone 5 s after the heal: ended, and within the bound.
done, since = twice_stretches(records, "POOL1_SERVER", doc["end"])
expect("a run that ends while both copies run", C.double_end_after(done, since, heal)[0], "still")
healed = records + [{"t": heal + 5.0, "where": "group", "kind": "twice", "text": "", "resource": "POOL1_SERVER",
                     "on": False}]
done, since = twice_stretches(healed, "POOL1_SERVER", doc["end"])
expect("one copy 5 s after the heal", C.double_end_after(done, since, heal), (heal + 5.0, None))
expect("no double run at all", C.double_end_after([], None, heal), (None, None))
# That bound counts from the moment the cluster with the other copy
# reached c1 again: in the recorded partition run c2's master at 176.059 s
# (its other node only at 185.961 s), 7.5 s after the heal.
prun = load("runs/partition")
precords = sorted(prun["records"], key=lambda r: r["t"])
pcluster_of = {n: c for c, nodes in prun["clusters"].items() for n in nodes}
pheal = next(r["t"] for r in precords if r.get("step") == "heal")
expect("c2's master reached c1 again",
       C.reconnected(precords, "c1", set(prun["clusters"]["c2"]), pheal, master_at(precords, pcluster_of)), 176.059)
expect("no reconnection before the cut's end counts",
       C.reconnected([r for r in precords if r["t"] < pheal], "c1", set(prun["clusters"]["c2"]), pheal,
                     master_at(precords, pcluster_of)), None)
# The offline's time that bound adds: c1's unloading to offline in the
# recorded migrate run.
run = load("runs/migrate")
events = [(r["t"], r["where"], r["text"]) for r in run["records"]]
took = C.offline_seconds(events, "c1", "POOL1_SERVER", 0.0)
expect("c1's offline is measured", took is not None and 0 < took < 5, True)
expect("no offline after the end", C.offline_seconds(events, "c1", "POOL1_SERVER", run["end"]), None)

# The status engines against the simulators: one node that still records
# the resource running in its own cluster, one that places it elsewhere,
# one that does not show it: each named; all agreeing: none.
views = {"c1": {"resources": {"POOL1_SERVER": ("offline", None)}},
         "c2": {"resources": {"POOL1_SERVER": ("running", "c2n1")}}}
agree = {("c1", "c1n1"): (False, "c2"), ("c2", "c2n1"): (True, "c2")}
expect("agreeing engines", C.place_faults(views, agree, "POOL1_SERVER"), [])
stale = {("c1", "c1n1"): (True, "c1"), ("c1", "c1n2"): (False, None), ("c2", "c2n1"): None}
expect("stale engines", C.place_faults(views, stale, "POOL1_SERVER"),
       ["c1n1 records it running in c1", "c1n1 places it in c1", "c1n2 places it nowhere", "c2n1 does not show POOL1_SERVER"])
twice = dict(views, c1={"resources": {"POOL1_SERVER": ("running", "c1n1")}})
expect("two copies", C.place_faults(twice, agree, "POOL1_SERVER")[:1], ["runs in c1 and c2"])

# The start check: cluster services that answer only at a later try (a
# busy machine) are no fault; ones silent throughout are refused, with what
# each try gave. Its pauses and bound shrunk: the tries are counted, not timed.
S.START_PAUSE_SECONDS, S.START_CHECK_SECONDS = 0.001, 0.5


class Cluster:
    def __init__(self, name):
        self.name, self.nodes, self.vek_socket = name, [], name + ".sock"


class SlowWatch:
    """c2's services answer at the try `answers_at` (never: None)."""

    def __init__(self, answers_at):
        self.answers_at, self.tries = answers_at, 1
        self.views = {"c1": {"master": "c1n1", "nodes": {}, "resources": {}}, "c2": None}
        self.silent_why = {"c2": "no answer within 10 s"}
        self.running = {"WEB1": {"c1"}}

    def sample(self, limit=10):
        self.tries += 1
        if self.tries == self.answers_at:
            self.views["c2"] = {"master": "c2n1", "nodes": {}, "resources": {}}
        elif self.tries < 4:
            self.silent_why["c2"] = "no answer within %d s" % limit
        else:
            self.silent_why["c2"] = "vekctl exit 1: c2.sock: connection refused"


class Lab:
    clusters = [Cluster("c1"), Cluster("c2")]


expect("answers at the third try", S._starting_layout(Lab(), SlowWatch(3), "node-down"), ["WEB1"])
try:
    S._starting_layout(Lab(), SlowWatch(None), "node-down")
    failures.append("silent services: not refused")
except S.Refused as e:
    said = str(e).split("\n")[1].strip()
    expect("what each try gave", re.sub(r"\d+ tries", "N tries", re.sub(r"refused \(\d+ times\)", "refused", said)),
           "c2's cluster services do not answer (N tries in 0 s: no answer within 10 s; no answer within 1 s "
           "(2 times); vekctl exit 1: c2.sock: connection refused)")

for f in failures:
    print("FAIL " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
