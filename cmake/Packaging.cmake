# Debian packages through CPack (cpack -G DEB in the build folder):
#   s3dropvane     the reporter and vxarc, with their manual pages
#   libvxcore-dev  the framework for programs built on it: headers, static
#                  library, CMake package and pkg-config file
# Both install under /usr. The libraries the programs load are declared
# here rather than computed, so the package does not depend on the build
# machine's tools; the package test checks them against the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME s3dropvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The S3Dropvane developers")
set(VX_PACKAGE_MAINTAINER "The S3Dropvane developers <maintainers@s3dropvane.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL reporter dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)

set(CPACK_DEBIAN_REPORTER_PACKAGE_NAME s3dropvane)
set(CPACK_DEBIAN_REPORTER_PACKAGE_SECTION utils)
string(CONCAT CPACK_COMPONENT_REPORTER_DESCRIPTION
  "Crash reporter that uploads crash reports to an S3 bucket\n"
  "S3Dropvane packs the minidump, description and log of a crashed program\n"
  "into a .vxarc archive and uploads it to an S3 bucket with a signed PUT.\n"
  "vxarc creates, lists, extracts and checks such archives.")
# libdw resolves symbols in crash reports; it is opened only when present.
set(CPACK_DEBIAN_REPORTER_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libgcc-s1, libstdc++6 (>= 12), zlib1g, libssl3, libcurl4, libjemalloc2, libdeflate0")
set(CPACK_DEBIAN_REPORTER_PACKAGE_RECOMMENDS "libdw1")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvxcore-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
  "Application framework with crash capture (development files)\n"
  "The vxcore framework as a static library with its headers, a CMake package\n"
  "(find_package(vxcore), target vxcore::vxcore) and a pkg-config file.\n"
  "Programs built on it send their crash reports through S3Dropvane.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "s3dropvane (= ${PROJECT_VERSION}), zlib1g-dev, libssl-dev (>= 3), libcurl4-openssl-dev | libcurl-dev, libjemalloc-dev, libdeflate-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "libdw1")

include(CPack)
