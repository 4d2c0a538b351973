#!/usr/bin/python3
"""A picture of a scenario's timeline (the records labtimeline.py keeps).

Time runs along the x axis. Each cluster has a lane: a row of what its
daemons noticed and decided (lost or regained connections, elections with
the elected master peer, failover decisions, the failover rule's countdown
from when the deciding master noticed), a row per node (membership, the
master's stretch thicker, kills and joins) and a row per resource (a bar
where it runs, the node it runs on written at its start, a stretch in two
clusters at once in a colour of its own). Link cuts and heals cross every
lane; migrations are arrows from lane to lane.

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
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

RESOURCE_COLOURS = ["#4c72b0", "#55a868", "#8172b2", "#64b5cd", "#937860", "#8c8c8c"]
TWICE_COLOUR = "#d62728"
RULE_COLOUR = "#f0b400"
NOTICE_COLOUR = "#dd8452"
LEVELS = 7  # of labels over a lane's marks
LEVEL_HEIGHT = 0.45
RULE_ROW = 0.9
ROW = 1.0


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


class _Layout:
    """Y positions of every row, top to bottom. A cluster's lane: labels
    on LEVELS levels over the line of its marks, a row per failover rule
    one of its nodes counted (node, peer), a row per node, a row per
    resource."""

    def __init__(self, doc, cluster_of):
        self.clusters = list(doc["clusters"])
        self.resources = sorted({r["resource"] for r in doc["records"] if r["kind"] == "resource"})
        rules = []
        for r in doc["records"]:
            if r["kind"] == "countdown" and (r["where"], r["peer"]) not in rules:
                rules.append((r["where"], r["peer"]))
        self.events, self.rules, self.nodes, self.res, self.bands = {}, {}, {}, {}, {}
        y = 0.0
        for c in self.clusters:
            top = y
            y -= LEVELS * LEVEL_HEIGHT + 0.3
            self.events[c] = y
            y -= 0.4
            for key in rules:
                if cluster_of.get(key[0]) == c:
                    self.rules[key] = y - RULE_ROW / 2
                    y -= RULE_ROW
            for n in doc["clusters"][c]:
                self.nodes[n] = y - ROW / 2
                y -= ROW
            for r in self.resources:
                self.res[(c, r)] = y - ROW / 2
                y -= ROW
            self.bands[c] = (y, top)
            y -= 0.6
        self.bottom = y


class _Labels:
    """Text over the marks of a lane, each on the lowest level where it
    overwrites no earlier one (widths estimated from the characters); marks
    of one kind at one moment share a label."""

    def __init__(self, ax, span):
        self.ax = ax
        self.per_char = span / 190.0  # data units per character at the labels' size
        self.ends = {}
        self.same = {}  # (row, moment, colour) -> (text artist, level)

    def put(self, x, row_y, text, colour="black"):
        ends = self.ends.setdefault(row_y, [float("-inf")] * LEVELS)
        key = (row_y, round(x, 1), colour)
        if key in self.same:
            artist, level = self.same[key]
            artist.set_text(artist.get_text() + "; " + text)
            ends[level] = max(ends[level], x + (len(artist.get_text()) + 1) * self.per_char)
            return
        free = [i for i in range(LEVELS) if ends[i] < x]
        level = free[0] if free else min(range(LEVELS), key=lambda i: ends[i])
        ends[level] = x + (len(text) + 2) * self.per_char
        y = row_y + 0.3 + (level + 0.5) * LEVEL_HEIGHT
        self.ax.plot([x, x], [row_y, y - LEVEL_HEIGHT / 2], color=colour, lw=0.5, alpha=0.5, zorder=2)
        artist = self.ax.text(x, y, " " + text, fontsize=7, color=colour, va="center", ha="left", clip_on=False)
        self.same[key] = (artist, level)


def draw(doc, base):
    """Draws the document (labtimeline.Timeline.document) into base.svg and
    base.png; the paths written."""
    records = doc["records"]
    end = max([doc.get("end") or 0.0] + [r["t"] for r in records]) or 1.0
    cluster_of = {n: c for c, nodes in doc["clusters"].items() for n in nodes}
    layout = _Layout(doc, cluster_of)
    height = max(4.0, -layout.bottom * 0.3 + 1.5)
    fig, ax = plt.subplots(figsize=(16, height))
    labels = _Labels(ax, end * 1.12)

    # Lanes.
    ticks, tick_labels = [], []
    for i, c in enumerate(layout.clusters):
        low, high = layout.bands[c]
        ax.axhspan(low, high, color="#f4f4f4" if i % 2 == 0 else "#ffffff", zorder=0)
        ax.text(-0.01 * end, (low + high) / 2, c, fontsize=14, fontweight="bold", ha="right", va="center")
        ticks.append(layout.events[c])
        tick_labels.append("%s noticed / decided" % c)
        for (node, peer), y in layout.rules.items():
            if cluster_of.get(node) == c:
                ticks.append(y)
                tick_labels.append("%s: rule for %s" % (node, peer))
        for n in doc["clusters"][c]:
            ticks.append(layout.nodes[n])
            tick_labels.append("node %s" % n)
        for r in layout.resources:
            ticks.append(layout.res[(c, r)])
            tick_labels.append(r)
    ax.set_yticks(ticks)
    ax.set_yticklabels(tick_labels, fontsize=8)
    ax.yaxis.tick_right()

    _nodes(ax, records, layout, cluster_of, end)
    _resources(ax, records, layout, end)
    _lab_steps(ax, records, layout, labels, cluster_of, end)
    _notices(ax, records, layout, labels, cluster_of)
    _countdowns(ax, doc, layout, cluster_of, end)
    _decisions(ax, records, layout, labels, cluster_of)

    ax.set_xlim(0, end * 1.12)  # room for the labels of the last marks
    ax.set_ylim(layout.bottom, 0.8)
    ax.set_xlabel("seconds since the scenario began")
    ax.grid(axis="x", color="#dddddd", zorder=0)
    result = doc.get("result") or {}
    verdict = ("passed" if all(ok for ok, _ in result.get("checks", [])) else "FAILED") if result.get("checks") else ""
    ax.set_title("scenario %s%s" % (doc.get("scenario", "?"), " (%s)" % verdict if verdict else ""), fontsize=12)
    handles = [Patch(color=RESOURCE_COLOURS[i % len(RESOURCE_COLOURS)], label="%s runs here" % r)
               for i, r in enumerate(layout.resources)]
    handles += [Patch(color=TWICE_COLOUR, label="runs in two clusters at once"),
                Patch(color=RULE_COLOUR, alpha=0.7, label="failover rule's time, from the master's notice "
                      "(ticks: its health table's count)"),
                Line2D([], [], color="#333333", lw=4, label="master node"),
                Line2D([], [], color="#999999", lw=1.5, label="node member"),
                Line2D([], [], marker="X", color=TWICE_COLOUR, lw=0, label="killed"),
                Line2D([], [], marker="^", color="#2ca02c", lw=0, label="joins"),
                Line2D([], [], marker="v", color=NOTICE_COLOUR, lw=0, label="connection lost / back"),
                Line2D([], [], marker="D", color="#1f77b4", lw=0, label="elected master peer"),
                Line2D([], [], marker="*", color="black", markersize=10, lw=0, label="failover decided"),
                Line2D([], [], color="black", ls="--", label="link cut / healed")]
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(0, -0.08), ncol=4, fontsize=8, frameon=False)
    fig.tight_layout()
    paths = []
    for ext in ("svg", "png"):
        path = "%s.%s" % (base, ext)
        fig.savefig(path, dpi=100)
        paths.append(path)
    plt.close(fig)
    return paths


def _nodes(ax, records, layout, cluster_of, end):
    """Membership and master stretches per node; unknown while the
    cluster's services do not answer."""
    member = {n: [] for n in layout.nodes}
    master = {n: [] for n in layout.nodes}
    for r in records:
        c = r["where"]
        if r["kind"] == "cluster":
            for n, state in r.get("nodes", {}).items():
                if n in member:
                    member[n].append((r["t"], state if state == "member" else None))
            for n in master:
                if cluster_of[n] == c:
                    master[n].append((r["t"], "m" if r.get("master") == n else None))
        elif r["kind"] == "node" and r.get("node") in member:
            member[r["node"]].append((r["t"], r["state"] if r["state"] == "member" else None))
        elif r["kind"] == "master" and c in layout.bands:
            for n in master:
                if cluster_of[n] == c:
                    master[n].append((r["t"], "m" if r.get("master") == n else None))
        elif r["kind"] == "silent" and c in layout.bands:
            for n in member:
                if cluster_of[n] == c:
                    member[n].append((r["t"], None))
                    master[n].append((r["t"], None))
    for n, y in layout.nodes.items():
        for a, b, _ in _intervals(member[n], end):
            ax.plot([a, b], [y, y], color="#999999", lw=1.5, solid_capstyle="butt", zorder=2)
        for a, b, _ in _intervals(master[n], end):
            ax.plot([a, b], [y, y], color="#333333", lw=4, solid_capstyle="butt", zorder=3)
            ax.text(a, y + 0.22, " master", fontsize=6, color="#333333", va="bottom")


