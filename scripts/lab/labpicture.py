#!/usr/bin/python3
"""A picture of a scenario's timeline (the records labtimeline.py keeps).

Time runs along the x axis. Each cluster has a lane: a row of what its
daemons noticed and decided (lost or regained connections, elections with
the elected master peer, failover decisions, migrations asked, refused or
brought back, the failover rule's countdown from when the deciding master
noticed), a row per node (membership, the master's stretch thicker, kills
and joins) and a row per resource (a bar where it runs, the node it runs on
written at its start, a lighter bar while it loads or unloads, an online
that failed marked, a stretch in two clusters at once in a colour of its
own). Link cuts and heals cross every lane; migrations that moved a
resource are arrows from lane to lane.

Every label sits over its row's line, on the lowest level where it
overlaps no other (widths measured with the font it is drawn in); a row
grows a level when it needs one, so no label covers another or a row's
name.

  labpicture.py TIMELINE.json BASE     writes BASE.svg and BASE.png

SVG keeps its words as text (a browser finds them, a test reads them).
"""

import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["svg.fonttype"] = "none"  # words stay text in the SVG
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.font_manager import FontProperties  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import labtext  # noqa: E402
import labtimeline  # noqa: E402

RESOURCE_COLOURS = ["#4c72b0", "#55a868", "#8172b2", "#64b5cd", "#937860", "#8c8c8c"]
TWICE_COLOUR = "#d62728"
RULE_COLOUR = "#f0b400"
RULE_TEXT = "#7a5c00"
NOTICE_COLOUR = "#dd8452"
REFUSED_COLOUR = "#a01010"

DPI = 100
WIDTH_IN = 18.0
LABEL_PT = 9.5      # the marks' labels: 13 px at the PNG's size
ROW_PT = 10.5       # the rows' names
LANE_PT = 16
LEVEL_PX = 19       # a level of labels over a row's line
MARK_PX = 9         # half a mark's height over and under the line
ROW_GAP_PX = 6
LANE_GAP_PX = 10
LABEL_GAP_PX = 8    # between two labels on one level
TOP_PX, BOTTOM_PX = 46, 190  # the title; the time axis and the legend
TICK_SECONDS = 15   # the failover rule's bar: a tick every this many seconds of it


def _intervals(changes, end):
    """[(start, stop, value)] from [(t, value)]; a None value closes."""
    out, open_at, value = [], None, None
    for t, v in changes:
        if open_at is not None and v != value:
            out.append((open_at, t, value))
            open_at = None
        if v is not None and open_at is None:
            open_at, value = t, v
    if open_at is not None:
        out.append((open_at, end, value))
    return out


class _Measure:
    """Text widths in pixels at the PNG's size, by the font drawn."""

    def __init__(self):
        self.fig = plt.figure(dpi=DPI)
        self.renderer = self.fig.canvas.get_renderer()
        self.cache = {}

    def width(self, text, size=LABEL_PT, weight="normal"):
        key = (text, size, weight)
        if key not in self.cache:
            w, _, _ = self.renderer.get_text_width_height_descent(
                text, FontProperties(size=size, weight=weight), ismath=False)
            self.cache[key] = w
        return self.cache[key]

    def close(self):
        plt.close(self.fig)


