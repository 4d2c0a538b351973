"""Cases for the scenarios' timeline (labtimeline.py), run by
timeline_test.cpp: what the daemons and scripts print, read whatever the
padding or clock; lines in time order, each with whose view it is;
failovers that move nothing marked. Prints each failure; exits 1 on any."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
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

# Order, views and outcomes.
shown = []
tl = T.Timeline({"c1": ["c1n1", "c1n2"], "c2": ["c2n1", "c2n2"]}, wall0, out=shown.append, rule_seconds=60)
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

# The countdown: every COUNTDOWN_STEP seconds of the rule's time.
tl.countdown(70.0, "c2n2", "c1", 1)
tl.countdown(71.0, "c2n2", "c1", 10)
tl.countdown(80.0, "c2n2", "c1", 31)
expect("countdown lines", [r["seconds"] for r in tl.records if r["kind"] == "countdown"], [1, 31])

for f in failures:
    print("FAIL " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
