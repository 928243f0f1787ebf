// Raw geometry fuzzer: the input bytes are one path in a compact outline
// form, filled into a 1 x 1 and a 7 x 5 guard surface.
//
// Byte 0, flags:
//   bit 0     fill rule (0 even-odd, 1 non-zero)
//   bit 1     whole-pixel fill when set, anti-aliased otherwise
//   bits 2-4  coordinate scale: 1/16, 1/64, 1/1024, 1/4, 1, 8, 256, 512
//             (256 reaches the coordinate range's edge, 512 crosses it)
//   bits 5-6  brush: checking brush only, solid, linear, radial
//   bit 7     the surfaces start flush after their guard page (else they end
//             flush before it) and carry row padding
// Then records until the input ends: a tag byte (bits 0-1: move, line,
// quadratic, cubic; bit 2: Close after it) and the segment's points, each
// two little-endian int16 (x, y) times the scale. A short last record is
// dropped.
//
// Every fill runs with a CheckBrush first, then with the real brush, which
// may change only pixels a span covered; guards and padding are checked.
#include <memory>

#include "fuzz/FuzzCommon.h"

namespace
{

const double kScales[] = {1.0 / 16, 1.0 / 64, 1.0 / 1024, 0.25, 1.0, 8.0, 256.0, 512.0};

int16_t Le16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

// Crossing-table rows or entries one input's flattening may make, at most
// (about 0.2 us each under the sanitizers).
const double kMaxTableRows = 2e6;

// The rows or entries a flattening of p can make, from above: twice the
// vertical travel of its control points (a figure's closing line travels at
// most as far as the figure) and 12 per chain, at most three chains per
// segment; 0 when a segment ends beyond the coordinate range, as such a
// path is refused before any table is made.
double TableRowsAtMost(GPath &p)
{
    double travel = 0, last = 0, chains = 2;
    bool have = false;
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
    {
        chains += 3;
        GPointF *e = s->Last();
        if (e && (fabs(e->x) > kMaxCoord || fabs(e->y) > kMaxCoord))
            return 0;
        for (int i = 0; i < s->Points; i++)
        {
            if (have)
                travel += fabs(s->Point[i].y - last);
            last = s->Point[i].y;
            have = true;
        }
    }
    return 2 * travel + 12 * chains;
}

void FillInto(GPath &p, int w, int h, bool start, int brushKind, uint32_t colour)
{
    GuardSurface s;
    if (!s.Make(w, h, 32, start ? 4 : 0, start ? GuardSurface::FlushStart : GuardSurface::FlushEnd))
        return;
    s.Fill(colour);
    std::vector<uint8_t> before(s.Size());
    s.CopyPixels(before.data());

    CheckBrush check(&s);
    p.Fill(s.Surface(), check);
    CheckGuards(s, "a fill with the checking brush");
    CheckNoAsserts("a fill with the checking brush");
    if (!brushKind)
        return;

    GBlendStop stops[3] = {{0.0, colour | 0xFF000000u}, {0.5, colour ^ 0x00FFFFFFu}, {1.0, colour >> 8}};
    GPointF a(0.5, 1.0), b(6.0, 4.5);
    std::unique_ptr<GBrush> brush;
    if (brushKind == 1)
        brush.reset(new GSolidBrush(colour));
    else if (brushKind == 2)
        brush.reset(new GLinearBlendBrush(a, b, 3, stops));
    else
        brush.reset(new GRadialBlendBrush(a, b, 3, stops));
    p.Fill(s.Surface(), *brush);
    CheckGuards(s, "a fill");
    CheckNoAsserts("a fill");
    CheckOnlyTouched(s, before, check.Touched, "a fill");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TestHook_QuietAsserts(true);
    FuzzListCallers();
    return 0;
}

namespace
{

void RunInput(const uint8_t *data, size_t size)
{
    TestHook_ClearAsserts();
    uint8_t flags = data[0];
    double scale = kScales[(flags >> 2) & 7];
    int brushKind = (flags >> 5) & 3;
    bool start = (flags & 0x80) != 0;

    GPath p(!(flags & 2));
    p.FillRule = flags & 1;
    size_t i = 1;
    while (i < size)
    {
        uint8_t tag = data[i++];
        int kind = tag & 3;
        int n = kind == 3 ? 3 : kind == 2 ? 2 : 1;
        if (i + (size_t)n * 4 > size)
            break;
        GPointF q[3];
        for (int k = 0; k < n; k++, i += 4)
            q[k] = GPointF(Le16(data + i) * scale, Le16(data + i + 2) * scale);
        switch (kind)
        {
        case 0: p.MoveTo(q[0]); break;
        case 1: p.LineTo(q[0]); break;
        case 2: p.QuadBezierTo(q[0], q[1]); break;
        default: p.CubicBezierTo(q[0], q[1], q[2]); break;
        }
        if (tag & 4)
            p.Close();
    }

    // The first fill flattens the path. Near the range's edge a path may
    // need crossing tables up to the engine's budget (2^24 whole-pixel
    // entries, seconds under the sanitizers): a path in range whose tables
    // may hold more than kMaxTableRows rows or entries is not filled.
    if (TableRowsAtMost(p) > kMaxTableRows)
        return;
    uint32_t colour = 0x80000000u ^ (uint32_t)size * 0x9E3779B1u;
    FillInto(p, 1, 1, start, brushKind, colour);
    FillInto(p, 7, 5, start, brushKind, colour);
    TestHook_ClearAsserts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzRunInput(data, size, [&] { RunInput(data, size); });
    return 0;
}
