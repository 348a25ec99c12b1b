#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into fuzz/corpus/NAME/.

The seeds are small valid files of every form a reader takes, plus the malformed files
that once got past a reader (kept so that they stay fixed). Run it from anywhere:
    python3 fuzz/make_seeds.py
Files the fuzzer adds later (findings and their regression inputs) are kept by hand in
the same folders; this script only (re)writes the files it names.
"""

import math
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
INT_MAX = 2**31 - 1


def put(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- series files ------------------------------------------------------------------

def series(n, s, d, rows=1, cols=1, first=0, lower=0, upper=4096, table=1, pad=b"0", pixels=None,
           signature=b"vorn__file"):
    h = bytearray(pad * 468)
    h = bytearray(signature) + h
    h += struct.pack("<f", 0.0)                       # extraFloat
    h += struct.pack("<ii", 1, 1)                     # extraInt1, extraInt2
    h += struct.pack("<fffff", 12.5, 3000.0, 0.9, 0.9, 4.0)  # TE, TR, spacings
    h += b"fuzz^seed".ljust(25, b"\0")                # patientName
    h += struct.pack("<6i", 3, 12, 2026, 14, 5, 0)    # examDate, hour, minute, extra
    h += struct.pack("<3i", 1, 2, 1990)               # birthDate
    h += b"\0" * 7 + b"\0" * 5 + b"5mm\0\0\0\0" + b"230"  # extraText7, extraText5, slText, fovText
    h += struct.pack("<iii", s, d, n)
    h += struct.pack("<h", table)
    h += struct.pack("<iii", rows, cols, first)
    h += struct.pack("<hh", lower, upper)
    assert len(h) == 623, len(h)
    count = n * n * s * d
    if pixels is None:
        pixels = [(37 * i) % 4000 - 100 for i in range(count)]
    return bytes(h) + struct.pack("<%dh" % len(pixels), *pixels)


def series_seeds():
    put("series_file", "small-4x4-s2-d3.img", series(4, 2, 3))
    put("series_file", "zero-padding-window-1-4096.img", series(6, 1, 2, pad=b"\0", lower=1, upper=4096))
    put("series_file", "mosaic-3x2-first-4-hotiron.img", series(8, 2, 5, rows=2, cols=3, first=4, lower=100,
                                                                upper=2000, table=3))
    put("series_file", "spectrum-table-inverted-window.img", series(5, 1, 4, rows=1, cols=4, lower=3000,
                                                                    upper=-50, table=5))
    put("series_file", "one-pixel-300-images-32x32.img", series(1, 3, 100, rows=32, cols=32, first=7))
    put("series_file", "all-zero-pixels.img", series(4, 1, 1, pixels=[0] * 16))
    put("series_file", "trailing-bytes.img", series(2, 1, 1) + b"extra bytes after the pixels")
    put("series_file", "short-pixel-block.img", series(8, 1, 2)[:623 + 100])
    put("series_file", "signature-tenth-byte.img", series(2, 1, 1, signature=b"vorn__filX"))
    put("series_file", "negative-counts.img", series(2, 1, 1)[:593] + struct.pack("<iii", -1, 1, 2) +
        series(2, 1, 1)[605:])
    put("series_file", "header-only.img", series(2, 1, 1)[:623])
    # Stored display states that once cost more than the canvas shows (625 bytes each).
    put("series_file", "layout-2e31-1-by-2e31-1.img", series(1, 1, 1, rows=INT_MAX, cols=INT_MAX))
    put("series_file", "layout-65536-by-65536.img", series(1, 1, 1, rows=65536, cols=65536))
    put("series_file", "layout-1-by-2e31-1.img", series(1, 1, 1, rows=INT_MAX, cols=1))
    put("series_file", "first-image-2e31-1.img", series(1, 1, 1, first=INT_MAX))
    put("series_file", "negative-layout-and-first.img", series(4, 1, 3, rows=-7, cols=0, first=-2147483648))


# ---- component settings files ------------------------------------------------------

def components(count, start, end, rows):
    text = "%d - No. of Lorentzian components (max = 20)\n" % count
    text += "%f ! %f  - frequency range\n" % (start, end)
    for n, (name, a, f, w) in enumerate(rows, 1):
        text += "%f ! %f ! %f ! lower bound, amplitude, upper bound of #%d = %s\n" % (a[0], a[1], a[2], n, name)
        text += "%f ! %f ! %f ! lower bound, frequeny, upper bound of #%d = %s\n" % (f[0], f[1], f[2], n, name)
        text += "%f ! %f ! %f ! lower bound, width, upper bound of #%d = %s\n" % (w[0], w[1], w[2], n, name)
    return text.encode()


WATER = ("water", (0.5, 0.8, 1.0), (-1.0, 0.0, 1.0), (0.5, 1.4, 4.0))
AMIDE = ("amide", (0.0, 0.05, 0.3), (3.0, 3.5, 4.0), (0.5, 1.2, 3.0))
MT = ("MT", (0.0, 0.1, 1.0), (-4.0, -2.5, -1.0), (10.0, 30.0, 100.0))


def components_seeds():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "Cest.ini"), "rb") as f:
        put("components_file", "cest-ini-default.ini", f.read())
    put("components_file", "water-only.ini", components(1, -5.0, 5.0, [WATER]))
    put("components_file", "three-components.ini", components(3, -6.0, 6.0, [WATER, AMIDE, MT]))
    put("components_file", "zero-components.ini", components(0, -5.0, 5.0, []))
    put("components_file", "count-25.ini", components(25, -5.0, 5.0, [WATER] * 25))
    put("components_file", "negative-count.ini", components(-3, -5.0, 5.0, [WATER]))
    put("components_file", "reversed-range-and-bounds.ini",
        components(2, 5.0, -5.0, [("a", (1.0, 0.5, 0.0), (1.0, 0.0, -1.0), (4.0, 1.4, 0.5)), AMIDE]))
    put("components_file", "not-numbers.ini",
        b"2 - count\nnan ! inf  - range\n-inf ! nan ! 1e308 ! amplitude = x\n1e-320 ! 0x1p3 ! -0 ! f = y\n"
        b"! ! ! width = \n")
    put("components_file", "count-only-no-newline.ini", b"4")
    put("components_file", "cut-after-a-mark.ini", components(2, -5.0, 5.0, [WATER, AMIDE])[:150])


# ---- results files -----------------------------------------------------------------

def results(n_code, s_code, d_code, pick, count, values=None):
    n, s, d = 1 + n_code % 4, 1 + s_code % 2, 1 + d_code % 24
    length = 2 * d + 3 * count - 2
    rows = n * n * s
    if values is None:
        values = []
        for w in range(rows):
            offsets = [-5.0 + 10.0 * k / max(d - 2, 1) for k in range(d - 1)]
            zs = [0.9 / (1.0 + (x / 1.4) ** 2) + 0.01 * w for x in offsets]
            params = []
            for c in range(count):
                params += [0.9 / (c + 1), 3.5 * c, 1.4 + c]
            values += offsets + zs + params
    return bytes([n_code, s_code, d_code, pick]) + struct.pack("<i", count) + struct.pack("<%dd" % len(values),
                                                                                           *values)


def results_seeds():
    put("results_file", "n2-s1-d6-one-component.bin", results(1, 0, 5, 0, 1))
    put("results_file", "n1-s2-d11-three-components-drawn.bin", results(0, 1, 10, 0x40 | 1, 3))
    put("results_file", "n3-s1-d21-five-components.bin", results(2, 0, 20, 5, 5))
    put("results_file", "n2-s2-d2-one-point.bin", results(1, 1, 1, 3, 2))
    put("results_file", "raw-pixel-outside.bin", results(1, 0, 5, 0x80 | 0x3f, 1))
    put("results_file", "raw-pixel-negative.bin", results(1, 0, 5, 0x80, 1))
    put("results_file", "count-0.bin", results(1, 0, 5, 0, 0, values=[0.0] * 40))
    put("results_file", "count-21.bin", results(0, 0, 3, 0, 21, values=[]))
    put("results_file", "one-double-short.bin", results(1, 0, 5, 0, 1)[:-8])
    bad = [math.nan, math.inf, -math.inf, 1e308, -1e308, 5e-324, 0.0]
    put("results_file", "n1-s1-d8-not-finite.bin",
        results(0, 0, 7, 0x40, 2, values=[bad[i % len(bad)] for i in range(2 * 8 + 6 - 2)]))


# ---- NIfTI -------------------------------------------------------------------------

def nifti_header(nx, ny, nz, nt, datatype, offset=352.0, magic=b"n+1", endian="<", slope=0.0):
    bitpix = {2: 8, 4: 16, 8: 32, 16: 32}.get(datatype, 16)
    dims = 4 if nt > 1 else 3
    h = bytearray(348)
    struct.pack_into(endian + "i", h, 0, 348)
    struct.pack_into(endian + "8h", h, 40, dims, nx, ny, nz, nt, 1, 1, 1)
    struct.pack_into(endian + "hh", h, 70, datatype, bitpix)
    struct.pack_into(endian + "8f", h, 76, 1.0, 0.9, 0.9, 4.0, 1.0, 1.0, 1.0, 1.0)
    struct.pack_into(endian + "f", h, 108, offset)
    struct.pack_into(endian + "f", h, 112, slope)
    h[344:348] = magic.ljust(4, b"\0")[:4]
    return bytes(h)


def voxels(count, datatype, endian="<"):
    if datatype == 2:
        return bytes((i * 7) % 256 for i in range(count))
    if datatype == 4:
        return struct.pack(endian + "%dh" % count, *[(i * 37) % 3000 - 500 for i in range(count)])
    if datatype == 8:
        return struct.pack(endian + "%di" % count, *[(i * 7919) % 100000 - 20000 for i in range(count)])
    return struct.pack(endian + "%df" % count, *[0.25 * (i % 11) for i in range(count)])


def nii(nx, ny, nz, nt, datatype, **kw):
    endian = kw.get("endian", "<")
    return nifti_header(nx, ny, nz, nt, datatype, **kw) + b"\0" * 4 + voxels(nx * ny * nz * nt, datatype, endian)


def nifti_seeds():
    # Single files; the length's parity and bit 1 choose scaling and merging.
    put("nifti_single", "int16-8x8x2.nii", nii(8, 8, 2, 1, 4))
    put("nifti_single", "int16-8x8x2-unscaled.nii", nii(8, 8, 2, 1, 4) + b"\0")
    put("nifti_single", "float-6x4x1x3-merged.nii", nii(6, 4, 1, 3, 16) + b"\0\0")
    put("nifti_single", "int32-5x7x2.nii", nii(5, 7, 2, 1, 8))
    put("nifti_single", "uint8-9x3x1x2.nii", nii(9, 3, 1, 2, 2) + b"\0\0\0")
    put("nifti_single", "int16-big-endian-4x4x3.nii", nii(4, 4, 3, 1, 4, endian=">"))
    put("nifti_single", "analyze-header-in-nii.nii", nii(4, 4, 1, 1, 4, magic=b"", offset=0.0))
    put("nifti_single", "float64-4x4.nii", nifti_header(4, 4, 1, 1, 64) + b"\0" * (4 + 128))
    put("nifti_single", "five-dimensions-refused.nii",
        nifti_header(4, 4, 1, 1, 4)[:40] + struct.pack("<8h", 5, 4, 4, 1, 1, 2, 1, 1) +
        nifti_header(4, 4, 1, 1, 4)[56:] + b"\0" * (4 + 64))
    put("nifti_single", "voxels-cut-short.nii", nii(8, 8, 2, 1, 4)[:352 + 100])
    # Voxel offsets the library would have converted to int unchecked ("ni1" inside .nii).
    put("nifti_single", "ni1-inside-nii-offset-nan.nii", nii(4, 4, 1, 1, 4, magic=b"ni1", offset=math.nan))
    put("nifti_single", "ni1-inside-nii-offset-1e34.nii", nii(4, 4, 1, 1, 4, magic=b"ni1", offset=1e34))
    put("nifti_single", "ni1-inside-nii-offset-minus-1e34.nii", nii(4, 4, 1, 1, 4, magic=b"ni1", offset=-1e34))
    put("nifti_single", "offset-2e9.nii", nii(4, 4, 1, 1, 4, offset=2e9))

    # Gzipped single files: mode byte, then the uncompressed file.
    put("nifti_gzip", "int16-8x8x2.bin", b"\x00" + nii(8, 8, 2, 1, 4))
    put("nifti_gzip", "float-6x6x2-unscaled.bin", b"\x01" + nii(6, 6, 2, 1, 16))
    put("nifti_gzip", "int32-4x4x1x3-merged.bin", b"\x02" + nii(4, 4, 1, 3, 8))
    put("nifti_gzip", "int16-truncated-half.bin", b"\xc0" + nii(8, 8, 2, 1, 4))
    put("nifti_gzip", "ni1-offset-nan.bin", b"\x00" + nii(4, 4, 1, 1, 4, magic=b"ni1", offset=math.nan))

    # Pairs: mode byte, 348 header bytes, the image file.
    def pair(mode, nx, ny, nz, nt, datatype, magic=b"ni1", offset=0.0, image=None):
        header = nifti_header(nx, ny, nz, nt, datatype, offset=offset, magic=magic)
        if image is None:
            image = voxels(nx * ny * nz * nt, datatype)
        return bytes([mode]) + header + image

    put("nifti_pair", "analyze-int16-6x6x2.bin", pair(0, 6, 6, 2, 1, 4, magic=b""))
    put("nifti_pair", "ni1-float-4x8x1x2-unscaled.bin", pair(1, 4, 8, 1, 2, 16))
    put("nifti_pair", "analyze-offset-16-merged.bin",
        pair(2, 5, 5, 1, 1, 4, magic=b"", offset=16.0, image=b"\x7f" * 16 + voxels(25, 4)))
    put("nifti_pair", "ni1-int16-gzipped.bin", pair(4, 6, 6, 2, 1, 4))
    put("nifti_pair", "analyze-uint8-opened-by-img.bin", pair(8, 7, 3, 1, 1, 2, magic=b""))
    put("nifti_pair", "image-cut-short.bin", pair(0, 8, 8, 2, 1, 4)[:1 + 348 + 50])
    # Voxel offsets the library would have converted to int unchecked.
    put("nifti_pair", "ni1-offset-nan.bin", pair(0, 4, 4, 1, 1, 4, offset=math.nan))
    put("nifti_pair", "ni1-offset-1e34.bin", pair(0, 4, 4, 1, 1, 4, offset=1e34))
    put("nifti_pair", "analyze-offset-minus-1e34.bin", pair(0, 4, 4, 1, 1, 4, magic=b"", offset=-1e34))
    put("nifti_pair", "ni1-offset-nan-gzipped.bin", pair(4, 4, 4, 1, 1, 4, offset=math.nan))


# ---- map part files (cest-maps --slices) ---------------------------------------------

def map_part(n=1, total=2, first=1, slices=1, d=3, c=1, pyramid=0, points=2, names=(b"water",),
             description=b"plain", fitted=1):
    h = b"VORNPART" + struct.pack("<I8i", 1, n, total, first, slices, d, c, pyramid, points)
    h += struct.pack("<Q", 0x1234_5678_9ABC_DEF0)
    h += struct.pack("<I", len(description)) + description
    for name in names:
        h += struct.pack("<I", len(name)) + name
    p = n * n * slices
    row = 2 * d + 3 * c - 2
    h += struct.pack("<%dh" % (3 * c * p), *([800, 0, 1400] * c * p))
    h += struct.pack("<%dh" % p, *([12] * p))
    h += struct.pack("<%dh" % (c * p), *([3] * c * p))
    h += struct.pack("<%dd" % (row * p), *([0.5] * row * p))
    h += bytes([fitted] * p)
    h += struct.pack("<%dd" % p, *([0.05] * p))
    h += struct.pack("<%dh" % p, *([4] * p))
    return h + struct.pack("<q", 17 * p)


def map_part_seeds():
    put("map_part_file", "n1-s2-one-slice.bin", map_part())
    put("map_part_file", "n2-s3-two-slices-two-components.bin",
        map_part(n=2, total=3, first=0, slices=2, d=5, c=2, points=4, names=(b"water", b"amide")))
    put("map_part_file", "n1-s1-whole-series.bin", map_part(total=1, first=0))
    put("map_part_file", "n2-pyramid-nothing-fitted.bin", map_part(n=2, pyramid=1, fitted=0))
    put("map_part_file", "one-byte-short.bin", map_part()[:-1])
    put("map_part_file", "name-longer-than-file.bin", map_part(names=(b"water",))[:60] + b"\xff\xff\xff\x0f")
    put("map_part_file", "first-slice-past-series.bin", map_part(first=2))
    # Parts of wasabi and cest-asym runs (version 2).
    put("map_part_file", "wasabi-n2-s3-one-slice.bin", wasabi_part())
    put("map_part_file", "wasabi-stop-code-not-whole.bin", wasabi_part(stop=1.5))
    put("map_part_file", "asym-n1-s2-two-offsets.bin", asym_part())
    put("map_part_file", "asym-more-offsets-than-constants.bin", asym_part(count=9))
    put("map_part_file", "asym-one-byte-short.bin", asym_part()[:-1])
    put("map_part_file", "slice-part-kind-longer-than-file.bin", asym_part()[:48] + b"\xf0\xff\xff\x0f")


def slice_part(kind, n, total, first, slices, constants, totals, blocks, description=b"run"):
    """A version 2 part; `blocks` gives every block's values (N*N*slices each)."""
    h = b"VORNPART" + struct.pack("<I7i", 2, n, total, first, slices, len(blocks), len(constants), len(totals))
    h += struct.pack("<Q", 0x0FED_CBA9_8765_4321)
    h += struct.pack("<I", len(kind)) + kind + struct.pack("<I", len(description)) + description
    values = list(constants) + list(totals) + [v for block in blocks for v in block]
    return h + struct.pack("<%dd" % len(values), *values)


