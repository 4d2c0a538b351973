"""`online` and `offline`: one resource of one cluster brought online or
taken offline by the daemon of the cluster's first running node, asked over
its IPC (message 3) as the cluster's CIM provider asks; then the wait until
that daemon no longer reports the resource busy, and where it ended up.

`migrate`: one resource migrated between two clusters by the engine's
migration entry, run by lab_zubmigrate as a node of the source cluster that
is not its master node; its steps in words until the source's clean-up has
ended, then where each cluster's daemon shows it.

Both check what they are given (the cluster's node, the cluster's resource
in the cluster's letter case) before anything is asked.
"""

import os
import re
import subprocess
import threading
import time

import labfiles
import labproc as P
import labstatus
import labtext
from labconf import SCRIPT_LOG, LabError

USAGE = "usage: scripts/lab.sh online CLUSTER RESOURCE [NODE] | offline CLUSTER RESOURCE"
MIGRATE_USAGE = "usage: scripts/lab.sh migrate RESOURCE FROM TO"
MIGRATE_SECONDS = 2 * 300 + 180  # both time-outs, the polls and the calls
WAIT_SECONDS = 120  # scan, scripts and the cluster services' change, with room


def resource_line(lab, node, name):
    """The status engine's line of the resource, as `status` shows it."""
    for line in labstatus.status_engine_lines(lab, node):
        if line.startswith("resource %s:" % name):
            return line
    return None


def checked_cluster(lab, name):
    cluster = next((c for c in lab.clusters if c.name == name), None)
    if not cluster:
        raise LabError("no cluster %r (%s)" % (name, ", ".join(c.name for c in lab.clusters)))
    return cluster


def checked_resource(lab, cluster, name):
    """The resource as the cluster's services name it: a name they do not
    know, or know in another letter case, is refused before anything is
    asked (the daemon would accept it and wait for what never shows)."""
    view = labstatus.simulator_view(lab, cluster)
    if view is None:
        raise LabError("%s's cluster services do not answer" % cluster.name)
    known = sorted(view["resources"])
    if name in known:
        return name
    near = [r for r in known if r.lower() == name.lower()]
    raise LabError("%s has no resource %r%s (its resources: %s)" % (
        cluster.name, name, "; did you mean %s?" % near[0] if near else "", ", ".join(known) or "none"))


def checked_node(cluster, name):
    if not any(n.name == name for n in cluster.nodes):
        raise LabError("%s is not a node of %s (its nodes: %s)" % (
            name, cluster.name, ", ".join(n.name for n in cluster.nodes)))
    return name


def control(lab, verb, args):
    if len(args) < 2 or len(args) > (3 if verb == "online" else 2):
        raise LabError(USAGE)
    if not P.load_record(lab):
        raise LabError("the lab is down; run 'scripts/lab.sh up' first")
    cluster = checked_cluster(lab, args[0])
    if len(args) == 3:
        checked_node(cluster, args[2])
    checked_resource(lab, cluster, args[1])
    logs = {n.name: labfiles.Tail(n.log) for n in cluster.nodes}
    node, rc, out = ask(lab, cluster, verb, args[1], args[2] if len(args) == 3 else None)
    print("lab: %s: %s" % (node.name, out.strip()), flush=True)
    if rc != 0:
        refused(lab, cluster, node, args[1], verb, logs[node.name].lines())
        return 1
    began = time.monotonic()
    deadline = began + WAIT_SECONDS
    print("lab: waiting until %s's status engine no longer shows %s busy" % (node.name, args[1]))
    print("  (the daemon pauses for the device scan, runs the %s scripts and asks" % (
        "load" if verb == "online" else "unload"))
    print("  the cluster services, which take a step or two; at most %d s) ..." % WAIT_SECONDS, flush=True)
    line = resource_line(lab, node, args[1])
    while (line is None or ", busy," in line) and time.monotonic() < deadline:
        time.sleep(0.5)
        line = resource_line(lab, node, args[1])
    print("lab: %s after %.1f s: %s" % (node.name, time.monotonic() - began,
                                        line or "the status engine does not show %s" % args[1]))
    where = labstatus.resource_nodes(lab, cluster).get(args[1])
    if where:
        print("lab: %s's cluster services: %s %s%s" % (cluster.name, args[1], where[0],
                                                       " on " + where[1] if where[1] else ""))
    script = labstatus.last_line(node.path(SCRIPT_LOG))
    if script:
        print("lab: %s: last script line: %s" % (node.name, script))
    done = bool(line) and ", idle," in line
    if not done:
        # Still busy, or gone from the status engine: say so, and where to look.
        reasons = [w for w in map(refusal_words, logs[node.name].lines()) if w]
        print("lab: the %s of %s at %s has not ended within %d s%s" % (
            verb, args[1], cluster.name, WAIT_SECONDS, "; its daemon says: " + reasons[-1] if reasons else ""))
        print("lab: 'scripts/lab.sh status' shows where it runs; %s's log: %s" % (node.name, node.log))
    return 0 if done else 1


