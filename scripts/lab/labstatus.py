"""`status`: per cluster and node, what runs and what the system reports.

Membership and master come from the cluster's simulator; the daemon's state
from its supervisor, its pid file, the settings file it writes, its control
files, its IPC objects and the last line of its log; what its status engine
holds from the daemon itself, asked over its IPC (lab_zubstatus).
"""

import json
import os
import subprocess
import textwrap
import time

import labnetns
import labvek
import labproc as P
from labconf import CONTROL_DIR, CONTROL_FILES, PID_FILE, SCRIPT_LOG, SETTINGS_FILE, ZUBD_PATH


def simulator_view(lab, cluster):
    """{"master": name, "epoch": n, "nodes": {name: "member"|"down"},
    "resources": {name: (state, node or None)}} from the simulator, or None
    when it does not answer."""
    if not P.running(lab, cluster.name + ".veksimd"):
        return None
    # A busy machine can keep the simulator's answer for seconds: the limit
    # is only for one that hangs, and running out of it reads as no answer.
    try:
        return labvek.read_state(cluster.vek_socket, 30)
    except labvek.NoAnswer:
        return None


def resource_nodes(lab, cluster):
    """{resource: (state, node or None)} as the cluster's services have them."""
    return (simulator_view(lab, cluster) or {}).get("resources", {})


def resources_line(view):
    """Where each resource runs, by its cluster services: "POOL1_SERVER
    running on c1n1, WEB1 offline"."""
    return ", ".join("%s %s%s" % (name, state, " on " + node if node else "")
                     for name, (state, node) in sorted(view.get("resources", {}).items())) or "none"


def running_twice(views):
    """{resource: [clusters]} of the resources that run in two or more
    clusters at once, from the simulators' views {cluster: view or None}."""
    where = {}
    for name, view in views.items():
        for resource, (state, _) in (view or {}).get("resources", {}).items():
            if state == "running":
                where.setdefault(resource, []).append(name)
    return {r: sorted(c) for r, c in where.items() if len(c) > 1}


def cimom_state(lab, cluster):
    """What the cluster's address keeper (cimaddr.py) last wrote: {"node",
    "pid", "since", "moves", "keeper"}, or {} before it wrote anything."""
    try:
        with open(os.path.join(lab.run, cluster.name + ".cimomd.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def slapd_pid(lab, cluster):
    pid = P.read_pid(os.path.join(cluster.dir_folder, "slapd.pid"))
    return pid if pid and P.ours(lab, pid) else None


def directory_uri(cluster):
    try:
        with open(os.path.join(cluster.dir_folder, "zubdir.env")) as f:
            for line in f:
                if line.startswith("ZUBDIR_URI="):
                    return line.split("=", 1)[1].strip().strip("'")
    except OSError:
        pass
    return "?"


def missing(lab, record):
    """Pieces that `up` started and that no longer run."""
    gone = [] if P.running(lab, "syslog") else ["the syslog receiver"]
    for cluster in lab.clusters:
        if not slapd_pid(lab, cluster):
            gone.append(cluster.name + " directory")
        if not P.running(lab, cluster.name + ".veksimd"):
            gone.append(cluster.name + " cluster services")
        if record.get("cimomd") and not P.running(lab, cluster.name + ".cimaddr"):
            gone.append(cluster.name + " CIM object manager's address keeper")
    for node in lab.nodes:
        if not P.running(lab, node.name + ".afsd") or not P.is_mounted(node.path("/admin")):
            gone.append(node.name + " /admin")
        if record.get("zubd") and not P.running(lab, node.name + ".supervisor"):
            gone.append(node.name + " zubd supervisor")
    return gone


def clock(t):
    return time.strftime("%H:%M:%S", time.localtime(t))


def duration(seconds):
    seconds = int(seconds)
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def last_line(path):
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - 8192))
            lines = [l for l in f.read().decode(errors="replace").splitlines() if l.strip()]
            return lines[-1] if lines else None
    except OSError:
        return None


