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
// With SSE2, one point (x, y) per register: minpd(p, lo) is
// p < lo ? p : lo and maxpd(p, hi) is p > hi ? p : hi, the plain form's
// tests exactly (an equal point, -0.0 against 0.0 included, keeps the edge),
// and the range test is accumulated and read once. The tests compare it
// with the plain form on random chains.
static bool ChainBounds(const GPointF *Point, int Points, double &Bx1, double &By1, double &Bx2, double &By2)
{
#if defined(__SSE2__)
    static_assert(sizeof(GPointF) == 2 * sizeof(double), "a point is x, y");
    const __m128d Abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d Limit = _mm_set1_pd(kMaxCoord);
    __m128d Lo = _mm_loadu_pd(&Point[0].x), Hi = Lo;
    __m128d In = _mm_cmple_pd(_mm_and_pd(Lo, Abs), Limit);
    for (int i = 1; i < Points; i++)
    {
        __m128d p = _mm_loadu_pd(&Point[i].x);
        In = _mm_and_pd(In, _mm_cmple_pd(_mm_and_pd(p, Abs), Limit));
        Lo = _mm_min_pd(p, Lo);
        Hi = _mm_max_pd(p, Hi);
    }
    if (_mm_movemask_pd(In) != 3)
        return false;
    double L[2], H[2];
    _mm_storeu_pd(L, Lo);
    _mm_storeu_pd(H, Hi);
    Bx1 = L[0], By1 = L[1], Bx2 = H[0], By2 = H[1];
    return true;
#else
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
#endif
}

// Wider form of the anti-aliased segment walk for x86 processors that have
// AVX2, chosen at run time in Rasterize (see GPATH_AVX2).
#if defined(GPATH_AVX2)

// The walk of Rasterize's anti-aliased table from Cur (its first sub-
// scanline without a crossing) over the segments of the walk, q its first
// point and Step the walk's direction; returns the final Cur. The same
// segments take the same runs as in Rasterize's loop, and every crossing is
// the same double: a run on a slanted segment with a finite slope and
// intercept is evaluated four sub-scanlines per division instruction, each
// lane the plain form's IEEE division (i * 0.25 - b) / m of the same
// operands (Y = i / 4 is exact, and so is Y + 1), without any contraction
// into a fused multiply-add (the target enables none). The last group of a
// run may write up to three entries past it: they lie inside the table
// (End + 3 < TabEnd is tested; every chain has room for it, see Rasterize),
// at or after the new Cur, so a later run writes them again or the clearing
// of the table's tail does. A run in which some crossing is not finite
// (possible only for a slope flatter than kSafeSlope, where it is tested) is
// evaluated again one crossing at a time, as the plain form does; any other
// segment goes through StoreCrossings.
// ChainBounds, two points per 256-bit register: the low lanes take the
// points of even index, the high lanes those of odd index, each in order, so
// each half keeps the first point of its half that reaches its edge (the
// plain form's rule). The halves then agree with the plain form unless they
// hold the same value with other bits (0.0 against -0.0, the only such
// pair inside the range): for that rare tie, and for short chains, the SSE2
// form runs.
static const int kBoundsAvx2Points = 6;