def wasabi_part(n=2, total=3, first=1, stop=4.0):
    p = n * n
    nan = math.nan
    maps = [[0.1] * p, [1.0] * p, [0.9] * p, [1.8] * p, [1e-4] * p]
    for block in maps:
        block[0] = nan
    return slice_part(b"wasabi", n, total, first, 1, [], [p - 1], maps + [[0.0] + [stop] * (p - 1)])


def asym_part(n=1, total=2, first=0, count=2.0):
    at, points = [3.5, 2.0], [-3.5, -2.0, 0.0, 2.0, 3.5]
    p = n * n
    blocks = [[1.0] * p, [0.05] * p] + [[0.5] * p] * len(points) + [[0.03] * p] * (3 * len(at))
    return slice_part(b"cest-asym", n, total, first, 1, [count] + at + points + [1.0], [], blocks)


# ---- Pulseq protocol files ---------------------------------------------------------------

def seq(definitions, blocks=True):
    text = "# Pulseq sequence file\n[VERSION]\nmajor 1\nminor 4\nrevision 1\n\n[DEFINITIONS]\n"
    text += "".join(f"{k} {v}\n" for k, v in definitions)
    if blocks:
        text += "\n[BLOCKS]\n 1   1   0   0   0   0   0   0\n 2   0   1   0   0   0   0   0\n"
    return text.encode()


