"""Cases for the lab's build check (labbuild.py), run by labtools_test.cpp:
which files of a source tree count as newer than the last build. Prints
each failure; exits 1 on any."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import labbuild  # noqa: E402

failures = []
with tempfile.TemporaryDirectory(prefix="labbuild") as top:
    build, lab_dir = os.path.join(top, "build-lab"), os.path.join(top, "build", "lab-x")

    def touch(rel, when):
        path = os.path.join(top, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()
        os.utime(path, (when, when))

    touch("engine/src/a.cpp", 1000)
    # Newer, but nothing the lab's build reads: builds, labs, the history,
    # documents, the lab's own scripts.
    for rel in ["build-lab/bin/zubd", "build/lab-x/c1/log", "lab/c1/x.log", ".git/index", "README.md",
                "scripts/lab/labscenario.py", "engine/src/__pycache__/x.pyc"]:
        touch(rel, 2000)
    newest = labbuild.newest_source(top, build, lab_dir)
    if newest != (1000, os.path.join(top, "engine/src/a.cpp")):
        failures.append("only sources count: got %r" % (newest,))
    # Sources below a folder named like a left-out one still count.
    for rel in ["scripts/lab/tools/lab_zubstatus.cpp", "scripts/lab/CMakeLists.txt", "platform/vek/bin/x.py"]:
        touch(rel, 3000)
        newest = labbuild.newest_source(top, build, lab_dir)
        if newest[1] != os.path.join(top, rel):
            failures.append("%s counts: got %r" % (rel, newest))
        os.utime(os.path.join(top, rel), (500, 500))

for f in failures:
    print("FAIL " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
