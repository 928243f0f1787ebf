// Flattening: a path's segments into one point array (each curve 24
// samples, each figure closed) and the figures cut into y-monotone chains.
//
// Units: points in pixels; budgets in points, table rows and bytes (the
// memory budget in GPath.h).
// Invariants: a flattened path holds only points inside the coordinate
// range (|v| <= kMaxCoord, finite); a path with any other point, or beyond
// the table budget, flattens to no chains and Flatten returns false.
#include "GPath-Internal.h"

// Flattening
// ==========
//
// In:  GPath::Segs.
// Out: GPath::Point, Points and Outline: one array of points in which each
//      curve is 24 samples and each figure is closed (its last point equals
//      its first within GPointF::Threshold), and the index of every figure's
//      last point; then GPath::Vecs, the figures cut into y-monotone chains,
//      sorted by their top, and GPath::Bounds grown by every chain's bounds.
// The flattened form is kept until Unflatten; a chain points into Point.

// Reported check of the chain cutting, at its fixed line.
static const int kLinePointsGt1 = 1142;


// Shared start of both samplers: allocates out when it is null (n points),
// writes the first sample (x0, y0) and tells whether more samples follow.
// False when there is no array, or when n is 1 (no step: h would divide by
// zero).
static bool FirstSample(GPointF *&out, int n, double x0, double y0)
{
    if (!out)
        out = new (std::nothrow) GPointF[n];
    if (!out)
    {
        CountSkippedStep();
        return false;
    }
    out[0].x = x0;
    out[0].y = y0;
    return n > 1;
}

// Forward differences of a·t² + b·t + p0 with step h = 1 / (n - 1):
//   d = a·h² + b·h (first), dd = 2·a·h² (second, constant).
// Every input is read before the first write, so p0 may be out[0]. The last
// sample is the accumulated sum, not the end point itself.
void FlattenQuadratic(GPointF *&out, GPointF &p0, GPointF &p1, GPointF &p2, int n)
{
    if (n < 1)
        return;
    double x0 = p0.x, y0 = p0.y;
    double x1 = p1.x, y1 = p1.y;
    double x2 = p2.x, y2 = p2.y;

    if (!FirstSample(out, n, x0, y0))
        return;

    double h = 1.0 / (n - 1);
    double h2 = h * h;
    double ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
    double bx = 2 * x1 - 2 * x0, by = 2 * y1 - 2 * y0;
    double dx = ax * h2 + bx * h, dy = ay * h2 + by * h;
    double ddx = 2 * ax * h2, ddy = 2 * ay * h2;
    double cx = x0, cy = y0;
#if defined(__SSE2__)
    // x and y in the two lanes of one register: each lane takes the plain
    // loop's additions in its order, so every sample is the same double.
    __m128d C = _mm_set_pd(cy, cx), D = _mm_set_pd(dy, dx), DD = _mm_set_pd(ddy, ddx);
    for (int k = 1; k < n; k++)
    {
        C = _mm_add_pd(C, D);
        D = _mm_add_pd(D, DD);
        _mm_storeu_pd(&out[k].x, C);
    }
#else
    for (int k = 1; k < n; k++)
    {
        cx += dx;
        cy += dy;
        dx += ddx;
        dy += ddy;
        new (&out[k]) GPointF(cx, cy);
    }
#endif
}

