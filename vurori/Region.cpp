// GRegion - the out-of-line part of the integer rectangle.
#include "host/Region.h"

void GRegion::Bound(const GRegion *b)
{
    if (!b)
        return;
    if (x1 < b->x1) x1 = b->x1;
    if (y1 < b->y1) y1 = b->y1;
    if (x2 > b->x2) x2 = b->x2;
    if (y2 > b->y2) y2 = b->y2;
}
