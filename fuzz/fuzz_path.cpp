// Path fuzzer: the input is a program of path operations run against one
// GPath and one guard surface.
//
// Operations: every construction operation of GPath in both forms, Close,
// DeleteSeg, Empty, Transform, Flatten, Unflatten, Fill with each brush
// (solid, linear, radial, a gradient without enough stops, a checking brush
// that refuses Start), Stroke, long generated runs of segments (zigzags,
// spirals, empty contours, stacked shapes), hand-made edge chains, the
// geometry helpers, the curve samplers, the debug switches and a change of
// target surface (0 x 0 up to 1 x 100000 and 4096 x 4096, 8 to 32 bits,
// with and without row padding, flush against a guard page at its end or
// its start). Coordinates come from ordinary ranges and from kHostile.
//
// Checked after every operation: no sanitizer report, no guard page or row
// padding touched, no consistency check reported. Each fill first runs with
// a CheckBrush (span protocol, spans inside their row, counts <= 16) and then
// with the real brush, which may change only pixels the spans covered. A
// path flattened from a non-finite point or a point beyond kMaxCoord, or
// filled with a non-finite translation, draws nothing. Where they hold, the
// fuzzer also checks that a path gives the same pixels in a W x H surface
// and in a larger one cropped back, and that a far-away closed contour
// (far above or below, inside the path's columns) changes no pixel.
#include <algorithm>
#include <climits>
#include <memory>

#include "fuzz/FuzzCommon.h"

