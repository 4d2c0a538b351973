"""Cases for the scenarios' figures, run by labtools_test.cpp: every figure
a scenario printed, read against the timeline it saved (fixtures/runs/,
one recorded run of each scenario): a figure that names seconds between two
events must equal the difference of those events' records, and a figure of
seconds that no reader here knows fails too, so that a new figure comes
with its reader. Prints each failure; exits 1 on any."""

import glob
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def fail(what):
    failures.append(what)


# --- the events, read from the records as a person reads the timeline -----------

def lab_steps(records, step, after=-1.0):
    return [r for r in records if r["kind"] == "lab" and r["t"] >= after and (
        r.get("step") == step or step == "migrate" and r["text"].startswith("lab: migrate request"))]


def noted(records, pattern, after=-1.0):
    return [r for r in records if r["kind"] == "lab" and re.search(pattern, r["text"]) and r["t"] >= after]


def first_running(records, resource, after, cluster=None, besides=None):
    """The first record of `resource` running (at `cluster`, or anywhere but
    `besides`) at or after `after`."""
    for r in records:
        if (r["kind"] == "resource" and r["resource"] == resource and r.get("state") == "running" and r["t"] >= after
                and (cluster is None or r["where"] == cluster) and r["where"] != besides):
            return r["t"]
    return None


def running_at(records, resource, t):
    """The clusters whose services ran `resource` at time t."""
    state = {}
    for r in records:
        if r["t"] > t:
            break
        if r["kind"] == "resource" and r["resource"] == resource:
            state[r["where"]] = r.get("state")
    return {c for c, s in state.items() if s == "running"}


def seconds(a, b):
    return "%.1f" % (b - a) if a is not None and b is not None else None


# --- readers: pattern, and the seconds the records give for the match -------------
# Each gets (match, records, context); context carries what an earlier figure
# of the same run established (the n-th kill of source-daemon-down).

def kill_of(records, n=0, daemon=None):
    kills = [r for r in lab_steps(records, "kill") if daemon is None or ("daemon" in r["text"]) == daemon]
    return kills[n]["t"] if len(kills) > n else None


def online_after_kill(m, records, ctx):
    killed = kill_of(records)
    return seconds(killed, first_running(records, m.group("r"), killed, m.group("c")))


def last_online(m, records, ctx):
    killed = kill_of(records)
    home = lab_steps(records, "kill")[0]["where"]
    names = sorted({r["resource"] for r in records if r["kind"] == "resource"})
    mine = [r for r in names if home in running_at(records, r, killed)]
    times = [first_running(records, r, killed, besides=home) for r in mine]
    return seconds(killed, max(times)) if times and None not in times else None


def online_after_request(m, records, ctx):
    asked = lab_steps(records, "migrate")[0]["t"]
    return seconds(asked, first_running(records, m.group("r"), asked, m.group("c")))


def again_after_kill(m, records, ctx):
    killed = kill_of(records)
    return seconds(killed, first_running(records, m.group("r"), killed, m.group("c")))


def daemon_kill(m, records, ctx):
    """source-daemon-down: the n-th daemon kill; the resource's one copy
    from then on (0 where it ran on where it was)."""
    n = ctx.setdefault("kills", 0)
    ctx["kills"] += 1
    killed = kill_of(records, n, daemon=True)
    ctx["since"] = killed
    if killed is None:
        return None
    later = first_running(records, m.group("r"), killed)
    nxt = kill_of(records, n + 1, daemon=True)
    if later is None or (nxt is not None and later > nxt):
        return "0.0"
    return seconds(killed, later)


def engines_agree(m, records, ctx):
    """every status engine places R at C N s after EVENT: the lab's note of
    it, measured from the event named."""
    event = m.group("e")
    note = noted(records, r"every status engine places %s at %s$" % (m.group("r"), m.group("c")),
                 ctx.get("since", -1.0))
    if event == "the kill":
        since = ctx.get("since")
    elif event == "the heal":
        since = lab_steps(records, "heal")[0]["t"]
    else:
        since = lab_steps(records, "join", kill_of(records) or 0.0)[0]["t"]
    return seconds(since, note[0]["t"] if note else None)


def settled_on_master(m, records, ctx):
    killed = kill_of(records)
    change = [r["t"] for r in records if r["kind"] == "master" and r["where"] == "c1" and r["t"] >= killed]
    return seconds(killed, change[0] if change else None)


def held_down(m, records, ctx):
    killed = kill_of(records)
    return seconds(killed, lab_steps(records, "join", killed)[0]["t"])


def online_after_third_lost(m, records, ctx):
    asked = lab_steps(records, "migrate")[0]["t"]
    return seconds(asked, first_running(records, m.group("r"), asked, m.group("c")))


def third_lost_before(m, records, ctx):
    return seconds(kill_of(records), lab_steps(records, "migrate")[0]["t"])


def race_round(m, records, ctx):
    began = noted(records, r"^lab: round %s: " % m.group("n"))[0]["t"]
    return seconds(began, first_running(records, "WEB1", began))


