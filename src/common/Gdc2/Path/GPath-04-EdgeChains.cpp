// Edge chains and crossing tables: GVector::Rasterize computes a chain's
// bounds and its crossing with every sample row once.
//
// Units: crossings in pixels (x); rows as pixel rows (whole-pixel) or
// sub-scanlines i at y = i / 4 (anti-aliased).
// Invariants: every stored crossing is finite; the formula of a crossing is
// kept as written, since the fill's pixels depend on its rounding.
#include "GPath-Internal.h"

// Edge chains
// ===========
//
// In:  a chain's points (a y-monotone run of one flattened figure, pixels).
// Out: its Bounds and its crossing table, computed once in Rasterize; a fill
//      only reads them.
//
// Sample rows. Sub-scanline i lies at y = i / 4, in pixel row i >> 2 at
// position i & 3. The anti-aliased table holds four crossings per pixel row
// (row (i >> 2) - y1, column i & 3), so the sub-scanlines of one row are
// adjacent; the whole-pixel table holds one crossing per row, at its centre
// y = r + 0.5.
//
// Crossing of segment (p, q) at height Y, on the segment's line, extended
// beyond its ends where a sample row lies just outside it:
//
//        p
//         \            m = (q.y - p.y) / (q.x - p.x)
//      ----*---- Y     b = q.y - m * q.x
//           \          crossing = (Y - b) / m
//            q         (p.x when p.x == q.x exactly)
//
// The formula is kept as written: the fill's pixels depend on its rounding.
// Where it breaks down (a slope that underflows to 0 or overflows, as
// denormal-sized steps give), the crossing is taken from p and the run of the
// segment instead, and is finite in every case; see SegmentLine.

// Reported checks of the crossing table, at their fixed lines. All three
// hold by construction.
static const int kLineEndGeCur = 126;
static const int kLineYiLtN = 132;
static const int kLineAGeP = 162;

// The line of one segment, p the upper point in walk order.
struct SegmentLine
{
    double px, py;      // p, pixels
    double dx, dy;      // q - p, pixels
    double m, b;        // slope and intercept of the formula
    bool Vertical;      // p.x == q.x exactly
    bool Formula;       // m and b are finite and m != 0

    SegmentLine(const GPointF &p, const GPointF &q)
    {
        px = p.x;
        py = p.y;
        dx = q.x - p.x;
        dy = q.y - p.y;
        Vertical = p.x == q.x || dx == 0;
        m = b = 0;
        Formula = false;
        if (!Vertical)
        {
            m = dy / dx;
            b = q.y - m * q.x;
            Formula = m != 0 && fabs(m) <= DBL_MAX && fabs(b) <= DBL_MAX;
        }
    }

    // The crossing at height Y (pixels); not for vertical segments.
    double At(double Y) const
    {
        if (Formula)
        {
            double r = (Y - b) / m;
            if (fabs(r) <= DBL_MAX)
                return r;
        }
        // p + (Y - p.y) / dy * run, saturated: the same line, evaluated
        // without the slope. dx != 0 here, so no 0 * inf.
        if (dy == 0)
            return px;
        double r = px + (Y - py) / dy * dx;
        if (r > DBL_MAX)
            return DBL_MAX;
        if (r < -DBL_MAX)
            return -DBL_MAX;
        return r;
    }
};

// Stores the crossings of sub-scanlines From .. To (To >= From) on line L
// into the anti-aliased table Tab of n rows from row y1, where sub-scanline
// i is entry i - 4 * y1 (row (i >> 2) - y1, column i & 3). Sub-scanlines
// past the table are reported ("Yi < n", once each) and skipped, as are
// those above it. The crossings are those of SegmentLine::At: the formula is
// evaluated for the whole run in a loop the compiler vectorizes (each
// division is still one IEEE division, Y = i / 4 exact), and the run is
// evaluated again through At when one of them is not finite.
static void StoreCrossings(const SegmentLine &L, double VerticalX, int From, int To, int y1, int n,
                           double *Tab)
{
    long long Base = 4LL * y1;
    long long End = Base + 4LL * n;   // first sub-scanline past the table
    for (long long i = std::max((long long)From, End); i <= To; i++)
        GPATH_CHECK(false, "Yi < n", kLineYiLtN);
    int a = (int)std::max((long long)From, Base);
    int b = (int)std::min((long long)To, End - 1);
    if (a > b)
        return;
    double *Out = Tab + (a - Base);
    int Count = b - a + 1;
    if (L.Vertical)
    {
        for (int k = 0; k < Count; k++)
            Out[k] = VerticalX;
        return;
    }
    if (L.Formula && Count <= 4)
    {
        // A short run (most segments of a flattened curve cross one or two
        // sub-scanlines): the same division per crossing, tested one by one.
        const double B = L.b, M = L.m;
        for (int k = 0; k < Count; k++)
        {
            double r = ((a + k) * 0.25 - B) / M;
            Out[k] = fabs(r) <= DBL_MAX ? r : L.At((a + k) / 4.0);
        }
        return;
    }
    if (L.Formula)
    {
        const double B = L.b, M = L.m;
        for (int k = 0; k < Count; k++)
            Out[k] = ((a + k) * 0.25 - B) / M;
        // Non-finite results, found on the bits so that this loop vectorizes
        // too: adding 2^52 to the exponent field carries into the sign bit
        // exactly when the exponent is all ones (inf or NaN).
        const uint64_t ExpMask = 0x7FF0000000000000ULL, ExpOne = 0x0010000000000000ULL;
        uint64_t Seen = 0;
        for (int k = 0; k < Count; k++)
        {
            uint64_t u;
            memcpy(&u, Out + k, sizeof u);
            Seen |= (u & ExpMask) + ExpOne;
        }
        if (!(Seen >> 63))
            return;
    }
    for (int k = 0; k < Count; k++)
        Out[k] = L.At((a + k) / 4.0);
}