namespace
{

struct Dim
{
    int w, h;
};

// Target sizes: empty and degenerate, small, non-square, the 16-bit and
// quarter-step width edges, long thin strips and one large square.
const Dim kDims[] = {
    {0, 0}, {1, 0}, {0, 1}, {-1, 5}, {1, 1}, {2, 2}, {3, 1}, {7, 5}, {5, 7}, {16, 16}, {17, 9}, {31, 33},
    {64, 48}, {64, 48}, {64, 48}, {100, 3}, {1, 100000}, {100000, 1}, {8191, 1}, {8192, 1}, {32767, 1},
    {32768, 2}, {65535, 1}, {65536, 1}, {255, 256}, {4096, 4096},
};
const int kDimCount = (int)(sizeof(kDims) / sizeof(kDims[0]));
const int kDepths[] = {32, 32, 32, 32, 24, 16, 8};
const int kPads[] = {0, 0, 4, 12, 1, 3, 64};

// Fills whose surface is at most this big are checked pixel by pixel.
const size_t kSnapshotMax = (size_t)1 << 20;
// Upper limits per input, to keep one input's time bounded: operations,
// segments, and work. A unit of work is about what computing one crossing
// or stepping one chain over one sub-scanline costs, some 0.1 us under the
// sanitizers (0.2 us for flattening); an input may spend kMaxWork units,
// half a second to a second, inside a run's 2 s per input also on a slower
// machine, and enough for one anti-aliased path at the budget's edge. Before an operation its cost is bounded from above (WorkOf...);
// an operation that does not fit is skipped, and afterwards what it really
// took is counted. This bounds the fuzzer's own work, not the engine: a
// path may be as large as the engine's budget allows, but a whole-pixel
// path near that budget (2^24 table entries, about 2 s under the
// sanitizers) does not fit one input and is left to the unit tests.
const int kMaxOps = 256;
const int kMaxSegments = 1 << 16;
const long long kMaxWork = 5000000;
// A fill of a path not yet flattened whose flattening costs up to this much
// is left to flatten the path itself; a larger one is flattened first (as
// the Flatten operation), so that the scan's cost is known before it runs.
const long long kFlattenInFill = 1 << 16;
// Work units per span pixel and per surface pixel written or compared.
const int kPixelsPerUnit = 4;
// Work of one chain made, sorted and checked by a flattening, or ordered
// and passed over by a fill; of one segment read by a flattening.
const int kChainWork = 32;
const int kSegmentWork = 4;

double Finite(double v) { return isfinite(v) ? v : 0.0; }

// Copies every segment of src onto dst with the point forms (no closing).
void CopySegments(GPath &src, GPath &dst)
{
    for (GSeg *s = src.Segs.First(); s; s = src.Segs.Next())
    {
        switch (s->Type)
        {
        case SegMove: dst.MoveTo(s->Point[0]); break;
        case SegLine: dst.LineTo(s->Point[0]); break;
        case SegQuad: dst.QuadBezierTo(s->Point[0], s->Point[1]); break;
        case SegCubic: dst.CubicBezierTo(s->Point[0], s->Point[1], s->Point[2]); break;
        }
    }
    dst.FillRule = src.FillRule;
    dst.Transform(src.Mat);
}

// Prints the path as code, for the report of a failed check.
void DumpPath(GPath &p, const char *name)
{
    fprintf(stderr, "GPath %s(%s); %s.FillRule = %d; // Mat %.17g %.17g\n", name, p.Aa ? "true" : "false", name,
            p.FillRule, p.Mat.m[0], p.Mat.m[1]);
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
    {
        static const char *kOps[] = {"MoveTo", "LineTo", "QuadBezierTo", "CubicBezierTo"};
        if (s->Type < SegMove || s->Type > SegCubic)
            continue;
        fprintf(stderr, "  %s.%s(", name, kOps[s->Type]);
        for (int i = 0; i < s->Points; i++)
            fprintf(stderr, "%s%.17g, %.17g", i ? ", " : "", s->Point[i].x, s->Point[i].y);
        fprintf(stderr, ");\n");
    }
}

// True when a flattening of the path's segments must be refused: a
// non-finite point anywhere, or a point on the curve (move, line end, curve
// end) beyond the coordinate range.
bool HasHostilePoint(GPath &p)
{
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
    {
        for (int i = 0; i < s->Points; i++)
            if (!isfinite(s->Point[i].x) || !isfinite(s->Point[i].y))
                return true;
        GPointF *e = s->Last();
        if (e && (fabs(e->x) > kMaxCoord || fabs(e->y) > kMaxCoord))
            return true;
    }
    return false;
}

// The crossing tables of p's chains: anti-aliased, y2 - y1 + 10 rows of
// kTableRowBytes; whole-pixel, y2 - y1 + 1 entries of kTableEntryBytes (none
// for a chain that crosses no row centre, and none for a chain over the
// single-chain limit, which has no table). They are one block of their exact
// sum, so that is the allowance. A sum beyond one largest chain table
// (kMaxChainRows rows) is cut into blocks of at most that size, a new one
// begun only when the next table does not fit the rest of the last: each
// block but the last is smaller than its own tables and the next one's, so
// all of them together are less than twice the sum.
long long TableBytes(GPath &p)
{
    long long sum = 0;
    for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
    {
        if (p.Aa && v->aax)
            sum += ((long long)v->y2 - v->y1 + 10) * kTableRowBytes;
        else if (!p.Aa && v->x && v->y2 >= v->y1)
            sum += ((long long)v->y2 - v->y1 + 1) * kTableEntryBytes;
    }
    const long long largest = (long long)kMaxChainRows * kTableRowBytes;
    return sum <= largest ? sum : 2 * sum;
}

// Heap a flattening may take, from the path's own figures and the budget in
// GPath.h: the point and outline arrays for its segments, per chain its
// storage, node and sort share, the blocks not yet filled, and the crossing
// tables of the chains it made (TableBytes). Read after the flattening: a
// flattening that was refused keeps no chain and made no table (the budget
// is counted before any table is made), but it may have made chains before
// it gave up, fewer than its points (FlattenArrayBytes counts 16 bytes a
// point), and it released them; one refused for a hostile point made none.
long long FlattenAllowance(GPath &p)
{
    long long moves = 0, lines = 0, curves = 0;
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
    {
        moves += s->Type == SegMove;
        lines += s->Type == SegLine;
        curves += s->Type == SegQuad || s->Type == SegCubic;
    }
    long long arrays = FlattenArrayBytes(moves, lines, curves);
    long long chains = p.Point ? p.Vecs.GetItems() : HasHostilePoint(p) ? 0 : arrays / 16;
    return TableBytes(p) + arrays + chains * kChainHeapBytes + kFlattenSlackBytes;
}

// Heap a fill may take beyond flattening, from the budget in GPath.h: the
// fill's working block, the gradient brush's Start, and the thread's record
// when this is the thread's first fill.
long long FillAllowance(GPath &p, int length, int stops)
{
    return FillWorkBytes(p.Aa, length, p.Vecs.GetItems()) + BlendStartBytes(stops) + kThreadRecordBytes;
}

// The points a flattening of p makes, at most (FlattenArrayBytes), and the
// vertical travel of its control polygon, which bounds that of the
// flattened figures (a curve travels at most as far as its control points,
// a figure's closing line at most as far as the figure).
long long PointsAndTravel(GPath &p, double &travel, long long &chains)
{
    long long points = 2;
    chains = 2;
    travel = 0;
    bool have = false;
    double last = 0;
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
    {
        points += s->Type == SegMove ? 2 : s->Type == SegLine ? 1 : kCurvePoints - 1;
        // A curve turns in y at most twice.
        chains += s->Type == SegMove || s->Type == SegLine ? 1 : 3;
        for (int i = 0; i < s->Points; i++)
        {
            if (have)
                travel += fabs(s->Point[i].y - last);
            last = s->Point[i].y;
            have = true;
        }
    }
    return points;
}

// Work of a flattening, from above: its points, its chains and their
// crossing tables, each chain's at most its own travel plus 12 rows, within
// the path's budget. A path with a hostile point is refused after its
// points are made, a path beyond the budget after they are counted.
long long WorkOfFlatten(GPath &p, bool hostile)
{
    double travel;
    long long chains;
    long long points = PointsAndTravel(p, travel, chains);
    if (hostile)
        return kSegmentWork * (long long)p.Segments() + 2 * points;
    double rows = 2 * travel + 12.0 * (double)chains;
    double budget = p.Aa ? kMaxPathRows : kMaxPathEntries;
    return kSegmentWork * (long long)p.Segments() + 2 * points + chains * kChainWork +
           (long long)(rows < budget ? rows : budget);
}

// Work a flattening took: its points, its chains and their table rows; a
// refused one, its points.
long long WorkFlattened(GPath &p)
{
    if (!p.Point)
    {
        double travel;
        long long chains;
        return kSegmentWork * (long long)p.Segments() + 2 * PointsAndTravel(p, travel, chains);
    }
    long long w = kSegmentWork * (long long)p.Segments() + 2LL * p.Points + (long long)p.Vecs.GetItems() * kChainWork;
    for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
    {
        if (p.Aa && v->aax)
            w += (long long)v->y2 - v->y1 + 10;
        else if (!p.Aa && v->x)
            w += (long long)v->y2 - v->y1 + 1;
    }
    return w;
}

// Work of the pixels a fill of the box (x1, y1)-(x2, y2), moved by
// (m0, m1), hands over on g, from above: its rows on the surface, and their
// pixels in the surface's columns.
long long WorkOfPixels(double x1, double y1, double x2, double y2, double m0, double m1, const GuardSurface &g)
{
    if (!isfinite(x1 + y1 + x2 + y2 + m0 + m1))
        return 0;
    double top = fmax(floor(y1 + m1), 0.0), bottom = fmin(ceil(y2 + m1), g.Height() - 1.0);
    double left = fmax(floor(x1 + m0), 0.0), right = fmin(ceil(x2 + m0), g.Width() - 1.0);
    double rows = bottom - top + 1, span = right - left + 1;
    if (!(rows > 0))
        return 0;
    return (long long)rows + (span > 0 ? (long long)(rows * span) / kPixelsPerUnit : 0);
}

// The box of the path's points, which holds its curves; false when empty or
// not finite.
bool ControlBox(GPath &p, double &x1, double &y1, double &x2, double &y2)
{
    x1 = y1 = INFINITY;
    x2 = y2 = -INFINITY;
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
        for (int i = 0; i < s->Points; i++)
        {
            x1 = fmin(x1, s->Point[i].x);
            y1 = fmin(y1, s->Point[i].y);
            x2 = fmax(x2, s->Point[i].x);
            y2 = fmax(y2, s->Point[i].y);
        }
    return isfinite(x1 + y1 + x2 + y2);
}

// Work of one scan of the flattened path p into g, from above: every chain
// passed over once, and stepped over each sub-scanline (whole-pixel: row) it
// is active on inside the surface's rows.
long long WorkOfChains(GPath &p, const GuardSurface &g)
{
    long long w = (long long)p.Vecs.GetItems() * kChainWork + 1;
    double m1 = p.Mat.m[1];
    if (!isfinite(m1) || fabs(m1) > kMaxCoord)
        return w;
    long long lo = (long long)floor(-m1) - 1, hi = (long long)ceil(g.Height() - m1) + 1;
    for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
    {
        long long a, b;
        if (p.Aa && v->aax)
        {
            a = std::max((long long)v->aay1, 4 * lo);
            b = std::min((long long)v->aay2, 4 * hi + 4);
        }
        else if (!p.Aa && v->x)
        {
            a = std::max((long long)v->y1, lo);
            b = std::min((long long)v->y2 + 1, hi + 1);
        }
        else
            continue;
        w += b > a ? b - a : 0;
    }
    return w;
}

// Work of the lines a stroke of the flattened path draws on g, from above:
// each line's pixels, at most the surface's larger side.
long long WorkOfLines(GPath &p, const GuardSurface &g)
{
    double side = std::max(g.Width(), g.Height()) + 1.0, w = 0;
    for (int i = 1; i < p.Points; i++)
    {
        double d = fmax(fabs(p.Point[i].x - p.Point[i - 1].x), fabs(p.Point[i].y - p.Point[i - 1].y)) + 1;
        w += fmin(isfinite(d) ? d : side, side);
    }
    return p.Points + 2 + (long long)(w / kPixelsPerUnit);
}

// Structure a successful flattening must have: chains of >= 2 points inside
// the point array, strictly monotone in y in their stored direction.
void CheckChains(GPath &p)
{
    for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
    {
        FUZZ_CHECK(v->Points >= 2, "chain of %d points", v->Points);
        FUZZ_CHECK(p.Point && v->Point >= p.Point && v->Point + v->Points <= p.Point + p.Points,
                   "chain points [%p, +%d) outside the path's array [%p, +%d)", (void *)v->Point, v->Points,
                   (void *)p.Point, p.Points);
        for (int i = 1; i < v->Points; i++)
        {
            double a = v->Point[i - 1].y, b = v->Point[i].y;
            FUZZ_CHECK(v->Up ? b < a : b > a, "chain not monotone at point %d: %g then %g (Up %d)", i, a, b, v->Up);
        }
        if (v->aax)
            FUZZ_CHECK(v->aay1 <= v->aay2, "chain active on [%d, %d)", v->aay1, v->aay2);
    }
}

class Program
{
public:
    explicit Program(Decoder &d) : D(d) {}

