#!/usr/bin/env python3
"""WASABI fits per second: vorn-cli wasabi against a plain SciPy least_squares fit.

Makes the simulated 3 T WASABI acquisition (make-sample --protocol wasabi, 0.5 % noise,
B0 over -1 ... 1 ppm, rB1 over 0.6 ... 1.4), fits it with `vorn-cli wasabi` on one
thread and on every core, then fits the same pixels with scipy.optimize.least_squares
(Levenberg-Marquardt, one start at rB1 = 1, B0 = 0, c = 1, d = 2, as scripts of the
field do), and prints fits per second, median errors and false minima (error above
0.1 ppm or 0.1 in rB1) of both against the true maps.

    /usr/bin/python3 bench/compare/wasabi_scipy.py build/bin/vorn-cli [--matrix 64] [--slices 1]

Needs python3-numpy and python3-scipy (Debian packages).
"""

import argparse
import gzip
import os
import struct
import subprocess
import tempfile
import time

import numpy as np
from scipy.optimize import least_squares

GAMMA = 42.5764  # Hz per microtesla


def read_nifti(path):
    """The voxels of a float32 NIfTI-1 file as an array indexed [t, z, y, x]."""
    with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f:
        data = f.read()
    dim = struct.unpack_from("<8h", data, 40)
    datatype = struct.unpack_from("<h", data, 70)[0]
    offset = int(struct.unpack_from("<f", data, 108)[0])
    assert datatype == 16, "float32 expected"
    nx, ny, nz, nt = dim[1], dim[2], max(dim[3], 1), max(dim[4], 1)
    voxels = np.frombuffer(data, dtype="<f4", count=nx * ny * nz * nt, offset=offset)
    return voxels.reshape(nt, nz, ny, nx).astype(np.float64)


def read_definitions(path):
    values, inside = {}, False
    for line in open(path):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            if inside:
                break
            inside = line == "[DEFINITIONS]"
            continue
        if inside:
            key, *rest = line.split()
            values[key] = rest
    return values


def model(p, offsets, b1, tp, freq):
    rb1, b0, c, d = p
    w1 = rb1 * b1 * GAMMA
    x = (offsets - b0) * freq
    with np.errstate(divide="ignore"):  # atan(w1 / 0) is pi / 2
        return np.abs(c - d * np.sin(np.arctan(w1 / x)) ** 2 * np.sin(np.pi * tp * np.sqrt(w1 ** 2 + x ** 2)) ** 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--matrix", type=int, default=64)
    parser.add_argument("--slices", type=int, default=1)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vorn-wasabi-")
    nifti = os.path.join(work, "w.nii.gz")
    subprocess.run([args.cli, "make-sample", nifti, "--protocol", "wasabi", "--matrix", str(args.matrix),
                    "--slices", str(args.slices)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([args.cli, "import-nifti", nifti, "--offsets", os.path.join(work, "w.seq")], check=True,
                   stdout=subprocess.DEVNULL)
    series = os.path.join(work, "w.ni-vorn.img")
    truth_b0 = read_nifti(os.path.join(work, "w-b0.nii.gz"))[0]
    truth_rb1 = read_nifti(os.path.join(work, "w-rB1.nii.gz"))[0]
    inside = ~np.isnan(truth_b0)
    pixels = int(inside.sum())

    def report(name, seconds, b0, rb1):
        e_b0 = np.abs(b0 - truth_b0)[inside]
        e_rb1 = np.abs(rb1 - truth_rb1)[inside]
        false = int(((e_b0 > 0.1) | (e_rb1 > 0.1) | np.isnan(e_b0)).sum())
        print(f"{name:34s} {pixels / seconds:10.0f} fits/s   median error B0 {np.nanmedian(e_b0):.4f} ppm, "
              f"rB1 {np.nanmedian(e_rb1):.4f}   false minima {false} of {pixels}")

    print(f"{pixels} pixels of a {args.matrix} x {args.matrix} x {args.slices} WASABI sample")
    for threads in (1, os.cpu_count() or 1):
        start = time.perf_counter()
        subprocess.run([args.cli, "wasabi", series, "--threads", str(threads)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        b0 = read_nifti(os.path.join(work, "w.ni-vorn---wasabi-B0.nii.gz"))[0]
        rb1 = read_nifti(os.path.join(work, "w.ni-vorn---wasabi-rB1.nii.gz"))[0]
        report(f"vorn-cli wasabi, {threads} thread(s), whole run", seconds, b0, rb1)

    # SciPy on the same acquisition: Z = S / M0 per pixel, one LM fit each.
    definitions = read_definitions(os.path.join(work, "w.seq"))
    offsets = np.array([float(v) for v in definitions["offsets_ppm"]])
    m0_offset = abs(float(definitions["M0_offset"][0]))
    b1, tp, freq = (float(definitions[k][0]) for k in ("B1", "tp", "FREQ"))
    volume = read_nifti(nifti)  # [t, z, y, x]
    m0 = np.abs(offsets) >= m0_offset
    saturated = offsets[~m0]
    b0 = np.full(truth_b0.shape, np.nan)
    rb1 = np.full(truth_b0.shape, np.nan)
    start = time.perf_counter()
    for z, y, x in zip(*np.nonzero(inside)):
        signal = volume[:, z, y, x]
        values = signal[~m0] / signal[m0].mean()
        fit = least_squares(lambda p: model(p, saturated, b1, tp, freq) - values, [1.0, 0.0, 1.0, 2.0], method="lm")
        rb1[z, y, x], b0[z, y, x] = fit.x[0], fit.x[1]
    report("scipy least_squares (lm), 1 thread", time.perf_counter() - start, b0, rb1)


if __name__ == "__main__":
    main()