def sequence_protocol_seeds():
    wasabi = " ".join(["-300"] + [f"{-2 + 4 * i / 30:.4f}" for i in range(31)])
    put("sequence_protocol", "wasabi-3t.seq", seq([("B0", 3), ("B1", 3.7), ("FREQ", 127.7292), ("M0_offset", -300),
                                                   ("Trec", 3), ("offsets_ppm", wasabi), ("tp", 0.005)]))
    aptw = " ".join(["-300"] + [f"{-4 + 8 * i / 32:.2f}" for i in range(33)])
    put("sequence_protocol", "aptw-interleaved-m0.seq",
        seq([("B0", 3), ("B1", 2), ("FREQ", 127.7292), ("M0_offset", -300), ("offsets_ppm", aptw + " 300"),
             ("tp", 2)]))
    put("sequence_protocol", "no-m0-offset.seq", seq([("B1", 2), ("offsets_ppm", "-4 0 4")]))
    put("sequence_protocol", "no-offsets.seq", seq([("B1", 2), ("M0_offset", -300)]))
    put("sequence_protocol", "bad-number.seq", seq([("M0_offset", -300), ("offsets_ppm", "-300 1 1e999 nan")]))
    put("sequence_protocol", "no-definitions.seq", b"[VERSION]\nmajor 1\n[BLOCKS]\n1 1 0\n")
    put("sequence_protocol", "extreme-saturation.seq",
        seq([("B1", "1e300"), ("FREQ", "1e-300"), ("M0_offset", 1000), ("offsets_ppm", "1000 -1e3 -999 0 1e-300 999"),
             ("tp", "1e300")]))
    put("sequence_protocol", "equal-offsets.seq",
        seq([("B1", 3.7), ("FREQ", 298), ("M0_offset", 300), ("offsets_ppm", "300 1 1 1 1 1 300"), ("tp", 0.005)]))
    put("sequence_protocol", "definitions-unclosed-crlf.seq",
        b"[DEFINITIONS]\r\nM0_offset 300\r\noffsets_ppm 300 -1 0 1\r\ntp 1e-3")


if __name__ == "__main__":
    series_seeds()
    components_seeds()
    results_seeds()
    nifti_seeds()
    map_part_seeds()
    sequence_protocol_seeds()
