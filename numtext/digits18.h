// The platform's float-to-decimal step, shared by the general and the pattern formats.
#pragma once

namespace pmx::numtext::detail {

// |value| reduced to 18 significant decimal digits: digits[0..17] with |value| ~
// d0.d1d2...d17 x 10^exp10. For a finite value that is not zero.
struct Digits18 {
  char digits[18];
  int exp10;
};

Digits18 ToDigits18(long double magnitude);

}  // namespace pmx::numtext::detail