// Forward differences of a·t³ + b·t² + c·t + p0 with step h = 1 / (n - 1):
//   d = a·h³ + b·h² + c·h, dd = 6·a·h³ + 2·b·h², ddd = 6·a·h³ (constant);
// each step adds d, then d += dd, then dd += ddd.
void FlattenCubic(GPointF *&out, GPointF &p0, GPointF &p1, GPointF &p2, GPointF &p3, int n)
{
    if (n < 1)
        return;
    double x0 = p0.x, y0 = p0.y;
    double x1 = p1.x, y1 = p1.y;
    double x2 = p2.x, y2 = p2.y;
    double x3 = p3.x, y3 = p3.y;

    if (!FirstSample(out, n, x0, y0))
        return;

    double h = 1.0 / (n - 1);
    double h2 = h * h;
    double h3 = h2 * h;
    double ax = -x0 + 3 * x1 - 3 * x2 + x3, ay = -y0 + 3 * y1 - 3 * y2 + y3;
    double bx = 3 * x0 - 6 * x1 + 3 * x2, by = 3 * y0 - 6 * y1 + 3 * y2;
    double cx = 3 * x1 - 3 * x0, cy = 3 * y1 - 3 * y0;
    double dx = ax * h3 + bx * h2 + cx * h, dy = ay * h3 + by * h2 + cy * h;
    double ddx = 6 * ax * h3 + 2 * bx * h2, ddy = 6 * ay * h3 + 2 * by * h2;
    double dddx = 6 * ax * h3, dddy = 6 * ay * h3;
    double px = x0, py = y0;
#if defined(__SSE2__)
    // As in FlattenQuadratic: one register per difference, x and y lanes.
    __m128d P = _mm_set_pd(py, px), D = _mm_set_pd(dy, dx), DD = _mm_set_pd(ddy, ddx);
    const __m128d DDD = _mm_set_pd(dddy, dddx);
    for (int k = 1; k < n; k++)
    {
        P = _mm_add_pd(P, D);
        D = _mm_add_pd(D, DD);
        DD = _mm_add_pd(DD, DDD);
        _mm_storeu_pd(&out[k].x, P);
    }
#else
    for (int k = 1; k < n; k++)
    {
        px += dx;
        py += dy;
        dx += ddx;
        dy += ddy;
        ddx += dddx;
        ddy += dddy;
        new (&out[k]) GPointF(px, py);
    }
#endif
}

void GPath::Unflatten()
{
    Points = 0;
    if (Outline != OutlineFirst)
        delete[] Outline;
    Outline = 0;
    GPathStore::ReleasePoints(this);
    GPathStore::DestroyChains(this);
}

// Point budget, counted before anything is generated so that the points are
// written in place into one allocation:
//   move 2 (its own point and its figure's closing point), line 1,
//   curve kCurveSamples - 1.
// A path whose first usable segment is not a move starts its first figure at
// that segment's first point, as if moved there: 2 more for that start point
// and its closing point. Segments of no known kind are skipped throughout.
// Returns -1 when the budget does not fit an int.
static int PointBudget(List<GSeg> &Segs, int &Moves)
{
    long long Budget = 0;
    bool Leading = true;
    Moves = 0;
    for (GSeg *s = Segs.First(); s; s = Segs.Next())
    {
        if (!SegUsable(s))
            continue;
        if (Leading && s->Type != SegMove)
            Budget += 2;
        Leading = false;
        Budget += SegBudget(s->Type);
        Moves += s->Type == SegMove;
        if (Budget > 2147483647LL - 3)
            return -1;
    }
    return (int)Budget;
}

// Spare rows at the end of the anti-aliased table: part of its size, not a
// tolerance.
static const int kSpareRows = 10;

// Calls Chain(s, l, Up) for every chain of the figure P[f .. l], s and l
// its first and last point. A chain opens on a segment whose vertical extent
// exceeds GPointF::Threshold and runs while y keeps its direction; an equal y
// ends it, so horizontal runs give no chain. Chain returns false to stop the
// walk, and the walk then returns false.
//
// Once a chain is open, it runs on in one of two loops (one compare a point)
// while the next point keeps its direction; the end test is the negation of
// the loop's condition, so a chain ends exactly where the one-point-at-a-
// time rule (i == l, or next y not beyond the current one) ends it.

// The end of an open chain from point i on, at most Lim: the first i' >= i
// with i' == Lim or P[i' + 1].y not beyond P[i'].y in the chain's direction.
static inline int ChainEnd(const GPointF *P, int i, int Lim, bool Up)
{
    if (Up)
    {
        while (i < Lim && !(P[i + 1].y >= P[i].y))
            i++;
    }
    else
    {
        while (i < Lim && !(P[i + 1].y <= P[i].y))
            i++;
    }
    return i;
}


