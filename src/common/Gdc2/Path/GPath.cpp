// The vector engine as one translation unit: its chapters in pipeline order.
// The engine is compiled this way (not chapter by chapter) so that the hot
// paths keep their inlining across stages; see the engine's CMake target
// for the figures. README.md in this folder is the map of the chapters.
#include "GPath-01-Geometry.cpp"
#include "GPath-02-PathModel.cpp"
#include "GPath-03-Flattening.cpp"
#include "GPath-04-EdgeChains.cpp"
#include "GPath-05-AaScan.cpp"
#include "GPath-05b-AaScanRows.cpp"
#include "GPath-06-UnorderedCoverage.cpp"
#include "GPath-07-WholePixelStroke.cpp"
#include "GPath-08-SolidBrush.cpp"
#include "GPath-09-Ramp.cpp"
#include "GPath-10-LinearBrush.cpp"
#include "GPath-11-RadialBrush.cpp"
#include "GPath-12-Fill.cpp"
#include "GPath-13-KernelLevels.cpp"
