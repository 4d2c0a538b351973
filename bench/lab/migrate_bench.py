#!/usr/bin/env python3
"""Migration time in the lab (scripts/lab.sh up first; same ZUB_LAB_DIR).

Each run migrates one resource between the lab's two clusters (the
direction alternates, so the runs interleave) with `scripts/lab.sh migrate`
and measures the time from the request to the resource running at the
destination's cluster services. The baseline, in the same run, is the sum of
the simulator's configured offline and online times of the resource: both
take two steps of its change duration (5 -> 4 -> 1 and 1 -> 3 -> 5). The
fixed waits come on top: the migration polls the source every 10 seconds
(so up to 10 s pass between the end of the offline and the online), and the
offline and the online each wait the device scan's delay
("scanForNewDevicesDelay") before their rescan. Goal: migration < 1.5 x
baseline + those fixed waits.

  bench/lab/migrate_bench.py [RUNS] [DURATION_MS] [RESOURCE]
"""

import os
import re
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labproc as P  # noqa: E402
from labconf import Lab  # noqa: E402

POLL_WAIT = 10.0  # the migration's poll interval: one poll after the offline


def scan_delay(lab):
    """The scan delay the daemons use (their settings file), in seconds."""
    path = os.path.join(lab.clusters[0].nodes[0].root, "etc/opt/tarvex/zub/zubsettings.xml")
    text = open(path).read() if os.path.exists(path) else ""
    m = re.search(r"<scanForNewDevicesDelay>\s*(\d+)\s*<", text)
    return float(m.group(1)) if m else 0.0


def vekctl(lab, cluster, *args):
    return subprocess.run([lab.program("vekctl"), "-s", cluster.vek_socket] + list(args),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30).stdout.decode()


def running(lab, cluster, resource):
    for line in vekctl(lab, cluster, "show").splitlines():
        words = line.split()
        if words[:1] == ["resource"] and "name=" + resource in words and "state=running" in words:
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
    # Start primary in c1 only.
    lab_sh = os.path.join(TOP, "scripts", "lab.sh")
    if running(lab, c2, resource):
        subprocess.run([lab_sh, "offline", c2.name, resource], check=True, stdout=subprocess.DEVNULL)
    if not running(lab, c1, resource):
        subprocess.run([lab_sh, "online", c1.name, resource], check=True, stdout=subprocess.DEVNULL)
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
    fixed = POLL_WAIT + 2 * scan_delay(lab)
    goal = 1.5 * baseline + fixed
    print("fixed waits: poll %.0f s + 2 scan delays of %.0f s = %.0f s" % (POLL_WAIT, scan_delay(lab), fixed))
    print("ratio beyond the fixed waits: min %.2f, median %.2f, max %.2f"
          % (min(times) / (baseline + fixed), statistics.median(times) / (baseline + fixed),
             max(times) / (baseline + fixed)))
    print("goal: under 1.5 x baseline + fixed waits = %.2f s: %s" % (goal, "met" if max(times) < goal else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
