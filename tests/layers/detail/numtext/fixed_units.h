// A layer's header whose inline forms keep their steps in the layer's detail namespace.
#pragma once

namespace pmx::numtext {
namespace detail {
inline constexpr int kHundred = 100;
}  // namespace detail

inline int Hundredths(int whole) { return whole * detail::kHundred; }
}  // namespace pmx::numtext
