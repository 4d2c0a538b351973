#!/usr/bin/python3
"""vek-configd.py -init: brings the cluster services' view of the cluster
configuration up to date on this node. Here it tells the node's simulator,
which counts and logs the run (vekctl log)."""

import os
import socket
import sys


def main(argv):
    if argv[1:] != ["-init"]:
        sys.stderr.write("usage: vek-configd.py -init\n")
        return 2
    root = os.environ.get("ZUB_ROOT", "").rstrip("/")
    path = root + "/var/run/vek/vek.sock"
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(30)
            s.connect(path)
            s.sendall(b"CONFIGD\t-init\n")
            reply = b""
            while not reply.endswith(b"\n.\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
    except OSError as e:
        sys.stderr.write("vek-configd.py: cannot reach the cluster services at %s: %s\n"
                         % (path, e.strerror or e))
        return 1
    code = reply.split(b"\n", 1)[0].split(b"\t", 1)[0]
    if code != b"0":
        sys.stderr.write("vek-configd.py: the cluster services refused (%s)\n"
                         % code.decode(errors="replace"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
