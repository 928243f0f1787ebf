# Run by CPack after staging the package's files: the Qt style plug-ins of
# the prefix layout (lib/qt6, lib/qt5) are dropped, the copies where the
# system's Qt looks stay.
file(GLOB dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/qt6"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/qt5")
foreach(d ${dirs})
  message(STATUS "package: leaving out ${d}")
  file(REMOVE_RECURSE ${d})
endforeach()