__attribute__((target("avx2"))) static bool ChainBoundsAvx2(const GPointF *Point, int Points, double &Bx1,
                                                            double &By1, double &Bx2, double &By2)
{
    if (Points < kBoundsAvx2Points)
        return ChainBounds(Point, Points, Bx1, By1, Bx2, By2);
    const __m256d Abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d Limit = _mm256_set1_pd(kMaxCoord);
    __m256d Lo = _mm256_loadu_pd(&Point[0].x), Hi = Lo;
    __m256d In = _mm256_cmp_pd(_mm256_and_pd(Lo, Abs), Limit, _CMP_LE_OQ);
    int i = 2;
    for (; i + 1 < Points; i += 2)
    {
        __m256d p = _mm256_loadu_pd(&Point[i].x);
        In = _mm256_and_pd(In, _mm256_cmp_pd(_mm256_and_pd(p, Abs), Limit, _CMP_LE_OQ));
        Lo = _mm256_min_pd(p, Lo);
        Hi = _mm256_max_pd(p, Hi);
    }
    __m128d LoE = _mm256_castpd256_pd128(Lo), LoO = _mm256_extractf128_pd(Lo, 1);
    __m128d HiE = _mm256_castpd256_pd128(Hi), HiO = _mm256_extractf128_pd(Hi, 1);
    __m128d In2 = _mm_and_pd(_mm256_castpd256_pd128(In), _mm256_extractf128_pd(In, 1));
    if (i < Points)
    {
        // The last point, of even index.
        __m128d p = _mm_loadu_pd(&Point[i].x);
        In2 = _mm_and_pd(In2, _mm_cmple_pd(_mm_and_pd(p, _mm256_castpd256_pd128(Abs)), _mm_set1_pd(kMaxCoord)));
        LoE = _mm_min_pd(p, LoE);
        HiE = _mm_max_pd(p, HiE);
    }
    if (_mm_movemask_pd(In2) != 3)
        return false;
    // Equal values with other bits in either edge pair: the SSE2 form.
    __m128i SameLo = _mm_cmpeq_epi64(_mm_castpd_si128(LoE), _mm_castpd_si128(LoO));
    __m128i SameHi = _mm_cmpeq_epi64(_mm_castpd_si128(HiE), _mm_castpd_si128(HiO));
    __m128d Tied = _mm_or_pd(_mm_andnot_pd(_mm_castsi128_pd(SameLo), _mm_cmpeq_pd(LoE, LoO)),
                             _mm_andnot_pd(_mm_castsi128_pd(SameHi), _mm_cmpeq_pd(HiE, HiO)));
    if (_mm_movemask_pd(Tied))
        return ChainBounds(Point, Points, Bx1, By1, Bx2, By2);
    double L[2], H[2];
    _mm_storeu_pd(L, _mm_min_pd(LoO, LoE));
    _mm_storeu_pd(H, _mm_max_pd(HiO, HiE));
    Bx1 = L[0], By1 = L[1], Bx2 = H[0], By2 = H[1];
    return true;
}

// A slope of at least this magnitude gives finite crossings on every
// sub-scanline of the table. With p, q inside the coordinate range (|v| <=
// 2^23), |b| <= (|q.y| + |m| |q.x|)(1 + e)^2 and |Y| <= 2^23 + 12 for Y in
// the table, so |(Y - b) / m| <= ((|Y| + |q.y|) / |m| + |q.x|)(1 + e)^4,
// below 2^926 for |m| >= 2^-900: the finiteness test is needed only for
// flatter slopes.
static const double kSafeSlope = 0x1p-900;

// One run [Cur, End] of segment (p, q) that TableRunsAvx2 does not take
// itself, with the crossings of Rasterize's loop: four per division with
// the finiteness tested, or through StoreCrossings when the segment is
// vertical, its slope or intercept is not finite, or the run leaves the part
// of the table that room past it is known for.
__attribute__((target("avx2"), noinline)) static void TableRunAvx2(const GPointF *p, const GPointF *q, int Cur, int End,
                                                         int y1, int n, double *aax)
{
    const long long TabFirst = 4LL * y1, TabEnd = TabFirst + 4LL * n;
    double dx = q->x - p->x;
    if (Cur >= TabFirst && End <= TabEnd - 4 && dx != 0)
    {
        double m = (q->y - p->y) / dx;
        double b = q->y - m * q->x;
        if (m != 0 && fabs(m) <= DBL_MAX && fabs(b) <= DBL_MAX)
        {
            double *Out = aax + (Cur - TabFirst);
            const __m256d B = _mm256_set1_pd(b), M = _mm256_set1_pd(m), One = _mm256_set1_pd(1.0);
            __m256d Y = _mm256_add_pd(_mm256_set1_pd(Cur * 0.25), _mm256_set_pd(0.75, 0.5, 0.25, 0.0));
            // r - r is +0.0 (no bit set) exactly when r is finite.
            __m256d Bad = _mm256_setzero_pd();
            for (int j = 0; j < End - Cur + 1; j += 4)
            {
                __m256d R = _mm256_div_pd(_mm256_sub_pd(Y, B), M);
                _mm256_storeu_pd(Out + j, R);
                Bad = _mm256_or_pd(Bad, _mm256_sub_pd(R, R));
                Y = _mm256_add_pd(Y, One);
            }
            // A lane past the run may be the one found not finite: the
            // plain loop then gives the same values, only slower.
            if (!_mm256_testz_si256(_mm256_castpd_si256(Bad), _mm256_castpd_si256(Bad)))
            {
                for (int i = Cur; i <= End; i++)
                {
                    double r = (i * 0.25 - b) / m;
                    *Out++ = fabs(r) <= DBL_MAX ? r : SegmentLine(*p, *q).At(i / 4.0);
                }
            }
            return;
        }
    }
    StoreCrossings(SegmentLine(*p, *q), p->x, Cur, End, y1, n, aax);
}

