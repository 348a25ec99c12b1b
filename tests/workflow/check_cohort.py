#!/usr/bin/env python3
"""Checks a cohort table against the synthetic study's truth.

    check_cohort.py RESULTS/cohort.tsv STUDY_DIR

STUDY_DIR holds truth.tsv and data/ID/mask.nii.gz (make_synthetic_cohort.py). Every subject
and map of the truth must be in the table with its median within the fit tolerance, its
count equal to the mask's voxels (every pixel of the ROI fitted) and its stop codes adding
up to that count. Prints each fault and exits 1 on any.
"""

import csv
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../workflows/cest-cohort/scripts"))
from nifti_volume import read_volume  # noqa: E402

# Absolute tolerance of each map's median: a few times the spread of the medians over noise
# seeds at the noise levels of the synthetic study (sigma 4 ... 10 of S0 2600 ... 3800).
TOLERANCE = {"water-ampl": 0.01, "water-width": 0.03, "amide-ampl": 0.005, "amine-ampl": 0.005,
             "NOE-ampl": 0.006, "MT-ampl": 0.008}


def main(table_path, study):
    with open(table_path, newline="") as f:
        table = {(r["subject"], r["map"]): r for r in csv.DictReader(f, delimiter="\t")}
    with open(os.path.join(study, "truth.tsv"), newline="") as f:
        truth = list(csv.DictReader(f, delimiter="\t"))
    faults = []
    masks = {}
    for t in truth:
        key = (t["subject"], t["map"])
        row = table.get(key)
        if row is None:
            faults.append(f"{key}: not in the table")
            continue
        expected, median = float(t["truth"]), float(row["median"])
        if not abs(median - expected) <= TOLERANCE[t["map"]]:
            faults.append(f"{key}: median {median} but truth {expected} (tolerance {TOLERANCE[t['map']]})")
        if t["subject"] not in masks:
            masks[t["subject"]] = int((read_volume(os.path.join(study, "data", t["subject"], "mask.nii.gz")) != 0).sum())
        if int(row["count"]) != masks[t["subject"]]:
            faults.append(f"{key}: count {row['count']} but the mask has {masks[t['subject']]} voxels")
        codes = sum(int(item.split(":")[1]) for item in row["stop_codes"].split())
        if codes != int(row["count"]):
            faults.append(f"{key}: stop codes '{row['stop_codes']}' add up to {codes}, not {row['count']}")
    extra = set(table) - {(t["subject"], t["map"]) for t in truth}
    if extra:
        faults.append(f"rows without truth: {sorted(extra)}")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(truth)} medians checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