def _resources(ax, records, layout, end):
    """A bar per resource and cluster where it runs, the node at its start;
    stretches in two clusters at once over it in their own colour."""
    changes, twice = {}, {}
    for r in records:
        if r["kind"] == "resource":
            node = r.get("node") if r.get("node") not in (None, "-") else None
            changes.setdefault((r["where"], r["resource"]), []).append(
                (r["t"], node or "?" if r.get("state") == "running" else None))
        elif r["kind"] == "silent":
            for (c, name) in list(changes):
                if c == r["where"]:
                    changes[(c, name)].append((r["t"], None))
        elif r["kind"] == "twice":
            twice.setdefault(r["resource"], []).append((r["t"], tuple(r.get("clusters", [])) if r.get("on") else None))
    for i, name in enumerate(layout.resources):
        colour = RESOURCE_COLOURS[i % len(RESOURCE_COLOURS)]
        for c in layout.clusters:
            y = layout.res[(c, name)]
            last = None
            for a, b, node in _intervals(changes.get((c, name), []), end):
                ax.barh(y, b - a, left=a, height=0.6, color=colour, alpha=0.6, zorder=3)
                if a == last:  # on another node without a break: said under the bar
                    ax.plot([a, a], [y - 0.3, y + 0.3], color="black", lw=0.8, zorder=7)
                    ax.text(a, y - 0.32, " then on %s from %.1f s" % (node, a), fontsize=7, va="top", zorder=7)
                else:
                    ax.text(a, y, " %s on %s from %.1f s" % (name, node, a), fontsize=7, va="center", zorder=7)
                last = b
        for a, b, where in _intervals(twice.get(name, []), end):
            for c in where:
                if (c, name) in layout.res:
                    y = layout.res[(c, name)]
                    ax.barh(y, b - a, left=a, height=0.6, color=TWICE_COLOUR, zorder=5)
                    ax.text(a, y - 0.42, " %s in two clusters at once: %.1f s" % (name, b - a), fontsize=7,
                            color=TWICE_COLOUR, va="top", zorder=6)


