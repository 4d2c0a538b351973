"""The cluster services simulator's state, read over its socket.

The lab asks for it several times a second per cluster (the object manager's
keeper, the scenarios' watch, `status`). Asked through `vekctl show`, each
look started a program, which on the test build costs a quarter of a second
of processor: more than the rest of an idle lab together. This speaks the
simulator's line protocol itself: one request line "STATE", a reply line
"CODE<TAB>...", data lines and a line holding ".", fields split by tabs with
\\t, \\n, \\r and \\\\ escaped.
"""

import socket
import time

# The simulator's resource states by number (vekctl's words).
STATES = ("", "offline", "comatose", "loading", "unloading", "running", "alert", "waiting", "moving")


class NoAnswer(Exception):
    """The simulator could not be reached, did not answer in time, or sent
    something that is not a state."""


def _split(line):
    fields, cur, i = [], [], 0
    while i < len(line):
        c = line[i]
        if c == "\t":
            fields.append("".join(cur))
            cur = []
        elif c == "\\" and i + 1 < len(line):
            i += 1
            n = line[i]
            cur.append({"t": "\t", "n": "\n", "r": "\r"}.get(n, n))
        else:
            cur.append(c)
        i += 1
    fields.append("".join(cur))
    return fields


def _transact(path, request, limit):
    """The reply's data lines (fields) of one request; NoAnswer otherwise."""
    deadline = time.monotonic() + limit
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.settimeout(limit)
        s.connect(path)
        s.sendall((request + "\n").encode())
        buf, lines = b"", []
        while True:
            while b"\n" not in buf:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise NoAnswer("no answer within %g s" % limit)
                s.settimeout(left)
                chunk = s.recv(65536)
                if not chunk:
                    raise NoAnswer("the simulator closed the connection")
                buf += chunk
            line, buf = buf.split(b"\n", 1)
            text = line.decode(errors="replace")
            if not lines:
                head = _split(text)
                if head[0] != "0":
                    raise NoAnswer("the simulator answered %s" % " ".join(head)[:80])
                lines.append(head)
            elif text == ".":
                return lines[1:]
            else:
                lines.append(_split(text))
    except socket.timeout:
        raise NoAnswer("no answer within %g s" % limit)
    except OSError as e:
        raise NoAnswer("cannot reach the simulator: %s" % (e.strerror or e))
    finally:
        s.close()


def read_state(path, limit):
    """{"master": name or None, "epoch": text, "nodes": {name: "member"|"down"},
    "resources": {name: (state word, node name or None)}}; NoAnswer when
    the simulator at `path` does not give one within `limit` seconds."""
    data = _transact(path, "STATE", limit)
    cluster = next((f for f in data if f[0] == "CLUSTER" and len(f) == 8), None)
    if cluster is None:
        raise NoAnswer("the simulator sent a state that cannot be read")
    names = {f[1]: f[2] for f in data if f[0] == "NODE" and len(f) == 7}
    view = {"master": names.get(cluster[5]), "epoch": cluster[4], "nodes": {}, "resources": {}}
    for f in data:
        if f[0] == "NODE" and len(f) == 7:
            view["nodes"][f[2]] = "member" if f[4] == "1" else "down"
        elif f[0] == "RESOURCE" and len(f) == 13:
            state = int(f[4]) if f[4].isdigit() else 0
            view["resources"][f[1]] = (STATES[state] if 1 <= state < len(STATES) else "unknown", names.get(f[5]))
    return view
