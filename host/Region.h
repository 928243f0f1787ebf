// GRegion - an integer rectangle with inclusive edges.
//
// A region (x1, y1, x2, y2) covers the pixels x1..x2 and y1..y2, so its width
// X() is x2 - x1 + 1. Nothing keeps x1 <= x2: an inverted region is empty
// (Valid() false) and the surface operations draw nothing for it.
//
// The arithmetic (X(), Y(), Offset, Size) wraps around modulo 2^32 like the
// machine's int instead of overflowing, so no edge values are undefined;
// within the int range the results are the plain ones.
#ifndef HOST_REGION_H
#define HOST_REGION_H

#include "Export.h"

class HOST_API GRegion
{
public:
    int x1, y1, x2, y2;

    GRegion() : x1(0), y1(0), x2(-1), y2(-1) {}
    GRegion(int X1, int Y1, int X2, int Y2) : x1(X1), y1(Y1), x2(X2), y2(Y2) {}

    int X() const { return Wrap((unsigned)x2 - (unsigned)x1 + 1u); }
    int Y() const { return Wrap((unsigned)y2 - (unsigned)y1 + 1u); }
    bool Valid() const { return x1 <= x2 && y1 <= y2; }

    void Set(int X1, int Y1, int X2, int Y2) { x1 = X1; y1 = Y1; x2 = X2; y2 = Y2; }
    void ZOff(int w, int h) { x1 = 0; y1 = 0; x2 = w; y2 = h; }

    // Adds dx to x1 and x2, dy to y1 and y2.
    void Offset(int dx, int dy)
    {
        x1 = Wrap((unsigned)x1 + (unsigned)dx); x2 = Wrap((unsigned)x2 + (unsigned)dx);
        y1 = Wrap((unsigned)y1 + (unsigned)dy); y2 = Wrap((unsigned)y2 + (unsigned)dy);
    }
    // Moves every edge inwards: x1 += dx, y1 += dy, x2 -= dx, y2 -= dy.
    void Size(int dx, int dy)
    {
        x1 = Wrap((unsigned)x1 + (unsigned)dx); y1 = Wrap((unsigned)y1 + (unsigned)dy);
        x2 = Wrap((unsigned)x2 - (unsigned)dx); y2 = Wrap((unsigned)y2 - (unsigned)dy);
    }
    // Clamps each edge into b (x1 = max(x1, b->x1), x2 = min(x2, b->x2), and
    // so for y): the result lies inside b, or is inverted when the two do not
    // meet. A null b changes nothing.
    void Bound(const GRegion *b);
    // True when the point lies inside (edges included).
    bool Overlap(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }

    bool operator==(const GRegion &r) const { return x1 == r.x1 && y1 == r.y1 && x2 == r.x2 && y2 == r.y2; }
    bool operator!=(const GRegion &r) const { return !(*this == r); }

private:
    // The int whose bits are u (two's complement), without an out-of-range
    // conversion.
    static int Wrap(unsigned u) { return u <= 0x7FFFFFFFu ? (int)u : -(int)(~u) - 1; }
};

#endif
