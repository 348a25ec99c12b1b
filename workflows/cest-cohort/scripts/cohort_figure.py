#!/usr/bin/env python3
"""The cohort figure: one panel per map of the cohort table, one point per subject (its
median, with a bar over the interquartile range).

    cohort_figure.py cohort.tsv OUT.png
"""

import csv
import math
import os
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_table(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    maps, subjects = [], []
    for row in rows:
        if row["map"] not in maps:
            maps.append(row["map"])
        if row["subject"] not in subjects:
            subjects.append(row["subject"])
    return rows, maps, subjects


def label(name):
    kinds = {"-ampl": " amplitude", "-freq": " offset [ppm]", "-width": " width [ppm]"}
    for suffix, words in kinds.items():
        if name.endswith(suffix):
            return name[: -len(suffix)] + words
    return name


def draw(rows, maps, subjects, out):
    columns = min(3, len(maps))
    lines = math.ceil(len(maps) / columns)
    fig, axes = plt.subplots(lines, columns, figsize=(4.2 * columns, 3.2 * lines), squeeze=False)
    where = {s: i for i, s in enumerate(subjects)}
    for k, name in enumerate(maps):
        ax = axes[k // columns][k % columns]
        chosen = [r for r in rows if r["map"] == name]
        x = [where[r["subject"]] for r in chosen]
        median = [float(r["median"]) for r in chosen]
        half = [float(r["iqr"]) / 2 for r in chosen]
        ax.errorbar(x, median, yerr=half, fmt="o", color="#1f6fd6", ecolor="#9dbbe3", capsize=3)
        ax.set_title(label(name), fontsize=10)
        ax.set_xticks(range(len(subjects)))
        ax.set_xticklabels(subjects, rotation=45 if len(subjects) > 6 else 0, ha="right" if len(subjects) > 6 else "center",
                           fontsize=8)
        ax.set_xlim(-0.6, len(subjects) - 0.4)
        ax.grid(axis="y", color="#dddddd", linewidth=0.6)
        ax.tick_params(axis="y", labelsize=8)
    for k in range(len(maps), lines * columns):
        axes[k // columns][k % columns].axis("off")
    fig.suptitle(f"CEST cohort: {len(subjects)} subjects (median and interquartile range)", fontsize=11)
    fig.tight_layout()
    folder = os.path.dirname(os.path.abspath(out))
    with tempfile.NamedTemporaryFile(dir=folder, delete=False, suffix=".png") as f:
        fig.savefig(f, format="png", dpi=100, metadata={"Software": None})
    plt.close(fig)
    os.chmod(f.name, 0o644)
    os.replace(f.name, out)


def main(argv):
    if len(argv) != 2:
        print("usage: cohort_figure.py cohort.tsv OUT.png", file=sys.stderr)
        return 2
    try:
        rows, maps, subjects = read_table(argv[0])
    except (OSError, KeyError, ValueError) as error:
        print(f"cohort figure: {argv[0]}: {error}", file=sys.stderr)
        return 1
    if not rows:
        print(f"cohort figure: {argv[0]} has no rows", file=sys.stderr)
        return 1
    draw(rows, maps, subjects, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