def daemon_line(lab, node, record):
    if not record.get("zubd"):
        return "not built yet" if not lab.program("zubd") else "built after this lab came up (down and up to start it)"
    sup = P.running(lab, node.name + ".supervisor")
    try:
        with open(os.path.join(lab.run, node.name + ".zubd.json")) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = {}
    pid = P.running(lab, node.name + ".zubd")
    restarts = state.get("restarts", 0)
    if not sup:
        if pid:
            return "running without its supervisor (pid %d; not started again should it end)" % pid
        return "stopped (its supervisor is gone)"
    if pid:
        text = "running (pid %d, supervisor %d, up %s, restarts %d" % (
            pid, sup, duration(time.time() - (state.get("since") or time.time())), restarts)
        if restarts:
            text += ", last end: " + str(state.get("last_exit"))
        return text + ")"
    return "waiting to start again (supervisor %d, restarts %d, last end: %s)" % (
        sup, restarts, state.get("last_exit"))


def served_node(lab, cluster, view):
    """The node whose /admin and daemon the object manager reaches (the
    master, once its address keeper has moved it there), and what became of it."""
    name = cimom_state(lab, cluster).get("node")
    node = next((n for n in cluster.nodes if n.name == name), None)
    if not node:
        return "no node"
    membership = (view or {}).get("nodes", {}).get(node.name)
    if membership and membership != "member":
        return "%s, which is %s" % (node.name, membership)
    if (view or {}).get("master") != node.name:
        return "%s, which is not the master (the address is moving)" % node.name
    if not P.is_mounted(node.path("/admin")):
        return "%s, the master, whose /admin is not mounted" % node.name
    return "%s, the master" % node.name


def engine_line(lab, node):
    parts = []
    own = P.read_pid(node.path(PID_FILE))
    if own:
        parts.append("pid file %d%s" % (own, "" if P.alive(own) else " (not running)"))
    else:
        parts.append("no pid file")
    settings = node.path(SETTINGS_FILE)
    if os.path.exists(settings):
        parts.append("settings file written %s" % clock(os.path.getmtime(settings)))
    else:
        parts.append("no settings file")
    present = [f for f in CONTROL_FILES if os.path.exists(node.path(CONTROL_DIR + "/" + f))]
    parts.append("control files %s" % ("registered (%d of %d)" % (len(present), len(CONTROL_FILES))
                                        if present else "not registered"))
    key = P.ipc_key(node.path(ZUBD_PATH))
    if key is not None:
        parts.append("IPC key 0x%08x %s" % (key & 0xFFFFFFFF, "in use" if P.key_in_use(key) else "unused"))
    return "; ".join(parts)


def resource_words(primary, location):
    """Where a status engine places a resource, in plain words: primary is
    its own cluster running it, secondary another one (or none known)."""
    if primary:
        return "runs in this cluster (%s)" % location if location else "runs in this cluster"
    return "runs in %s" % location if location else "runs in no cluster it knows of"


def status_engine(lab, node):
    """What the node's status engine holds (cluster, peers, resources), as
    the daemon answers over its IPC: (lines for the status output,
    {resource: (primary, location or None)})."""
    tool = lab.program("lab_zubstatus")
    if not tool:
        return ["not asked (lab_zubstatus is not built)"], {}
    try:
        rc, out = P.run([tool], env=lab.env(root=node.root), check=False, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:  # a hung daemon must not hang `status`
        return ["no answer over IPC (%s)" % e], {}
    lines, peers, places = [], [], {}
    for line in out.splitlines():
        f = line.split()
        if f[:1] == ["cluster"] and len(f) >= 5:
            lines.append("cluster %s %s, revision %s" % (f[1], f[2], f[4]))
        elif f[:1] == ["peer"] and len(f) >= 3:
            peers.append("%s %s" % (f[1], f[2]))
        elif f[:1] == ["resource"] and len(f) >= 8:
            places[f[1]] = (f[3] == "primary", f[4] if f[4] != "-" else None)
            lines.append("resource %s: %s, %s, %s, revision %s" % (f[1], f[2], resource_words(*places[f[1]]), f[5],
                                                                  f[7]))
        elif f[:1] == ["error"] and len(f) >= 5:
            lines.append("message %s not answered (status %s)" % (f[2], f[4]))
    if peers:
        lines.insert(1 if lines and lines[0].startswith("cluster") else 0, "peers: " + ", ".join(peers))
    if not lines:
        lines.append("no answer over IPC" + (" (exit status %d)" % rc if rc else ""))
    return lines, places


def status_engine_lines(lab, node):
    return status_engine(lab, node)[0]


def tail_lines(path, size=262144):
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - size))
            return f.read().decode(errors="replace").splitlines()
    except OSError:
        return []


