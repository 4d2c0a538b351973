"""Scenarios of the one-copy rule in the whole group: a failover whose
online is asked of a third cluster, two clusters asked to start one
resource at once, a migration while a third cluster is lost.

They share the watch and the steps of labscenario.py.
"""

import re
import threading

import labresource
import labscenario as S
from labconf import LabError

# race-online: rounds of two onlines at once, and how long each round
# watches for a second copy after the first (a scan, the scripts, the
# cluster services' steps, a failover check).
RACE_ROUNDS = 4
RACE_WATCH_SECONDS = 30
RACE_RESOURCE = "WEB1"
OFFLINE_WAIT_SECONDS = 60


def _config(lab, watch, cluster, verb):
    """A verb of ZUB_Config.cmd at the cluster's master node; its reply."""
    node = S._master_node(lab, cluster, watch)
    return S._control_request(node, "ZUB_Config.cmd", "<zubRequest><zubConfig>%s</zubConfig></zubRequest>" % verb)


def _peer_order(reply):
    """The preferred peers of a getResourceInfo reply, in its order."""
    block = re.search(r"<peers>(.*?)</peers>", reply, re.S)
    return re.findall(r"<cluster>([^<]*)</cluster>", block.group(1)) if block else []


def set_preferred(lab, watch, resource, order):
    """The resource's preferred peers set to `order` at every cluster (each
    keeps its own copy of the resource's settings), written back as read
    with only the peers changed; waits until every cluster shows them."""
    for cluster in lab.clusters:
        reply = _config(lab, watch, cluster, "<getResourceInfo><name>%s</name></getResourceInfo>" % resource)
        body = re.search(r"<getResourceInfo>\n?(.*?)<result ", reply, re.S)
        if not body or "<peers>" not in body.group(1):
            raise LabError("%s's settings of %s cannot be read (its daemon's log: %s):\n%s"
                           % (cluster.name, resource, S._master_node(lab, cluster, watch).log, reply))
        peers = "<peers>%s</peers>" % "".join(
            "<peer><cluster>%s</cluster><preference>%d</preference></peer>" % (c, i) for i, c in enumerate(order))
        settings = re.sub(r"<peers>.*?</peers>", peers, body.group(1), count=1, flags=re.S)
        reply = _config(lab, watch, cluster, "<setResourceInfo>%s</setResourceInfo>" % settings)
        watch.note(cluster.name, "lab: %s prefers %s" % (resource, ", ".join(order)))
        if '<result value="0">' not in reply:
            raise LabError("%s refused the new preferred peers of %s (its daemon's log: %s): %s" % (
                cluster.name, resource, S._master_node(lab, cluster, watch).log,
                " ".join(reply.split())[:200]))

    def shown():
        return all(_peer_order(_config(lab, watch, c, "<getResourceInfo><name>%s</name></getResourceInfo>"
                                       % resource)) == list(order) for c in lab.clusters)

    if not watch.run_for(S.STATUS_REFRESH_SECONDS + 15, S._every(3, shown)):
        raise LabError("the clusters do not show %s's new preferred peers %s" % (resource, ", ".join(order)))


def scenario_cluster_down_third(lab, watch, result):
    """As cluster-down, but c1's resources prefer c3 to c2: the elected
    master (c2) asks c3 to bring them online, and each runs once, at c3."""
    c1, c3 = S._cluster(lab, "c1"), S._cluster(lab, "c3")
    mine = S._starting_layout(lab, watch, "cluster-down-third")
    order = [c1.name, c3.name, S._cluster(lab, "c2").name]
    usual = [c.name for c in lab.clusters]
    try:
        for r in mine:
            set_preferred(lab, watch, r, order)
        S._cluster_down(lab, watch, result, mine, expect=c3)
    finally:
        for r in mine:
            set_preferred(lab, watch, r, usual)