class _Row:
    """One row: its name, its marks (drawn once its line's height is
    known) and its labels, packed on levels over the line."""

    def __init__(self, name, lane):
        self.name, self.lane = name, lane
        self.marks = []    # callables (ax, y of the line)
        self.wanted = []   # [x, text, colour, anchor, leader, weight, merge key]
        self.placed = []   # (level, left px, x, text, colour, anchor, leader, weight)
        self.blocked = []  # times of lines that cross the row's labels (an arrow, a cut)
        self.levels = 0
        self.line = None

    def mark(self, draw):
        self.marks.append(draw)

    def block(self, x):
        """A line crosses the row's labels at time x: none is put over it."""
        self.blocked.append(x)

    def label(self, x, text, colour="black", anchor="left", leader=True, weight="normal", merge=True):
        """A label for a mark at time x; marks of one colour at one moment
        share one (their texts joined)."""
        key = (round(x, 1), colour) if merge else None
        for w in self.wanted:
            if key is not None and w[6] == key:
                w[1] += "; " + text
                return
        self.wanted.append([x, text, colour, anchor, leader, weight, key])

    def pack(self, scale, measure):
        """Each label on the lowest level where it overlaps none (labels
        that would leave the plot on the right end at their mark instead)."""
        taken = []  # per level: [(left, right)]
        columns = [(scale.px(x) - 1, scale.px(x) + 1) for x in self.blocked]
        for x, text, colour, anchor, leader, weight, _ in sorted(self.wanted, key=lambda w: w[0]):
            w = measure.width(text, LABEL_PT, weight)
            px = scale.px(x)
            left = px - w / 2 if anchor == "center" else px + 3
            if anchor == "left" and left + w > scale.width:
                left, anchor = px - 3 - w, "right"
            left = min(max(left, 0.0), max(scale.width - w, 0.0))
            if any(left < b + 2 and left + w + 2 > a for a, b in columns) and px - 3 - w >= 0 and not any(
                    px - 3 - w < b + 2 and px - 1 > a for a, b in columns):
                left = px - 3 - w  # a line crosses where it would begin: it ends at its mark instead
            left = _beside(left, w, columns, scale.width)
            right = left + w
            # A label moved away from its mark has no stem: it says its time.
            leader = leader and (abs(left - (px + 3)) < 1 or abs(right - (px - 3)) < 1 or left <= px <= right)

            def free(level, a, b, gap):
                return (all(b + gap <= x or a >= y + gap for x, y in taken[level]) and
                        all(b + 2 <= x or a >= y + 2 for x, y in columns))

            # A label's leader line rises through the levels under it: no
            # label there may cover it, nor cover it later. Where an earlier
            # label covers the mark already, the label goes without one (it
            # begins at its mark) rather than a line through that text.
            clear = leader and all(free(below, px - 1, px + 1, 2) for below in range(len(taken)))
            leader = clear
            level = 0
            while True:
                if level == len(taken):
                    taken.append([])
                if free(level, left, right, LABEL_GAP_PX) and (
                        not clear or all(free(below, px - 1, px + 1, 2) for below in range(level))):
                    break
                if not taken[level] and level > 0 and not taken[level - 1]:
                    break  # only a crossing line is in the way, on every level: this level is as good as any
                level += 1
            taken[level].append((left, right))
            if clear:
                for below in range(level):
                    taken[below].append((px - 1, px + 1))
            self.placed.append((level, left, x, text, colour, leader, weight))
        self.levels = len(taken)

    def height(self):
        return 2 * MARK_PX + self.levels * LEVEL_PX + ROW_GAP_PX + 4

    def draw(self, ax, scale):
        for draw in self.marks:
            draw(ax, self.line)
        for level, left, x, text, colour, leader, weight in self.placed:
            y = self.line + MARK_PX + 4 + (level + 0.5) * LEVEL_PX
            if leader:
                ax.plot([x, x], [self.line + MARK_PX * 0.6, y - LEVEL_PX * 0.4], color=colour, lw=0.6, alpha=0.6,
                        zorder=2, clip_on=False)
            ax.text(scale.time(left), y, text, fontsize=LABEL_PT, color=colour, fontweight=weight, va="center",
                    ha="left", clip_on=False, zorder=9)


def _beside(left, w, columns, width):
    """The left edge of a label of width w moved off every line that crosses
    its row (to the right of one it covers, or to the left where the plot
    ends); as it was where it cannot be moved off them all."""
    for _ in range(len(columns) + 1):
        hit = next(((a, b) for a, b in columns if left < b + 2 and left + w + 2 > a), None)
        if hit is None:
            return left
        left = hit[1] + 3 if hit[1] + 3 + w <= width else hit[0] - 3 - w
        if left < 0:
            break
    return max(left, 0.0)


class _Scale:
    """Seconds to pixels across the plot and back."""

    def __init__(self, x0, x1, width):
        self.x0, self.x1, self.width = x0, x1, width

    def px(self, t):
        return (t - self.x0) * self.width / (self.x1 - self.x0)

    def time(self, px):
        return self.x0 + px * (self.x1 - self.x0) / self.width


code_words = labtext.code_words


