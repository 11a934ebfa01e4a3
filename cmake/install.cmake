# Install rules: the header, the library with its SONAME links, a CMake
# package (find_package(kova) gives kova::kova) and kova.pc for pkg-config.
# Every installed path is relative to the prefix, so that
# `cmake --install --prefix DIR` places a tree that works wherever it is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KOVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kova)

install(TARGETS kova EXPORT kovaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/kova.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT kovaTargets NAMESPACE kova:: DESTINATION ${KOVA_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/kovaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  cmake/kovaConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/kovaConfigVersion.cmake
  DESTINATION ${KOVA_CMAKE_DIR})

# kova.pc finds the prefix from its own place, ${pcfiledir}.
set(KOVA_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KOVA_PC_TO_PREFIX /prefix/${KOVA_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" KOVA_PC_TO_PREFIX "${KOVA_PC_TO_PREFIX}")
configure_file(cmake/kova.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kova.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kova.pc DESTINATION ${KOVA_PC_DIR})
