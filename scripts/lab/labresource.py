"""`online` and `offline`: one resource of one cluster brought online or
taken offline by the daemon of the cluster's first running node, asked over
its IPC (message 3) as the cluster's CIM provider asks; then the wait until
that daemon no longer reports the resource busy, and where it ended up.
"""

import time

import labproc as P
import labstatus
from labconf import SCRIPT_LOG, LabError

USAGE = "usage: scripts/lab.sh online CLUSTER RESOURCE [NODE] | offline CLUSTER RESOURCE"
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
    deadline = time.monotonic() + WAIT_SECONDS
    line = resource_line(lab, node, args[1])
    while (line is None or ", busy," in line) and time.monotonic() < deadline:
        time.sleep(0.5)
        line = resource_line(lab, node, args[1])
    print("lab: %s: %s" % (node.name, line or "the status engine does not show %s" % args[1]))
    script = labstatus.last_line(node.path(SCRIPT_LOG))
    if script:
        print("lab: %s: last script line: %s" % (node.name, script))
    return 0 if line and ", idle," in line else 1
