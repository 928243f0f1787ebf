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
// chains, orders the crossings of each sample row, turns the spans between
// them (pairs under even-odd, winding runs under non-zero) into coverage
// counts per pixel (0..16 on the 4 x 4 grid; 0 or 16 whole-pixel) and hands
// each pixel row to a brush as one span (GBrush::GRopArgs). A stroke joins
// the flattened points with the host's one-pixel lines. The brushes (solid,
// linear, radial) blend their colour into 32-bit pixels through the host's
// divide-by-255 table.
//
// Sections, in pipeline order: host glue (the reported checks and the
// conversions every later section shares), geometry, path model, flattening,
// edge chains, scan conversion, brushes.
#include "GPath.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Host glue
// =========
//
// Reported checks: the text and the line number are part of the report and
// stay fixed however this file is edited, so each check names its line as a
// constant beside it; never __LINE__. A check that holds reports nothing, so
// the host is called only for one that fails (many checks sit in loops).
//
// Also here: the quarter index, the saturating truncation and the
// coordinate range test that the later sections share.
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

// Coordinate range (see kMaxCoord in GPath.h). Inside it every quarter index
// and every truncation to int is exact and cannot overflow, so the flattening
// and the edge chains test each point once and then convert freely. The test
// is written so that NaN fails it.
static inline bool InCoordRange(double v)
{
    return fabs(v) <= kMaxCoord;
}

// (Used by the plain forms, for builds without SSE2.)
[[maybe_unused]] static inline bool InCoordRange(const GPointF &p)
{
    return InCoordRange(p.x) && InCoordRange(p.y);
}

// Geometry
// ========
//
// In:  coordinates in pixels, x to the right, y down.
// Out: GPointF (points and offsets, equal within GPointF::Threshold), GRectF
//      (rectangles that can start undefined and serve as running bounds),
//      GMatrix (six doubles, of which m[0], m[1] are the translation) and
//      Round (snaps values within 1e-07 of an integer).
// Plain values: nothing here allocates or keeps state, except the one
// class-wide tolerance and Describe's static text buffer.

double GPointF::Threshold = 1e-08;

GPointF &GPointF::Translate(double dx, double dy)
{
    x += dx;
    y += dy;
    return *this;
}

GPointF &GPointF::Rotate(double a)
{
    double c = cos(a), s = sin(a);
    double ox = x, oy = y;
    x = ox * c - oy * s;
    y = ox * s + oy * c;
    return *this;
}

bool GPointF::operator==(const GPointF &p) const
{
    return fabs(x - p.x) < Threshold && fabs(y - p.y) < Threshold;
}

// Snap distance of Round, in pixels.
static const double kRoundSnap = 1e-07;

// The nearest integer is floor(v + 0.5). It fits a 32-bit int exactly when
// x = v + 0.5 lies in [-2^31, 2^31) (NaN fails the test too), and there
// floor(x) is the truncation, one less where that lies above x: the same
// integer as the library's floor, without its call (Normalize rounds four
// edges per chain a flattening makes).
void Round(double &v)
{
    double x = v + 0.5;
    if (!(x >= -2147483648.0 && x < 2147483648.0))
        return;
    long long t = (long long)x;
    t -= (double)t > x;
    int i = (int)t;
    if (fabs(i - v) < kRoundSnap)
        v = i;
}

GRectF &GRectF::operator=(const GRectF &r)
{
    x1 = r.x1;
    y1 = r.y1;
    x2 = r.x2;
    y2 = r.y2;
    Defined = true;
    return *this;
}

GRectF &GRectF::operator=(const GPointF &p)
{
    x1 = x2 = p.x;
    y1 = y2 = p.y;
    Defined = true;
    return *this;
}

void GRectF::Normalize()
{
    Round(x1);
    Round(y1);
    Round(x2);
    Round(y2);
    if (x1 > x2)
    {
        double t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2)
    {
        double t = y1;
        y1 = y2;
        y2 = t;
    }
}

// The min/max below keep the current edge unless the other is strictly
// beyond it (std::max / std::min semantics, also for NaN).
void GRectF::Intersect(GRectF &r)
{
    if (!Defined)
        return;
    if (r.x1 > x1)
        x1 = r.x1;
    if (r.y1 > y1)
        y1 = r.y1;
    if (r.x2 < x2)
        x2 = r.x2;
    if (r.y2 < y2)
        y2 = r.y2;
}

void GRectF::Union(GPointF &p)
{
    if (!Defined)
    {
        *this = p;
        return;
    }
    if (p.x < x1)
        x1 = p.x;
    if (p.y < y1)
        y1 = p.y;
    if (p.x > x2)
        x2 = p.x;
    if (p.y > y2)
        y2 = p.y;
}

void GRectF::Union(GRectF &r)
{
    if (!Defined)
    {
        *this = r;
        return;
    }
    r.Normalize();
    if (r.x1 < x1)
        x1 = r.x1;
    if (r.y1 < y1)
        y1 = r.y1;
    if (r.x2 > x2)
        x2 = r.x2;
    if (r.y2 > y2)
        y2 = r.y2;
}

bool GRectF::Overlap(GPointF &p)
{
    return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2;
}

bool GRectF::Overlap(GRectF &r)
{
    return r.x1 <= x2 && r.x2 >= x1 && r.y1 <= y2 && r.y2 >= y1;
}

void GRectF::Offset(double dx, double dy)
{
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
}

void GRectF::Size(double dx, double dy)
{
    x1 += dx;
    y1 += dy;
    x2 -= dx;
    y2 -= dy;
}

// The longest "%f" of a double is that of -DBL_MAX: a sign, 309 digits, the
// point and six decimals, 317 characters. Four of them, three commas and the
// terminator need 1272 bytes, so no text is ever cut; snprintf bounds the
// write regardless.
static const int kDescribeSize = 1280;

char *GRectF::Describe()
{
    static char Buf[kDescribeSize];
    snprintf(Buf, sizeof(Buf), "%f,%f,%f,%f", x1, y1, x2, y2);
    return Buf;
}

GMatrix::GMatrix()
{
    for (int i = 0; i < 6; i++)
        m[i] = 0.0;
}

// Path model
// ==========
//
// In:  drawing calls (MoveTo, LineTo, curves, shapes) in pixels.
// Out: GPath::Segs, the segments in drawing order. A segment stores only its
//      own points; it starts at the last point of the segment before it.
// A figure is a move and the segments up to the next move. The coordinate
// form of MoveTo closes the current figure first, so every shape closes what
// the path held before it.

// Points stored by each kind of segment; 0 for a kind no operation makes
// (a table: the flattening asks once per segment in two walks).
static inline int SegPointCount(GSegType t)
{
    static const int Count[4] = {1, 1, 2, 3};
    return (unsigned)t < 4 ? Count[(unsigned)t] : 0;
}

// Samples per curve segment, both ends included: part of the result, not a
// tolerance. A curve adds one point fewer, its first sample overwriting the
// start point already written.
static const int kCurveSamples = 24;

// Points a usable segment of kind t adds to the flattening's point budget:
// a move its own point and its figure's closing point, a line 1, a curve
// kCurveSamples - 1 (see PointBudget).
static inline int SegBudget(GSegType t)
{
    static const int Budget[4] = {2, 1, kCurveSamples - 1, kCurveSamples - 1};
    return Budget[(unsigned)t & 3];
}

// Storage
// -------
//
// A path keeps the segments it makes, the chains of its flattened form and
// their crossing tables in blocks of its own (GPathBlock): appending a
// segment or cutting a chain takes the next bytes of the newest block, and
// the blocks are released whole (segments by Empty and the destructor,
// chains and tables by Unflatten). Segment and chain blocks grow from
// kFirstBlockBytes, each twice the one before, up to kMaxBlockBytes (below
// the allocator's mapping threshold, so that a long path's blocks come from
// the heap); the crossing tables of one flattening are one block of the
// exact size.
//
// Every GSeg and GVector, in a block or on the heap, is preceded by a tag
// word, so that the class's operator delete knows whether to free the
// memory: delete of an object that lies in a path's block only runs its
// destructor (done by the delete expression) and leaves the memory to the
// path. Objects a client makes with new get the heap tag.
struct alignas(16) GPathBlock
{
    GPathBlock *Older;
    size_t Cap, Used;   // bytes after the header: in all, handed out
};

namespace
{

const size_t kTagBytes = 8;
const uint64_t kHeapTag = 0x6865617068656170ULL;   // "paehpaeh"
const uint64_t kPathTag = 0x6874617068746170ULL;   // "pathpath"
const size_t kFirstBlockBytes = 1024;
const size_t kMaxBlockBytes = 64 * 1024 - 64;

// Tail: bytes kept after the object inside the allocation.
void *TaggedNew(size_t n, size_t Tail = 0) noexcept
{
    if (n > SIZE_MAX - kTagBytes - Tail)
        return 0;
    void *b = malloc(n + kTagBytes + Tail);
    if (!b)
        return 0;
    *(uint64_t *)b = kHeapTag;
    return (char *)b + kTagBytes;
}

void TaggedDelete(void *p) noexcept
{
    if (!p)
        return;
    uint64_t *Tag = (uint64_t *)((char *)p - kTagBytes);
    if (*Tag == kHeapTag)
        free(Tag);
}

// Full segment blocks (kMaxBlockBytes) that paths released stay with their
// thread, up to kKeepSegBlockBytes in all, for the next long path. Without
// them the allocator hands the freed heap of a long path back to the system
// and the next path of the same length takes every page afresh (faulted in
// and zeroed, about as costly as building the path); a path of a million
// lines keeps about 38 MiB here. Released at thread exit, or when the
// thread has run kKeepIdleFills fills without taking any of it (see
// CountIdleFill).
const size_t kKeepSegBlockBytes = (size_t)48 << 20;
const unsigned kKeepIdleFills = 256;

struct SegBlockCache
{
    GPathBlock *Head;   // linked through Older
    size_t Bytes;       // of the blocks held, headers included
    unsigned Idle;      // fills since a path last took or gave back long storage

    SegBlockCache() : Head(0), Bytes(0), Idle(0) {}
    ~SegBlockCache() { FreeAll(); }
    void FreeAll()
    {
        while (Head)
        {
            GPathBlock *Older = Head->Older;
            free(Head);
            Head = Older;
        }
        Bytes = 0;
    }
};

thread_local SegBlockCache tSegBlocks;

// The flattened point array of a long path (kSparePointsMin bytes or more)
// likewise goes back to its thread for the next long path: one array, at
// most kKeepPointsBytes. Released with the segment blocks. With the host
// list's spare chunks (16 MiB) a thread keeps at most 96 MiB after long
// paths, until it has run a few hundred fills of short ones, and nothing
// after paths of fewer than about 1000 segments.
const size_t kSparePointsMin = (size_t)1 << 20;
const size_t kKeepPointsBytes = (size_t)32 << 20;

struct SparePoints
{
    void *Mem;
    size_t Cap;   // points it has room for

    SparePoints() : Mem(0), Cap(0) {}
    ~SparePoints() { free(Mem); }
};

thread_local SparePoints tSparePoints;

// Counts a fill for the long-path storage the thread keeps: once
// kKeepIdleFills fills went by without a path taking or giving back any of
// it, it goes back to the allocator, so that a thread which drew one long
// path among many short ones does not hold that memory for good.
void CountIdleFill()
{
    SegBlockCache &c = tSegBlocks;
    SparePoints &t = tSparePoints;
    if (!c.Head && !t.Mem)
        return;
    if (++c.Idle < kKeepIdleFills)
        return;
    c.FreeAll();
    free(t.Mem);
    t.Mem = 0;
    t.Cap = 0;
    c.Idle = 0;
}

} // namespace

