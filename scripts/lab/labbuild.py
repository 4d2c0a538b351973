"""Builds what the lab runs: a Release build of its own (build-lab/).

Only the target lab_programs (scripts/lab/CMakeLists.txt: every shared
library and the programs the lab starts), not the tests.
"""

import os
import subprocess
import sys
import time

from labconf import LabError


def build(lab):
    jobs = os.environ.get("ZUB_JOBS") or str(os.cpu_count() or 2)
    began = time.monotonic()
    first = not os.path.exists(os.path.join(lab.build, "CMakeCache.txt"))
    print("lab: building %s (Release%s) ..." % (lab.build, ", the first time takes minutes" if first else ""),
          flush=True)
    # Configured each time: a folder that just got its CMakeLists.txt joins
    # the build only through a new configure run.
    for argv in (["cmake", "-S", lab.top, "-B", lab.build, "-DCMAKE_BUILD_TYPE=Release",
                  "-DZUB_SANITIZE=OFF", "-DZUB_BENCH=OFF"],
                 ["cmake", "--build", lab.build, "-j", jobs, "--target", "lab_programs"]):
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            sys.stdout.write(r.stdout.decode(errors="replace"))
            raise LabError("building in %s failed" % lab.build)
    print("lab: build done in %.0f s" % (time.monotonic() - began), flush=True)
