"""Processes, mounts and IPC objects of a lab: starting, finding, stopping.

Every process the lab starts carries the marker entry ZUB_LAB_ID=<lab folder>
in its environment, and so do its children (slapd, the mount helper, programs
the daemon starts). A pid file alone could name a recycled pid; a pid counts
as the lab's only while its process carries the marker.
"""

import ctypes
import json
import os
import re
import signal
import subprocess
import time

from labconf import MARKER
from labfiles import remove  # noqa: F401 (the lab's tools call P.remove)


# --- processes ---------------------------------------------------------------

def _environ(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read()
    except OSError:
        return b""


def _state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0]
    except (OSError, IndexError):
        return None


def alive(pid):
    """Running (a zombie waiting to be reaped does not count)."""
    s = _state(pid) if pid and pid > 0 else None
    return s is not None and s != "Z"


def ours(lab, pid):
    return alive(pid) and (b"\0" + MARKER.encode() + b"=" + lab.dir.encode() + b"\0") in (b"\0" + _environ(pid))


def lab_processes(lab):
    """Every running process that carries this lab's marker, except this one."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != me and ours(lab, int(entry)):
            found.append(int(entry))
    return sorted(found)


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def read_pid(path):
    try:
        with open(path) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def write_file(path, text, mode=0o644):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, mode)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.chmod(tmp, mode)
    os.replace(tmp, path)


def remember_pid(lab, pid):
    """Every pid the lab ever started, so that `down` finds IPC objects made
    by processes that are gone by then."""
    with open(os.path.join(lab.run, "pids"), "a") as f:
        f.write("%d\n" % pid)


STAMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stamp.py")


def spawn(lab, name, argv, env, log, cwd=None, stamp=False):
    """Starts a long-running process in a session of its own (it outlives
    this command), output appended to `log`; its pid goes to run/NAME.pid.
    With `stamp` its lines get the time in front (stamp.py), for programs
    whose own lines carry none."""
    if stamp:
        stamper = subprocess.Popen(["/usr/bin/python3", "-I", STAMP, log], env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, cwd=lab.dir,
                                   start_new_session=True, close_fds=True)
        remember_pid(lab, stamper.pid)
        try:
            p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stamper.stdin,
                                 stderr=stamper.stdin, cwd=cwd or lab.dir, start_new_session=True,
                                 close_fds=True)
        finally:
            stamper.stdin.close()  # the program holds the pipe now; the stamper ends with it
    else:
        with open(log, "ab") as out:
            p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                 cwd=cwd or lab.dir, start_new_session=True, close_fds=True)
    write_file(lab.pid_file(name), "%d\n" % p.pid)
    remember_pid(lab, p.pid)
    return p


def running(lab, name):
    """The pid of run/NAME.pid when that process still runs, else None."""
    pid = read_pid(lab.pid_file(name))
    return pid if pid and ours(lab, pid) else None


def wait_until(test, seconds, step=0.02):
    deadline = time.monotonic() + seconds
    while True:
        if test():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(step)


def stop_pids(lab, pids, grace=10.0):
    """SIGTERM to each of the lab's pids, SIGKILL to those still running
    after `grace` seconds. Returns the pids that had to be killed."""
    return stop_checked([p for p in pids if p and ours(lab, p)], grace)


def stop_checked(pids, grace=10.0):
    """stop_pids for pids the caller has made sure of in another way."""
    for p in pids:
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass
    wait_until(lambda: not any(alive(p) for p in pids), grace, 0.05)
    killed = [p for p in pids if alive(p)]
    for p in killed:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wait_until(lambda: not any(alive(p) for p in killed), 5, 0.05)
    return killed


def run(argv, env=None, check=True, quiet=False, timeout=120):
    """Runs a short command to its end; its output comes back as text."""
    r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    out = r.stdout.decode(errors="replace")
    if check and r.returncode != 0:
        from labconf import LabError
        raise LabError("%s failed (status %d):\n%s" % (" ".join(argv), r.returncode, out.rstrip()))
    return r.returncode, out


# --- mounts ------------------------------------------------------------------

def _unescape(field):
    # /proc/self/mountinfo writes blanks and the like as \ooo
    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field)


def mounts_under(folder):
    """Mount points at or below `folder`, deepest first."""
    found = []
    try:
        with open("/proc/self/mountinfo") as f:
            for line in f:
                point = _unescape(line.split()[4])
                if point == folder or point.startswith(folder.rstrip("/") + "/"):
                    found.append(point)
    except OSError:
        pass
    return sorted(set(found), key=len, reverse=True)


def is_mounted(point):
    return point in mounts_under(point)


def unmount(point):
    """Unmounts a FUSE mount, lazily when it is busy or its server is gone."""
    for argv in (["fusermount3", "-u", point], ["fusermount3", "-u", "-z", point], ["umount", "-l", point]):
        if not is_mounted(point):
            return True
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return not is_mounted(point)


# --- System V IPC objects ----------------------------------------------------

def ipc_key(path):
    """The key the daemon and its clients derive from the daemon program's
    path: ftok(path, 1). None when the file does not exist."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    key = (st.st_ino & 0xFFFF) | ((st.st_dev & 0xFF) << 16) | (1 << 24)
    return key - (1 << 32) if key >= 1 << 31 else key


