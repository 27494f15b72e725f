# Release packages with CPack: on Linux a .tar.gz and a .deb, from the 64-bit
# Windows (MinGW) build a .zip. Each holds what `cmake --install` installs:
# the libraries, the tool, headers, CMake package and zempelc.pc, plus the
# licence and changelog; the Windows one also the MSVC-style import
# libraries, zempelc.def and a short README. `cpack` in the build folder
# makes them.
if(WIN32)
  install(FILES ${ZEMPELC_MSVC_IMPORT_LIBS} ${ZEMPELC_DEFS} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/README.txt
    DESTINATION .)
  # The tool links libpng and zlib in when they were built for the target.
  foreach(lib libpng zlib)
    if(ZEMPELC_MINGW_PREFIX AND EXISTS ${ZEMPELC_MINGW_PREFIX}/share/doc/${lib}/LICENSE)
      install(FILES ${ZEMPELC_MINGW_PREFIX}/share/doc/${lib}/LICENSE DESTINATION licences RENAME ${lib}.txt)
    endif()
  endforeach()
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zempelc)
set(CPACK_PACKAGE_VENDOR "the zempelc developers")
set(CPACK_PACKAGE_CONTACT "the zempelc developers <zempelc@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zempelc-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME zempelc-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
  # zempelc_1.0.0_amd64.deb, installed under /usr, runtime and development
  # files in one package; dependencies from dpkg-shlibdeps.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # The extended description under the summary line.
  string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Expand (pixel replication), Transpose, Sample (decimation, 8 and 16 bit) and"
    "Spatial average (block averaging) on whole images and windows, with a flat C"
    "API, exact geometry and documented status codes. The package holds the"
    "shared libraries libzempelc, libzempelc_threads, libzempelc_colour (interleaved"
    "colour pixels) and libzemfamily, their"
    "headers, a CMake package, pkg-config files and the zempelc command-line tool.")
endif()
include(CPack)
