"""The lab's syslog receiver: a datagram socket at each node root's
/dev/log, where the base library sends every line of a program run under
that root (ZUB_ROOT), so that what `zubutil`, the Perl module and any other
program write to syslog on a node lands in logs/<node>.syslog.log, each
line with its time, priority and program.

The daemon's own lines, and those of the monitors it starts, are already in
logs/<node>.zubd.log (they log to standard error as well): left out here.

  labsyslog.py LOGS NODE=ROOT ...
"""

import os
import select
import socket
import sys
import time

KEPT_ELSEWHERE = {"zubd", "nodeshare", "nodetally"}
LEVELS = ["emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"]


def line_of(data, now):
    """A received datagram ("<PRI>prog[pid]: text") as a log line, or None
    for one of the programs whose lines the lab keeps elsewhere."""
    text = data.decode(errors="replace").rstrip("\n")
    level = ""
    if text.startswith("<") and ">" in text[:6]:
        pri, text = text[1:text.index(">")], text[text.index(">") + 1:]
        level = LEVELS[int(pri) & 7] if pri.isdigit() else ""
    program = text.split("[", 1)[0].split(":", 1)[0]
    if program in KEPT_ELSEWHERE:
        return None
    stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now)) + ".%03d" % (int(now * 1000) % 1000)
    return "%s %s %s\n" % (stamp, level, text)


def main(argv):
    logs, pairs = argv[0], [a.split("=", 1) for a in argv[1:]]
    sockets = {}
    for node, root in pairs:
        path = os.path.join(root, "dev", "log")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)  # an earlier run's
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        s.bind(path)
        os.chmod(path, 0o666)  # as a system's /dev/log: every user of the node writes to it
        sockets[s] = open(os.path.join(logs, node + ".syslog.log"), "a")
    print("receiving at %s" % ", ".join(os.path.join(root, "dev", "log") for _, root in pairs), flush=True)
    while True:
        ready, _, _ = select.select(list(sockets), [], [])
        for s in ready:
            line = line_of(s.recv(65536), time.time())
            if line:
                sockets[s].write(line)
                sockets[s].flush()


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(0)
