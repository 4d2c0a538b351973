"""Cases for the scenarios' pictures (labpicture.py), run by
labtools_test.cpp: drawn from recorded timelines and from a small one with
a refused migration, a failed online and a decision to bring a resource
back, every text of the SVG is measured with the font it names, and no two
text boxes may meet; the refusal, the failure and the decision are there
in words. Prints each failure; exits 1 on any."""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import matplotlib

matplotlib.use("Agg")
from matplotlib.font_manager import FontProperties  # noqa: E402
from matplotlib.textpath import TextToPath  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURE = os.path.join(HERE, "..", "labpicture.py")
failures = []

# A migration refused (stale source), one whose online at c2 fails on c2n2
# (loading, then offline) and is brought back at c1, all near t=0 and the
# end, where labels crowd and reach the borders.
SMALL = {
    "scenario": "migrate", "started": 0, "end": 40.0, "rule_seconds": 60,
    "clusters": {"c1": ["c1n1", "c1n2"], "c2": ["c2n1", "c2n2"]},
    "result": {"figures": [], "checks": [[True, "the stale source is refused"]]},
    "records": [
        {"t": 0.0, "where": "c1", "kind": "cluster", "text": "", "master": "c1n1",
         "nodes": {"c1n1": "member", "c1n2": "member"}},
        {"t": 0.0, "where": "c2", "kind": "cluster", "text": "", "master": "c2n1",
         "nodes": {"c2n1": "member", "c2n2": "member"}},
        {"t": 0.0, "where": "c1", "kind": "resource", "text": "", "resource": "POOL1_SERVER", "state": "running",
         "node": "c1n1"},
        {"t": 0.0, "where": "c1", "kind": "lab", "step": "kill", "nodes": ["c1n2"], "text": "lab: node c1n2 killed"},
        {"t": 0.0, "where": "c1n1", "kind": "migration", "text": "", "resource": "POOL1_SERVER", "source": "c2",
         "target": "c1", "status": 1004},
        {"t": 0.1, "where": "c1n1", "kind": "migration", "text": "", "resource": "POOL1_SERVER", "source": "c1",
         "target": "c2", "status": 0},
        {"t": 1.0, "where": "c1", "kind": "resource", "text": "", "resource": "POOL1_SERVER", "state": "offline",
         "node": "-"},
        {"t": 2.0, "where": "c2", "kind": "resource", "text": "", "resource": "POOL1_SERVER", "state": "loading",
         "node": "c2n2"},
        {"t": 9.0, "where": "c2", "kind": "resource", "text": "", "resource": "POOL1_SERVER", "state": "offline",
         "node": "-"},
        {"t": 20.0, "where": "c1n1", "kind": "fallback", "text": "", "resource": "POOL1_SERVER", "source": "c1",
         "destination": "c2", "back": True},
        {"t": 39.5, "where": "c1", "kind": "resource", "text": "", "resource": "POOL1_SERVER", "state": "running",
         "node": "c1n1"},
        {"t": 39.9, "where": "c1n1", "kind": "failover-problem", "text": "", "code": 1026},
        # A daemon killed, a node stopped and resumed, an online refused
        # with its reason, a migration the next daemon finished; c2n1's
        # failover rule for c1 from its notice to a table it held.
        {"t": 5.0, "where": "c1n1", "kind": "lab", "step": "kill", "nodes": ["c1n1"],
         "text": "lab: daemon of c1n1 killed 5.0 s into the migration of POOL1_SERVER"},
        {"t": 12.0, "where": "c2n1", "kind": "refused", "text": "", "resource": "WEB1",
         "reason": "cluster c1 could not be asked and may run it"},
        {"t": 15.0, "where": "c2", "kind": "lab", "step": "stop", "nodes": ["c2n2"], "text": "lab: node c2n2 stopped"},
        {"t": 25.0, "where": "c2", "kind": "lab", "step": "resume", "nodes": ["c2n2"], "text": "lab: node c2n2 resumed"},
        {"t": 30.0, "where": "c1n2", "kind": "resumed", "text": "", "resource": "POOL1_SERVER", "source": "c1",
         "target": "c2"},
        {"t": 2.0, "where": "c2n1", "kind": "connection", "text": "", "peer": "c1", "state": "cannotConnect"},
        {"t": 10.0, "where": "c2n1", "kind": "countdown", "text": "", "peer": "c1", "seconds": 31, "rule": 60},
        {"t": 20.0, "where": "c2n1", "kind": "countdown", "text": "", "peer": "c1", "seconds": 61, "rule": 60,
         "origin": "c3"},
        {"t": 22.0, "where": "c2n1", "kind": "failover", "text": "", "off": "c1"},
    ],
}

SMALL_WORDS = ["refused at 0.0 s: 1004 (invalid resource state)", "online of POOL1_SERVER on c2n2 failed at 9.0 s",
               "bringing it back at c1", "failover not scheduled at 39.9 s: 1026", "c1n2 killed at 0.0 s",
               "scenario migrate (passed)", "daemon of c1n1 killed at 5.0 s",
               "online of WEB1 refused at 12.0 s: cluster c1 could not be asked and may run it",
               "c2n2 stopped at 15.0 s", "c2n2 resumed at 25.0 s",
               "finishes the migration of POOL1_SERVER to c2 at 30.0 s",
               "c2n1: failover rule 60 s for c1, reached at 20.0 s (18.0 s after the notice)", "15 s",
               "check + round: decided at 22.0 s"]


