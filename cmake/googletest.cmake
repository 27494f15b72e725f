# GoogleTest for cross builds: there is no GoogleTest built for the target on
# this machine, so it is built here from the sources Debian's googletest
# package ships (a static library, no install rules). Every later
# find_package(GTest) in the project is answered with these targets.
include(FetchContent)
set(ZEMPELC_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${ZEMPELC_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZEMPELC_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Windows threads inside GoogleTest, as its headers assume when they are used.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
FetchContent_Declare(GTest SOURCE_DIR ${ZEMPELC_GTEST_SOURCE_DIR} SYSTEM OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
