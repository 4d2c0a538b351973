"""What the scenarios check about one resource running in one cluster: the
daemons' status engines against the simulators, a peer's lost connection,
how long an offline took, when a double running ended.

Pure readings of what the watch (labscenario.Watch) gathered, apart from
asking the daemons over their IPC as `status` does.
"""

import re

import labproc as P
import labstatus

# "resource NAME: enabled, primary at c1, idle, revision 3" (labstatus)
CACHE_LINE = re.compile(r"^resource (\S+): \S+, (primary|secondary) (?:at (\S+)|location unknown),")
CONNECTION_TEXT = re.compile(r"connection to (\S+): state (\d+)")


def cache_faults(lab, views, resource):
    """Where the member nodes' status engines contradict the simulators
    about `resource`: a node that records it primary in its own cluster
    while it does not run there, or places it elsewhere than the one
    cluster where it runs. Texts; empty when all agree."""
    where = sorted(c for c, v in views.items() if v and v["resources"].get(resource, (None,))[0] == "running")
    faults = [] if len(where) == 1 else ["runs in %s" % (" and ".join(where) or "no cluster")]
    for cluster in lab.clusters:
        view = views.get(cluster.name) or {}
        for node in cluster.nodes:
            if view.get("nodes", {}).get(node.name) != "member" or not P.running(lab, node.name + ".zubd"):
                continue
            line = next((l for l in labstatus.status_engine_lines(lab, node)
                         if l.startswith("resource %s:" % resource)), None)
            m = CACHE_LINE.match(line or "")
            if not m:
                faults.append("%s: %s" % (node.name, line or "does not show %s" % resource))
                continue
            if m.group(2) == "primary" and cluster.name not in where:
                faults.append("%s records it primary in %s" % (node.name, cluster.name))
            if len(where) == 1 and m.group(3) != where[0]:
                faults.append("%s places it %s" % (node.name, "at " + m.group(3) if m.group(3) else "nowhere"))
    return faults


def connection_lost(decisions, cluster, since):
    """[(peer cluster, seconds)] of every stretch after `since` in which a
    peer's log said its connection to `cluster` was not up (a stretch still
    open counts to the last decision)."""
    down, spans, last = {}, [], since
    for at, where, kind, text in decisions:
        m = CONNECTION_TEXT.search(text)
        if at < since or kind != "view" or where == cluster or not m or m.group(1) != cluster:
            continue
        last = max(last, at)
        if m.group(2) != "0":
            down.setdefault(where, at)
        elif where in down:
            spans.append((where, at - down.pop(where)))
    spans += [(where, last - at) for where, at in down.items()]
    return spans


def offline_seconds(events, cluster, resource, since):
    """How long the first offline of `resource` at `cluster` after `since`
    took at the cluster services (unloading to offline), or None."""
    began = None
    for at, where, text in events:
        if at < since or where != cluster:
            continue
        if began is None and text.startswith(resource + " unloading"):
            began = at
        elif began is not None and text.startswith(resource + " offline"):
            return at - began
    return None


def double_end_after(stretches, open_since, heal):
    """When the stretch of double running that lasted past `heal` ended:
    (end, None), ("still", start) while it lasts, or (None, None) when the
    resource did not run twice at or after the heal."""
    if open_since is not None:
        return "still", open_since
    ends = [end for start, end in stretches if end > heal]
    return (max(ends), None) if ends else (None, None)