template <class ChainFn>
static bool WalkChains(const GPointF *P, int f, int l, ChainFn Chain)
{
    int i = f + 1;
    while (i <= l)
    {
        if (!(fabs(P[i].y - P[i - 1].y) > GPointF::Threshold))
        {
            i++;
            continue;
        }
        const int s = i - 1;
        const bool Up = P[i].y < P[i - 1].y;
        // The first few points in line; a chain that runs on past them
        // (a flattened curve's) goes on four points a step in the vector
        // kernel ChainEndRun.
        const int Inline = std::min(l, i + 4);
        i = ChainEnd(P, i, Inline, Up);
        if (i == Inline && i < l)
            i = Vec().ChainEndRun(P, i, l, Up);
        if (!Chain(s, i, Up))
            return false;
        i++;
    }
    return true;
}

// floor and ceil of a value inside the coordinate range (|v| <= 2^23 + 1),
// as ints: the truncation, moved by one where it lies on the wrong side of
// v. The library's results, without its call (the chains' tables take four
// a chain).
static inline int FloorInRange(double v)
{
    int t = (int)v;
    return t - ((double)t > v);
}

static inline int CeilInRange(double v)
{
    int t = (int)v;
    return t + ((double)t < v);
}

// Table size of a chain whose points span top .. bottom (pixels, inside the
// coordinate range), as Rasterize allocates it: anti-aliased, rows of four
// crossings; whole-pixel, single crossings (0 when no row centre is crossed).
static long long ChainTableSize(double Top, double Bottom, bool Aa)
{
    if (Aa)
        return (long long)CeilInRange(Bottom) - FloorInRange(Top) + kSpareRows;
    long long Rows = (long long)FloorInRange(Bottom - 0.5) - FloorInRange(Top + 0.5) + 1;
    return Rows > 0 ? Rows : 0;
}

// Chains over the single-chain limit get no table (their Rasterize fails),
// so they take nothing from the block.
static long long TableShare(const GPointF &a, const GPointF &b, bool Aa)
{
    // A chain is monotone: its ends are its top and its bottom.
    long long Size = ChainTableSize(std::min(a.y, b.y), std::max(a.y, b.y), Aa);
    return Size <= (Aa ? kMaxChainRows : kMaxChainEntries) ? Size : 0;
}

// Round (GPath-01-Geometry.cpp) of a value inside the coordinate range,
// which passes Round's range test: the same floor of v + 0.5 (FloorInRange
// is Round's truncation moved down by one where it lies above) and the same
// snap.
static inline void RoundInRange(double &v)
{
    const int i = FloorInRange(v + 0.5);
    if (fabs(i - v) < kRoundSnap)
        v = i;
}

// Bounds.Union(r) for the bounds r of a chain Flatten made (inside the
// coordinate range): r is normalised in place first unless Bounds is not
// defined yet, when it is assigned as it is; Normalize's steps in line.
static inline void UnionChain(GRectF &Bounds, GRectF &r)
{
    if (!Bounds.Defined)
    {
        Bounds = r;
        return;
    }
    RoundInRange(r.x1);
    RoundInRange(r.y1);
    RoundInRange(r.x2);
    RoundInRange(r.y2);
    if (r.x1 > r.x2)
        std::swap(r.x1, r.x2);
    if (r.y1 > r.y2)
        std::swap(r.y1, r.y2);
    if (r.x1 < Bounds.x1)
        Bounds.x1 = r.x1;
    if (r.y1 < Bounds.y1)
        Bounds.y1 = r.y1;
    if (r.x2 > Bounds.x2)
        Bounds.x2 = r.x2;
    if (r.y2 > Bounds.y2)
        Bounds.y2 = r.y2;
}