def failover_lines(lab, node):
    """What automatic failover on the cluster's master node last decided, from
    its log: the elected master peer, and each cluster's health as the latest
    tables of the group's clusters report it (up, or seconds down, with the
    monitors' last values)."""
    master, when, elections, tables, current = None, None, 0, {}, None
    for line in tail_lines(node.log):
        at = line.find("AffCommon(1179.r862): New master peer: ")
        if at >= 0:
            master = line[at + len("AffCommon(1179.r862): New master peer: "):].strip()
            when = line[11:19]
            elections += 1
            continue
        at = line.find("AffCommon(1415.r862): | '")
        if at >= 0:
            rest = line[at + len("AffCommon(1415.r862): | '"):]
            current = rest[:rest.find("'")]
            tables[current] = {}
            continue
        at = line.find("AffCommon(1462.r862): |")
        if at >= 0 and current is not None:
            body = line[at + len("AffCommon(1462.r862): |"):].rstrip().rstrip("|")
            fields = [f.strip() for f in body.split(":")]
            if len(fields) >= 2 and fields[1].lstrip("-").isdigit():
                tables[current][fields[0]] = (int(fields[1]), fields[2] if len(fields) > 2 else "")
        elif "AffCommon(1474.r862)" in line:
            current = None
    if master is None and not tables:
        return []
    lines = ["master peer %s (last election %s, %d in this log)" % (master, when, elections)
             if master else "no election yet"]
    for cluster in lab.clusters:
        views = []
        for reporter in sorted(tables):
            seen = tables[reporter].get(cluster.name)
            if seen is None:
                continue
            text = "up" if seen[0] == 0 else "down %d s" % seen[0]
            if seen[1]:
                text += " (%s)" % seen[1]
            views.append("%s says %s" % (reporter, text))
        lines.append("%s: %s" % (cluster.name, "; ".join(views) if views else "no report yet"))
    return lines


def resource_lines(views):
    """Where each resource runs by the simulators, and a flag for every
    resource that runs in two clusters at once (which the group exists to
    prevent)."""
    names = sorted({r for v in views.values() if v for r in v["resources"]})
    lines = []
    for r in names:
        where = ["%s (on %s)" % (c, v["resources"][r][1]) for c, v in sorted(views.items())
                 if v and v["resources"].get(r, (None,))[0] == "running"]
        lines.append("resource %s runs %s" % (r, "in " + ", ".join(where) if where else "nowhere"))
    for r, clusters in sorted(running_twice(views).items()):
        lines.append("!! %s RUNS IN TWO CLUSTERS AT ONCE: %s" % (r, " and ".join(clusters)))
    return lines


