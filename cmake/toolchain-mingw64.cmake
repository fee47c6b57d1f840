# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (packages mingw-w64 and
# g++-mingw-w64-x86-64-posix). The "posix" compilers are the ones with std::thread and std::mutex
# (over winpthreads). Their long double is the x87 80-bit format, as the conversion needs.
# Programs are linked statically against the GCC runtime and winpthreads, so an .exe runs with no
# DLL beside it; tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PMX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PMX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PMX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PMX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PMX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libgcc, libstdc++ and winpthread as static libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run under wine (ctest, the export check).
find_program(PMX_WINE wine)
if(PMX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PMX_WINE})
endif()
