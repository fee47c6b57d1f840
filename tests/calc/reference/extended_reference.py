#!/usr/bin/env python3
"""Independent reference for the conversion's arithmetic, in exact rational numbers.

Emulates the two ways of evaluating a formula: every intermediate rounded to the x87 extended
format (64-bit significand) and only the stored result rounded to a double, against plain double
arithmetic. Decimal texts are read exactly, number texts are written by reducing to 18
significant digits and rounding half away from zero. Nothing here uses the program's code or the
machine's extended arithmetic; the values it prints are written into the tests by hand.

Usage: python3 extended_reference.py angles|pressures
       python3 extended_reference.py long_curves [comma] > long_curves[_comma].vxr

`long_curves` writes the whole expected export file of the golden fixture with curves of 720
samples (tests/export/golden/README.md): every crank angle, zero level, pressure, peak and
rotation is worked out here from the fixture's inputs, step by step as the conversion defines it.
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


# The whole conversion of one curve, as defined: texts between the steps, each read back exactly
# (a decimal text read as the extended value nearest to it), each stored value a double.


def read(t: str) -> Q:
    """StrToFloat: the extended value nearest to the decimal text."""
    return ext(dec(t))


def crank_angle(i: int, delta: Q, theta0: Q, cycle: int) -> Q:
    theta = dbl(ext(i * delta + theta0))
    half = Q(cycle, 2)
    while theta > half:
        theta = dbl(ext(theta - cycle))
    while theta < -half:
        theta = dbl(ext(theta + cycle))
    return theta


def max_abs_index(texts) -> int:
    """The first entry whose extended magnitude is above the best so far held as a double."""
    best, index = Q(0), 0
    for i, t in enumerate(texts):
        m = abs(read(t))
        if m > best:
            best, index = dbl(m), i
    return index


def find_peak(texts) -> int:
    """The first largest value (as a double), moved to the middle of the run of entries after it
    that read back exactly as that double."""
    peak_value, peak = Q(0), 0
    for i, t in enumerate(texts):
        v = dbl(read(t))
        if v > peak_value:
            peak_value, peak = v, i
    n = len(texts)
    last = peak
    while True:
        j = 0 if last == n - 1 else last + 1
        if j == peak or read(texts[j]) != peak_value:
            break
        last = j
    return peak + (last - peak) // 2 if last != peak else peak


def convert_curve(samples, stroke, theta0, cal):
    """Crank angles, zero level, pressures and the rotation of one curve (a two-stroke engine's:
    no move of 0 between the passages of TDC). `cal`: sf, fz, m1, m2, off, scav, revs, and
    mean_mult2 (the data set's own second factor); RX800 datalogger."""
    n = len(samples)
    cycle = stroke * 180
    delta = dbl(ext(Q(cycle, n)))
    angles = [text(crank_angle(i, delta, theta0, cycle), 2) for i in range(n)]
    k = max_abs_index(angles)
    total = Q(0)
    for _ in range(10):
        total = dbl(ext(total + read(samples[k])))
        k = 0 if k + 1 > n - 1 else k + 1
    z = dbl(ext(total / 10))
    if z < Q(5, 2):
        if cal["sf"]:
            if z > ext(dec("0.8")):
                z = Q(1, 2)
        elif z > Q(1, 2):
            z = Q(1, 8)
    if not cal["fz"]:
        z = Q(0)
    m1 = cal["m1"] if cal["m1"] != 0 else Q(1)
    m2, off, scav, revs = cal["m2"], cal["off"], cal["scav"], cal["revs"]
    pressures = []
    for t in samples:
        v = read(t)
        x = ext(v - z)
        x = x if m1 == 1 else ext(x / m1)
        if cal["sf"]:
            base = ext(ext(x - off) / m2)
            p = dbl(ext(base + scav) if cal["fz"] else base)
        else:
            p = dbl(ext(ext(x - off) * m2))
            if cal["fz"]:
                if cal["mean_mult2"] == 0 and v > Q(5, 2):
                    p = dbl(ext(p / revs))
                else:
                    p = dbl(p * 1000)
                p = dbl(ext(p + scav))
            else:
                p = dbl(p * 1000)
        pressures.append(text(p if p >= 0 else Q(0), 2))
    peak = find_peak(pressures)
    start = (peak + n - n // 2) % n
    return [pressures[(start + i) % n] for i in range(n)]


# The golden fixture with long curves: the two-stroke data set 101 (three cylinders, engine type
# stroke 2, cylinder stroke 2000, rod 2400), each curve 720 samples made by the same whole-number
# formula as LongCurveText in tests/export/golden_test.cpp.
LONG_CURVE_SAMPLES = 720


def long_curve_units(cylinder: int, filtered: int, i: int) -> int:
    """Sample i of a cylinder's curve in thousandths: a base level, a bump round the peak index
    with a flat top of 13 equal samples, and a small ripple away from the top."""
    x = i - (250 + 90 * cylinder + 3 * filtered)
    bump = min(4000000 // (400 + x * x), 9000)
    ripple = 0 if bump == 9000 else (37 * i + 11 * cylinder + 5 * filtered) % 23
    if cylinder == 1:
        return 2600 + bump // 4 + ripple
    if cylinder == 2:
        return 5000 + 14 * bump + 7 * ripple
    return -300 + 15 * bump + ripple


def long_curve_text(cylinder: int, filtered: int):
    out = []
    for i in range(LONG_CURVE_SAMPLES):
        u = long_curve_units(cylinder, filtered, i)
        a = abs(u)
        out.append(("-" if u < 0 else "") + f"{a // 1000}.{a % 1000:03d}")
    return out


def long_curves(comma: bool) -> None:
    scav, revs = dbl(dec("2")), 10
    # Per cylinder: TDC offset and calibration as the test stores them (doubles of the decimals).
    cylinders = {
        1: (dec("-160.5"), dict(sf=False, fz=True, m1=dbl(dec("1.25")), m2=dbl(dec("0.8")), off=dbl(dec("-0.02")))),
        2: (dec("-204.7"), dict(sf=True, fz=True, m1=dbl(dec("0.3")), m2=dbl(dec("1.7")), off=dbl(dec("0.05")))),
        3: (dec("-249.65"), dict(sf=True, fz=False, m1=Q(1), m2=Q(1), off=Q(0))),
    }
    sections = []
    for filtered in (0, 1):
        columns = []
        for cylinder in (1, 2, 3):
            theta0, cal = cylinders[cylinder]
            cal = dict(cal, scav=scav, revs=revs, mean_mult2=Q(1))
            columns.append(convert_curve(long_curve_text(cylinder, filtered), 2, dbl(theta0), cal))
        sections.append([";".join(row) for row in zip(*columns)])
    point = "," if comma else "."
    date = "27.01.2016" if comma else "27/01/2016"
    # The header of two_stroke.vxr (derived in the golden README), the decimal separator of the
    # regional settings in its numbers.
    lines = ["RPM", f"95{point}5;95{point}25;96", "BORE", "500", "STROKE", "2000", "CONROD", "2400",
             "NUMSTROKES", "2", "DATETIME", f"{date} 14:05:00", "ENGINENAME", "MainEngine1", "ENGINETYPE",
             "TWO-6S50", "MCR", f"8500{point}5", "FIRINGORDER", "1;3;2", "NUMREVS", "10", "CYLINDERS", "1-3",
             "PRESSURE_DATA", *sections[0], "END_OF_PRESSURE_DATA",
             "PRESSURE_DATA_FILTER", *sections[1], "END_OF_PRESSURE_DATA_FILTER"]
    sys.stdout.buffer.write("".join(line + "\r\n" for line in lines).encode("ascii"))


if __name__ == "__main__":
    if sys.argv[1] == "long_curves":
        long_curves(len(sys.argv) > 2 and sys.argv[2] == "comma")
    else:
        {"angles": angles, "pressures": pressures}[sys.argv[1]]()
