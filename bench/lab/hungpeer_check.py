#!/usr/bin/env python3
"""A hung peer in the lab (scripts/lab.sh up --netns first; run `down`
afterwards: c2's object manager is not brought back).

c2's object manager is replaced by a listener that accepts connections and
never answers. While the other clusters' calls to c2 wait for their
time-outs, this measures on c1's master node how long a control-file
`getConnections` about the healthy c3 and a `setClusterInfo` (c1's own
settings written back unchanged) take (goal: within 2 s each), and when the
masters of c1 and c3 see c2 down (goal: within the status refresh period
plus one connect time-out of the replacement).

  bench/lab/hungpeer_check.py [REQUESTS]
"""

import os
import re
import statistics
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "lab"))

import labproc as P  # noqa: E402
import labscenario as S  # noqa: E402
from labconf import CIMOM_PORT, Lab  # noqa: E402

REFRESH_SECONDS = 30
ANSWER_GOAL = 2.0
LOST = re.compile(r"connection to c2: state [1-9]")
RESULT = re.compile(r'<result value="(\d+)"')
LISTENER = ("import socket,sys,time\n"
            "s=socket.socket()\n"
            "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
            "s.bind((sys.argv[1],int(sys.argv[2])))\n"
            "s.listen(256)\n"
            "time.sleep(3600)\n")


def timed(node, file_name, request):
    began = time.monotonic()
    reply = S._control_request(node, file_name, request)
    took = time.monotonic() - began
    m = RESULT.search(reply)
    return took, int(m.group(1)) if m else -1


def main(argv):
    requests = int(argv[0]) if argv else 5
    lab = Lab(TOP)
    if not P.load_record(lab) or not lab.netns:
        print("needs the lab up with network namespaces: scripts/lab.sh up --netns", file=sys.stderr)
        return 1
    c1, c2, c3 = lab.clusters[:3]
    cluster_of = {n.name: n.cluster.name for n in lab.nodes}
    watch = S.Watch(lab, quiet=True)
    watch.run_for(2)
    node = S._master_node(lab, c1, watch)
    info = S._control_request(node, "ZUB_Config.cmd", "<zubRequest><zubConfig><getClusterInfo/></zubConfig></zubRequest>")
    body = info.split("<getClusterInfo>", 1)[1].split("<result", 1)[0]
    body = re.sub(r"<name>[^<]*</name>\s*", "", body, count=1)
    set_request = "<zubRequest><zubConfig><setClusterInfo/></zubConfig>%s</zubRequest>" % body

    pid = P.running(lab, c2.name + ".cimomd")
    if pid:
        P.stop_pids(lab, [pid], 5)
    P.spawn(lab, c2.name + ".hunglistener",
            c2.inside(["/usr/bin/python3", "-I", "-c", LISTENER, c2.address, str(CIMOM_PORT)]),
            lab.env(), c2.log("hunglistener"))
    replaced = watch.now()
    print("c2's object manager replaced by a silent listener at %s:%d (load %.2f %.2f %.2f)"
          % ((c2.address, CIMOM_PORT) + os.getloadavg()), flush=True)

    connections, settings = [], []
    for i in range(requests):
        watch.run_for(6)
        took, code = timed(node, "ZUB_Manage.cmd",
                           "<zubRequest><zubManage><getConnections><cluster>%s</cluster></getConnections>"
                           "</zubManage></zubRequest>" % c3.name)
        connections.append(took)
        print("+%.0f s: getConnections about %s on %s: %.2f s, result %d"
              % (watch.now() - replaced, c3.name, node.name, took, code), flush=True)
        took, code = timed(node, "ZUB_Config.cmd", set_request)
        settings.append(took)
        print("+%.0f s: setClusterInfo on %s: %.2f s, result %d" % (watch.now() - replaced, node.name, took, code),
              flush=True)

    def lost():
        return {cluster_of[w] for at, w, text in watch.events
                if at >= replaced and cluster_of.get(w) in (c1.name, c3.name) and LOST.match(text)}
    watch.run_for(4 * REFRESH_SECONDS, lambda: lost() == {c1.name, c3.name})
    first = {}
    for at, w, text in watch.events:
        if at >= replaced and cluster_of.get(w) in (c1.name, c3.name) and LOST.match(text):
            first.setdefault(cluster_of[w], at - replaced)
    connect = 15.0
    print("getConnections: min %.2f s, median %.2f s, max %.2f s; goal %.0f s: %s"
          % (min(connections), statistics.median(connections), max(connections), ANSWER_GOAL,
             "met" if max(connections) <= ANSWER_GOAL else "NOT met"))
    print("setClusterInfo: min %.2f s, median %.2f s, max %.2f s; goal %.0f s: %s"
          % (min(settings), statistics.median(settings), max(settings), ANSWER_GOAL,
             "met" if max(settings) <= ANSWER_GOAL else "NOT met"))
    print("masters seeing c2 down after the replacement: %s; goal within %.0f s: %s"
          % (", ".join("%s %.1f s" % kv for kv in sorted(first.items())) or "none",
             REFRESH_SECONDS + connect,
             "met" if len(first) == 2 and max(first.values()) <= REFRESH_SECONDS + connect else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