// GRectF::Union over the points of a chain: the first point defines the
// bounds, each later one extends an edge it lies strictly beyond. False,
// without bounds, when a point lies outside the coordinate range (NaN
// included).
//
// From kBoundsVecPoints points on the vector kernel ChainBounds runs first
// (the same bounds; it leaves a rare tie of the two zeros to this form).
// The tests compare both with the plain walk on random chains.
static const int kBoundsVecPoints = 6;

static bool ChainBounds(const GPointF *Point, int Points, double &Bx1, double &By1, double &Bx2, double &By2)
{
    Bx1 = Point[0].x, By1 = Point[0].y, Bx2 = Bx1, By2 = By1;
    for (int i = 0; i < Points; i++)
    {
        const GPointF &p = Point[i];
        if (!InCoordRange(p))
            return false;
        if (p.x < Bx1)
            Bx1 = p.x;
        if (p.y < By1)
            By1 = p.y;
        if (p.x > Bx2)
            Bx2 = p.x;
        if (p.y > By2)
            By2 = p.y;
    }
    return true;
}


// A slope of at least this magnitude gives finite crossings on every
// sub-scanline of the table. With p, q inside the coordinate range (|v| <=
// 2^23), |b| <= (|q.y| + |m| |q.x|)(1 + e)^2 and |Y| <= 2^23 + 12 for Y in
// the table, so |(Y - b) / m| <= ((|Y| + |q.y|) / |m| + |q.x|)(1 + e)^4,
// below 2^926 for |m| >= 2^-900: the finiteness test is needed only for
// flatter slopes.
static const double kSafeSlope = 0x1p-900;

// The plain form of the anti-aliased table walk (the vector kernel
// TableRuns): from Cur (the first sub-scanline without a crossing) over the
// segments of the walk, q its first point and Step its direction; returns
// the final Cur. Every sub-scanline in [aay1, Cur) is stored exactly once.
static int PlainTableRuns(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax)
{
    // Sub-scanlines the table holds: [TabFirst, TabEnd), and the same bounds
    // as ints, for the short runs' test: every short run lies in [TabLo,
    // TabLast]. (The table's sub-scanlines fit an int inside the coordinate
    // range.)
    const long long TabFirst = 4LL * y1, TabEnd = TabFirst + 4LL * n;
    const int TabLo = (int)TabFirst, TabLast = (int)(TabEnd - 1);
    for (int k = 0; k + 1 < Points; k++)
    {
        const GPointF *p = q;
        q += Step;
        int End = QuarterIndex(q->y);
        if (End > Cur)
        {
            GPATH_CHECK(End >= Cur, "End >= Cur", kLineEndGeCur);
            // A short run inside the table on a slanted segment with a
            // finite slope (nearly every segment of a flattened curve):
            // StoreCrossings' arithmetic, without its general set-up.
            // The run leaves room for one entry past it (End + 1 <
            // TabEnd, true of every chain: End <= Q(Bounds.y2) <=
            // 4 * y2 + 1). The points are finite (ChainBounds), so dx
            // is 0 exactly when p.x == q.x: not vertical.
            double dx = q->x - p->x;
            if (End - Cur < 4 && Cur >= TabLo && End < TabLast && dx != 0)
            {
                double m = (q->y - p->y) / dx;
                double b = q->y - m * q->x;
                if (m != 0 && fabs(m) <= DBL_MAX && fabs(b) <= DBL_MAX)
                {
                    double *Out = aax + (Cur - TabFirst);
                    for (int i = Cur; i <= End; i++)
                    {
                        double r = (i * 0.25 - b) / m;
                        *Out++ = fabs(r) <= DBL_MAX ? r : SegmentLine(*p, *q).At(i / 4.0);
                    }
                    Cur = End + 1;
                    continue;
                }
            }
            StoreCrossings(SegmentLine(*p, *q), p->x, Cur, End, y1, n, aax);
            Cur = End + 1;
        }
    }
    return Cur;
}

