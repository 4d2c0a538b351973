"""`online` and `offline`: one resource of one cluster brought online or
taken offline by the daemon of the cluster's first running node, asked over
its IPC (message 3) as the cluster's CIM provider asks; then the wait until
that daemon no longer reports the resource busy, and where it ended up.

`migrate`: one resource migrated between two clusters by the engine's
migration entry, run by lab_zubmigrate as a node of the source cluster that
is not its master node; then where each cluster's daemon shows it.
"""

import subprocess
import threading
import time

import labproc as P
import labstatus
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


def control(lab, verb, args):
    if len(args) < 2 or len(args) > (3 if verb == "online" else 2):
        raise LabError(USAGE)
    if not P.load_record(lab):
        raise LabError("the lab is down; run 'scripts/lab.sh up' first")
    cluster = next((c for c in lab.clusters if c.name == args[0]), None)
    if not cluster:
        raise LabError("no cluster %r (%s)" % (args[0], ", ".join(c.name for c in lab.clusters)))
    node = next((n for n in cluster.nodes if P.running(lab, n.name + ".zubd")), None)
    if not node:
        raise LabError("no daemon of %s runs" % cluster.name)
    tool = lab.program("lab_zubresource")
    if not tool:
        raise LabError("lab_zubresource is not built")
    rc, out = P.run([tool, verb] + args[1:], env=lab.env(root=node.root), check=False, timeout=30)
    print("lab: %s: %s" % (node.name, out.strip()), flush=True)
    if rc != 0:
        return 1
    began = time.monotonic()
    deadline = began + WAIT_SECONDS
    print("lab: waiting until %s's status engine no longer shows %s busy: the daemon pauses for the device "
          "scan, runs the %s scripts and asks the cluster services, which take a step or two (at most %d s) ..."
          % (node.name, args[1], "load" if verb == "online" else "unload", WAIT_SECONDS), flush=True)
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
    return 0 if line and ", idle," in line else 1


def running_node(lab, name):
    cluster = next((c for c in lab.clusters if c.name == name), None)
    if not cluster:
        raise LabError("no cluster %r (%s)" % (name, ", ".join(c.name for c in lab.clusters)))
    node = next((n for n in cluster.nodes if P.running(lab, n.name + ".zubd")), None)
    if not node:
        raise LabError("no daemon of %s runs" % cluster.name)
    return cluster, node


def migrate(lab, args):
    if len(args) != 3:
        raise LabError(MIGRATE_USAGE)
    if not P.load_record(lab):
        raise LabError("the lab is down; run 'scripts/lab.sh up' first")
    resource, source, destination = args
    cluster, node = running_node(lab, source)
    _, other = running_node(lab, destination)
    tool = lab.program("lab_zubmigrate")
    if not tool:
        raise LabError("lab_zubmigrate is not built")
    start = time.monotonic()
    print("lab: migrating %s from %s to %s in %s's root, as a node that is not %s's master (every step goes "
          "through the object managers); each step as it happens, in seconds since the start:"
          % (resource, source, destination, node.name, source), flush=True)
    # It talks to the peers' object managers: from the source's namespace.
    rc = stream(cluster.inside([tool, cluster.dn, cluster.name, resource, source, destination]),
                lab.env(root=node.root), MIGRATE_SECONDS, start)
    print("lab: migration %s after %.1f seconds" % ("ended" if rc == 0 else "failed", time.monotonic() - start))
    for n in (node, other):
        print("lab: %s: %s" % (n.name, resource_line(lab, n, resource) or
                                "the status engine does not show %s" % resource))
        state, where = labstatus.resource_nodes(lab, n.cluster).get(resource, (None, None))
        if state:
            print("lab: %s's cluster services: %s %s%s" % (n.cluster.name, resource, state,
                                                           " on " + where if where else ""))
    return 0 if rc == 0 else 1


def stream(argv, env, seconds, start):
    """Runs a command, each line of its output shown as it comes with the
    seconds since `start`; killed after `seconds`. Its exit status."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    timer = threading.Timer(seconds, proc.kill)
    timer.start()
    try:
        for raw in proc.stdout:
            print("lab: %6.1f s  %s" % (time.monotonic() - start, raw.decode(errors="replace").rstrip()), flush=True)
        return proc.wait()
    finally:
        timer.cancel()
