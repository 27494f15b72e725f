# Compiles the project as MSVC would see it, with clang-cl in MSVC mode
# (x86_64-pc-windows-msvc: _MSC_VER without __GNUC__, LLP64, the Microsoft
# ABI, cl-style options and CMake's MSVC branch), for the MSVC-mode check
# (tests/packaging/check_msvc.sh). There is no MSVC runtime or Windows SDK here, so the
# headers are MinGW-w64's (C library, libstdc++) through -imsvc, with
# cmake/msvc/mingw-headers.h forced in; objects are made, nothing is linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZEMPELC_LLVM_HINTS /usr/lib/llvm-19/bin /usr/lib/llvm-18/bin /usr/lib/llvm-17/bin /usr/lib/llvm-16/bin
    /usr/lib/llvm-15/bin /usr/lib/llvm-14/bin)
find_program(CMAKE_C_COMPILER NAMES clang-cl HINTS ${ZEMPELC_LLVM_HINTS} REQUIRED)
set(CMAKE_CXX_COMPILER ${CMAKE_C_COMPILER})
get_filename_component(llvm_bin ${CMAKE_C_COMPILER} DIRECTORY)
find_program(CMAKE_AR NAMES llvm-lib HINTS ${llvm_bin} ${ZEMPELC_LLVM_HINTS} REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link HINTS ${llvm_bin} ${ZEMPELC_LLVM_HINTS})
find_program(CMAKE_RC_COMPILER NAMES llvm-rc HINTS ${llvm_bin} ${ZEMPELC_LLVM_HINTS})
find_program(CMAKE_MT NAMES llvm-mt HINTS ${llvm_bin} ${ZEMPELC_LLVM_HINTS})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
# Compiler checks make a static library: there is nothing to link against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ZEMPELC_MINGW_SYSROOT /usr/x86_64-w64-mingw32 CACHE PATH "MinGW-w64 headers for the MSVC-mode check")
file(GLOB ZEMPELC_MINGW_CXX_DIRS LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
list(SORT ZEMPELC_MINGW_CXX_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET ZEMPELC_MINGW_CXX_DIRS 0 cxx)
if(NOT EXISTS ${ZEMPELC_MINGW_SYSROOT}/include/_mingw.h OR NOT EXISTS ${cxx}/cstdint)
  message(FATAL_ERROR "no MinGW-w64 headers (Debian packages mingw-w64-x86-64-dev, g++-mingw-w64-x86-64-posix)")
endif()
set(shim ${CMAKE_CURRENT_LIST_DIR}/mingw-headers.h)
set(CMAKE_C_FLAGS_INIT "-imsvc ${ZEMPELC_MINGW_SYSROOT}/include /FI${shim}")
set(CMAKE_CXX_FLAGS_INIT "-imsvc ${cxx} -imsvc ${cxx}/x86_64-w64-mingw32 -imsvc ${ZEMPELC_MINGW_SYSROOT}/include /FI${shim}")
# What clang-cl accepts as extensions but MSVC refuses in C++17.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Werror=vla -Werror=gnu-statement-expression -Werror=c++20-designator")
set(CMAKE_RC_FLAGS_INIT "-I ${ZEMPELC_MINGW_SYSROOT}/include")

# ZEMPELC_MSVC_PLAIN=ON: the sources see no __clang__ either, so they take
# the branches written for MSVC itself (cmake/msvc/plain.cmake).
option(ZEMPELC_MSVC_PLAIN "Hide __clang__ from the sources in the MSVC-mode check" OFF)
if(ZEMPELC_MSVC_PLAIN)
  set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/plain.cmake)
endif()