    void Run()
    {
        NewSurface(7, 32, 0, GuardSurface::FlushEnd);
        Path.reset(new GPath(true));
        for (int op = 0; op < kMaxOps && D.More(); op++)
        {
            int code = D.Byte() % 30;
            if (Trace)
                fprintf(stderr, "op %d: %d (%d segments, %dx%d %d-bit, work %lld)\n", op, code, Path->Segments(),
                        Surf.Width(), Surf.Height(), Surf.Depth(), Work);
            Step(code);
            // Only fills and strokes are handed the surface, and they check
            // the padding after each engine call they make (an operation
            // skipped for lack of work checks nothing: a check costs a pass
            // over all padding bytes); once more at the end.
            CheckNoAsserts("an operation");
        }
        CheckGuards(Surf, "an operation");
        if (Trace)
            fprintf(stderr, "work: %lld of %lld\n", Work, kMaxWork);
        if (Trace && Path->Segments() <= 64)
            DumpPath(*Path, "p");
        _Disable_ActiveList = _Disable_XSort = _Disable_Alpha = _Disable_Rops = 0;
    }

private:
    Decoder &D;
    // FUZZ_TRACE=1 in the environment prints the operations, the heap each
    // fill took and the final path, to read what an input does.
    const bool Trace = getenv("FUZZ_TRACE") != 0;
    std::unique_ptr<GPath> Path;
    GuardSurface Surf;
    uint32_t Seed = 1;
    bool FlattenedHostile = false;  // the flattened form came from a hostile point
    long long Work = 0;

    // Counts the work an operation will take, at most; false, counting
    // nothing, when it does not fit what the input has left.
    bool Spend(long long cost)
    {
        if (cost > kMaxWork - Work)
            return false;
        Work += cost;
        return true;
    }

    // Counts a walk over the path's segments and chains, which every
    // operation on the whole path makes (also to bound its own cost); false
    // when it does not fit.
    bool SpendWalk()
    {
        return Spend(kSegmentWork * (long long)Path->Segments() + Path->Vecs.GetItems() + 1);
    }

    // Work of writing, copying or comparing every pixel of the surface.
    long long SurfaceWork() const { return (long long)Surf.Width() * Surf.Height() / kPixelsPerUnit; }
    long long SnapshotWork() const { return Surf.HasMemory() && Surf.Size() <= kSnapshotMax ? SurfaceWork() : 0; }
    // Work of checking the row padding.
    long long GuardWork() const
    {
        return (long long)Surf.Height() * (long long)(Surf.RowStep() - Surf.RowSize()) / kPixelsPerUnit;
    }

