# Installation: what a program outside this tree builds against and loads.
#
#   <prefix>/lib/vurori.so, <prefix>/lib/dozuzozido.so
#   <prefix>/include/gelskin/   host/..., GPath.h, GelSkin.h; a consumer adds
#                               this folder to its include path and writes
#                               #include "host/Host.h", as the tree does
#   <prefix>/bin/gallery
#   <prefix>/lib/cmake/GelSkin/ find_package(GelSkin): GelSkin::vurori and
#                               GelSkin::dozuzozido
#   <prefix>/lib/pkgconfig/     gelskin-host.pc, gelskin.pc (variable plugin)
#
# Every installed file finds the others relative to itself, so the tree can
# be moved or packaged under another prefix. `cpack -G DEB` in the build
# folder makes the Debian package gelskin_<version>_<arch>.deb (prefix /usr).
include(CMakePackageConfigHelpers)

set(GELSKIN_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/gelskin)
set(GELSKIN_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/GelSkin)
set(GELSKIN_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The plug-in finds the host library beside it when it is not loaded yet
# (a program that links the plug-in without linking vurori.so itself).
set_target_properties(dozuzozido PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS vurori dozuzozido EXPORT GelSkinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host DESTINATION ${GELSKIN_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/src/common/Gdc2/Path/GPath.h ${PROJECT_SOURCE_DIR}/skin/GelSkin.h
  DESTINATION ${GELSKIN_INCLUDEDIR})

# --- CMake package -----------------------------------------------------------
install(EXPORT GelSkinTargets NAMESPACE GelSkin:: DESTINATION ${GELSKIN_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/GelSkinConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/GelSkinConfig.cmake ${PROJECT_BINARY_DIR}/GelSkinConfigVersion.cmake
  DESTINATION ${GELSKIN_CMAKEDIR})

# --- pkg-config ----------------------------------------------------------------
# The prefix is written relative to the .pc file's own folder (${pcfiledir}).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR must be relative to the prefix for a relocatable install")
endif()
file(RELATIVE_PATH GELSKIN_PC_TO_PREFIX /p/${GELSKIN_PKGCONFIGDIR} /p)
string(REGEX REPLACE "/$" "" GELSKIN_PC_TO_PREFIX "${GELSKIN_PC_TO_PREFIX}")
foreach(pc gelskin-host gelskin)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${GELSKIN_PKGCONFIGDIR})
endforeach()

# --- Debian package -------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gelskin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Gel skin developers <gelskin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gel skin plug-in, its 2D vector engine and a stand-in host library")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "dozuzozido.so paints push buttons, combo boxes and list column headers in a
glossy gel look through its own anti-aliased vector engine. vurori.so is a
stand-in for the host toolkit that loads it. With the headers, a CMake
package, pkg-config files and the gallery program.")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Real text needs a font that fontconfig finds; without one the host draws
# box text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
# The Qt style plug-ins go where Debian's Qt loads them from (component
# qtstyle-system, qtstyle/CMakeLists.txt), not under /usr/lib/qtN.
if(SKIN_QT_SYSTEM_PLUGINS)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};qtstyle-system;/")
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/qtstyle/PackageLayout.cmake)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
The gel Qt style (libgelstyle.so for Qt 6 and Qt 5) makes any Qt Widgets
program started with -style gel wear the look.")
endif()
include(CPack)