def _lab_steps(ax, records, layout, labels, cluster_of, end):
    for r in records:
        step, t = r.get("step"), r["t"]
        if r["kind"] != "lab":
            continue
        if step in ("cut", "heal"):
            ax.axvline(t, color="black", ls="--", lw=1, zorder=6)
            ax.text(t, 0.3, " %s at %.1f s" % ("link cut" if step == "cut" else "link healed", t), fontsize=8,
                    fontweight="bold")
        elif step in ("kill", "join"):
            for n in r.get("nodes", []):
                y = layout.nodes.get(n)
                if y is None:
                    continue
                ax.plot([t], [y], marker="X" if step == "kill" else "^", markersize=9, zorder=7,
                        color=TWICE_COLOUR if step == "kill" else "#2ca02c")
                ax.text(t, y - 0.25, " %s %s" % (n, "killed" if step == "kill" else "joins"), fontsize=7, va="top")
            if step == "kill" and len(r.get("nodes", [])) > 1:
                c = cluster_of.get(r["nodes"][0])
                if c:
                    ax.axvline(t, color=TWICE_COLOUR, lw=1, alpha=0.6, zorder=1)
                    ax.text(t, 0.3, " %s lost at %.1f s (every node killed)" % (c, t), fontsize=8, fontweight="bold",
                            color=TWICE_COLOUR)
        elif step in ("migrate", "stop"):
            c = r["where"] if r["where"] in layout.events else cluster_of.get(r["where"])
            if c:
                ax.plot([t], [layout.events[c]], marker="s", color="#555555", zorder=7)
                labels.put(t, layout.events[c], "migrate request" if step == "migrate" else "object manager stopped")


def _notices(ax, records, layout, labels, cluster_of):
    """Each node's connection to a peer lost or regained (what it noticed)."""
    last = {}
    for r in records:
        if r["kind"] != "connection":
            continue
        node, peer, state = r["where"], r.get("peer"), r.get("state")
        was = last.get((node, peer))
        last[(node, peer)] = state
        ok = state == "okay"
        if (was is None and ok) or (was is not None and (was == "okay") == ok):
            continue
        c = cluster_of.get(node)
        if c not in layout.events:
            continue
        y = layout.events[c]
        ax.plot([r["t"]], [y], marker="v" if not ok else "^", color=NOTICE_COLOUR, markersize=7, zorder=7)
        labels.put(r["t"], y, "%s: %s %s at %.1f s" % (node, peer, "lost (%s)" % state if not ok else "back", r["t"]),
                   NOTICE_COLOUR)


