"""Keeps one daemon running in the foreground and restarts it when it ends.

  supervise.py --name NAME --pid-file FILE --state-file FILE --log FILE
               [--pids-file FILE] [--stop-grace SECONDS] -- COMMAND...

The daemon's standard output and error (its log lines) are appended to the
log file, each line with the time in front (through stamp.py, which outlives
this supervisor should it be killed), and so are this supervisor's own
lines, which begin with "lab:".
An ended daemon is started again after a pause that doubles from 1 up to 30
seconds while it keeps ending within a minute of its start. SIGTERM, SIGINT
or SIGHUP stop the daemon (SIGTERM, SIGKILL after the stop grace, 15 seconds
unless --stop-grace gives the daemon's longest clean stop) and then the
supervisor. The state file (JSON) tells `lab.sh status` what happened.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import labwake  # noqa: E402
from labfiles import write_json  # noqa: E402

STOP_GRACE = 15.0
STEADY = 60.0
MAX_PAUSE = 30.0

stopping = False
child = None
stop_grace = STOP_GRACE


def on_signal(signum, frame):
    global stopping
    stopping = True


def say(log, text):
    with open(log, "a") as f:
        f.write("lab: %s %s\n" % (time.strftime("%Y-%m-%d %H:%M:%S"), text))


def describe(status):
    return "killed by signal %d" % -status if status < 0 else "exit status %d" % status


def wait_child():
    """Waits for the daemon to end; once a stop is asked for, sends it
    SIGTERM and, after the grace time, SIGKILL."""
    ended = os.pidfd_open(child.pid)  # readable once the daemon has ended
    try:
        deadline = killed = None
        while True:
            status = child.poll()
            if status is not None:
                return status
            if stopping and deadline is None:
                deadline = time.monotonic() + stop_grace
                child.send_signal(signal.SIGTERM)
            elif deadline is not None and not killed and time.monotonic() > deadline:
                child.kill()
                killed = True
            due = None if deadline is None or killed else deadline - time.monotonic() + 0.01
            labwake.nap(due, (ended,))
    finally:
        os.close(ended)


def main():
    global child, stop_grace
    ap = argparse.ArgumentParser()
    ap.add_argument("--name", required=True)
    ap.add_argument("--pid-file", required=True)
    ap.add_argument("--state-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--pids-file", help="every daemon pid is appended here")
    ap.add_argument("--stop-grace", type=float, default=STOP_GRACE,
                    help="seconds between SIGTERM and SIGKILL when stopping")
    ap.add_argument("command", nargs="+")
    a = ap.parse_args()
    stop_grace = a.stop_grace
    labwake.catch((signal.SIGTERM, signal.SIGINT, signal.SIGHUP), on_signal)

    state = {"supervisor": os.getpid(), "restarts": 0, "last_exit": None, "pid": None, "since": None}
    stamper = subprocess.Popen([sys.executable, "-I", os.path.join(HERE, "stamp.py"), a.log],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, close_fds=True)
    pause = 1.0
    while not stopping:
        started = time.time()
        try:
            child = subprocess.Popen(a.command, stdin=subprocess.DEVNULL, stdout=stamper.stdin,
                                     stderr=stamper.stdin)
        except OSError as e:
            say(a.log, "cannot start %s: %s" % (a.name, e))
            child = None
        if child is not None:
            with open(a.pid_file, "w") as f:
                f.write("%d\n" % child.pid)
            if a.pids_file:
                with open(a.pids_file, "a") as f:
                    f.write("%d\n" % child.pid)
            state.update(pid=child.pid, since=started)
            write_json(a.state_file, state)
            status = wait_child()
            state.update(pid=None, last_exit=describe(status))
        else:
            state.update(pid=None, last_exit="could not start")
        if stopping:
            break
        ran = time.time() - started
        if ran >= STEADY:
            pause = 1.0
        state["restarts"] += 1
        write_json(a.state_file, state)
        say(a.log, "%s ended (%s) after %.0f s; starting it again in %.0f s" %
            (a.name, state["last_exit"], ran, pause))
        deadline = time.monotonic() + pause
        while not stopping and time.monotonic() < deadline:
            labwake.nap(deadline - time.monotonic())
        pause = min(pause * 2, MAX_PAUSE)

    try:
        os.unlink(a.pid_file)
    except FileNotFoundError:
        pass
    stamper.stdin.close()
    try:
        stamper.wait(5)  # the daemon's last lines
    except subprocess.TimeoutExpired:
        pass
    state.update(pid=None, supervisor=None)
    write_json(a.state_file, state)
    say(a.log, "%s stopped" % a.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