// The room after a segment holds no array then (see GSeg::~GSeg).
void *GSeg::operator new(size_t n)
{
    void *p = TaggedNew(n, sizeof(GPointF));
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *GSeg::operator new(size_t n, const std::nothrow_t &) noexcept
{
    return TaggedNew(n, sizeof(GPointF));
}

void GSeg::operator delete(void *p) noexcept
{
    TaggedDelete(p);
}

void GSeg::operator delete(void *p, const std::nothrow_t &) noexcept
{
    TaggedDelete(p);
}

void *GVector::operator new(size_t n)
{
    void *p = TaggedNew(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *GVector::operator new(size_t n, const std::nothrow_t &) noexcept
{
    return TaggedNew(n);
}

void GVector::operator delete(void *p) noexcept
{
    TaggedDelete(p);
}

void GVector::operator delete(void *p, const std::nothrow_t &) noexcept
{
    TaggedDelete(p);
}

// The path's storage and the parts of flattening that reach into the
// private members of GPath, GSeg and GVector.
struct GPathStore
{
    // Bytes from the newest block of the list (8-byte aligned), a new block
    // when it is full; null when no memory can be had.
    // First, when the list is empty, is the path's own first block (its
    // header included, FirstBytes in all).
    // Keep: full blocks come from and go to the thread's segment blocks.
    template <size_t FirstBytes>
    static void *Take(GPathBlock *&Head, size_t Bytes, unsigned char (&First)[FirstBytes], bool Keep = false)
    {
        Bytes = (Bytes + 7) & ~(size_t)7;
        GPathBlock *b = Head;
        if (!b || b->Cap - b->Used < Bytes)
            return TakeNew(Head, Bytes, First, FirstBytes, Keep);
        void *p = (char *)(b + 1) + b->Used;
        b->Used += Bytes;
        return p;
    }

    // Take from a new block, Bytes a multiple of 8: the path's own first
    // block when the list is empty and it has room, else one allocated.
    static __attribute__((noinline)) void *TakeNew(GPathBlock *&Head, size_t Bytes, unsigned char *First,
                                                   size_t FirstBytes, bool Keep)
    {
        static_assert(sizeof(GPathBlock) % 16 == 0, "block data stays aligned");
        if (!Head && Bytes <= FirstBytes - sizeof(GPathBlock))
        {
            GPathBlock *b = new (First) GPathBlock;
            b->Older = 0;
            b->Cap = FirstBytes - sizeof(GPathBlock);
            b->Used = Bytes;
            Head = b;
            return b + 1;
        }
        size_t Cap = Head ? std::min(2 * Head->Cap, kMaxBlockBytes) : kFirstBlockBytes;
        Cap = std::max(Cap, kFirstBlockBytes);
        Cap = std::max(Cap, Bytes);
        GPathBlock *b = 0;
        if (Keep && Cap == kMaxBlockBytes)
        {
            SegBlockCache &c = tSegBlocks;
            b = c.Head;
            if (b)
            {
                c.Head = b->Older;
                c.Bytes -= sizeof(GPathBlock) + kMaxBlockBytes;
                c.Idle = 0;
            }
        }
        if (!b)
            b = (GPathBlock *)malloc(sizeof(GPathBlock) + Cap);
        if (!b)
            return 0;
        b->Older = Head;
        b->Cap = Cap;
        b->Used = Bytes;
        Head = b;
        return b + 1;
    }

    // Frees every block of the list but the path's own first block, if
    // given. Keep: full blocks go to the thread's segment blocks while they
    // hold less than kKeepSegBlockBytes.
    static void Release(GPathBlock *&Head, const unsigned char *First = 0, bool Keep = false)
    {
        SegBlockCache *c = Keep ? &tSegBlocks : 0;
        while (Head)
        {
            GPathBlock *Older = Head->Older;
            if ((const unsigned char *)Head != First)
            {
                const size_t Whole = sizeof(GPathBlock) + kMaxBlockBytes;
                if (c && Head->Cap == kMaxBlockBytes && c->Bytes + Whole <= kKeepSegBlockBytes)
                {
                    Head->Older = c->Head;
                    c->Head = Head;
                    c->Bytes += Whole;
                    c->Idle = 0;
                }
                else
                    free(Head);
            }
            Head = Older;
        }
    }

    // A segment of kind t holding pts[0 .. count-1], in the path's blocks,
    // appended to Segs; nothing when it cannot be made or appended.
    static void Append(GPath *Path, GSegType t, const GPointF *pts, int count)
    {
        void *m = Take(Path->SegBlocks, kTagBytes + sizeof(GSeg) + sizeof(GPointF) * (size_t)count, Path->SegFirst, true);
        if (!m)
            return;
        *(uint64_t *)m = kPathTag;
        static_assert(sizeof(GSeg) % alignof(GPointF) == 0, "points follow the segment");
        GSeg *s = new ((char *)m + kTagBytes) GSeg(t, count);
        GPointF *Store = s->Point;
        for (int i = 0; i < count; i++)
            Store[i] = pts[i];
        if (!Path->Segs.QuietAppend(s))
        {
            s->~GSeg();
            return;
        }
        Path->MadePoints += SegBudget(t);
        Path->MadeMoves += t == SegMove;
        if (t == SegMove)
            Path->LastMove = s;
    }

    // The path's own walks of Segs: they leave it untouched.
    static GSeg *First(List<GSeg> &Segs) { return Segs.QuietFirst(); }
    static GSeg *Next(List<GSeg> &Segs) { return Segs.QuietNext(); }
    // While Segs is untouched every segment in it is one the path made
    // (Append): of a known kind, in the blocks, its points beside it.
    static bool Untouched(const List<GSeg> &Segs) { return !Segs.Touched(); }
    static GPointF *MadePoints(GSeg *s) { return s->Beside(); }

    // A segment in Segs is one of the path's blocks or one made with new:
    // both have a tag word.
    static bool InBlocks(GSeg *s) { return *(const uint64_t *)((const char *)s - kTagBytes) == kPathTag; }

    static void Destroy(GSeg *s)
    {
        if (InBlocks(s))
            s->~GSeg();
        else
            delete s;
    }

    // Destroy for every segment of a list about to be emptied: the
    // destructor of a segment in the path's blocks, inline (it releases
    // only an array a client put into Point).
    static void DestroyInList(GSeg *s)
    {
        if (!InBlocks(s))
            delete s;
        else if (s->Point != s->Beside())
            s->~GSeg();
    }

    // Untouched, every segment is one the path made with its points in
    // place: nothing to destroy but the blocks.
    static void DestroySegs(GPath *Path)
    {
        List<GSeg> &Segs = Path->Segs;
        if (Segs.Touched())
        {
            for (GSeg *s = Segs.QuietFirst(); s; s = Segs.QuietNext())
                DestroyInList(s);
        }
        Segs.QuietEmpty();
        Segs.Untouch();
        Path->LastMove = 0;
        Release(Path->SegBlocks, Path->SegFirst, true);
        Path->MadePoints = 0;
        Path->MadeMoves = 0;
        Path->MadeValid = true;
    }

    // A chain in the path's blocks; null when no memory can be had.
    static GVector *NewChain(GPath *Path)
    {
        void *m = Take(Path->VecBlocks, kTagBytes + sizeof(GVector), Path->VecFirst);
        if (!m)
            return 0;
        *(uint64_t *)m = kPathTag;
        GVector *v = new ((char *)m + kTagBytes) GVector;
        v->InPath = true;
        return v;
    }

    static void DestroyChains(GPath *Path)
    {
        for (GVector *v = Path->Vecs.First(); v; v = Path->Vecs.Next())
        {
            if (v->InPath)
                v->~GVector();
            else
                delete v;
        }
        Path->Vecs.Empty();
        Release(Path->VecBlocks, Path->VecFirst);
        Release(Path->TableBlocks);
    }

    // The segment whose first point starts the current figure (the last
    // move, or the first segment of a path that holds no move) and the last
    // segment; the cursor is left on the last, as the walk leaves it.
    static void FigureEnds(GPath *Path, GSeg *&Start, GSeg *&End);

    // Flatten's point array of n points (null when no memory can be had):
    // a long one from the thread's spare array when it is large enough,
    // else new; the path remembers the former (ThreadPoints) for
    // ReleasePoints.
    static GPointF *NewPoints(GPath *Path, size_t n)
    {
        if (n > kKeepPointsBytes / sizeof(GPointF) || n * sizeof(GPointF) < kSparePointsMin)
            return new (std::nothrow) GPointF[n];
        SparePoints &t = tSparePoints;
        void *m = 0;
        size_t Cap = n;
        if (t.Mem && t.Cap >= n)
        {
            m = t.Mem;
            Cap = t.Cap;
            tSegBlocks.Idle = 0;
        }
        else
        {
            // A spare too small goes first, so that a flattening never
            // holds more than its own array (the memory budget).
            free(t.Mem);
            m = malloc(n * sizeof(GPointF));
        }
        t.Mem = 0;
        t.Cap = 0;
        if (!m)
            return 0;
        // Raw storage: GeneratePoints constructs each point as it writes it
        // (copy construction, or the samplers' stores of both coordinates),
        // so the zeroing default constructor is not run over the array
        // first. GPointF has a trivial destructor and this array goes back
        // with free (ReleasePoints), so no point needs destroying; only the
        // first Points of them are ever read.
        GPointF *p = static_cast<GPointF *>(m);
        Path->ThreadPoints = p;
        Path->ThreadPointsCap = Cap;
        return p;
    }

    // Unflatten's release of the point array: one from NewPoints' thread
    // spare goes back there (the larger one stays when the spare is taken),
    // any other with array delete.
    static void ReleasePoints(GPath *Path)
    {
        GPointF *Own = Path->ThreadPoints;
        if (Path->Point != Own)
            delete[] Path->Point;
        if (Own)
        {
            SparePoints &t = tSparePoints;
            if (!t.Mem || t.Cap < Path->ThreadPointsCap)
            {
                free(t.Mem);
                t.Mem = Own;
                t.Cap = Path->ThreadPointsCap;
                tSegBlocks.Idle = 0;
            }
            else
                free(Own);
        }
        Path->ThreadPoints = 0;
        Path->ThreadPointsCap = 0;
        Path->Point = 0;
    }

    static bool Rasterize(GVector *v, bool Aa, double *Slice, long long SliceLen);
    static bool CutChains(GPath *Path, int Outlines, bool Count);
};

GSeg::GSeg(GSegType t)
{
    Type = t;
    Points = SegPointCount(t);
    Point = Points > 0 ? new (std::nothrow) GPointF[Points] : 0;
    if (Point && Point == Beside())
    {
        // Right after a segment inside another object: one more array, so
        // that the destructor releases it.
        GPointF *Other = new (std::nothrow) GPointF[Points];
        delete[] Point;
        Point = Other;
    }
}

// The points beside a segment of a path's blocks are the path's; any other
// Point is an array (see the class comment).
GSeg::~GSeg()
{
    if (Point != Beside())
        delete[] Point;
}

GPointF *GSeg::First()
{
    return Points > 0 && Point ? Point : 0;
}

GPointF *GSeg::Last()
{
    return Points > 0 && Point ? Point + Points - 1 : 0;
}

// A segment the flattening can read: a known kind with all its points.
static bool SegUsable(GSeg *s)
{
    int Need = SegPointCount(s->Type);
    return Need > 0 && s->Point && s->Points >= Need;
}

GPath::GPath(bool aa)
{
    Aa = aa;
    FillRule = 0;
    Points = 0;
    Outline = 0;
    Point = 0;
    SegBlocks = 0;
    VecBlocks = 0;
    TableBlocks = 0;
    MadePoints = 0;
    MadeMoves = 0;
    MadeValid = true;
    LastMove = 0;
    ThreadPoints = 0;
    ThreadPointsCap = 0;
}

GPath::~GPath()
{
    Unflatten();
    GPathStore::DestroySegs(this);
}

void GPath::MoveTo(double x, double y)
{
    Close();
    GPointF p(x, y);
    MoveTo(p);
}

void GPath::MoveTo(GPointF &p)
{
    GPathStore::Append(this, SegMove, &p, 1);
}

void GPath::LineTo(double x, double y)
{
    GPointF p(x, y);
    LineTo(p);
}

void GPath::LineTo(GPointF &p)
{
    GPathStore::Append(this, SegLine, &p, 1);
}

void GPath::QuadBezierTo(double cx, double cy, double px, double py)
{
    GPointF c(cx, cy), p(px, py);
    QuadBezierTo(c, p);
}

void GPath::QuadBezierTo(GPointF &c, GPointF &p)
{
    GPointF Pts[2] = {c, p};
    GPathStore::Append(this, SegQuad, Pts, 2);
}

void GPath::CubicBezierTo(double c1x, double c1y, double c2x, double c2y, double px, double py)
{
    GPointF c1(c1x, c1y), c2(c2x, c2y), p(px, py);
    CubicBezierTo(c1, c2, p);
}

void GPath::CubicBezierTo(GPointF &c1, GPointF &c2, GPointF &p)
{
    GPointF Pts[3] = {c1, c2, p};
    GPathStore::Append(this, SegCubic, Pts, 3);
}

void GPath::Rectangle(double x1, double y1, double x2, double y2)
{
    MoveTo(x1, y1);
    LineTo(x2, y1);
    LineTo(x2, y2);
    LineTo(x1, y2);
    LineTo(x1, y1);
}

void GPath::Rectangle(GPointF &a, GPointF &b)
{
    Rectangle(a.x, a.y, b.x, b.y);
}

// Control distance of a quarter circle of radius 1 drawn as one cubic curve.
// It fixes the corner and circle points; it is not a tolerance.
static const double kArcControl = 0.5522847498;
// The ellipse uses its own, shorter constant; also part of the result.
static const double kEllipseControl = 0.552;

// Clockwise on screen from (x1 + R, y1): top edge, top-right corner, right
// edge, bottom-right, bottom edge, bottom-left, left edge, top-left. Each
// corner's centre c is computed first and its arc is built around it.
void GPath::RoundRect(GRectF &r, double R)
{
    double k = R * kArcControl;
    GPointF c;

    MoveTo(r.x1 + R, r.y1);
    LineTo(r.x2 - R, r.y1);
    c.Set(r.x2 - R, r.y1 + R);
    CubicBezierTo(c.x + k, c.y - R, c.x + R, c.y - k, c.x + R, c.y);
    LineTo(r.x2, r.y2 - R);
    c.Set(r.x2 - R, r.y2 - R);
    CubicBezierTo(c.x + R, c.y + k, c.x + k, c.y + R, c.x, c.y + R);
    LineTo(r.x1 + R, r.y2);
    c.Set(r.x1 + R, r.y2 - R);
    CubicBezierTo(c.x - k, c.y + R, c.x - R, c.y + k, c.x - R, c.y);
    LineTo(r.x1, r.y1 + R);
    c.Set(r.x1 + R, r.y1 + R);
    CubicBezierTo(c.x - R, c.y - k, c.x - k, c.y - R, c.x, c.y - R);
}

void GPath::Circle(double cx, double cy, double radius)
{
    GPointF c(cx, cy);
    Circle(c, radius);
}

// Clockwise on screen: top, right, bottom, left, top.
void GPath::Circle(GPointF &c, double R)
{
    double k = R * kArcControl;
    MoveTo(c.x, c.y - R);
    CubicBezierTo(c.x + k, c.y - R, c.x + R, c.y - k, c.x + R, c.y);
    CubicBezierTo(c.x + R, c.y + k, c.x + k, c.y + R, c.x, c.y + R);
    CubicBezierTo(c.x - k, c.y + R, c.x - R, c.y + k, c.x - R, c.y);
    CubicBezierTo(c.x - R, c.y - k, c.x - k, c.y - R, c.x, c.y - R);
}

void GPath::Ellipse(double cx, double cy, double rx, double ry)
{
    GPointF c(cx, cy);
    Ellipse(c, rx, ry);
}

// Anticlockwise on screen, unlike Circle: right, top, left, bottom, right.
void GPath::Ellipse(GPointF &c, double rx, double ry)
{
    double kx = rx * kEllipseControl, ky = ry * kEllipseControl;
    MoveTo(c.x + rx, c.y);
    CubicBezierTo(c.x + rx, c.y - ky, c.x + kx, c.y - ry, c.x, c.y - ry);
    CubicBezierTo(c.x - kx, c.y - ry, c.x - rx, c.y - ky, c.x - rx, c.y);
    CubicBezierTo(c.x - rx, c.y + ky, c.x - kx, c.y + ry, c.x, c.y + ry);
    CubicBezierTo(c.x + kx, c.y + ry, c.x + rx, c.y + ky, c.x + rx, c.y);
}

bool GPath::Text(GFont *, double, double, char *, int)
{
    return false;
}

int GPath::Segments()
{
    return Segs.GetItems();
}

void GPath::DeleteSeg(int i)
{
    if (i < 0 || i >= Segs.GetItems())
        return;
    GSeg *s = Segs.ItemAt(i);
    if (s && Segs.Delete(i))
    {
        GPathStore::Destroy(s);
        MadeValid = false;
    }
}

// Untouched, the path's last move is the figure's start; otherwise the walk
// back from the end finds it, costing the length of the current figure.
void GPathStore::FigureEnds(GPath *Path, GSeg *&Start, GSeg *&End)
{
    List<GSeg> &Segs = Path->Segs;
    Start = 0;
    if (!Segs.Touched())
        Start = Path->LastMove ? Path->LastMove : Segs.QuietFirst();
    else
    {
        for (GSeg *s = Segs.QuietLast(); s; s = Segs.QuietPrev())
        {
            if (s->Type == SegMove)
            {
                Start = s;
                break;
            }
        }
        if (!Start)
            Start = Segs.QuietFirst();
    }
    End = Segs.QuietLast();
}

bool GPath::IsClosed()
{
    GSeg *Start, *End;
    GPathStore::FigureEnds(this, Start, End);
    if (!Start || !End)
        return false;
    GPointF *a = Start->First();
    GPointF *b = End->Last();
    if (!a || !b)
        return false;
    return *a == *b;
}

// IsClosed, with the figure's start found once.
void GPath::Close()
{
    GSeg *Start, *End;
    GPathStore::FigureEnds(this, Start, End);
    GPointF *a = Start ? Start->First() : 0;
    if (!a)
        return;
    GPointF *b = End ? End->Last() : 0;
    if (b && *a == *b)
        return;
    GPointF p = *a;
    LineTo(p);
}

void GPath::Empty()
{
    Unflatten();
    GPathStore::DestroySegs(this);
}

void GPath::Transform(GMatrix &m)
{
    Mat = m;
}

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

// Wider forms of the flattening and the chains for x86 processors that have
// AVX2, chosen at run time (a processor check per path, per chain or per
// run of a chain). Building with GPATH_NO_AVX2 leaves them out, so the tests
// can compare the SSE2 and plain forms with their references too.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(GPATH_NO_AVX2)
#define GPATH_TABLE_AVX2 1
#include <immintrin.h>
#endif

// Shared start of both samplers: allocates out when it is null (n points),
// writes the first sample (x0, y0) and tells whether more samples follow.
// False when there is no array, or when n is 1 (no step: h would divide by
// zero).
static bool FirstSample(GPointF *&out, int n, double x0, double y0)
{
    if (!out)
        out = new (std::nothrow) GPointF[n];
    if (!out)
        return false;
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
    for (GSeg *s = GPathStore::First(Segs); s; s = GPathStore::Next(Segs))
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

#if defined(GPATH_TABLE_AVX2)
// The end of an open chain from point i (i < l) on, as WalkChains' loops
// find it: the first i' >= i with i' == l or P[i' + 1].y not beyond P[i'].y
// in the chain's direction (>= going up, <= going down; the points are
// inside the range, so no NaN). Four points' tests per step, read from two
// points per register (the y lanes of P[j + 1] against those of P[j]).
__attribute__((target("avx2"), noinline)) static int ChainEndAvx2(const GPointF *P, int i, int l, bool Up)
{
    for (; i + 4 <= l; i += 4)
    {
        __m256d A = _mm256_loadu_pd(&P[i].x), B = _mm256_loadu_pd(&P[i + 1].x);
        __m256d C = _mm256_loadu_pd(&P[i + 2].x), D = _mm256_loadu_pd(&P[i + 3].x);
        __m256d S0 = Up ? _mm256_cmp_pd(B, A, _CMP_GE_OQ) : _mm256_cmp_pd(B, A, _CMP_LE_OQ);
        __m256d S1 = Up ? _mm256_cmp_pd(D, C, _CMP_GE_OQ) : _mm256_cmp_pd(D, C, _CMP_LE_OQ);
        // Bits 1, 3, 5, 7: the tests of points i .. i + 3.
        unsigned Stop = ((unsigned)_mm256_movemask_pd(S0) | (unsigned)_mm256_movemask_pd(S1) << 4) & 0xAAu;
        if (Stop)
            return i + (int)(__builtin_ctz(Stop) >> 1);
    }
    return ChainEnd(P, i, l, Up);
}
#endif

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
        // (a flattened curve's) goes on in ChainEndAvx2 on AVX2 processors.
        const int Inline = std::min(l, i + 4);
        i = ChainEnd(P, i, Inline, Up);
        if (i == Inline && i < l)
        {
#if defined(GPATH_TABLE_AVX2)
            if (__builtin_cpu_supports("avx2"))
                i = ChainEndAvx2(P, i, l, Up);
            else
#endif
                i = ChainEnd(P, i, l, Up);
        }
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

// Cuts every figure into chains in the path's blocks, appended to Vecs in
// figure order, then gives each its table from one block of the path, sized
// by the chains' ends, and grows the path's Bounds by each chain's bounds,
// in the same order. When a block cannot be had, the chains it would have
// held allocate their own tables, as Rasterize does.
// Count: the tables of all chains must stay within the path's budget
// (kMaxPathRows or kMaxPathEntries); the cutting walk sums their sizes (a
// chain over the single-chain limit fails its own Rasterize and is left
// out, as one whose table cannot be allocated is; one that cannot be made
// still counts) and gives up as soon as the total is exceeded, before any
// table or bound is made: false, the chains made so far left in Vecs for
// Unflatten.
bool GPathStore::CutChains(GPath *Path, int Outlines, bool Count)
{
    GPointF *P = Path->Point;
    const bool Aa = Path->Aa;
    const long long PathLimit = Count ? (Aa ? kMaxPathRows : kMaxPathEntries) : LLONG_MAX;
    long long Total = 0;
    int First = 0;
    // Figure k ends at Outline[k]; the last one at Points - 1.
    for (int k = 0; k < Outlines; k++)
    {
        int Last = k < Outlines - 1 ? Path->Outline[k] : Path->Points - 1;
        bool Within = WalkChains(P, First, Last, [&](int s, int i, bool Up) {
            Total += TableShare(P[s], P[i], Aa);
            if (Total > PathLimit)
                return false;
            GVector *v = NewChain(Path);
            if (!v)
                return true;
            if (!Path->Vecs.Insert(v))
            {
                v->~GVector();
                return true;
            }
            v->Up = Up;
            v->Points = i - s + 1;
            v->Point = P + s;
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
    for (GVector *v = Path->Vecs.First(); v; v = Path->Vecs.Next())
    {
        long long Len = (Aa ? 4 : 1) * TableShare(v->Point[0], v->Point[v->Points - 1], Aa);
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
                b->Cap = b->Used = sizeof(double) * (size_t)Size;
                Path->TableBlocks = b;
                Cursor = (double *)(b + 1);
                Limit = Cursor + Size;
            }
        }
        // Without a block the chain allocates its own table.
        Rasterize(v, Aa, Cursor, Len);
        if (Cursor)
            Cursor += Len;
        Left -= Len;
        Path->Bounds.Union(v->Bounds);
    }
    return true;
}

#if defined(GPATH_TABLE_AVX2)
// PointsInRange for AVX2 processors, two points per register: the same range
// test of every coordinate, and the vertical travel summed in two lanes (the
// points of odd and of even index), so the sum may differ from the plain
// one in its last bits. Travel only decides whether the exact table count
// of CutChains can be skipped, with a margin of a factor of two against
// rounding, so the verdict of Flatten is the same. n >= 2.
__attribute__((target("avx2"))) static bool PointsInRangeAvx2(const GPointF *P, int n, double &Travel)
{
    const __m256d Abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d Limit = _mm256_set1_pd(kMaxCoord);
    __m256d In = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), Sum = _mm256_setzero_pd();
    int i = 1;
    for (; i + 1 < n; i += 2)
    {
        __m256d A = _mm256_loadu_pd(&P[i].x), B = _mm256_loadu_pd(&P[i - 1].x);
        In = _mm256_and_pd(In, _mm256_cmp_pd(_mm256_and_pd(A, Abs), Limit, _CMP_LE_OQ));
        Sum = _mm256_add_pd(Sum, _mm256_and_pd(_mm256_sub_pd(A, B), Abs));
    }
    __m128d In2 = _mm_and_pd(_mm256_castpd256_pd128(In), _mm256_extractf128_pd(In, 1));
    __m128d Sum2 = _mm_add_pd(_mm256_castpd256_pd128(Sum), _mm256_extractf128_pd(Sum, 1));
    const __m128d Abs2 = _mm256_castpd256_pd128(Abs), Limit2 = _mm_set1_pd(kMaxCoord);
    __m128d First = _mm_loadu_pd(&P[0].x);
    In2 = _mm_and_pd(In2, _mm_cmple_pd(_mm_and_pd(First, Abs2), Limit2));
    if (i < n)
    {
        __m128d p = _mm_loadu_pd(&P[i].x);
        In2 = _mm_and_pd(In2, _mm_cmple_pd(_mm_and_pd(p, Abs2), Limit2));
        Sum2 = _mm_add_pd(Sum2, _mm_and_pd(_mm_sub_pd(p, _mm_loadu_pd(&P[i - 1].x)), Abs2));
    }
    double S[2];
    _mm_storeu_pd(S, Sum2);
    Travel = S[1];
    return _mm_movemask_pd(In2) == 3;
}
#endif

// Whether every point lies inside the coordinate range (NaN fails), and the
// sum of |dy| over consecutive points in order (meaningful when they do).
// With SSE2 one point per register: the y lane adds the same terms in the
// same order as the plain loop, so Travel is the same double. On AVX2
// processors, from 8 points on, PointsInRangeAvx2 (same verdict).
static bool PointsInRange(const GPointF *P, int n, double &Travel)
{
    Travel = 0;
    if (n <= 0)
        return true;
#if defined(GPATH_TABLE_AVX2)
    if (n >= 8 && __builtin_cpu_supports("avx2"))
        return PointsInRangeAvx2(P, n, Travel);
#endif
#if defined(__SSE2__)
    const __m128d Abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d Limit = _mm_set1_pd(kMaxCoord);
    __m128d Prev = _mm_loadu_pd(&P[0].x);
    __m128d In = _mm_cmple_pd(_mm_and_pd(Prev, Abs), Limit);
    __m128d Sum = _mm_setzero_pd();
    for (int i = 1; i < n; i++)
    {
        __m128d p = _mm_loadu_pd(&P[i].x);
        In = _mm_and_pd(In, _mm_cmple_pd(_mm_and_pd(p, Abs), Limit));
        Sum = _mm_add_pd(Sum, _mm_and_pd(_mm_sub_pd(p, Prev), Abs));
        Prev = p;
    }
    double S[2];
    _mm_storeu_pd(S, Sum);
    Travel = S[1];
    return _mm_movemask_pd(In) == 3;
#else
    for (int i = 0; i < n; i++)
    {
        if (!InCoordRange(P[i]))
            return false;
        if (i > 0)
            Travel += fabs(P[i].y - P[i - 1].y);
    }
    return true;
#endif
}

// Generates the flattened points of Segs into Point (room for Cap points)
// and the figure ends into Outline (room for MovesCap + 3) in one walk that
// also counts the point budget and the moves as PointBudget does. False,
// with Point and Outline partly written, when the segments need more room:
// never when Cap and MovesCap are the budget and the moves counted before.
// The budget counted up to a segment bounds every point written up to it
// (the invariant w <= Budget below), so testing it against Cap before a
// segment's points are written keeps every write inside the array.
//
// Made: Segs is untouched, so every segment is usable and its points are
// those beside it (GPathStore::Untouched); the walk skips the usability
// test and reads them by address. Same points, budget and verdicts.
// Flattened: the curve samplers go in line into both forms, as they did
// into the one walk (a call each costs a short path's curves more).
template <bool Made>
#if defined(__GNUC__)
__attribute__((flatten))
#endif
static bool GeneratePointsOf(List<GSeg> &Segs, GPointF *Point, long long Cap, int *Outline, int MovesCap,
                             int &Points, int &Outlines, long long &Budget, int &Moves)
{
    // w: next point to write; f: first point of the current figure.
    // Invariant: w <= Budget (each figure's start and closing point were
    // counted with its move, or with the leading segment).
    int w = 0, f = 0, o = 0;
    bool Leading = true;
    long long B = 0;
    int m = 0;
    for (GSeg *s = GPathStore::First(Segs); s; s = GPathStore::Next(Segs))
    {
        if (!Made && !SegUsable(s))
            continue;
        const GSegType Type = s->Type;
        GPointF *Sp = Made ? GPathStore::MadePoints(s) : s->Point;
        // Made: only the first segment can be the leading one (every one
        // is usable), so after it a line is taken before the general
        // steps: its budget is 1 and it writes its one point.
        if (Made && !Leading && Type == SegLine)
        {
            if (++B > Cap)
                return false;
            new (Point + w++) GPointF(Sp[0]);
            continue;
        }
        if (Leading && Type != SegMove)
        {
            B += 2;
            if (B > Cap)
                return false;
            new (Point + w++) GPointF(Sp[0]);
        }
        Leading = false;
        B += SegBudget(Type);
        if (B > Cap)
            return false;

        GPointF *Out;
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
                new (Point + w++) GPointF(Sp[0]);
                break;
            case SegLine:
                new (Point + w++) GPointF(Sp[0]);
                break;
            case SegQuad:
                w--;
                Out = Point + w;
                FlattenQuadratic(Out, Point[w], Sp[0], Sp[1], kCurveSamples);
                w += kCurveSamples;
                break;
            case SegCubic:
                w--;
                Out = Point + w;
                FlattenCubic(Out, Point[w], Sp[0], Sp[1], Sp[2], kCurveSamples);
                w += kCurveSamples;
                break;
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
    return true;
}

static bool GeneratePoints(List<GSeg> &Segs, GPointF *Point, long long Cap, int *Outline, int MovesCap,
                           int &Points, int &Outlines, long long &Budget, int &Moves)
{
    if (GPathStore::Untouched(Segs))
        return GeneratePointsOf<true>(Segs, Point, Cap, Outline, MovesCap, Points, Outlines, Budget, Moves);
    return GeneratePointsOf<false>(Segs, Point, Cap, Outline, MovesCap, Points, Outlines, Budget, Moves);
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
    bool Ok = false;
    int Outlines = 0;
    // A path that starts without a move reserves its start point and that
    // figure's closing point too.
    GSeg *Head = GPathStore::First(Segs);
    const long long Guess = MadePoints + (Head && Head->Type != SegMove ? 2 : 0);
    if (MadeValid && Guess <= 2147483647LL - 3 && MadeMoves <= 2147483647 - 3)
    {
        Point = GPathStore::NewPoints(this, (size_t)Guess);
        Outline = new (std::nothrow) int[MadeMoves + 3];
        long long Budget = 0;
        int Moves = 0;
        Ok = Point && Outline &&
             GeneratePoints(Segs, Point, Guess, Outline, MadeMoves, Points, Outlines, Budget, Moves) &&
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
            Outline = new (std::nothrow) int[Moves + 3];
            Ok = Point && Outline;
        }
        if (Ok)
        {
            long long Counted = 0;
            int CountedMoves = 0;
            Ok = GeneratePoints(Segs, Point, Budget, Outline, Moves, Points, Outlines, Counted, CountedMoves);
        }
    }

    if (Ok)
    {
        // Curves of finite control points can still leave the range (their
        // differences overflow to inf or NaN), so the generated points are
        // tested, not the segments.
        // Also the vertical travel V of the whole point array, for the
        // budget below.
        double Travel = 0;
        Ok = PointsInRange(Point, Points, Travel);

        // The budget of the crossing tables, before any table is made. A
        // chain's table has at most its own vertical travel + 12 rows (+ 1
        // entries, whole-pixel), chains share no segment and there are
        // fewer than Points of them: a path whose V + 12 * Points is well
        // inside the budget (half of it, against rounding) needs no count.
        // Otherwise the cutting counts them (CutChains).
        double Bound = Travel + 12.0 * Points;
        const bool Count = !(Bound <= 0.5 * (Aa ? kMaxPathRows : kMaxPathEntries));
        if (Ok)
            Ok = GPathStore::CutChains(this, Outlines, Count);
    }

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
        Vecs.Insert(a);
        Vecs.Last();
        Vecs.Next();
    }
    else if (!InOrder)
    {
        Vecs.Sort(VectCompareY, 0);
    }
    Bounds.Normalize();
    return Ok;
}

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
// AVX2, chosen at run time in Rasterize (see GPATH_TABLE_AVX2).
#if defined(GPATH_TABLE_AVX2)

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
#if defined(GPATH_TABLE_AVX2)
    const bool Avx2 = __builtin_cpu_supports("avx2");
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
#if defined(GPATH_TABLE_AVX2)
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

// Scan conversion
// ===============
//
// In:  a flattened path (its chains with their crossing tables, Bounds, Aa,
//      FillRule and the translation Mat.m[0], m[1]), a surface and a brush.
// Out: GBrush::Start once, then GBrush::Rop once per pixel row of the path
//      whose surface row exists, each with one span of coverage counts
//      (GBrush::GRopArgs). Stroke: one-pixel host lines through the points.
// Keeps nothing between fills but the chains' CurX and a per-thread scratch
// block that later fills reuse.
//
// One pixel, column c of row r, and its 4 x 4 grid:
//
//             quarter columns 4c .. 4c+3
//   y = r      +----+----+----+----+   sub-scanline 4r   (on the top edge)
//   y = r+.25  +----+----+----+----+   sub-scanline 4r+1
//   y = r+.5   +----+----+----+----+   sub-scanline 4r+2
//   y = r+.75  +----+----+----+----+   sub-scanline 4r+3
//   y = r+1    (sub-scanline 4r+4 belongs to row r+1)
//
// Sub-scanline i lies at y = i/4, row i >> 2, position i & 3. A span [xa, xb)
// covers quarters QuarterIndex(xa) .. QuarterIndex(xb) - 1, one count each,
// so a pixel gains at most 4 per sub-scanline and at most 16 per row.
//
// Columns. The coverage row of the plain algorithm holds path columns X0 =
// floor(Bounds.x1) .. X2 = ceil(Bounds.x2). The surface shows path column p
// at p + Dx, Dx = floor(Bounds.x1 + m[0]) - X0 (= m[0] for a whole offset).
// The span handed over starts at the first surface column of the path, First
// (0 when the path starts left of the surface), and ends at column Last, cut
// at the surface's right edge. Last is the last column that can hold
// coverage (anti-aliased) or the last column whose centre lies inside
// Bounds (whole-pixel):
//
//   path columns   X0 ........ x ..................... Last ... X2
//   surface              0 .. First ................ min(Last + Dx, W - 1)
//                             |<------- Length ------->|
//
// Cover[0] is the count of path column x = First - Dx; the span's pixel i is
// surface column First + i. Only these Length columns are ever counted: the
// rest of the row is invisible, so the working row is the span itself.

// Debug switches, read afresh on every sub-scanline (the first three) and at
// every row's hand-off (_Disable_Rops). The whole-pixel scan ignores them.
char _Disable_ActiveList = 0;
char _Disable_XSort = 0;
char _Disable_Alpha = 0;
char _Disable_Rops = 0;

namespace
{

// Widest span a fill hands over, in pixels; wider surfaces are not filled.
// Keeps the coverage window, the only buffer sized by the surface, bounded.
const long long kMaxSpan = 1LL << 26;

// Scratch blocks up to this size stay with their thread for the next fill;
// larger ones are released when the fill that needed them ends.
const size_t kKeepScratchBytes = (size_t)1 << 20;

// One block of working storage per thread. The plain algorithm allocates its
// lists, crossing array and coverage row at each fill; a fill here borrows
// this block instead, so the scan allocates nothing once warmed up. A fill
// started from inside another one on the same thread (a brush that fills)
// finds the block busy and allocates its own.
struct FillScratch
{
    uint8_t *Mem;
    size_t Cap;   // bytes
    bool Busy;

    FillScratch() : Mem(0), Cap(0), Busy(false) {}
    ~FillScratch() { free(Mem); }
};

thread_local FillScratch tFillScratch;

class ScratchLease
{
    uint8_t *Mem;
    bool Own;

public:
    explicit ScratchLease(size_t Bytes) : Mem(0), Own(false)
    {
        FillScratch &t = tFillScratch;
        if (!t.Busy)
        {
            if (t.Cap < Bytes)
            {
                free(t.Mem);
                t.Mem = (uint8_t *)malloc(Bytes);
                t.Cap = t.Mem ? Bytes : 0;
            }
            if (t.Mem)
            {
                t.Busy = true;
                Mem = t.Mem;
                return;
            }
        }
        Mem = (uint8_t *)malloc(Bytes);
        Own = true;
    }

    ~ScratchLease()
    {
        if (Own)
        {
            free(Mem);
            return;
        }
        FillScratch &t = tFillScratch;
        t.Busy = false;
        if (t.Cap > kKeepScratchBytes)
        {
            free(t.Mem);
            t.Mem = 0;
            t.Cap = 0;
        }
    }

    ScratchLease(const ScratchLease &) = delete;
    ScratchLease &operator=(const ScratchLease &) = delete;

    uint8_t *Get() const { return Mem; }
};

// Rounds a byte count up to a multiple of 16, so that arrays carved one
// after the other from a scratch block stay aligned for doubles and pointers.
inline size_t Align16(size_t n)
{
    return (n + 15) & ~(size_t)15;
}

// Clamps a crossing (pixels) into [Lo, Hi]; NaN becomes Lo. Only crossings
// evaluated on a segment's line beyond its ends can lie outside the path's
// columns; for all others this is the identity.
inline double ClampCrossing(double v, double Lo, double Hi)
{
    if (!(v > Lo))
        return Lo;
    return v > Hi ? Hi : v;
}

// The covered window of the span being handed to Rop: pixels Lo .. Hi - 1
// of the span may have a count other than 0, all others hold 0. The fill
// sets it around each Rop call, for that call's record only, and puts back
// the one before (a brush may fill from inside Rop). The engine's own
// brushes read it at the entry of their span walk (CoveredWindow) and walk
// only the window: pixels of count 0 are left untouched by every brush, so
// the pixels are the same. Any other brush gets the span record and calls
// as they are, and reads Cover over the whole Length as before. Per thread,
// like the fill's scratch block.
//
// Inside the window the fill also names one run of pixels that all hold the
// full count (FullLo .. FullHi - 1, empty when FullLo == FullHi), when the
// row's counts show one without being read (the part common to the four
// sub-scanlines' first spans). A brush whose fully covered pixels do not
// depend on the pixel's place (the solid brush) stores that run without
// reading its counts; Cover holds the counts there all the same.
struct HandedWindow
{
    const GBrush::GRopArgs *Args;   // the record handed over (null: none)
    const uint8_t *Cover;           // its Cover, Pixel and Length then
    const uint8_t *Pixel;
    int Length;
    int Lo, Hi;                     // 0 <= Lo <= Hi <= Length
    int FullLo, FullHi;             // Lo <= FullLo <= FullHi <= Hi
};

thread_local HandedWindow tHandedWindow = {0, 0, 0, 0, 0, 0, 0, 0};

// Pixels Lo .. Hi - 1 of span a hold every count that is not 0: the fill's
// covered window when a is the record it is handing over unchanged, else
// the whole span.
inline void CoveredWindow(const GBrush::GRopArgs &a, int &Lo, int &Hi)
{
    const HandedWindow &w = tHandedWindow;
    if (w.Args == &a && w.Cover == a.Cover && w.Pixel == a.Pixel && w.Length == a.Length)
    {
        Lo = w.Lo;
        Hi = w.Hi;
        return;
    }
    Lo = 0;
    Hi = a.Length > 0 ? a.Length : 0;
}

// The same, and pixels FullLo .. FullHi - 1 of span a hold the full count
// (an empty run, FullLo == FullHi, when the fill named none or a is not its
// record).
inline void CoveredWindow(const GBrush::GRopArgs &a, int &Lo, int &Hi, int &FullLo, int &FullHi)
{
    const HandedWindow &w = tHandedWindow;
    if (w.Args == &a && w.Cover == a.Cover && w.Pixel == a.Pixel && w.Length == a.Length)
    {
        Lo = w.Lo;
        Hi = w.Hi;
        FullLo = w.FullLo;
        FullHi = w.FullHi;
        return;
    }
    Lo = 0;
    Hi = a.Length > 0 ? a.Length : 0;
    FullLo = FullHi = 0;
}

// The state of a solid brush whose rows the fill colours without calling
// its Rop (GSolidBrush::TakeFillState): the divide table, the premultiplied
// colour, the brush's AlphaLut and the verdict on the eight-pixel forms.
// FillRow gives the span at Span with counts Cover, covered window Lo .. Hi
// - 1 and named full run FullLo .. FullHi - 1, what Rop gives it.
struct SolidFillState
{
    const uint8_t *Div;
    uint32_t Full;
    const uint8_t *AlphaLut;
    bool Blend8;

    void FillRow(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi, int FullLo, int FullHi) const;

    // Whether FillRow of such a row only stores its named full run, which is
    // then all of the window Lo .. Hi - 1; StoreRow stores it.
    bool StoresWholeRow(int Lo, int Hi, int FullLo, int FullHi) const;
    void StoreRow(uint8_t *Span, int Lo, int Hi) const;

    // Pixels in the shortest named full run whose counts FillRow never
    // reads (INT_MAX: it reads them all).
    int UnreadFullRun() const;
};

// The state of a linear brush whose rows the fill colours without calling
// its Rop (GLinearBlendBrush::TakeFillState): a gradient whose 16.16 step
// per pixel is 0, so that every row has one colour, Lut[index of the row's
// position]. X is the path column of a span's first pixel (the same for
// every row). FillRow gives the span at Span of path row y with counts
// Cover, covered window Lo .. Hi - 1 and named full run FullLo .. FullHi -
// 1, what Rop gives it.
struct LinearFillState
{
    const uint32_t *Lut;
    const uint8_t *AlphaLut;
    const uint8_t *Div;
    double Base, IncX, IncY;
    int X;
    bool Blend8;

    void FillRow(uint8_t *Span, const uint8_t *Cover, int y, int Lo, int Hi, int FullLo, int FullHi) const;
};

// What every row's hand-off needs: fixed before Start.
struct FillFrame
{
    GSurface *Surface;
    int H;                 // surface rows
    double Dy;             // y translation m[1], pixels
    int X0, X2;            // path columns floor(Bounds.x1), ceil(Bounds.x2)
    int First;             // surface column of the span's first pixel
    int Length;            // pixels in the span (<= 0: none)
    int PixelBytes;        // Bits >> 3
    uint8_t *Cover;        // Length counts (never null), Cover[i] for pixel i
    int CovLo, CovHi;      // Cover[j] is 0 outside CovLo <= j < CovHi
    int FullLo, FullHi;    // Cover[j] is kFullCount for FullLo <= j < FullHi
                           // (none known when FullLo >= FullHi), unless
                           // that run is the hole (below)
    int HoleMin;           // a named full run of at least this many pixels
                           // is never read (the solid brush stores such a run
                           // without its counts): its counts need not be
                           // written, and may then hold anything (INT_MAX:
                           // every count is read). Only the two-span rows use
                           // it; every other row clears its whole window.
    HandedWindow *Window;  // this thread's tHandedWindow
    uint32_t *Ends;        // Length + 1 words of 0, the scan's packed end counts
    uint8_t *WindPlane;    // non-zero rule, spans up to kWindPlaneSpan pixels:
                           // the four sub-scanlines' winding plane of a row,
                           // 16 (Length + 8) bytes, 0 outside a row once
                           // WindPlaneReady (null: none)
    bool WindPlaneReady;
    GBrush::GRopArgs Set;  // the record as prepared before Start
    GBrush::GRopArgs Args; // the record handed to Rop
    const SolidFillState *Solid;   // rows coloured without Rop (null: Rop)
    const LinearFillState *Linear; // the same for one-colour linear rows

    // Surface row of path row Row: trunc(Row + m[1]). |Row| and |m[1]| stay
    // within the coordinate range, so the sum fits an int.
    int SurfaceRow(int Row) const { return (int)(Row + Dy); }

    // First path row in [Lo, Hi + 1] whose surface row is at least Target
    // (Hi + 1 when none is). SurfaceRow never decreases with Row.
    int FirstRowAtLeast(int Lo, int Hi, int Target) const
    {
        long long a = Lo, b = (long long)Hi + 1;
        while (a < b)
        {
            long long m = a + (b - a) / 2;
            if (SurfaceRow((int)m) >= Target)
                b = m;
            else
                a = m + 1;
        }
        return (int)a;
    }

    // Hands path row Row to the brush when its surface row exists.
    void HandOff(GBrush &b, int Row)
    {
        int SurfRow = SurfaceRow(Row);
        uint8_t *Addr = (*Surface)[SurfRow];
        if (Solid || Linear)
        {
            // The same span and window as below, coloured as Rop would
            // colour it; no record is handed over (nothing reads it).
            if (!Addr || Length <= 0)
                return;
            int Lo = std::max(CovLo, 0) & ~7, Hi = std::min(CovHi, Length);
            if (Lo >= Hi)
                return;
            int FLo = std::max(FullLo, Lo), FHi = std::min(FullHi, Hi);
            if (FLo >= FHi)
                FLo = FHi = Lo;
            if (Solid)
                Solid->FillRow(Addr + (size_t)PixelBytes * First, Cover, Lo, Hi, FLo, FHi);
            else
                Linear->FillRow(Addr + (size_t)PixelBytes * First, Cover, (int)(SurfRow - Dy), Lo, Hi, FLo, FHi);
            return;
        }
        Args = Set;
        Args.Surface = Surface;
        if (!Addr)
            return;
        Args.y = (int)(SurfRow - Dy);
        // First <= W keeps the address inside the row or one past its pixels.
        // Beyond that (a path wholly right of the surface, Length <= 0) the
        // address is formed as a number: it is never dereferenced.
        long long Offset = (long long)PixelBytes * First;
        if (First <= Surface->X())
            Args.Pixel = Addr + Offset;
        else
            Args.Pixel = (uint8_t *)((uintptr_t)Addr + (uintptr_t)Offset);
        Args.Cover = Cover;
        // The window before is put back after Rop: a brush may fill from
        // inside Rop. Outside any other hand-off it is none.
        const bool Nested = Window->Args != 0;
        HandedWindow Before;
        if (Nested)
            Before = *Window;
        // The window starts on a multiple of 8 pixels from the span's
        // first: the brushes walk their counts 8 at a time, and so their
        // groups, and the wide stores of full runs, fall where they fall
        // over the whole span (a run stored across cache lines costs more).
        int Lo = std::max(CovLo, 0) & ~7, Hi = std::min(CovHi, Length);
        if (Lo >= Hi)
            Lo = Hi = 0;
        // The full run, cut to the window.
        int FLo = std::max(FullLo, Lo), FHi = std::min(FullHi, Hi);
        if (FLo >= FHi)
            FLo = FHi = Lo;
        *Window = {&Args, Args.Cover, Args.Pixel, Args.Length, Lo, Hi, FLo, FHi};
        b.Rop(Args);
        if (Nested)
            *Window = Before;
        else
            Window->Args = 0;
    }

    // Sets Cover to 0 where it may not be, and the window to none.
    void ClearCover()
    {
        if (CovLo < CovHi)
            memset(Cover + CovLo, 0, (size_t)(CovHi - CovLo));
        CovLo = INT_MAX;
        CovHi = INT_MIN;
        FullLo = FullHi = 0;
    }
};

// Anti-aliased scan
// -----------------
//
// Plain form: a waiting and an active host list of chains, row flags that
// mark the sub-scanlines where some chain starts or stops, and on every
// sub-scanline a crossing list built by insertion in active-list order.
// Here, with identical results:
// - the waiting chains are an array sorted by their first sub-scanline aay1,
//   stably, so chains with equal aay1 keep their order; activation takes its
//   run from the head and appends it to the active array, in the plain
//   walk's order, and a chain whose aay1 has passed can never start again;
// - the active array drops a chain on the sub-scanline equal to its aay2,
//   keeping the order of the others, and is walked only on sub-scanlines at
//   or past the smallest aay2 active (which the row flags approximate);
// - the crossings live in the active entries, already quantized, four
//   sub-scanlines of a row at a time (QuantizeEdge), and the array is kept
//   in crossing order from one sub-scanline to the next by insertion (nearly
//   linear), bounded by a stable sort when chains cross many others at once
//   (see Order); a sub-scanline whose crossings are already in order is
//   counted straight from them (InOrder). The plain insertion is a stable
//   sort of the crossings in activation order; entries here may stand in
//   another order only among equal quarter positions, which give the same
//   counts under either rule on a balanced sub-scanline (zero-width spans,
//   or a span split where it touches). Under non-zero on an unbalanced one
//   (chains edited by hand) the open last span that is dropped can start
//   at another crossing of that quarter, so such a sub-scanline can count
//   otherwise than the plain scan, which orders by exact value;
// - the counts of a row are summed by RowCounts, and a row in which the
//   same two chains stay active and in order is counted at once
//   (QuietPairRow);
// - a row with many crossings is counted without ordering them, through
//   the crossing plane (see "Coverage without ordering the crossings"),
//   each balanced sub-scanline at a time; an unbalanced one takes the
//   ordered form;
// - each row keeps the window of pixels its spans touched: only that is
//   cleared for the next row, and the engine's brushes walk only that
//   (HandedWindow); a quiet row with the crossings and active array of the
//   quiet row before it keeps that row's counts (Run);
// - rows whose surface row does not exist are not counted: the rows above
//   the surface, and those below it, are passed in one step each
//   (activation and retirement only);
// - crossings are clamped to the path's columns X0 .. X2 before they are
//   quantized, which only moves crossings taken from a segment's line beyond
//   its ends, so no quarter position leaves the coverage row.
// The chains' CurX (non-zero rule) is written when a chain stops: the
// crossing of its last active sub-scanline, the value the plain scan leaves.

// A chain taking part in the scan.
struct ScanEdge
{
    int Quarter;         // crossing on the current sub-scanline: quarter
                         // pixels from the span's first pixel, 0 .. 4 * Length
    int RowQuarter[4];   // the same for the four sub-scanlines of a row,
                         // when the row is quantized at once
    int Aay1, Aay2;      // active on sub-scanlines Aay1 <= i < Aay2
    int Off;             // Tab[i + Off] is the crossing on sub-scanline i
    int Winding;         // -1 for a chain stored upward (Up), +1 otherwise
    const double *Tab;   // the chain's aax
    GVector *Chain;
};

inline bool ByAay1(const ScanEdge &a, const ScanEdge &b)
{
    return a.Aay1 < b.Aay1;
}

// Adds c to the counts of pixels From .. To - 1: a plain byte add the
// compiler vectorizes.
inline void AddRun(uint8_t *Cover, int From, int To, int c)
{
    for (int j = From; j < To; j++)
        Cover[j] = (uint8_t)(Cover[j] + c);
}

// The counts of one pixel row, built span by span. A span [a, b) of one
// sub-scanline, in quarter positions 0 <= a <= b <= 4 * Length, adds
// 4 - (a & 3) to pixel a >> 2, 4 to every pixel strictly between, and b & 3
// to pixel b >> 2 (b - a when both ends share a pixel). Counts add up, so
// their order is free: the ends are added at once, and the full pixels of
// the first span of each sub-scanline wait for the row's end, where the
// part common to all of them gets 4 per span in one pass (a shape's inside,
// the common case) and only the rest gets its own passes.
//
// The common part is stored rather than added when nothing else can have
// counted in it: the row starts at 0, the ends of a waiting span lie outside
// every full-pixel run of its sub-scanline, and a later span of that
// sub-scanline starts at or after the first one's right end, so at or past
// the common part. Only a sub-scanline whose first span has no full pixel
// (Spread) can count inside it.
//
// The later spans of a sub-scanline (the many narrow spans of a spiky
// shape) are counted without a branch or a loop each, one addition per end
// into a row of packed words, summed into the counts in one pass at the
// row's end. A word holds an own count in its low 16 bits (two's
// complement) and a step in its high 16 bits that applies to every later
// pixel: the start a adds 4 - (a & 3) and a step of +4 at pixel a >> 2, the
// end b adds (b & 3) - 4 and a step of -4 at pixel b >> 2. Pixel j then gets
// its own count plus the steps of the pixels before it: 4 - (a & 3) at
// a >> 2, 4 in between, b & 3 at b >> 2, b - a when both ends share a pixel,
// as the plain rule gives. Each part stays exact while a pixel sees at most
// 8000 ends in a row (below 2^15 / 4), which holds while at most
// kPackedActive chains are active; beyond that the plain passes are used.
const int kPackedActive = 2000;

// Widens a run L .. R - 1 of full counts (16), the part common to the four
// sub-scanlines' first spans, by the pixel on either side when that holds
// 16 as well, inside the window Lo .. Hi - 1. The left one does when the
// span starting furthest right starts on its pixel's edge (a box on whole
// pixels); further pixels cannot, since that span does not reach them. On
// the right the span ending furthest left adds at most 3 to pixel R (0
// when it ends on the edge), so only a later span touching it there can
// make pixel R full.
static inline void WidenFullRun(const uint8_t *Cover, int Lo, int Hi, int &L, int &R)
{
    if (L > Lo && Cover[L - 1] == 16)
        L--;
    if (R < Hi && Cover[R] == 16)
        R++;
}

class RowCounts
{
    uint8_t *Cover;
    uint32_t *Ends;     // packed words, Length + 1, 0 outside a row
    int EndsLo, EndsHi; // pixels whose word may be non-zero
    bool Packed;        // the current sub-scanline may use Ends
    struct Run
    {
        int From, To;   // full pixels, From < To
    } Waiting[4];
    int Runs;
    bool FirstOfSub;    // no span counted yet on the current sub-scanline
    bool Spread;        // a first span had no full pixel: counts may lie anywhere

public:
    int Lo, Hi;         // pixels Lo .. Hi - 1 hold every count added
    int FullLo, FullHi; // pixels FullLo .. FullHi - 1 hold the full count
                        // (none known when FullLo >= FullHi)

    RowCounts(uint8_t *c, uint32_t *d)
        : Cover(c), Ends(d), EndsLo(INT_MAX), EndsHi(-1), Packed(false), Runs(0), FirstOfSub(true),
          Spread(false), Lo(INT_MAX), Hi(INT_MIN), FullLo(0), FullHi(0)
    {
    }

    // Active: the chains active on the new sub-scanline; Plane: whether
    // Ends serves as the row's crossing plane (CrossingPlane), so that the
    // later spans take the plain passes.
    void NextSub(int Active, bool Plane)
    {
        FirstOfSub = true;
        Packed = Active <= kPackedActive && !Plane;
    }

    // Counts were added to the row from outside (the crossing plane): the
    // common part of the waiting runs must then be added, not stored.
    void MarkSpread() { Spread = true; }

    void Add(int a, int b)
    {
        if (a >= b)
            return;
        int A = a >> 2, B = b >> 2;
        Lo = std::min(Lo, A);
        Hi = std::max(Hi, B + 1);
        if (!FirstOfSub && Packed)
        {
            Ends[A] += (uint32_t)(4 - (a & 3)) + (4u << 16);
            Ends[B] += (uint32_t)((b & 3) - 4) - (4u << 16);
            EndsLo = std::min(EndsLo, A);
            EndsHi = std::max(EndsHi, B);
            return;
        }
        if (A == B)
        {
            Cover[A] = (uint8_t)(Cover[A] + (b - a));
            Spread |= FirstOfSub;
            return;
        }
        Cover[A] = (uint8_t)(Cover[A] + 4 - (a & 3));
        if (b & 3)
            Cover[B] = (uint8_t)(Cover[B] + (b & 3));
        if (A + 1 < B)
        {
            if (FirstOfSub && Runs < 4)
                Waiting[Runs++] = {A + 1, B};
            else
                AddRun(Cover, A + 1, B, 4);
        }
        else if (FirstOfSub)
        {
            Spread = true;
        }
        FirstOfSub = false;
    }

    void Finish()
    {
        FinishRuns();
        // After the stores of FinishRuns: the sums only add.
        int Steps = 0;
        for (int j = EndsLo; j <= EndsHi; j++)
        {
            uint32_t v = Ends[j];
            Ends[j] = 0;
            int Own = (int)(v & 0xFFFF);
            Own -= Own >= 0x8000 ? 0x10000 : 0;
            int Step = (int32_t)(v - (uint32_t)Own) / 65536;
            Cover[j] = (uint8_t)(Cover[j] + Own + Steps);
            Steps += Step;
        }
        EndsLo = INT_MAX;
        EndsHi = -1;
        if (FullLo < FullHi)
            WidenFullRun(Cover, Lo, Hi, FullLo, FullHi);
    }

private:
    void FinishRuns()
    {
        if (!Runs)
            return;
        int L = Waiting[0].From, R = Waiting[0].To;
        for (int k = 1; k < Runs; k++)
        {
            L = std::max(L, Waiting[k].From);
            R = std::min(R, Waiting[k].To);
        }
        if (L < R)
        {
            if (Spread)
            {
                AddRun(Cover, L, R, 4 * Runs);
            }
            else
            {
                memset(Cover + L, 4 * Runs, (size_t)(R - L));
                // Four sub-scanlines' first spans all cover L .. R - 1, and
                // nothing else counts there: the full count.
                if (Runs == 4)
                {
                    FullLo = L;
                    FullHi = R;
                }
            }
            for (int k = 0; k < Runs; k++)
            {
                AddRun(Cover, Waiting[k].From, L, 4);
                AddRun(Cover, R, Waiting[k].To, 4);
            }
        }
        else
        {
            for (int k = 0; k < Runs; k++)
                AddRun(Cover, Waiting[k].From, Waiting[k].To, 4);
        }
        Runs = 0;
    }
};

// Coverage without ordering the crossings
// ----------------------------------------
//
// On one sub-scanline let the crossings, in quarter positions, be x_0 <= x_1
// <= ... <= x_(n-1) (any order among equal ones), chain j winding d_j = +1
// or -1. The ordered forms count the quarter positions q of
//   even-odd:  the pairs [x_0, x_1), [x_2, x_3), ...; an unpaired last
//              crossing is ignored;
//   non-zero:  walking the crossings in order with W_0 = 0 and W_(j+1) =
//              W_j + d_j, the spans [x_s, x_e) with W_s = 0, W_(s+1) ..
//              W_e all not 0 and W_(e+1) = 0; a last span that never
//              returns to 0 is ignored.
// Let m(q) be the number of crossings with x_j <= q and S(q) the sum of
// their d_j; both depend on the set of crossings only, not on their order.
// The sub-scanline is balanced when n is even (even-odd), or when the sum
// of all d_j is 0 (non-zero). For a balanced sub-scanline:
//   even-odd: q is counted exactly when m(q) is odd. Sorted, m(q) = m
//     means x_(m-1) <= q < x_m. q lies in a pair [x_2k, x_2k+1) exactly
//     when m = 2k + 1; and every odd m <= n - 1 has its pair, because n
//     is even.
//   non-zero: q is counted exactly when S(q) = W_m is not 0, m = m(q). If
//     W_m != 0, the last s < m with W_s = 0 (W_0 = 0) starts a span; it
//     ends at the first e >= m with W_(e+1) = 0, which exists since W_n
//     = 0; and x_s <= x_(m-1) <= q < x_m <= x_e. If W_m = 0, m lies in no
//     span's s + 1 .. e: a span with s >= m starts at x_s >= x_m > q, one
//     with e + 1 <= m ends at x_e <= x_(m-1) <= q; q is in none.
// Ties, crossings clamped to the span's ends and zero-width spans are all
// covered by this, since only m(q) and S(q) enter. Unbalanced sets break
// it (the ordered forms drop the open last span), so an unbalanced
// sub-scanline (a chain without a table, chains edited by hand) takes the
// ordered form. So a balanced sub-scanline needs no order: each crossing is
// one entry in a plane of quarter positions, and a prefix over the plane
// gives m(q) or S(q) for every q at once.
//
// The plane is one byte per quarter position, the row's Ends storage, 0
// outside a row. Even-odd: bit (i & 3) of byte q toggles for each crossing
// at q on sub-scanline i, the four sub-scanlines of a row at once; a prefix
// XOR gives each quarter the bits of the sub-scanlines that count it, and
// a pixel's count is the number of set bits in its four bytes. Non-zero:
// byte q adds d for each crossing at q on one sub-scanline; a prefix sum
// gives S(q) modulo 256, which is S(q) itself for the zero test while at
// most kPlaneWinding chains are active: the windings sum to 0, so S(q) is
// also minus the sum over the crossings after q, and |S(q)| is at most the
// smaller of the two counts, at most half the active chains, below 256.
// Each counted quarter adds 1 to its pixel. Either prefix returns to 0 after
// the last crossing (balanced), so only the quarters from the first to the
// last crossing are walked, and walking them clears them.

// Fewest chains active at the start of a row counted through the plane.
const int kPlaneMinActive = 4;

// Most chains active for the non-zero plane (|S(q)| <= 255).
const int kPlaneWinding = 511;

// Under non-zero, the four sub-scanlines of a row go into one plane of four
// bytes per quarter position, byte 4 q + s for sub-scanline s, so that one
// walk of the row counts all four (a prefix sum per byte lane, each pixel's
// sixteen bytes holding its 4 x 4 cells); for spans up to kWindPlaneSpan
// pixels (GPath.h; 16 bytes per pixel). Wider spans walk one plane per
// sub-scanline.

#if defined(__SSE2__)
// The last byte of v in all sixteen.
static inline __m128i LastByteEverywhere(__m128i v)
{
    __m128i t = _mm_unpackhi_epi8(v, v);
    t = _mm_shufflehi_epi16(t, 0xFF);
    return _mm_shuffle_epi32(t, 0xFF);
}

// The low bytes of the four 32-bit lanes of v, as one word (pixel 0 in the
// low byte): the counts of four pixels.
static inline uint32_t LaneLowBytes(__m128i v)
{
    v = _mm_and_si128(v, _mm_set1_epi32(0xFF));
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    return (uint32_t)_mm_cvtsi128_si32(v);
}

// Sum of the four bytes of each 32-bit lane, in its low byte (each byte at
// most 4, so no sum leaves its byte).
static inline __m128i LaneByteSums(__m128i v)
{
    v = _mm_add_epi8(v, _mm_srli_epi32(v, 8));
    return _mm_add_epi8(v, _mm_srli_epi32(v, 16));
}
#endif

// Adds a pixel count word (four counts, pixel 0 in the low byte) to Cover[j
// .. j + 3]. Each count with the one already there is at most 16, so the
// bytes add without carries.
static inline void AddFourCounts(uint8_t *Cover, uint32_t c)
{
    uint32_t v;
    memcpy(&v, Cover, 4);
    v += c;
    memcpy(Cover, &v, 4);
}

// Even-odd plane: pixels From .. To - 1 (To - From a multiple of 4), their
// quarter bytes Plane[4 From ..] holding toggle bits, all bytes before
// 4 From being 0. Adds each pixel's number of counted cells to Cover and
// clears the plane there.
static void ParityPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To)
{
#if defined(__SSE2__)
    __m128i Carry = _mm_setzero_si128();
    const __m128i Ones = _mm_set1_epi8(0x55), Twos = _mm_set1_epi8(0x33);
    for (int j = From; j < To; j += 4)
    {
        uint8_t *P = Plane + 4 * (size_t)j;
        __m128i x = _mm_loadu_si128((const __m128i *)P);
        _mm_storeu_si128((__m128i *)P, _mm_setzero_si128());
        x = _mm_xor_si128(x, _mm_slli_si128(x, 1));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 2));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 8));
        x = _mm_xor_si128(x, Carry);
        Carry = LastByteEverywhere(x);
        // Set bits of each byte (at most 4: bits 0..3 only).
        __m128i c = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), Ones));
        c = _mm_add_epi8(_mm_and_si128(c, Twos), _mm_and_si128(_mm_srli_epi16(c, 2), Twos));
        AddFourCounts(Cover + j, LaneLowBytes(LaneByteSums(c)));
    }
