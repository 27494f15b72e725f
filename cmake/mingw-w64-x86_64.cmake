# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64) and runs the built programs under Wine (wine64).
#
# The posix thread model is used so the C++ standard thread library is
# complete; the compiler runtime (libgcc, libstdc++, winpthread) is linked
# statically into every DLL and program, so the binaries need no MinGW DLLs
# beside them. Only the 64-bit target is covered.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZEMPELC_MINGW_TRIPLE x86_64-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 tools")
set(CMAKE_C_COMPILER ${ZEMPELC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMPELC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMPELC_MINGW_TRIPLE}-windres)

# Headers and libraries come from the target's sysroot only; host programs
# (cmake, the emulator) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEMPELC_MINGW_TRIPLE})
# Libraries built for the target here (libpng from .ci/mingw-png).
set(ZEMPELC_MINGW_PREFIX "" CACHE PATH "Extra prefix with libraries built for the target")
if(ZEMPELC_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZEMPELC_MINGW_PREFIX})
endif()
# The runtime comes linked in; so does zlib (Debian's libz-mingw-w64-dev),
# not zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Runs the test programs (and GoogleTest's discovery) on this machine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZEMPELC_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(ZEMPELC_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMPELC_WINE})
  endif()
endif()
