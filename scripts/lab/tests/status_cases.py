"""Cases for what the lab's commands print and count without a lab, run by
labtools_test.cpp: `status` lines fitted to 80 columns, the peers that
counted a cluster's connection down, read from the same records as the
timeline, and a migration's fall-back read as a decision. Prints each
failure; exits 1 on any."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import labchecks  # noqa: E402
import labscenario  # noqa: E402
import labstatus  # noqa: E402

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


# Wrapped under the value's column; a log line cut to one line; short lines
# as they are.
engine = ("    engine           pid file 4242; settings file written 05:01:02; control files registered "
          "(11 of 11); IPC key 0x7a0b0c0d in use")
cases = [
    ("  node c1n1: member, master", None),
    (engine, ["    engine           pid file 4242; settings file written 05:01:02; control",
              "                     files registered (11 of 11); IPC key 0x7a0b0c0d in use"]),
    ("  failover           c1: c1n1 says up; c2n1 says up (nodeshare=0,nodetally=0); c3n1 says down 31 s "
     "(nodeshare=0,nodetally=0)",
     ["  failover           c1: c1n1 says up; c2n1 says up (nodeshare=0,nodetally=0);",
      "                     c3n1 says down 31 s (nodeshare=0,nodetally=0)"]),
]
for text, want in cases:
    expect("fit %r" % text[:30], labstatus.fit(text), want or [text])
# A daemon's reason for not onlining, in words: its live reading in
# brackets only where it adds to the reason.
import labresource  # noqa: E402

for line, want in [
        ("2026-12-14 14:40:00.000 ZUBD: Resource(453.r862): Not onlining resource WEB1: it is changing at cluster c1 "
         "(changing at c1).", "it is changing at cluster c1"),
        ("ZUBD: Resource(453.r862): Not onlining resource WEB1: it is running at cluster c2 (running at c2).",
         "it is running at cluster c2"),
        ("ZUBD: Resource(451.r862): Not onlining resource POOL1_SERVER: cluster c1 could not be asked and may run it "
         "(c1 unreadable, c2 offline).", "cluster c1 could not be asked and may run it (c1 unreadable, c2 offline)"),
        ("ZUBD: Resource(461.r862): Not onlining resource WEB1 at cluster c2: 1 of the group's 3 clusters answered, "
         "not more than half (c1 unreadable, c3 unreadable).",
         "1 of the group's 3 clusters answered, not more than half (c1 unreadable, c3 unreadable)"),
        ("ZUBD: Resource(463.r862): Not onlining resource WEB1 at cluster c2: cluster c1 claims it at the same time "
         "and goes first (changing at c1).", "cluster c1 claims it at the same time and goes first (changing at c1)"),
        ("ZUBD: Resource(473.r862): Not onlining resource WEB1 at cluster c1: cluster c3 takes connections but did "
         "not answer within 20 s (running nowhere; not asked: c3 (no answer within 10 s)).",
         "cluster c3 takes connections but did not answer within 20 s (running nowhere; not asked: c3 (no answer within "
         "10 s))"),
        ("ZUBD: Resource(476.r862): Not onlining resource WEB1: whether it is enabled for the group cannot be read "
         "(1003).", "whether it is enabled for the group cannot be read (1003)"),
        ("ZUBD: Resource(481.r862): Not starting resource WEB1: no online of it that the group's rule allowed is "
         "under way here.", "no online of it that the group's rule allowed is under way here"),
        ("ZUBD: Resource(451.r862): something else", None)]:
    expect("refusal %r" % line[-40:], labresource.refusal_words(line), want)

# What `up` started and is gone, from the lab's pid files: the syslog
# receiver is one of them (a lab folder with none running: all gone).
import tempfile  # noqa: E402
from labconf import Lab  # noqa: E402

with tempfile.TemporaryDirectory() as tmp:
    os.environ["ZUB_LAB_DIR"] = tmp
    lab = Lab(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    gone = labstatus.missing(lab, {"zubd": True, "cimomd": True})
    expect("the syslog receiver named when gone", "the syslog receiver" in gone, True)
    expect("every piece named when gone", len(gone), 1 + 3 * 3 + 6 * 2)
log = "    last log line    2026-12-14 05:01:02.123 ZUBD: AffCommon(1490.r862): Processing health table: and more"
got = labstatus.fit(log, cut=True)
expect("a log line cut", (len(got), len(got[0]), got[0].endswith("...")), (1, 80, True))
for text in [engine, log, "x" * 200]:
    for line in labstatus.fit(text):
        if len(line) > 80:
            failures.append("wider than 80: %r" % line)

expect("plain words", [labstatus.resource_words(True, "c1"), labstatus.resource_words(False, "c2"),
                       labstatus.resource_words(False, None)],
       ["runs in this cluster (c1)", "runs in c2", "runs in no cluster it knows of"])

# A master whose own health table counted c1 down appears, for what it
# counted, even when its connection record never said so; a connection
# down and back counts its stretch; one still down counts to now; c1's own
# nodes and other peers' rows do not count.
records = [
    {"t": 5.0, "where": "c2n1", "kind": "connection", "peer": "c1", "state": "cannotConnect"},
    {"t": 9.0, "where": "c2n1", "kind": "connection", "peer": "c1", "state": "okay"},
    {"t": 10.0, "where": "c3n1", "kind": "view", "peer": "c1", "down": True, "seconds": 1},
    {"t": 40.0, "where": "c3n1", "kind": "countdown", "peer": "c1", "seconds": 31},
    {"t": 12.0, "where": "c1n2", "kind": "connection", "peer": "c1", "state": "cannotConnect"},
    {"t": 12.0, "where": "c2n1", "kind": "connection", "peer": "c3", "state": "cannotConnect"},
    {"t": 1.0, "where": "c2n2", "kind": "connection", "peer": "c1", "state": "cannotConnect"},
]
records.sort(key=lambda r: r["t"])
expect("lost from the records", labchecks.connection_lost(records, "c1", {"c1n1", "c1n2"}, 2.0, 60.0),
       [("c2n1", 4.0), ("c3n1", 50.0)])
# A node that was not its cluster's master then does not count.
expect("only masters count", labchecks.connection_lost(records, "c1", {"c1n1", "c1n2"}, 2.0, 60.0,
                                                       lambda node, t: node != "c2n1"), [("c3n1", 50.0)])

# A migration's failed online, as the daemon logs what it decides: the
# resource brought back at its source, or left offline there.
for line, want in [
        ("MigrateWork(204.r862): Online of resource WEB1 at cluster c2 failed: bringing it back online at source "
         "cluster c1.", ("WEB1", "c2", "c1", True)),
        ("MigrateWork(200.r862): Online of resource WEB1 at cluster c2 failed and its state there cannot be read: "
         "leaving it offline at source cluster c1.", ("WEB1", "c2", "c1", False)),
        ("MigrateWork(202.r862): Online of resource WEB1 at cluster c2 failed, but it is busy there: not bringing "
         "it back online at source cluster c1.", ("WEB1", "c2", "c1", False))]:
    m = labscenario.FALLBACK.search(line)
    kind, fields = labscenario.LOG_RECORDS[labscenario.FALLBACK](m) if m else (None, {})
    expect("fall-back %r" % line[:24], (kind, fields.get("resource"), fields.get("destination"), fields.get("source"),
                                        fields.get("back")), ("fallback",) + want)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