def status(lab, wide=False):
    """Prints the lab's state, each line fitted to WIDTH columns unless
    `wide`; returns 0 when everything `up` started runs, 1 when something
    is missing, 2 when a resource runs in two clusters at once (whatever
    else is missing), 3 when the lab is down."""
    def say(text, cut=False):
        for line in [text] if wide else fit(text, cut):
            print(line)

    record = P.load_record(lab)
    if not record:
        say("lab %s is down" % lab.dir)
        procs = P.lab_processes(lab)
        mounts = P.mounts_under(lab.dir)
        namespaces = labnetns.present(lab)
        if procs or mounts or namespaces:
            say("  left over (run 'scripts/lab.sh down'): %d process(es), %d mount(s), %d network namespace(s)"
                  % (len(procs), len(mounts), len(namespaces)))
            return 1
        return 3
    gone = missing(lab, record)
    say("lab %s: %s since %s, build %s" % (
        lab.dir, "starting" if record.get("state") != "up" else "up" if not gone else "partly up",
        clock(record.get("started", 0)), record.get("build")))
    views = {}
    for cluster in lab.clusters:
        view = views[cluster.name] = simulator_view(lab, cluster)
        say("cluster %s at %s: master %s" % (
            cluster.name, cluster.address, (view or {}).get("master") or "none"))
        if cluster.netns:
            say("  network namespace  %s, link %s" % (cluster.netns, labnetns.link_state(lab, cluster)))
        pid = slapd_pid(lab, cluster)
        say("  directory          %s" % ("running at %s (pid %d)" % (directory_uri(cluster), pid)
                                             if pid else "not running"))
        pid = P.running(lab, cluster.name + ".veksimd")
        say("  cluster services   %s" % ("running (pid %d), epoch %s" % (pid, (view or {}).get("epoch"))
                                             if pid and view else "not running" if not pid else
                                             "running (pid %d) but not answering" % pid))
        if view:
            say("  resources          %s" % resources_line(view))
        if not record.get("cimomd"):
            say("  CIM object manager not built yet")
        else:
            pid = P.running(lab, cluster.name + ".cimomd")
            keeper = P.running(lab, cluster.name + ".cimaddr")
            say("  CIM object manager %s" % ("running at %s (pid %d), serving %s" % (
                cluster.cim_url, pid, served_node(lab, cluster, view)) if pid else
                "not running (no master holds the cluster's address)" if keeper else
                "not running (its address keeper is gone)"))
        if record.get("zubd"):
            master = next((n for n in cluster.nodes if view and view.get("master") == n.name), None)
            for i, text in enumerate(failover_lines(lab, master) if master else []):
                say("  %s %s" % ("failover          " if i == 0 else " " * 18, text))
        for node in cluster.nodes:
            membership = (view or {}).get("nodes", {}).get(node.name) or "unknown"
            roles = [membership] + (["master"] if view and view.get("master") == node.name else [])
            say("  node %s: %s" % (node.name, ", ".join(roles)))
            afsd = P.running(lab, node.name + ".afsd")
            mounted = P.is_mounted(node.path("/admin"))
            say("    /admin           %s" % ("mounted (afsd pid %d)" % afsd if afsd and mounted else
                                               "not mounted" + (" (afsd pid %d runs)" % afsd if afsd else "")))
            say("    zubd             %s" % daemon_line(lab, node, record))
            if record.get("zubd"):
                say("    engine           %s" % engine_line(lab, node))
                if P.running(lab, node.name + ".zubd"):
                    for i, text in enumerate(status_engine_lines(lab, node)):
                        say("    %s %s" % ("status engine   " if i == 0 else " " * 16, text))
                line = last_line(node.log)
                say("    last log line    %s" % (line if line is not None else "(none yet)"), cut=True)
                line = last_line(node.path(SCRIPT_LOG))
                if line is not None:
                    say("    last script line %s" % line, cut=True)
    for line in resource_lines(views):
        say(line)
    if gone:
        say("not running: " + ", ".join(gone))
    # A resource in two clusters is what the group exists to prevent: it
    # outranks whatever else is missing.
    return 2 if running_twice(views) else 1 if gone else 0


WIDTH = 80
VALUE_COLUMN = 21  # "  directory          running ...", "    zubd             running ..."


def fit(text, cut=False):
    """`text` in lines of at most WIDTH columns: wrapped at spaces, the
    lines that follow indented to the value's column (two more for a value
    that was a follow-on line already), or, with `cut` (a log line),
    shortened to one line ending in "..."."""
    if len(text) <= WIDTH:
        return [text]
    if cut:
        return [text[:WIDTH - 3] + "..."]
    lead = len(text) - len(text.lstrip())
    if lead == VALUE_COLUMN:
        indent = VALUE_COLUMN + 2
    elif 0 < lead < VALUE_COLUMN and text[VALUE_COLUMN - 1] == " " and text[VALUE_COLUMN] != " ":
        indent = VALUE_COLUMN
    else:
        indent = lead + 2
    return textwrap.wrap(text, WIDTH, subsequent_indent=" " * indent, break_on_hyphens=False)