#else
    uint8_t State = 0;
    for (int q = 4 * From; q < 4 * To; q++)
    {
        State ^= Plane[q];
        Plane[q] = 0;
        Cover[q >> 2] = (uint8_t)(Cover[q >> 2] + ((State & 1) + ((State >> 1) & 1) + ((State >> 2) & 1) + (State >> 3)));
    }
#endif
}

// Non-zero plane of one sub-scanline: as ParityPlaneCounts, the bytes
// holding winding sums, a quarter counted where the prefix sum is not 0.
static void WindingPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To)
{
#if defined(__SSE2__)
    __m128i Carry = _mm_setzero_si128();
    const __m128i Zero = _mm_setzero_si128(), One = _mm_set1_epi8(1);
    for (int j = From; j < To; j += 4)
    {
        uint8_t *P = Plane + 4 * (size_t)j;
        __m128i x = _mm_loadu_si128((const __m128i *)P);
        _mm_storeu_si128((__m128i *)P, Zero);
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, Carry);
        Carry = LastByteEverywhere(x);
        __m128i c = _mm_andnot_si128(_mm_cmpeq_epi8(x, Zero), One);
        AddFourCounts(Cover + j, LaneLowBytes(LaneByteSums(c)));
    }
#else
    uint8_t Sum = 0;
    for (int q = 4 * From; q < 4 * To; q++)
    {
        Sum = (uint8_t)(Sum + Plane[q]);
        Plane[q] = 0;
        Cover[q >> 2] = (uint8_t)(Cover[q >> 2] + (Sum != 0));
    }
#endif
}

// Largest table row magnitude a chain may claim: the coordinate range plus
// one row.
const int kTableRowLimit = (int)kMaxCoord + 1;

// Reported check of a chain's retirement, at its fixed line.
const int kLineRetireOrder = 1315;

class AaScan
{
    FillFrame &F;
    GBrush &Brush;
    GPath &Path;
    ScanEdge *Wait;
    int Waiting;
    int Head;          // Wait[Head ..] may still start
    ScanEdge *Act;
    int Active;
    int NextRetire;    // smallest Aay2 in Act (INT_MAX when empty)
    bool Unsorted;     // Act is not in crossing order (after a skip)
    int PathAay1, PathAay2;   // first and last sub-scanline of the path
    double Lo, Hi;     // the path's columns X0, X2 as crossings, pixels
    int QuarterBase;   // quarter index of the span's first pixel's left edge
    int QuarterEnd;    // 4 * Length
    int QuantRow;      // row whose crossings RowQuarter holds (INT_MIN: none)
    unsigned Version;  // changes whenever the active array's entries or
                       // their order may have changed
    int RowQLo, RowQHi;     // least and greatest crossing RowQuarter took
                            // in row QuantRow, all chains and positions,
                            // kept only while TrackRange is set
    bool TrackRange;        // the row may use the crossing plane
    bool PlaneUsed;         // the even-odd plane holds crossings
    bool WindUsed;          // the interleaved non-zero plane holds crossings
    int WindSum;       // sum of the active chains' windings

public:
    AaScan(FillFrame &f, GBrush &b, GPath &p, ScanEdge *wait, int waiting, ScanEdge *act)
        : F(f), Brush(b), Path(p), Wait(wait), Waiting(waiting), Head(0), Act(act), Active(0),
          NextRetire(INT_MAX), Unsorted(false), QuantRow(INT_MIN), Version(0), RowQLo(INT_MAX),
          RowQHi(INT_MIN), TrackRange(false), PlaneUsed(false), WindUsed(false), WindSum(0)
    {
        PathAay1 = QuarterIndex(p.Bounds.y1);
        PathAay2 = QuarterIndex(p.Bounds.y2);
        Lo = f.X0;
        Hi = f.X2;
        QuarterBase = 4 * f.Set.x;
        QuarterEnd = f.Length > 0 ? 4 * f.Length : 0;
    }

    void Run();

private:
    void Admit();
    void Stop(ScanEdge &e);
    void Step(int Sub);
    void Retire(int Sub);
    void Skip(int From, int To);
    bool QuantizeEdge(ScanEdge &e);
    bool QuantizeChains(ScanEdge *E, int n);
    bool SameTableRows() const;
    void Cross(int Pos);
    bool InOrder(int Pos) const;
    void Order();
    void SortActive();
    template <class Key>
    void CountBy(RowCounts &Row, Key Q, bool Plane);
    bool PlanePays() const;
    bool PlaneSub(int Pos, RowCounts &Row);
    void PlaneRow(RowCounts &Row);
    void PlaneQuietRow();
    bool QuietRow(int Row) const;
    bool QuietPairRow();
    int RepeatRows(int Sub, int VisLast);
};

// Checks each waiting chain against the path's sub-scanlines (the two
// reported checks of the row flags) and keeps those that can take part.
// Preconditions of the scan that Admit establishes for every kept chain:
// PathAay1 <= Aay1 <= PathAay2, Aay1 < Aay2, and the chain's table holds
// every sub-scanline the scan reads from it.
void AaScan::Admit()
{
    static const int kLineFlagTop = 1274;
    static const int kLineFlagBottom = 1275;
    long long Height = (long long)(PathAay2 >> 2) - (PathAay1 >> 2) + 1;
    int Kept = 0;
    bool Sorted = true;
    for (int k = 0; k < Waiting; k++)
    {
        GVector *v = Wait[k].Chain;
        long long a1 = ((long long)v->aay1 - PathAay1) >> 2;
        long long a2 = ((long long)v->aay2 - PathAay1) >> 2;
        bool TopIn = a1 >= 0 && a1 < Height;
        GPATH_CHECK(TopIn, "Aay1 >= 0 AND Aay1 < Height", kLineFlagTop);
        GPATH_CHECK(a2 >= 0 && a2 < Height, "Aay2 >= 0 AND Aay2 < Height", kLineFlagBottom);
        // A chain that never meets its aay1 never starts; one with aay1 ==
        // aay2 starts and stops on one sub-scanline and never counts.
        if (!TopIn || v->aay1 > PathAay2 || v->aay1 == v->aay2)
            continue;
        // Table rows as Rasterize makes them lie inside the coordinate range;
        // inside it every table index below fits an int.
        if (v->y1 < -kTableRowLimit || v->y1 > kTableRowLimit || v->y2 < -kTableRowLimit ||
            v->y2 > kTableRowLimit)
            continue;
        // Sub-scanlines read: aay1 .. min(aay2 - 1, PathAay2); none when
        // aay2 < aay1, a chain that is reported and dropped when it starts.
        long long LastRead = std::min((long long)v->aay2 - 1, (long long)PathAay2);
        long long Rows = (long long)v->y2 - v->y1 + kSpareRows;
        if (LastRead >= v->aay1 &&
            ((v->aay1 >> 2) < (long long)v->y1 || (LastRead >> 2) - v->y1 >= Rows))
            continue;
        ScanEdge &e = Wait[Kept];
        e.Chain = v;
        e.Tab = v->aax;
        e.Aay1 = v->aay1;
        e.Aay2 = v->aay2;
        e.Off = -4 * v->y1;
        e.Winding = v->Up ? -1 : 1;
        e.Quarter = 0;
        e.RowQuarter[0] = e.RowQuarter[1] = e.RowQuarter[2] = e.RowQuarter[3] = 0;
        if (Kept > 0 && Wait[Kept - 1].Aay1 > e.Aay1)
            Sorted = false;
        Kept++;
    }
    Waiting = Kept;
    if (!Sorted)
        std::stable_sort(Wait, Wait + Waiting, ByAay1);
}

// A chain leaves the active array.
void AaScan::Stop(ScanEdge &e)
{
    if (Path.FillRule != 1 || _Disable_XSort)
        return;
    int Last = std::min(e.Aay2 - 1, PathAay2);
    if (Last >= e.Aay1)
        e.Chain->CurX = e.Tab[Last + e.Off];
}

// Activation, then retirement, on sub-scanline Sub.
void AaScan::Step(int Sub)
{
    if (_Disable_ActiveList)
        return;
    while (Head < Waiting && Wait[Head].Aay1 < Sub)
        Head++;
    while (Head < Waiting && Wait[Head].Aay1 == Sub)
    {
        Act[Active] = Wait[Head++];
        Version++;
        WindSum += Act[Active].Winding;
        NextRetire = std::min(NextRetire, Act[Active].Aay2);
        if (QuantRow != INT_MIN)
            QuantizeEdge(Act[Active]);
        Active++;
    }
    if (Sub >= NextRetire)
        Retire(Sub);
}

void AaScan::Retire(int Sub)
{
    int Kept = 0;
    NextRetire = INT_MAX;
    Version++;
    for (int k = 0; k < Active; k++)
    {
        ScanEdge &e = Act[k];
        if (e.Aay2 <= Sub)
        {
            GPATH_CHECK(e.Aay2 >= Sub, "Old->aay2 >= y", kLineRetireOrder);
            Stop(e);
            WindSum -= e.Winding;
            continue;
        }
        NextRetire = std::min(NextRetire, e.Aay2);
        if (Kept != k)
            Act[Kept] = e;
        Kept++;
    }
    Active = Kept;
}

// Activation and retirement of the sub-scanlines From .. To - 1 at once, for
// rows that are not handed over: the chains that start there are appended
// in the order the single steps would append them, and those that stop
// there are dropped. No brush call can change a switch in between.
void AaScan::Skip(int From, int To)
{
    if (_Disable_ActiveList || From >= To)
        return;
    Version++;
    while (Head < Waiting && Wait[Head].Aay1 < From)
        Head++;
    while (Head < Waiting && Wait[Head].Aay1 < To)
        Act[Active++] = Wait[Head++];
    int Kept = 0;
    NextRetire = INT_MAX;
    WindSum = 0;
    for (int k = 0; k < Active; k++)
    {
        ScanEdge &e = Act[k];
        if (e.Aay2 < To)
        {
            GPATH_CHECK(e.Aay2 >= std::max(e.Aay1, From), "Old->aay2 >= y", kLineRetireOrder);
            Stop(e);
            continue;
        }
        NextRetire = std::min(NextRetire, e.Aay2);
        WindSum += e.Winding;
        Act[Kept++] = e;
    }
    Active = Kept;
    Unsorted = true;
}

// The crossings of e on the four sub-scanlines of row QuantRow, clamped to
// the path's columns and quantized into the span window. A chain active on
// any sub-scanline of the row has that whole table row (Admit), so all four
// are read; only those of its active sub-scanlines are ever used. One pass
// whose four lanes are independent, so a row's crossings cost little more
// than one sub-scanline's. True when some crossing differs from the one
// RowQuarter held before. RowQLo .. RowQHi grows to hold the four.
// Wider vector forms for x86 processors that have AVX2, chosen at run time
// (a processor check per row of crossings, per radial span and per ramp
// run); every form gives the same results as the plain one.
// Building with GPATH_NO_AVX2 leaves them out (the tests build the engine
// so once, to compare the SSE2 and plain forms with their references on
// processors that have AVX2).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(GPATH_NO_AVX2)
#define GPATH_AVX2 1
#include <immintrin.h>

static inline bool CpuHasAvx2()
{
    return __builtin_cpu_supports("avx2");
}
#endif

#if defined(__SSE2__)
// The constants of QuantizeFour, set once per row.
struct QuantConsts
{
    __m128d Lo, Hi, Eighth, Nudge, Four;
    __m128i Base, End;
};

// Two crossings per lane pair. max_pd(v, Lo) is v > Lo ? v : Lo (NaN gives
// Lo) and min_pd(X, Hi) is X < Hi ? X : Hi, the same numbers as the plain
// clamps; the quarter index adds 0.125, then 1e-8, multiplies by 4 and
// truncates, as QuarterIndex does. Then clamped to 0 .. End.
static inline __m128i QuantizeFour(const double *T, const QuantConsts &C)
{
    __m128d v01 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(T), C.Lo), C.Hi);
    __m128d v23 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(T + 2), C.Lo), C.Hi);
    __m128i q01 = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_add_pd(v01, C.Eighth), C.Nudge), C.Four));
    __m128i q23 = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_add_pd(v23, C.Eighth), C.Nudge), C.Four));
    __m128i q = _mm_sub_epi32(_mm_unpacklo_epi64(q01, q23), C.Base);
    q = _mm_andnot_si128(_mm_srai_epi32(q, 31), q);
    const __m128i Over = _mm_cmpgt_epi32(q, C.End);
    return _mm_or_si128(_mm_and_si128(Over, C.End), _mm_andnot_si128(Over, q));
}

static inline __m128i Min4(__m128i a, __m128i b)
{
    const __m128i Gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(Gt, b), _mm_andnot_si128(Gt, a));
}

static inline __m128i Max4(__m128i a, __m128i b)
{
    const __m128i Gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(Gt, a), _mm_andnot_si128(Gt, b));
}
#endif

#if defined(GPATH_AVX2)
// QuantizeChains' loop with the four crossings of a chain in one 256-bit
// lane set: the same operations on each crossing as QuantizeFour (max, min,
// + 0.125, + 1e-8, * 4, truncation; no fused multiply-add), so the same
// quarters; the clamps to 0 .. End and the row's range with the integer
// min/max that AVX2 processors have. Lo and Hi of the row's range are
// updated when Track. True when some crossing differs from the one
// RowQuarter held before.
__attribute__((target("avx2"))) static bool QuantizeChainsAvx2(ScanEdge *E, int n, int Offset, double Lo,
                                                               double Hi, int Base, int End, bool Track,
                                                               int &RowQLo, int &RowQHi)
{
    const __m256d L = _mm256_set1_pd(Lo), H = _mm256_set1_pd(Hi);
    const __m256d Eighth = _mm256_set1_pd(0.125), Nudge = _mm256_set1_pd(1e-8), Four = _mm256_set1_pd(4.0);
    const __m128i B = _mm_set1_epi32(Base), En = _mm_set1_epi32(End), Zero = _mm_setzero_si128();
    __m128i Least = _mm_set1_epi32(RowQLo), Most = _mm_set1_epi32(RowQHi);
    int Same = 0xFFFF;
    for (int k = 0; k < n; k++)
    {
        ScanEdge &e = E[k];
        const double *T = e.Tab + (Offset + e.Off);
        __builtin_prefetch(T + 8);
        const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(T), L), H);
        __m128i q = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(v, Eighth), Nudge), Four));
        q = _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(q, B), Zero), En);
        const __m128i Old = _mm_loadu_si128((const __m128i *)e.RowQuarter);
        _mm_storeu_si128((__m128i *)e.RowQuarter, q);
        Same &= _mm_movemask_epi8(_mm_cmpeq_epi32(q, Old));
        Least = _mm_min_epi32(Least, q);
        Most = _mm_max_epi32(Most, q);
    }
    if (Track)
    {
        int Ls[4], Ms[4];
        _mm_storeu_si128((__m128i *)Ls, Least);
        _mm_storeu_si128((__m128i *)Ms, Most);
        RowQLo = std::min(std::min(Ls[0], Ls[1]), std::min(Ls[2], Ls[3]));
        RowQHi = std::max(std::max(Ms[0], Ms[1]), std::max(Ms[2], Ms[3]));
    }
    return Same != 0xFFFF;
}
#endif