// Cuts every figure into chains in the path's blocks, appended to Vecs in
// figure order, then gives each its table from one block of the path, sized
// by the chains' ends, and grows the path's Bounds by each chain's bounds,
// in the same order. When a block cannot be had, the chains it would have
// held allocate their own tables, as Rasterize does.
// The tables of all chains must stay within the path's budget
// (kMaxPathRows or kMaxPathEntries); the cutting walk sums their sizes (a
// chain over the single-chain limit fails its own Rasterize and is left
// out, as one whose table cannot be allocated is; one that cannot be made
// still counts) and gives up as soon as the total is exceeded, before any
// table or bound is made: false, the chains made so far left in Vecs for
// Unflatten.
bool GPathStore::CutChains(GPath *Path, int Outlines)
{
    GPointF *P = Path->Point;
    const bool Aa = Path->Aa;
    const long long PathLimit = Aa ? kMaxPathRows : kMaxPathEntries;
    long long Total = 0;
    int First = 0;
    // Figure k ends at Outline[k]; the last one at Points - 1.
    for (int k = 0; k < Outlines; k++)
    {
        int Last = k < Outlines - 1 ? Path->Outline[k] : Path->Points - 1;
        bool Within = WalkChains(P, First, Last, [&](int s, int i, bool Up) {
            const long long Share = TableShare(P[s], P[i], Aa);
            Total += Share;
            if (Total > PathLimit)
                return false;
            GVector *v = NewChain(Path);
            if (!v)
            {
                CountSkippedStep();
                return true;
            }
            if (!Path->Vecs.Insert(v))
            {
                v->~GVector();
                CountSkippedStep();
                return true;
            }
            v->Up = Up;
            v->Points = i - s + 1;
            v->Point = P + s;
            v->PathShare = (int)((Aa ? 4 : 1) * Share);   // at most 4 * kMaxChainRows
            GPATH_CHECK(v->Points > 1, "v->Points > 1", kLinePointsGt1);
            return true;
        });
        if (!Within)
            return false;
        First = Last + 1;
    }
    // The tables, in chain order, from blocks of the exact remaining sum but
    // at most kMaxTableBlock doubles (one largest table): one block for any
    // path of a GUI. Within the path's budget (checked before), so every
    // size fits a size_t.
    const long long kMaxTableBlock = 4LL * kMaxChainRows;
    static_assert(4LL * kMaxChainRows >= kMaxChainEntries, "a block holds any one table");
    double *Cursor = 0, *Limit = 0;
    long long Left = Aa ? 4 * Total : Total;
    DLinkList::Run r;
    for (bool More = Path->Vecs.FirstRun(r); More; More = Path->Vecs.NextRun(r))
    for (int k = 0; k < r.Count; k++)
    {
        GVector *v = (GVector *)r.Items[k];
        const long long Len = v->PathShare;
        if (!Cursor || Len > Limit - Cursor)
        {
            // An empty whole-pixel table is still a table (the chain takes
            // part, crossing no row centre), so it needs a place too.
            long long Size = std::max(std::max(Len, std::min(Left, kMaxTableBlock)), 1LL);
            GPathBlock *b = (GPathBlock *)malloc(sizeof(GPathBlock) + sizeof(double) * (size_t)Size);
            Cursor = Limit = 0;
            if (b)
            {
                b->Older = Path->TableBlocks;
                b->Cap = b->Used = b->End = sizeof(double) * (size_t)Size;
                Path->TableBlocks = b;
                Cursor = (double *)(b + 1);
                Limit = Cursor + Size;
            }
        }
        // Without a block the chain allocates its own table.
        Rasterize(v, Aa, Cursor, Len, true);
        if (Cursor)
            Cursor += Len;
        Left -= Len;
        UnionChain(Path->Bounds, v->Bounds);
    }
    return true;
}

