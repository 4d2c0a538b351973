"""What the scenarios check about one resource running in one cluster: the
daemons' status engines against the simulators, a peer's lost connection,
how long an offline took, when a double running ended.

Pure readings of what the watch (labscenario.Watch) gathered, apart from
asking the daemons over their IPC as `status` does.
"""


import labproc as P
import labstatus
import labtimeline



def cache_faults(lab, views, resource):
    """Where the member nodes' status engines contradict the simulators
    about `resource`, asking each running member's daemon (place_faults)."""
    places = {}
    for cluster in lab.clusters:
        view = views.get(cluster.name) or {}
        for node in cluster.nodes:
            if view.get("nodes", {}).get(node.name) == "member" and P.running(lab, node.name + ".zubd"):
                places[(cluster.name, node.name)] = labstatus.status_engine(lab, node)[1].get(resource)
    return place_faults(views, places, resource)


def place_faults(views, places, resource):
    """Where status engines contradict the simulators about `resource`
    (`views`: the clusters' simulators; `places`: {(cluster, node): (primary,
    location) or None} of every running member's status engine): a node
    that records it primary in its own cluster while it does not run there,
    or places it elsewhere than the one cluster where it runs. Texts; empty
    when all agree."""
    where = sorted(c for c, v in views.items() if v and v["resources"].get(resource, (None,))[0] == "running")
    faults = [] if len(where) == 1 else ["runs in %s" % (" and ".join(where) or "no cluster")]
    for (cluster, node), place in sorted(places.items()):
        if place is None:
            faults.append("%s does not show %s" % (node, resource))
            continue
        primary, location = place
        if primary and cluster not in where:
            faults.append("%s records it running in %s" % (node, cluster))
        if len(where) == 1 and location != where[0]:
            faults.append("%s places it %s" % (node, "in " + location if location else "nowhere"))
    return faults


def connection_lost(records, cluster, own_nodes, since, now, master=lambda node, t: True):
    """[(node, seconds)] per master node of another cluster (`master(node,
    t)`: whether it was its cluster's master then; only a master's view
    counts for failover) that counted `cluster`'s connection down after
    `since`, from the timeline's records (the figures say what the timeline
    shows): the longest of its stretches between a connection or its own
    health table going down and coming back (one still open counts to
    `now`), and of what its health table counted."""
    down, worst = {}, {}
    for r in records:
        if r["t"] < since or r.get("peer") != cluster or r["where"] in own_nodes:
            continue
        if r["kind"] == "connection" and r["where"] not in down and not master(r["where"], r["t"]):
            continue
        node = r["where"]
        if r["kind"] == "connection":
            lost = r.get("state") != "okay"
        elif r["kind"] == "view":
            lost = bool(r.get("down"))
        elif r["kind"] == "countdown":
            worst[node] = max(worst.get(node, 0.0), float(r.get("seconds") or 0))
            continue
        else:
            continue
        if lost:
            down.setdefault(node, r["t"])
        elif node in down:
            worst[node] = max(worst.get(node, 0.0), r["t"] - down.pop(node))
    for node, at in down.items():
        worst[node] = max(worst.get(node, 0.0), now - at)
    return sorted(worst.items())


def reconnected(records, cluster, peers, since, master=lambda node, t: True):
    """When a master node of one of `peers` (`master(node, t)` as in
    connection_lost) first counted its connection to `cluster` okay again
    after `since`, from the timeline's records: from then on it can hand
    `cluster` the offline it owes. None when none did."""
    for r in sorted(records, key=lambda r: r["t"]):
        if (r["t"] >= since and r["kind"] == "connection" and r.get("peer") == cluster
                and r.get("state") == "okay" and r["where"] in peers and master(r["where"], r["t"])):
            return r["t"]
    return None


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


def failover_window(doc, cluster, own_nodes, since, act_seconds):
    """Until when a failover off `cluster` may still follow from the counts
    of its connection that the timeline document (labtimeline's records)
    shows at the other clusters' nodes after `since`: a count that reached
    the rule, its time plus `act_seconds` (the check, the round, the online
    that shows it); one that still runs, its beginning plus the rule's time
    plus `act_seconds`; one that fell before the rule, nothing. `since`
    when none counts."""
    rule = doc.get("rule_seconds") or 0
    until = since
    for e in labtimeline.rule_episodes(doc):
        if e["peer"] != cluster or e["node"] in own_nodes or (e["fell"] is not None and e["fell"] < since):
            continue
        if e["met"] is not None:
            until = max(until, e["met"] + act_seconds)
        elif e["fell"] is None:
            until = max(until, e["began"] + rule + act_seconds)
    return until


def takeovers(records, cluster, resources, since):
    """What node-down must not see after `since`: one of `resources` (those
    that ran in `cluster`) running at another cluster, or a failover
    scheduled. Texts; empty when neither happened."""
    seen = []
    for r in records:
        if r["t"] < since:
            continue
        if (r["kind"] == "resource" and r.get("resource") in resources and r.get("state") == "running"
                and r["where"] != cluster):
            seen.append("%s ran at %s from %.1f s" % (r["resource"], r["where"], r["t"]))
        elif r["kind"] == "failover":
            seen.append("%s scheduled a failover off %s at %.1f s" % (r["where"], r.get("off"), r["t"]))
    return seen
