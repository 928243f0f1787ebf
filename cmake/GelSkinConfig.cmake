# find_package(GelSkin 1.0 CONFIG REQUIRED) gives two imported targets:
#
#   GelSkin::vurori      the host library and the headers of the host interface,
#                        the engine and the skin (#include "host/Host.h",
#                        "GPath.h", "GelSkin.h")
#   GelSkin::dozuzozido  the skin plug-in. A host loads it at run time,
#                        dlopen("$<TARGET_FILE:GelSkin::dozuzozido>"); a program
#                        that uses the engine's classes directly links it.
include("${CMAKE_CURRENT_LIST_DIR}/GelSkinTargets.cmake")