// The coordinate-range test of every point GeneratePoints writes, gathered
// without a branch, in two forms that each decide it exactly:
// - one point at a time (Add), the sum and the greatest of the magnitudes:
//   inside the range the sum stays finite (at most 2^31 points of |v| <=
//   2^23), a NaN or an infinity makes it NaN or infinite, and any other
//   point outside raises the greatest above kMaxCoord (which value the
//   greatest keeps once a NaN came does not matter: the sum has failed);
// - a curve's samples (AddAll), on the bits: with the sign cleared, a
//   double's bits order as its magnitude does, NaN and the infinities above
//   every finite value, so |v| <= kMaxCoord exactly when kMaxCoord's bits
//   minus them leave the top bit clear; the differences are gathered with
//   or, integer steps a compiler takes two or four at a time.
struct RangeTest
{
    double Sum = 0, Max = 0;
    uint64_t Gathered = 0;

    void Add(const GPointF &p)
    {
        const double ax = fabs(p.x), ay = fabs(p.y);
        Sum += ax + ay;
        const double m = ax > ay ? ax : ay;
        Max = Max > m ? Max : m;
    }
    static uint64_t Margin(double v)
    {
        uint64_t u;
        memcpy(&u, &v, sizeof u);
        return kLimitBits - (u & ~kSignBit);
    }
    // The n points from P.
    void AddAll(const GPointF *P, int n)
    {
        uint64_t g = 0;
        for (int k = 0; k < n; k++)
            g |= Margin(P[k].x) | Margin(P[k].y);
        Gathered |= g;
    }
    bool In() const { return Sum <= DBL_MAX && Max <= kMaxCoord && !(Gathered >> 63); }

    static const uint64_t kSignBit = 0x8000000000000000ULL;
    static const uint64_t kLimitBits = 0x4160000000000000ULL;   // the bits of 2^23, kMaxCoord
};

// Generates the flattened points of Segs into Point (room for Cap points)
// and the figure ends into Outline (room for MovesCap + 3) in one walk that
// also counts the point budget and the moves as PointBudget does. False,
// with Point and Outline partly written, when the segments need more room:
// never when Cap and MovesCap are the budget and the moves counted before.
// The budget counted up to a segment bounds every point written up to it
// (the invariant w <= Budget below), so testing it against Cap before a
// segment's points are written keeps every write inside the array.
//
// After the first usable segment a usable line is taken before the general
// steps: its budget is 1 and it writes its one point.
// InRange: every point written lies inside the coordinate range (NaN
// fails). Curves of finite control points can still leave it (their
// differences overflow to inf or NaN), so the points are tested as they are
// written, not the segments; a closing copy repeats a tested point.
// Flattened: the curve samplers go in line into the walk (a call each costs
// a short path's curves more).
#if defined(__GNUC__)
__attribute__((flatten))
#endif
static bool GeneratePoints(List<GSeg> &Segs, GPointF *Point, long long Cap, int *Outline, int MovesCap,
                           int &Points, int &Outlines, long long &Budget, int &Moves, bool &InRange)
{
    RangeTest Range;
    // w: next point to write; f: first point of the current figure.
    // Invariant: w <= Budget (each figure's start and closing point were
    // counted with its move, or with the leading segment).
    int w = 0, f = 0, o = 0;
    bool Leading = true;
    long long B = 0;
    int m = 0;
    // By the list's runs: the cursor's stores cost a long path's walk a
    // third of its time (Flatten leaves the cursor null, as such a walk does).
    DLinkList::Run r;
    for (bool More = Segs.FirstRun(r); More; More = Segs.NextRun(r))
    {
        for (int k = 0; k < r.Count; k++)
        {
            GSeg *s = (GSeg *)r.Items[k];
            if (!Leading)
            {
                // A run of usable lines (most of a long path) in a loop of
                // its own.
                while (s->Type == SegLine && s->Point && s->Points >= 1)
                {
                    if (k + kSegAhead < r.Count)
                        __builtin_prefetch(r.Items[k + kSegAhead]);
                    if (++B > Cap)
                        return false;
                    Range.Add(*new (Point + w++) GPointF(s->Point[0]));
                    if (++k == r.Count)
                        break;
                    s = (GSeg *)r.Items[k];
                }
                if (k == r.Count)
                    break;
            }
            if (!SegUsable(s))
                continue;
            const GSegType Type = s->Type;
            GPointF *Sp = s->Point;
            if (Leading && Type != SegMove)
            {
                B += 2;
                if (B > Cap)
                    return false;
                Range.Add(*new (Point + w++) GPointF(Sp[0]));
            }
            Leading = false;
            B += SegBudget(Type);
            if (B > Cap)
                return false;

            GPointF *Samples;
            switch (Type)
            {
                case SegMove:
                    if (++m > MovesCap)
                        return false;
                    if (w > 0)
                    {
                        if (Point[w - 1] != Point[f])
                        {
                            new (Point + w) GPointF(Point[f]);
                            w++;
                        }
                        Outline[o++] = w - 1;
                    }
                    f = w;
                    Range.Add(*new (Point + w++) GPointF(Sp[0]));
                    break;
                case SegLine:
                    Range.Add(*new (Point + w++) GPointF(Sp[0]));
                    break;
                case SegQuad:
                case SegCubic:
                    // The first sample overwrites the start point with itself.
                    w--;
                    Samples = Point + w;
                    if (Type == SegQuad)
                        FlattenQuadratic(Samples, Point[w], Sp[0], Sp[1], kCurveSamples);
                    else
                        FlattenCubic(Samples, Point[w], Sp[0], Sp[1], Sp[2], kCurveSamples);
                    Range.AddAll(Point + w + 1, kCurveSamples - 1);
                    w += kCurveSamples;
                    break;
            }
        }
    }
    if (w > 0 && Point[w - 1] != Point[f])
    {
        if (w + 1 > Cap)
            return false;
        new (Point + w) GPointF(Point[f]);
        w++;
    }
    Points = w;
    Outline[o++] = Points;
    Outlines = o;
    Budget = B;
    Moves = m;
    InRange = Range.In();
    return true;
}


