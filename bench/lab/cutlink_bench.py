#!/usr/bin/env python3
"""Noticing a cut link in the lab (scripts/lab.sh up --netns first).

Each run cuts c1's network link and measures the time from the cut until
the master of every other cluster has logged c1's connection as lost; then
the link comes back and the group settles before the next run. The
baseline, from the same lab, is the master's status refresh period (30 s)
plus one connect time-out of the peers' clients (the setting
"cimConnectTimeout"): a master notices at its next refresh, when the call
to c1 gives up. Goal: every run within 1.2 x the baseline.

  bench/lab/cutlink_bench.py [RUNS]
"""

import os
import re
import statistics
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labnetns  # noqa: E402
import labproc as P  # noqa: E402
import labscenario as S  # noqa: E402
from labconf import Lab  # noqa: E402

REFRESH_SECONDS = 30  # a master's status refresh period
GOAL = 1.2
LOST = re.compile(r"connection to c1: state [1-9]")
BACK = re.compile(r"connection to c1: state 0")


def setting(lab, key, default):
    path = lab.clusters[0].nodes[0].path("/etc/opt/tarvex/zub/zubsettings.xml")
    text = open(path).read() if os.path.exists(path) else ""
    m = re.search(r"<%s>\s*(\d+)\s*<" % key, text)
    return float(m.group(1)) if m else default


def first_after(watch, since, pattern, clusters, cluster_of):
    """Per cluster, the first time its master node logged `pattern` after
    `since` (the other nodes refresh their view of the peers rarely)."""
    first = {}
    for at, where, text in watch.events:
        cluster = cluster_of.get(where)
        view = watch.views.get(cluster) if cluster else None
        if at >= since and cluster in clusters and view and view.get("master") == where and pattern.match(text):
            first.setdefault(cluster, at)
    return first


def main(argv):
    runs = int(argv[0]) if argv else 3
    lab = Lab(TOP)
    if not P.load_record(lab):
        print("the lab is down: scripts/lab.sh up --netns first", file=sys.stderr)
        return 1
    if not lab.netns:
        print("the lab runs without network namespaces: scripts/lab.sh up --netns", file=sys.stderr)
        return 1
    c1 = lab.clusters[0]
    others = {c.name for c in lab.clusters[1:]}
    cluster_of = {n.name: n.cluster.name for n in lab.nodes}
    baseline = REFRESH_SECONDS + setting(lab, "cimConnectTimeout", 15.0)
    load = os.getloadavg()
    times = []
    watch = S.Watch(lab, quiet=True)
    # A cut of an earlier run may still show: a refresh period and more.
    watch.run_for(REFRESH_SECONDS + 15)
    for i in range(runs):
        # Every other master sees c1 up before the cut (on a lab just up, and
        # after a heal once each has logged c1 back).
        watch.run_for(5)
        labnetns.set_link(lab, c1, False)
        cut = watch.now()
        try:
            watch.run_for(4 * baseline,
                          lambda: set(first_after(watch, cut, LOST, others, cluster_of)) == others)
        finally:
            labnetns.set_link(lab, c1, True)
        heal = watch.now()
        lost = first_after(watch, cut, LOST, others, cluster_of)
        if set(lost) != others:
            print("run %d: not every master noticed within %.0f s (%s)" % (i + 1, 4 * baseline, sorted(lost)))
            continue
        took = max(lost.values()) - cut
        times.append(took)
        print("run %d: cut -> every other master sees c1 down after %.1f s (%s); baseline %.0f s, ratio %.2f"
              % (i + 1, took, ", ".join("%s %.1f s" % (c, at - cut) for c, at in sorted(lost.items())),
                 baseline, took / baseline), flush=True)
        back = watch.run_for(4 * baseline,
                             lambda: set(first_after(watch, heal, BACK, others, cluster_of)) == others)
        if not back:
            print("run %d: c1 not seen up again by every master; stopping" % (i + 1))
            break
    if not times:
        return 1
    ratios = [t / baseline for t in times]
    print("load average at the start: %.2f %.2f %.2f" % load)
    print("cut -> every master sees the peer down: min %.1f s, median %.1f s, max %.1f s over %d runs"
          % (min(times), statistics.median(times), max(times), len(times)))
    print("baseline: status refresh %d s + connect time-out %.0f s = %.0f s" %
          (REFRESH_SECONDS, baseline - REFRESH_SECONDS, baseline))
    print("ratio: min %.2f, median %.2f, max %.2f; goal within %.1fx: %s"
          % (min(ratios), statistics.median(ratios), max(ratios), GOAL,
             "met" if max(ratios) <= GOAL else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
