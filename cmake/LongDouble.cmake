# The pressure conversion rounds in long double and its results (the export files) depend on the
# x87 80-bit extended format (64-bit mantissa), as GCC and mingw-w64 have it on x86. A compiler
# whose long double is another format (MSVC's is the 64-bit double; ARM's the 128-bit quad) would
# change exported values, so such a build stops here, at configure time, rather than later at the
# static_assert in numtext/fixed_str_to_x.h.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#include <cfloat>
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384, "x87 80-bit long double");
int main() { return 0; }
]=] PMX_LONG_DOUBLE_IS_X87_EXTENDED)
if(NOT PMX_LONG_DOUBLE_IS_X87_EXTENDED)
  message(FATAL_ERROR
    "long double of ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} for ${CMAKE_SYSTEM_PROCESSOR} "
    "is not the x87 80-bit extended format (64-bit mantissa); the conversion's results would change. "
    "Build with GCC or clang for x86/x86_64 (on Windows: mingw-w64), not MSVC.")
endif()
