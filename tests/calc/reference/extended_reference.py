#!/usr/bin/env python3
"""Independent reference for the conversion's arithmetic, in exact rational numbers.

Emulates the two ways of evaluating a formula: every intermediate rounded to the x87 extended
format (64-bit significand) and only the stored result rounded to a double, against plain double
arithmetic. Decimal texts are read exactly, number texts are written by reducing to 18
significant digits and rounding half away from zero. Nothing here uses the program's code or the
machine's extended arithmetic; the values it prints are written into the tests by hand.

Usage: python3 extended_reference.py angles|pressures
"""
from fractions import Fraction as Q
import sys


def round_bits(x: Q, bits: int) -> Q:
    """x rounded to the nearest number with `bits` significant bits, ties to even."""
    if x == 0:
        return Q(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Q(2) ** e > a:
        e -= 1
    # a in [2^e, 2^(e+1)); unit of the last kept bit: 2^(e - bits + 1)
    unit = Q(2) ** (e - bits + 1)
    q, r = divmod(a, unit)
    q = int(q)
    if r * 2 > unit or (r * 2 == unit and q % 2 == 1):
        q += 1
    return sign * q * unit


def ext(x: Q) -> Q:
    return round_bits(x, 64)


def dbl(x: Q) -> Q:
    return round_bits(x, 53)


def text(x: Q, decimals: int) -> str:
    """18 significant digits, then half away from zero at `decimals` decimals."""
    neg = x < 0
    a = abs(x)
    if a != 0:
        e = 0
        while Q(10) ** (e + 1) <= a:
            e += 1
        while Q(10) ** e > a:
            e -= 1
        unit = Q(10) ** (e - 17)
        q, r = divmod(a, unit)
        q = int(q)
        if r * 2 > unit or (r * 2 == unit and q % 2 == 1):
            q += 1
        a = q * unit
    unit = Q(1, 10 ** decimals)
    q, r = divmod(a, unit)
    q = int(q)
    if r * 2 >= unit:
        q += 1
    s = str(q).rjust(decimals + 1, "0")
    s = s[:-decimals] + "." + s[-decimals:] if decimals else s
    return ("-" if neg and q != 0 else "") + s


def dec(t: str) -> Q:
    return Q(t)


def angles():
    """θ = i × Δ + θ0 with Δ = C / N: extended evaluation against double evaluation."""
    found = 0
    for n in range(300, 800):
        for cycle in (360, 720):
            delta = dbl(ext(Q(cycle, n)))
            for theta0_text in ("0.3", "0.7", "1.1", "12.9", "-0.3"):
                theta0 = dbl(dec(theta0_text))
                for i in range(n):
                    e = dbl(ext(ext(i * delta) + theta0))
                    d = dbl(dbl(i * delta) + theta0)
                    if e != d and text(e, 2) != text(d, 2):
                        print(f"C={cycle} N={n} theta0={theta0_text} i={i}: extended {text(e, 2)}"
                              f" double {text(d, 2)}")
                        found += 1
                        if found > 5:
                            return


def pressures():
    """p = ((v − z) / m1 − off) × m2 → double; p × 1000 → double; p + scav → double."""
    z, m1, off, m2, scav = dbl(dec("0.3")), dbl(dec("1.0")), dbl(dec("0.0")), dbl(dec("1.1")), dbl(dec("0.5"))
    found = 0
    for k in range(0, 200000):
        vt = f"{k / 100000 + 0.3:.5f}"
        v = ext(dec(vt))
        p = dbl(ext(ext(ext(v - z) / m1 - off) * m2))
        p = dbl(ext(p * 1000))
        p = dbl(ext(p + scav))
        vd = dbl(dec(vt))
        pd = dbl(dbl(dbl(vd - z) / m1 - off) * m2)
        pd = dbl(pd * 1000)
        pd = dbl(pd + scav)
        if text(p, 2) != text(pd, 2):
            print(f"v={vt} z=0.3 m1=1 off=0 m2=1.1 scav=0.5: extended {text(p, 2)} double {text(pd, 2)}")
            found += 1
            if found > 5:
                return


if __name__ == "__main__":
    {"angles": angles, "pressures": pressures}[sys.argv[1]]()