class _Picture:
    def __init__(self, doc):
        self.doc = doc
        self.records = doc["records"]
        self.end = max([doc.get("end") or 0.0] + [r["t"] for r in self.records]) or 1.0
        self.cluster_of = {n: c for c, nodes in doc["clusters"].items() for n in nodes}
        self.clusters = list(doc["clusters"])
        self.resources = sorted({r["resource"] for r in self.records if r["kind"] == "resource"})
        self.rows = []
        self.group = self._row("", None)
        self.events, self.rules, self.nodes, self.res = {}, {}, {}, {}
        rules = []
        for r in self.records:
            if r["kind"] == "countdown" and (r["where"], r["peer"]) not in rules:
                rules.append((r["where"], r["peer"]))
        for c in self.clusters:
            self.events[c] = self._row("%s noticed / decided" % c, c)
            for node, peer in rules:
                if self.cluster_of.get(node) == c:
                    self.rules[(node, peer)] = self._row("%s: rule for %s" % (node, peer), c)
            for n in doc["clusters"][c]:
                self.nodes[n] = self._row("node %s" % n, c)
            for name in self.resources:
                self.res[(c, name)] = self._row(name, c)

    def _row(self, name, lane):
        row = _Row(name, lane)
        self.rows.append(row)
        return row

    def event_row(self, where):
        c = where if where in self.events else self.cluster_of.get(where)
        return self.events.get(c)

    def layout(self, scale, measure):
        y = 0.0
        lane = None
        for row in self.rows:
            row.pack(scale, measure)
            if row.lane != lane:
                y -= LANE_GAP_PX
                lane = row.lane
            row.top = y
            row.line = y - (row.levels * LEVEL_PX + MARK_PX + 4)
            y -= row.height()
        self.bottom = y


def draw(doc, base):
    """Draws the document (labtimeline.Timeline.document) into base.svg and
    base.png; the paths written."""
    pic = _Picture(doc)
    measure = _Measure()
    try:
        names = [r.name for r in pic.rows if r.name]
        right_px = max(measure.width(n, ROW_PT) for n in names) + 30 if names else 40
        left_px = max(measure.width(c, LANE_PT, "bold") for c in pic.clusters) + 30 if pic.clusters else 40
        width_px = WIDTH_IN * DPI - left_px - right_px
        pad = 0.015 * pic.end  # marks at 0 and at the end drawn whole
        scale = _Scale(-pad, pic.end + pad, width_px)
        _nodes(pic)
        _resources(pic)
        _lab_steps(pic)
        _notices(pic)
        _countdowns(pic)
        _decisions(pic)
        pic.layout(scale, measure)
    finally:
        measure.close()

    plot_px = -pic.bottom
    height_px = TOP_PX + plot_px + BOTTOM_PX
    fig = plt.figure(figsize=(WIDTH_IN, height_px / DPI), dpi=DPI)
    ax = fig.add_axes([left_px / (WIDTH_IN * DPI), BOTTOM_PX / height_px, width_px / (WIDTH_IN * DPI),
                       plot_px / height_px])
    ax.set_xlim(scale.x0, scale.x1)
    ax.set_ylim(pic.bottom, 0)

    # Lanes, their names on the left, the rows' names on the right.
    for i, c in enumerate(pic.clusters):
        rows = [r for r in pic.rows if r.lane == c]
        high, low = rows[0].top, rows[-1].top - rows[-1].height()
        ax.axhspan(low, high, color="#f4f4f4" if i % 2 == 0 else "#ffffff", zorder=0)
        ax.text(scale.x0 - (scale.x1 - scale.x0) * 12 / width_px, (low + high) / 2, c, fontsize=LANE_PT,
                fontweight="bold", ha="right", va="center")
    named = [r for r in pic.rows if r.name]
    ax.set_yticks([r.line for r in named])
    ax.set_yticklabels([r.name for r in named], fontsize=ROW_PT)
    ax.yaxis.tick_right()
    ax.tick_params(axis="x", labelsize=ROW_PT)
    for row in pic.rows:
        row.draw(ax, scale)

    ax.set_xlabel("seconds since the scenario began", fontsize=ROW_PT)
    ax.grid(axis="x", color="#dddddd", zorder=0)
    result = doc.get("result") or {}
    verdict = labtimeline.verdict(result.get("checks", []))
    title = "scenario %s%s" % (doc.get("scenario", "?"), " (%s)" % verdict if verdict else "")
    fig.text(0.5, 1 - 14 / height_px, title, fontsize=13, ha="center", va="top")
    handles = [Patch(color=RESOURCE_COLOURS[i % len(RESOURCE_COLOURS)], alpha=0.6, label="%s runs here" % r)
               for i, r in enumerate(pic.resources)]
    handles += [Patch(facecolor="#cccccc", hatch="///", label="loading / unloading"),
                Patch(color=TWICE_COLOUR, label="runs in two clusters at once"),
                Patch(color=RULE_COLOUR, alpha=0.7, label="failover rule's time from the master's notice"),
                Line2D([], [], color="#333333", lw=4, label="master node"),
                Line2D([], [], color="#999999", lw=1.5, label="node member"),
                Line2D([], [], marker="X", color=TWICE_COLOUR, lw=0, label="killed"),
                Line2D([], [], marker="^", color="#2ca02c", lw=0, label="joins"),
                Line2D([], [], marker="v", color=NOTICE_COLOUR, lw=0, label="connection lost / back"),
                Line2D([], [], marker="D", color="#1f77b4", lw=0, label="elected master peer"),
                Line2D([], [], marker="*", color="black", markersize=10, lw=0, label="failover decided"),
                Line2D([], [], marker="x", color=REFUSED_COLOUR, markersize=9, mew=2, lw=0,
                       label="refused / failed"),
                Line2D([], [], marker="s", color="#555555", lw=0, label="migration asked / decided"),
                Line2D([], [], color="black", ls="--", label="link cut / healed")]
    fig.legend(handles=handles, loc="lower left", bbox_to_anchor=(left_px / (WIDTH_IN * DPI), 6 / height_px),
               ncol=4, fontsize=ROW_PT - 1, frameon=False)
    paths = []
    for ext in ("svg", "png"):
        path = "%s.%s" % (base, ext)
        fig.savefig(path, dpi=DPI)
        paths.append(path)
    plt.close(fig)
    return paths


