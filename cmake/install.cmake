# Installs the headers, the libraries, a CMake package and zempelc.pc.
include(CMakePackageConfigHelpers)

install(TARGETS zempelc zempelc_threads zempelc_colour zemfamily EXPORT zempelcTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zempelc DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/family/include/zemfamily DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  PATTERN zemtest.h EXCLUDE)

set(ZEMPELC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zempelc)
install(EXPORT zempelcTargets NAMESPACE zempelc:: DESTINATION ${ZEMPELC_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zempelcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zempelcConfig.cmake INSTALL_DESTINATION ${ZEMPELC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zempelcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zempelcConfig.cmake ${PROJECT_BINARY_DIR}/zempelcConfigVersion.cmake
  DESTINATION ${ZEMPELC_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so the package can be
# installed anywhere (also with cmake --install --prefix).
file(RELATIVE_PATH ZEMPELC_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zempelc.pc.in ${PROJECT_BINARY_DIR}/zempelc.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zempelc_threads.pc.in ${PROJECT_BINARY_DIR}/zempelc_threads.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zempelc_colour.pc.in ${PROJECT_BINARY_DIR}/zempelc_colour.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zempelc.pc ${PROJECT_BINARY_DIR}/zempelc_threads.pc ${PROJECT_BINARY_DIR}/zempelc_colour.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
