#!/usr/bin/env python3
"""Migration time in the lab (scripts/lab.sh up first; same ZUB_LAB_DIR).

Each run migrates one resource between the lab's two clusters (the
direction alternates, so the runs interleave) with `scripts/lab.sh migrate`
and measures the time from the request to the resource running at the
destination's cluster services. The baseline, in the same run, is the sum of
the simulator's configured offline and online times of the resource: both
take two steps of its change duration (5 -> 4 -> 1 and 1 -> 3 -> 5). The
migration adds one fixed wait of at most 10 seconds: its poll of the source
after the offline. Goal: migration < 1.5 x baseline + 10 s.

  bench/lab/migrate_bench.py [RUNS] [DURATION_MS] [RESOURCE]
"""

import os
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labproc as P  # noqa: E402
from labconf import Lab  # noqa: E402

POLL_WAIT = 10.0  # the migration's poll interval: one poll after the offline


def vekctl(lab, cluster, *args):
    return subprocess.run([lab.program("vekctl"), "-s", cluster.vek_socket] + list(args),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30).stdout.decode()


def running(lab, cluster, resource):
    for line in vekctl(lab, cluster, "show").splitlines():
        words = line.split()
        if resource in words and ("running" in words or "state=5" in line or "5" == words[-1]):
            return True
    return False


def main(argv):
    runs = int(argv[0]) if argv else 3
    duration_ms = int(argv[1]) if len(argv) > 1 else 3000
    resource = argv[2] if len(argv) > 2 else "WEB1"
    lab = Lab(TOP)
    if not P.load_record(lab):
        print("the lab is down: scripts/lab.sh up first", file=sys.stderr)
        return 1
    c1, c2 = lab.clusters[0], lab.clusters[1]
    for c in (c1, c2):
        vekctl(lab, c, "set", resource, "duration=%d" % duration_ms, "fail=none")
    # Start primary in c1.
    if not running(lab, c1, resource):
        subprocess.run([os.path.join(TOP, "scripts", "lab.sh"), "online", c1.name, resource], check=True,
                       stdout=subprocess.DEVNULL)
    baseline = 4 * duration_ms / 1000.0
    times = []
    source, destination = c1, c2
    for i in range(runs):
        start = time.monotonic()
        tool = subprocess.Popen([os.path.join(TOP, "scripts", "lab.sh"), "migrate", resource, source.name,
                                 destination.name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        online = None
        while tool.poll() is None or online is None:
            if online is None and running(lab, destination, resource):
                online = time.monotonic() - start
            if tool.poll() is not None and online is None and not running(lab, destination, resource):
                break
            time.sleep(0.05)
        out = tool.communicate()[0].decode(errors="replace")
        if tool.returncode != 0 or online is None:
            print(out)
            print("run %d: migration from %s to %s failed" % (i + 1, source.name, destination.name))
            return 1
        times.append(online)
        print("run %d: %s -> %s online after %.2f s (baseline %.2f s, ratio %.2f, whole migration %.2f s)"
              % (i + 1, source.name, destination.name, online, baseline, online / baseline,
                 time.monotonic() - start), flush=True)
        source, destination = destination, source
    ratios = [t / baseline for t in times]
    print("migrate request -> online at the peer: min %.2f s, median %.2f s, max %.2f s"
          % (min(times), statistics.median(times), max(times)))
    print("ratio to the simulator's offline + online (%.2f s): min %.2f, median %.2f, max %.2f"
          % (baseline, min(ratios), statistics.median(ratios), max(ratios)))
    goal = 1.5 * baseline + POLL_WAIT
    print("goal: under 1.5 x baseline + %.0f s = %.2f s: %s"
          % (POLL_WAIT, goal, "met" if max(times) < goal else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