// The plain form of TableRunsBounds: the least and the greatest x of the
// Points points from q in steps of Step, then the walk.
static int PlainTableRunsBounds(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax,
                                double &Lo, double &Hi)
{
    Lo = Hi = q->x;
    for (int k = 1; k < Points; k++)
    {
        const double x = q[k * Step].x;
        Lo = x < Lo ? x : Lo;
        Hi = x > Hi ? x : Hi;
    }
    return PlainTableRuns(q, Step, Points, Cur, y1, n, aax);
}

GVector::GVector()
{
    Up = false;
    Points = 0;
    Point = 0;
    y1 = y2 = -1;
    x = 0;
    CurX = 0;
    aay1 = aay2 = -1;
    aax = 0;
    PathTable = 0;
    InPath = false;
    PathShare = 0;
}

GVector::~GVector()
{
    if (x != PathTable)
        delete[] x;
    if (aax != PathTable)
        delete[] aax;
}

// Preconditions (checked, false without allocating when they fail): Point
// holds Points >= 2 points, each finite and inside the coordinate range.
// Inside it every Q, floor and ceil below fits an int. The points need not
// be monotone: a hand-made chain that is not still writes only inside its
// table, because every sub-scanline stored lies between Q(Bounds.y1) and
// Q(Bounds.y2).
bool GVector::Rasterize(bool Aa)
{
    return GPathStore::Rasterize(this, Aa, 0, 0, false);
}

