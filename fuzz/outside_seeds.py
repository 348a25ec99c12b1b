#!/usr/bin/env python3
"""Extra seeds for the harnesses from files other programs wrote: the DICOM and NIfTI test
files that Debian's python3-pydicom and python3-nibabel install (scripts/install-deps.sh
--fuzz). They are looked up when fuzzing starts and never copied into the repository.

Usage: fuzz/outside_seeds.py OUTDIR
Writes OUTDIR/NAME/ for every harness that gets seeds (each file in the harness's input
form) and prints one line per harness with the number of seeds. Missing packages give no
seeds, not an error.
"""

import gzip
import os
import sys
import zlib

ROOTS = ["/usr/lib/python3/dist-packages/pydicom/data", "/usr/lib/python3/dist-packages/nibabel"]
# Larger inputs slow every run of the fuzzer down; the small files cover the forms.
MAX_BYTES = 1 << 20


def outside_files():
    for root in ROOTS:
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not name.endswith((".py", ".pyc")):
                    yield path


def read_plain(path):
    """The file's bytes, gunzipped when its name ends in .gz; None when too large or broken."""
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_BYTES + 1)
        if path.endswith(".gz"):
            data = zlib.decompressobj(zlib.MAX_WBITS | 16).decompress(data, MAX_BYTES + 1)
    except (OSError, zlib.error, EOFError, gzip.BadGzipFile):
        return None
    return data if len(data) <= MAX_BYTES else None


def is_dicom(data):
    return len(data) >= 132 and data[128:132] == b"DICM"


def is_nifti_single(data):
    return len(data) >= 352 and data[344:348] in (b"n+1\0",)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    out = sys.argv[1]
    seeds = {"dicom_file": [], "nifti_single": [], "nifti_gzip": [], "nifti_pair": []}
    files = list(outside_files())
    names = set(files)
    for path in files:
        base = os.path.basename(path)
        stem = base[:-3] if base.endswith(".gz") else base
        data = read_plain(path)
        if data is None:
            continue
        tag = os.path.relpath(path, "/usr/lib/python3/dist-packages").replace("/", "_")
        if stem.endswith(".dcm") or is_dicom(data):
            seeds["dicom_file"].append((tag, data))
        elif stem.endswith(".nii") and is_nifti_single(data):
            seeds["nifti_single"].append((tag, data))
            # Mode byte 0: automatic scaling, one import.
            seeds["nifti_gzip"].append((tag, b"\0" + data))
        elif stem.endswith(".hdr") and len(data) >= 348:
            image = path[: -len(".hdr")] + ".img" if not base.endswith(".gz") else path[: -len(".hdr.gz")] + ".img.gz"
            # A header without its image file still exercises the header checks.
            voxels = read_plain(image) if image in names else b""
            if voxels is not None:
                seeds["nifti_pair"].append((tag, b"\0" + data[:348] + voxels))
    for harness, items in seeds.items():
        folder = os.path.join(out, harness)
        os.makedirs(folder, exist_ok=True)
        for tag, data in items:
            with open(os.path.join(folder, tag), "wb") as f:
                f.write(data)
        print(f"{harness}: {len(items)} outside seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