#if defined(GPATH_AVX2)
// Four pixels a step, two to a register: the prefix within each pixel's 16
// bytes by two shifts by whole quarters (4 and 8 bytes, in each 128-bit
// lane), then each pixel gets the last quarter of the pixels before it; a
// pixel's count is 16 less its zero bytes, the four counts added to Cover
// as one word (no count leaves its byte).
__attribute__((target("avx2,popcnt"))) static inline __m256i WindingPairPrefix(__m256i x, __m256i &Carry)
{
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
    const __m256i Last = _mm256_shuffle_epi32(x, 0xFF);
    x = _mm256_add_epi8(x, _mm256_add_epi8(Carry, _mm256_permute2x128_si256(Last, Last, 0x08)));
    Carry = _mm256_permute4x64_epi64(_mm256_shuffle_epi32(x, 0xFF), 0xFF);
    return x;
}

__attribute__((target("avx2,popcnt"))) static void WindingRowCountsAvx2(uint8_t *Plane, uint8_t *Cover, int From,
                                                                         int To)
{
    __m256i Carry = _mm256_setzero_si256();
    const __m256i Zero = _mm256_setzero_si256();
    for (int j = From; j < To; j += 4)
    {
        uint8_t *P = Plane + 16 * (size_t)j;
        __m256i x0 = _mm256_loadu_si256((const __m256i *)P);
        __m256i x1 = _mm256_loadu_si256((const __m256i *)(P + 32));
        _mm256_storeu_si256((__m256i *)P, Zero);
        _mm256_storeu_si256((__m256i *)(P + 32), Zero);
        x0 = WindingPairPrefix(x0, Carry);
        x1 = WindingPairPrefix(x1, Carry);
        const unsigned Z0 = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, Zero));
        const unsigned Z1 = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, Zero));
        const uint32_t Zeros = (uint32_t)__builtin_popcount(Z0 & 0xFFFF) | (uint32_t)__builtin_popcount(Z0 >> 16) << 8 |
                               (uint32_t)__builtin_popcount(Z1 & 0xFFFF) << 16 |
                               (uint32_t)__builtin_popcount(Z1 >> 16) << 24;
        AddFourCounts(Cover + j, 0x10101010u - Zeros);
    }
}
#endif

// The interleaved non-zero plane of a row (see kWindPlaneSpan): pixels From
// .. To - 1 (To - From a multiple of 4), their bytes Plane[16 From ..] holding winding
// sums, byte 4 q + s for sub-scanline s at quarter q, all bytes before 16
// From being 0. Adds each pixel's number of cells whose prefix sum (per
// sub-scanline, modulo 256) is not 0 to Cover and clears the plane there.
static void WindingRowCounts(uint8_t *Plane, uint8_t *Cover, int From, int To)
{
#if defined(GPATH_AVX2)
    if (CpuHasAvx2())
    {
        WindingRowCountsAvx2(Plane, Cover, From, To);
        return;
    }
#endif
#if defined(__SSE2__)
    // One pixel a step; the counts of its sixteen cells summed by sad.
    __m128i Carry = _mm_setzero_si128();
    const __m128i Zero = _mm_setzero_si128(), One = _mm_set1_epi8(1);
    for (int j = From; j < To; j++)
    {
        uint8_t *P = Plane + 16 * (size_t)j;
        __m128i x = _mm_loadu_si128((const __m128i *)P);
        _mm_storeu_si128((__m128i *)P, Zero);
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, Carry);
        Carry = _mm_shuffle_epi32(x, 0xFF);
        const __m128i Sums = _mm_sad_epu8(_mm_andnot_si128(_mm_cmpeq_epi8(x, Zero), One), Zero);
        Cover[j] = (uint8_t)(Cover[j] + _mm_cvtsi128_si32(Sums) + _mm_extract_epi16(Sums, 4));
    }
#else
    uint8_t Sum[4] = {0, 0, 0, 0};
    for (int q = 4 * From; q < 4 * To; q++)
    {
        for (int s = 0; s < 4; s++)
        {
            Sum[s] = (uint8_t)(Sum[s] + Plane[4 * (size_t)q + s]);
            Plane[4 * (size_t)q + s] = 0;
            Cover[q >> 2] = (uint8_t)(Cover[q >> 2] + (Sum[s] != 0));
        }
    }
#endif
}

inline bool AaScan::QuantizeEdge(ScanEdge &e)
{
    const bool Changed = QuantizeChains(&e, 1);
    return Changed;
}

// QuantizeEdge for Act[0 .. n - 1] (or the one entry E): true when some
// crossing changed.
inline bool AaScan::QuantizeChains(ScanEdge *E, int n)
{
    const int Base = QuarterBase, End = QuarterEnd;
    const int Offset = 4 * QuantRow;
#if defined(GPATH_AVX2)
    if (n >= 4 && CpuHasAvx2())
        return QuantizeChainsAvx2(E, n, Offset, Lo, Hi, Base, End, TrackRange, RowQLo, RowQHi);
#endif
#if defined(__SSE2__)
    QuantConsts C;
    C.Lo = _mm_set1_pd(Lo);
    C.Hi = _mm_set1_pd(Hi);
    C.Eighth = _mm_set1_pd(0.125);
    C.Nudge = _mm_set1_pd(1e-8);
    C.Four = _mm_set1_pd(4.0);
    C.Base = _mm_set1_epi32(Base);
    C.End = _mm_set1_epi32(End);
    int Same = 0xFFFF;
    if (!TrackRange)
    {
        for (int k = 0; k < n; k++)
        {
            ScanEdge &e = E[k];
            const double *T = e.Tab + (Offset + e.Off);
            // The chain's rows two ahead, the next cache line of its table:
            // a row reads one line from each of many tables, too many
            // streams for the hardware to follow. A prefetch never faults.
            __builtin_prefetch(T + 8);
            const __m128i q = QuantizeFour(T, C);
            const __m128i Old = _mm_loadu_si128((const __m128i *)e.RowQuarter);
            _mm_storeu_si128((__m128i *)e.RowQuarter, q);
            Same &= _mm_movemask_epi8(_mm_cmpeq_epi32(q, Old));
        }
        return Same != 0xFFFF;
    }
    __m128i Least = _mm_set1_epi32(RowQLo), Most = _mm_set1_epi32(RowQHi);
    for (int k = 0; k < n; k++)
    {
        ScanEdge &e = E[k];
        const double *T = e.Tab + (Offset + e.Off);
        __builtin_prefetch(T + 8);
        const __m128i q = QuantizeFour(T, C);
        const __m128i Old = _mm_loadu_si128((const __m128i *)e.RowQuarter);
        _mm_storeu_si128((__m128i *)e.RowQuarter, q);
        Same &= _mm_movemask_epi8(_mm_cmpeq_epi32(q, Old));
        Least = Min4(Least, q);
        Most = Max4(Most, q);
    }
    int L[4], M[4];
    _mm_storeu_si128((__m128i *)L, Least);
    _mm_storeu_si128((__m128i *)M, Most);
    RowQLo = std::min(std::min(L[0], L[1]), std::min(L[2], L[3]));
    RowQHi = std::max(std::max(M[0], M[1]), std::max(M[2], M[3]));
    return Same != 0xFFFF;
#else
    const double L = Lo, H = Hi;
    int Changed = 0;
    for (int k = 0; k < n; k++)
    {
        ScanEdge &e = E[k];
        const double *T = e.Tab + (Offset + e.Off);
        __builtin_prefetch(T + 8);
        for (int s = 0; s < 4; s++)
        {
            // ClampCrossing, written without branches (Lo <= Hi).
            double v = T[s];
            double X = v > L ? v : L;
            X = X > H ? H : X;
            int q = QuarterIndex(X) - Base;
            q = q < 0 ? 0 : q;
            q = q > End ? End : q;
            Changed |= q ^ e.RowQuarter[s];
            e.RowQuarter[s] = q;
            if (TrackRange)
            {
                RowQLo = std::min(RowQLo, q);
                RowQHi = std::max(RowQHi, q);
            }
        }
    }
    return Changed != 0;
#endif
}

// Whether every active chain's crossings on row QuantRow are the very
// numbers of its row before, which the chain's table also holds (a chain
// whose table starts at QuantRow does not qualify). Then RowQuarter, made
// from those numbers on the row before (the chain was active there), is
// already what quantizing this row gives, and the quantizing is skipped:
// two compares per chain where a rectangle's sides are vertical. NaN is
// never equal, so it is quantized.
bool AaScan::SameTableRows() const
{
    const int Offset = 4 * QuantRow;
    for (int k = 0; k < Active; k++)
    {
        const ScanEdge &e = Act[k];
        if (Offset + e.Off < 4)
            return false;
        const double *T = e.Tab + (Offset + e.Off);
#if defined(__SSE2__)
        // cmpeq_pd is the same == (false for NaN), two crossings a compare.
        const __m128d Eq = _mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(T), _mm_loadu_pd(T - 4)),
                                      _mm_cmpeq_pd(_mm_loadu_pd(T + 2), _mm_loadu_pd(T - 2)));
        if (_mm_movemask_pd(Eq) != 3)
            return false;
#else
        for (int s = 0; s < 4; s++)
        {
            if (!(T[s] == T[s - 4]))
                return false;
        }
#endif
    }
    return true;
}

// Takes every active chain's crossing on position Pos of the current row
// and restores crossing order.
void AaScan::Cross(int Pos)
{
    for (int k = 0; k < Active; k++)
        Act[k].Quarter = Act[k].RowQuarter[Pos];
    Order();
}

// Whether the crossings on position Pos of the current row are already in
// crossing order (the common case: chains of one path rarely cross), so
// that Cross would move nothing and the counts can be read straight from
// RowQuarter.
bool AaScan::InOrder(int Pos) const
{
    if (Unsorted)
        return false;
    for (int k = 1; k < Active; k++)
    {
        if (Act[k - 1].RowQuarter[Pos] > Act[k].RowQuarter[Pos])
            return false;
    }
    return true;
}

// Restores crossing order of the active array after new crossings: the
// stable sort by Quarter of the array as it stands, which the insertion
// below is. Chains of one path rarely cross, so the insertion is nearly
// linear; when many chains cross many others between two sub-scanlines it
// stops once its element moves pass a small multiple of the active count
// and the stable sort finishes the work (the sorted prefix followed by the
// untouched rest sorts stably to the same order), so that one sub-scanline
// costs O(n log n) at worst.
void AaScan::Order()
{
    if (Unsorted)
    {
        SortActive();
        Unsorted = false;
        return;
    }
    long long Moves = 0;
    const long long Budget = 2LL * Active + 64;
    for (int k = 1; k < Active; k++)
    {
        if (Act[k - 1].Quarter <= Act[k].Quarter)
            continue;
        if (Moves > Budget)
        {
            SortActive();
            return;
        }
        ScanEdge e = Act[k];
        Version++;
        int j = k;
        do
        {
            Act[j] = Act[j - 1];
            j--;
        } while (j > 0 && Act[j - 1].Quarter > e.Quarter);
        Moves += k - j;
        Act[j] = e;
    }
}

// Sorts the active array stably by Quarter: keys (Quarter, index) sorted as
// 64-bit words, then the entries moved along the permutation's cycles, each
// once. The keys live in Wait[0 .. Head), entries that can never be read
// again: every active entry was taken from there, so Head >= Active, and a
// ScanEdge holds several keys.
void AaScan::SortActive()
{
    static_assert(sizeof(ScanEdge) >= sizeof(uint64_t), "a key per dead waiting entry");
    uint64_t *Key = (uint64_t *)(void *)Wait;
    const int n = Active;
    Version++;
    for (int k = 0; k < n; k++)
        Key[k] = ((uint64_t)(uint32_t)Act[k].Quarter << 32) | (uint32_t)k;
    std::sort(Key, Key + n);
    // Act[i] becomes the entry at index Key[i] & 0xFFFFFFFF; a slot done is
    // marked by the key's top bit (Quarter is non-negative, below 2^31).
    const uint64_t Done = (uint64_t)1 << 63;
    for (int i = 0; i < n; i++)
    {
        if (Key[i] & Done)
            continue;
        int From = (int)(uint32_t)Key[i];
        if (From == i)
            continue;
        ScanEdge First = Act[i];
        int j = i;
        while (From != i)
        {
            Act[j] = Act[From];
            Key[j] |= Done;
            j = From;
            From = (int)(uint32_t)Key[j];
        }
        Act[j] = First;
        Key[j] |= Done;
    }
}

// Turns the ordered crossings of one sub-scanline into counts: pairs under
// even-odd; under non-zero, a span from where the winding leaves 0 to where
// it returns. An unpaired last crossing is ignored. Q reads an active
// entry's quarter position.
template <class Key>
void AaScan::CountBy(RowCounts &Row, Key Q, bool Plane)
{
    Row.NextSub(Active, Plane);
    if (Path.FillRule != 1)
    {
        for (int k = 0; k + 1 < Active; k += 2)
            Row.Add(Q(Act[k]), Q(Act[k + 1]));
        return;
    }
    int w = 0, Start = 0;
    for (int k = 0; k < Active; k++)
    {
        if (w == 0)
            Start = Q(Act[k]);
        w += Act[k].Winding;
        if (w == 0)
            Row.Add(Start, Q(Act[k]));
    }
}

// The counts of a row whose four sub-scanlines hold one span each, [a[s],
// b[s]) in quarter positions, replacing the previous row's counts (Cover is
// 0 outside F.CovLo .. F.CovHi - 1). The same sums as RowCounts: the ends
// first, then the full pixels. When every span has full pixels, the part
// common to all four holds no end (each span's ends lie outside its own
// full pixels), so 16 is stored there, and only the rest of the previous
// row's window needs clearing first.
__attribute__((always_inline)) static inline void CountFourSpans(FillFrame &F, const int *a, const int *b)
{
    uint8_t *Cover = F.Cover;
    int L = INT_MIN, R = INT_MAX, Lo = INT_MAX, Hi = INT_MIN;
    bool AllRuns = true;
    for (int s = 0; s < 4; s++)
    {
        if (a[s] >= b[s])
        {
            AllRuns = false;
            continue;
        }
        int A = a[s] >> 2, B = b[s] >> 2;
        Lo = std::min(Lo, A);
        Hi = std::max(Hi, B + 1);
        if (A + 1 < B)
        {
            L = std::max(L, A + 1);
            R = std::min(R, B);
        }
        else
        {
            AllRuns = false;
        }
    }
    const bool Store = AllRuns && L < R;
    if (Store)
    {
        int ClearTo = std::min(F.CovHi, L), ClearFrom = std::max(F.CovLo, R);
        if (F.CovLo < ClearTo)
            memset(Cover + F.CovLo, 0, (size_t)(ClearTo - F.CovLo));
        if (ClearFrom < F.CovHi)
            memset(Cover + ClearFrom, 0, (size_t)(F.CovHi - ClearFrom));
    }
    else
    {
        F.ClearCover();
    }
    F.CovLo = Lo;
    F.CovHi = Hi;
    for (int s = 0; s < 4; s++)
    {
        if (a[s] >= b[s])
            continue;
        int A = a[s] >> 2, B = b[s] >> 2;
        if (A == B)
        {
            Cover[A] = (uint8_t)(Cover[A] + (b[s] - a[s]));
            continue;
        }
        Cover[A] = (uint8_t)(Cover[A] + 4 - (a[s] & 3));
        if (b[s] & 3)
            Cover[B] = (uint8_t)(Cover[B] + (b[s] & 3));
    }
    if (Store)
    {
        // The hole: a run the brush stores without reading it keeps
        // whatever the row before left there. Every count outside it is
        // exact (the clears above reach all of the previous window but this
        // run), and the checks of WidenFullRun read outside it.
        if (R - L < F.HoleMin)
            memset(Cover + L, 16, (size_t)(R - L));
        for (int s = 0; s < 4; s++)
        {
            AddRun(Cover, (a[s] >> 2) + 1, L, 4);
            AddRun(Cover, R, b[s] >> 2, 4);
        }
        WidenFullRun(Cover, Lo, Hi, L, R);
        F.FullLo = L;
        F.FullHi = R;
        return;
    }
    for (int s = 0; s < 4; s++)
    {
        int A = a[s] >> 2, B = b[s] >> 2;
        if (a[s] < b[s] && A + 1 < B)
            AddRun(Cover, A + 1, B, 4);
    }
}

// Whether a row is worth counting through the crossing plane: its cost
// grows with the quarters between the first and the last crossing (taken
// from the row before), the ordered form's with the crossings. Both give
// the same counts.
bool AaScan::PlanePays() const
{
    if (Active < kPlaneMinActive || !TrackRange)
        return false;
    long long Width = F.CovHi > F.CovLo ? (long long)F.CovHi - F.CovLo : 0;
    // The non-zero rule's four planes of one sub-scanline each cost about
    // four times its interleaved plane of the row.
    return Path.FillRule != 1 || F.WindPlane ? 28LL * Active > Width : 7LL * Active > Width;
}

// The crossings of position Pos of the current row into the plane, when
// the sub-scanline is balanced; false, with the plane as it was, when not
// (then the ordered form counts it). Non-zero: the sub-scanline's counts
// are added to the row at once.
bool AaScan::PlaneSub(int Pos, RowCounts &Row)
{
    // Every crossing of the row lies in RowQLo .. RowQHi: the plane is
    // walked there (a wider walk than the crossings' own only meets zeros).
    uint8_t *Plane = (uint8_t *)F.Ends;
    if (Path.FillRule != 1)
    {
        if (Active & 1)
            return false;
        const uint8_t Bit = (uint8_t)(1u << Pos);
        const int n = Active;
        const ScanEdge *E = Act;
        for (int k = 0; k < n; k++)
            Plane[E[k].RowQuarter[Pos]] ^= Bit;
        PlaneUsed |= n > 0;
        return true;
    }
    if (Active > kPlaneWinding || WindSum != 0)
        return false;
    if (Active == 0)
        return true;
    const int n = Active;
    const ScanEdge *E = Act;
    if (F.WindPlane)
    {
        // The four sub-scanlines in one plane, counted at the row's end.
        if (!F.WindPlaneReady)
        {
            memset(F.WindPlane, 0, 16 * ((size_t)F.Length + 8));
            F.WindPlaneReady = true;
        }
        uint8_t *Lane = F.WindPlane + Pos;
        for (int k = 0; k < n; k++)
        {
            const size_t At = 4 * (size_t)E[k].RowQuarter[Pos];
            Lane[At] = (uint8_t)(Lane[At] + E[k].Winding);
        }
        WindUsed = true;
        return true;
    }
    for (int k = 0; k < n; k++)
    {
        int q = E[k].RowQuarter[Pos];
        Plane[q] = (uint8_t)(Plane[q] + E[k].Winding);
    }
    int From = RowQLo >> 2, To = From + ((((RowQHi >> 2) + 1 - From) + 3) & ~3);
    WindingPlaneCounts(Plane, F.Cover, From, To);
    Row.MarkSpread();
    Row.Lo = std::min(Row.Lo, From);
    Row.Hi = std::max(Row.Hi, (RowQHi >> 2) + 1);
    return true;
}

// A quiet row under even-odd with an even number of active chains: every
// sub-scanline of it is balanced, and its crossings go into the plane in
// one pass over the chains.
void AaScan::PlaneQuietRow()
{
    uint8_t *Plane = (uint8_t *)F.Ends;
    const int n = Active;
    const ScanEdge *E = Act;
    for (int k = 0; k < n; k++)
    {
        const int *q = E[k].RowQuarter;
        Plane[q[0]] ^= 1;
        Plane[q[1]] ^= 2;
        Plane[q[2]] ^= 4;
        Plane[q[3]] ^= 8;
    }
    PlaneUsed |= n > 0;
}

// The planes' counts of the row, after the row's ordered counts.
void AaScan::PlaneRow(RowCounts &Row)
{
    if (WindUsed)
    {
        int From = RowQLo >> 2, To = From + ((((RowQHi >> 2) + 1 - From) + 3) & ~3);
        WindingRowCounts(F.WindPlane, F.Cover, From, To);
        Row.Lo = std::min(Row.Lo, From);
        Row.Hi = std::max(Row.Hi, (RowQHi >> 2) + 1);
        WindUsed = false;
    }
    if (!PlaneUsed)
        return;
    uint8_t *Plane = (uint8_t *)F.Ends;
    int From = RowQLo >> 2, To = From + ((((RowQHi >> 2) + 1 - From) + 3) & ~3);
    ParityPlaneCounts(Plane, F.Cover, From, To);
    Row.Lo = std::min(Row.Lo, From);
    Row.Hi = std::max(Row.Hi, (RowQHi >> 2) + 1);
    PlaneUsed = false;
}

// Whether row Row is quiet: all four of its sub-scanlines are scanned, no
// chain starts or stops in it, the active array is in crossing order as the
// last sub-scanline left it, and no debug switch is set. The switches
// cannot change within a row (no brush call comes in between), so they are
// read once. The counts of a quiet row are then a function of the active
// array as it stands and the row's quantized crossings alone.
bool AaScan::QuietRow(int Row) const
{
    if (Unsorted || NextRetire <= 4 * Row + 3 || _Disable_ActiveList || _Disable_XSort || _Disable_Alpha)
        return false;
    return !(Head < Waiting && Wait[Head].Aay1 <= 4 * Row + 3);
}

// A quiet row counted at once when exactly two chains are active and their
// crossings stay in order on every sub-scanline (so the single steps would
// move nothing). Each sub-scanline then has the one span between the two
// crossings: under even-odd always, under non-zero when the chains wind in
// opposite directions (else the row has no counts). False, with nothing
// done, when the row is not of that kind.
bool AaScan::QuietPairRow()
{
    if (Active != 2)
        return false;
    const ScanEdge &e0 = Act[0], &e1 = Act[1];
    for (int s = 0; s < 4; s++)
    {
        if (e0.RowQuarter[s] > e1.RowQuarter[s])
            return false;
    }
    if (Path.FillRule != 1 || e0.Winding + e1.Winding == 0)
        CountFourSpans(F, e0.RowQuarter, e1.RowQuarter);
    else
        F.ClearCover();
    return true;
}

// The rows from Sub on that repeat the row just handed over (see Repeat in
// Run), for a solid brush or a linear brush of one colour per row whose
// rows the fill colours itself: each is quiet and its chains' table rows
// equal the row before, so it keeps the counts, window and full run of that
// row, and the main loop would do nothing for it but these checks and the
// hand-off. Here the window's parts are set up once and each row takes the
// checks and the store or FillRow alone (a linear row its own colour). The
// first row that is not such a repeat is left to the main loop (which
// quantizes it when its tables differ). Returns the next sub-scanline.
int AaScan::RepeatRows(int Sub, int VisLast)
{
    int Lo = std::max(F.CovLo, 0) & ~7, Hi = std::min(F.CovHi, F.Length);
    const bool Empty = F.Length <= 0 || Lo >= Hi;
    int FLo = std::max(F.FullLo, Lo), FHi = std::min(F.FullHi, Hi);
    if (FLo >= FHi)
        FLo = FHi = Lo;
    const bool Whole = !Empty && F.Solid && F.Solid->StoresWholeRow(Lo, Hi, FLo, FHi);
    while (Sub <= PathAay2)
    {
        const int Row = Sub >> 2;
        if (Row > VisLast || 4 * Row + 3 > PathAay2 || !QuietRow(Row))
            break;
        QuantRow = Row;
        const bool Repeat = SameTableRows();
        QuantRow = INT_MIN;
        if (!Repeat)
            break;
        Sub = 4 * Row + 4;
        if (_Disable_Rops || Empty)
            continue;
        const int SurfRow = F.SurfaceRow(Row);
        uint8_t *Addr = (*F.Surface)[SurfRow];
        if (!Addr)
            continue;
        uint8_t *Span = Addr + (size_t)F.PixelBytes * F.First;
        if (Whole)
            F.Solid->StoreRow(Span, Lo, Hi);
        else if (F.Solid)
            F.Solid->FillRow(Span, F.Cover, Lo, Hi, FLo, FHi);
        else
            F.Linear->FillRow(Span, F.Cover, (int)(SurfRow - F.Dy), Lo, Hi, FLo, FHi);
    }
    return Sub;
}

void AaScan::Run()
{
    Admit();

    int FirstRow = PathAay1 >> 2, LastRow = PathAay2 >> 2;
    int VisFirst = F.FirstRowAtLeast(FirstRow, LastRow, 0);
    int VisLast = F.FirstRowAtLeast(FirstRow, LastRow, F.H) - 1;
    bool Counting = F.Length > 0;
    // The counts in F.Cover are those of a quiet row that left the active
    // array as it found it, in state Kept (see Repeat).
    bool Repeatable = false;
    unsigned Kept = 0;

    // Invariant: Sub is the next sub-scanline to process; every chain with
    // Aay1 < Sub has started (or was passed while activation was off).
    int Sub = PathAay1;
    while (Sub <= PathAay2)
    {
        int Row = Sub >> 2;
        if (Row < VisFirst)
        {
            int To = (int)std::min(4LL * VisFirst, (long long)PathAay2 + 1);
            Skip(Sub, To);
            Sub = To;
            continue;
        }
        if (Row > VisLast)
            break;
        int RowEnd = std::min(4 * Row + 3, PathAay2);
        bool Quiet = Counting && Sub == 4 * Row && RowEnd == 4 * Row + 3 && QuietRow(Row);
        // The row's crossings, quantized once for the chains active now and
        // on activation for the others.
        QuantRow = INT_MIN;
        bool Same = Quiet && Repeatable && Version == Kept, SameTables = false;
        if (Counting)
        {
            QuantRow = Row;
            RowQLo = INT_MAX;
            RowQHi = INT_MIN;
            // The plane is chosen for a row only with at least as many
            // chains active at its start (PlanePays).
            TrackRange = Active >= kPlaneMinActive;
            SameTables = Same && SameTableRows();
            if (!SameTables)
                Same &= !QuantizeChains(Act, Active);
        }
        // Repeat: a quiet row whose active array is the one a quiet row
        // before it left unchanged, with the same quantized crossings, has
        // that row's counts, which still stand in F.Cover (brushes only read
        // them). The inside rows of an axis-aligned rectangle, and of any
        // shape between vertical edges, are counted once.
        if (Same)
        {
            Sub = RowEnd + 1;
        }
        else
        {
            unsigned Before = Version;
            if (!(Quiet && QuietPairRow()))
            {
                // The switches cannot change within the row.
                bool Plane = Counting && !_Disable_ActiveList && !_Disable_XSort && !_Disable_Alpha && PlanePays();
                F.ClearCover();
                RowCounts Counts(F.Cover, F.Ends);
                if (Plane && Quiet && Path.FillRule != 1 && !(Active & 1))
                {
                    PlaneQuietRow();
                    Sub = RowEnd + 1;
                }
                for (; Sub <= RowEnd; Sub++)
                {
                    Step(Sub);
                    if (Counting && !_Disable_XSort)
                    {
                        int Pos = Sub & 3;
                        if (Plane && PlaneSub(Pos, Counts))
                            continue;
                        if (InOrder(Pos))
                        {
                            if (!_Disable_Alpha)
                                CountBy(
                                    Counts, [Pos](const ScanEdge &e) { return e.RowQuarter[Pos]; }, Plane);
                        }
                        else
                        {
                            Cross(Pos);
                            if (!_Disable_Alpha)
                                CountBy(Counts, [](const ScanEdge &e) { return e.Quarter; }, Plane);
                        }
                    }
                }
                Counts.Finish();
                // The plane's counts land anywhere in the row: no full run
                // is known then.
                bool PlaneCounted = PlaneUsed || WindUsed;
                PlaneRow(Counts);
                F.CovLo = Counts.Lo;
                F.CovHi = Counts.Hi;
                F.FullLo = PlaneCounted ? 0 : Counts.FullLo;
                F.FullHi = PlaneCounted ? 0 : Counts.FullHi;
            }
            Sub = RowEnd + 1;
            Repeatable = Quiet && Version == Before;
            Kept = Version;
        }
        QuantRow = INT_MIN;
        if (!_Disable_Rops)
            F.HandOff(Brush, Row);
        if (SameTables && (F.Solid || F.Linear))
            Sub = RepeatRows(Sub, VisLast);
    }
    if (Sub <= PathAay2)
        Skip(Sub, PathAay2 + 1);
    for (int k = 0; k < Active; k++)
        Stop(Act[k]);
}

// Whole-pixel scan
// ----------------
//
// One sample per row, at its centre: the chains' x tables. Plain form: host
// lists for the waiting and active chains and a crossing list by insertion;
// here arrays in the same orders, with the same insertion rule, bounded by a
// sort of the row when the chains' order is scrambled (same list), and the
// rows above the surface passed in one step. Counts are 0 or 16; a span
// covers the pixels from xa rounded to xb rounded, both included (halves
// round up). The span handed over runs through the last column whose centre
// lies inside the bounds, so a span whose right crossing is the bounds' edge
// keeps every column its interior covers and drops the pixel at that
// crossing. The offset moves rows and columns as in the anti-aliased scan:
// columns by the whole number floor(Bounds.x1 + m[0]) - X0.

