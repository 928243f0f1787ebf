// The vector engine, one source unit.
//
// Overview
// ========
//
// A path is built from segments (path model), flattened into one point array
// in which each curve is 24 samples and each figure is closed (flattening),
// and cut into y-monotone edge chains (edge chains). Each chain computes its
// crossings with every sample row once, when it is made:
//   anti-aliased  four sub-scanlines per pixel row, y = i / 4
//   whole-pixel   one sample per row, at its centre y = r + 0.5
// A fill (scan conversion) walks the sample rows with an active list of
// chains, orders the crossings of each sub-scanline, turns pairs of crossings
// into coverage counts 0..16 per pixel (a 4 x 4 grid) and hands each pixel
// row to a brush as one span (GBrush::GRopArgs). The brushes (solid, linear,
// radial) blend their colour into 32-bit pixels through the host's
// divide-by-255 table.
//
// Sections, in pipeline order: host glue, geometry, path model, flattening,
// edge chains, scan conversion, brushes.
#include "GPath.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <new>

// Host glue
// =========
//
// Reported checks: the text and the line number are part of the report and
// stay fixed however this file is edited, so each check names its line as a
// constant beside it; never __LINE__. A check that holds reports nothing, so
// the host is called only for one that fails (many checks sit in loops).
static const char *const kSourcePath = "src/common/Gdc2/Path/GPath";

#define GPATH_CHECK(cond, text, line) \
    ((cond) ? (void)0 : _kiv_assert(false, (text), kSourcePath, (line)))

// Quarter index of a coordinate: trunc((v + 0.125 + 1e-8) * 4). It places
// sub-scanlines (y) and quarter-pixel columns (x). The 1e-8 nudge is part of
// the result, not a tolerance: values a hair below a half step go up. Only
// called on coordinates inside the engine's range (|v| <= kMaxCoord), where
// the product fits an int.
static inline int QuarterIndex(double v)
{
    return (int)((v + 0.125 + 1e-8) * 4.0);
}

// Truncation toward zero that saturates instead of overflowing: NaN gives 0,
// values beyond the int range give INT_MIN or INT_MAX. For values inside the
// range it equals (int)v.
static inline int TruncSat(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return (int)v;
}

// Fragments of this unit, in pipeline order.
#include "GPathGeometry.inc"
#include "GPathModel.inc"
#include "GPathScan.inc"
#include "GPathBrush.inc"