def _nodes(pic):
    """Membership and master stretches per node; unknown while the
    cluster's services do not answer."""
    member = {n: [] for n in pic.nodes}
    master = {n: [] for n in pic.nodes}
    for r in pic.records:
        c = r["where"]
        if r["kind"] == "cluster":
            for n, state in r.get("nodes", {}).items():
                if n in member:
                    member[n].append((r["t"], state if state == "member" else None))
            for n in master:
                if pic.cluster_of[n] == c:
                    master[n].append((r["t"], "m" if r.get("master") == n else None))
        elif r["kind"] == "node" and r.get("node") in member:
            member[r["node"]].append((r["t"], r["state"] if r["state"] == "member" else None))
        elif r["kind"] == "master" and c in pic.events:
            for n in master:
                if pic.cluster_of[n] == c:
                    master[n].append((r["t"], "m" if r.get("master") == n else None))
        elif r["kind"] == "silent" and c in pic.events:
            for n in member:
                if pic.cluster_of[n] == c:
                    member[n].append((r["t"], None))
                    master[n].append((r["t"], None))
    for n, row in pic.nodes.items():
        for a, b, _ in _intervals(member[n], pic.end):
            row.mark(lambda ax, y, a=a, b=b: ax.plot([a, b], [y, y], color="#999999", lw=1.5, solid_capstyle="butt",
                                                     zorder=2))
        for a, b, _ in _intervals(master[n], pic.end):
            row.mark(lambda ax, y, a=a, b=b: ax.plot([a, b], [y, y], color="#333333", lw=4, solid_capstyle="butt",
                                                     zorder=3))
            row.label(a, "master from %.1f s" % a, "#333333", leader=False)