# Why a daemon would not bring a resource online, as it logs it.
NOT_ONLINING = re.compile(r"Resource\(4[5-8]\d\.r862\): Not (?:onlining|starting) resource (\S+)(?: at cluster \S+)?: "
                          r"(.*?)(?: \(([^()]*)\))?\.?$")


def refusal_words(line):
    """A daemon's reason for not onlining, in words (its live reading
    in brackets only where it adds to the reason), or None."""
    m = NOT_ONLINING.search(line)
    if not m:
        return None
    reason, reading = m.group(2), m.group(3)
    if reading and reading not in reason.replace("cluster ", ""):
        reason += " (%s)" % reading
    return reason


def refused(lab, cluster, node, resource, verb, lines):
    """Says why the daemon refused and what to do."""
    reasons = [w for w in map(refusal_words, lines) if w]
    for reason in reasons[-1:]:
        print("lab: %s's daemon (%s) says: %s" % (cluster.name, node.name, reason))
    where = running_at(lab, resource)
    others = sorted(c for c in where if c != cluster.name)
    if verb == "online" and others:
        print("lab: %s runs in %s: 'scripts/lab.sh migrate %s %s %s' moves it here, or" % (
            resource, " and ".join(others), resource, others[0], cluster.name))
        print("  'scripts/lab.sh offline %s %s' takes it offline there" % (others[0], resource))
    elif verb == "online" and reasons:
        print("lab: ask again once every cluster of the group answers ('scripts/lab.sh status')")
    print("lab: %s's log: %s" % (node.name, node.log))


def ask(lab, cluster, verb, resource, on=None):
    """The change asked of the daemon of the cluster's first running node
    as the CIM provider asks it: (node, exit status, the tool's answer)."""
    node = next((n for n in cluster.nodes if P.running(lab, n.name + ".zubd")), None)
    if not node:
        raise LabError("no daemon of %s runs" % cluster.name)
    tool = lab.program("lab_zubresource")
    if not tool:
        raise LabError("lab_zubresource is not built")
    rc, out = P.run([tool, verb, resource] + ([on] if on else []), env=lab.env(root=node.root), check=False,
                    timeout=60)
    return node, rc, out.strip()


def migrating_node(lab, cluster):
    """The node whose root the migration runs in: one of the cluster's
    nodes with a running daemon that is not its master, else the master
    (the tool acts as a node that is not the master either way)."""
    master = (labstatus.simulator_view(lab, cluster) or {}).get("master")
    running = [n for n in cluster.nodes if P.running(lab, n.name + ".zubd")]
    if not running:
        raise LabError("no daemon of %s runs" % cluster.name)
    node = next((n for n in running if n.name != master), running[0])
    return node, node.name == master


# The engine's answer when the destination already runs the resource: 0,
# with no step taken, so no clean-up at the source follows.
NOTHING = re.compile(r"(?:Resource\(818|MigrateWork\(162)\.r862\): (.*)$")