    // Before an operation that flattens the path when it is not flattened:
    // the work of that flattening (0 when flattened), made known first.
    // A flattening too large to leave to the operation runs here as the
    // Flatten operation, and each later one is refused again after its
    // points. False when the flattening does not fit.
    bool FlattenFirst(long long &each)
    {
        each = 0;
        GPath &p = *Path;
        if (p.Point)
            return true;
        if (!SpendWalk())
            return false;
        long long f = WorkOfFlatten(p, HasHostilePoint(p));
        if (f <= kFlattenInFill)
        {
            each = f;
            return true;
        }
        if (!FlattenOp())
            return false;
        each = p.Point ? 0 : WorkFlattened(p);
        return true;
    }

    void NewSurface(int dim, int bits, int pad, GuardSurface::Flush flush)
    {
        // A surface too large for the work left is replaced by a small one.
        Dim d = kDims[dim];
        long long cost = d.w > 0 && d.h > 0 ? (long long)d.w * d.h / kPixelsPerUnit : 0;
        if (!Spend(cost) || !Surf.Make(d.w, d.h, bits, pad, flush))
            Surf.Make(7, 5, 32, 0, flush);
        Surf.Fill(Seed);
    }

    // Flattening happens in Fill and Stroke when the path is not flattened;
    // note whether that flattening has to be refused.
    void BeforeFlatten()
    {
        if (!Path->Point)
            FlattenedHostile = HasHostilePoint(*Path);
    }

    bool TranslationBad() { return !isfinite(Path->Mat.m[0]) || !isfinite(Path->Mat.m[1]); }

    void Step(int op)
    {
        GPath &p = *Path;
        if (p.Segments() > kMaxSegments && op <= 12)
            return;
        switch (op)
        {
        case 0: { double x = D.Coord(), y = D.Coord(); p.MoveTo(x, y); break; }
        case 1: { GPointF a = D.Point(); p.MoveTo(a); break; }
        case 2: { double x = D.Coord(), y = D.Coord(); p.LineTo(x, y); break; }
        case 3: { GPointF a = D.Point(); p.LineTo(a); break; }
        case 4: {
            double cx = D.Coord(), cy = D.Coord(), x = D.Coord(), y = D.Coord();
            if (D.Bool())
                p.QuadBezierTo(cx, cy, x, y);
            else
            {
                GPointF c(cx, cy), e(x, y);
                p.QuadBezierTo(c, e);
            }
            break;
        }
        case 5: {
            GPointF a = D.Point(), b = D.Point(), c = D.Point();
            if (D.Bool())
                p.CubicBezierTo(a.x, a.y, b.x, b.y, c.x, c.y);
            else
                p.CubicBezierTo(a, b, c);
            break;
        }
        case 6: {
            GPointF a = D.Point(), b = D.Point();
            if (D.Bool())
                p.Rectangle(a.x, a.y, b.x, b.y);
            else
                p.Rectangle(a, b);
            break;
        }
        case 7: {
            GPointF a = D.Point(), b = D.Point();
            GRectF r(a.x, a.y, b.x, b.y);
            p.RoundRect(r, D.Radius());
            break;
        }
        case 8: {
            GPointF c = D.Point();
            double r = D.Radius();
            if (D.Bool())
                p.Circle(c.x, c.y, r);
            else
                p.Circle(c, r);
            break;
        }
        case 9: {
            GPointF c = D.Point();
            double rx = D.Radius(), ry = D.Radius();
            if (D.Bool())
                p.Ellipse(c.x, c.y, rx, ry);
            else
                p.Ellipse(c, rx, ry);
            break;
        }
        case 10: p.Close(); break;
        case 11: {
            if (!SpendWalk())
                break;
            static const int kPos[] = {-1, 0, 1, 2, 3, 4, 5, 8, 2147483647, -2147483647 - 1};
            int n = p.Segments();
            int i = D.Bool() ? D.Pick(kPos, 10) : D.Int(0, n + 1);
            p.DeleteSeg(i);
            FUZZ_CHECK(p.Segments() == n || p.Segments() == n - 1, "DeleteSeg(%d) took %d -> %d segments", i, n,
                       p.Segments());
            break;
        }
        case 12: Generate(); break;
        case 13:
            Work += p.Segments();
            p.Empty();
            FUZZ_CHECK(p.Segments() == 0 && !p.Point, "Empty left segments or points");
            break;
        case 14: {
            GMatrix m;
            for (int i = 0; i < 6; i++)
                m.m[i] = D.Bool() ? D.Coord() : 0.0;
            if (D.Bool())
            {
                for (int i = 0; i < 2; i++)
                {
                    int v = D.Int(-8, 8);
                    m.m[i] = v / (D.Bool() ? 1.0 : 4.0);
                }
            }
            p.Transform(m);
            break;
        }
        case 15: FlattenOp(); break;
        case 16: p.Unflatten(); FUZZ_CHECK(!p.Point && p.Points == 0, "Unflatten kept points"); break;
        case 17: case 18: case 19: Fill(); break;
        case 20: Stroke(); break;
        case 21: {
            static const int kRules[] = {0, 1, 2, -1};
            p.FillRule = D.Pick(kRules, 4);
            break;
        }
        case 22: {
            if (D.Bool())
                Path.reset(new GPath(D.Bool()));
            else if (!p.Point)
                p.Aa = !p.Aa;
            FlattenedHostile = false;
            break;
        }
        case 23: {
            char text[8] = "abc";
            int n = p.Segments();
            double x = D.Coord(), y = D.Coord();
            int len = D.Int(-5, 8);
            FUZZ_CHECK(!p.Text(0, x, y, text, len), "Text returned true");
            FUZZ_CHECK(p.Segments() == n, "Text changed the path");
            (void)p.IsClosed();
            break;
        }
        case 24: HandMadeChain(); break;
        case 25: Geometry(); break;
        case 26: Curves(); break;
        case 27: Invariants(); break;
        case 28: {
            int dim = D.Int(0, kDimCount - 1);
            if (kDims[dim].w == 4096 && D.Byte() != 0xFF)
                dim = 13;
            int bits = D.Pick(kDepths, 7);
            int pad = D.Pick(kPads, 7);
            Seed = D.U32();
            NewSurface(dim, bits, pad, D.Bool() ? GuardSurface::FlushEnd : GuardSurface::FlushStart);
            break;
        }
        case 29: {
            char v = (char)D.Byte();
            switch (D.Int(0, 4))
            {
            case 0: _Disable_ActiveList = v; break;
            case 1: _Disable_XSort = v; break;
            case 2: _Disable_Alpha = v; break;
            case 3: _Disable_Rops = v; break;
            default: _Disable_ActiveList = _Disable_XSort = _Disable_Alpha = _Disable_Rops = 0; break;
            }
            break;
        }
        }
    }