def _table(name):
    """Rows of /proc/sysvipc/NAME as dictionaries."""
    try:
        with open("/proc/sysvipc/" + name) as f:
            head = f.readline().split()
            return [dict(zip(head, line.split())) for line in f if line.strip()]
    except OSError:
        return []


def ipc_objects(keys=(), creators=()):
    """[(kind, id, key)] of the semaphore sets and segments with one of `keys`,
    and of the segments that one of the pids `creators` made (with the
    semaphore set of the same key: a request's pair)."""
    keys, creators = set(k for k in keys if k not in (None, 0, -1)), set(creators)
    shm = _table("shm")
    for row in shm:
        if int(row["cpid"]) in creators and int(row["key"]) != 0:
            keys.add(int(row["key"]))
    found = [("shm", int(r["shmid"]), int(r["key"])) for r in shm if int(r["key"]) in keys]
    found += [("sem", int(r["semid"]), int(r["key"])) for r in _table("sem") if int(r["key"]) in keys]
    return found


_libc = None


def remove_ipc(objects):
    """Removes the objects; returns those that could not be removed."""
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
        _libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        _libc.semctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
    ipc_rmid = 0
    left = []
    for kind, ident, key in objects:
        rc = _libc.shmctl(ident, ipc_rmid, None) if kind == "shm" else _libc.semctl(ident, 0, ipc_rmid)
        if rc != 0 and ctypes.get_errno() not in (22, 43):  # EINVAL/EIDRM: gone already
            left.append((kind, ident, key))
    return left


def key_in_use(key):
    return bool(ipc_objects([key]))


# A key is free for a node once no IPC object has it; but another lab may
# have chosen it moments ago for a daemon that has not started yet. Labs
# therefore reserve their keys machine-wide until their `down`.
RESERVED_KEYS = "/run/zub-lab-ipckeys"


def lab_keys(lab_dir):
    """The IPC keys that the lab in `lab_dir` chose for its daemons."""
    return [int(k) for k in read_lines(os.path.join(lab_dir, "run", "ipckeys")) if k.lstrip("-").isdigit()]


def reserve_key(lab, key):
    """Reserves `key` for this lab and lists it in run/ipckeys; False when
    another lab holds it (a reservation counts while its lab lists the key)."""
    import fcntl
    os.makedirs(RESERVED_KEYS, mode=0o755, exist_ok=True)
    with open(os.path.join(RESERVED_KEYS, "lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        path = os.path.join(RESERVED_KEYS, "%08x" % (key & 0xFFFFFFFF))
        owner = "".join(read_lines(path))
        if owner and owner != lab.dir and key in lab_keys(owner):
            return False
        with open(os.path.join(lab.run, "ipckeys"), "a") as f:
            f.write("%d\n" % key)
        write_file(path, lab.dir + "\n")
        return True


def release_keys(lab, keys):
    for key in keys:
        path = os.path.join(RESERVED_KEYS, "%08x" % (key & 0xFFFFFFFF))
        if "".join(read_lines(path)) == lab.dir:
            remove(path)


# --- the record of what `up` started ------------------------------------------

def load_record(lab):
    try:
        with open(os.path.join(lab.run, "up.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def save_record(lab, record):
    write_file(os.path.join(lab.run, "up.json"), json.dumps(record, indent=1) + "\n")


def read_lines(path):
    try:
        with open(path) as f:
            return [l.strip() for l in f if l.strip()]
    except OSError:
        return []