void ScanWholePixel(FillFrame &F, GBrush &Brush, GPath &Path, GVector **Wait, int Waiting,
                    GVector **Act, double *Cross)
{
    static const int kLineRowInTable = 1538;
    int Y1 = (int)floor(Path.Bounds.y1);
    int Y2 = (int)ceil(Path.Bounds.y2);
    double Lo = F.X0, Hi = F.X2;
    int S = F.Set.x - F.X0;   // coverage row entry of the span's first pixel
    int Head = 0, Active = 0;
    int VisFirst = F.FirstRowAtLeast(Y1, Y2, 0);
    int VisLast = F.FirstRowAtLeast(Y1, Y2, F.H) - 1;

    // Rows above the surface at once: the head run that the single rows
    // would take (a head whose y1 has passed blocks the rest for good), and
    // the chains whose last row lies among them dropped. No brush call comes
    // in between, so every chain's rows are as Rasterize made them.
    int y = Y1;
    if (VisFirst > Y1)
    {
        int Cur = Y1;
        while (Head < Waiting && Wait[Head]->y1 >= Cur && Wait[Head]->y1 < VisFirst)
        {
            GVector *v = Wait[Head++];
            Cur = v->y1;
            if (v->y2 >= v->y1)
                Act[Active++] = v;
        }
        int Kept = 0;
        for (int k = 0; k < Active; k++)
        {
            if (Act[k]->y2 >= VisFirst)
                Act[Kept++] = Act[k];
        }
        Active = Kept;
        y = VisFirst;
    }

    for (; y <= Y2 && y <= VisLast; y++)
    {
        bool Counting = F.Length > 0;
        if (Counting)
            memset(F.Cover, 0, (size_t)F.Length);

        while (Head < Waiting && Wait[Head]->y1 == y)
        {
            GVector *v = Wait[Head++];
            if (v->y2 >= v->y1)
                Act[Active++] = v;
        }

        // Crossings, ascending: a value not less than the last is appended,
        // any other goes before the first value strictly greater. That is a
        // stable sort of the row's crossings in active order; once the
        // insertion's moves pass a small multiple of the active count (the
        // chains' order scrambled), the rest is appended and the whole row
        // sorted at once. Equal values are the same number (a zero's sign
        // aside, which rounds alike), so any sort gives the same list.
        int n = 0;
        long long Moves = 0;
        const long long Budget = 2LL * Active + 64;
        bool Sorting = false;
        for (int k = 0; k < Active; k++)
        {
            GVector *v = Act[k];
            bool InTable = v->y1 <= y && y <= v->y2;
            GPATH_CHECK(InTable, "0", kLineRowInTable);
            if (!InTable)
                continue;
            double X = ClampCrossing(v->x[y - v->y1], Lo, Hi);
            int j = n++;
            if (!Sorting)
            {
                while (j > 0 && Cross[j - 1] > X)
                {
                    Cross[j] = Cross[j - 1];
                    j--;
                }
                Moves += n - 1 - j;
                Sorting = Moves > Budget;
            }
            Cross[j] = X;
        }
        if (Sorting)
            std::sort(Cross, Cross + n);

        if (Counting)
        {
            for (int k = 0; k + 1 < n; k += 2)
            {
                // Coverage row entries, 0 .. Width, then the span's window.
                int a = (int)(Cross[k] + 0.5 - F.X0) - S;
                int b = (int)(Cross[k + 1] + 0.5 - F.X0) - S;
                a = std::max(a, 0);
                b = std::min(b, F.Length - 1);
                if (a <= b)
                    memset(F.Cover + a, 16, (size_t)(b - a + 1));
            }
        }
        if (n >= 2)
            F.HandOff(Brush, y);

        int Kept = 0;
        for (int k = 0; k < Active; k++)
        {
            if (Act[k]->y2 != y)
                Act[Kept++] = Act[k];
        }
        Active = Kept;
    }

    // Rows below the surface hand nothing over. What remains is the check of
    // the active chains, which fails only for a chain whose rows were changed
    // during the fill: reported for each remaining row outside its table, up
    // to its retirement.
    for (int k = 0; k < Active && y <= Y2; k++)
    {
        GVector *v = Act[k];
        long long End = v->y2 >= y ? std::min(v->y2, Y2) : Y2;
        long long In = std::min(End, (long long)v->y2) - std::max((long long)y, (long long)v->y1) + 1;
        long long Out = End - y + 1 - std::max(In, 0LL);
        for (long long r = 0; r < Out; r++)
            GPATH_CHECK(false, "0", kLineRowInTable);
    }
}

}  // namespace

// Preconditions of the scan, checked here: a device, a surface, a flattened
// path, and Bounds and translation inside the coordinate range, so that every
// row, column and quarter index below fits an int.
void GPath::Fill(GSurface *pDC, GBrush &Brush)
{
    static const int kLineNoDevice = 1184;
    if (!GdcDevice::GetInst())
    {
        GPATH_CHECK(false, "0", kLineNoDevice);
        return;
    }
    if (!pDC)
        return;
    CountIdleFill();
    if (!Point)
        Flatten();
    if (!Point)
        return;
    const double Dx = Mat.m[0], Dy = Mat.m[1];
    if (!InCoordRange(Dx) || !InCoordRange(Dy) || !InCoordRange(Bounds.x1) ||
        !InCoordRange(Bounds.y1) || !InCoordRange(Bounds.x2) || !InCoordRange(Bounds.y2))
        return;

    // The chains that take part: those with a table for this mode.
    int Chains = 0;
    for (GVector *v = Vecs.First(); v; v = Vecs.Next())
    {
        if (Aa ? v->aax != 0 : v->x != 0)
            Chains++;
    }

    FillFrame F;
    F.Surface = pDC;
    F.Window = &tHandedWindow;
    F.H = pDC->Y();
    F.Dy = Dy;
    F.X0 = (int)floor(Bounds.x1);
    F.X2 = (int)ceil(Bounds.x2);
    const int W = pDC->X();
    const int Bits = pDC->GetBits();

    // The span starts at the offset bounds' left edge, cut at the surface's.
    double ObX1 = Bounds.x1 + Dx;
    double ClipX1 = std::max(ObX1, 0.0);
    F.First = (int)ClipX1;
    int Shift = (int)floor(ObX1) - F.X0;   // surface column - path column
    long long Length;
    if (Aa)
    {
        // Last path column a crossing inside the bounds can count in: its
        // quarter index is at most QuarterIndex(X2).
        int Last = F.X0 + ((QuarterIndex(F.X2) - 4 * F.X0 - 1) >> 2);
        Length = std::min((long long)Last + Shift, (long long)W - 1) - F.First + 1;
    }
    else
    {
        // Last path column whose centre lies inside the bounds (c + 0.5 <
        // Bounds.x2), moved like the pixels. A right crossing at Bounds.x2
        // rounds to column Last + 1, which is not handed over.
        long long Last = (long long)ceil(Bounds.x2 - 0.5) - 1;
        Length = std::min(Last + Shift, (long long)W - 1) - F.First + 1;
    }
    if (Length > kMaxSpan)
        return;
    F.Length = (int)Length;
    F.PixelBytes = Bits >> 3;

    GBrush::GRopArgs &a = F.Set;
    a.Pixel = 0;
    a.Cover = 0;
    a.Bits = Bits;
    a.Length = F.Length;
    a.x = F.First - Shift;
    a.y = 0;
    a.Surface = 0;
    uint8_t *LastRow = (*pDC)[F.H - 1];
    a.MemEnd = LastRow ? LastRow + (long long)W * Bits / 8 : 0;

    // Working storage: waiting and active chains, the crossings (whole-pixel),
    // the coverage window of Length counts and (anti-aliased) the row of
    // packed end counts beside it (RowCounts), which is also the crossing
    // plane of 4 (Length + 1) quarter bytes; both with room for the plane
    // forms' last four-pixel step.
    // FillWorkBytes (GPath.h) is the documented bound of this block: keep
    // the two in step.
    static_assert(sizeof(ScanEdge) <= (size_t)kScanChainBytes, "chain record larger than the fill budget allows");
    size_t CoverBytes = Align16((size_t)std::max(F.Length, 0) + 8);
    size_t EndsBytes = Aa ? Align16(((size_t)std::max(F.Length, 0) + 8) * sizeof(uint32_t)) : 0;
    size_t ChainBytes = Align16((size_t)Chains * (Aa ? sizeof(ScanEdge) : sizeof(GVector *)));
    size_t CrossBytes = Aa ? 0 : Align16((size_t)Chains * sizeof(double));
    // The interleaved non-zero plane, cleared when a row first uses it.
    const bool Wind = Aa && FillRule == 1 && F.Length > 0 && F.Length <= kWindPlaneSpan;
    size_t WindBytes = Wind ? Align16(16 * ((size_t)F.Length + 8)) : 0;
    ScratchLease Lease(2 * ChainBytes + CrossBytes + CoverBytes + EndsBytes + WindBytes);
    uint8_t *Mem = Lease.Get();
    if (!Mem)
        return;
    F.Cover = Mem + 2 * ChainBytes + CrossBytes;
    F.Ends = (uint32_t *)(F.Cover + CoverBytes);
    memset(F.Ends, 0, EndsBytes);
    F.WindPlane = Wind ? (uint8_t *)F.Ends + EndsBytes : 0;
    F.WindPlaneReady = false;
    // The anti-aliased scan clears only the window its last row counted in;
    // the whole-pixel scan clears the whole row and hands all of it over.
    if (Aa)
    {
        memset(F.Cover, 0, CoverBytes);
        F.CovLo = INT_MAX;
        F.CovHi = INT_MIN;
    }
    else
    {
        F.CovLo = 0;
        F.CovHi = F.Length;
    }
    F.FullLo = F.FullHi = 0;

    if (!Brush.Start(a))
        return;
    GBrush::BeginFill(Brush, a);
    SolidFillState Solid;
    Solid.AlphaLut = Brush.AlphaLut;
    F.Solid = GSolidBrush::TakeFillState(Brush, Bits, Solid.Div, Solid.Full, Solid.Blend8) ? &Solid : 0;
    F.HoleMin = F.Solid ? Solid.UnreadFullRun() : INT_MAX;
    LinearFillState Linear;
    Linear.AlphaLut = Brush.AlphaLut;
    Linear.X = a.x;
    F.Linear = !F.Solid && GLinearBlendBrush::TakeFillState(Brush, Bits, Linear.Lut, Linear.Div, Linear.Base,
                                                            Linear.IncX, Linear.IncY, Linear.Blend8)
                   ? &Linear
                   : 0;

    if (Aa)
    {
        ScanEdge *Wait = (ScanEdge *)Mem;
        int n = 0;
        for (GVector *v = Vecs.First(); v && n < Chains; v = Vecs.Next())
        {
            if (v->aax)
                Wait[n++].Chain = v;
        }
        AaScan Scan(F, Brush, *this, Wait, n, (ScanEdge *)(Mem + ChainBytes));
        Scan.Run();
    }
    else
    {
        GVector **Wait = (GVector **)Mem;
        int n = 0;
        for (GVector *v = Vecs.First(); v && n < Chains; v = Vecs.Next())
        {
            if (v->x)
                Wait[n++] = v;
        }
        ScanWholePixel(F, Brush, *this, Wait, n, (GVector **)(Mem + ChainBytes),
                       (double *)(Mem + 2 * ChainBytes));
    }
    GBrush::EndFill(Brush);
}

// Stroke
// ------
//
// The flattened points joined in array order with the surface's one-pixel
// line, in its current colour, translated through the surface's drawing
// origin; then one line from the first point to the last. Outline is not
// consulted, so consecutive figures are joined too.
void GPath::Stroke(GSurface *pDC, GBrush &, int)
{
    if (!pDC)
        return;
    if (!Point)
        Flatten();
    if (!Point)
        return;
    // A translation outside the coordinate range would push the host's line
    // arithmetic past int: such a path is not drawn.
    if (!InCoordRange(Mat.m[0]) || !InCoordRange(Mat.m[1]))
        return;

    int Ox, Oy;
    pDC->GetOrigin(Ox, Oy);
    pDC->SetOrigin(TruncSat(-Mat.m[0]), TruncSat(-Mat.m[1]));
    GPointF *P = Point;
    for (int i = 0; i + 1 < Points; i++)
        pDC->Line(TruncSat(P[i].x), TruncSat(P[i].y), TruncSat(P[i + 1].x), TruncSat(P[i + 1].y));
    if (Points >= 1)
        pDC->Line(TruncSat(P[0].x), TruncSat(P[0].y), TruncSat(P[Points - 1].x),
                  TruncSat(P[Points - 1].y));
    pDC->SetOrigin(Ox, Oy);
}

// Brushes
// =======
//
// In:  per fill, one Start(args) and then one GRopArgs span per pixel row:
//      Length pixels of a 32-bit surface from Pixel (4 bytes each: B, G, R,
//      A), a coverage count 0..16 per pixel in Cover, and the path
//      coordinates (x, y) of the span's first pixel.
// Out: every pixel with a non-zero count, blended with the brush's colour
//      through the host's divide-by-255 table D (D(n) is n / 255 as a byte,
//      n = 0 .. 255 * 255). Pixels with count 0, spans with Length <= 0 and
//      surfaces of any depth but 32 are left untouched.
// Keeps: a gradient brush rebuilds its 256-entry ramp (and the linear brush
//      its position formula) in every Start; Rop keeps nothing.
//
// Counts and alphas are kept apart: a count (0..16) becomes a coverage alpha
// (0..255) through AlphaLut, and only alphas meet the divide table.
//
// The solid brush premultiplies its colour once per span and also blends the
// pixel's alpha byte ("over"); the gradient brushes weight the ramp colour by
// k = D(coverage alpha * colour alpha) and never write the alpha byte.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The brushes' run loops are short and hot; where they start relative to a
// 32-byte fetch block changes the time of a long solid run by up to a
// quarter (the same instructions), so g++ aligns the loops of this section.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("align-loops=32")
#endif


// Coverage count of a fully covered pixel (4 x 4 grid).
static const int kFullCount = 16;

// Eight coverage counts of kFullCount read as one 64-bit word (the same in
// either byte order).
static const uint64_t kEightFullCounts = 0x1010101010101010ull;

// A pixel's four bytes as the colour word 0xAARRGGBB (byte 0 is blue, on
// the little-endian machines this engine runs on). The span may start at any
// byte address, so pixels are moved with memcpy, which compiles to plain
// 32-bit loads and stores.
static inline uint32_t LoadPixel(const uint8_t *Addr)
{
    uint32_t v;
    memcpy(&v, Addr, 4);
    return v;
}

static inline void StorePixel(uint8_t *Addr, uint32_t v)
{
    memcpy(Addr, &v, 4);
}

// Ramp colour blend of colour c into one covered pixel, CoverAlpha being
// AlphaLut[count] (0..255) and Div the divide table:
//   k = D(CoverAlpha * A of c)
//   k = 255       B, G, R of the pixel <- those of c
//   0 < k < 255   channel <- D((255 - k) * channel + k * channel of c)
//   k = 0         pixel unchanged
// The alpha byte is never written; the opaque case keeps it by a masked
// store, which writes the same bytes as three single-byte stores.
static inline void BlendRampColour(uint8_t *Addr, uint32_t c, int CoverAlpha, const uint8_t *Div)
{
    const int k = Div[CoverAlpha * (int)(c >> 24)];
    if (k == 255)
    {
        StorePixel(Addr, (LoadPixel(Addr) & 0xFF000000u) | (c & 0x00FFFFFFu));
    }
    else if (k)
    {
        const int u = 255 - k;
        Addr[2] = Div[u * Addr[2] + k * (int)((c >> 16) & 0xFF)];
        Addr[1] = Div[u * Addr[1] + k * (int)((c >> 8) & 0xFF)];
        Addr[0] = Div[u * Addr[0] + k * (int)(c & 0xFF)];
    }
}

// The covered window of span a inside a fill, read through the thread's
// hand-off record W that the fill's set-up took once (GBrush::BeginFill; a
// fill runs on one thread, so it is the record CoveredWindow reads): the
// same answer as CoveredWindow without a thread-local lookup per row.
static inline void FillWindow(const HandedWindow *W, const GBrush::GRopArgs &a, int &Lo, int &Hi, int &FullLo,
                              int &FullHi)
{
    if (W->Args == &a && W->Cover == a.Cover && W->Pixel == a.Pixel && W->Length == a.Length)
    {
        Lo = W->Lo;
        Hi = W->Hi;
        FullLo = W->FullLo;
        FullHi = W->FullHi;
        return;
    }
    Lo = 0;
    Hi = a.Length > 0 ? a.Length : 0;
    FullLo = FullHi = 0;
}

// Eight pixels at a time
// ---------------------
//
// The blends of partly covered pixels also run eight pixels at a time, with
// every channel in a 16-bit lane. They divide by 255 with the identity
//   n / 255 = (n + (n >> 8) + 1) >> 8   (truncated, n = 0 .. 255 * 255)
// instead of the host's table, so they give the plain form's bytes only
// while the table holds exactly these quotients and AlphaLut is the one
// MakeAlphaLut fills. DivTableTruncates checks the table against that
// formula, entry by entry; the check runs once per thread for each table
// address (the host's table is made with its device and not changed after),
// and its verdict is kept in per-thread scratch. Every Rop asks it and
// takes the plain form when the table differs; a brush whose AlphaLut was
// changed, or a group with a count above kFullCount, takes it as well.
//
// With D the truncating quotient, the plain forms' three cases are one
// formula: D((255 - k) * p + k * c) is c at k = 255 and p at k = 0, and the
// solid brush's alpha p + e - D(p * e) is p at k = 0 (e = D(0) = 0). Only
// the solid brush's full pixels (k = 255, the whole pixel replaced) are
// selected apart.

// Entries of the divide table: n = 0 .. 255 * 255.
static const int kDivEntries = 255 * 255 + 1;

// The truncated quotient n / 255 by the identity above (n = 0 .. 255 * 255).
static inline int Div255Formula(int n)
{
    return (n + (n >> 8) + 1) >> 8;
}

// Sixteen entries per step where SSE2 is there: the formula in 16-bit lanes
// (every n + (n >> 8) + 1 stays below 2^16), packed to bytes and compared.
static bool DivTableMatchesFormula(const uint8_t *Div)
{
    int n = 0;
#if defined(__SSE2__)
    __m128i Lo = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i Hi = _mm_add_epi16(Lo, _mm_set1_epi16(8));
    const __m128i Step = _mm_set1_epi16(16);
    const __m128i One = _mm_set1_epi16(1);
    for (; n + 16 <= kDivEntries; n += 16)
    {
        const __m128i QLo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(Lo, _mm_srli_epi16(Lo, 8)), One), 8);
        const __m128i QHi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(Hi, _mm_srli_epi16(Hi, 8)), One), 8);
        const __m128i Entries = _mm_loadu_si128((const __m128i *)(Div + n));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packus_epi16(QLo, QHi), Entries)) != 0xFFFF)
            return false;
        Lo = _mm_add_epi16(Lo, Step);
        Hi = _mm_add_epi16(Hi, Step);
    }
#endif
    for (; n < kDivEntries; n++)
    {
        if (Div[n] != Div255Formula(n))
            return false;
    }
    return true;
}

// True when every entry of Div equals Div255Formula.
static bool DivTableTruncates(const uint8_t *Div)
{
    static thread_local const uint8_t *Checked = 0;
    static thread_local bool Truncates = false;
    if (Div != Checked)
    {
        Truncates = DivTableMatchesFormula(Div);
        Checked = Div;
    }
    return Truncates;
}

// count * 255 / 16 for counts 0..16, the coverage alphas the eight-pixel
// forms compute (and MakeAlphaLut stores).
static const uint8_t kCoverAlphas[kFullCount + 1] = {0,   15,  31,  47,  63,  79,  95,  111, 127,
                                                     143, 159, 175, 191, 207, 223, 239, 255};

// True when the alpha table holds kCoverAlphas for counts 0..16.
static inline bool AlphaTableIsStandard(const uint8_t *AlphaLut)
{
    return memcmp(AlphaLut, kCoverAlphas, sizeof(kCoverAlphas)) == 0;
}

// Number of counts among eight (one 64-bit word) that are neither 0 nor a
// multiple of 16: the partly covered pixels of a group. A group with fewer
// than two is cheaper pixel by pixel (an empty or a full pixel costs a test
// or a store there).
static inline int PartialCounts(uint64_t Counts)
{
    const uint64_t Low = Counts & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t NonZero = ((Low + 0x7F7F7F7F7F7F7F7Full) | Low) & 0x8080808080808080ull;
    return (int)(((NonZero >> 7) * 0x0101010101010101ull) >> 56);
}

static inline bool WorthBlend8(const uint8_t *Count)
{
    uint64_t Counts;
    memcpy(&Counts, Count, 8);
    return PartialCounts(Counts) >= 2;
}

#if defined(__SSE2__)
#define GPATH_BLEND8 1

// Lane-wise n / 255, truncated, for 16-bit lanes n = 0 .. 255 * 255 (the
// identity above; n + (n >> 8) + 1 stays below 2^16).
static inline __m128i Div255Epi16(__m128i n)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, _mm_srli_epi16(n, 8)), _mm_set1_epi16(1)), 8);
}

// Four pixels (32-bit words) mixed toward four colours, K holding the four
// weights k0..k3 in its low 16-bit lanes: every byte becomes
// D((255 - k) * old + k * colour). Sums stay below 2^16.
static inline __m128i MixPixels4(__m128i Old, __m128i Col, __m128i K)
{
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Max = _mm_set1_epi16(255);
    const __m128i Pairs = _mm_unpacklo_epi16(K, K);
    const __m128i K01 = _mm_unpacklo_epi32(Pairs, Pairs);
    const __m128i K23 = _mm_unpackhi_epi32(Pairs, Pairs);
    const __m128i Lo = Div255Epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(Old, Zero), _mm_sub_epi16(Max, K01)),
                                                 _mm_mullo_epi16(_mm_unpacklo_epi8(Col, Zero), K01)));
    const __m128i Hi = Div255Epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(Old, Zero), _mm_sub_epi16(Max, K23)),
                                                 _mm_mullo_epi16(_mm_unpackhi_epi8(Col, Zero), K23)));
    return _mm_packus_epi16(Lo, Hi);
}

// The coverage alphas count * 255 / 16 of eight counts, in 16-bit lanes;
// false when a count exceeds kFullCount (the caller then blends plainly).
static inline bool CoverAlphas8(const uint8_t *Count, __m128i &Alphas)
{
    const __m128i Counts = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)Count), _mm_setzero_si128());
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(Counts, _mm_set1_epi16(kFullCount))))
        return false;
    Alphas = _mm_srli_epi16(_mm_sub_epi16(_mm_slli_epi16(Counts, 8), Counts), 4);
    return true;
}

// The ramp colour blend of colours C0 (pixels 0..3) and C1 (pixels 4..7)
// into the eight pixels from Addr with counts Count[0..7], on the terms
// above; false, with nothing written, for a count above kFullCount. The
// alpha bytes are kept.
static inline bool BlendRamp8(uint8_t *Addr, const uint8_t *Count, __m128i C0, __m128i C1)
{
    __m128i Cover;
    if (!CoverAlphas8(Count, Cover))
        return false;
    const __m128i A = _mm_packs_epi32(_mm_srli_epi32(C0, 24), _mm_srli_epi32(C1, 24));
    const __m128i K = Div255Epi16(_mm_mullo_epi16(Cover, A));
    const __m128i P0 = _mm_loadu_si128((const __m128i *)Addr);
    const __m128i P1 = _mm_loadu_si128((const __m128i *)(Addr + 16));
    const __m128i M0 = MixPixels4(P0, C0, K);
    const __m128i M1 = MixPixels4(P1, C1, _mm_unpackhi_epi64(K, K));
    const __m128i AlphaBytes = _mm_set1_epi32((int)0xFF000000u);
    _mm_storeu_si128((__m128i *)Addr, _mm_or_si128(_mm_and_si128(P0, AlphaBytes), _mm_andnot_si128(AlphaBytes, M0)));
    _mm_storeu_si128((__m128i *)(Addr + 16),
                     _mm_or_si128(_mm_and_si128(P1, AlphaBytes), _mm_andnot_si128(AlphaBytes, M1)));
    return true;
}

// Eight colours from an array, then BlendRamp8.
static inline bool BlendRamp8(uint8_t *Addr, const uint8_t *Count, const uint32_t *Colours)
{
    return BlendRamp8(Addr, Count, _mm_loadu_si128((const __m128i *)Colours),
                      _mm_loadu_si128((const __m128i *)(Colours + 4)));
}

// The solid span's blend of Full (premultiplied R', G', B' and alpha Alpha8,
// the colour word broadcast) into the eight pixels from Addr, on the terms
// above: k = coverage alpha; channels D(p * (255 - k) + c' * k); alpha
// p + e - D(p * e) with e = D(Alpha8 * k); pixels with k = 255 become Full.
// False, with nothing written, for a count above kFullCount.
static inline bool BlendSolid8(uint8_t *Addr, const uint8_t *Count, __m128i Full, int Alpha8)
{
    __m128i K;
    if (!CoverAlphas8(Count, K))
        return false;
    const __m128i Zero = _mm_setzero_si128();
    const __m128i AlphaBytes = _mm_set1_epi32((int)0xFF000000u);
    const __m128i P0 = _mm_loadu_si128((const __m128i *)Addr);
    const __m128i P1 = _mm_loadu_si128((const __m128i *)(Addr + 16));
    const __m128i M0 = MixPixels4(P0, Full, K);
    const __m128i M1 = MixPixels4(P1, Full, _mm_unpackhi_epi64(K, K));
    const __m128i Old = _mm_packs_epi32(_mm_srli_epi32(P0, 24), _mm_srli_epi32(P1, 24));
    const __m128i E = Div255Epi16(_mm_mullo_epi16(_mm_set1_epi16((short)Alpha8), K));
    const __m128i New = _mm_sub_epi16(_mm_add_epi16(Old, E), Div255Epi16(_mm_mullo_epi16(Old, E)));
    const __m128i Whole = _mm_cmpeq_epi16(K, _mm_set1_epi16(255));
    const __m128i Whole0 = _mm_unpacklo_epi16(Whole, Whole), Whole1 = _mm_unpackhi_epi16(Whole, Whole);
    const __m128i New0 = _mm_slli_epi32(_mm_unpacklo_epi16(New, Zero), 24);
    const __m128i New1 = _mm_slli_epi32(_mm_unpackhi_epi16(New, Zero), 24);
    const __m128i R0 = _mm_or_si128(_mm_andnot_si128(AlphaBytes, M0), New0);
    const __m128i R1 = _mm_or_si128(_mm_andnot_si128(AlphaBytes, M1), New1);
    _mm_storeu_si128((__m128i *)Addr, _mm_or_si128(_mm_and_si128(Whole0, Full), _mm_andnot_si128(Whole0, R0)));
    _mm_storeu_si128((__m128i *)(Addr + 16), _mm_or_si128(_mm_and_si128(Whole1, Full), _mm_andnot_si128(Whole1, R1)));
    return true;
}
#endif

#if defined(GPATH_AVX2)
// Counts from Count on that all equal Value (0 or kFullCount), in whole
// groups of 8 and at most Length (Length >= 8): compared 32 at a time, then
// 8 at a time.
__attribute__((target("avx2"), noinline)) static int SameGroupsAvx2(const uint8_t *Count, int Length, uint8_t Value)
{
    const __m256i Bytes = _mm256_set1_epi8((char)Value);
    const uint64_t Group8 = kEightFullCounts / kFullCount * Value;
    int n = 0;
    while (n + 32 <= Length &&
           _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(Count + n)), Bytes)) == -1)
        n += 32;
    while (n + 8 <= Length)
    {
        uint64_t Group;
        memcpy(&Group, Count + n, 8);
        if (Group != Group8)
            break;
        n += 8;
    }
    return n;
}

// Stretches of at least this many counts from an empty or a full group on
// are searched by SameGroupsAvx2, and runs at least this long are stored by
// the AVX2 forms of the run stores.
static const int kAvx2MinRun = 32;
#endif

// Walks a span by its coverage counts, eight at a time:
//   all eight 0        skipped (count 0 leaves a pixel untouched)
//   all eight full     joined with the full groups that follow into one run
//                      of n pixels (a multiple of 8) from i, handed to
//                      Run(i, n), when FullRuns is true
//   otherwise          Mixed(i), the eight pixels from i
// and the last Length % 8 pixels by Pixel(i). Pixel must leave a pixel with
// count 0 untouched, Run must give each pixel what Pixel gives it at count
// kFullCount, and Mixed each of its eight pixels what Pixel gives it; the
// walk is then only a faster order of the plain loop "for each pixel,
// Pixel(i)". With AVX2, the empty and full groups that follow an empty or a
// full group are found 32 counts at a time.
template <class RunFn, class PixelFn, class GroupFn>
static inline void WalkSpan(const uint8_t *Count, int Length, bool FullRuns, RunFn Run, PixelFn Pixel, GroupFn Mixed)
{
    int i = 0;
    while (i + 8 <= Length)
    {
        uint64_t Counts;
        memcpy(&Counts, Count + i, 8);
        if (Counts == 0)
        {
#if defined(GPATH_AVX2)
            if (Length - i >= kAvx2MinRun && CpuHasAvx2())
            {
                i += SameGroupsAvx2(Count + i, Length - i, 0);
                continue;
            }
#endif
            i += 8;
            continue;
        }
        if (FullRuns && Counts == kEightFullCounts)
        {
            int n = 8;
#if defined(GPATH_AVX2)
            if (Length - i >= kAvx2MinRun && CpuHasAvx2())
                n = SameGroupsAvx2(Count + i, Length - i, kFullCount);
#endif
            while (i + n + 8 <= Length)
            {
                memcpy(&Counts, Count + i + n, 8);
                if (Counts != kEightFullCounts)
                    break;
                n += 8;
            }
            Run(i, n);
            i += n;
            continue;
        }
        Mixed(i);
        i += 8;
    }
    for (; i < Length; i++)
        Pixel(i);
}

// WalkSpan with the eight pixels of a mixed group taken one by one.
template <class RunFn, class PixelFn>
static inline void WalkSpan(const uint8_t *Count, int Length, bool FullRuns, RunFn Run, PixelFn Pixel)
{
    WalkSpan(Count, Length, FullRuns, Run, Pixel, [=](int i) {
        for (int j = i; j < i + 8; j++)
            Pixel(j);
    });
}