    // Flattens the path, with its checks; false when it does not fit the
    // input's work.
    bool FlattenOp()
    {
        GPath &p = *Path;
        if (!SpendWalk())
            return false;
        bool hostile = HasHostilePoint(p);
        long long cost = WorkOfFlatten(p, hostile);
        if (!Spend(cost))
            return false;
        // Flatten first releases the flattened form the path has; released
        // before the count starts, so that the new form is counted whole and
        // not against the memory the old one gave back.
        p.Unflatten();
        long long base = HeapLive();
        HeapMark();
        bool ok = p.Flatten();
        long long rise = HeapPeak() - base, allowed = FlattenAllowance(p);
        if (Trace)
            fprintf(stderr, "flatten: %d chains, heap %lld bytes (allowed %lld)\n", p.Vecs.GetItems(), rise, allowed);
        FUZZ_CHECK(rise <= allowed, "flattening %d segments took %lld bytes of heap, the budget allows %lld",
                   p.Segments(), rise, allowed);
        FlattenedHostile = hostile;
        FUZZ_CHECK(!hostile || (!ok && p.Vecs.GetItems() == 0),
                   "a path with a non-finite or out-of-range point flattened (result %d, %d chains)", ok,
                   p.Vecs.GetItems());
        CheckChains(p);
        // What it took, instead of the bound.
        Work += WorkFlattened(p) - cost;
        return true;
    }

    // Long runs of segments from a few bytes: the size and time classes.
    void Generate()
    {
        GPath &p = *Path;
        int kind = D.Int(0, 5);
        int n = 1 << D.Int(0, 17);
        n += D.Int(0, 15);
        if (n > kMaxSegments - p.Segments())
            n = kMaxSegments - p.Segments();
        // A segment is made and stored for about 4 units.
        if (n > (kMaxWork - Work) / 4)
            n = (int)std::max((kMaxWork - Work) / 4, 0LL);
        Work += 4LL * n;
        double x0 = Finite(D.Coord()), y0 = Finite(D.Coord());
        double step = D.Int(-64, 64) / 64.0;
        double amp = D.Radius();
        if (!isfinite(amp))
            amp = 1.0;
        GPointF a(x0, y0);
        p.MoveTo(a);
        for (int i = 1; i <= n; i++)
        {
            switch (kind)
            {
            case 0: {  // teeth: every segment a chain across the same rows
                GPointF b(x0 + i * step, y0 + (i & 1 ? amp : 0.0));
                p.LineTo(b);
                break;
            }
            case 1: {  // zigzag inside one pixel of height
                GPointF b(x0 + i * step, y0 + (i & 1 ? 0.5 : 0.0));
                p.LineTo(b);
                break;
            }
            case 2: {  // spiral
                double t = i * 0.05;
                GPointF b(x0 + amp * t * cos(t) / 16, y0 + amp * t * sin(t) / 16);
                p.LineTo(b);
                break;
            }
            case 3: {  // empty contours
                GPointF b(x0 + (i & 7) * step, y0);
                p.MoveTo(b);
                break;
            }
            case 4:  // stacked rectangles, one figure each
                if (i % 5 == 0)
                    p.Rectangle(x0, y0 + i * step, x0 + amp, y0 + i * step + amp);
                break;
            default: {  // curves
                GPointF c1(x0 + amp, y0 - amp), c2(x0 - amp, y0 + 2 * amp), e(x0 + (i & 3) * step, y0 + amp);
                p.CubicBezierTo(c1, c2, e);
                break;
            }
            }
        }
    }

    std::unique_ptr<GBrush> MakeBrush(int kind, std::vector<GBlendStop> &stops)
    {
        if (kind == 1)
            return std::unique_ptr<GBrush>(new GSolidBrush(D.Colour()));
        static const int kCounts[] = {0, 1, 2, 2, 3, 4, 5, 16, 255, 256, 257, 300};
        int count = D.Bool() ? D.Pick(kCounts, 12) : D.Int(0, 300);
        stops.resize((size_t)count);
        double last = 0;
        for (int i = 0; i < count; i++)
        {
            static const double kPos[] = {0.0, 1.0, 0.5, 0.501, 0.6, 0.601, -1.0, 2.0, NAN, INFINITY, -INFINITY, 1e300};
            double pos;
            switch (D.Int(0, 3))
            {
            case 0: pos = D.Pick(kPos, 12); break;
            case 1: pos = last; break;
            case 2: pos = D.Int(-64, 320) / 256.0; break;
            default: pos = D.Coord(); break;
            }
            stops[(size_t)i].Pos = pos;
            stops[(size_t)i].Colour = D.Colour();
            last = pos;
        }
        GBlendStop *arr = count ? stops.data() : 0;
        GPointF a = D.Point(), b = D.Point();
        if (D.Bool())
        {
            int ax = D.Int(-8, 72), ay = D.Int(-8, 56), bx = D.Int(-8, 72), by = D.Int(-8, 56);
            a = GPointF(ax, ay);
            b = GPointF(bx / 2.0, by / 2.0);
        }
        std::unique_ptr<GBlendBrush> br;
        if (kind == 2)
            br.reset(new GLinearBlendBrush(a, b, count, arr));
        else
            br.reset(new GRadialBlendBrush(a, b, count, arr));
        if (D.Int(0, 7) == 0)
        {
            static const int kBad[] = {-1, 0, -2147483647 - 1};
            if (D.Bool())
                br->SetStops(D.Pick(kBad, 3), arr);
            else
                br->SetStops(count, 0);
        }
        return std::unique_ptr<GBrush>(br.release());
    }

