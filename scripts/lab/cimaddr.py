"""Keeps a cluster's address, and so its CIM object manager, on the cluster's
master node, as a cluster address resource of the cluster services would.

  cimaddr.py --socket SOCKET --pid-file FILE --state-file FILE
             --port-file FILE [--pids-file FILE] --node NAME=ROOT=CONF ...
             -- COMMAND...

A site's object manager runs on every node, but only the master node holds
the cluster's address, so peers and monitors always reach the master's
daemon. The lab's nodes share one loopback (or one namespace), so the
address cannot be held by one node's process and not another's: the
object manager (COMMAND, with the node's CONF after -c and its ROOT as
ZUB_ROOT, so that its provider talks to that node's daemon and serves that
node's /admin) runs only for the master. Twice a second the simulator is
asked for the master; when it changes, the object manager of the old
master stops (SIGTERM, SIGKILL after 10 seconds) and the new master's
starts; while no node is a member, none runs. A peer sees the address
refuse connections for the moment of the move, as it would at a site.

The object manager's pid goes to the pid file while it runs, every pid to
the pids file; the state file (JSON: node, pid, since, moves) tells `lab.sh
status` which node it serves. Lines of this keeper begin with "lab:" in the
log (standard output, which the object manager shares). SIGTERM, SIGINT or
SIGHUP stop the object manager and then the keeper.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import labvek  # noqa: E402
import labwake  # noqa: E402
from labfiles import remove, write_json  # noqa: E402

POLL = 0.5
STOP_GRACE = 10.0
LISTEN_WAIT = 10.0

stopping = False


def on_signal(signum, frame):
    global stopping
    stopping = True


def say(text):
    print("lab: %s %s" % (time.strftime("%Y-%m-%d %H:%M:%S"), text), flush=True)


def master(socket):
    """The master node's name, "" while there is none, None when the
    simulator does not answer (nothing changes then)."""
    try:
        return labvek.read_state(socket, 5)["master"] or ""
    except labvek.NoAnswer:
        return None


class Keeper:
    def __init__(self, a):
        self.a = a
        self.nodes = {}
        for given in a.node:
            name, root, conf = given.split("=", 2)
            self.nodes[name] = (root, conf)
        self.child = None
        self.state = {"node": None, "pid": None, "since": None, "moves": 0, "keeper": os.getpid()}

    def save(self):
        write_json(self.a.state_file, self.state)

    def stop(self):
        if self.child is None:
            return
        node = self.state["node"]
        if self.child.poll() is None:
            self.child.send_signal(signal.SIGTERM)
            try:
                self.child.wait(STOP_GRACE)
            except subprocess.TimeoutExpired:
                self.child.kill()
                self.child.wait()
                say("the object manager on %s did not end on SIGTERM and was killed" % node)
        say("object manager on %s stopped (%s)" % (node, describe(self.child.returncode)))
        self.child = None
        remove(self.a.pid_file)
        self.state.update(node=None, pid=None, since=None)
        self.save()

    def start(self, node):
        root, conf = self.nodes[node]
        env = dict(os.environ, ZUB_ROOT=root)
        remove(self.a.port_file)
        try:
            self.child = subprocess.Popen(self.a.command + ["-c", conf], env=env, stdin=subprocess.DEVNULL,
                                          close_fds=True)
        except OSError as e:
            say("cannot start the object manager on %s: %s" % (node, e))
            return False
        with open(self.a.pid_file, "w") as f:
            f.write("%d\n" % self.child.pid)
        if self.a.pids_file:
            with open(self.a.pids_file, "a") as f:
                f.write("%d\n" % self.child.pid)
        self.state.update(node=node, pid=self.child.pid, since=time.time())
        self.save()
        deadline = time.monotonic() + LISTEN_WAIT
        while not os.path.exists(self.a.port_file) and self.child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if os.path.exists(self.a.port_file):
            say("object manager on %s (pid %d) holds the cluster's address" % (node, self.child.pid))
            return True
        say("the object manager on %s is not listening (%s)" % (
            node, describe(self.child.returncode) if self.child.poll() is not None else "after 10 s"))
        return self.child.poll() is None

    def follow(self):
        while not stopping:
            want = master(self.a.socket)
            if want is not None and want not in self.nodes:
                want = ""  # a node the lab does not know holds nothing of ours
            if self.child is not None and self.child.poll() is not None:
                say("object manager on %s ended (%s)" % (self.state["node"], describe(self.child.returncode)))
                self.child = None
                remove(self.a.pid_file)
                self.state.update(node=None, pid=None, since=None)
                self.save()
            if want is not None and want != (self.state["node"] or ""):
                if self.state["node"]:
                    say("master %s: the cluster's address leaves %s" % (want or "none", self.state["node"]))
                    self.stop()
                if want:
                    self.state["moves"] += 1
                    if not self.start(want):
                        time.sleep(1)  # an address still held a moment by the old one: the next round tries again
            deadline = time.monotonic() + POLL
            while not stopping and time.monotonic() < deadline:
                labwake.nap(deadline - time.monotonic())
        self.stop()
        self.state["keeper"] = None
        self.save()
        say("stopped")


def describe(status):
    if status is None:
        return "running"
    return "killed by signal %d" % -status if status < 0 else "exit status %d" % status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--socket", required=True)
    ap.add_argument("--pid-file", required=True)
    ap.add_argument("--state-file", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--pids-file")
    ap.add_argument("--node", action="append", required=True)
    ap.add_argument("command", nargs="+")
    a = ap.parse_args()
    labwake.catch((signal.SIGTERM, signal.SIGINT, signal.SIGHUP), on_signal)
    Keeper(a).follow()
    return 0


if __name__ == "__main__":
    sys.exit(main())
