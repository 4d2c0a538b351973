"""Builds what the lab runs: a Release build of its own (build-lab/).

Only the target lab_programs (scripts/lab/CMakeLists.txt: every shared
library and the programs the lab starts), not the tests. The build's own
progress lines stream through; when no source file is newer than the stamp
the last good build left, nothing is run at all (even an up-to-date build
costs half a minute of cmake and make walking the tree).
"""

import os
import subprocess
import sys
import time

import labtext
from labconf import LabError

STAMP = ".lab-build-stamp"
# Folders at the top of the source tree that hold no sources: the history,
# the default lab folder (and build*/, any lab folder, __pycache__/ anywhere).
SKIP_AT_TOP = (".git", "lab")
# Files that the lab's build does not read: documents, and the lab's own
# scripts (run from the source tree).
NOT_BUILT = (".md", ".pyc")


def _built_from(top, folder, name):
    if name.endswith(NOT_BUILT):
        return False
    return not (folder == os.path.join(top, "scripts", "lab") and name.endswith(".py"))


def newest_source(top, build, lab_dir=None):
    """(mtime, path) of the newest file of the source tree, build folders
    and lab folders left out."""
    newest = (0.0, None)
    for folder, dirs, files in os.walk(top):
        at_top = folder == top
        dirs[:] = [d for d in dirs if d != "__pycache__"
                   and not (at_top and (d in SKIP_AT_TOP or d.startswith("build")))
                   and os.path.join(folder, d) not in (build, lab_dir)]
        for name in files:
            if not _built_from(top, folder, name):
                continue
            path = os.path.join(folder, name)
            try:
                mtime = os.lstat(path).st_mtime
            except OSError:
                continue
            if mtime > newest[0]:
                newest = (mtime, path)
    return newest


def up_to_date(lab):
    """Why the build can be skipped, or None when it must run."""
    stamp = os.path.join(lab.build, STAMP)
    try:
        built = os.stat(stamp).st_mtime
        with open(stamp) as f:
            top = f.read().strip()
    except OSError:
        return None
    if top != lab.top or not lab.program("zubd"):
        return None
    mtime, _ = newest_source(lab.top, lab.build, lab.dir)
    if mtime >= built:
        return None
    return "no source changed since the last build (%s)" % time.strftime("%H:%M:%S", time.localtime(built))


def _run(argv, show):
    """Runs one step; with `show` its lines stream through as they come,
    otherwise they are kept and shown only should it fail."""
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    kept = []
    for raw in proc.stdout:
        line = raw.decode(errors="replace").rstrip("\n")
        if show:
            print(labtext.fit("  " + line), flush=True)
        else:
            kept.append(line)
    if proc.wait() != 0:
        for line in kept:
            print(labtext.fit("  " + line))
        return False
    return True


def build(lab):
    skip = up_to_date(lab)
    if skip:
        labtext.say("not building %s: %s" % (lab.build, skip))
        return
    jobs = os.environ.get("ZUB_JOBS") or str(os.cpu_count() or 2)
    began = time.monotonic()
    first = not os.path.exists(os.path.join(lab.build, "CMakeCache.txt"))
    print("lab: building %s (Release, target lab_programs%s) ..." % (
        lab.build, "; the first time takes minutes" if first else ""), flush=True)
    # Configured each time: a folder that just got its CMakeLists.txt joins
    # the build only through a new configure run.
    stamp = os.path.join(lab.build, STAMP)
    started = time.time()
    for argv, show in ((["cmake", "-S", lab.top, "-B", lab.build, "-DCMAKE_BUILD_TYPE=Release",
                         "-DZUB_SANITIZE=OFF", "-DZUB_BENCH=OFF"], False),
                       (["cmake", "--build", lab.build, "-j", jobs, "--target", "lab_programs"], True)):
        if not _run(argv, show):
            raise LabError("building in %s failed" % lab.build)
    # Stamped with the time the build began: a file changed while it ran
    # makes the next up build again.
    with open(stamp, "w") as f:
        f.write(lab.top + "\n")
    os.utime(stamp, (started, started))
    labtext.say("build done in %.0f s" % (time.monotonic() - began))
    sys.stdout.flush()