    void Fill()
    {
        GPath &p = *Path;
        // Two fills, each flattening the path if it is not flattened, and
        // the surface's checks.
        long long flatten;
        if (!SpendWalk() || !FlattenFirst(flatten))
            return;
        long long scan;
        double x1, y1, x2, y2;
        if (p.Point)
            scan = WorkOfChains(p, Surf) + WorkOfPixels(p.Bounds.x1, p.Bounds.y1, p.Bounds.x2, p.Bounds.y2,
                                                         p.Mat.m[0], p.Mat.m[1], Surf);
        else if (flatten > 0 && ControlBox(p, x1, y1, x2, y2))
            scan = 4 * flatten + WorkOfPixels(x1, y1, x2, y2, p.Mat.m[0], p.Mat.m[1], Surf);
        else
            scan = 1;
        if (!Spend(2 * (flatten + scan) + 2 * SnapshotWork() + SurfaceWork() / 4 + 3 * GuardWork()))
            return;
        int kind = D.Int(0, 3);
        std::vector<GBlendStop> stops;
        std::unique_ptr<GBrush> brush;
        if (kind)
            brush = MakeBrush(kind, stops);
        GSurface *target = D.Int(0, 63) == 0 ? 0 : Surf.Surface();
        std::vector<uint8_t> before;
        if (Surf.HasMemory() && Surf.Size() <= kSnapshotMax)
        {
            before.resize(Surf.Size());
            Surf.CopyPixels(before.data());
        }

        bool flattens = !p.Point;
        BeforeFlatten();
        CheckBrush check(&Surf);
        check.StartResult = kind != 0 || D.Bool();
        long long base = HeapLive();
        HeapMark();
        p.Fill(target, check);
        long long rise = HeapPeak() - base;
        long long allowed = (flattens ? FlattenAllowance(p) : 0) + FillAllowance(p, check.AtStart.Length, 0);
        if (Trace)
            fprintf(stderr, "fill: %d chains, span %d, heap %lld bytes (allowed %lld)\n", p.Vecs.GetItems(),
                    check.AtStart.Length, rise, allowed);
        // A reported check is recorded on the heap: named first.
        CheckNoAsserts("a fill with the checking brush");
        FUZZ_CHECK(rise <= allowed, "a fill of %d chains (span %d) took %lld bytes of heap, the budget allows %lld",
                   p.Vecs.GetItems(), check.AtStart.Length, rise, allowed);
        CheckGuards(Surf, "a fill with the checking brush");
        FUZZ_CHECK(target || check.Starts == 0, "a fill into no surface called the brush");
        if (FlattenedHostile || TranslationBad())
            FUZZ_CHECK(check.CoveredRops == 0,
                       "a path with a hostile point or translation handed over %d covered rows (translation %g, %g)",
                       check.CoveredRops, p.Mat.m[0], p.Mat.m[1]);
        CheckChains(p);
        if (!brush || !target)
            return;

        // A path whose flattening failed is flattened again by this fill.
        flattens = !p.Point;
        base = HeapLive();
        HeapMark();
        p.Fill(target, *brush);
        rise = HeapPeak() - base;
        allowed = (flattens ? FlattenAllowance(p) : 0) + FillAllowance(p, check.AtStart.Length, (int)stops.size());
        CheckNoAsserts("a fill");
        FUZZ_CHECK(rise <= allowed, "a fill of %d chains (span %d) took %lld bytes of heap, the budget allows %lld",
                   p.Vecs.GetItems(), check.AtStart.Length, rise, allowed);
        CheckGuards(Surf, "a fill");
        std::vector<uint8_t> none;
        if (Surf.Depth() != 32)
            none.assign(check.Touched.size(), 0);
        CheckOnlyTouched(Surf, before, Surf.Depth() == 32 ? check.Touched : none, "a fill");
    }

