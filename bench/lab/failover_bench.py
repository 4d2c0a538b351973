#!/usr/bin/env python3
"""Failover time in the lab (scripts/lab.sh up first; same ZUB_LAB_DIR).

Each run is the cluster-down scenario: every node of c1 is killed (and its
object manager stopped) while POOL1_SERVER runs there alone; the time is
from the kill to the resource running at a peer's cluster services. The
baseline, from the same run, is the sum of the system's own timers on that
path: the failover check (10 s), the round time-out (13 s), the rule's
minutes of connection down, the monitors' sleep, the device scan's delay
before the online, and the simulator's two steps of the online. Goal: within
the baseline plus 2 s. Between runs c1 comes back and the resource is
migrated home, so every run starts alike.

  bench/lab/failover_bench.py [RUNS]
"""

import os
import re
import statistics
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labproc as P  # noqa: E402
import labscenario as S  # noqa: E402
import labup  # noqa: E402
from labconf import Lab  # noqa: E402

RESOURCE = "POOL1_SERVER"
CHECK_SECONDS = 10     # failover's check timer
ROUND_SECONDS = 13     # g_BGPTimeout
MONITOR_SLEEP = 5      # the lab's monitor interval
LOST = re.compile(r"connection to c1: state [2-9]")


def setting(lab, key):
    path = lab.clusters[0].nodes[0].path("/etc/opt/tarvex/zub/zubsettings.xml")
    text = open(path).read() if os.path.exists(path) else ""
    m = re.search(r"<%s>\s*(\d+)\s*<" % key, text)
    return float(m.group(1)) if m else 0.0


def simulator_step(lab):
    rc, out = P.run([lab.program("vekctl"), "-s", lab.clusters[0].vek_socket, "show"], env=lab.env())
    m = re.search(r"^cluster .* duration=(\d+)", out, re.M)
    return int(m.group(1)) / 1000.0 if m else 0.0


def rule_minutes():
    m = re.search(r"<value>(\d+)</value>", labup.FAILOVER_RULE)
    return int(m.group(1)) if m else 0


def home(lab, watch, c1):
    """POOL1_SERVER back at c1 alone, with c1 whole again."""
    where = watch.where(RESOURCE)
    if where == {c1.name}:
        return True
    if len(where) != 1:
        return False
    source = next(c for c in lab.clusters if c.name in where)
    subprocess.run([os.path.join(TOP, "scripts", "lab.sh"), "migrate", RESOURCE, source.name, c1.name],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    return watch.run_for(120, lambda: watch.where(RESOURCE) == {c1.name})


def main(argv):
    runs = int(argv[0]) if argv else 5
    lab = Lab(TOP)
    if not P.load_record(lab):
        print("the lab is down: scripts/lab.sh up first", file=sys.stderr)
        return 1
    c1 = lab.clusters[0]
    baseline = (CHECK_SECONDS + ROUND_SECONDS + 60 * rule_minutes() + MONITOR_SLEEP
                + setting(lab, "scanForNewDevicesDelay") + 2 * simulator_step(lab))
    cluster_of = {n.name: n.cluster.name for n in lab.nodes}
    times, notice = [], []
    for i in range(runs):
        settle = S.Watch(lab, quiet=True)
        if not home(lab, settle, c1):
            print("run %d: %s is not running at c1 alone; stopping" % (i + 1, RESOURCE))
            break
        # The peers must see c1 whole again before it is lost once more.
        settle.run_for(30)
        watch = S.Watch(lab, quiet=True)
        result = S.Result()
        S.scenario_cluster_down(lab, watch, result)
        online = [at for (r, c), at in watch.first_online.items() if r == RESOURCE and c != c1.name]
        killed = next(at for at, _, text in watch.events if text.startswith("lab: every node killed"))
        if not result.passed or not online:
            print("run %d: failed: %s" % (i + 1, "; ".join(t for ok, t in result.checks if not ok)))
            continue
        took = min(online) - killed
        times.append(took)
        # Each peer learns of the loss at its next status refresh of c1 (its
        # master's 30-s period); the rule's minute counts once all of them
        # report c1 down.
        first = {}
        for at, where, text in watch.events:
            cluster = cluster_of.get(where)
            if at >= killed and cluster and cluster != c1.name and LOST.match(text):
                first.setdefault(cluster, at)
        noticed = max(first.values()) - killed if first else 0.0
        notice.append(noticed)
        print("run %d: kill -> %s online at a peer after %.1f s (baseline %.1f s, ratio %.2f); "
              "all peers noticed after %.1f s, ratio to baseline + that %.2f"
              % (i + 1, RESOURCE, took, baseline, took / baseline, noticed, took / (baseline + noticed)),
              flush=True)
    if not times:
        return 1
    ratios = [t / baseline for t in times]
    print("kill -> online at a peer: min %.1f s, median %.1f s, max %.1f s"
          % (min(times), statistics.median(times), max(times)))
    print("baseline (check %d + round %d + rule %d min + monitors %d + scan delay %.0f + online %.1f) = %.1f s"
          % (CHECK_SECONDS, ROUND_SECONDS, rule_minutes(), MONITOR_SLEEP, setting(lab, "scanForNewDevicesDelay"),
             2 * simulator_step(lab), baseline))
    print("ratio: min %.2f, median %.2f, max %.2f" % (min(ratios), statistics.median(ratios), max(ratios)))
    print("all peers noticed the loss: min %.1f s, median %.1f s, max %.1f s after the kill (status refresh every 30 s)"
          % (min(notice), statistics.median(notice), max(notice)))
    over = [t - n for t, n in zip(times, notice)]
    print("ratio with that delay added to the baseline: min %.2f, median %.2f, max %.2f"
          % tuple(f(t / (baseline + n) for t, n in zip(times, notice)) for f in (min, statistics.median, max)))
    print("from noticed to online: min %.1f s, median %.1f s, max %.1f s"
          % (min(over), statistics.median(over), max(over)))
    print("goal: within the baseline + 2 s = %.1f s: %s"
          % (baseline + 2, "met" if max(times) <= baseline + 2 else "NOT met"))
    print("goal with the peers' status refresh counted among the timers (each run within baseline + its"
          " refresh delay + 2 s): %s"
          % ("met" if all(t <= baseline + n + 2 for t, n in zip(times, notice)) else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