def _countdowns(ax, doc, layout, cluster_of, end):
    """The failover rule's time for every master that counted it: from when
    that master noticed the connection down until its health table showed
    the rule's time reached (the table counts in steps: ticks with its
    count), then on to its decision (the check and the round)."""
    rule = doc.get("rule_seconds") or 0
    records = doc["records"]
    episodes = {}  # (node, peer) -> [notice, [(t, seconds)], met, stop]
    for r in records:
        key = (r["where"], r.get("peer"))
        if r["kind"] == "countdown":
            if key not in episodes:
                lost = [x["t"] for x in records if x["kind"] == "connection" and x["where"] == r["where"]
                        and x.get("peer") == r["peer"] and x.get("state") != "okay" and x["t"] <= r["t"]]
                episodes[key] = [max(lost) if lost else r["t"], [], None, None]
            e = episodes[key]
            if e[3] is None:
                e[1].append((r["t"], r["seconds"]))
                if rule and e[2] is None and r["seconds"] >= rule:
                    e[2] = r["t"]
        elif r["kind"] == "view" and not r.get("down") and key in episodes and episodes[key][3] is None:
            episodes[key][3] = r["t"]
    decisions = [(r["t"], r["where"], r["off"]) for r in records if r["kind"] == "failover"]
    for (node, peer), (notice, counts, met, stop) in episodes.items():
        y = layout.rules.get((node, peer))
        if y is None:
            continue
        stop = stop if stop is not None else end
        decided = next((t for t, where, off in decisions if where == node and off == peer and t >= notice), None)
        until = met if met is not None else stop
        ax.barh(y, until - notice, left=notice, height=0.3, color=RULE_COLOUR, alpha=0.9 if decided else 0.45,
                zorder=4)
        for t, seconds in counts:
            ax.plot([t, t], [y - 0.15, y + 0.15], color="#7a5c00", lw=1, zorder=5)
            ax.text(t, y + 0.17, "%d s" % seconds, fontsize=5.5, color="#7a5c00", ha="center", va="bottom")
        ax.text(notice, y - 0.18, " %s: failover rule %s for %s, %s" % (
            node, "%d s" % rule if rule else "", peer,
            "reached at %.1f s" % met if met is not None else "not reached"), fontsize=6, va="top", color="#7a5c00")
        if met is not None and decided is not None:
            ax.plot([met, decided], [y, y], color="#7a5c00", lw=1, ls=":", zorder=4)
            ax.text(decided, y, " check + round: decided at %.1f s" % decided, fontsize=6, va="center",
                    color="#7a5c00")


def _decisions(ax, records, layout, labels, cluster_of):
    elected = {}
    for r in records:
        c = cluster_of.get(r["where"])
        if c not in layout.events:
            continue
        y, t = layout.events[c], r["t"]
        if r["kind"] == "election":
            # Elections repeat every round: only a new result per cluster.
            if elected.get(c) == r.get("elected"):
                continue
            elected[c] = r.get("elected")
            ax.plot([t], [y], marker="D", color="#1f77b4", markersize=6, zorder=7)
            labels.put(t, y, "%s elected %s at %.1f s" % (r["where"], r.get("elected"), t), "#1f77b4")
        elif r["kind"] == "failover":
            nothing = r.get("moved") is False
            ax.plot([t], [y], marker="*", color="#999999" if nothing else "black", markersize=13, zorder=8)
            labels.put(t, y, "%s: failover off %s at %.1f s%s" % (r["where"], r.get("off"), t,
                                                                   ", moved nothing" if nothing else ""))
        elif r["kind"] == "nofailover":
            ax.plot([t], [y], marker="*", color="#bbbbbb", markersize=9, zorder=8)
            labels.put(t, y, "%s: failover off %s again at %.1f s, moves nothing" % (r["where"], r.get("off"), t),
                       "#777777")
        elif r["kind"] == "migration":
            source, target = r.get("source"), r.get("target")
            if (source, r.get("resource")) in [(k[0], k[1]) for k in layout.res] and target in layout.events:
                ax.annotate("", xy=(t, layout.res[(target, r["resource"])]),
                            xytext=(t, layout.res[(source, r["resource"])]),
                            arrowprops=dict(arrowstyle="->", color="#555555", lw=1.2), zorder=8)
            labels.put(t, y, "migrating %s %s-> %s at %.1f s" % (r.get("resource"), source + " " if source else "",
                                                                  target, t), "#555555")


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