def held_table_run():
    """A timeline whose rule's count c3n1 holds in c2's table (its log in
    fixtures/logs), read as the watch reads it; and a master peer c1 that
    reached the rule for c2 while it reached only itself of the group."""
    sys.path.insert(0, os.path.join(HERE, ".."))
    import labtimeline as T
    wall = time.mktime(time.strptime("2026-12-14 14:30:00", "%Y-%m-%d %H:%M:%S"))
    tl = T.Timeline({"c1": ["c1n1"], "c2": ["c2n1"], "c3": ["c3n1"]}, wall, out=lambda line: None, rule_seconds=60)
    for c in ("c1", "c2", "c3"):
        tl.add(0.0, c, "cluster", "", master=c + "n1", nodes={c + "n1": "member"})
    held = T.HeldTables(tl)
    with open(os.path.join(HERE, "fixtures", "logs", "c3n1-held-table.log")) as f:
        for line in f:
            held.line("c3n1", line, lambda line=line: T.log_time(line, wall, 1e6))
    tl.add(2.0, "c1n1", "connection", "", peer="c2", state="cannotConnect")
    tl.countdown(50.0, "c1n1", "c2", 61)
    tl.add(52.0, "c1n1", "minority", "", reached=1, group=3)
    return tl.document("source-daemon-down", 70.0, {"figures": [], "checks": [[None, "a verdict not judged"]]})


def texts(svg):
    """[(text, x0, y0, x1, y1)] of every text of the SVG, measured."""
    out, t2p = [], TextToPath()
    for el in ET.parse(svg).iter("{http://www.w3.org/2000/svg}text"):
        words = "".join(el.itertext())
        if not words.strip():
            continue
        style = el.get("style", "")
        font = re.search(r"font:\s*(?:(\w+)\s+)?([\d.]+)px", style)
        size = float(font.group(2))
        weight = "bold" if font.group(1) in ("bold", "600", "700", "800", "900") else "normal"
        w, h, d = t2p.get_text_width_height_descent(words, FontProperties(size=size, weight=weight), ismath=False)
        x, y = float(el.get("x")), float(el.get("y"))
        anchor = re.search(r"text-anchor:\s*(\w+)", style)
        anchor = anchor.group(1) if anchor else "start"
        x0 = x - w / 2 if anchor == "middle" else x - w if anchor == "end" else x
        out.append((words, x0, y - (h - d), x0 + w, y + d))
    return out


# The light lines of the time axis's grid lie under everything by design.
GRID = "stroke: #dddddd"


def lines(svg):
    """[(x0, y0, x1, y1)] of every straight stroke of the SVG longer than a
    mark (leader lines, arrows, cuts, the rule's dotted line), outside the
    markers' definitions and the grid."""
    out = []
    root = ET.parse(svg).getroot()
    defs = {id(p) for d in root.iter("{http://www.w3.org/2000/svg}defs") for p in d.iter()}
    for el in root.iter("{http://www.w3.org/2000/svg}path"):
        style = el.get("style", "")
        if id(el) in defs or GRID in style or "stroke:" not in style or "fill: none" not in style:
            continue
        numbers = [float(v) for v in re.findall(r"-?[\d.]+", el.get("d", ""))]
        points = list(zip(numbers[0::2], numbers[1::2]))
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            if abs(x1 - x0) + abs(y1 - y0) > 14:
                out.append((x0, y0, x1, y1))
    return out


def crosses(line, box, inset=1.0):
    """Whether a straight line passes through a text box (its edges spared)."""
    x0, y0, x1, y1 = line
    bx0, by0, bx1, by1 = box[1] + inset, box[2] + inset, box[3] - inset, box[4] - inset
    steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
    for i in range(steps + 1):
        x, y = x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps
        if bx0 < x < bx1 and by0 < y < by1:
            return True
    return False


def check(name, doc, words=()):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "timeline.json")
        with open(path, "w") as f:
            json.dump(doc, f)
        env = dict(os.environ, MPLCONFIGDIR=os.path.join(tmp, "mpl"))
        r = subprocess.run([PICTURE, path, os.path.join(tmp, "pic")], capture_output=True, text=True, env=env)
        if r.returncode != 0:
            failures.append("%s: not drawn: %s" % (name, r.stderr))
            return
        boxes = texts(os.path.join(tmp, "pic.svg"))
        strokes = lines(os.path.join(tmp, "pic.svg"))
    for line in strokes:
        for box in boxes:
            if crosses(line, box):
                failures.append("%s: a line %s crosses %r" % (name, tuple(round(v) for v in line), box[0]))
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if a[1] < b[3] and b[1] < a[3] and a[2] < b[4] and b[2] < a[4]:
                failures.append("%s: %r overlaps %r" % (name, a[0], b[0]))
    every = " | ".join(b[0] for b in boxes)
    for word in words:
        if word not in every:
            failures.append("%s: lacks %r" % (name, word))


for fixture in ["cluster-down", "partition"] + sorted(
        "runs/" + os.path.basename(p)[:-5] for p in glob.glob(os.path.join(HERE, "fixtures", "runs", "*.json"))):
    with open(os.path.join(HERE, "fixtures", fixture + ".json")) as f:
        check(fixture, json.load(f))
check("small", SMALL, SMALL_WORDS)
# The count c3n1 holds in c2's table ends where that table counts c1 up
# again; c1's master peer says why reaching the rule moved nothing.
check("held", held_table_run(), [
    "c3n1: failover rule 60 s for c1, not reached: the count fell at 40.1 s",
    "c1n1: failover rule 60 s for c2, reached at 50.0 s (48.0 s after the notice)",
    "moved nothing: c1 reaches 1 of the group's 3 clusters, not more than half (from 52.0 s)",
    "scenario source-daemon-down (not judged)"])

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