#if defined(GPATH_AVX2)
// StoreRun and StoreRunKeepAlpha (below) with 32-byte stores on 32-byte
// boundaries, for any n >= 8: the first and the last eight pixels by
// unaligned stores, the ones between them aligned, four to a loop step (a
// surface row from calloc starts 16 bytes off a boundary, and a store across
// two cache lines costs about two). Stores overlap where the run's ends are
// not aligned; every pixel stored lies in the run and gets the same value
// however often it is stored (KeepAlpha keeps the alpha byte it reads, which
// an earlier store of the run left as it was).
__attribute__((target("avx2"), noinline)) static void StoreRunAvx2(uint8_t *Addr, size_t n, uint32_t v)
{
    const __m256i Value = _mm256_set1_epi32((int)v);
    uint8_t *const End = Addr + 4 * n;
    _mm256_storeu_si256((__m256i *)Addr, Value);
    _mm256_storeu_si256((__m256i *)(End - 32), Value);
    if ((uintptr_t)Addr & 3)
    {
        // Pixels off 4-byte boundaries (a direct call's own memory) cannot
        // meet 32-byte ones: unaligned stores throughout.
        for (uint8_t *Q = Addr + 32; Q < End - 32; Q += 32)
            _mm256_storeu_si256((__m256i *)Q, Value);
        return;
    }
    uint8_t *P = (uint8_t *)(((uintptr_t)Addr + 32) & ~(uintptr_t)31);
    for (; P + 128 <= End; P += 128)
    {
        _mm256_store_si256((__m256i *)P, Value);
        _mm256_store_si256((__m256i *)(P + 32), Value);
        _mm256_store_si256((__m256i *)(P + 64), Value);
        _mm256_store_si256((__m256i *)(P + 96), Value);
    }
    for (; P + 32 <= End; P += 32)
        _mm256_store_si256((__m256i *)P, Value);
}

__attribute__((target("avx2"), noinline)) static void StoreRunKeepAlphaAvx2(uint8_t *Addr, size_t n, uint32_t Rgb)
{
    const __m256i Value = _mm256_set1_epi32((int)Rgb);
    const __m256i AlphaBytes = _mm256_set1_epi32((int)0xFF000000u);
    uint8_t *const End = Addr + 4 * n, *const Last = End - 32;
    // The first and last eight pixels are read before any store and stored
    // after the others: a load that overlaps part of a store just made
    // waits for it to retire.
    const __m256i Head =
        _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256((const __m256i *)Addr), AlphaBytes), Value);
    const __m256i Tail =
        _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256((const __m256i *)Last), AlphaBytes), Value);
    if ((uintptr_t)Addr & 3)
    {
        for (uint8_t *Q = Addr + 32; Q < Last; Q += 32)
            _mm256_storeu_si256(
                (__m256i *)Q,
                _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256((const __m256i *)Q), AlphaBytes), Value));
    }
    else
    {
        uint8_t *P = (uint8_t *)(((uintptr_t)Addr + 32) & ~(uintptr_t)31);
        for (; P + 128 <= End; P += 128)
        {
            const __m256i A = _mm256_load_si256((const __m256i *)P), B = _mm256_load_si256((const __m256i *)(P + 32));
            const __m256i C = _mm256_load_si256((const __m256i *)(P + 64));
            const __m256i D = _mm256_load_si256((const __m256i *)(P + 96));
            _mm256_store_si256((__m256i *)P, _mm256_or_si256(_mm256_and_si256(A, AlphaBytes), Value));
            _mm256_store_si256((__m256i *)(P + 32), _mm256_or_si256(_mm256_and_si256(B, AlphaBytes), Value));
            _mm256_store_si256((__m256i *)(P + 64), _mm256_or_si256(_mm256_and_si256(C, AlphaBytes), Value));
            _mm256_store_si256((__m256i *)(P + 96), _mm256_or_si256(_mm256_and_si256(D, AlphaBytes), Value));
        }
        for (; P + 32 <= End; P += 32)
            _mm256_store_si256(
                (__m256i *)P,
                _mm256_or_si256(_mm256_and_si256(_mm256_load_si256((const __m256i *)P), AlphaBytes), Value));
    }
    _mm256_storeu_si256((__m256i *)Addr, Head);
    _mm256_storeu_si256((__m256i *)Last, Tail);
}
#endif

// Stores v into n pixels from Addr, n a multiple of 8; eight at a time, so
// that each group becomes a few wide stores.
static inline void StoreRun(uint8_t *Addr, int n, uint32_t v)
{
#if defined(GPATH_AVX2)
    if (n >= kAvx2MinRun && CpuHasAvx2())
    {
        StoreRunAvx2(Addr, (size_t)n, v);
        return;
    }
#endif
    for (int g = 0; g < n; g += 8, Addr += 32)
    {
        for (int j = 0; j < 8; j++)
            StorePixel(Addr + 4 * j, v);
    }
}

// Replaces B, G, R of n pixels from Addr by those of Rgb (0x00RRGGBB),
// keeping each alpha byte; n a multiple of 8, eight at a time.
static inline void StoreRunKeepAlpha(uint8_t *Addr, int n, uint32_t Rgb)
{
#if defined(GPATH_AVX2)
    if (n >= kAvx2MinRun && CpuHasAvx2())
    {
        StoreRunKeepAlphaAvx2(Addr, (size_t)n, Rgb);
        return;
    }
#endif
    for (int g = 0; g < n; g += 8, Addr += 32)
    {
        for (int j = 0; j < 8; j++)
            StorePixel(Addr + 4 * j, (LoadPixel(Addr + 4 * j) & 0xFF000000u) | Rgb);
    }
}

// StoreRunKeepAlpha for any n >= 0: on AVX2 processors from eight pixels as
// one run (the ends overlapping), otherwise the groups of eight and then the
// last n % 8 pixels one by one.
static inline void StoreRunKeepAlphaAny(uint8_t *Addr, int n, uint32_t Rgb)
{
#if defined(GPATH_AVX2)
    if (n >= 8 && CpuHasAvx2())
    {
        StoreRunKeepAlphaAvx2(Addr, (size_t)n, Rgb);
        return;
    }
#endif
    const int Groups = n & ~7;
    StoreRunKeepAlpha(Addr, Groups, Rgb);
    for (int j = Groups; j < n; j++)
        StorePixel(Addr + 4 * (size_t)j, (LoadPixel(Addr + 4 * (size_t)j) & 0xFF000000u) | Rgb);
}

// The ramp colour blend of c into a pixel of count kFullCount, FullAlpha
// being AlphaLut[kFullCount] and Replace telling whether D(FullAlpha * 255)
// = 255: then an opaque c has k = 255 and its R, G, B replace the pixel's
// without a lookup in the divide table.
static inline void BlendRampFull(uint8_t *Addr, uint32_t c, bool Replace, int FullAlpha, const uint8_t *Div)
{
    if (Replace && c >= 0xFF000000u)
        StorePixel(Addr, (LoadPixel(Addr) & 0xFF000000u) | (c & 0x00FFFFFFu));
    else
        BlendRampColour(Addr, c, FullAlpha, Div);
}

#if defined(GPATH_AVX2)
// Div255Epi16 on sixteen 16-bit lanes.
__attribute__((target("avx2"))) static inline __m256i Div255Avx2(__m256i n)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(n, _mm256_srli_epi16(n, 8)), _mm256_set1_epi16(1)), 8);
}

// MixPixels4 for eight pixels: K holds each pixel's weight k (0..255) in the
// low 16 bits of its 32-bit lane, the high half 0. Every byte becomes
// D((255 - k) * old + k * colour); sums stay below 2^16.
__attribute__((target("avx2"))) static inline __m256i MixPixels8Avx2(__m256i Old, __m256i Col, __m256i K)
{
    const __m256i Zero = _mm256_setzero_si256();
    const __m256i Max = _mm256_set1_epi16(255);
    const __m256i Both = _mm256_or_si256(K, _mm256_slli_epi32(K, 16));
    const __m256i KLo = _mm256_unpacklo_epi32(Both, Both), KHi = _mm256_unpackhi_epi32(Both, Both);
    const __m256i OldLo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(Old, Zero), _mm256_sub_epi16(Max, KLo));
    const __m256i OldHi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(Old, Zero), _mm256_sub_epi16(Max, KHi));
    const __m256i Lo = Div255Avx2(_mm256_add_epi16(OldLo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(Col, Zero), KLo)));
    const __m256i Hi = Div255Avx2(_mm256_add_epi16(OldHi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(Col, Zero), KHi)));
    return _mm256_packus_epi16(Lo, Hi);
}

// The coverage alphas count * 255 / 16 of the counts in the 32-bit lanes of
// Counts; false when a count exceeds kFullCount.
__attribute__((target("avx2"))) static inline bool CoverAlphas8Avx2(__m256i Counts, __m256i &Alphas)
{
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(Counts, _mm256_set1_epi32(kFullCount))))
        return false;
    Alphas = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_slli_epi32(Counts, 8), Counts), 4);
    return true;
}

// BlendRamp8 in 256-bit registers: the colours in C, the counts in the
// 32-bit lanes of Counts. Each weight stays in the low 16 bits of its
// pixel's lane, as MixPixels8Avx2 needs.
__attribute__((target("avx2"))) static inline bool BlendRamp8Avx2(uint8_t *Addr, __m256i Counts, __m256i C)
{
    __m256i Cover;
    if (!CoverAlphas8Avx2(Counts, Cover))
        return false;
    const __m256i AlphaBytes = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i K = Div255Avx2(_mm256_mullo_epi16(Cover, _mm256_srli_epi32(C, 24)));
    const __m256i P = _mm256_loadu_si256((const __m256i *)Addr);
    const __m256i Mix = MixPixels8Avx2(P, C, K);
    _mm256_storeu_si256((__m256i *)Addr,
                        _mm256_or_si256(_mm256_and_si256(P, AlphaBytes), _mm256_andnot_si256(AlphaBytes, Mix)));
    return true;
}
#endif

#if defined(GPATH_AVX2)
// The length of the run of full counts from i, where the group of eight at
// i is full: whole groups of eight, found 32 and then 8 counts at a time,
// inside Length.
__attribute__((target("avx2"))) static inline int FullGroupsAvx2(const uint8_t *Count, int i, int Length)
{
    const __m256i FullBytes = _mm256_set1_epi8((char)kFullCount);
    int n = 8;
    while (i + n + 32 <= Length &&
           _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(Count + i + n)), FullBytes)) ==
               -1)
        n += 32;
    while (i + n + 8 <= Length)
    {
        uint64_t Counts;
        memcpy(&Counts, Count + i + n, 8);
        if (Counts != kEightFullCounts)
            break;
        n += 8;
    }
    return n;
}
#endif

#if defined(GPATH_AVX2)
// BlendConstantSpan for AVX2 processors on the terms of the eight-pixel
// forms: groups of eight counts in one loop, an empty group skipped, a full
// one joined with the full groups that follow (found 32 and then 8 counts
// at a time) into one run stored by StoreRunKeepAlphaAvx2 when FullRuns holds,
// and any other group blended at once by BlendRamp8Avx2; a group with a
// count above kFullCount and the last Length % 8 pixels one by one.
__attribute__((target("avx2"))) static void ConstantSpanAvx2(uint8_t *Addr, const uint8_t *Count, int Length,
                                                              uint32_t c, const uint8_t *AlphaLut, const uint8_t *Div,
                                                              bool FullRuns)
{
    const __m256i Colours = _mm256_set1_epi32((int)c);
    int i = 0;
    while (i + 8 <= Length)
    {
        uint64_t Counts;
        memcpy(&Counts, Count + i, 8);
        if (Counts == 0)
        {
            i += 8;
            continue;
        }
        uint8_t *P = Addr + 4 * (size_t)i;
        if (FullRuns && Counts == kEightFullCounts)
        {
            const int n = FullGroupsAvx2(Count, i, Length);
            StoreRunKeepAlphaAvx2(P, (size_t)n, c & 0x00FFFFFFu);
            i += n;
            continue;
        }
        if (!BlendRamp8Avx2(P, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(Count + i))), Colours))
        {
            for (int j = i; j < i + 8; j++)
            {
                if (Count[j])
                    BlendRampColour(Addr + 4 * (size_t)j, c, AlphaLut[Count[j]], Div);
            }
        }
        i += 8;
    }
    for (; i < Length; i++)
    {
        if (Count[i])
            BlendRampColour(Addr + 4 * (size_t)i, c, AlphaLut[Count[i]], Div);
    }
}
#endif

// The ramp colour blend of one colour c into every covered pixel of a span
// (a linear span along which the position does not change, or a radial span
// of zero radius). Fully covered runs of an opaque c become masked stores.
// Mixed groups are blended eight at a time when Blend8 holds (the terms of
// the eight-pixel forms).
static void BlendConstantSpan(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t c, const uint8_t *AlphaLut,
                              const uint8_t *Div, bool Blend8)
{
    const bool FullRuns = Div[AlphaLut[kFullCount] * (int)(c >> 24)] == 255;
    const uint32_t Rgb = c & 0x00FFFFFFu;
    auto Pixel = [=](int i) {
        if (Count[i])
            BlendRampColour(Addr + 4 * (size_t)i, c, AlphaLut[Count[i]], Div);
    };
#if defined(GPATH_AVX2)
    if (Blend8 && CpuHasAvx2())
    {
        ConstantSpanAvx2(Addr, Count, Length, c, AlphaLut, Div, FullRuns);
        return;
    }
#endif
#if defined(GPATH_BLEND8)
    const __m128i Colours = _mm_set1_epi32((int)c);
    WalkSpan(
        Count, Length, FullRuns, [=](int i, int n) { StoreRunKeepAlpha(Addr + 4 * (size_t)i, n, Rgb); }, Pixel,
        [=](int i) {
            if (!Blend8 || !WorthBlend8(Count + i) || !BlendRamp8(Addr + 4 * (size_t)i, Count + i, Colours, Colours))
            {
                for (int j = i; j < i + 8; j++)
                    Pixel(j);
            }
        });
#else
    (void)Blend8;
    WalkSpan(
        Count, Length, FullRuns, [=](int i, int n) { StoreRunKeepAlpha(Addr + 4 * (size_t)i, n, Rgb); }, Pixel);
#endif
}

// ---------------------------------------------------------------------------
// GBrush
// ---------------------------------------------------------------------------

// AlphaLut holds zeros until a concrete brush fills it with MakeAlphaLut.
GBrush::GBrush() : InFill(false)
{
    memset(AlphaLut, 0, sizeof(AlphaLut));
}

bool GBrush::Start(GRopArgs &)
{
    return true;
}

int GBrush::Alpha()
{
    return 255;
}

GBrush::~GBrush()
{
}

// Entry i = i * 255 / 16, truncated: 0, 15, 31, ..., 239, 255 for counts 0 to
// 16. Counts stop at 16, so entries 17..64 are never read; they hold the low
// byte of the same formula.
void GBrush::MakeAlphaLut()
{
    for (int i = 0; i < (int)sizeof(AlphaLut); i++)
        AlphaLut[i] = (uint8_t)((i * 255) / kFullCount);
}

// ---------------------------------------------------------------------------
// Solid brush
// ---------------------------------------------------------------------------

GSolidBrush::GSolidBrush(uint32_t c) : Colour(c), FillDiv(0), FillFull(0), FillBlend8(false)
{
    MakeAlphaLut();
}

GSolidBrush::~GSolidBrush()
{
}

int GSolidBrush::Alpha()
{
    return (int)(Colour >> 24);
}

// One pixel of the solid span, with k = AlphaLut[count]:
//   k = 255       the whole pixel <- Full (premultiplied R', G', B' and a)
//   0 < k < 255   u = 255 - k, e = D(a * k);
//                 channel <- D(channel * u + premultiplied channel * k)
//                 alpha   <- alpha + e - D(alpha * e)   (never above 255)
//   k = 0         pixel unchanged
static inline void SolidPixel(uint8_t *Addr, int k, uint32_t Full, int a, const uint8_t *Div)
{
    if (k == 255)
    {
        StorePixel(Addr, Full);
    }
    else if (k)
    {
        const int u = 255 - k;
        const int e = Div[a * k];
        Addr[2] = Div[Addr[2] * u + (int)((Full >> 16) & 0xFF) * k];
        Addr[1] = Div[Addr[1] * u + (int)((Full >> 8) & 0xFF) * k];
        Addr[0] = Div[Addr[0] * u + (int)(Full & 0xFF) * k];
        Addr[3] = (uint8_t)(Addr[3] + e - Div[Addr[3] * e]);
    }
}

#if defined(GPATH_AVX2)
// BlendSolid8 in 256-bit registers: the counts in the 32-bit lanes of
// Counts, Full the premultiplied colour word broadcast. The alpha values
// stay in the low 16 bits of each pixel's 32-bit lane (the high halves 0).
__attribute__((target("avx2"))) static inline bool BlendSolid8Avx2(uint8_t *Addr, __m256i Counts, __m256i Full,
                                                                    int Alpha8)
{
    __m256i K;
    if (!CoverAlphas8Avx2(Counts, K))
        return false;
    const __m256i AlphaBytes = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i P = _mm256_loadu_si256((const __m256i *)Addr);
    // Alpha: p + e - D(p * e), e = D(Alpha8 * k).
    const __m256i E = Div255Avx2(_mm256_mullo_epi16(_mm256_set1_epi32(Alpha8), K));
    const __m256i Old = _mm256_srli_epi32(P, 24);
    const __m256i NewAlpha = _mm256_sub_epi16(_mm256_add_epi16(Old, E), Div255Avx2(_mm256_mullo_epi16(Old, E)));
    // Channels: D(p * (255 - k) + c' * k).
    const __m256i Mix = MixPixels8Avx2(P, Full, K);
    const __m256i Blended = _mm256_or_si256(_mm256_andnot_si256(AlphaBytes, Mix), _mm256_slli_epi32(NewAlpha, 24));
    // k = 255: the whole pixel becomes Full.
    const __m256i Whole = _mm256_cmpeq_epi32(K, _mm256_set1_epi32(255));
    _mm256_storeu_si256((__m256i *)Addr, _mm256_blendv_epi8(Blended, Full, Whole));
    return true;
}

// The solid span for AVX2 processors on the terms of the eight-pixel
// forms, one loop over groups of eight counts as in ConstantSpanAvx2: empty
// groups skipped, full groups joined into runs of 32-byte stores of Full,
// mixed groups blended at once by BlendSolid8Avx2; a group with a count
// above kFullCount and the last Length % 8 pixels by SolidPixel.
__attribute__((target("avx2"))) static void SolidSpanAvx2(uint8_t *Addr, const uint8_t *Count, int Length,
                                                           uint32_t Full, int Alpha8, const uint8_t *AlphaLut,
                                                           const uint8_t *Div)
{
    const __m256i Fulls = _mm256_set1_epi32((int)Full);
    int i = 0;
    while (i + 8 <= Length)
    {
        uint64_t Counts;
        memcpy(&Counts, Count + i, 8);
        if (Counts == 0)
        {
            i += 8;
            continue;
        }
        uint8_t *P = Addr + 4 * (size_t)i;
        if (Counts == kEightFullCounts)
        {
            const int n = FullGroupsAvx2(Count, i, Length);
            for (int g = 0; g < n; g += 8, P += 32)
                _mm256_storeu_si256((__m256i *)P, Fulls);
            i += n;
            continue;
        }
        if (!BlendSolid8Avx2(P, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(Count + i))), Fulls, Alpha8))
        {
            for (int j = i; j < i + 8; j++)
            {
                if (Count[j])
                    SolidPixel(Addr + 4 * (size_t)j, AlphaLut[Count[j]], Full, Alpha8, Div);
            }
        }
        i += 8;
    }
    for (; i < Length; i++)
    {
        if (Count[i])
            SolidPixel(Addr + 4 * (size_t)i, AlphaLut[Count[i]], Full, Alpha8, Div);
    }
}
#endif

// The colour word a fully covered pixel takes: R' = D(R * a), G' = D(G * a),
// B' = D(B * a) and alpha a.
static inline uint32_t PremultipliedColour(uint32_t Colour, const uint8_t *Div)
{
    const int Alpha8 = (int)(Colour >> 24);
    const uint32_t Red = Div[((Colour >> 16) & 0xFF) * Alpha8];
    const uint32_t Green = Div[((Colour >> 8) & 0xFF) * Alpha8];
    const uint32_t Blue = Div[(Colour & 0xFF) * Alpha8];
    return ((uint32_t)Alpha8 << 24) | (Red << 16) | (Green << 8) | Blue;
}

// Fewest pixels in a named full run that the solid brush stores without
// reading its counts. Measured inside fills, where the rows come without
// the call of Rop: from 64 pixels the split walk is faster on circles of
// radius 100 and rounded rectangles (shorter runs gain nothing).
static const int kSolidFullRunMin = 64;

// The solid span's walk over pixels Lo .. Hi - 1 of a span at Span with
// counts Cover: Full is the premultiplied colour with alpha Alpha8. Blend8:
// the divide and alpha tables are those of the eight-pixel forms.
__attribute__((always_inline)) static inline void SolidWalk(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi,
                                                            uint32_t Full, int Alpha8, const uint8_t *Alphas,
                                                            const uint8_t *Div, bool Blend8)
{
    (void)Blend8;
    const int Length = Hi - Lo;
    if (Length <= 0)
        return;
    uint8_t *Addr = Span + 4 * (size_t)Lo;
    const uint8_t *Count = Cover + Lo;
    auto Pixel = [=](int i) {
        if (Count[i])
            SolidPixel(Addr + 4 * (size_t)i, Alphas[Count[i]], Full, Alpha8, Div);
    };
    auto Run = [=](int i, int n) { StoreRun(Addr + 4 * (size_t)i, n, Full); };
#if defined(GPATH_BLEND8)
    if (Length >= 8 && Blend8)
    {
#if defined(GPATH_AVX2)
        if (CpuHasAvx2())
        {
            SolidSpanAvx2(Addr, Count, Length, Full, Alpha8, Alphas, Div);
            return;
        }
#endif
        const __m128i Fulls = _mm_set1_epi32((int)Full);
        WalkSpan(Count, Length, true, Run, Pixel, [=](int i) {
            if (!WorthBlend8(Count + i) || !BlendSolid8(Addr + 4 * (size_t)i, Count + i, Fulls, Alpha8))
            {
                for (int j = i; j < i + 8; j++)
                    Pixel(j);
            }
        });
        return;
    }
#endif
    WalkSpan(Count, Length, Alphas[kFullCount] == 255, Run, Pixel);
}

#if defined(GPATH_AVX2)
// A run of n >= 8 pixels from Addr set to v with 32-byte stores on 32-byte
// boundaries: the first and the last eight pixels by unaligned stores, the
// ones between them aligned (a store across two cache lines costs about
// two), four to a loop step. Stores overlap where the run's ends are not
// aligned; every pixel stored lies in the run and gets v.
__attribute__((target("avx2"), noinline)) static void StoreSolidRunAvx2(uint8_t *Addr, size_t n, uint32_t v)
{
    const __m256i Value = _mm256_set1_epi32((int)v);
    uint8_t *const End = Addr + 4 * n;
    _mm256_storeu_si256((__m256i *)Addr, Value);
    _mm256_storeu_si256((__m256i *)(End - 32), Value);
    // The aligned stores from the first boundary after Addr while they stay
    // inside the run; the last store covers what is left.
    uint8_t *P = (uint8_t *)(((uintptr_t)Addr + 32) & ~(uintptr_t)31);
    for (; P + 128 <= End; P += 128)
    {
        _mm256_store_si256((__m256i *)P, Value);
        _mm256_store_si256((__m256i *)(P + 32), Value);
        _mm256_store_si256((__m256i *)(P + 64), Value);
        _mm256_store_si256((__m256i *)(P + 96), Value);
    }
    for (; P + 32 <= End; P += 32)
        _mm256_store_si256((__m256i *)P, Value);
}
#endif

// Pixels 0 .. n - 1 from Addr set to v (any n >= 0).
static inline void StoreSolidRun(uint8_t *Addr, int n, uint32_t v)
{
#if defined(GPATH_AVX2)
    if (n >= 8 && CpuHasAvx2())
    {
        StoreSolidRunAvx2(Addr, (size_t)n, v);
        return;
    }
#endif
    // StoreRun stores groups of eight; the last few pixels one by one.
    const int Groups = n & ~7;
    StoreRun(Addr, Groups, v);
    for (int j = Groups; j < n; j++)
        StorePixel(Addr + 4 * (size_t)j, v);
}

// The solid span's pixels Lo .. Hi - 1 (all others of the span have count
// 0), of which FullLo .. FullHi - 1 are a run named fully covered (empty
// when FullLo == FullHi). Pixels with count 0 are skipped; fully covered
// runs are plain stores of Full, as long as AlphaLut maps kFullCount to 255
// (MakeAlphaLut does). A long named full run is stored without reading its
// counts, and the window's parts on either side are walked (a short one is
// left to the walk: the walk finds full runs 32 counts per compare, and
// splitting the window moves the partly covered pixels beside the run out
// of the eight-pixel blends). Blend8 gives the verdict on the eight-pixel
// forms for Div and AlphaLut, asked only when some walk is 8 pixels or
// longer (the check is not free the first time on a thread).
template <class Verdict>
__attribute__((always_inline)) static inline void SolidRow(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi,
                                                           int FullLo, int FullHi, uint32_t Full,
                                                           const uint8_t *AlphaLut, const uint8_t *Div,
                                                           Verdict Blend8Verdict)
{
    const int Alpha8 = (int)(Full >> 24);
    const bool Split = FullHi - FullLo >= kSolidFullRunMin && AlphaLut[kFullCount] == 255;
    bool Blend8 = false;
#if defined(GPATH_BLEND8)
    if (Split ? FullLo - Lo >= 8 || Hi - FullHi >= 8 : Hi - Lo >= 8)
        Blend8 = Blend8Verdict();
#else
    (void)Blend8Verdict;
#endif
    if (Split)
    {
        SolidWalk(Span, Cover, Lo, FullLo, Full, Alpha8, AlphaLut, Div, Blend8);
        StoreSolidRun(Span + 4 * (size_t)FullLo, FullHi - FullLo, Full);
        SolidWalk(Span, Cover, FullHi, Hi, Full, Alpha8, AlphaLut, Div, Blend8);
        return;
    }
    SolidWalk(Span, Cover, Lo, Hi, Full, Alpha8, AlphaLut, Div, Blend8);
}

// Inside a fill the table, the premultiplied colour and the verdict on the
// eight-pixel forms come from the fill's set-up (GBrush::BeginFill), which
// derives them with the same expressions as below.
void GSolidBrush::Rop(GRopArgs &a)
{
    const uint8_t *Div;
    uint32_t Full;
    if (InFill)
    {
        Div = FillDiv;
        Full = FillFull;
    }
    else
    {
        GdcDevice *Dev = GdcDevice::GetInst();
        if (!Dev)
            return;
        Div = Dev->GetDiv255();
        // Premultiplied once per span.
        Full = PremultipliedColour(Colour, Div);
    }
    if (a.Bits != 32)
        return;
    // The walk covers the span's covered window only (CoveredWindow): the
    // pixels outside it have count 0 and stay as they are.
    int Lo, Hi, FullLo, FullHi;
    CoveredWindow(a, Lo, Hi, FullLo, FullHi);
    SolidRow(a.Pixel, a.Cover, Lo, Hi, FullLo, FullHi, Full, AlphaLut, Div, [&] {
        return InFill ? FillBlend8 : DivTableTruncates(Div) && AlphaTableIsStandard(AlphaLut);
    });
}

// The solid brush's rows inside a fill without the call of Rop: for a
// brush of exactly this class, inside the fill (InFill) on a 32-bit
// surface, each row's Rop would do just what FillRow does with the state
// the fill's set-up derived, which nothing changes during the fill (the
// scan calls only Rop, and this class's Rop changes nothing). So the fill
// takes that state once and calls FillRow for each row; the pixels are
// those of Rop.
bool GSolidBrush::TakeFillState(GBrush &b, int Bits, const uint8_t *&Div, uint32_t &Full, bool &Blend8)
{
    if (!b.InFill || &typeid(b) != &typeid(GSolidBrush) || Bits != 32)
        return false;
    const GSolidBrush &s = static_cast<const GSolidBrush &>(b);
    Div = s.FillDiv;
    Full = s.FillFull;
    Blend8 = s.FillBlend8;
    return true;
}

