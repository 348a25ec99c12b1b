"""Reads the voxels of a single-file NIfTI-1 volume (.nii or .nii.gz) as float64.

Only what the cohort table needs: the maps vorn-cli writes and masks drawn in other
programs. The header is checked against the data before anything is allocated, so a
damaged or foreign file gives a NiftiError, never a huge allocation or a wrong shape.
"""

import gzip
import struct

import numpy as np

# NIfTI datatype code -> numpy type
DATATYPES = {
    2: np.uint8,
    4: np.int16,
    8: np.int32,
    16: np.float32,
    64: np.float64,
    256: np.int8,
    512: np.uint16,
    768: np.uint32,
}
MAX_VOXELS = 1 << 28  # 268 million voxels (2 GiB as float64): far beyond any MR map
MAX_BYTES = 1 << 31


class NiftiError(Exception):
    pass


def read_volume(path):
    """The voxels as an array of shape (nx, ny, nz[, nt]) (x fastest in the file)."""
    try:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            head = f.read(348)
            if len(head) < 348:
                raise NiftiError(f"{path}: not a NIfTI-1 file (too short)")
            if struct.unpack("<i", head[:4])[0] == 348:
                order = "<"
            elif struct.unpack(">i", head[:4])[0] == 348:
                order = ">"
            else:
                raise NiftiError(f"{path}: not a NIfTI-1 file (header size)")
            if head[344:347] != b"n+1":
                raise NiftiError(f"{path}: not a single-file NIfTI-1 volume (.nii)")
            dim = struct.unpack(order + "8h", head[40:56])
            datatype = struct.unpack(order + "h", head[70:72])[0]
            vox_offset = struct.unpack(order + "f", head[108:112])[0]
            slope, inter = struct.unpack(order + "2f", head[112:120])
            rank = dim[0]
            if not 1 <= rank <= 4 or any(d < 1 for d in dim[1 : rank + 1]):
                raise NiftiError(f"{path}: unsupported dimensions {dim[: rank + 1] if 0 <= rank <= 7 else dim}")
            if datatype not in DATATYPES:
                raise NiftiError(f"{path}: unsupported NIfTI datatype {datatype}")
            shape = list(dim[1 : rank + 1]) + [1] * (3 - rank)
            count = int(np.prod(shape, dtype=np.int64))
            dtype = np.dtype(DATATYPES[datatype]).newbyteorder(order)
            if count > MAX_VOXELS or count * dtype.itemsize > MAX_BYTES:
                raise NiftiError(f"{path}: implausibly large volume {shape}")
            if not (348 <= vox_offset < 1 << 20) or vox_offset != int(vox_offset):
                raise NiftiError(f"{path}: bad voxel offset {vox_offset}")
            f.read(int(vox_offset) - 348)
            data = f.read(count * dtype.itemsize)
    except (OSError, EOFError, gzip.BadGzipFile) as error:
        raise NiftiError(f"{path}: {error}") from None
    if len(data) < count * dtype.itemsize:
        raise NiftiError(f"{path}: the file ends before its {count} voxels")
    # Fortran order: x varies fastest in the file.
    values = np.frombuffer(data, dtype=dtype, count=count).astype(np.float64).reshape(shape, order="F")
    if slope != 0 and np.isfinite(slope) and np.isfinite(inter) and (slope, inter) != (1, 0):
        values = values * slope + inter
    return values