# The migration's own lines (lab_zubmigrate prints them), said in words.
# Each: pattern, and what it says given the match and the migration's
# (resource, source, destination); None leaves the line out.
STEP_WORDS = [
    # An internal check's text: the failure is said by its step.
    (re.compile(r"Expression \"[^\"]*\" failed"), None),
    (re.compile(r"Resource\(\d+\.r862\): Resource '([^']*)' is not primary on cluster '([^']*)' \(running at "
                r"([^)]*)\)"),
     lambda m, r, s, d: "refused: %s does not run in %s but in %s; nothing moved" % (m.group(1), m.group(2),
                                                                                  m.group(3))),
    (re.compile(r"Resource\(\d+\.r862\): Migrating resource .*Status [1-9]\d*$"), None),  # said by its reason
    (re.compile(r"Resource\(647\.r862\): .*Status 0$"),
     lambda m, r, s, d: "accepted: offline at %s, then online at %s, then clean-up at %s" % (s, d, s)),
    (NOTHING, lambda m, r, s, d: "nothing to migrate: " + m.group(1)),
    (re.compile(r"Resource\(\d+\.r862\): (.*)$"), lambda m, r, s, d: "refused: " + m.group(1)),
    (re.compile(r"MigrateWork\(135\.r862\): .*result=(\d+)"),
     lambda m, r, s, d: "offline at %s asked%s; waiting for it" % (s, "" if m.group(1) == "0" else
                                                                   " and refused (%s)" % m.group(1))),
    (re.compile(r"MigrateWork\(190\.r862\): .*result=(\d+)"),
     lambda m, r, s, d: "online at %s asked%s; waiting for it" % (d, "" if m.group(1) == "0" else
                                                                  " and refused (%s)" % m.group(1))),
    (re.compile(r"MigrateWork\(373\.r862\)"), None),  # each poll of the wait
    (re.compile(r"MigrateWork\(\d+\.r862\): (Offline|Online) of resource \S+ failed\.\s+(.*)$"),
     lambda m, r, s, d: "%s failed: %s" % (m.group(1).lower(), m.group(2))),
    (re.compile(r"MigrateWork\(20[0246]\.r862\): (.*)$"), lambda m, r, s, d: m.group(1)),
    (re.compile(r"MigrateWork\(\d+\.r862\): Not migrating resource \S+\.\s+(.*)$"),
     lambda m, r, s, d: "not migrated: " + m.group(1)),
    (re.compile(r"^migration of \S+ refused: status (\d+)"),
     lambda m, r, s, d: "refused: status %s" % labtext.code_words(int(m.group(1)))),
]
WAIT_DONE = re.compile(r"MigrateWork\(483\.r862\): .* : (-?\d+)")
CLEANUP_END = re.compile(r"PostMigrateCleanupWork\(152\.r862\): Post Migrate Cleanup Work - End\.\s+Type: \d+, "
                         r"Result: (-?\d+)")
CLEANUP_SECONDS = 120  # the source's rescan and scripts, with room


class _Steps:
    """Turns the migration's lines into its steps, in words."""

    def __init__(self, resource, source, destination):
        self.names = (resource, source, destination)
        self.phase = None  # the step the wait belongs to
        self.nothing = False  # the destination already ran it

    def say(self, line):
        resource, source, destination = self.names
        if NOTHING.search(line):
            self.nothing = True
        if "MigrateWork(135.r862)" in line:
            self.phase = "offline at " + source
        elif "MigrateWork(190.r862)" in line:
            self.phase = "online at " + destination
        m = WAIT_DONE.search(line)
        if m:
            ok = m.group(1) == "0"
            return "%s %s" % (self.phase or "wait", "done" if ok else "failed (status %s)" % m.group(1))
        for pattern, words in STEP_WORDS:
            m = pattern.search(line)
            if m:
                return words(m, resource, source, destination) if words else None
        return line.split("): ", 1)[-1].strip() or None