namespace
{

void SolidFillState::FillRow(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi, int FullLo, int FullHi) const
{
    const bool Verdict = Blend8;
    SolidRow(Span, Cover, Lo, Hi, FullLo, FullHi, Full, AlphaLut, Div, [Verdict] { return Verdict; });
}

// SolidRow's split walk with nothing on either side of the run.
bool SolidFillState::StoresWholeRow(int Lo, int Hi, int FullLo, int FullHi) const
{
    return Lo == FullLo && Hi == FullHi && FullHi - FullLo >= kSolidFullRunMin && AlphaLut[kFullCount] == 255;
}

void SolidFillState::StoreRow(uint8_t *Span, int Lo, int Hi) const
{
    StoreSolidRun(Span + 4 * (size_t)Lo, Hi - Lo, Full);
}

// SolidRow's split: a run of kSolidFullRunMin pixels or more is stored
// without reading its counts, when AlphaLut maps kFullCount to 255.
int SolidFillState::UnreadFullRun() const
{
    return AlphaLut[kFullCount] == 255 ? kSolidFullRunMin : INT_MAX;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blend stops and the colour ramp
// ---------------------------------------------------------------------------

int StopCompare(GBlendStop *a, GBlendStop *b, int)
{
    return a->Pos > b->Pos ? 1 : -1;
}

GBlendBrush::GBlendBrush(int Count, GBlendStop *Stop) : StopCount(0), Stops(0), Base(0), IncX(0), IncY(0)
{
    memset(Lut, 0, sizeof(Lut));
    MakeAlphaLut();
    if (Stop)
        SetStops(Count, Stop);
}

GBlendBrush::~GBlendBrush()
{
    delete[] Stops;
}

// The copy is made before the old array is freed, so Stop may point into the
// brush's own Stops.
void GBlendBrush::SetStops(int Count, GBlendStop *Stop)
{
    GBlendStop *Copy = 0;
    if (Stop && Count > 0)
    {
        Copy = new (std::nothrow) GBlendStop[Count];
        if (Copy)
            memcpy(Copy, Stop, sizeof(GBlendStop) * (size_t)Count);
    }
    delete[] Stops;
    Stops = Copy;
    StopCount = Copy ? Count : 0;
}

// Stop colours are mixed with the four channels side by side in one 64-bit
// word, one channel per 16-bit lane (0x00AA00RR00GG00BB); every lane stays
// below 2^16, so no lane carries into the next.
static const uint64_t kLaneLowBytes = 0x00FF00FF00FF00FFull;

// 0xAARRGGBB -> 0x00AA00RR00GG00BB.
static inline uint64_t SpreadChannels(uint32_t c)
{
    uint64_t x = c;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & kLaneLowBytes;
}

// Inverse of SpreadChannels for lanes that hold 0..255.
static inline uint32_t PackChannels(uint64_t x)
{
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return (uint32_t)(x | (x >> 16));
}

// Lane-wise n / 255, truncated, for lanes n = 0 .. 255 * 255: the exact
// integer identity n / 255 = (n + (n >> 8) + 1) >> 8 on that range, which
// keeps every lane below 2^16.
static inline uint64_t Div255Lanes(uint64_t n)
{
    return ((n + ((n >> 8) & kLaneLowBytes) + 0x0001000100010001ull) >> 8) & kLaneLowBytes;
}

// Channel-wise mix of two stop colours, spread, at weight t (0..255) of b:
// (a * (255 - t)) / 255 + (b * t) / 255, each quotient truncated on its own,
// so equal channels can come out one lower. The sum never exceeds 255.
static inline uint32_t MixStops(uint64_t SpreadA, uint64_t SpreadB, int t)
{
    return PackChannels(Div255Lanes(SpreadA * (uint64_t)(255 - t)) + Div255Lanes(SpreadB * (uint64_t)t));
}

// Stop pointers sorted on the stack; more stops are sorted in heap buffers.
static const int kLocalStops = 16;

// The stop sort is the host list's own sort (DLinkList::Sort in its array
// form) over a local array of pointers instead of a list, so that it costs
// no allocation: a bottom-up merge of runs of Width stops, Width doubling per
// pass; a pair of runs already in order (StopCompare of the first run's last
// and the second run's first stop <= 0) is copied whole, and a merge takes
// the later stop first only when StopCompare(earlier, later) > 0. The same
// steps with the same comparisons give the same order for any positions,
// equal and NaN ones included.
static void MergeStopRuns(GBlendStop **Src, GBlendStop **Dst, long long Lo, long long Mid, long long Hi)
{
    if (Mid >= Hi || StopCompare(Src[Mid - 1], Src[Mid], 0) <= 0)
    {
        for (long long k = Lo; k < Hi; k++)
            Dst[k] = Src[k];
        return;
    }
    long long i = Lo, j = Mid, k = Lo;
    while (i < Mid && j < Hi)
        Dst[k++] = StopCompare(Src[i], Src[j], 0) > 0 ? Src[j++] : Src[i++];
    while (i < Mid)
        Dst[k++] = Src[i++];
    while (j < Hi)
        Dst[k++] = Src[j++];
}

// Sorts the n pointers of A, B being scratch room for n more; returns the
// array that holds the result (A or B).
static GBlendStop **SortStops(GBlendStop **A, GBlendStop **B, long long n)
{
    for (long long Width = 1; Width < n; Width *= 2)
    {
        for (long long Lo = 0; Lo < n; Lo += 2 * Width)
        {
            const long long Mid = Lo + Width < n ? Lo + Width : n;
            const long long Hi = Lo + 2 * Width < n ? Lo + 2 * Width : n;
            MergeStopRuns(A, B, Lo, Mid, Hi);
        }
        GBlendStop **t = A;
        A = B;
        B = t;
    }
    return A;
}

// TruncSat of two doubles at once: NaN gives 0, values are clamped to the
// int range and then truncated.
#if defined(__SSE2__)
static inline __m128i TruncSatPair(__m128d v)
{
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    v = _mm_min_pd(v, _mm_set1_pd(2147483647.0));
    v = _mm_max_pd(v, _mm_set1_pd(-2147483648.0));
    return _mm_cvttpd_epi32(v);
}

#endif

#if defined(GPATH_AVX2)
// MixRampRun (below) four entries at a time, for runs of 8 entries or more:
// four-lane weights (the same correctly rounded operations), then mixes with
// sixteen 16-bit lanes, four entries per register; the last (To - From) % 4
// entries and any run with a weight outside 0 .. 255 go through MixStops.
__attribute__((target("avx2"))) static void MixRampRunAvx2(uint32_t *Lut, int From, int To, double PosA, double Den,
                                                            uint32_t ColourA, uint32_t ColourB)
{
    const uint64_t SpreadA = SpreadChannels(ColourA), SpreadB = SpreadChannels(ColourB);
    const __m256d PosAs = _mm256_set1_pd(PosA);
    const __m256d Dens = _mm256_set1_pd(Den);
    const __m256d Scale = _mm256_set1_pd(255.0);
    const __m256d IntMax = _mm256_set1_pd(2147483647.0);
    const __m256d IntMin = _mm256_set1_pd(-2147483648.0);
    const __m256d Four = _mm256_set1_pd(4.0 / 256.0);
    int Weight[256];
    const int Quads = (To - From) / 4;
    // Pos = (i .. i + 3) / 256 exactly: sums of multiples of 1/256 below 2.
    __m256d Pos = _mm256_mul_pd(_mm256_set_pd(From + 3.0, From + 2.0, From + 1.0, (double)From),
                                _mm256_set1_pd(1.0 / 256.0));
    __m128i High = _mm_setzero_si128();
    for (int k = 0; k < Quads; k++)
    {
        __m256d v = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(Pos, PosAs), Dens), Scale);
        v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
        v = _mm256_max_pd(_mm256_min_pd(v, IntMax), IntMin);
        const __m128i t = _mm256_cvttpd_epi32(v);
        _mm_storeu_si128((__m128i *)(Weight + 4 * k), t);
        High = _mm_or_si128(High, _mm_andnot_si128(_mm_set1_epi32(255), t));
        Pos = _mm256_add_pd(Pos, Four);
    }
    int i = From;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(High, _mm_setzero_si128())) != 0xFFFF)
    {
        for (int k = 0; k < 4 * Quads; k++)
            Lut[i + k] = MixStops(SpreadA, SpreadB, Weight[k]);
    }
    else
    {
        const __m256i A16 = _mm256_cvtepu8_epi16(_mm_set1_epi32((int)ColourA));
        const __m256i B16 = _mm256_cvtepu8_epi16(_mm_set1_epi32((int)ColourB));
        const __m256i Max = _mm256_set1_epi16(255);
        const __m256i One = _mm256_set1_epi16(1);
        for (int k = 0; k < Quads; k++)
        {
            // Four weights, each in the four 16-bit lanes of its entry.
            __m256i T = _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)(Weight + 4 * k)));
            T = _mm256_or_si256(T, _mm256_slli_epi64(T, 16));
            T = _mm256_or_si256(T, _mm256_slli_epi64(T, 32));
            const __m256i Na = _mm256_mullo_epi16(A16, _mm256_sub_epi16(Max, T));
            const __m256i Nb = _mm256_mullo_epi16(B16, T);
            const __m256i Mix = _mm256_add_epi16(
                _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(Na, _mm256_srli_epi16(Na, 8)), One), 8),
                _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(Nb, _mm256_srli_epi16(Nb, 8)), One), 8));
            // Bytes of entries 0, 1 in the low half's first quadword, of 2, 3
            // in the high half's: gathered into one 16-byte store.
            const __m256i Packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(Mix, Mix), _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128((__m128i *)(Lut + i + 4 * k), _mm256_castsi256_si128(Packed));
        }
    }
    for (i += 4 * Quads; i < To; i++)
        Lut[i] = MixStops(SpreadA, SpreadB, TruncSat((i / 256.0 - PosA) / Den * 255.0));
}
#endif

// Entries From .. To - 1, which all interpolate between the same two stops
// at PosA and PosB: t = TruncSat((i / 256 - PosA) / (PosB - PosA) * 255),
// entry i the mix of the two colours at t. Two entries at a time in two
// lanes: the same correctly rounded subtraction, division and product as
// one at a time, so the same t, and the mix of MixStops with each channel in
// a 16-bit lane. t lies in 0 .. 255 (see GBlendBrush::Start); a run with
// any other t is mixed by MixStops itself.
static void MixRampRun(uint32_t *Lut, int From, int To, double PosA, double PosB, uint32_t ColourA, uint32_t ColourB)
{
    const double Den = PosB - PosA;
#if defined(GPATH_AVX2)
    if (To - From >= 8 && CpuHasAvx2())
    {
        MixRampRunAvx2(Lut, From, To, PosA, Den, ColourA, ColourB);
        return;
    }
#endif
    const uint64_t SpreadA = SpreadChannels(ColourA), SpreadB = SpreadChannels(ColourB);
    int i = From;
#if defined(__SSE2__)
    const __m128d PosAs = _mm_set1_pd(PosA);
    const __m128d Dens = _mm_set1_pd(Den);
    const __m128d Scale = _mm_set1_pd(255.0);
    const __m128d Entry = _mm_set1_pd(1.0 / 256.0);
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Max = _mm_set1_epi16(255);
    // Both colours' channels in 16-bit lanes, once for each of two entries.
    const __m128i A16 = _mm_unpacklo_epi8(_mm_set1_epi32((int)ColourA), Zero);
    const __m128i B16 = _mm_unpacklo_epi8(_mm_set1_epi32((int)ColourB), Zero);
    // The weights first, two at a time (a short loop whose divisions
    // overlap), then the mixes.
    int Weight[256];
    __m128d Pos = _mm_mul_pd(_mm_set_pd((double)(i + 1), (double)i), Entry);
    const __m128d Two = _mm_set1_pd(2.0 / 256.0);
    const int Pairs = (To - From) / 2;
    // The bits of the weights above the low byte, collected: zero when every
    // t lies in 0 .. 255, as it does.
    __m128i High = _mm_setzero_si128();
    for (int k = 0; k < Pairs; k++)
    {
        // Pos = (i, i + 1) / 256 exactly: sums of multiples of 1/256 below 2.
        const __m128i t = TruncSatPair(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(Pos, PosAs), Dens), Scale));
        _mm_storel_epi64((__m128i *)(Weight + 2 * k), t);
        High = _mm_or_si128(High, _mm_andnot_si128(_mm_set1_epi32(255), t));
        Pos = _mm_add_pd(Pos, Two);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(High, Zero)) != 0xFFFF)
    {
        for (int k = 0; k < 2 * Pairs; k++)
            Lut[i + k] = MixStops(SpreadA, SpreadB, Weight[k]);
    }
    else
    {
        for (int k = 0; k < Pairs; k++)
        {
            // (t0, t1) as 32-bit lanes (t0, t0, t1, t1), then each in both
            // 16-bit halves: four lanes of t0, four of t1.
            __m128i T = _mm_shuffle_epi32(_mm_loadl_epi64((const __m128i *)(Weight + 2 * k)), _MM_SHUFFLE(1, 1, 0, 0));
            T = _mm_or_si128(T, _mm_slli_epi32(T, 16));
            const __m128i Mix = _mm_add_epi16(Div255Epi16(_mm_mullo_epi16(A16, _mm_sub_epi16(Max, T))),
                                              Div255Epi16(_mm_mullo_epi16(B16, T)));
            _mm_storel_epi64((__m128i *)(Lut + i + 2 * k), _mm_packus_epi16(Mix, Mix));
        }
    }
    i += 2 * Pairs;
#endif
    for (; i < To; i++)
        Lut[i] = MixStops(SpreadA, SpreadB, TruncSat((i / 256.0 - PosA) / Den * 255.0));
}

// The first entry j (0 .. 255) for which j / 256 < X does not hold, or 256:
// j < 256 X with 256 X exact (a product by a power of two, or an overflow
// to infinity far beyond 256). NaN holds for no entry.
static inline int FirstEntryNotBelow(double X)
{
    const double v = X * 256.0;
    if (!(v > 0.0))
        return 0;
    if (v > 255.0)
        return 256;
    return (int)ceil(v);
}

// The first entry j (0 .. 255) with j / 256 > X, or 256 when there is none
// (NaN included).
static inline int FirstEntryAbove(double X)
{
    const double v = X * 256.0;
    if (!(v >= 0.0))
        return v == v ? 0 : 256;
    if (v >= 255.0)
        return 256;
    return (int)floor(v) + 1;
}

// Recent ramps, per thread. The ramp is a function of the stops alone (their
// count, and each Pos and Colour in the order given), and painters build the
// same few gradients again at every paint, so Start keeps the last few
// ramps it built with their stops and copies a kept ramp when the stops are
// the same: the same 256 entries the walk below would make. Positions are
// compared by their bits, so a kept ramp is only reused for bit-identical
// stops (0.0 and -0.0, or two NaNs of different payloads, count as
// different, which can only cost a rebuild).
static const int kMemoStops = 8;
static const int kMemoRamps = 4;

struct RampMemo
{
    struct Entry
    {
        int Count;  // 0: empty
        uint64_t Pos[kMemoStops];
        uint32_t Colour[kMemoStops];
        uint32_t Lut[256];
    };
    Entry Ramps[kMemoRamps];
    int Next;  // the entry the next new ramp replaces

    RampMemo() : Next(0)
    {
        for (Entry &e : Ramps)
            e.Count = 0;
    }
};

thread_local RampMemo tRampMemo;

static inline uint64_t PosBits(double Pos)
{
    uint64_t Bits;
    memcpy(&Bits, &Pos, sizeof(Bits));
    return Bits;
}

static bool SameStops(const RampMemo::Entry &e, const GBlendStop *Stops, int n)
{
    if (e.Count != n)
        return false;
    for (int i = 0; i < n; i++)
    {
        if (e.Pos[i] != PosBits(Stops[i].Pos) || e.Colour[i] != Stops[i].Colour)
            return false;
    }
    return true;
}

// Copies a kept ramp of these stops into Lut; false when none is kept.
static bool RecallRamp(const GBlendStop *Stops, int n, uint32_t *Lut)
{
    if (n > kMemoStops)
        return false;
    for (const RampMemo::Entry &e : tRampMemo.Ramps)
    {
        if (SameStops(e, Stops, n))
        {
            memcpy(Lut, e.Lut, sizeof(e.Lut));
            return true;
        }
    }
    return false;
}

static void KeepRamp(const GBlendStop *Stops, int n, const uint32_t *Lut)
{
    if (n > kMemoStops)
        return;
    RampMemo &m = tRampMemo;
    RampMemo::Entry &e = m.Ramps[m.Next];
    m.Next = (m.Next + 1) % kMemoRamps;
    e.Count = n;
    for (int i = 0; i < n; i++)
    {
        e.Pos[i] = PosBits(Stops[i].Pos);
        e.Colour[i] = Stops[i].Colour;
    }
    memcpy(e.Lut, Lut, sizeof(e.Lut));
}

// The ramp: entry i is the colour at pos = i / 256 (the last entry at
// 255/256, so a stop at 1.0 is never reached). The stops are sorted by Pos
// (SortStops: stops with equal positions keep the order in which they were
// given). (a, b) is the current pair of neighbouring stops, and the walk
// steps to the next pair at most once per entry, when pos has passed b:
// stops closer than 1/256 claim one entry each, and interpolation resumes
// once the walk has caught up.
//   pos < a.Pos          a's colour (entries before the first stop)
//   a.Pos <= pos < b.Pos  mix at t = trunc((pos - a) / (b - a) * 255)
//   otherwise             b's colour (at or after the stop just reached)
// The division only runs with a.Pos <= pos < b.Pos, so b - a > 0 and, with
// both differences correctly rounded, 0 <= pos - a <= b - a: the quotient
// lies in 0 .. 1 and t in 0 .. 255. Infinite positions can make it NaN;
// TruncSat takes that to t = 0.
//
// The walk goes a stretch of entries at a time: from entry i, the pair stays
// until the first entry past b (FirstEntryAbove), or to the end once no stop
// follows; within the stretch pos rises, so the three cases above are three
// consecutive ranges, split at FirstEntryNotBelow of a and of b. Each entry
// gets what the entry-by-entry walk gives it.
//
// A ramp this thread built before from the same stops is copied instead
// (RecallRamp), and a ramp built here is kept for later fills (KeepRamp).
bool GBlendBrush::Start(GRopArgs &)
{
    const int n = StopCount;
    if (n < 2 || !Stops)
        return false;
    if (RecallRamp(Stops, n, Lut))
        return true;

    GBlendStop *LocalA[kLocalStops], *LocalB[kLocalStops];
    GBlendStop **A = LocalA, **B = LocalB;
    if (n > kLocalStops)
    {
        A = new (std::nothrow) GBlendStop *[2 * (size_t)n];
        if (!A)
            return false;
        B = A + n;
    }
    for (int i = 0; i < n; i++)
        A[i] = Stops + i;
    GBlendStop **Sorted = SortStops(A, B, n);

    // The current pair, copied out of the stops; Next is the stop after b.
    double PosA = Sorted[0]->Pos, PosB = Sorted[1]->Pos;
    uint32_t ColourA = Sorted[0]->Colour, ColourB = Sorted[1]->Colour;
    int Next = 2;

    // MayStep: a stop may follow b. Once a look past b finds none, the walk
    // stops looking. StepAt: the first entry past b.
    bool MayStep = true;
    int StepAt = FirstEntryAbove(PosB);
    int i = 0;
    while (i < 256)
    {
        if (MayStep && i >= StepAt)
        {
            if (Next < n)
            {
                PosA = PosB;
                ColourA = ColourB;
                PosB = Sorted[Next]->Pos;
                ColourB = Sorted[Next]->Colour;
                Next++;
                StepAt = FirstEntryAbove(PosB);
            }
            else
            {
                MayStep = false;
            }
        }

        // The stretch i .. End - 1 keeps the pair: at least this entry.
        int End = 256;
        if (MayStep)
            End = StepAt > i ? StepAt : i + 1;
        int Mid1 = FirstEntryNotBelow(PosA);
        Mid1 = Mid1 < i ? i : Mid1 > End ? End : Mid1;
        int Mid2 = FirstEntryNotBelow(PosB);
        Mid2 = Mid2 < Mid1 ? Mid1 : Mid2 > End ? End : Mid2;
        for (int j = i; j < Mid1; j++)
            Lut[j] = ColourA;
        if (Mid1 < Mid2)
            MixRampRun(Lut, Mid1, Mid2, PosA, PosB, ColourA, ColourB);
        for (int j = Mid2; j < End; j++)
            Lut[j] = ColourB;
        i = End;
    }
    if (A != LocalA)
        delete[] A;
    KeepRamp(Stops, n, Lut);
    return true;
}

// ---------------------------------------------------------------------------
// Linear blend brush
// ---------------------------------------------------------------------------

// Reported check of the linear brush's device, at its fixed line.
static const int kLineLinearNoDevice = 1853;

// Limit of the 64-bit 16.16 position at the start of a span, 2^61. With a
// step of at most 2^31 - 1 and fewer than 2^31 steps the running position
// stays below 2^62: no overflow anywhere along a span.
static const double kMaxSpanStartFixed = 2305843009213693952.0;

// Largest 16.16 position whose ramp index (F * 255) >> 16 is still 255.
static const int64_t kLastFixedInRamp = 65793;

// Truncation toward zero into -Limit .. Limit, NaN giving 0.
static inline int64_t TruncSat64(double v, double Limit)
{
    if (!(v == v))
        return 0;
    if (v >= Limit)
        return (int64_t)Limit;
    if (v <= -Limit)
        return -(int64_t)Limit;
    return (int64_t)v;
}

// Ramp index of a 16.16 position F: (F * 255) >> 16 (the integer part of
// 255 * position, rounded toward minus infinity), clamped to 0..255. Every
// F < 0 gives an index below 0 and every F > kLastFixedInRamp one above
// 255, so F is clamped first and the product is small.
static inline int LinearRampIndex(int64_t F)
{
    const int64_t Clamped = F < 0 ? 0 : (F > kLastFixedInRamp ? kLastFixedInRamp : F);
    return (int)((Clamped * 255) >> 16);
}

GLinearBlendBrush::GLinearBlendBrush(GPointF &a, GPointF &b, int Count, GBlendStop *Stop)
    : GBlendBrush(Count, Stop), FillHandOff(0), FillDiv(0), FillStep(0), FillBlend8(false), FillReplace(false)
{
    Pt[0] = a;
    Pt[1] = b;
}

// The turn of a gradient axis (dx, dy): c = cos(-a), s = sin(-a) with
// a = atan2(dy, dx). The same axis gives the same three library results, so
// the last axis and its turn are kept per thread (a painter builds the same
// gradient on every paint) and an axis bit-identical to it takes the kept
// values instead of the three calls.
struct AxisTurnMemo
{
    uint64_t Dx, Dy;  // bits of the axis
    double C, S;
    bool Valid;
};

thread_local AxisTurnMemo tAxisTurn = {0, 0, 0.0, 0.0, false};

static void TurnOfAxis(double dx, double dy, double &c, double &s)
{
    uint64_t Dx, Dy;
    memcpy(&Dx, &dx, sizeof(Dx));
    memcpy(&Dy, &dy, sizeof(Dy));
    AxisTurnMemo &m = tAxisTurn;
    if (!m.Valid || m.Dx != Dx || m.Dy != Dy)
    {
        const double Angle = atan2(dy, dx);
        m.C = cos(-Angle);
        m.S = sin(-Angle);
        m.Dx = Dx;
        m.Dy = Dy;
        m.Valid = true;
    }
    c = m.C;
    s = m.S;
}

// Position of (x, y): Base + IncX * x + IncY * y, in gradient lengths from
// Pt[0] along Pt[0] -> Pt[1]. The reference points (0, 0), (1, 0), (0, 1)
// are moved to the start point's frame and turned onto the gradient's axis;
// their x coordinates over Len give the formula. Start and end point equal
// (Len = 0): the gradient has no direction and the whole plane counts as
// its end, position 1, so every covered pixel takes Lut[255], as a radial
// brush of zero radius does.
bool GLinearBlendBrush::Start(GRopArgs &a)
{
    if (!GBlendBrush::Start(a))
        return false;

    const double dx = Pt[1].x - Pt[0].x;
    const double dy = Pt[1].y - Pt[0].y;
    const double Len = sqrt(dx * dx + dy * dy);
    if (Len == 0)
    {
        Base = 1.0;
        IncX = 0.0;
        IncY = 0.0;
        return true;
    }

    // Translate and Rotate written out, with the cosine and sine of the
    // turn taken once for the three points (Rotate takes them per point;
    // the same values and the same products give the same x).
    double c, s;
    TurnOfAxis(dx, dy, c, s);
    GPointF Ref[3] = {GPointF(0, 0), GPointF(1, 0), GPointF(0, 1)};
    double RefX[3];
    for (int i = 0; i < 3; i++)
    {
        const double ox = Ref[i].x + -Pt[0].x, oy = Ref[i].y + -Pt[0].y;
        RefX[i] = ox * c - oy * s;
    }

    Base = RefX[0] / Len;
    IncX = (RefX[1] - RefX[0]) / Len;
    IncY = (RefX[2] - RefX[0]) / Len;
    return true;
}

// The walk of a linear span whose position moves along it: pixel i of the
// Length pixels from Addr (counts Count) takes ramp entry
// LinearRampIndex(F + i * Step). Blend8: the eight-pixel forms apply;
// Replace: a fully covered opaque entry replaces the pixel's colour. Kept
// out of line so that the rows of one colour, the common ones, run without
// the frame of this walk.
__attribute__((noinline)) static void SteppedLinearSpan(uint8_t *Addr, const uint8_t *Count, int Length, int64_t F,
                                                        int64_t Step, const uint32_t *Ramp, const uint8_t *Alphas,
                                                        const uint8_t *Div, bool Blend8, bool Replace)
{
    const int FullAlpha = Alphas[kFullCount];
    auto Run = [=](int i, int n) {
        uint8_t *RunAddr = Addr + 4 * (size_t)i;
        int64_t RunF = F + (int64_t)i * Step;
        for (int j = 0; j < n; j++, RunF += Step)
            BlendRampFull(RunAddr + 4 * j, Ramp[LinearRampIndex(RunF)], Replace, FullAlpha, Div);
    };
    auto Pixel = [=](int i) {
        const int c = Count[i];
        if (c)
            BlendRampColour(Addr + 4 * (size_t)i, Ramp[LinearRampIndex(F + (int64_t)i * Step)], Alphas[c], Div);
    };
#if defined(GPATH_BLEND8)
    WalkSpan(Count, Length, true, Run, Pixel, [=](int i) {
        uint32_t Colours[8];
        int64_t GroupF = F + (int64_t)i * Step;
        for (int j = 0; j < 8; j++, GroupF += Step)
            Colours[j] = Ramp[LinearRampIndex(GroupF)];
        if (!Blend8 || !BlendRamp8(Addr + 4 * (size_t)i, Count + i, Colours))
        {
            for (int j = i; j < i + 8; j++)
                Pixel(j);
        }
    });
#else
    (void)Blend8;
    WalkSpan(Count, Length, true, Run, Pixel);
#endif
}


// A linear span of one colour c: its covered window Lo .. Hi - 1 of the
// pixels from Pixel (counts Cover), FullLo .. FullHi - 1 the named full run
// (empty when FullLo == FullHi). A full run is stored without reading its
// counts when a full pixel takes the colour as it is (the condition of
// BlendConstantSpan's full runs), and the window's parts on either side are
// walked. Tables() gives the eight-pixel verdict of the tables, asked only
// when a side has eight pixels or more. The linear brush's Rop and the
// fill's one-colour rows (LinearFillState) both colour through this.
template <class Verdict>
static inline void LinearOneColourRow(uint8_t *Pixel, const uint8_t *Cover, int Lo, int Hi, int FullLo, int FullHi,
                                      uint32_t c, const uint8_t *Alphas, const uint8_t *Div, Verdict Tables)
{
    uint8_t *Addr = Pixel + 4 * (size_t)Lo;
    const uint8_t *Count = Cover + Lo;
    if (!(FullLo < FullHi && Div[Alphas[kFullCount] * (int)(c >> 24)] == 255))
        FullLo = FullHi = Hi;
    const bool Blend8 = (FullLo - Lo >= 8 || Hi - FullHi >= 8) && Tables();
    // An empty side has nothing to walk (a fully covered row is one run).
    // A side of fewer than eight pixels (an anti-aliased edge) is the
    // pixel loop BlendConstantSpan ends with, written here to spare the
    // call.
    auto Side = [=](uint8_t *SideAddr, const uint8_t *SideCount, int n) {
        if (n >= 8)
        {
            BlendConstantSpan(SideAddr, SideCount, n, c, Alphas, Div, Blend8);
            return;
        }
        for (int i = 0; i < n; i++)
        {
            if (SideCount[i])
                BlendRampColour(SideAddr + 4 * (size_t)i, c, Alphas[SideCount[i]], Div);
        }
    };
    if (Lo < FullLo)
        Side(Addr, Count, FullLo - Lo);
    if (FullLo < FullHi)
        StoreRunKeepAlphaAny(Pixel + 4 * (size_t)FullLo, FullHi - FullLo, c & 0x00FFFFFFu);
    if (FullHi < Hi)
        Side(Pixel + 4 * (size_t)FullHi, Cover + FullHi, Hi - FullHi);
}

// The position runs along the span in 16.16 fixed point: F at the first
// pixel from the formula, then F += Step per pixel, Step = IncX * 65536
// truncated once per span (so the position drifts by up to 1/65536 per
// pixel; every span starts exact). F is 64 bits wide; inside the 32-bit
// range it equals the 32-bit value exactly. Positions beyond that range
// (32768 gradient lengths and more, at the start or reached along a long
// span) keep their sign and select Lut[0] or Lut[255]; Step saturates at the
// 32-bit range.
//
// Inside a fill the table, Step and the verdicts come from the fill's set-up
// (GBrush::BeginFill), derived with the same expressions as below; there the
// device was present at the fill's start, so the check below would hold.
void GLinearBlendBrush::Rop(GRopArgs &a)
{
    const uint8_t *Div;
    if (InFill)
    {
        Div = FillDiv;
    }
    else
    {
        GdcDevice *Dev = GdcDevice::GetInst();
        GPATH_CHECK(Dev != 0, "GdcD", kLineLinearNoDevice);
        if (!Dev)
            return;
        Div = Dev->GetDiv255();
    }

    const double P = (double)a.x * IncX + Base + (double)a.y * IncY;
    int64_t F = TruncSat64(P * 65536.0, kMaxSpanStartFixed);
    const int64_t Step = InFill ? FillStep : TruncSat(IncX * 65536.0);
    if (a.Bits != 32)
        return;

    // Pixel i is at F + i * Step, the same integer as i additions of Step.
    // Without a step the whole span has one colour. The walk covers the
    // span's covered window Lo .. Hi - 1 only (CoveredWindow), its first
    // pixel at F + Lo * Step; the pixels outside it have count 0.
    int Lo, Hi, FullLo, FullHi;
    if (InFill)
        FillWindow(static_cast<const HandedWindow *>(FillHandOff), a, Lo, Hi, FullLo, FullHi);
    else
        CoveredWindow(a, Lo, Hi, FullLo, FullHi);
    F += (int64_t)Lo * Step;
    const int Length = Hi - Lo;
    uint8_t *Addr = a.Pixel + 4 * (size_t)Lo;
    const uint8_t *Count = a.Cover + Lo;
    const uint32_t *Ramp = Lut;
    const uint8_t *Alphas = AlphaLut;
    if (Step == 0)
    {
        const bool Fill = InFill, FillVerdict = FillBlend8;
        auto Tables = [=] { return Fill ? FillVerdict : DivTableTruncates(Div) && AlphaTableIsStandard(Alphas); };
        LinearOneColourRow(a.Pixel, a.Cover, Lo, Hi, FullLo, FullHi, Ramp[LinearRampIndex(F)], Alphas, Div, Tables);
        return;
    }
    // Mixed groups of eight are blended at once on the terms of the
    // eight-pixel forms.
    const bool Blend8 =
        Length >= 8 && (InFill ? FillBlend8 : DivTableTruncates(Div) && AlphaTableIsStandard(Alphas));
    const bool Replace = InFill ? FillReplace : Div[Alphas[kFullCount] * 255] == 255;
    SteppedLinearSpan(Addr, Count, Length, F, Step, Ramp, Alphas, Div, Blend8, Replace);
}