// Rasterize with the table at Slice, SliceLen doubles, instead of an
// allocation of the chain's own, when that is the table's size (it is, for
// a chain that Flatten cut: see TableShare); otherwise, and for Slice null,
// the table is allocated with new[]. A table in the path's block is never
// released here.
//
// Cut: the chain is one that Flatten cut, its points inside the coordinate
// range (tested as they were generated) and strictly monotone in y (the
// cutting rule), so that its ends are its top and bottom; the anti-aliased
// table walk then finds its x bounds as it goes, instead of a walk of its
// own over the points (the walk goes from the top, against the points'
// order for a chain going up, so an edge at 0 is looked up in order).
bool GPathStore::Rasterize(GVector *v, bool Aa, double *Slice, long long SliceLen, bool Cut)
{
    if (v->x != v->PathTable)
        delete[] v->x;
    if (v->aax != v->PathTable)
        delete[] v->aax;
    v->x = 0;
    v->aax = 0;
    v->y1 = v->y2 = v->aay1 = v->aay2 = -1;
    v->Bounds.Defined = false;
    if (Slice)
        v->PathTable = Slice;

    GPointF *Point = v->Point;
    const int Points = v->Points;
    if (!Point || Points < 2)
        return false;
    const bool Up = v->Up;
    GRectF &Bounds = v->Bounds;
    // The bounds of every point, in order; false outside the range.
    auto AllBounds = [&]() {
        double Bx1, By1, Bx2, By2;
        int Found = Points >= kBoundsVecPoints ? Vec().ChainBounds(&Point[0].x, Points, Bx1, By1, Bx2, By2) : -1;
        if (Found < 0)
            Found = ChainBounds(Point, Points, Bx1, By1, Bx2, By2);
        if (Found)
            Bounds = GRectF(Bx1, By1, Bx2, By2);
        return Found != 0;
    };
    const bool CutAa = Cut && Aa;
    if (CutAa)
    {
        // x found by the walk below; a failure before it takes them all now.
        const GPointF &First = Point[0], &Last = Point[Points - 1];
        Bounds = Up ? GRectF(First.x, Last.y, First.x, First.y) : GRectF(First.x, First.y, First.x, Last.y);
    }
    else if (!AllBounds())
        return false;
    int &y1 = v->y1, &y2 = v->y2, &aay1 = v->aay1, &aay2 = v->aay2;
    double *&aax = v->aax, *&x = v->x;

    // Walk order: from the top point down. Point k of the walk is
    // Point[Top + k * Step].
    int Top = Up ? Points - 1 : 0;
    int Step = Up ? -1 : 1;

    if (Aa)
    {
        y1 = FloorInRange(Bounds.y1);
        y2 = CeilInRange(Bounds.y2);
        int n = y2 - y1 + kSpareRows;
        if (n > kMaxChainRows)
        {
            if (CutAa)
                AllBounds();
            return false;
        }
        aax = Slice && SliceLen == 4LL * n ? Slice : new (std::nothrow) double[(size_t)n * 4];
        if (!aax)
        {
            if (CutAa)
                AllBounds();
            CountSkippedStep();
            return false;
        }

        aay1 = QuarterIndex(Bounds.y1);
        aay2 = QuarterIndex(Bounds.y2);

        // Cur: the first sub-scanline without a crossing; every sub-scanline
        // in [aay1, Cur) has been stored exactly once.
        int Cur = aay1;
        // Each segment's upper point p is Point[Top + k * Step], so the
        // lowest one the walk takes is Point[Up ? 1 : 0]: the check that
        // the upper point is not before the chain's first point is made
        // for that one, which covers every segment's.
        GPATH_CHECK(Point + (Up ? 1 : 0) >= Point, "a >= p", kLineAGeP);
        // The walk: the vector kernel TableRuns, or its plain form; for a
        // cut chain, with its x bounds.
        if (CutAa)
        {
            double Lo, Hi;
            Cur = Vec().TableRunsBounds(Point + Top, Step, Points, Cur, y1, n, aax, Lo, Hi);
            // An edge moves only to a point strictly beyond it, so an edge
            // at 0 is the first zero in the points' order: 0.0 or -0.0.
            if (Lo == 0 || Hi == 0)
            {
                int k = 0;
                while (Point[k].x != 0)
                    k++;
                Lo = Lo == 0 ? Point[k].x : Lo;
                Hi = Hi == 0 ? Point[k].x : Hi;
            }
            Bounds.x1 = Lo;
            Bounds.x2 = Hi;
        }
        else
            Cur = Vec().TableRuns(Point + Top, Step, Points, Cur, y1, n, aax);
        // Every store lay in [aay1, Cur); the rest of the table is 0.0.
        // (aay1 >= 4 * y1 always; the clamps only keep the arithmetic safe.)
        long long Base = 4LL * y1, Size = 4LL * n;
        long long Head = std::min(std::max((long long)aay1 - Base, 0LL), Size);
        long long Tail = std::min(std::max((long long)Cur - Base, Head), Size);
        memset(aax, 0, sizeof(double) * (size_t)Head);
        memset(aax + Tail, 0, sizeof(double) * (size_t)(Size - Tail));
        return true;
    }

    // Whole-pixel: rows whose centre c has top < c <= bottom.
    y1 = FloorInRange(Bounds.y1 + 0.5);
    y2 = FloorInRange(Bounds.y2 - 0.5);
    int Rows = y2 - y1 + 1;
    if (Rows > kMaxChainEntries)
        return false;
    x = Slice && SliceLen == std::max(Rows, 0) ? Slice : new (std::nothrow) double[Rows > 0 ? Rows : 0];
    if (!x)
    {
        CountSkippedStep();
        return false;
    }

    // Segment k of the walk is (p, q); it advances while the row centre is
    // at or below q, but never past the last point, so a row centre exactly
    // on the chain's bottom takes the last segment.
    int k = 0;
    for (int r = y1; r <= y2; r++)
    {
        double c = r + 0.5;
        while (k + 2 < Points && !(c < Point[Top + (k + 1) * Step].y))
            k++;
        GPointF &p = Point[Top + k * Step];
        GPointF &q = Point[Top + (k + 1) * Step];
        SegmentLine L(p, q);
        x[r - y1] = L.Vertical ? q.x : L.At(c);
    }
    return true;
}

int VectCompareY(GVector *a, GVector *b, int)
{
    return a->Bounds.y1 < b->Bounds.y1 ? -1 : 1;
}

// The anti-aliased crossing of v on sub-scanline i, when v's table covers
// i's row.
static bool TableCrossing(GVector *v, int i, double &X)
{
    if (!v->aax)
        return false;
    int Row = (i >> 2) - v->y1;
    if (Row < 0 || Row >= v->y2 - v->y1 + kSpareRows)
        return false;
    X = v->aax[Row * 4 + (i & 3)];
    return true;
}

int VectCompareX(GVector *a, GVector *b, int i)
{
    double xa, xb;
    if (!TableCrossing(a, i, xa) || !TableCrossing(b, i, xb))
        return 1;
    return xa < xb ? -1 : 1;
}

