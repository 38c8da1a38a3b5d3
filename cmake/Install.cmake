# What `cmake --install` puts under the prefix, in two components:
#   reporter  S3Dropvane, vxarc, their manual pages and the documentation
#   dev       the framework: headers under include/vxcore (Core/...), the
#             static library, the CMake package vxcore (vxcore::vxcore) and
#             the pkg-config file vxcore.pc
# Every path is relative to the prefix, so an installed tree can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vxcore)

install(TARGETS S3Dropvane vxarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT reporter)
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/S3Dropvane.1 ${CMAKE_SOURCE_DIR}/docs/man/vxarc.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT reporter)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/ARCHITECTURE.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/s3dropvane COMPONENT reporter)

install(TARGETS vxcore EXPORT vxcoreTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The platform implementation stays inside the library.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Src/Core/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxcore/Core COMPONENT dev
  FILES_MATCHING PATTERN "*.h"
  PATTERN "Posix" EXCLUDE PATTERN "Win32" EXCLUDE)
install(EXPORT vxcoreTargets NAMESPACE vxcore:: DESTINATION ${VX_CMAKE_PACKAGE_DIR}
  COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vxcoreConfig.cmake.in
  ${CMAKE_BINARY_DIR}/vxcoreConfig.cmake INSTALL_DESTINATION ${VX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/vxcoreConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/vxcoreConfig.cmake ${CMAKE_BINARY_DIR}/vxcoreConfigVersion.cmake
  DESTINATION ${VX_CMAKE_PACKAGE_DIR} COMPONENT dev)
# The .pc file finds the prefix from its own folder.
file(RELATIVE_PATH VX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VX_PC_TO_PREFIX "${VX_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/vxcore.pc.in ${CMAKE_BINARY_DIR}/vxcore.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vxcore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)
