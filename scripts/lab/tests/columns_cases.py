"""Cases for the 80 columns of what the lab prints, run by
labtools_test.cpp, without a lab: `help` and `scenario list` (every
scenario named), `status`, `online`, `offline`, `migrate` and `down` on a
lab folder that is down (a long path: the folder's name is in their
lines), and, from recorded data, what `up`, `online`, `offline` and
`migrate` print on a running lab (fixtures/output/, recorded before the
lab fitted its lines) through the lab's output stream, and a scenario's
output (its timeline, legend, figures and checks) from the recorded runs.
Prints each failure; exits 1 on any."""

import contextlib
import glob
import io
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..")
sys.path.insert(0, LAB)
import labscenario  # noqa: E402
import labtext  # noqa: E402
import labtimeline  # noqa: E402

failures = []


def fits(name, text):
    long = [l for l in text.splitlines() if len(l) > 80]
    if long:
        failures.append("%s: %d line(s) over 80 columns, the first: %r" % (name, len(long), long[0]))


def words(text):
    return text.split()


def lab(folder, *args):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZUB_LAB")}
    env["ZUB_LAB_DIR"] = folder
    r = subprocess.run(["/usr/bin/python3", "-I", os.path.join(LAB, "zublab.py")] + list(args), env=env,
                       capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout + r.stderr


with tempfile.TemporaryDirectory(prefix="zub-columns-") as tmp:
    # A folder whose path alone fills most of a line.
    folder = os.path.join(tmp, "a-lab-folder-with-a-rather-long-name-for-the-columns-test")
    os.makedirs(folder)
    rc, out = lab(folder, "help")
    fits("help", out)
    for name in labscenario.SCENARIOS:
        if name not in words(out.replace(",", " ")):
            failures.append("help: does not name the scenario %s" % name)
    rc, out = lab(folder, "scenario", "list")
    fits("scenario list", out)
    for name in labscenario.SCENARIOS:
        if "  %s " % name not in out:
            failures.append("scenario list: lacks %s" % name)
    for args, status in [(("status",), 3), (("online", "c1", "WEB1"), 1), (("offline", "c2", "WEB1"), 1),
                         (("migrate", "WEB1", "c1", "c2"), 1), (("scenario", "race-online"), 1)]:
        rc, out = lab(folder, *args)
        fits(" ".join(args), out)
        if rc != status:
            failures.append("%s on a lab that is down: exit %d, want %d: %s" % (" ".join(args), rc, status, out))

# What the commands printed on a running lab, through the lab's stream:
# every line fitted, no word lost or changed.
for path in sorted(glob.glob(os.path.join(HERE, "fixtures", "output", "*.txt"))):
    with open(path) as f:
        recorded = f.read()
    sink = io.StringIO()
    stream = labtext.Fitted(sink)
    stream.write(recorded)
    stream.close_line()
    name = os.path.basename(path)
    fits(name, sink.getvalue())
    if words(sink.getvalue()) != words(recorded) and "".join(words(sink.getvalue())) != "".join(words(recorded)):
        failures.append("%s: the fitted output says something else" % name)

# A scenario's output from its recorded run: the header, the legend, each
# record's line, its figures, checks and files.
for path in sorted(glob.glob(os.path.join(HERE, "fixtures", "runs", "*.json"))):
    with open(path) as f:
        doc = json.load(f)
    shown = []
    tl = labtimeline.Timeline(doc["clusters"], doc["started"], out=shown.append, rule_seconds=doc["rule_seconds"])
    for r in doc["records"]:
        fields = {k: v for k, v in r.items() if k not in ("t", "where", "kind", "text")}
        tl.add(r["t"], r["where"], r["kind"], r["text"], **fields)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        fn = labscenario.SCENARIOS[doc["scenario"]]
        print(labtext.fit("scenario %s: %s" % (doc["scenario"], " ".join(fn.__doc__.split()))))
        print(labtext.fit(labtimeline.Timeline.legend()))
        tl.flush(doc["end"], everything=True)
        result = labscenario.Result()
        result.figures = list(doc["result"]["figures"])
        result.checks = [tuple(c) for c in doc["result"]["checks"]]
        result.show(doc["scenario"])
        print(labtext.fit("  %s" % os.path.join(tmp, "scenarios", doc["scenario"] + "-20261214-142756.json"),
                          indent=4))
    fits(os.path.basename(path), out.getvalue() + "\n".join(shown))
    if len(shown) < len(doc["records"]):
        failures.append("%s: %d records printed of %d" % (path, len(shown), len(doc["records"])))

for f in failures:
    print("FAIL " + f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
