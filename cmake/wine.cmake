# Runs cross-built Windows programs under Wine with a prefix of their own.
#
# Wraps CMAKE_CROSSCOMPILING_EMULATOR so every run (tests and GoogleTest's
# discovery) uses a throwaway WINEPREFIX inside the build folder, with Wine's
# debug chatter off and no offer to install .NET or a browser engine. The
# prefix is made once, here, so parallel test runs never race to create it.
set(ZEMPELC_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${ZEMPELC_WINEPREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${CMAKE_CROSSCOMPILING_EMULATOR})
if(NOT EXISTS ${ZEMPELC_WINEPREFIX}/system.reg)
  message(STATUS "Creating the Wine prefix ${ZEMPELC_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${ZEMPELC_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wineboot failed (${rc}):\n${out}")
  endif()
endif()
