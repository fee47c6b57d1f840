#!/usr/bin/env python3
"""Independent reference for the general text of a real value, in exact rational numbers.

The value is taken exactly (a double or an x87 extended value as significand x 2^exponent),
reduced to 18 significant digits (nearest, the step the platform's float-to-decimal conversion
makes), and those digits are rounded half away from zero at the 15th. Beside it the single
rounding of the exact value to 15 digits is printed, to show where the two differ. Nothing here
uses the program's code; the printed rows are copied into real_text_test.cpp by hand.

Usage: python3 general_text_cases.py
"""
from fractions import Fraction as Q
import random
import struct


def exp10(a: Q) -> int:
    e = 0
    while Q(10) ** (e + 1) <= a:
        e += 1
    while Q(10) ** e > a:
        e -= 1
    return e


def round_digits(a: Q, e: int, n: int, ties_away: bool) -> int:
    """a / 10^(e-n+1) rounded to a whole number: ties away from zero or to even."""
    unit = Q(10) ** (e - n + 1)
    q, r = divmod(a, unit)
    q = int(q)
    if r * 2 > unit or (r * 2 == unit and (ties_away or q % 2 == 1)):
        q += 1
    return q


def general(digits: str, e: int, negative: bool) -> str:
    """15 digits d0..d14 standing for d0.d1...d14 x 10^e, written in the general format."""
    digits = digits.rstrip("0") or "0"
    sign = "-" if negative else ""
    if e < -4 or e >= 15:
        mant = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return sign + mant + "E" + str(e)
    if e >= 0:
        if len(digits) <= e + 1:
            return sign + digits + "0" * (e + 1 - len(digits))
        return sign + digits[: e + 1] + "." + digits[e + 1 :]
    return sign + "0." + "0" * (-e - 1) + digits


def fifteen(q: int, e: int) -> tuple[str, int]:
    s = str(q)
    if len(s) > 15:  # carried into a new digit
        e += 1
        s = s[:15]
    return s, e


def platform_text(x: Q) -> str:
    if x == 0:
        return "0"
    a = abs(x)
    e = exp10(a)
    q18 = round_digits(a, e, 18, ties_away=False)
    if q18 == 10 ** 18:
        q18, e = 10 ** 17, e + 1
    d18 = str(q18)
    q15 = int(d18[:15]) + (1 if d18[15] >= "5" else 0)
    s, e = fifteen(q15, e)
    return general(s, e, x < 0)


def single_text(x: Q) -> str:
    if x == 0:
        return "0"
    a = abs(x)
    e = exp10(a)
    s, e = fifteen(round_digits(a, e, 15, ties_away=False), e)
    return general(s, e, x < 0)


def double_of(text: str) -> float:
    return float(text)


def ext_literal(m: int, e: int) -> str:
    return "0x%XP%dL" % (m, e)


def ext_nearest(x: Q) -> tuple[int, int]:
    """x rounded to 64 significant bits: (significand, binary exponent)."""
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Q(2) ** e > a:
        e -= 1
    unit = Q(2) ** (e - 63)
    q, r = divmod(a, unit)
    q = int(q)
    if r * 2 > unit or (r * 2 == unit and q % 2 == 1):
        q += 1
    return q, e - 63


def main() -> None:
    rows = []
    # The documented example and doubles near the 16-digit half-way texts of several magnitudes.
    rng = random.Random(20261216)
    found = {"double": 0, "control": 0}
    for mag in range(-6, 18, 2):
        tries = 0
        while tries < 200000:
            tries += 1
            digits = str(rng.randrange(10 ** 14, 10 ** 15)) + "5"
            mid = Q(int(digits)) * Q(10) ** (mag - 15)
            d = double_of("%se%d" % (digits, mag - 15))
            x = Q(d)
            if platform_text(x) != single_text(x):
                rows.append(("double", repr(d), x, platform_text(x), single_text(x)))
                break
        else:
            continue
    for text in ["478.2696966210695", "1234567890123.125", "10000000000000.25", "0.30000000000000004",
                 "999999999999999.9", "0.1", "95.25", "2.5e-5"]:
        d = double_of(text)
        x = Q(d)
        rows.append(("double", repr(d), x, platform_text(x), single_text(x)))
    # Extended values: just below a half-way point at the 15th digit, within the 18-digit
    # rounding, including one that carries into a new leading digit.
    for text, below in [("9.999999999999995", 1), ("0.3333333333333335", 3), ("1.000000000000005e-7", 1),
                        ("12345678901234.55", 1)]:
        mid = Q(text.split("e")[0])
        if "e" in text:
            mid *= Q(10) ** int(text.split("e")[1])
        m, e = ext_nearest(mid)
        while Q(m) * Q(2) ** e >= mid:
            m -= 1
        m -= below - 1  # `below` units of the last bit below the half-way point
        x = Q(m) * Q(2) ** e
        rows.append(("ext", ext_literal(m, e), x, platform_text(x), single_text(x)))
    for kind, literal, x, p, s in rows:
        note = "" if p == s else "  // single rounding: " + s
        print('{%s, "%s"},%s' % (literal, p, note))


if __name__ == "__main__":
    main()
