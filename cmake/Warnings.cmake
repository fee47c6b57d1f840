# Warnings for our own targets. Applied per target through pmx_warnings so that third-party
# headers included as SYSTEM stay quiet.
add_library(pmx_warnings INTERFACE)
target_compile_options(pmx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
# clang's -Wconversion also takes in sign conversions, which GCC keeps apart; the same set on both.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(pmx_warnings INTERFACE -Wno-sign-conversion)
endif()
# GCC 12 at -O3 (the Release configuration) warns falsely inside the standard library's own code:
# -Wrestrict on concatenating a literal with a std::string (GCC bug 105329) and -Warray-bounds on
# std::vector::insert of a byte range. No change of ours can avoid them. Off for that compiler in
# that configuration only; the presets and CI (RelWithDebInfo, Debug) keep both warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(pmx_warnings INTERFACE "$<$<CONFIG:Release>:-Wno-restrict;-Wno-array-bounds>")
endif()
if(PMX_WERROR)
  target_compile_options(pmx_warnings INTERFACE -Werror)
endif()