// The walk of Rasterize's anti-aliased table from Cur (its first sub-
// scanline without a crossing) over the segments of the walk, q its first
// point and Step the walk's direction; returns the final Cur. The same
// segments take the same runs [Cur, End] as in Rasterize's loop, and every
// crossing is the same double. A run whose slope m = (q.y - p.y) / (q.x -
// p.x) has kSafeSlope <= |m| <= DBL_MAX and whose intercept b = q.y - m *
// q.x is finite (a vertical segment is not one) is evaluated here four sub-scanlines per division instruction, eight
// a step, each lane the plain form's IEEE division (i * 0.25 - b) / m of the
// same operands (Y = i / 4 stepped by exact additions; no contraction into a
// fused multiply-add, the target enables none); every lane is finite (see
// kSafeSlope), so nothing is tested. The last group of a run may write up
// to three entries past it: they lie inside the table (End + 3 < TabEnd is
// tested; every chain has room for it, see Rasterize), at or after the new
// Cur, so a later run writes them again or the clearing of the table's tail
// does. Any other run goes through TableRunAvx2.
__attribute__((target("avx2"))) static int TableRunsAvx2(const GPointF *q, int Step, int Points, int Cur, int y1,
                                                         int n, double *aax)
{
    const long long TabFirst = 4LL * y1, TabEnd = TabFirst + 4LL * n;
    const int TabLo = (int)TabFirst, RunLast = (int)(TabEnd - 4);
    const __m256d Lanes = _mm256_set_pd(0.75, 0.5, 0.25, 0.0), One = _mm256_set1_pd(1.0), Two = _mm256_set1_pd(2.0);
    const GPointF *const Stop = q + Step * (Points - 1);
    while (q != Stop)
    {
        const GPointF *p = q;
        q += Step;
        const int End = QuarterIndex(q->y);
        if (End <= Cur)
            continue;
        // A vertical segment keeps m = 0, so it is not a fast one (and
        // nothing is divided by zero).
        const double dx = q->x - p->x;
        double m = 0, b = 0;
        if (dx != 0)
        {
            m = (q->y - p->y) / dx;
            b = q->y - m * q->x;
        }
        if (fabs(m) >= kSafeSlope && fabs(m) <= DBL_MAX && fabs(b) <= DBL_MAX && End <= RunLast && Cur >= TabLo)
        {
            double *Out = aax + (Cur - TabFirst);
            const __m256d B = _mm256_set1_pd(b), M = _mm256_set1_pd(m);
            __m256d Y = _mm256_add_pd(_mm256_set1_pd(Cur * 0.25), Lanes);
            const int Run = End - Cur + 1;
            int j = 0;
            for (; j + 4 < Run; j += 8)
            {
                __m256d R0 = _mm256_div_pd(_mm256_sub_pd(Y, B), M);
                __m256d R1 = _mm256_div_pd(_mm256_sub_pd(_mm256_add_pd(Y, One), B), M);
                _mm256_storeu_pd(Out + j, R0);
                _mm256_storeu_pd(Out + j + 4, R1);
                Y = _mm256_add_pd(Y, Two);
            }
            if (j < Run)
                _mm256_storeu_pd(Out + j, _mm256_div_pd(_mm256_sub_pd(Y, B), M));
        }
        else
        {
            TableRunAvx2(p, q, Cur, End, y1, n, aax);
        }
        Cur = End + 1;
    }
    return Cur;
}
#endif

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
    return GPathStore::Rasterize(this, Aa, 0, 0);
}

// Rasterize with the table at Slice, SliceLen doubles, instead of an
// allocation of the chain's own, when that is the table's size (it is, for
// a chain that Flatten cut: see TableShare); otherwise, and for Slice null,
// the table is allocated with new[]. A table in the path's block is never
// released here.
bool GPathStore::Rasterize(GVector *v, bool Aa, double *Slice, long long SliceLen)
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
    double Bx1, By1, Bx2, By2;