def cut_heal(m, records, ctx):
    return seconds(lab_steps(records, "cut")[0]["t"], lab_steps(records, "heal")[0]["t"])


def online_while_cut(m, records, ctx):
    cut = lab_steps(records, "cut")[0]["t"]
    return seconds(cut, first_running(records, m.group("r"), cut, m.group("c")))


def heal_to_one(m, records, ctx):
    heal = lab_steps(records, "heal")[0]["t"]
    ends = [r["t"] for r in records if r["kind"] == "twice" and r["resource"] == m.group("r") and not r.get("on")
            and r["t"] > heal]
    return seconds(heal, ends[0] if ends else None)


def reached_again(m, records, ctx):
    """The first record after the heal of a master node of that cluster
    counting its connection to c1 okay."""
    heal = lab_steps(records, "heal")[0]["t"]
    cluster = m.group("c")
    master = None
    for r in records:
        if r["where"] == cluster and r["kind"] in ("cluster", "master"):
            master = r.get("master")
        if (r["t"] >= heal and r["kind"] == "connection" and r.get("peer") == "c1" and r.get("state") == "okay"
                and r["where"] == master):
            return seconds(heal, r["t"])
    return None


READERS = [
    (r"(?P<c>c\d) reached c1 again (?P<s>[\d.]+) s after the heal", reached_again),
    (r"^(?P<r>\S+): online while cut at (?P<c>c\d) \+(?P<s>[\d.]+) s", online_while_cut),
    (r"^(?P<r>\S+): heal to one copy (?P<s>[\d.]+) s", heal_to_one),
    (r"^(?P<r>\S+) online at (?P<c>c\d) (?P<s>[\d.]+) s after the kill$", online_after_kill),
    (r"^kill to last online: (?P<s>[\d.]+) s$", last_online),
    (r"^(?P<r>\S+) online in (?P<c>c\d) (?P<s>[\d.]+) s after the request$", online_after_request),
    (r"^(?P<r>\S+) online at (?P<c>c\d) again (?P<s>[\d.]+) s after the kill$", again_after_kill),
    (r"^killed at \d+ s: (?P<r>\S+) runs in \S+ (?P<s>[\d.]+) s after the kill$", daemon_kill),
    (r"^every status engine places (?P<r>\S+) at (?P<c>c\d) (?P<s>[\d.]+) s after (?P<e>.*)$", engines_agree),
    (r"^c1 settled on master \S+ (?P<s>[\d.]+) s after the kill$", settled_on_master),
    (r"^\S+ held down (?P<s>[\d.]+) s \(kill to join\)$", held_down),
    (r"^(?P<r>\S+) online at (?P<c>c\d) (?P<s>[\d.]+) s after the migrate request", online_after_third_lost),
    (r"\(c3 lost (?P<s>[\d.]+) s before it\)$", third_lost_before),
    (r"^round (?P<n>\d+): .*\(first (?P<s>[\d.]+) s after the asks\)$", race_round),
    (r"^cut at [\d.]+ s, heal at [\d.]+ s \((?P<s>[\d.]+) s cut off\)", cut_heal),
]
# Figures of seconds that are not between two events of the timeline: a
# count a daemon's table held, a sum, the watch's own stretches.
NOT_BETWEEN = [r"^peers that counted", r"in two clusters at once [\d.]+ s", r"^settled [\d.]+ s after the heal",
               r" elected: ", r"^(while cut|after the heal), c\d: ", r"^failover scheduled",
               r"^cut at "]


def read(doc, name):
    records = sorted(doc["records"], key=lambda r: r["t"])
    ctx = {}
    for figure in doc["result"]["figures"]:
        known = False
        for pattern, reader in READERS:
            m = re.search(pattern, figure)
            if not m:
                continue
            known = True
            want = reader(m, records, ctx)
            if want != m.group("s"):
                fail("%s: %r says %s s, its timeline %s s" % (name, figure, m.group("s"), want))
        if not known and re.search(r"\d\.\d s", figure) and not any(re.search(p, figure) for p in NOT_BETWEEN):
            fail("%s: no reader for the figure %r" % (name, figure))


runs = sorted(glob.glob(os.path.join(HERE, "fixtures", "runs", "*.json")))
if not runs:
    fail("no recorded runs in fixtures/runs/")
for path in runs:
    with open(path) as f:
        read(json.load(f), os.path.basename(path))

# The reader catches a figure measured from another moment: cluster-down's
# online figure as it was once measured (from the object manager's end,
# 0.5 s after the kill).
down = [p for p in runs if os.path.basename(p).startswith("cluster-down.")]
if down:
    with open(down[0]) as f:
        doc = json.load(f)
    before = len(failures)
    doc["result"]["figures"] = [re.sub(r"(online at c\d )([\d.]+)( s after the kill)",
                                       lambda m: "%s%.1f%s" % (m.group(1), float(m.group(2)) - 0.5, m.group(3)), f)
                                for f in doc["result"]["figures"]]
    read(doc, "shifted")
    if len(failures) == before:
        fail("a figure 0.5 s off its timeline was not caught")
    del failures[before:]

for f in failures:
    print("FAIL " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