def migrate(lab, args):
    if len(args) != 3:
        raise LabError(MIGRATE_USAGE)
    if not P.load_record(lab):
        raise LabError("the lab is down; run 'scripts/lab.sh up' first")
    resource, source, destination = args
    cluster = checked_cluster(lab, source)
    target = checked_cluster(lab, destination)
    if cluster is target:
        raise LabError("%s is both the source and the destination" % source)
    checked_resource(lab, cluster, resource)
    checked_resource(lab, target, resource)
    node, is_master = migrating_node(lab, cluster)
    tool = lab.program("lab_zubmigrate")
    if not tool:
        raise LabError("lab_zubmigrate is not built")
    # The clean-up runs at the source's master daemon: its end is in the
    # log of whichever node is master then.
    logs = {n.name: labfiles.Tail(n.log) for n in cluster.nodes}
    start = time.monotonic()
    print("lab: migrating %s from %s to %s, run in %s's root (%s)," % (
        resource, source, destination, node.name,
        "%s's master: no other node of %s runs" % (source, source) if is_master else "not %s's master" % source))
    print("  as a node that is not the master, so every step goes through the object")
    print("  managers; each step with the seconds since the start:", flush=True)
    steps = _Steps(resource, source, destination)
    # It talks to the peers' object managers: from the source's namespace.
    rc = stream(cluster.inside([tool, cluster.dn, cluster.name, resource, source, destination]),
                lab.env(root=node.root), MIGRATE_SECONDS, start, steps.say)
    cleaned = None
    # The tool ends well only after the online at the destination, once it
    # has asked the source for its clean-up.
    if rc == 0 and not steps.nothing:
        say(start, "clean-up at %s asked; waiting for it" % source)
        cleaned = wait_cleanup(logs, CLEANUP_SECONDS)
        outcome = ("done" if cleaned == "0" else "not ended within %d s" % CLEANUP_SECONDS if cleaned is None
                   else "failed (result %s)" % cleaned)
        say(start, "clean-up at %s %s" % (source, outcome))
    ok = rc == 0 and (steps.nothing or cleaned == "0")
    print("lab: migration %s after %.1f s" % ("ended" if ok else "failed", time.monotonic() - start))
    # What the daemons hold (a node learns of a peer's change at its next
    # refresh), then where the resource runs by the cluster services.
    for c in (cluster, target):
        n = next((x for x in c.nodes if P.running(lab, x.name + ".zubd")), None)
        if n:
            print("lab: %s's status engine: %s" % (n.name, resource_line(lab, n, resource) or
                                                   "does not show %s" % resource))
    where = running_at(lab, resource)
    if not ok:
        print("lab: what the daemons logged: %s" % ", ".join(
            os.path.relpath(n.log, lab.dir) for n in cluster.nodes + target.nodes))
        print("    (in %s)" % lab.logs)
        if where and source not in where:
            print("lab: %s runs in %s: 'scripts/lab.sh migrate %s %s %s' moves it from there" % (
                resource, " and ".join(sorted(where)), resource, sorted(where)[0], destination))
    print("lab: %s %s, by the cluster services" % (resource, place_words(where)))
    return 0 if ok else 1


def running_at(lab, resource):
    """{cluster: node} of every cluster whose services run the resource."""
    where = {}
    for c in lab.clusters:
        state, node = labstatus.resource_nodes(lab, c).get(resource, (None, None))
        if state == "running":
            where[c.name] = node
    return where


def place_words(where):
    if not where:
        return "runs in no cluster"
    said = " and ".join("%s (on %s)" % (c, n) if n else c for c, n in sorted(where.items()))
    return "runs in %s%s" % (said, " AT ONCE" if len(where) > 1 else "")


def wait_cleanup(logs, seconds):
    """The result of the source's clean-up once its end is logged, or None."""
    deadline = time.monotonic() + seconds
    while True:
        for tail in logs.values():
            for line in tail.lines():
                m = CLEANUP_END.search(line)
                if m:
                    return m.group(1)
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.5)


def say(start, text):
    print("lab: %6.1f s  %s" % (time.monotonic() - start, text), flush=True)


def stream(argv, env, seconds, start, words=lambda line: line):
    """Runs a command, each line of its output shown as it comes (through
    `words`, which may leave it out) with the seconds since `start`; killed
    after `seconds`. Its exit status."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    timer = threading.Timer(seconds, proc.kill)
    timer.start()
    try:
        for raw in proc.stdout:
            text = words(raw.decode(errors="replace").rstrip())
            if text:
                say(start, text)
        return proc.wait()
    finally:
        timer.cancel()
