"""Cases for the scenarios' timeline (labtimeline.py), run by
timeline_test.cpp: what the daemons and scripts print, read whatever the
padding or clock; lines in time order, each with whose view it is;
failovers that move nothing marked. Prints each failure; exits 1 on any."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import labscenario as S  # noqa: E402
import labtimeline as T  # noqa: E402

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


# Health-table rows as the daemon pads them: the name column to the longest
# name, the seconds column to the widest number.
for line, want in [
        ("2026-12-13 22:19:41.007 ZUBD: AffCommon(1462.r862): | c1 :  63 : nodeshare=0 |", ("c1", 63)),
        ("ZUBD: AffCommon(1462.r862): | c2       : 101 : nodeshare=0,nodetally=0 |", ("c2", 101)),
        ("ZUBD: AffCommon(1462.r862): | c3 :   0 :                         |", ("c3", 0)),
        ("ZUBD: AffCommon(1462.r862): | c3 : -1 : |", ("c3", -1)),
        ("ZUBD: AffCommon(1424.r862): | Bucket Name=c1 : Bucket Sequence=1 |", None)]:
    expect("table row %r" % line, T.table_row(line), want)

for state, word in [(0, "okay"), ("1", "authenticating"), (3, "cannotConnect"), (5, "unknown"), (9, "cannotConnect")]:
    expect("connection state %r" % state, T.connection_word(state), word)

# One clock: a daemon's stamp has ms, a script's whole seconds and no
# fraction (the end of its second); neither later than now.
wall0 = time.mktime(time.strptime("2026-12-13 22:19:40", "%Y-%m-%d %H:%M:%S")) + 0.25
expect("log time", T.log_time("2026-12-13 22:19:43.125 ZUBD: x", wall0, 100.0), 2.875)
expect("log time capped at now", T.log_time("2026-12-13 22:19:43.125 ZUBD: x", wall0, 1.0), 1.0)
expect("log line without a stamp", T.log_time("ZUBD: x", wall0, 7.0), 7.0)
expect("script line", T.script_line("Sun Dec 13 22:19:43 2026 load: online WEB1 (was offline)", wall0, 100.0),
       (3.75, "load: online WEB1 (was offline)"))
wall3 = time.mktime(time.strptime("2026-12-03 08:00:00", "%Y-%m-%d %H:%M:%S"))
expect("script line, one-digit day", T.script_line("Thu Dec  3 08:00:01 2026 unload: x", wall3, 100.0),
       (2.0, "unload: x"))
expect("script line without a stamp", T.script_line("something", wall0, 4.0), (4.0, "something"))

# Order, views and outcomes. A record's printed line fits 80 columns: a
# long one goes on under its text's column.
shown = []


def show(text):
    lines = text.split("\n")
    expect("80 columns", [l for l in lines if len(l) > 80], [])
    expect("wrapped under the text", [l[:T.LINE_INDENT] for l in lines[1:] if l[:T.LINE_INDENT].strip()], [])
    shown.append(" ".join(l.strip() if i else l for i, l in enumerate(lines)))


tl = T.Timeline({"c1": ["c1n1", "c1n2"], "c2": ["c2n1", "c2n2"]}, wall0, out=show, rule_seconds=60)
tl.add(0.1, "c1", "cluster", "master c1n1", master="c1n1", nodes={})
tl.add(0.1, "c2", "cluster", "master c2n1", master="c2n1", nodes={})
tl.add(0.1, "c1", "resource", "WEB1 running on c1n1", resource="WEB1", state="running", node="c1n1")
tl.add(5.0, "c1", "lab", "lab: every node killed (c1n1, c1n2)")
tl.flush(6.0)
expect("held back until due", len(shown), 3)
tl.add(4.0, "c2n2", "connection", "connection to c1: cannotConnect", peer="c1", state="cannotConnect")
tl.add(3.0, "c2n1", "connection", "connection to c1: cannotConnect", peer="c1", state="cannotConnect")
tl.add(20.0, "c2n1", "failover", "failover: moving the resources off c1", off="c1")
tl.add(21.0, "c2n1", "failover", "failover: moving the resources off c3", off="c3")
tl.add(30.0, "c2", "resource", "WEB1 running on c2n2", resource="WEB1", state="running", node="c2n2")
tl.add(60.0, "c2n1", "failover", "failover: moving the resources off c1", off="c1")
tl.add(61.0, "c2", "master", "master c2n1 -> c2n2", master="c2n2", old="c2n1")
tl.add(62.0, "c2n1", "election", "elected master peer c2", elected="c2")
tl.flush(200.0, everything=True)
times = [float(line.split()[0]) for line in shown]
expect("sorted by time", times, sorted(times))
for text, step in [("lab: node c1n1 killed", "kill"), ("lab: c1n2 joins again", "join"),
                   ("lab: c1's link taken down (c1 cut off from c2 and c3)", "cut"),
                   ("lab: c1's link up again", "heal"),
                   ("lab: <zubRequest><zubManage><migrate><name>WEB1</name>", "migrate"),
                   ("reply: <migrate>", "other")]:
    expect("the step of %r" % text, T.lab_step(text), step)
expect("the kill's line names the nodes", [r.get("nodes") for r in tl.records if r["kind"] == "lab"],
       [["c1n1", "c1n2"]])
expect("a master's view", [l for l in shown if "3.0 s" in l][0].split()[2:4], ["c2n1", "(master)"])
expect("another node's view", [l for l in shown if "4.0 s" in l][0].split()[2:4], ["c2n2", "(not", ])
expect("a master no longer", [l for l in shown if "62.0 s" in l][0].split()[2:4], ["c2n1", "(not"])
moved = [r.get("moved") for r in tl.records if r["kind"] == "failover"]
# Off c1: WEB1 ran there and came online in c2; off c3: nothing ran there;
# off c1 again: nothing came online elsewhere in time.
expect("failovers' outcomes", moved, [True, False, False])
expect("marked in the line", [l.endswith("moved nothing") for l in shown if "moving the resources" in l],
       [False, True, True])
expect("a line of its own", [l.split(None, 2)[2] for l in shown if "moves nothing" in l or "moved nothing (" in l],
       ["c2n1 (master)      failover off c3 at 21.0 s moves nothing (no resource ran there)",
        "c2n1 (not master)  failover off c1 at 60.0 s moved nothing (no resource online elsewhere within 30 s)"])

# The countdown: every COUNTDOWN_STEP seconds of the rule's time, and the
# moment a table the node holds reaches the rule; a table that counts less
# than one held before adds nothing.
tl.countdown(70.0, "c2n2", "c1", 1)
tl.countdown(71.0, "c2n2", "c1", 10)
tl.countdown(80.0, "c2n2", "c1", 31)
tl.countdown(81.0, "c2n2", "c1", 20, "c3")
tl.countdown(82.0, "c2n2", "c1", 61, "c3")
tl.countdown(83.0, "c2n2", "c1", 62)
expect("countdown lines", [(r["t"], r["seconds"]) for r in tl.records if r["kind"] == "countdown"],
       [(70.0, 1), (80.0, 31), (82.0, 61)])
expect("whose table", [r["text"] for r in tl.records if r["kind"] == "countdown"][-1],
       "failover rule: c1 down 61 s of its 60 s (c3's table)")

# The tables a master logs, as recorded: c2's master holds c3's table,
# whose count of c1 reaches the rule, before its own does. The count enters
# c2n1's rule when c2n1 logs it; its own table's rows are also what c2 sees.
tl = T.Timeline({"c1": ["c1n1"], "c2": ["c2n1"], "c3": ["c3n1"]}, wall0, out=lambda line: None, rule_seconds=60)
held = T.HeldTables(tl)
log = [
    ("c2n1", 90.0, "ZUBD: AffCommon(1490.r862): Processing health table:"),
    ("c2n1", 90.0, "ZUBD: AffCommon(1405.r862): /-------------\\"),
    ("c2n1", 90.0, "ZUBD: AffCommon(1415.r862): | 'c2'(this cluster) : Sequence number = 4 : Timestamp = 1,2 |"),
    ("c2n1", 90.0, "ZUBD: AffCommon(1462.r862): | c1 : 50 : nodeshare=0 |"),
    ("c2n1", 90.0, "ZUBD: AffCommon(1462.r862): | c2 :  0 : nodeshare=0 |"),
    ("c2n1", 90.0, "ZUBD: AffCommon(1474.r862): \\-------------/"),
    ("c2n1", 101.8, "ZUBD: AffCommon(1415.r862): | 'c3' : Sequence number = 9 : Timestamp = 1,2 |"),
    ("c2n1", 101.8, "ZUBD: AffCommon(1462.r862): | c1 : 63 : nodeshare=0 |"),
    ("c2n1", 101.8, "ZUBD: AffCommon(1474.r862): \\-------------/"),
    ("c3n1", 116.1, "ZUBD: AffCommon(1415.r862): | 'c3'(this cluster) : Sequence number = 9 : Timestamp = 1,2 |"),
    ("c3n1", 116.1, "ZUBD: AffCommon(1462.r862): | c1 : 63 : nodeshare=0 |"),
    ("c3n1", 116.1, "ZUBD: AffCommon(1474.r862): \\-------------/"),
    ("c2n1", 117.0, "ZUBD: AffCommon(1462.r862): | c1 : 99 : nodeshare=0 |"),  # outside a table
]
rows = [held.line(node, text, lambda at=at: at) for node, at, text in log]
expect("what each line is", rows, [None, None, True, ("c1", 50, 90.0, True), True, True, True,
                                   ("c1", 63, 101.8, False), True, True, ("c1", 63, 116.1, True), True, None])
expect("the rule's count where it is held",
       [(r["where"], r["t"], r["seconds"]) for r in tl.records if r["kind"] == "countdown"],
       [("c2n1", 90.0, 50), ("c2n1", 101.8, 63), ("c3n1", 116.1, 63)])

# A master that holds another cluster's table (fixtures/logs, c3n1's log
# in its real form): c2's table counts c1 down, c3's own never does; c1's
# table says c1 is fine (no count of c1's: a cluster's view of itself). The
# count c3n1 holds ends where c2's table counts c1 up again, not never.
tl = T.Timeline({"c1": ["c1n1"], "c2": ["c2n1"], "c3": ["c3n1"]}, wall0, out=lambda line: None, rule_seconds=60)
held = T.HeldTables(tl)
wall = time.mktime(time.strptime("2026-12-14 14:30:00", "%Y-%m-%d %H:%M:%S"))
tl.wall0 = wall
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "logs", "c3n1-held-table.log")) as f:
    for line in f:
        held.line("c3n1", line, lambda line=line: T.log_time(line, wall, 1000.0))
expect("the held table's count and its end",
       [(r["kind"], r["t"], r.get("seconds"), r.get("origin")) for r in tl.records],
       [("countdown", 6.21, 1, "c2"), ("countdown", 21.307, 16, "c2"), ("count-fell", 40.118, None, "c2")])
expect("the end's line", tl.records[-1]["text"], "failover rule: c1's count fell to 0 (c2's table)")
doc = tl.document("source-daemon-down", 60.0)
expect("the rule's stretch", [(e["node"], e["peer"], e["began"], e["met"], e["fell"]) for e in T.rule_episodes(doc)],
       [("c3n1", "c1", 5.21, None, 40.118)])
# A count that begins again is a stretch of its own; one that reached the
# rule keeps it.
tl.countdown(50.0, "c3n1", "c1", 3, "c2")
tl.countdown(120.0, "c3n1", "c1", 64, "c2")
expect("a second stretch", [(e["began"], e["met"], e["fell"]) for e in T.rule_episodes(tl.document("x", 130.0))],
       [(5.21, None, 40.118), (47.0, 120.0, None)])
# A recorded timeline without those ends (before they were kept): its own
# table ("view" up) ends the count.
old = {"rule_seconds": 60, "records": [
    {"t": 3.0, "where": "c2n1", "kind": "countdown", "peer": "c1", "seconds": 2},
    {"t": 9.0, "where": "c2n1", "kind": "view", "peer": "c1", "down": False}]}
expect("an older timeline", [(e["notice"], e["fell"]) for e in T.rule_episodes(old)], [(3.0, 9.0)])

# A master peer cut off from most of the group logs why it moves nothing,
# each round: one record, as the engine words it.
line = ("2026-12-14 14:33:07.412 ZUBD: AffCommon(1182.r862): Cluster c1 reaches 1 of the group's 3 clusters, not "
        "more than half: scheduling no migration")
m = S.MINORITY.search(line)
expect("a minority's record", S.LOG_RECORDS[S.MINORITY](m) if m else None, ("minority", {"reached": 1, "group": 3}))

# The verdicts' words: a check that could not be judged is neither ok nor
# FAIL, and the scenario is not passed.
expect("check words", [T.check_word(ok) for ok in (True, False, None)], ["ok  ", "FAIL", "not judged:"])
expect("verdicts", [T.verdict(c) for c in ([], [(True, "")], [(True, ""), (None, "")], [(None, ""), (False, "")])],
       ["", "passed", "not judged", "FAILED"])

for f in failures:
    print("FAIL " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
