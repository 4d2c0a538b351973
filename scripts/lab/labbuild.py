"""Builds what the lab runs: a Release build of its own (build-lab/).

Only the programs and libraries the lab starts or loads are built, not the
tests: every library target ("lib...") and the programs below that exist in
the source tree so far.
"""

import os
import re
import subprocess
import sys
import time

from labconf import LabError

PROGRAMS = ("veksimd", "vekctl", "vek_cluster_cmd", "afsd", "afsctl", "cimomd",
            "zubd", "zubutil", "nodeshare", "nodetally")


def _targets(build):
    r = subprocess.run(["cmake", "--build", build, "--target", "help"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return re.findall(r"^\.\.\. ([A-Za-z0-9_.+-]+)", r.stdout.decode(errors="replace"), re.M)


def build(lab):
    jobs = os.environ.get("ZUB_JOBS") or str(os.cpu_count() or 2)
    began = time.monotonic()
    first = not os.path.exists(os.path.join(lab.build, "CMakeCache.txt"))
    print("lab: building %s (Release%s) ..." % (lab.build, ", the first time takes minutes" if first else ""),
          flush=True)
    # Configured each time: a folder that just got its CMakeLists.txt joins
    # the build only through a new configure run.
    r = subprocess.run(["cmake", "-S", lab.top, "-B", lab.build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DZUB_SANITIZE=OFF", "-DZUB_BENCH=OFF"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.stdout.write(r.stdout.decode(errors="replace"))
        raise LabError("configuring %s failed" % lab.build)
    wanted = [t for t in _targets(lab.build) if t.startswith("lib") or t in PROGRAMS]
    if not wanted:
        raise LabError("the build in %s offers none of the lab's programs" % lab.build)
    r = subprocess.run(["cmake", "--build", lab.build, "-j", jobs, "--target"] + wanted,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.stdout.write(r.stdout.decode(errors="replace"))
        raise LabError("building %s failed" % lab.build)
    print("lab: build done in %.0f s" % (time.monotonic() - began), flush=True)