    void Stroke()
    {
        GPath &p = *Path;
        // A flattening, the lines and the surface's checks. A path left to
        // the stroke to flatten has few points: its lines are bounded by
        // the surface.
        long long flatten;
        if (!SpendWalk() || !FlattenFirst(flatten))
            return;
        long long lines = p.Point ? WorkOfLines(p, Surf)
                                  : flatten * (1 + (std::max(Surf.Width(), Surf.Height()) + 1) / kPixelsPerUnit);
        if (!Spend(flatten + lines + 3 * SnapshotWork() + 2 * GuardWork()))
            return;
        std::vector<uint8_t> before;
        if (Surf.HasMemory() && Surf.Size() <= kSnapshotMax)
        {
            before.resize(Surf.Size());
            Surf.CopyPixels(before.data());
        }
        uint32_t colour = D.Colour();
        Surf.Surface()->Colour(colour, D.Bool() ? 32 : 24);
        int ox = D.Int(-3, 3), oy = D.Int(-3, 3);
        Surf.Surface()->SetOrigin(ox, oy);
        bool flattens = !p.Point;
        BeforeFlatten();
        GSolidBrush unused(0xFF00FF00);
        int width = D.Int(-2, 4);
        // The host's lines take no heap: what a stroke takes is its
        // flattening's.
        long long base = HeapLive();
        HeapMark();
        p.Stroke(Surf.Surface(), unused, width);
        long long rise = HeapPeak() - base, heap = flattens ? FlattenAllowance(p) : 0;
        CheckNoAsserts("a stroke");
        FUZZ_CHECK(rise <= heap, "a stroke of %d points took %lld bytes of heap, the budget allows %lld", p.Points,
                   rise, heap);
        CheckGuards(Surf, "a stroke");
        int rx, ry;
        Surf.Surface()->GetOrigin(rx, ry);
        FUZZ_CHECK(rx == ox && ry == oy, "stroke left the origin at (%d, %d), was (%d, %d)", rx, ry, ox, oy);
        Surf.Surface()->SetOrigin(0, 0);
        if (before.empty())
            return;

        // Lines join the flattened points, truncated, moved by the truncated
        // translation and the surface's own origin.
        std::vector<uint8_t> allowed((size_t)Surf.Width() * Surf.Height(), 0);
        if (!FlattenedHostile && p.Point && p.Points > 0)
        {
            if (TranslationBad())
                return;
            double m0 = p.Mat.m[0], m1 = p.Mat.m[1];
            if (fabs(m0) > 1e9 || fabs(m1) > 1e9)
                return;
            long long x1 = LLONG_MAX, y1 = LLONG_MAX, x2 = LLONG_MIN, y2 = LLONG_MIN;
            for (int i = 0; i < p.Points; i++)
            {
                FUZZ_CHECK(InRange(p.Point[i]), "a flattened point (%g, %g) out of range", p.Point[i].x,
                           p.Point[i].y);
                long long x = (long long)p.Point[i].x, y = (long long)p.Point[i].y;
                x1 = x < x1 ? x : x1;
                y1 = y < y1 ? y : y1;
                x2 = x > x2 ? x : x2;
                y2 = y > y2 ? y : y2;
            }
            // The stroke replaces the surface's origin by the negated
            // translation for its lines.
            long long dx = (long long)m0, dy = (long long)m1;
            for (int y = 0; y < Surf.Height(); y++)
                for (int x = 0; x < Surf.Width(); x++)
                    if (x >= x1 + dx && x <= x2 + dx && y >= y1 + dy && y <= y2 + dy)
                        allowed[(size_t)y * Surf.Width() + x] = 1;
        }
        CheckOnlyTouched(Surf, before, allowed, "a stroke");
    }

    static bool InRange(const GPointF &q) { return fabs(q.x) <= kMaxCoord && fabs(q.y) <= kMaxCoord; }

    // A chain made by hand, monotone in its stored direction, with any
    // values; Rasterize must stay inside its own table.
    void HandMadeChain()
    {
        int n = D.Int(2, 32);
        std::vector<GPointF> pts((size_t)n);
        bool finite = true;
        for (auto &q : pts)
        {
            q = D.Point();
            finite = finite && isfinite(q.x) && isfinite(q.y) && InRange(q);
        }
        // Ascending y, NaN last: a strict weak order even with NaN.
        std::sort(pts.begin(), pts.end(), [](const GPointF &a, const GPointF &b) {
            return isnan(a.y) ? false : (isnan(b.y) ? true : a.y < b.y);
        });
        // Its table: the rows it spans, unless beyond the single-chain limit.
        double lo = INFINITY, hi = -INFINITY;
        for (auto &q : pts)
        {
            lo = fmin(lo, q.y);
            hi = fmax(hi, q.y);
        }
        double rows = hi - lo + 12;
        if (!Spend(n + (rows >= 0 && rows <= kMaxChainEntries ? 3 * (long long)rows : 0)))
            return;
        GVector v;
        v.Up = D.Bool();
        if (v.Up)
            std::reverse(pts.begin(), pts.end());
        v.Points = n;
        v.Point = pts.data();
        bool aa = D.Bool();
        bool ok = v.Rasterize(aa);
        if (ok && aa && v.aax && finite)
        {
            FUZZ_CHECK(v.aay1 <= v.aay2, "hand-made chain active on [%d, %d)", v.aay1, v.aay2);
            // Every sub-scanline a fill may read lies in the table.
            volatile double sum = 0;
            if ((long long)v.aay2 - v.aay1 <= (1 << 20))
                for (int i = v.aay1; i < v.aay2; i++)
                    sum = sum + v.aax[((i >> 2) - v.y1) * 4 + (i & 3)];
            GVector *a = &v;
            (void)VectCompareY(a, a, 0);
            if (v.aay1 < v.aay2)
                (void)VectCompareX(a, a, v.aay1);
        }
        if (finite)
            CheckNoAsserts("a monotone in-range hand-made chain");
        TestHook_ClearAsserts();
    }

    void Geometry()
    {
        GPointF a = D.Point(), b = D.Point();
        GRectF r(a.x, a.y, b.x, b.y);
        GRectF u;
        GPointF c = D.Point();
        u.Union(c);
        u.Union(r);
        r.Normalize();
        r.Intersect(u);
        (void)r.Overlap(c);
        (void)r.Overlap(u);
        double dx = D.Coord(), dy = D.Coord();
        r.Offset(dx, dy);
        dx = D.Coord();
        dy = D.Coord();
        r.Size(dx, dy);
        char *s = r.Describe();
        FUZZ_CHECK(s != 0, "Describe gave null");
        (void)strlen(s);
        double v = D.Coord();
        Round(v);
        c.Rotate(D.Coord());
        dx = D.Coord();
        dy = D.Coord();
        c.Translate(dx, dy);
        (void)(c == a);
        (void)(c != b);
    }

