// GRegion - an integer rectangle with inclusive edges.
//
// A region (x1, y1, x2, y2) covers the pixels x1..x2 and y1..y2, so its width
// X() is x2 - x1 + 1. Nothing keeps x1 <= x2: an inverted region is empty
// (Valid() false) and the surface operations draw nothing for it.
#ifndef HOST_REGION_H
#define HOST_REGION_H

#include "Export.h"

class HOST_API GRegion
{
public:
    int x1, y1, x2, y2;

    GRegion() : x1(0), y1(0), x2(-1), y2(-1) {}
    GRegion(int X1, int Y1, int X2, int Y2) : x1(X1), y1(Y1), x2(X2), y2(Y2) {}

    int X() const { return x2 - x1 + 1; }
    int Y() const { return y2 - y1 + 1; }
    bool Valid() const { return x1 <= x2 && y1 <= y2; }

    void Set(int X1, int Y1, int X2, int Y2) { x1 = X1; y1 = Y1; x2 = X2; y2 = Y2; }
    void ZOff(int w, int h) { x1 = 0; y1 = 0; x2 = w; y2 = h; }

    // Adds dx to x1 and x2, dy to y1 and y2.
    void Offset(int dx, int dy) { x1 += dx; x2 += dx; y1 += dy; y2 += dy; }
    // Moves every edge inwards: x1 += dx, y1 += dy, x2 -= dx, y2 -= dy.
    void Size(int dx, int dy) { x1 += dx; y1 += dy; x2 -= dx; y2 -= dy; }
    // Clamps each edge into b: the result lies inside b (it may be inverted).
    void Bound(const GRegion *b);
    // True when the point lies inside (edges included).
    bool Overlap(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }

    bool operator==(const GRegion &r) const { return x1 == r.x1 && y1 == r.y1 && x2 == r.x2 && y2 == r.y2; }
    bool operator!=(const GRegion &r) const { return !(*this == r); }
};

#endif
