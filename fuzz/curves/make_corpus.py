#!/usr/bin/env python3
"""Writes the seeds of the curve conversion's fuzz target into corpus/ (see curve_fuzz.cpp for the
input layout): ordinary curves of both engine kinds and datalogger models under both regional
separators, a zero level that is replaced, a sample that is not a number, and a peak held over
several samples."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def curve(samples, cylinder=1, phase=0.0, plateau=0):
    lines = []
    for i in range(samples):
        x = (i - samples / 2.0 - cylinder * 3 - phase) / (samples / 18.0)
        v = 0.28 + 0.01 * cylinder + 2.4 * math.exp(-x * x) + 0.0007 * ((i * 37 + cylinder) % 11)
        lines.append("%.5f" % v)
    if plateau:
        top = max(range(samples), key=lambda k: float(lines[k]))
        for k in range(top, min(samples, top + plateau)):
            lines[k] = lines[top]
    return "".join(line + "\r\n" for line in lines)


def seed(name, switches, values, revs, memo):
    data = (bytes([switches]) + b"".join(struct.pack("<d", v) for v in values[:6]) +
            struct.pack("<hhh", int(values[6]), int(values[7]), revs))
    with open(os.path.join(HERE, "corpus", "seed-" + name + ".bin"), "wb") as f:
        f.write(data + memo.encode("latin-1"))


def main():
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    ordinary = [12.5, 1.0, 1.1, 0.01, 0.5, 1.1, 2400.0, 2600.0]
    for comma in (0, 1):
        sep = "comma" if comma else "point"
        seed("two-stroke-720-" + sep, comma | 4, ordinary, 10, curve(720))
        seed("four-stroke-720-angles-" + sep, comma | 2 | 4 | 32, ordinary, 10, curve(720, 2, 0.5))
        seed("rx40-36-" + sep, comma | 16 | 4, ordinary, 10,
             "".join("%d\r\n" % (200 + (k * 37) % 90) for k in range(36)))
        seed("sensor-low-zero-" + sep, comma | 4 | 8, ordinary, 10, "0.9\r\n" * 20 + curve(52))
        seed("replaced-zero-" + sep, comma | 4, ordinary, 10, "0.75\r\n" * 20 + curve(52))
        seed("not-a-number-" + sep, comma | 4, ordinary, 10, "1.5\r\nabc\r\n2.5\r\n")
        seed("plateau-" + sep, comma | 2 | 4, ordinary, 10, curve(100, plateau=5))


if __name__ == "__main__":
    main()
