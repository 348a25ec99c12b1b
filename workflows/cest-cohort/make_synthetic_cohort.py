#!/usr/bin/env python3
"""Writes a synthetic CEST study for the cohort workflow: N subjects made by
`vorn-cli make-sample`, stored as a scanner would hand them over, and their subject table.

    make_synthetic_cohort.py DIR [--subjects N] [--vorn-cli PATH] [--matrix M] [--slices S]

Subjects take turns among three acquisitions, each with its own noise seed and level:
  1, 4, 7, ...  the even protocol as gzipped NIfTI (.nii.gz) with its offset list
  2, 5, 8, ...  the uneven protocol with interleaved M0 images and a slow signal drift, as
                NIfTI (.nii) with its offset list and the measured B0 map beside it
  3, 6, 9, ...  the even protocol as a DICOM folder with its offset list
Every subject gets a mask of the tumour disc in the first slice (mask.nii.gz, on the maps'
voxels), and DIR/truth.tsv lists the true value of each map inside that mask.
Writes DIR/subjects.tsv and DIR/data/ID/; prints the table's path.
"""

import argparse
import gzip
import os
import shutil
import struct
import subprocess
import sys

ROI = "tumour"
ROI_SLICE = 0
# Map name -> (pool, parameter index in the truth's "pool NAME AMPLITUDE OFFSET WIDTH" line)
TRUTH_MAPS = {"water-ampl": ("water", 0), "water-width": ("water", 2), "amide-ampl": ("amide", 0),
              "amine-ampl": ("amine", 0), "NOE-ampl": ("NOE", 0), "MT-ampl": ("MT", 0)}


def vorn(cli, *args, cwd=None):
    done = subprocess.run([cli, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{cli} {' '.join(args)} failed:\n{done.stderr}")
    return done.stdout


def read_truth(path):
    """The truth file's matrix and regions: (slice, name) -> (row, column, radius, {pool: values})."""
    matrix, regions, current = 0, {}, None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "matrix":
                matrix = int(words[1])
            elif words[0] == "region":
                key = (int(words[1]), words[2])
                current = regions[key] = (float(words[3]), float(words[4]), float(words[5]), {})
            elif words[0] == "pool" and current is not None:
                current[3][words[1]] = [float(w) for w in words[2:5]]
    return matrix, regions


def even_offsets(count=51, start=-5.0, end=5.0):
    """The offset list of make-sample's even protocol: M0, then COUNT offsets over the range."""
    lines = ["M0"] + ["%.10g" % (start + (end - start) * k / (count - 1)) for k in range(count)]
    return "\n".join(lines) + "\n"


def write_mask(path, matrix, slices, region):
    """A uint8 NIfTI-1 mask of REGION's disc on the maps' voxels (x = image column, y = rows
    from the bottom, as vorn writes its NIfTI maps)."""
    row0, column0, radius, _ = region[1]
    slice_of_region = region[0]
    voxels = bytearray(matrix * matrix * slices)
    for z in range(slices):
        if z != slice_of_region:
            continue
        for y in range(matrix):
            row = matrix - 1 - y
            for x in range(matrix):
                if (row - row0) ** 2 + (x - column0) ** 2 <= radius * radius:
                    voxels[(z * matrix + y) * matrix + x] = 1
    header = bytearray(348)
    struct.pack_into("<i", header, 0, 348)
    struct.pack_into("<8h", header, 40, 3, matrix, matrix, slices, 1, 1, 1, 1)
    struct.pack_into("<hh", header, 70, 2, 8)  # datatype uint8, 8 bits
    struct.pack_into("<8f", header, 76, 1, 1, 1, 1, 1, 1, 1, 1)
    struct.pack_into("<f", header, 108, 352.0)
    struct.pack_into("<ff", header, 112, 1.0, 0.0)
    header[148:148 + 20] = b"vorn cohort ROI mask".ljust(20, b"\0")[:20]
    header[344:348] = b"n+1\0"
    with gzip.GzipFile(path, "wb", mtime=0) as f:
        f.write(bytes(header) + b"\0\0\0\0" + bytes(voxels))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--subjects", type=int, default=3)
    parser.add_argument("--vorn-cli", default="vorn-cli")
    parser.add_argument("--matrix", type=int, default=64)
    parser.add_argument("--slices", type=int, default=2)
    args = parser.parse_args(argv)
    cli = os.path.abspath(args.vorn_cli) if os.sep in args.vorn_cli else args.vorn_cli

    root = os.path.abspath(args.dir)
    data = os.path.join(root, "data")
    os.makedirs(data, exist_ok=True)
    table = ["subject\tcest\tprotocol\tb0_map\tmask\tcomponents"]
    truth = ["subject\tmap\ttruth"]
    for k in range(1, args.subjects + 1):
        sid = f"sub-{k:02d}"
        kind = (k - 1) % 3
        folder = os.path.join(data, sid)
        shutil.rmtree(folder, ignore_errors=True)
        work = os.path.join(folder, "make")
        os.makedirs(work)
        sample = os.path.join(work, "sample.img")
        options = ["--matrix", str(args.matrix), "--slices", str(args.slices), "--seed", str(100 + k),
                   "--noise", str(4 + 2 * (k % 4))]
        if kind == 1:
            options += ["--uneven", "--drift", "0.04"]
        vorn(cli, "make-sample", sample, *options)
        shutil.copy(os.path.join(work, "sample-components.ini"), os.path.join(folder, "components.ini"))
        b0 = "-"
        if kind == 1:
            shutil.copy(os.path.join(work, "sample.offsets"), os.path.join(folder, "cest.offsets"))
            shutil.copy(os.path.join(work, "sample-b0.nii.gz"), os.path.join(folder, "b0.nii.gz"))
            b0 = f"data/{sid}/b0.nii.gz"
        else:
            with open(os.path.join(folder, "cest.offsets"), "w") as f:
                f.write(even_offsets())
        if kind == 2:
            vorn(cli, "dicom-export", sample, os.path.join(folder, "dicom"))
            source = f"data/{sid}/dicom"
        else:
            vorn(cli, "export-nifti", sample, os.path.join(work, "cest.nii"))
            if kind == 0:
                with open(os.path.join(work, "cest.nii"), "rb") as f, \
                        gzip.GzipFile(os.path.join(folder, "cest.nii.gz"), "wb", mtime=0) as g:
                    shutil.copyfileobj(f, g)
                source = f"data/{sid}/cest.nii.gz"
            else:
                shutil.move(os.path.join(work, "cest.nii"), os.path.join(folder, "cest.nii"))
                source = f"data/{sid}/cest.nii"
        matrix, regions = read_truth(os.path.join(work, "sample-truth.txt"))
        region = regions[(ROI_SLICE, ROI)]
        write_mask(os.path.join(folder, "mask.nii.gz"), matrix, args.slices, (ROI_SLICE, region))
        for name, (pool, index) in TRUTH_MAPS.items():
            truth.append(f"{sid}\t{name}\t{region[3][pool][index]:.6g}")
        shutil.move(os.path.join(work, "sample-truth.txt"), os.path.join(folder, "truth.txt"))
        shutil.rmtree(work)
        table.append(f"{sid}\t{source}\tdata/{sid}/cest.offsets\t{b0}\tdata/{sid}/mask.nii.gz\t"
                     f"data/{sid}/components.ini")
    with open(os.path.join(root, "subjects.tsv"), "w") as f:
        f.write("\n".join(table) + "\n")
    with open(os.path.join(root, "truth.tsv"), "w") as f:
        f.write("\n".join(truth) + "\n")
    print(os.path.join(root, "subjects.tsv"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