// Vecs.Sort(VectCompareY, 0) without its calls through a comparison: the
// same bottom-up merge as the host list's sort (runs of Width from the
// front merged pairwise, a pair already in order copied whole, the later
// chain taken first unless the earlier one's top is above it), so chains
// of equal tops end in the very order the list's sort leaves them; on
// arrays of the chains, copied out of the list and back by its runs, with
// the list's buffers (two pointers a chain). Without them, the list's sort.
// The cursor ends null, as the list's sort leaves it.
static void SortChainsByTop(List<GVector> &Vecs)
{
    const int n = Vecs.GetItems();
    const int kStackChains = 32;
    GVector *Stack[2 * kStackChains];
    const bool Heap = n > kStackChains;
    GVector **a = Heap ? new (std::nothrow) GVector *[(size_t)n] : Stack;
    GVector **b = Heap ? (a ? new (std::nothrow) GVector *[(size_t)n] : 0) : Stack + kStackChains;
    if (!b)
    {
        delete[] a;
        Vecs.Sort(VectCompareY, 0);
        return;
    }
    DLinkList::Run r;
    int i = 0;
    for (bool More = Vecs.FirstRun(r); More; More = Vecs.NextRun(r))
        for (int k = 0; k < r.Count; k++)
            a[i++] = (GVector *)r.Items[k];
    for (long long Width = 1; Width < n; Width *= 2)
    {
        for (long long Lo = 0; Lo < n; Lo += 2 * Width)
        {
            const long long Mid = std::min(Lo + Width, (long long)n), Hi = std::min(Lo + 2 * Width, (long long)n);
            long long p = Lo, q = Mid, k = Lo;
            if (Mid < Hi && !(a[Mid - 1]->Bounds.y1 < a[Mid]->Bounds.y1))
            {
                while (p < Mid && q < Hi)
                    b[k++] = !(a[p]->Bounds.y1 < a[q]->Bounds.y1) ? a[q++] : a[p++];
            }
            while (p < Mid)
                b[k++] = a[p++];
            while (q < Hi)
                b[k++] = a[q++];
        }
        std::swap(a, b);
    }
    i = 0;
    for (bool More = Vecs.FirstRun(r); More; More = Vecs.NextRun(r))
        for (int k = 0; k < r.Count; k++)
            r.Items[k] = a[i++];
    Vecs.ItemAt(-1);
    if (Heap)
    {
        delete[] a;
        delete[] b;
    }
}