def _resources(pic):
    """A bar per resource and cluster where it runs, the node at its start;
    a lighter bar while it loads or unloads, a load that ends other than
    running marked as a failed online; stretches in two clusters at once
    over it in their own colour."""
    changes, busy, twice = {}, {}, {}
    for r in pic.records:
        if r["kind"] == "resource":
            node = r.get("node") if r.get("node") not in (None, "-") else None
            key = (r["where"], r["resource"])
            state = r.get("state")
            changes.setdefault(key, []).append((r["t"], node or "?" if state == "running" else None))
            busy.setdefault(key, []).append((r["t"], (state, node or "?") if state in ("loading", "unloading")
                                             else None, state))
        elif r["kind"] == "silent":
            for key in list(changes):
                if key[0] == r["where"]:
                    changes[key].append((r["t"], None))
                    busy[key].append((r["t"], None, None))
        elif r["kind"] == "twice":
            twice.setdefault(r["resource"], []).append((r["t"], tuple(r.get("clusters", [])) if r.get("on") else None))
    for i, name in enumerate(pic.resources):
        colour = RESOURCE_COLOURS[i % len(RESOURCE_COLOURS)]
        for c in pic.clusters:
            row = pic.res[(c, name)]
            last = None
            for a, b, node in _intervals(changes.get((c, name), []), pic.end):
                row.mark(lambda ax, y, a=a, b=b, colour=colour: ax.barh(y, b - a, left=a, height=2 * MARK_PX * 0.7,
                                                                        color=colour, alpha=0.6, zorder=3))
                if a == last:  # on another node without a break
                    row.mark(lambda ax, y, a=a: ax.plot([a, a], [y - MARK_PX, y + MARK_PX], color="black", lw=0.8,
                                                        zorder=7))
                    row.label(a, "then on %s from %.1f s" % (node, a))
                else:
                    row.label(a, "%s on %s from %.1f s" % (name, node, a))
                last = b
            steps = busy.get((c, name), [])
            for a, b, (state, node) in _intervals([(t, v) for t, v, _ in steps], pic.end):
                row.mark(lambda ax, y, a=a, b=b, colour=colour: ax.barh(y, b - a, left=a, height=2 * MARK_PX * 0.7,
                                                                        facecolor="#dddddd", edgecolor=colour,
                                                                        hatch="///",
                                                         lw=0.5, zorder=3))
                after = next((s for t, v, s in steps if t >= b and v is None), None)
                if state == "loading" and after not in (None, "running"):
                    row.mark(lambda ax, y, b=b: ax.plot([b], [y], marker="x", color=REFUSED_COLOUR, markersize=10,
                                                        mew=2, zorder=8, clip_on=False))
                    row.label(b, "online of %s on %s failed at %.1f s (%s)" % (name, node, b, after), REFUSED_COLOUR)
        for a, b, where in _intervals(twice.get(name, []), pic.end):
            for c in where:
                row = pic.res.get((c, name))
                if row:
                    row.mark(lambda ax, y, a=a, b=b: ax.barh(y, b - a, left=a, height=2 * MARK_PX * 0.7,
                                                             color=TWICE_COLOUR, zorder=5))
                    row.label(a, "%s in two clusters at once: %.1f s" % (name, b - a), TWICE_COLOUR)


def _across(pic, t):
    """A line at time t through every lane: no label is put over it."""
    for row in pic.rows:
        row.block(t)


STEP_MARKS = {"kill": ("X", TWICE_COLOUR, "killed"), "join": ("^", "#2ca02c", "joins"),
              "stop": ("P", "#7f3fbf", "stopped"), "resume": (">", "#2ca02c", "resumed")}


def _lab_steps(pic):
    """The scenario's own steps: link cuts and heals across every lane; a
    node killed, stopped, resumed or joining, or its daemon killed, on the
    node's row; a migrate request, on its cluster's row."""
    for r in pic.records:
        step, t = r.get("step"), r["t"]
        if r["kind"] != "lab":
            continue
        if step in ("cut", "heal"):
            pic.group.mark(lambda ax, y, t=t: ax.axvline(t, color="black", ls="--", lw=1, zorder=6))
            _across(pic, t)
            pic.group.label(t, "%s at %.1f s" % ("link cut" if step == "cut" else "link healed", t), weight="bold",
                            leader=False)
        elif step in STEP_MARKS:
            style, colour, verb = STEP_MARKS[step]
            daemon = "daemon" in r["text"] and step == "kill"
            nodes = r.get("nodes") or ([r["where"]] if r["where"] in pic.nodes else [])
            for n in nodes:
                row = pic.nodes.get(n)
                if row is None:
                    continue
                row.mark(lambda ax, y, t=t, style=style, colour=colour: ax.plot(
                    [t], [y], marker=style, markersize=10, zorder=8, clip_on=False, color=colour))
                row.label(t, "%s%s %s at %.1f s" % ("daemon of " if daemon else "", n, verb, t), colour)
            if step == "kill" and len(nodes) > 1:
                c = pic.cluster_of.get(nodes[0])
                if c:
                    pic.group.mark(lambda ax, y, t=t: ax.axvline(t, color=TWICE_COLOUR, lw=1, alpha=0.6, zorder=1))
                    _across(pic, t)
                    pic.group.label(t, "%s lost at %.1f s (every node killed)" % (c, t), TWICE_COLOUR, weight="bold",
                                    leader=False)
        elif step in ("migrate", "object-manager"):
            row = pic.event_row(r["where"])
            if row:
                row.mark(lambda ax, y, t=t: ax.plot([t], [y], marker="s", color="#555555", zorder=7, clip_on=False))
                row.label(t, "migrate request at %.1f s" % t if step == "migrate" else
                          "object manager stopped at %.1f s" % t, "#555555")


