"""Network namespaces of a lab brought up with `up --netns`.

Each cluster's directory, object manager and daemons (and whatever those
start: monitors, scripts) run in a network namespace of the cluster's own;
a hub namespace holds a bridge with one veth link per cluster. The clusters'
addresses lie in 10.254.NET.0/24 and exist only inside those namespaces:
nothing is added to the machine's own network. Taking a cluster's link down
at the hub cuts it off from the other clusters while everything inside it
(its loopback, its own address) keeps working.

Processes enter a namespace with nsenter --net, which leaves the mounts as
they are (the nodes' administration file systems stay visible); unix sockets
and System V IPC do not depend on the network namespace at all.
`down` removes them by their names, which follow from the lab's folder
(Lab.netns_names), whether or not a record of the run is left.
"""

import os
import subprocess

from labconf import NETNS_DIR, LabError

BRIDGE = "br0"
LINK = "eth0"  # each cluster's end of its link, inside its namespace


def names(lab):
    return lab.netns_names()


def path(name):
    return os.path.join(NETNS_DIR, name)


def present(lab):
    """Names of the lab's namespaces that exist now."""
    return [n for n in names(lab).values() if os.path.exists(path(n))]


def _ip(*args, check=True):
    try:
        r = subprocess.run(["ip"] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=30)
    except OSError as e:
        raise LabError("ip %s: %s" % (" ".join(args), e))
    out = r.stdout.decode(errors="replace").strip()
    if check and r.returncode != 0:
        raise LabError("ip %s failed (status %d): %s" % (" ".join(args), r.returncode, out))
    return r.returncode, out


def remove(lab):
    """Deletes the lab's namespaces (the links and bridge in them go with
    them once no process is left inside). Returns the names that remain."""
    for name in present(lab):
        _ip("netns", "del", name, check=False)
    return present(lab)


def create(lab):
    """The hub with its bridge and, per cluster, a namespace linked to it
    with the cluster's address. Stale namespaces of an earlier run of this
    lab are replaced."""
    left = remove(lab)
    if left:
        raise LabError("cannot remove the namespaces of an earlier run: %s" % ", ".join(left))
    ns = names(lab)
    try:
        _ip("netns", "add", ns["hub"])
    except LabError as e:  # no privilege for it, or no ip program
        raise LabError("network namespaces cannot be made here (%s)" % e)
    hub = ns["hub"]
    _ip("-n", hub, "link", "add", "name", BRIDGE, "type", "bridge")
    _ip("-n", hub, "link", "set", "dev", BRIDGE, "up")
    for cluster in lab.clusters:
        inner = ns[cluster.name]
        _ip("netns", "add", inner)
        _ip("-n", hub, "link", "add", "name", cluster.name, "type", "veth", "peer", "name", LINK, "netns", inner)
        _ip("-n", hub, "link", "set", "dev", cluster.name, "master", BRIDGE, "up")
        _ip("-n", inner, "link", "set", "dev", "lo", "up")
        _ip("-n", inner, "addr", "add", "%s/24" % cluster.address, "dev", LINK)
        _ip("-n", inner, "link", "set", "dev", LINK, "up")
    return ns


def set_link(lab, cluster, up):
    """Takes the cluster's link at the hub down (the cut) or up again."""
    _ip("-n", names(lab)["hub"], "link", "set", "dev", cluster.name, "up" if up else "down")


def link_state(lab, cluster):
    """"up", "down" (cut) or "missing", as the hub sees the cluster's link."""
    rc, out = _ip("-n", names(lab)["hub"], "-o", "link", "show", "dev", cluster.name, check=False)
    if rc != 0:
        return "missing"
    flags = out.split("<", 1)[1].split(">", 1)[0].split(",") if "<" in out else []
    return "up" if "UP" in flags else "down"


def reachable(lab, source, target, port, seconds=3.0):
    """Whether a TCP connection from inside `source`'s namespace to
    `target`'s address and port is accepted within `seconds`."""
    probe = ("import socket,sys\n"
             "try:\n socket.create_connection((sys.argv[1], int(sys.argv[2])), float(sys.argv[3])).close()\n"
             "except OSError:\n sys.exit(1)\n")
    argv = source.inside(["/usr/bin/python3", "-I", "-c", probe, target.address, str(port), str(seconds)])
    try:
        return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=seconds + 10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False
