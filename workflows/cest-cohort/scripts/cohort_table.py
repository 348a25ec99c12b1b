#!/usr/bin/env python3
"""The cohort table: one line per subject and map with the median, the interquartile range
and the count of the pixels counted, and the solver's stop codes over the same pixels.

    cohort_table.py OUT.tsv --maps water-ampl,amide-ampl,... --subject ID PREFIX MASK ...
                    [--extra ID NAME PATH ...]

PREFIX---MAP.nii.gz are vorn-cli's float NIfTI maps (NaN where no fit was made) and
PREFIX---stop.nii.gz the stop code of each pixel's fit. MASK is a NIfTI volume on the maps'
pixels whose non-zero voxels are counted, or "-" for every fitted pixel. Values are
written with six significant digits; --extra adds a map of one subject (WASABI B0 and
rB1, MTRasym) under NAME, counted over the same pixels; the file is replaced only when complete.
"""

import argparse
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nifti_volume import NiftiError, read_volume  # noqa: E402

HEADER = ["subject", "map", "median", "iqr", "count", "stop_codes"]


def number(value):
    return "nan" if not np.isfinite(value) else f"{value:.6g}"


def stop_code_text(codes):
    """'4:2455 5:199' — each stop code with its pixel count, in ascending order."""
    values, counts = np.unique(codes.astype(np.int64), return_counts=True)
    return " ".join(f"{v}:{c}" for v, c in zip(values, counts)) or "-"


def subject_rows(subject, prefix, mask_path, maps, extra=()):
    stop = read_volume(f"{prefix}---stop.nii.gz")
    if mask_path == "-":
        inside = np.isfinite(stop)
    else:
        mask = read_volume(mask_path)
        if mask.shape != stop.shape:
            raise NiftiError(
                f"{mask_path}: the mask is {'x'.join(map(str, mask.shape))} voxels, "
                f"the maps of {subject} are {'x'.join(map(str, stop.shape))}"
            )
        inside = np.isfinite(mask) & (mask != 0)
    codes = stop_code_text(stop[inside & np.isfinite(stop)])
    rows = []
    for name, path in [(m, f"{prefix}---{m}.nii.gz") for m in maps] + list(extra):
        values = read_volume(path)
        if values.shape[:3] != stop.shape:
            raise NiftiError(f"{path} does not have the size of the stop-code map of {subject}")
        if values.ndim > 3:  # a map of several volumes: the table takes the first
            values = values[..., 0]
        chosen = values[inside & np.isfinite(values)]
        if chosen.size:
            q25, median, q75 = np.percentile(chosen, [25, 50, 75])
        else:
            q25 = median = q75 = float("nan")
        rows.append([subject, name, number(median), number(q75 - q25), str(chosen.size), codes])
    return rows


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--maps", required=True, help="comma-separated map names (amide-ampl, ...)")
    parser.add_argument("--subject", nargs=3, action="append", required=True, metavar=("ID", "PREFIX", "MASK"))
    parser.add_argument("--extra", nargs=3, action="append", default=[], metavar=("ID", "NAME", "PATH"))
    args = parser.parse_args(argv)
    maps = [m for m in args.maps.split(",") if m]
    lines = ["\t".join(HEADER)]
    try:
        for subject, prefix, mask in args.subject:
            extra = [(name, path) for sid, name, path in args.extra if sid == subject]
            lines += ["\t".join(row) for row in subject_rows(subject, prefix, mask, maps, extra)]
    except (NiftiError, OSError) as error:
        print(f"cohort table: {error}", file=sys.stderr)
        return 1
    folder = os.path.dirname(os.path.abspath(args.out))
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False, suffix=".part") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(f.name, 0o644)
    os.replace(f.name, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
