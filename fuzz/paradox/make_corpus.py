#!/usr/bin/env python3
"""Packs the sample tables into seed inputs for paradox_fuzz.

Input layout: u32 LE length of the .DB part, u32 LE length of the .MB part, the .DB bytes, the
.MB bytes, then one index file. Run from anywhere:
    python3 fuzz/paradox/make_corpus.py [SAMPLES_DIR]
Seeds are written to fuzz/paradox/corpus/seed-*.bin (regression inputs there are kept)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "tests", "paradox", "samples")


def read(rel, limit=None):
    if rel is None:
        return b""
    with open(os.path.join(SAMPLES, rel), "rb") as f:
        data = f.read()
    return data[:limit] if limit else data


def first_block_only(db):
    """Keeps the header and data block 1 and ends the chain there (keeps big tables small)."""
    header_size = struct.unpack_from("<H", db, 2)[0]
    block_size = db[5] * 1024
    out = bytearray(db[: header_size + block_size])
    struct.pack_into("<H", out, header_size, 0)       # block 1: no next block
    struct.pack_into("<H", out, 0x10, 1)              # lastBlock
    return bytes(out)


SEEDS = {
    "testtab-timeindex": ("testtab/testtab.DB", "testtab/testtab.MB", "testtab/testtab.XG0", None),
    "customer-city": ("customer/CUSTOMER.DB", "customer/CUSTOMER.MB", "customer/CUSTOMER.X06", 0x3000),
    "typsammlung": ("typsammlung/TypSammlung.DB", "typsammlung/TypSammlung.MB", None, None),
    "fmemo": ("memo/fmemo.db", "memo/fmemo.mb", None, None),
    "memo": ("memo/memo.db", "memo/memo.mb", None, None),
    "fk4-reference": ("fk4/fk4.db", None, "fk4/fk4.XG0", None),
    "encrypted": ("encrypted/encrypted.db", None, None, None),
    "areacodes-block1": ("areacodes/AREACODES.DB", None, None, None),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, (db_rel, mb_rel, x_rel, mb_limit) in SEEDS.items():
    db = read(db_rel)
    if name.startswith("areacodes"):
        db = first_block_only(db)
    mb = read(mb_rel, mb_limit)
    x = read(x_rel)
    blob = struct.pack("<II", len(db), len(mb)) + db + mb + x
    with open(os.path.join(HERE, "corpus", "seed-" + name + ".bin"), "wb") as f:
        f.write(blob)
    print(f"seed-{name}.bin: {len(blob)} bytes")
