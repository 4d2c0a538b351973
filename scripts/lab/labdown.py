"""`down`: stops everything the lab started, in the reverse order of `up`.

It relies on no record being complete: after a partial `up` or a crash it
still finds the lab's processes by their marker, its mounts under the lab
folder, its IPC objects by the keys and creator pids the lab wrote down, and
its network namespaces by their names.
Logs, the certificate authority and the node roots stay for a look afterwards.
"""

import os

import labnetns
import labproc as P
import labtext
import labstatus
from labconf import PID_FILE, ZUBD_PATH


say = labtext.say


def _pids(lab, names):
    return [p for p in (P.running(lab, n) for n in names) if p]


def leftovers(lab):
    """What of the lab is still there: (processes, mounts, IPC objects)."""
    keys = P.lab_keys(lab.dir)
    keys += [P.ipc_key(n.path(ZUBD_PATH)) for n in lab.nodes]
    # A pid of the list that runs now without the lab's marker was reused by
    # another process (another lab's daemon, say): what it made is not ours.
    creators = [int(p) for p in P.read_lines(os.path.join(lab.run, "pids")) if p.isdigit()]
    creators = [p for p in creators if not P.alive(p) or P.ours(lab, p)]
    return P.lab_processes(lab), P.mounts_under(lab.dir), P.ipc_objects(keys, creators)


def down(lab):
    stopped = 0
    # A scenario still running would go on starting programs against the lab.
    import labscenario
    scenario = labscenario.running_scenario(lab)
    if scenario:
        say("stopping the scenario that still runs (pid %d)" % scenario)
        P.stop_checked([scenario], 15)
        stopped += 1
    # Supervisors first: each stops its daemon and does not start it again,
    # giving it its longest clean stop before it kills it.
    from labup import DAEMON_STOP_GRACE
    for group, grace in (([n.name + ".supervisor" for n in lab.nodes], DAEMON_STOP_GRACE + 10),
                         ([n.name + ".zubd" for n in lab.nodes], 5),
                         ([c.name + ".cimaddr" for c in lab.clusters], 15),
                         ([c.name + ".cimomd" for c in lab.clusters], 10),
                         ([n.name + ".afsd" for n in lab.nodes], 10),
                         (["syslog"], 5)):
        pids = _pids(lab, group)
        if pids:
            killed = P.stop_pids(lab, pids, grace)
            stopped += len(pids)
            for p in killed:
                say("process %d did not end on SIGTERM and was killed" % p)
    for node in lab.nodes:
        point = node.path("/admin")
        if P.is_mounted(point) and not P.unmount(point):
            say("cannot unmount " + point)
    pids = _pids(lab, [c.name + ".veksimd" for c in lab.clusters])
    stopped += len(pids)
    P.stop_pids(lab, pids, 10)
    launcher = os.path.join(lab.top, "platform", "directory", "zubdir-launch")
    for cluster in lab.clusters:
        if os.path.isdir(cluster.dir_folder):
            stopped += 1 if labstatus.slapd_pid(lab, cluster) else 0
            P.run([launcher, "stop", "--dir", cluster.dir_folder], check=False)

    # Whatever else carries the marker: programs the daemons started, pieces
    # whose pid files were lost.
    rest = P.lab_processes(lab)
    if rest:
        say("stopping %d more process(es) of the lab: %s" % (len(rest), ", ".join(
            "%d (%s)" % (p, P.command_line(p)[:60]) for p in rest)))
        P.stop_pids(lab, rest, 5)
    for point in P.mounts_under(lab.dir):
        if not P.unmount(point):
            say("cannot unmount " + point)

    _, _, objects = leftovers(lab)
    failed = P.remove_ipc(objects)
    for kind, ident, key in failed:
        say("cannot remove %s id %d (key 0x%08x)" % (kind, ident, key & 0xFFFFFFFF))

    # Last: a namespace goes once no process of the lab is left in it.
    namespaces = labnetns.remove(lab)

    procs, mounts, objects = leftovers(lab)
    if procs or mounts or objects or namespaces:
        for p in procs:
            say("still running: %d %s" % (p, P.command_line(p)))
        for m in mounts:
            say("still mounted: " + m)
        for kind, ident, key in objects:
            say("still there: %s id %d key 0x%08x" % (kind, ident, key & 0xFFFFFFFF))
        for name in namespaces:
            say("still there: network namespace " + name)
        return False  # the records stay, so that another `down` can try again

    for node in lab.nodes:
        P.remove(node.path(PID_FILE))
    # The lab's administrators' group goes with the lab (files of the lab
    # folder keep its number, which the next `up` gives them again).
    if lab.admin_group_exists():
        P.run(["groupdel", lab.admin_group()], check=False)
    P.release_keys(lab, P.lab_keys(lab.dir))
    if os.path.isdir(lab.run):
        for name in os.listdir(lab.run):
            if name.endswith(".pid") or name in ("up.json", "ipckeys", "pids"):
                P.remove(os.path.join(lab.run, name))
    say("down: %s; no process, mount, IPC object or network namespace of the lab is left (logs stay in %s)"
        % ("stopped %d process(es)" % stopped if stopped else "nothing was running", lab.logs))
    return True