    void Curves()
    {
        int n = D.Int(1, 64);
        GPointF p0 = D.Point(), p1 = D.Point(), p2 = D.Point(), p3 = D.Point();
        bool cubic = D.Bool();
        GPointF *out = 0;
        if (cubic)
            FlattenCubic(out, p0, p1, p2, p3, n);
        else
            FlattenQuadratic(out, p0, p1, p2, n);
        delete[] out;
        // The caller's array, with p0 read from its first element.
        std::vector<GPointF> buf((size_t)n);
        buf[0] = p0;
        GPointF *o = buf.data();
        if (cubic)
            FlattenCubic(o, buf[0], p1, p2, p3, n);
        else
            FlattenQuadratic(o, buf[0], p1, p2, n);
        FUZZ_CHECK(o == buf.data(), "a sampler moved the caller's pointer");
    }

    // Clip invariance and the far-away contour, on copies of the path.
    void Invariants()
    {
        GPath &p = *Path;
        // Two copies of the path are made: keep them small.
        if (p.Segments() > 4096 || !SpendWalk() || HasHostilePoint(p) || TranslationBad())
            return;
        // Three flattenings and three scans into surfaces of at most
        // 104 x 88 pixels.
        long long f = WorkOfFlatten(p, false);
        if (!Spend(3 * (f + 4 * f + 104 * 88)))
            return;
        int w = D.Int(1, 64), h = D.Int(1, 48);
        int dw = D.Int(1, 40), dh = D.Int(1, 40);
        uint32_t seed = D.U32();
        std::vector<GBlendStop> stops;
        int kind = D.Int(1, 3);
        std::unique_ptr<GBrush> brush = MakeBrush(kind, stops);

        // One flattened form at a time: the path's own is dropped (the next
        // fill makes it again) and each copy goes before the next is made.
        p.Unflatten();
        std::unique_ptr<GPath> ap(new GPath(p.Aa));
        GPath &a = *ap;
        CopySegments(p, a);
        double m1 = a.Mat.m[1];
        GuardSurface s1, s2, s3;
        if (!s1.Make(w, h, 32, 0, GuardSurface::FlushEnd) || !s2.Make(w + dw, h + dh, 32, 4, GuardSurface::FlushStart))
            return;
        s1.Fill(seed);
        s2.Fill(seed);
        a.Fill(s1.Surface(), *brush);
        if (!a.Point || !a.Bounds.Defined || a.Vecs.GetItems() == 0)
            return;
        GRectF b = a.Bounds;
        if (!isfinite(b.x1) || !isfinite(b.x2) || !isfinite(b.y1) || !isfinite(b.y2))
            return;

        if (b.x2 + a.Mat.m[0] <= w - 1)
        {
            a.Fill(s2.Surface(), *brush);
            CheckGuards(s2, "the larger surface's fill");
            for (int y = 0; y < h; y++)
                if (memcmp(s1.Row(y), s2.Row(y), (size_t)w * 4) != 0)
                {
                    DumpPath(a, "a");
                    fprintf(stderr, "surface %dx%d and %dx%d, brush kind %d\n", w, h, w + dw, h + dh, kind);
                }
            for (int y = 0; y < h; y++)
                FUZZ_CHECK(memcmp(s1.Row(y), s2.Row(y), (size_t)w * 4) == 0,
                           "row %d differs between a %dx%d surface and a %dx%d one cropped back", y, w, h, w + dw,
                           h + dh);
        }

        // A closed rectangle far above or below both the path and the
        // surface, inside the path's columns, touches none of the path's
        // rows and leaves the column range alone.
        static const double kFar[] = {50, 3000, 100000, 3000000};
        double far = D.Pick(kFar, 4);
        bool below = D.Bool();
        double top = fmin(b.y1, -m1 - 1), bottom = fmax(b.y2, h - m1 + 1);
        double fx1 = b.x1 + (b.x2 - b.x1) / 4, fx2 = b.x2 - (b.x2 - b.x1) / 4;
        double fy1 = below ? bottom + far : top - far - 3;
        if (fabs(fy1) + 3 > kMaxCoord)
            return;
        ap.reset();
        GPath c(p.Aa);
        CopySegments(p, c);
        GPointF q1(fx1, fy1), q2(fx2, fy1), q3(fx2, fy1 + 3), q4(fx1, fy1 + 3);
        c.MoveTo(q1);
        c.LineTo(q2);
        c.LineTo(q3);
        c.LineTo(q4);
        c.LineTo(q1);
        if (!s3.Make(w, h, 32, 0, GuardSurface::FlushEnd))
            return;
        s3.Fill(seed);
        c.Fill(s3.Surface(), *brush);
        if (!c.Point || c.Vecs.GetItems() == 0)
            return;
        for (int y = 0; y < h; y++)
            if (memcmp(s1.Row(y), s3.Row(y), (size_t)w * 4) != 0)
            {
                DumpPath(c, "c");
                fprintf(stderr, "surface %dx%d, brush kind %d\n", w, h, kind);
            }
        for (int y = 0; y < h; y++)
            FUZZ_CHECK(memcmp(s1.Row(y), s3.Row(y), (size_t)w * 4) == 0,
                       "a closed contour %g rows %s the path changed row %d", far, below ? "below" : "above", y);
    }
};

// One fill before the first input. What is made once per process or thread
// at first use (the host device's tables, the engine's per-thread scratch
// and the runtime's record that releases it at thread exit) is then made,
// and does not count against the first fill of an input.
void HeapWarmUp()
{
    GuardSurface s;
    if (!s.Make(4, 4, 32, 0, GuardSurface::FlushEnd))
        return;
    GPath p(true);
    p.Rectangle(0.5, 0.5, 3.5, 3.5);
    GSolidBrush b(0xFF000000u);
    p.Fill(s.Surface(), b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TestHook_QuietAsserts(true);
    HeapCountInstall();
    HeapWarmUp();
    FuzzListCallers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HeapInput input;
    FuzzRunInput(data, size, [&] {
        TestHook_ClearAsserts();
        Decoder d(data, size);
        Program prog(d);
        prog.Run();
        TestHook_ClearAsserts();
    });
    return 0;
}