// The linear brush's one-colour rows inside a fill without the call of
// Rop: for a brush of exactly this class, inside the fill (InFill) on a
// 32-bit surface, with a step of 0 per pixel, each row's Rop would do just
// what LinearFillState::FillRow does with the state the fill's set-up
// derived and the brush's ramp and formula, which nothing changes during
// the fill (the scan calls only Rop, and this class's Rop changes nothing).
bool GLinearBlendBrush::TakeFillState(GBrush &b, int Bits, const uint32_t *&Ramp, const uint8_t *&Div, double &Base,
                                      double &IncX, double &IncY, bool &Blend8)
{
    if (!b.InFill || &typeid(b) != &typeid(GLinearBlendBrush) || Bits != 32)
        return false;
    const GLinearBlendBrush &l = static_cast<const GLinearBlendBrush &>(b);
    if (l.FillStep != 0)
        return false;
    Ramp = l.Lut;
    Div = l.FillDiv;
    Base = l.Base;
    IncX = l.IncX;
    IncY = l.IncY;
    Blend8 = l.FillBlend8;
    return true;
}

namespace
{

// Rop's one-colour row: the position of the span's first pixel (a.x = X,
// a.y = y) by the same expression, its ramp entry, and the same walk.
void LinearFillState::FillRow(uint8_t *Span, const uint8_t *Cover, int y, int Lo, int Hi, int FullLo,
                              int FullHi) const
{
    const double P = (double)X * IncX + Base + (double)y * IncY;
    const int64_t F = TruncSat64(P * 65536.0, kMaxSpanStartFixed);
    const bool Verdict = Blend8;
    LinearOneColourRow(Span, Cover, Lo, Hi, FullLo, FullHi, Lut[LinearRampIndex(F)], AlphaLut, Div,
                       [Verdict] { return Verdict; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Radial blend brush
// ---------------------------------------------------------------------------

// Distance per ramp entry below which the radius counts as zero.
static const double kMinRadialScale = 1e-10;

// Whole-pixel offsets up to 2^26: squared distances are integers up to
// 2^53, exact in a double.
static const double kExactDoubleOffset = 67108864.0;

// Whole-pixel offsets below 2^31: squared distances and their sums fit a
// signed 64-bit integer.
static const double kExactInt64Offset = 2147483648.0;

// Pixels per block of ramp indices.
static const int kRadialBlock = 256;

GRadialBlendBrush::GRadialBlendBrush(GPointF center, GPointF rim, int Count, GBlendStop *Stop)
    : GBlendBrush(Count, Stop), FillHandOff(0), FillDiv(0), FillScale(0), FillClearSq(0), FillVisible(0),
      FillBlend8(false), FillReplace(false), FillWide(false)
{
    Pt[0] = center;
    Pt[1] = rim;
}

// Ramp index of q = distance / Scale, truncated toward zero and clamped to
// 0..255 in doubles, so no value is converted that does not fit: q >= 255
// (infinity included) gives 255; q below 1, negative or NaN gives 0.
static inline int RadialRampIndex(double q)
{
    if (q >= 255.0)
        return 255;
    if (q > 0.0)
        return (int)q;
    return 0;
}

// Ramp indices of Count consecutive pixels of one row, pixel j at the
// whole-pixel offset (X0 + j, Y) from the centre, SqY = Y * Y. The index is
// RadialRampIndex(sqrt(X * X + SqY) / Scale).
// Preconditions: |Y|, |X0| and |X0 + Count| <= kExactDoubleOffset, so that
// X * X + SqY is the exact integer sum; Scale finite and >= kMinRadialScale.
// The two-lane form computes the same correctly rounded square roots and
// quotients as the scalar form, so both give the same indices.
static void RadialIndicesExact(double X0, double SqY, double Scale, int Count, int *Out)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128d Two = _mm_set1_pd(2.0);
    const __m128d SqYs = _mm_set1_pd(SqY);
    const __m128d Scales = _mm_set1_pd(Scale);
    const __m128d Last = _mm_set1_pd(255.0);
    __m128d X = _mm_set_pd(X0 + 1.0, X0);
    for (; j + 2 <= Count; j += 2)
    {
        __m128d q = _mm_div_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(X, X), SqYs)), Scales);
        // q >= 0 and finite here: clamping at 255 before the truncation
        // gives RadialRampIndex.
        q = _mm_min_pd(q, Last);
        _mm_storel_epi64((__m128i *)(Out + j), _mm_cvttpd_epi32(q));
        X = _mm_add_pd(X, Two);
    }
#endif
    for (; j < Count; j++)
    {
        const double X = X0 + j;
        Out[j] = RadialRampIndex(sqrt(X * X + SqY) / Scale);
    }
}


#if defined(GPATH_AVX2)
// Single-precision ramp indices. With u = 2^-24, the squared offset S
// (an exact double), its square root, Scale and the quotient are each
// rounded once to float: Q = q (1 + d) with |d| < 3.6 u (the square root
// halves the error of S) against the exact q = sqrt(S) / Scale, and the
// double form's quotient differs from q by less than 3 * 2^-53 of it.
// Where q < 256 both lie within 256 * 3.6 u < 5.5e-5 of q. So when Q is at
// least kSingleIndexMargin (2^-12, about 2.4e-4) away from every integer,
// no integer lies between Q and the double quotient: both truncate to the
// same index. When Q >= 255 + kSingleIndexMargin, both are at least 255
// (index 255). Any other lane (Q near an integer, the centre's Q = 0
// included) sends its group to the exact double form.
static const float kSingleIndexMargin = 1.0f / 4096.0f;

// Squared offsets below the value returned have a ramp index below m, the
// first entry not below Visible (0 when Visible is 0 or entry 0 is
// visible, so that nothing is below it). With T = (m * Scale)^2 (1 - 1e-6)
// (its own rounding below 2^-50 relative), sqrt(S) < m * Scale (1 - 4.9e-7)
// for S < T, and the rounded square root and quotient stay below m: the
// index is at most m - 1. The first visible entry is found 32 at a time.
// Lanes of the eight entries from Ramp that are at least Visible, Limit
// being (Visible - 1) xor 2^31 broadcast.
__attribute__((target("avx2"))) static inline __m256i VisibleLanes(const uint32_t *Ramp, __m256i Limit)
{
    const __m256i c = _mm256_xor_si256(_mm256_loadu_si256((const __m256i *)Ramp), _mm256_set1_epi32((int)0x80000000u));
    return _mm256_cmpgt_epi32(c, Limit);
}

__attribute__((target("avx2"))) static double ClearSquare(const uint32_t *Ramp, double Scale, uint32_t Visible)
{
    if (!Visible)
        return 0.0;
    // Entries are compared as unsigned values: c >= Visible exactly when
    // c xor 2^31 > (Visible - 1) xor 2^31 as signed values. Thirty-two
    // entries per step, then the first of the eight that hold it.
    const __m256i Limit = _mm256_xor_si256(_mm256_set1_epi32((int)(Visible - 1)), _mm256_set1_epi32((int)0x80000000u));
    int m = 0;
    for (; m < 256; m += 32)
    {
        const __m256i Low = _mm256_or_si256(VisibleLanes(Ramp + m, Limit), VisibleLanes(Ramp + m + 8, Limit));
        const __m256i High = _mm256_or_si256(VisibleLanes(Ramp + m + 16, Limit), VisibleLanes(Ramp + m + 24, Limit));
        const __m256i Any = _mm256_or_si256(Low, High);
        if (_mm256_testz_si256(Any, Any))
            continue;
        while (!_mm256_movemask_ps(_mm256_castsi256_ps(VisibleLanes(Ramp + m, Limit))))
            m += 8;
        m += __builtin_ctz((unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(VisibleLanes(Ramp + m, Limit))));
        break;
    }
    if (m == 0)
        return 0.0;
    const double Edge = m * Scale;
    return Edge * Edge * (1.0 - 1e-6);
}

// Spans shorter than this skip no groups by ClearSquare.
static const int kMinClearSearch = 32;

// The groups of eight pixels (first pixel j, j a multiple of 8 below n)
// whose eight squared offsets X^2 + SqY all lie below ClearSq, pixel j + k
// being at X = X0 + j + k: the groups j = From, From + 8, .. To - 8 (From =
// To = -1 when there are none). The offsets are whole numbers with |X|,
// |Y| <= 2^26, so every X^2 + SqY is an exact integer (at most 2^53) and
// grows with |X|: the pixels below ClearSq are those with |X| <= e, e the
// largest integer in -1 .. 2^26 with e^2 + SqY < ClearSq (every X of the
// span lies within 2^26, so a larger e would change nothing). The square
// root only guesses e; the exact comparisons settle it. A group lies wholly
// below exactly when its first and last pixels do, -e <= X0 + j and
// X0 + j + 7 <= e.
__attribute__((target("avx2"))) static void ClearGroups(double X0, double SqY, double ClearSq, int n, int &From,
                                                         int &To)
{
    From = To = -1;
    if (!(ClearSq > SqY))
        return;
    const double Limit = kExactDoubleOffset;
    double e = floor(sqrt(ClearSq - SqY));
    if (!(e <= Limit))
        e = Limit;
    while (e >= 0.0 && e * e + SqY >= ClearSq)
        e -= 1.0;
    while (e < Limit && (e + 1.0) * (e + 1.0) + SqY < ClearSq)
        e += 1.0;
    if (e < 0.0)
        return;
    // -e - X0 <= j <= e - 7 - X0, both bounds whole numbers within 2^28.
    const int64_t Lo = (int64_t)(-e - X0), Hi = (int64_t)(e - 7.0 - X0);
    const int64_t First = Lo > 0 ? (Lo + 7) & ~(int64_t)7 : 0;
    const int64_t Last = Hi < n - 8 ? Hi : n - 8;
    if (Last < 0 || First > (Last & ~(int64_t)7))
        return;
    From = (int)First;
    To = (int)(Last & ~(int64_t)7) + 8;
}

// The first n pixels of a radial span (n a multiple of 8) on the terms of
// RadialIndicesExact, eight at a time: the indices of eight pixels in eight
// single-precision lanes, or for a group with a lane near an index boundary
// in four double lanes twice (the same correctly rounded square roots and
// quotients as the plain form), their ramp colours gathered, and a group
// whose pixels all have count 0 or a skipped entry (alpha below Visible)
// passed over. A group whose squared offsets all lie below ClearSq (0, or
// ClearSquare of the ramp and Scale) is passed over before its indices are
// computed. A group that is fully covered by opaque colours
// while Replace holds takes their R, G, B in one masked store; any other
// group is blended eight pixels at once when Blend8 holds (the terms of the
// eight-pixel forms), else pixel by pixel.
__attribute__((target("avx2"))) static void RadialSpanAvx2(uint8_t *Addr, const uint8_t *Count, int n, double X0,
                                                            double SqY, double Scale, const uint32_t *Ramp,
                                                            const uint8_t *Alphas, const uint8_t *Div, bool Replace,
                                                            uint32_t Visible, double ClearSq, bool Blend8)
{
    const __m256d SqYs = _mm256_set1_pd(SqY);
    const __m256d Scales = _mm256_set1_pd(Scale);
    const __m256d Last = _mm256_set1_pd(255.0);
    const __m256d Eight = _mm256_set1_pd(8.0);
    const __m256i Zero = _mm256_setzero_si256();
    const __m256i SkipClear = Visible ? _mm256_set1_epi32(-1) : Zero;
    const __m256i Full = _mm256_set1_epi32(kFullCount);
    const __m256i AlphaMask = _mm256_set1_epi32((int)0xFF000000u);
    const int FullAlpha = Alphas[kFullCount];
    const __m256 ScaleF = _mm256_set1_ps((float)Scale);
    const __m256 LastF = _mm256_set1_ps(255.0f);
    const __m256 Margin = _mm256_set1_ps(kSingleIndexMargin);
    const __m256 LastSafe = _mm256_set1_ps(255.0f + kSingleIndexMargin);
    const __m256 SignBit = _mm256_set1_ps(-0.0f);
    __m256d XLo = _mm256_set_pd(X0 + 3.0, X0 + 2.0, X0 + 1.0, X0);
    __m256d XHi = _mm256_add_pd(XLo, _mm256_set1_pd(4.0));
    int ClearFrom = -1, ClearTo = -1;
    if (ClearSq > 0.0)
        ClearGroups(X0, SqY, ClearSq, n, ClearFrom, ClearTo);
    for (int j = 0; j < n; j += 8)
    {
        // The groups wholly below ClearSq have only indices below the first
        // visible entry: nothing to blend, and they are passed over at once.
        if (j == ClearFrom)
        {
            const __m256d Skip = _mm256_set1_pd((double)(ClearTo - ClearFrom));
            XLo = _mm256_add_pd(XLo, Skip);
            XHi = _mm256_add_pd(XHi, Skip);
            j = ClearTo;
            if (j >= n)
                break;
        }
        uint64_t Counts;
        memcpy(&Counts, Count + j, 8);
        const __m256d SqLo = _mm256_add_pd(_mm256_mul_pd(XLo, XLo), SqYs);
        const __m256d SqHi = _mm256_add_pd(_mm256_mul_pd(XHi, XHi), SqYs);
        XLo = _mm256_add_pd(XLo, Eight);
        XHi = _mm256_add_pd(XHi, Eight);
        if (Counts == 0)
            continue;
        // The eight indices in single precision first (one square root and
        // one division for eight lanes); a group with a lane too near an
        // index boundary takes the exact double form.
        const __m256 Q = _mm256_div_ps(_mm256_sqrt_ps(_mm256_set_m128(_mm256_cvtpd_ps(SqHi), _mm256_cvtpd_ps(SqLo))),
                                       ScaleF);
        const __m256 Off = _mm256_andnot_ps(SignBit, _mm256_sub_ps(Q, _mm256_round_ps(Q, _MM_FROUND_TO_NEAREST_INT |
                                                                                           _MM_FROUND_NO_EXC)));
        const __m256 Near =
            _mm256_and_ps(_mm256_cmp_ps(Off, Margin, _CMP_LT_OQ), _mm256_cmp_ps(Q, LastSafe, _CMP_LT_OQ));
        __m256i Idx;
        if (!_mm256_movemask_ps(Near))
        {
            Idx = _mm256_cvttps_epi32(_mm256_min_ps(Q, LastF));
        }
        else
        {
            // q >= 0 and finite: clamping at 255 before the truncation
            // gives RadialRampIndex.
            const __m256d QLo = _mm256_div_pd(_mm256_sqrt_pd(SqLo), Scales);
            const __m256d QHi = _mm256_div_pd(_mm256_sqrt_pd(SqHi), Scales);
            Idx = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_min_pd(QLo, Last))),
                                          _mm256_cvttpd_epi32(_mm256_min_pd(QHi, Last)), 1);
        }
        const __m256i C = _mm256_i32gather_epi32((const int *)Ramp, Idx, 4);
        const __m256i Cnt = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(Count + j)));
        const __m256i Alpha = _mm256_srli_epi32(C, 24);
        const __m256i Skip =
            _mm256_or_si256(_mm256_cmpeq_epi32(Cnt, Zero), _mm256_and_si256(SkipClear, _mm256_cmpeq_epi32(Alpha, Zero)));
        unsigned Live = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(Skip)) & 0xFFu;
        if (!Live)
            continue;

        uint8_t *P = Addr + 4 * (size_t)j;
        const __m256i Opaque = _mm256_and_si256(_mm256_cmpeq_epi32(Cnt, Full),
                                                _mm256_cmpeq_epi32(Alpha, _mm256_set1_epi32(255)));
        if (Replace && _mm256_movemask_ps(_mm256_castsi256_ps(Opaque)) == 0xFF)
        {
            const __m256i Old = _mm256_loadu_si256((const __m256i *)P);
            _mm256_storeu_si256((__m256i *)P,
                                _mm256_or_si256(_mm256_and_si256(Old, AlphaMask), _mm256_andnot_si256(AlphaMask, C)));
            continue;
        }
        if (Blend8 && BlendRamp8Avx2(P, Cnt, C))
            continue;
        alignas(32) uint32_t Colours[8];
        _mm256_store_si256((__m256i *)Colours, C);
        while (Live)
        {
            const int k = __builtin_ctz(Live);
            Live &= Live - 1;
            const int c = Count[j + k];
            if (c == kFullCount)
                BlendRampFull(P + 4 * k, Colours[k], Replace, FullAlpha, Div);
            else
                BlendRampColour(P + 4 * k, Colours[k], Alphas[c], Div);
        }
    }
}
#endif

// trunc(v), through a 64-bit integer where |v| < 2^52 (two conversions,
// exact there; trunc itself is a long sequence without SSE4.1). Only a v in
// (-1, 0) differs, giving +0.0 for trunc's -0.0: the offsets below are
// squared, compared by magnitude, converted to integers or added to whole
// numbers, and each of these treats the two zeros alike.
static inline double TruncOffset(double v)
{
    if (fabs(v) < 4503599627370496.0)
        return (double)(int64_t)v;
    return trunc(v);
}

#if defined(GPATH_AVX2)
// Pixels From .. To - 1 of a radial span one by one, pixel i at the offset
// (X0 + i, Y), SqY = Y * Y, with the scalar form of RadialIndicesExact;
// entries below Visible are skipped (the tail of the AVX2 span).
static inline void RadialPixels(uint8_t *Addr, const uint8_t *Count, int From, int To, double X0, double SqY,
                                double Scale, const uint32_t *Ramp, const uint8_t *Alphas, const uint8_t *Div,
                                uint32_t Visible)
{
    for (int i = From; i < To; i++)
    {
        const int Cover = Count[i];
        if (!Cover)
            continue;
        const double X = X0 + i;
        const uint32_t c = Ramp[RadialRampIndex(sqrt(X * X + SqY) / Scale)];
        if (c >= Visible)
            BlendRampColour(Addr + 4 * (size_t)i, c, Alphas[Cover], Div);
    }
}
#endif

// Scale = radius / 255, the distance that spans one ramp entry.
static inline double RadialScale(const GPointF *Pt)
{
    const double dx = Pt[1].x - Pt[0].x;
    const double dy = Pt[1].y - Pt[0].y;
    return sqrt(dx * dx + dy * dy) / 255.0;
}

// An entry of alpha 0 has k = D(coverage alpha * 0) = D(0) at every count:
// with D(0) = 0 its pixels stay as they are. Entries below the value
// returned, those of alpha 0 when D(0) = 0, are therefore skipped.
static inline uint32_t RadialVisible(const uint8_t *Div)
{
    return Div[0] == 0 ? 0x01000000u : 0;
}

// n = trunc(sqrt(SqX + SqY) / Scale) with SqY = Dy^2 and SqX = Dx^2 of the
// whole-pixel offsets Dx = trunc(x - centre x), Dy = trunc(y - centre y),
// SqX advancing by Inc = 2 Dx + 1, Inc by 2 per pixel; n clamped to 0..255.
// The lookup clamps (n < 0 -> Lut[0], n > 255 -> Lut[255]). Three forms,
// chosen per span by the size of the whole-pixel offsets; the first two are
// exact and give the same index as each other:
//   up to 2^26    doubles: groups of eight pixels in four lanes on AVX2
//                 processors (RadialSpanAvx2), else and for the last
//                 Length % 8 pixels blocks of indices in two lanes, then
//                 the blends
//   below 2^31    64-bit integers, pixel by pixel
//   beyond        doubles pixel by pixel, where the squares no longer fit
//                 64 bits; huge or non-finite offsets select Lut[0] or
//                 Lut[255] without being converted to integers
//
// Inside a fill the table, Scale, the verdicts and the clear square come
// from the fill's set-up (GBrush::BeginFill), derived with the same
// expressions as here.
void GRadialBlendBrush::Rop(GRopArgs &a)
{
#if defined(GPATH_AVX2)
    // Inside a fill whose radius the set-up found finite and above the zero
    // threshold on an AVX2 processor: the steps below for such a radius,
    // without the checks that cannot fail then, as long as the row's
    // offsets are in the exact double range and the window holds eight
    // pixels or more. Any other row takes the steps below.
    if (InFill && FillWide && a.Bits == 32 && a.Length > 0)
    {
        const double OffY = TruncOffset((double)a.y - Pt[0].y);
        const double OffX = TruncOffset((double)a.x - Pt[0].x);
        if (fabs(OffX) < kExactInt64Offset && fabs(OffX + a.Length) < kExactInt64Offset)
        {
            int Lo, Hi, FullLo, FullHi;
            FillWindow(static_cast<const HandedWindow *>(FillHandOff), a, Lo, Hi, FullLo, FullHi);
            const int Length = Hi - Lo;
            const double X0 = OffX + Lo;
            if (Length <= 0)
                return;
            if (Length >= 8 && fabs(OffY) <= kExactDoubleOffset && fabs(X0) <= kExactDoubleOffset &&
                fabs(X0 + Length) <= kExactDoubleOffset)
            {
                const int Done = Length & ~7;
                uint8_t *Addr = a.Pixel + 4 * (size_t)Lo;
                const uint8_t *Count = a.Cover + Lo;
                const double SqY = OffY * OffY;
                RadialSpanAvx2(Addr, Count, Done, X0, SqY, FillScale, Lut, AlphaLut, FillDiv, FillReplace,
                               FillVisible, Done >= kMinClearSearch ? FillClearSq : 0.0, FillBlend8);
                RadialPixels(Addr, Count, Done, Length, X0, SqY, FillScale, Lut, AlphaLut, FillDiv, FillVisible);
                return;
            }
        }
    }
#endif
    const uint8_t *Div;
    double Scale;
    if (InFill)
    {
        Div = FillDiv;
        Scale = FillScale;
    }
    else
    {
        GdcDevice *Dev = GdcDevice::GetInst();
        if (!Dev)
            return;
        Div = Dev->GetDiv255();
        Scale = RadialScale(Pt);
    }
    const double OffY = TruncOffset((double)a.y - Pt[0].y);
    double OffX = TruncOffset((double)a.x - Pt[0].x);
    if (a.Bits != 32)
        return;

    uint8_t *Addr = a.Pixel;
    const uint8_t *Count = a.Cover;
    int Length = a.Length;
    if (Length <= 0)
        return;

    // The walk covers the span's covered window Lo .. Hi - 1 only
    // (CoveredWindow; the pixels outside it have count 0), starting at the
    // offset OffX + Lo, when the offsets are whole numbers below 2^31: then
    // OffX + Lo + j is the same exact number as OffX + (Lo + j) in every
    // form below.
    int Lo, Hi;
    CoveredWindow(a, Lo, Hi);
    if (Scale < kMinRadialScale ||
        (isfinite(Scale) && fabs(OffX) < kExactInt64Offset && fabs(OffX + Length) < kExactInt64Offset))
    {
        Addr += 4 * (size_t)Lo;
        Count += Lo;
        OffX += Lo;
        Length = Hi - Lo;
        if (Length <= 0)
            return;
    }

    // Mixed groups of eight are blended at once on the terms of the
    // eight-pixel forms.
    const bool Blend8 =
        Length >= 8 && (InFill ? FillBlend8 : DivTableTruncates(Div) && AlphaTableIsStandard(AlphaLut));
    if (Scale < kMinRadialScale)
    {
        BlendConstantSpan(Addr, Count, Length, Lut[255], AlphaLut, Div, Blend8);
        return;
    }

    const double OffXEnd = OffX + Length;
    const bool Finite = isfinite(Scale);
    if (Finite && fabs(OffY) <= kExactDoubleOffset && fabs(OffX) <= kExactDoubleOffset &&
        fabs(OffXEnd) <= kExactDoubleOffset)
    {
        int Index[kRadialBlock];
        const int *Idx = Index;
        const uint32_t *Ramp = Lut;
        const uint8_t *Alphas = AlphaLut;
        const double SqY = OffY * OffY;
        const int FullAlpha = Alphas[kFullCount];
        const bool Replace = InFill ? FillReplace : Div[FullAlpha * 255] == 255;
        const uint32_t Visible = InFill ? FillVisible : RadialVisible(Div);
        int Done = 0;
#if defined(GPATH_AVX2)
        if (Length >= 8 && CpuHasAvx2())
        {
            Done = Length & ~7;
            // Short spans do not repay the search for the first visible
            // entry.
            double ClearSq = 0.0;
            if (Done >= kMinClearSearch)
                ClearSq = InFill ? FillClearSq : ClearSquare(Ramp, Scale, Visible);
            RadialSpanAvx2(Addr, Count, Done, OffX, SqY, Scale, Ramp, Alphas, Div, Replace, Visible, ClearSq, Blend8);
            // The last Length % 8 pixels one by one.
            RadialPixels(Addr, Count, Done, Length, OffX, SqY, Scale, Ramp, Alphas, Div, Visible);
            return;
        }
#endif
        for (int i = Done; i < Length; i += kRadialBlock)
        {
            const int n = Length - i < kRadialBlock ? Length - i : kRadialBlock;
            uint8_t *BlockAddr = Addr + 4 * (size_t)i;
            const uint8_t *BlockCount = Count + i;
            RadialIndicesExact(OffX + i, SqY, Scale, n, Index);
            auto Run = [=](int j, int m) {
                for (int k = j; k < j + m; k++)
                {
                    const uint32_t c = Ramp[Idx[k]];
                    if (c >= Visible)
                        BlendRampFull(BlockAddr + 4 * k, c, Replace, FullAlpha, Div);
                }
            };
            auto Pixel = [=](int j) {
                const uint32_t c = Ramp[Idx[j]];
                const int Cover = BlockCount[j];
                if (Cover && c >= Visible)
                    BlendRampColour(BlockAddr + 4 * j, c, Alphas[Cover], Div);
            };
#if defined(GPATH_BLEND8)
            // An entry below Visible is left alone by the eight-pixel form
            // too: its k is D(coverage alpha * 0) = 0.
            WalkSpan(BlockCount, n, true, Run, Pixel, [=](int j) {
                uint32_t Colours[8];
                for (int k = 0; k < 8; k++)
                    Colours[k] = Ramp[Idx[j + k]];
                if (!Blend8 || !BlendRamp8(BlockAddr + 4 * j, BlockCount + j, Colours))
                {
                    for (int k = j; k < j + 8; k++)
                        Pixel(k);
                }
            });
#else
            WalkSpan(BlockCount, n, true, Run, Pixel);
#endif
        }
    }
    else if (Finite && fabs(OffY) < kExactInt64Offset && fabs(OffX) < kExactInt64Offset &&
             fabs(OffXEnd) < kExactInt64Offset)
    {
        const int64_t Dy = (int64_t)OffY;
        const int64_t Dx = (int64_t)OffX;
        const int64_t SqY = Dy * Dy;
        int64_t SqX = Dx * Dx;
        int64_t Inc = 2 * Dx + 1;
        for (int i = 0; i < Length; i++)
        {
            const int c = Count[i];
            if (c)
            {
                const int n = RadialRampIndex(sqrt((double)(SqX + SqY)) / Scale);
                BlendRampColour(Addr + 4 * (size_t)i, Lut[n], AlphaLut[c], Div);
            }
            SqX += Inc;
            Inc += 2;
        }
    }
    else
    {
        const double SqY = OffY * OffY;
        for (int i = 0; i < Length; i++)
        {
            const int c = Count[i];
            if (c)
            {
                const double X = OffX + i;
                const int n = RadialRampIndex(sqrt(X * X + SqY) / Scale);
                BlendRampColour(Addr + 4 * (size_t)i, Lut[n], AlphaLut[c], Div);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Per-fill set-up of the engine's own brushes
// ---------------------------------------------------------------------------

// Called by GPath::Fill after a successful Start and before the first Rop.
// Only a brush whose class is exactly GSolidBrush, GLinearBlendBrush or
// GRadialBlendBrush is set up: a derived class may override Start or Rop and
// change public fields between rows, so its rows derive everything as they
// go. Nothing outside the brush runs between here and EndFill (the scan
// calls only Rop), so the fields the state is derived from (Colour, Pt,
// IncX, Lut, AlphaLut) and the device's table stay as they are now for the
// whole fill. Without a device nothing is set up, and each Rop meets the
// missing device itself.
void GBrush::BeginFill(GBrush &b, const GRopArgs &a)
{
    b.InFill = false;
    // The class is compared by the address of its type record: the same
    // class gives the same record here, and a record at another address
    // (never the case for these classes) would only cost the set-up.
    const std::type_info *Type = &typeid(b);
    const bool Solid = Type == &typeid(GSolidBrush);
    const bool Linear = Type == &typeid(GLinearBlendBrush);
    const bool Radial = Type == &typeid(GRadialBlendBrush);
    if (!Solid && !Linear && !Radial)
        return;
    GdcDevice *Dev = GdcDevice::GetInst();
    if (!Dev)
        return;
    const uint8_t *Div = Dev->GetDiv255();
    // The table check runs only for fills whose rows could use the
    // eight-pixel forms, as the rows themselves would ask it.
    const bool Blend8 = a.Length >= 8 && DivTableTruncates(Div) && AlphaTableIsStandard(b.AlphaLut);
    const bool Replace = Div[b.AlphaLut[kFullCount] * 255] == 255;
    if (Solid)
    {
        GSolidBrush &s = static_cast<GSolidBrush &>(b);
        s.FillDiv = Div;
        s.FillFull = PremultipliedColour(s.Colour, Div);
        s.FillBlend8 = Blend8;
    }
    else if (Linear)
    {
        GLinearBlendBrush &l = static_cast<GLinearBlendBrush &>(b);
        l.FillHandOff = &tHandedWindow;
        l.FillDiv = Div;
        l.FillStep = TruncSat(l.IncX * 65536.0);
        l.FillBlend8 = Blend8;
        l.FillReplace = Replace;
    }
    else
    {
        GRadialBlendBrush &r = static_cast<GRadialBlendBrush &>(b);
        r.FillHandOff = &tHandedWindow;
        r.FillDiv = Div;
        r.FillScale = RadialScale(r.Pt);
        r.FillVisible = RadialVisible(Div);
        r.FillBlend8 = Blend8;
        r.FillReplace = Replace;
        r.FillClearSq = 0.0;
        r.FillWide = false;
#if defined(GPATH_AVX2)
        if (CpuHasAvx2() && isfinite(r.FillScale) && r.FillScale >= kMinRadialScale)
        {
            r.FillClearSq = ClearSquare(r.Lut, r.FillScale, r.FillVisible);
            r.FillWide = true;
        }
#endif
    }
    b.InFill = true;
}

void GBrush::EndFill(GBrush &b)
{
    b.InFill = false;
}
