// The per-sample formulas of the curve conversion as plain functions. Every intermediate of one
// formula is held at extended precision and rounded to a double only where it is stored, as the
// floating-point unit the conversion was designed on did; written the plain double way, about
// one pressure text in two thousand comes out one hundredth off.
#pragma once

#include <cfloat>
#include <cmath>

#include "runtime/errors.h"

namespace pmx::calc::formula {

// π to extended precision.
inline constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Stores an extended value into a double; a finite value too large for a double is the
// platform's overflow fault rather than an infinity.
// The overflow fault for a stored double that is infinite while what it was made from is finite.
inline void CheckStored(double stored, long double source) {
  // Only an infinite double needs the second look (NaN fails the first test too).
  if (!(std::fabs(stored) <= DBL_MAX) && std::isinf(stored) && std::isfinite(source)) throw EOverflow();
}

inline double StoreDouble(long double value) {
  const double stored = static_cast<double>(value);
  CheckStored(stored, value);
  return stored;
}

// num / den, raising the platform's faults instead of giving an infinity or a NaN.
inline long double Divide(long double num, long double den) {
  if (den == 0.0L) {
    if (num == 0.0L || std::isnan(num)) throw EInvalidOp();
    throw EZeroDivide();
  }
  return num / den;
}

// Crank angle of sample i: θ = i × Δ + θ0, wrapped into [-C/2, C/2] (both ends kept).
// The cycle must be positive (the caller refuses a stroke of 0 or less).
inline double CrankAngle(int i, double delta, double theta0, int cycle) {
  double theta = StoreDouble(static_cast<long double>(i) * delta + theta0);
  const long double half = static_cast<long double>(cycle) / 2;
  while (theta > half) theta = StoreDouble(static_cast<long double>(theta) - cycle);
  while (theta < -half) theta = StoreDouble(static_cast<long double>(theta) + cycle);
  return theta;
}

// Distance of the piston from its TDC position at crank angle θ (degrees), for crank radius r and
// connecting rod L: (L + r − r·cos φ) − √(L² − (r·sin φ)²), φ = θ × π / 180 held as a double.
// A rod shorter than the crank reach puts a negative number under the root: EInvalidOp.
inline double PistonPosition(double theta, double r, double L) {
  const double phi = StoreDouble(static_cast<long double>(theta) * kPi / 180.0L);
  long double s = 0.0L, c = 0.0L;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // The x87 instruction itself, as the platform's Sin and Cos used it (|φ| ≤ 4π here, well
  // inside its range); it is also many times faster than the library's careful reduction.
  long double arg = phi;
  __asm__("fsincos" : "=t"(c), "=u"(s) : "0"(arg));
#else
  ::sincosl(phi, &s, &c);
#endif
  const long double rs = r * s;
  const long double radicand = static_cast<long double>(L) * L - rs * rs;
  if (radicand < 0.0L) throw EInvalidOp();
  return static_cast<double>((L + static_cast<long double>(r) - r * c) - std::sqrt(radicand));
}

// StoreDouble(p x 1000 in extended), done in double: a double's 53-bit significand times 1000
// (125 x 8, 7 bits) needs at most 60 bits, so the extended product is exact and storing it rounds
// once, as the double product does; a finite p whose product overflows is the overflow fault.
inline double Times1000(double p) {
  const double product = p * 1000.0;
  CheckStored(product, p);
  return product;
}

// How the pressure formula meets a step that the platform faults on (a stored value too large
// for a double, a division by zero): raising the fault, or carrying on with the infinity or NaN
// the step gives. The later steps (a product by 1000, a sum with a finite or not-a-number
// pressure, a division by a whole number) never make such a value finite again, so with
// `Propagate` a pressure that is not finite means that some step would have faulted or met a
// value that is not finite; a caller that only needs to know that skips the checks of each step.
enum class Faults : unsigned char { Raise, Propagate };

template <Faults F>
[[gnu::always_inline]] inline double Store(long double value) {
  if constexpr (F == Faults::Raise)
    return StoreDouble(value);
  else
    return static_cast<double>(value);
}

template <Faults F>
[[gnu::always_inline]] inline double StoreQuotient(double num, int den) {
  if constexpr (F == Faults::Raise)
    return StoreDouble(Divide(num, den));
  else
    return static_cast<double>(num / static_cast<long double>(den));
}

template <Faults F>
[[gnu::always_inline]] inline double StoreTimes1000(double p) {
  if constexpr (F == Faults::Raise)
    return Times1000(p);
  else
    return p * 1000.0;  // the same product, rounded once
}

// What one pressure needs besides the sample value.
struct PressureInputs {
  bool sensor = false;           // sf: the record's sensor flag
  bool floatingZero = false;     // fz
  bool rx40 = false;             // datalogger model RX40 (else RX800)
  bool meanMult2IsZero = false;  // the data set's TBL_MeanMeanCylinderMult2 is 0
  double z = 0.0, m1 = 1.0, m2 = 1.0, off = 0.0, scav = 0.0;
  int revs = 0;
};

// x / factor, the division left out for the common factor 1 (whose quotient is x exactly).
inline long double Over(long double x, double factor) { return factor == 1 ? x : x / factor; }

// Pressure of one sample value v (extended, as parsed), each step held as a double, before a
// negative pressure becomes 0. With `Faults::Raise` division by revs = 0 raises EZeroDivide
// (EInvalidOp for 0/0); with `Faults::Propagate` nothing is raised.
template <Faults F>
[[gnu::always_inline]] inline double SignedPressure(long double v, const PressureInputs& in) {
  double p;
  if (in.sensor) {
    const long double base = (Over(v - in.z, in.m1) - in.off) / in.m2;
    p = Store<F>(in.floatingZero ? base + in.scav : base);
  } else {
    p = Store<F>((Over(v - in.z, in.m1) - in.off) * in.m2);
    if (in.floatingZero) {
      if (in.meanMult2IsZero && v > 2.5L)
        p = StoreQuotient<F>(p, in.revs);
      else if (in.rx40)
        p = StoreQuotient<F>(p, in.revs);
      else
        p = StoreTimes1000<F>(p);
      p = Store<F>(static_cast<long double>(p) + in.scav);
    } else {
      p = in.rx40 ? StoreQuotient<F>(p, in.revs) : StoreTimes1000<F>(p);
    }
  }
  return p;
}

// The pressure of one sample value: negative pressures become 0.
[[gnu::always_inline]] inline double Pressure(long double v, const PressureInputs& in) {
  const double p = SignedPressure<Faults::Raise>(v, in);
  return p < 0 ? 0 : p;
}

}  // namespace pmx::calc::formula