def _notices(pic):
    """Each node's connection to a peer lost or regained (what it noticed)."""
    last = {}
    for r in pic.records:
        if r["kind"] != "connection":
            continue
        node, peer, state = r["where"], r.get("peer"), r.get("state")
        was = last.get((node, peer))
        last[(node, peer)] = state
        ok = state == "okay"
        if (was is None and ok) or (was is not None and (was == "okay") == ok):
            continue
        row = pic.event_row(node)
        if row is None:
            continue
        t = r["t"]
        row.mark(lambda ax, y, t=t, ok=ok: ax.plot([t], [y], marker="^" if ok else "v", color=NOTICE_COLOUR,
                                                   markersize=8, zorder=7, clip_on=False))
        row.label(t, "%s: %s %s at %.1f s" % (node, peer, "lost (%s)" % state if not ok else "back", t), NOTICE_COLOUR)


def _countdowns(pic):
    """The failover rule's time for every master that counted it: a bar
    from when that master noticed the connection down until a health table
    it held counted the rule's time (its ticks: seconds of the bar), or
    until every table it held counted the peer up again, then a dotted line
    on to its decision (the check and the round), if later; a master that
    reached the rule and decided nothing because it reaches not more than
    half of the group says so."""
    rule = pic.doc.get("rule_seconds") or 0
    decisions = [(r["t"], r["where"], r["off"]) for r in pic.records if r["kind"] == "failover"]
    minority = [r for r in pic.records if r["kind"] == "minority"]
    for e in labtimeline.rule_episodes(pic.doc):
        node, peer, notice, met, fell = e["node"], e["peer"], e["notice"], e["met"], e["fell"]
        row = pic.rules.get((node, peer))
        if row is None:
            continue
        stop = fell if fell is not None else pic.end
        decided = next((t for t, where, off in decisions if where == node and off == peer and notice <= t <= stop),
                       None)
        until = met if met is not None else stop
        row.mark(lambda ax, y, a=notice, b=until, d=decided: ax.barh(
            y, b - a, left=a, height=MARK_PX, color=RULE_COLOUR, alpha=0.9 if d else 0.45, zorder=4))
        step = TICK_SECONDS
        while notice + step < until:
            t = notice + step
            row.mark(lambda ax, y, t=t: ax.plot([t, t], [y - MARK_PX * 0.7, y + MARK_PX * 0.7], color=RULE_TEXT, lw=1,
                                                zorder=5))
            row.label(t, "%d s" % step, RULE_TEXT, anchor="center", leader=False, merge=False)
            step += TICK_SECONDS
        if met is not None:
            state = "reached at %.1f s (%.1f s after the notice)" % (met, met - notice)
        elif fell is not None:
            state = "not reached: the count fell at %.1f s" % fell
        else:
            state = "not reached"
        row.label(notice, "%s: failover rule %s for %s, %s" % (node, "%d s" % rule if rule else "", peer, state),
                  RULE_TEXT, merge=False)
        if met is not None and decided is not None and decided > met:
            row.mark(lambda ax, y, a=met, b=decided: ax.plot([a, b], [y, y], color=RULE_TEXT, lw=1, ls=":", zorder=4))
            row.label(decided, "check + round: decided at %.1f s" % decided, RULE_TEXT, merge=False)
        elif decided is not None:
            row.label(decided, "decided at %.1f s" % decided, RULE_TEXT, merge=False)
        elif met is not None:
            why = next((r for r in minority if r["where"] == node and met <= r["t"] <= stop), None)
            if why is not None:
                row.label(why["t"], "moved nothing: %s reaches %s of the group's %s clusters, not more than half "
                          "(from %.1f s)" % (pic.cluster_of.get(node), why.get("reached"), why.get("group"), why["t"]),
                          RULE_TEXT, merge=False)