def scenario_migrate_third_down(lab, watch, result):
    """Every node of c3 killed, then a resource migrated from c1 to c2:
    it lands at c2 (c1 and c2 are most of the group), runs once, and goes
    home once c3 is back."""
    c1, c2, c3 = S._cluster(lab, "c1"), S._cluster(lab, "c2"), S._cluster(lab, "c3")
    resource = S._starting_layout(lab, watch, "migrate-third-down")[0]
    victims = [n.name for n in c3.nodes]
    for name in victims:
        S._vekctl(lab, c3, "kill", name)
    killed = watch.note(c3.name, "lab: every node killed (%s)" % ", ".join(victims))
    try:
        result.check(S._wait_cimom(lab, watch, c3), "c3's object manager is gone with its nodes")
        accepted = S._migrate(lab, watch, resource, c1, c2)
        asked = watch.asked
        result.check(accepted, "the migrate request is accepted with c3 lost")
        landed = accepted and watch.run_for(S.ONLINE_WAIT_SECONDS, lambda: watch.where(resource) == {c2.name})
        if landed:
            result.figure("%s online at c2 %.1f s after the migrate request (c3 lost %.1f s before it)"
                          % (resource, watch.since(resource) - asked, asked - killed))
        result.check(landed, "%s runs at c2 and nowhere else" % resource)
        # A fallback would come a poll or two after a refused online.
        watch.run_for(3 * S.MIGRATION_POLL_SECONDS)
        result.check(watch.where(resource) == ({c2.name} if landed else {c1.name}),
                     "%s stays where it is (%s)" % (resource, " and ".join(sorted(watch.where(resource))) or "nowhere"))
        result.check(watch.twice_seconds(resource) == 0, "%s never ran in two clusters at once" % resource)
    finally:
        joined = S._rejoin(lab, c3, watch, victims)
    result.check(S._wait_cimom(lab, watch, c3), "c3's object manager is back on its master node")
    S._check_caches(lab, watch, result, [resource], joined, "c3 joined again")
    S._migrate_home(lab, watch, result, c1, [resource])


def _race(lab, clusters, resource):
    """The online asked of every cluster in `clusters` at one moment:
    {cluster name: (node, exit status, answer)}."""
    answers = {}
    start = threading.Barrier(len(clusters))

    def one(cluster):
        try:
            start.wait(10)
            answers[cluster.name] = labresource.ask(lab, cluster, "online", resource)
        except Exception as e:  # said in the round's figure
            answers[cluster.name] = (None, -1, str(e))

    threads = [threading.Thread(target=one, args=(c,)) for c in clusters]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def _offline_everywhere(lab, watch, resource):
    """Takes the resource offline wherever it runs; True once it runs nowhere."""
    for name in sorted(watch.where(resource)):
        labresource.ask(lab, S._cluster(lab, name), "offline", resource)
        watch.note(name, "lab: offline of %s asked" % resource)
    return watch.run_for(OFFLINE_WAIT_SECONDS, lambda: not watch.where(resource))


def scenario_race_online(lab, watch, result):
    """WEB1, offline everywhere, brought online by c1 and c2 at the same
    moment, four times: each time it runs in exactly one cluster, never in
    two at once; then it is taken offline again."""
    c1, c2 = S._cluster(lab, "c1"), S._cluster(lab, "c2")
    S._starting_layout(lab, watch, "race-online")
    resource = RACE_RESOURCE
    if watch.where(resource):
        raise S.Refused("scenario race-online refused, the lab is not as it must start (nothing was done):\n"
                        "  %s runs in %s; 'scripts/lab.sh offline %s %s' takes it offline"
                        % (resource, " and ".join(sorted(watch.where(resource))),
                           sorted(watch.where(resource))[0], resource))
    one = 0
    for i in range(1, RACE_ROUNDS + 1):
        began = watch.note("group", "lab: round %d: online of %s asked of c1 and c2 at once" % (i, resource))
        answers = _race(lab, [c1, c2], resource)
        for name, (node, rc, out) in sorted(answers.items()):
            watch.note(node.name if node else name, "lab: %s" % out)
        started = watch.run_for(S.ONLINE_WAIT_SECONDS, lambda: bool(watch.where(resource)))
        first = watch.since(resource) - began
        watch.run_for(RACE_WATCH_SECONDS)
        ends = watch.where(resource)
        twice = watch.twice_between(resource, began, watch.now())
        said = "; ".join("%s %s" % (name, "queued" if rc == 0 else out.split(": ", 1)[-1])
                         for name, (node, rc, out) in sorted(answers.items()))
        result.figure("round %d: %s; runs in %s (first %.1f s after the asks)"
                      % (i, said, " and ".join(sorted(ends)) or "no cluster", first) if started else
                      "round %d: %s; runs nowhere" % (i, said))
        ok = len(ends) == 1 and twice == 0
        one += ok
        result.check(ok, "round %d: %s runs in exactly one cluster, never two at once%s"
                     % (i, resource, "" if twice == 0 else " (two for %.1f s)" % twice))
        if not _offline_everywhere(lab, watch, resource):
            result.check(False, "round %d: %s offline everywhere again" % (i, resource))
            break
        watch.run_for(S.MIGRATION_POLL_SECONDS)
    result.figure("one copy in %d of %d rounds" % (one, RACE_ROUNDS))


SCENARIOS = {
    "cluster-down-third": scenario_cluster_down_third,
    "race-online": scenario_race_online,
    "migrate-third-down": scenario_migrate_third_down,
}