#if defined(GPATH_AVX2)
    const bool Avx2 = CpuHasAvx2();
    if (!(Avx2 && Points >= kBoundsAvx2Points ? ChainBoundsAvx2(Point, Points, Bx1, By1, Bx2, By2)
                                              : ChainBounds(Point, Points, Bx1, By1, Bx2, By2)))
        return false;
#else
    if (!ChainBounds(Point, Points, Bx1, By1, Bx2, By2))
        return false;
#endif
    GRectF &Bounds = v->Bounds;
    Bounds = GRectF(Bx1, By1, Bx2, By2);
    int &y1 = v->y1, &y2 = v->y2, &aay1 = v->aay1, &aay2 = v->aay2;
    double *&aax = v->aax, *&x = v->x;
    const bool Up = v->Up;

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
            return false;
        aax = Slice && SliceLen == 4LL * n ? Slice : new (std::nothrow) double[(size_t)n * 4];
        if (!aax)
            return false;

        aay1 = QuarterIndex(Bounds.y1);
        aay2 = QuarterIndex(Bounds.y2);

        // Cur: the first sub-scanline without a crossing; every sub-scanline
        // in [aay1, Cur) has been stored exactly once.
        int Cur = aay1;
        // Sub-scanlines the table holds: [TabFirst, TabEnd).
        const long long TabFirst = 4LL * y1, TabEnd = TabFirst + 4LL * n;
        // Each segment's upper point p is Point[Top + k * Step], so the
        // lowest one the walk takes is Point[Up ? 1 : 0]: the check that
        // the upper point is not before the chain's first point is made
        // for that one, which covers every segment's.
        GPATH_CHECK(Point + (Up ? 1 : 0) >= Point, "a >= p", kLineAGeP);
        // The same bounds as ints, for the short runs' test: every short
        // run lies in [TabLo, TabLast]. (The table's sub-scanlines fit an
        // int inside the coordinate range.)
        const int TabLo = (int)TabFirst, TabLast = (int)(TabEnd - 1);
        GPointF *q = Point + Top;
#if defined(GPATH_AVX2)
        if (Avx2)
            Cur = TableRunsAvx2(q, Step, Points, Cur, y1, n, aax);
        else
#endif
        for (int k = 0; k + 1 < Points; k++)
        {
            GPointF *p = q;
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
#if defined(__SSE2__)
                        // Two crossings per division instruction: each lane
                        // is the plain form's IEEE division of the same
                        // operands (i * 0.25 is exact). An odd run also
                        // writes the entry after it, which is not yet
                        // assigned: the next segment that assigns anything
                        // starts there, and the entries from the last Cur
                        // on are cleared below. A crossing that is not
                        // finite sends the run to the plain loop.
                        const __m128d B2 = _mm_set1_pd(b), M2 = _mm_set1_pd(m), Quarter = _mm_set1_pd(0.25);
                        const __m128d Abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
                        const __m128d Max = _mm_set1_pd(DBL_MAX);
                        const int Count = End - Cur + 1;
                        bool Finite = true;
                        for (int k = 0; k < Count; k += 2)
                        {
                            __m128d Y = _mm_mul_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, Cur + k + 1, Cur + k)), Quarter);
                            __m128d R = _mm_div_pd(_mm_sub_pd(Y, B2), M2);
                            int In = _mm_movemask_pd(_mm_cmple_pd(_mm_and_pd(R, Abs), Max));
                            int Need = Count - k >= 2 ? 3 : 1;
                            Finite = Finite && (In & Need) == Need;
                            _mm_storeu_pd(Out + k, R);
                        }
                        if (!Finite)
#endif
                        {
                            for (int i = Cur; i <= End; i++)
                            {
                                double r = (i * 0.25 - b) / m;
                                *Out++ = fabs(r) <= DBL_MAX ? r : SegmentLine(*p, *q).At(i / 4.0);
                            }
                        }
                        Cur = End + 1;
                        continue;
                    }
                }
                StoreCrossings(SegmentLine(*p, *q), p->x, Cur, End, y1, n, aax);
                Cur = End + 1;
            }
        }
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
        return false;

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