int *GPath::NewOutline(int Moves)
{
    const long long n = (long long)Moves + 3;
    if (n <= (long long)(sizeof(OutlineFirst) / sizeof(OutlineFirst[0])))
        return OutlineFirst;
    return new (std::nothrow) int[(size_t)n];
}

bool GPath::Flatten()
{
    Unflatten();

    // One walk when the segments are those this path appended (their budget
    // counted as they came): the arrays are allocated for that budget and
    // the walk checks it, counting the budget as it goes. Otherwise (a
    // client changed Segs, or DeleteSeg ran), or when the walk finds another
    // budget, the arrays are made again from a counting walk first, so that
    // they always have exactly the counted budget's size.
    bool Ok = false, InRange = false;
    int Outlines = 0;
    // A path that starts without a move reserves its start point and that
    // figure's closing point too.
    GSeg *Head = Segs.First();
    const long long Guess = MadePoints + (Head && Head->Type != SegMove ? 2 : 0);
    if (MadeValid && Guess <= 2147483647LL - 3 && MadeMoves <= 2147483647 - 3)
    {
        Point = GPathStore::NewPoints(this, (size_t)Guess);
        Outline = NewOutline(MadeMoves);
        long long Budget = 0;
        int Moves = 0;
        Ok = Point && Outline &&
             GeneratePoints(Segs, Point, Guess, Outline, MadeMoves, Points, Outlines, Budget, Moves, InRange) &&
             Budget == Guess && Moves == MadeMoves;
        if (!Ok)
            Unflatten();
    }
    if (!Ok)
    {
        int Moves = 0;
        int Budget = PointBudget(Segs, Moves);
        Ok = Budget >= 0;
        if (Ok)
        {
            Point = GPathStore::NewPoints(this, (size_t)Budget);
            Outline = NewOutline(Moves);
            Ok = Point && Outline;
            if (!Ok)
                CountSkippedStep();
        }
        if (Ok)
        {
            long long Counted = 0;
            int CountedMoves = 0;
            Ok = GeneratePoints(Segs, Point, Budget, Outline, Moves, Points, Outlines, Counted, CountedMoves,
                                InRange);
        }
    }

    // The segments' walks leave the cursor alone; it ends null, where a walk
    // with it ends.
    Segs.ItemAt(-1);

    // A path with a point outside the coordinate range makes no chain. The
    // crossing tables' budget is counted as the chains are cut (CutChains).
    Ok = Ok && InRange && GPathStore::CutChains(this, Outlines);

    if (!Ok)
        Unflatten();

    // Chains already in strictly increasing top order (the usual case for a
    // few chains) are where any sort would leave them, so the sort is spared.
    bool InOrder = true;
    GVector *Prev = 0;
    for (GVector *v = Vecs.First(); v && InOrder; v = Vecs.Next())
    {
        InOrder = !Prev || Prev->Bounds.y1 < v->Bounds.y1;
        Prev = v;
    }
    if (!InOrder && Vecs.GetItems() == 2)
    {
        // Two chains out of order (a rounded rectangle's or a circle's, whose
        // tops are equal): the sort's one merge takes the second on a tie
        // too, so it swaps them; so does this, without the sort. The moved
        // node is the one just freed, so nothing is allocated, and the walk
        // ends past the last item, as the sort leaves it.
        GVector *a = Vecs.First();
        Vecs.Delete(a);
        if (!Vecs.Insert(a))
            CountSkippedStep();
        Vecs.Last();
        Vecs.Next();
    }
    else if (!InOrder)
    {
        SortChainsByTop(Vecs);
    }
    Bounds.Normalize();
    return Ok;
}

