# Runs cross-built Windows programs under Wine with a prefix of their own.
#
# Replaces CMAKE_CROSSCOMPILING_EMULATOR (the wine binary) by a script in the
# build folder that uses a throwaway WINEPREFIX there, turns Wine's debug
# output off, declines the .NET and browser-engine installers and keeps the
# Wine session detached from the tests' output (see cmake/wine-run.sh.in).
# The prefix is made here, once, so parallel test runs never race to create it.
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 ZEMPELC_WINE)
get_filename_component(wine_dir ${ZEMPELC_WINE} DIRECTORY)
find_program(ZEMPELC_WINESERVER NAMES wineserver wineserver64 HINTS ${wine_dir} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZEMPELC_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

if(NOT EXISTS ${ZEMPELC_WINEPREFIX}/system.reg)
  message(STATUS "Creating the Wine prefix ${ZEMPELC_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${ZEMPELC_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wineboot failed (${rc}):\n${out}")
  endif()
endif()
