#!/usr/bin/env python3
"""Failover time in the lab (scripts/lab.sh up first; same ZUB_LAB_DIR).

Each run is the cluster-down scenario: every node of c1 is killed (and its
object manager stopped) while POOL1_SERVER runs there alone; the time is
from the kill to the resource running at a peer's cluster services.

That path is a measured stretch and then timers. The stretch: from the kill
until the first peer notices its connection to c1 lost (its next call to
c1's object manager failing; it depends on where the peers' polls stand).
The timers, each named in the output: the failover rule's time of
connection down, the failover check's period (10 s), the agreement round's
time-out (13 s; c1 never answers), the device scan's pause that gathers
requests (3 s) and its settle delay (scanForNewDevicesDelay), and the
simulator's two steps of the online. The monitors' sleep is not on it: the
rule is about the connection, which no monitor reports. The baseline is
the sum of the timers; each run's goal is within its stretch plus the
baseline plus 2 s. Between runs c1 comes back and the resource is migrated
home, so every run starts alike.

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
SCAN_PAUSE = 3         # the scan thread gathers requests this long (kGatherSeconds)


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


def timers(lab):
    """The timers on the failover path, named, in seconds."""
    return [("failover rule (%d min of connection down)" % rule_minutes(), 60.0 * rule_minutes()),
            ("failover check period", float(CHECK_SECONDS)),
            ("agreement round time-out", float(ROUND_SECONDS)),
            ("scan pause", float(SCAN_PAUSE)),
            ("scan settle delay (scanForNewDevicesDelay)", setting(lab, "scanForNewDevicesDelay")),
            ("simulator's online (2 steps)", 2 * simulator_step(lab))]


def first_notice(watch, killed, lost):
    """When the first peer's daemon found its connection to the lost
    cluster no longer okay, after the kill; None when none did."""
    seen = [r["t"] for r in watch.timeline.records if r["kind"] == "connection" and r.get("peer") == lost
            and r.get("state") != "okay" and r["t"] >= killed]
    return min(seen) if seen else None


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


def spread(values, fmt="%.1f"):
    return "min %s, median %s, max %s" % tuple(fmt % f(values) for f in (min, statistics.median, max))


def main(argv):
    runs = int(argv[0]) if argv else 5
    lab = Lab(TOP)
    if not P.load_record(lab):
        print("the lab is down: scripts/lab.sh up first", file=sys.stderr)
        return 1
    c1 = lab.clusters[0]
    named = timers(lab)
    baseline = sum(seconds for _, seconds in named)
    print("baseline: the timers on the failover path, %s = %.1f s" % (
        " + ".join("%s %g" % (name, seconds) for name, seconds in named), baseline), flush=True)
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
        noticed = first_notice(watch, killed, c1.name)
        if not result.passed or not online or noticed is None:
            print("run %d: failed: %s" % (i + 1, "; ".join(t for ok, t in result.checks if not ok)
                                          or "no peer noticed the loss"))
            continue
        took = min(online) - killed
        times.append(took)
        notice.append(noticed - killed)
        print("run %d: kill -> %s online at a peer after %.1f s = first peer noticed after %.1f s + %.1f s "
              "(baseline %.1f s; ratio of the rest to the baseline %.2f)"
              % (i + 1, RESOURCE, took, noticed - killed, took - (noticed - killed), baseline,
                 (took - (noticed - killed)) / baseline), flush=True)
    if not times:
        return 1
    rest = [t - n for t, n in zip(times, notice)]
    print("kill -> online at a peer: %s s" % spread(times))
    print("  kill -> first peer noticed (measured): %s s" % spread(notice))
    print("  first peer noticed -> online: %s s" % spread(rest))
    print("  against the baseline %.1f s: ratio %s" % (baseline, spread([r / baseline for r in rest], "%.2f")))
    print("goal: each run within its noticed stretch + the baseline + 2 s: %s"
          % ("met" if all(r <= baseline + 2 for r in rest) else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
