#!/usr/bin/env python3
"""Makes pmx-velmora-converter.ico, the Windows program icon, from the PNG sizes beside it.

Each image is stored as PNG inside the icon file (Windows Vista and later read that form). Run it
again after changing one of the PNGs:  python3 docs/icon/make_ico.py
"""
import pathlib
import struct

here = pathlib.Path(__file__).parent
sizes = [16, 32, 48, 64, 128, 256]
images = [(here / f"pmx-velmora-converter-{s}.png").read_bytes() for s in sizes]

header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
offset = len(header) + 16 * len(images)
entries = b""
for size, png in zip(sizes, images):
    # width, height (0 means 256), colours, reserved, planes, bits per pixel, bytes, offset
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
(here / "pmx-velmora-converter.ico").write_bytes(header + entries + b"".join(images))
