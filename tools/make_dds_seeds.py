#!/usr/bin/env python3
"""Writes the seed inputs of the DDS fuzz target: one small valid file per
layout the reader handles (and one whose mip chain ends early).
Usage: tools/make_dds_seeds.py [out dir] (default tests/fuzz/seeds/fuzz_dds)"""
import os
import struct
import sys

CAPS, PITCH, PIXELFORMAT, MIPMAPCOUNT, LINEARSIZE = 0x1, 0x8, 0x1000, 0x20000, 0x80000
PF_FOURCC, PF_INDEX8, PF_RGB = 0x4, 0x20, 0x40


def header(flags, height, width, pitch, mips, pf_flags, fourcc, bits, r, g, b, a):
    h = bytearray(128)
    struct.pack_into('<4sIIIII', h, 0, b'DDS ', 124, flags, height, width, pitch)
    struct.pack_into('<I', h, 28, mips)
    struct.pack_into('<IIIIIIII', h, 76, 32, pf_flags, fourcc, bits, r, g, b, a)
    struct.pack_into('<I', h, 108, 0x1000)
    return bytes(h)


def data(n):
    return bytes((i * 37) & 255 for i in range(n))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'fuzz',
                                                              'seeds', 'fuzz_dds')
    os.makedirs(out, exist_ok=True)
    base = CAPS | PIXELFORMAT
    seeds = {
        'bgra8_mips': header(base | MIPMAPCOUNT, 4, 4, 0, 3, PF_RGB | 0x1, 0, 32, 0xFF0000, 0xFF00, 0xFF,
                             0xFF000000) + data(64 + 16 + 4),
        'dxt1_mips': header(base | MIPMAPCOUNT | LINEARSIZE, 8, 8, 32, 4, PF_FOURCC, 0x31545844, 0, 0, 0, 0, 0) +
        data(32 + 8 + 8 + 8),
        'dxt5': header(base | LINEARSIZE, 4, 4, 16, 0, PF_FOURCC, 0x35545844, 0, 0, 0, 0, 0) + data(16),
        'index8': header(base | PITCH | MIPMAPCOUNT, 2, 4, 4, 2, PF_INDEX8, 0, 8, 0, 0, 0, 0) + data(1024 + 8 + 2),
        'bgr565': header(base, 2, 2, 0, 0, PF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0) + data(8),
        'bgr8_short_chain': header(base | MIPMAPCOUNT, 2, 4, 0, 3, PF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0) +
        data(24 + 6),
    }
    for name, content in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