def _decisions(pic):
    elected = {}
    for r in pic.records:
        row = pic.event_row(r["where"]) if pic.cluster_of.get(r["where"]) else None
        if row is None:
            continue
        c, t, kind = pic.cluster_of[r["where"]], r["t"], r["kind"]

        def marker(style, colour, size, t=t):
            row.mark(lambda ax, y: ax.plot([t], [y], marker=style, color=colour, markersize=size, zorder=8,
                                           clip_on=False, mew=2 if style == "x" else 1))

        if kind == "election":
            # Elections repeat every round: only a new result per cluster.
            if elected.get(c) == r.get("elected"):
                continue
            elected[c] = r.get("elected")
            marker("D", "#1f77b4", 7)
            row.label(t, "%s elected %s at %.1f s" % (r["where"], r.get("elected"), t), "#1f77b4")
        elif kind == "failover":
            nothing = r.get("moved") is False
            marker("*", "#999999" if nothing else "black", 14)
            row.label(t, "%s: failover off %s at %.1f s%s" % (r["where"], r.get("off"), t,
                                                              ", moved nothing" if nothing else ""))
        elif kind == "nofailover":
            marker("*", "#bbbbbb", 10)
            row.label(t, "%s: failover off %s again at %.1f s, moves nothing" % (r["where"], r.get("off"), t),
                      "#777777")
        elif kind == "failover-problem":
            marker("x", REFUSED_COLOUR, 10)
            row.label(t, "%s: failover not scheduled at %.1f s: %s" % (r["where"], t, code_words(r.get("code"))),
                      REFUSED_COLOUR)
        elif kind == "migration":
            _migration(pic, row, r)
        elif kind == "failover-again":
            marker("*", "#999999", 10)
            row.label(t, "%s: failover of %s off %s tried again at %.1f s (it ran nowhere)" % (
                r["where"], r.get("resource"), r.get("off"), t), "#555555")
        elif kind == "refused":
            marker("x", REFUSED_COLOUR, 10)
            row.label(t, "%s: online of %s refused at %.1f s: %s" % (r["where"], r.get("resource"), t,
                                                                     r.get("reason")), REFUSED_COLOUR)
        elif kind == "resumed":
            marker("s", "#2ca02c", 8)
            row.label(t, "%s: finishes the migration of %s to %s at %.1f s (its daemon was lost)" % (
                r["where"], r.get("resource"), r.get("target"), t), "#2ca02c")
        elif kind == "fallback":
            marker("s", REFUSED_COLOUR if r.get("back") else "#555555", 8)
            row.label(t, "%s: online of %s at %s failed: %s at %.1f s" % (
                r["where"], r.get("resource"), r.get("destination"),
                "bringing it back at %s" % r.get("source") if r.get("back") else "left offline at %s" % r.get("source"),
                t), REFUSED_COLOUR)


def _migration(pic, row, r):
    """A migration the engine took on: an arrow from the source's row to
    the destination's; one it refused: a mark and its code in words."""
    t, source, target, name = r["t"], r.get("source"), r.get("target"), r.get("resource")
    said = "%s%s -> %s" % (name, " " + source if source else "", target)
    if r.get("status"):
        row.mark(lambda ax, y: ax.plot([t], [y], marker="x", color=REFUSED_COLOUR, markersize=10, mew=2, zorder=8,
                                       clip_on=False))
        row.label(t, "%s: migrating %s refused at %.1f s: %s" % (r["where"], said, t, code_words(r["status"])),
                  REFUSED_COLOUR)
        return
    row.mark(lambda ax, y: ax.plot([t], [y], marker="s", color="#555555", zorder=7, clip_on=False))
    frm, to = pic.res.get((source, name)), pic.res.get((target, name))
    if frm and to:
        # The arrow runs down (or up) through the rows between, and into the
        # labels over the row it points at (or leaves from).
        a, b = sorted((pic.rows.index(frm), pic.rows.index(to)))
        for crossed in pic.rows[a + 1:b + 1]:
            crossed.block(t)
        row.mark(lambda ax, y: ax.annotate("", xy=(t, to.line), xytext=(t, frm.line),
                                           arrowprops=dict(arrowstyle="->", color="#555555", lw=1.2), zorder=8))
    row.label(t, "%s: migrating %s at %.1f s" % (r["where"], said, t), "#555555")


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[0]) as f:
        doc = json.load(f)
    for path in draw(doc, argv[1]):
        print(path)
    return 0


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.exit(main(sys.argv[1:]))
