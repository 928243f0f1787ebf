// Path model and storage: GSeg, the drawing calls of GPath, and the blocks
// in which a path keeps its segments, its chains and their crossing tables.
//
// Units: segment points in pixels; block sizes in bytes.
// Invariants: every GSeg and GVector is preceded by a tag word that says
// whether its memory belongs to a path's blocks or to the heap; a path
// releases its blocks whole. GPathStore is the one place that reaches into
// the private members of GPath, GSeg and GVector.
#include "GPath-Internal.h"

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
//
// A full segment block (kMaxBlockBytes, a long path's) holds the segments'
// records (tag word and GSeg, 32 bytes) from its front and their points
// from its back: the walks that read only the records (closing a figure,
// destruction) then read two a cache line instead of one and a third, and
// the flattening reads the points as a stream of their own. The smaller
// blocks of a short path keep each segment's points beside its record
// (the split cost a painter's five-segment path about 3 % of its fill).
struct alignas(16) GPathBlock
{
    GPathBlock *Older;
    size_t Cap;    // bytes after the header
    size_t Used;   // handed out from the front
    size_t End;    // the bytes from End on are handed out from the back (a segment block's points)
};

namespace
{

const size_t kTagBytes = 8;
// How many segments ahead the walks over a long path's segments ask for
// their records (about 5 KiB of records and 1 KiB of list items): without
// it the walks of a path of 10^6 lines (past the cache) ran about a third
// slower.
const int kSegAhead = 160;
const uint64_t kHeapTag = 0x6865617068656170ULL;   // "paehpaeh"
const uint64_t kPathTag = 0x6874617068746170ULL;   // "pathpath"
const size_t kFirstBlockBytes = 1024;
const size_t kMaxBlockBytes = 64 * 1024 - 64;

void *TaggedNew(size_t n) noexcept
{
    if (n > SIZE_MAX - kTagBytes)
        return 0;
    void *b = malloc(n + kTagBytes);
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
// thread (its record's SegBlocks), up to kKeepSegBlockBytes in all, for the
// next long path. Without them the allocator hands the freed heap of a long
// path back to the system and the next path of the same length takes every
// page afresh (faulted in and zeroed, about as costly as building the
// path); a path of a million lines keeps about 38 MiB here. Released at
// thread exit, or when the thread has run kKeepIdleFills fills without
// taking any of it (see CountIdleFill).
const size_t kKeepSegBlockBytes = (size_t)48 << 20;
const unsigned kKeepIdleFills = 256;

// The flattened point array of a long path (kSparePointsMin bytes or more)
// likewise goes back to its thread for the next long path: one array, at
// most kKeepPointsBytes. Released with the segment blocks. With the host
// list's spare chunks (16 MiB) a thread keeps at most 96 MiB after long
// paths, until it has run a few hundred fills of short ones, and nothing
// after paths of fewer than about 1000 segments.
const size_t kSparePointsMin = (size_t)1 << 20;
const size_t kKeepPointsBytes = (size_t)32 << 20;

// Counts a fill for the long-path storage the thread keeps: once
// kKeepIdleFills fills went by without a path taking or giving back any of
// it, it goes back to the allocator, so that a thread which drew one long
// path among many short ones does not hold that memory for good.
void CountIdleFill()
{
    ThreadRecord *t = ThisThreadIfAny();
    if (!t || (!t->SegBlocks.Head && !t->Points.Mem))
        return;
    if (++t->SegBlocks.Idle < kKeepIdleFills)
        return;
    ReleaseThreadStorage(*t, kReleaseLongPaths);
}

// The thread's record
// -------------------
//
// Made on a thread's first fill or gradient Start (ThisThread), with calloc
// (every part empty), and registered with a pthread key whose destructor,
// ReleaseAtThreadExit, gives everything back when the thread ends. Neither
// step can abort the process when memory is short: pthread_getspecific and
// pthread_setspecific allocate nothing for the first keys of a process and
// report a failure otherwise, and the key is made once (pthread_once) with
// nothing allocated either. When the record, the key or the registration
// cannot be had, the thread has no record: each operation then allocates
// what it needs and frees it when it ends, and tries again next time.
//
// The key is the one piece of state the engine shares between threads; it
// is written once, before any record is registered with it, and deleted
// when the library is unloaded (UnloadThreadKey), so that no thread's exit
// calls into unmapped code afterwards. The records of threads still running
// then stay with the allocator.
pthread_once_t gThreadKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t gThreadKey;
bool gThreadKeyMade = false;

void ReleaseAtThreadExit(void *p)
{
    ThreadRecord *t = (ThreadRecord *)p;
    ReleaseThreadStorage(*t, kReleaseAll);
    if (tThread == t)
        tThread = 0;
    free(t);
}

void MakeThreadKey()
{
    gThreadKeyMade = pthread_key_create(&gThreadKey, ReleaseAtThreadExit) == 0;
}

__attribute__((noinline)) ThreadRecord *MakeThreadRecord()
{
    static_assert(sizeof(ThreadRecord) <= (size_t)kThreadRecordBytes, "the thread's record is larger than its budget");
    if (pthread_once(&gThreadKeyOnce, MakeThreadKey) != 0 || !gThreadKeyMade)
        return 0;
    void *m = calloc(1, sizeof(ThreadRecord));
    if (!m)
        return 0;
    ThreadRecord *t = new (m) ThreadRecord();
    if (pthread_setspecific(gThreadKey, t) != 0)
    {
        free(m);
        return 0;
    }
    tThread = t;
    return t;
}

// At unload (dlclose, or the end of the process): the calling thread's
// record is given back (the main thread runs no key destructor at exit),
// then the key goes.
__attribute__((destructor)) void UnloadThreadKey()
{
    if (!gThreadKeyMade)
        return;
    if (ThreadRecord *t = tThread)
    {
        pthread_setspecific(gThreadKey, 0);
        ReleaseAtThreadExit(t);
    }
    pthread_key_delete(gThreadKey);
    gThreadKeyMade = false;
}

void ReleaseThreadStorage(ThreadRecord &t, ThreadRelease What)
{
    if (What == kReleaseLongPaths || What == kReleaseAll)
    {
        SegBlockCache &c = t.SegBlocks;
        while (c.Head)
        {
            GPathBlock *Older = c.Head->Older;
            free(c.Head);
            c.Head = Older;
        }
        c.Bytes = 0;
        c.Idle = 0;
        free(t.Points.Mem);
        t.Points.Mem = 0;
        t.Points.Cap = 0;
    }
    if (What == kReleaseScratch || What == kReleaseAll)
    {
        free(t.Scratch.Mem);
        t.Scratch.Mem = 0;
        t.Scratch.Cap = 0;
    }
}

} // namespace

unsigned long long StepsSkippedForMemory()
{
    return tSkippedForMemory;
}

void *GSeg::operator new(size_t n)
{
    void *p = TaggedNew(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *GSeg::operator new(size_t n, const std::nothrow_t &) noexcept
{
    return TaggedNew(n);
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

    // A segment's record (Front bytes from the front of the newest block)
    // and its points (Back bytes from its back), both multiples of 8, a new
    // block when they do not fit; false when no memory can be had. Full
    // blocks come from and go to the thread's segment blocks.
    template <size_t FirstBytes>
    static bool TakeSeg(GPathBlock *&Head, size_t Front, size_t Back, unsigned char (&First)[FirstBytes], void *&Rec,
                        void *&Pts)
    {
        GPathBlock *b = Head;
        if (!b || b->End - b->Used < Front + Back)
        {
            if (!TakeNew(Head, 0, First, FirstBytes, true, Front + Back))
                return false;
            b = Head;
        }
        char *Data = (char *)(b + 1);
        const size_t Used = b->Used;
        Rec = Data + Used;
        if (b->Cap != kMaxBlockBytes)
        {
            // A short path's block: the points beside their record (a few
            // segments, read together).
            Pts = Data + Used + Front;
            b->Used = Used + Front + Back;
            return true;
        }
        const size_t End = b->End - Back;
        Pts = Data + End;
        // A long path writes full blocks the thread kept, long out of the
        // cache: both ends are asked for some segments ahead (a prefetch
        // never faults, also past the block).
        __builtin_prefetch(Data + Used + 2048, 1);
        __builtin_prefetch(Data + End - 1024, 1);
        b->Used = Used + Front;
        b->End = End;
        return true;
    }

    // Take from a new block, Bytes a multiple of 8: the path's own first
    // block when the list is empty and it has room, else one allocated.
    // Room: the room the new block must have (Bytes when 0).
    static __attribute__((noinline)) void *TakeNew(GPathBlock *&Head, size_t Bytes, unsigned char *First,
                                                   size_t FirstBytes, bool Keep, size_t Room = 0)
    {
        static_assert(sizeof(GPathBlock) % 16 == 0, "block data stays aligned");
        Room = std::max(Room, Bytes);
        if (!Head && Room <= FirstBytes - sizeof(GPathBlock))
        {
            GPathBlock *b = new (First) GPathBlock;
            b->Older = 0;
            b->Cap = FirstBytes - sizeof(GPathBlock);
            b->Used = Bytes;
            b->End = b->Cap;
            Head = b;
            return b + 1;
        }
        size_t Cap = Head ? std::min(2 * Head->Cap, kMaxBlockBytes) : kFirstBlockBytes;
        Cap = std::max(Cap, kFirstBlockBytes);
        Cap = std::max(Cap, Room);
        GPathBlock *b = 0;
        ThreadRecord *t = Keep && Cap == kMaxBlockBytes ? ThisThreadIfAny() : 0;
        if (t)
        {
            SegBlockCache &c = t->SegBlocks;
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
        b->End = Cap;
        Head = b;
        return b + 1;
    }

    // Frees every block of the list but the path's own first block, if
    // given. Keep: full blocks go to the thread's segment blocks (when the
    // thread has a record) while they hold less than kKeepSegBlockBytes.
    static void Release(GPathBlock *&Head, const unsigned char *First = 0, bool Keep = false)
    {
        ThreadRecord *t = Keep ? ThisThreadIfAny() : 0;
        SegBlockCache *c = t ? &t->SegBlocks : 0;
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
        static_assert((kTagBytes + sizeof(GSeg)) % 8 == 0 && sizeof(GPointF) % 8 == 0, "records and points stay aligned");
        void *m, *Pts;
        if (!TakeSeg(Path->SegBlocks, kTagBytes + sizeof(GSeg), sizeof(GPointF) * (size_t)count, Path->SegFirst, m,
                     Pts))
        {
            CountSkippedStep();
            return;
        }
        *(uint64_t *)m = kPathTag;
        GSeg *s = new ((char *)m + kTagBytes) GSeg(t, count, (GPointF *)Pts);
        GPointF *Store = s->Point;
        for (int i = 0; i < count; i++)
            Store[i] = pts[i];
        if (!Path->Segs.Insert(s))
        {
            s->~GSeg();
            CountSkippedStep();
            return;
        }
        Path->MadePoints += SegBudget(t);
        Path->MadeMoves += t == SegMove;
    }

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
        else if (s->Point != s->Lent)
            s->~GSeg();
    }

    // Every segment is visited: any of them may hold an array of its own
    // (a client reaching a segment through Segs may have given it one). The
    // walk goes by runs from the back: a long path's last segments are the
    // ones its flattening read last, still in the cache.
    static void DestroySegs(GPath *Path)
    {
        List<GSeg> &Segs = Path->Segs;
        DLinkList::Run r;
        for (bool More = Segs.LastRun(r); More; More = Segs.PrevRun(r))
            for (int k = r.Count - 1; k >= 0; k--)
            {
                if (k >= kSegAhead)
                    __builtin_prefetch((const char *)r.Items[k - kSegAhead] - kTagBytes);
                DestroyInList((GSeg *)r.Items[k]);
            }
        Segs.Empty();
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
    // a long one from the thread's spare array when it is large enough, or
    // malloc'd; a short one from operator new[]. The path remembers a long
    // one (ThreadPoints) for ReleasePoints. Either is raw storage (see
    // below).
    static GPointF *NewPoints(GPath *Path, size_t n)
    {
        if (n > kKeepPointsBytes / sizeof(GPointF) || n * sizeof(GPointF) < kSparePointsMin)
            return static_cast<GPointF *>(::operator new[](n * sizeof(GPointF), std::nothrow));
        ThreadRecord *t = ThisThreadIfAny();
        void *m = 0;
        size_t Cap = n;
        if (t && t->Points.Mem && t->Points.Cap >= n)
        {
            m = t->Points.Mem;
            Cap = t->Points.Cap;
            t->Points.Mem = 0;
            t->Points.Cap = 0;
            t->SegBlocks.Idle = 0;
        }
        else
        {
            // A spare too small goes first, so that a flattening never
            // holds more than its own array (the memory budget).
            if (t)
            {
                free(t->Points.Mem);
                t->Points.Mem = 0;
                t->Points.Cap = 0;
            }
            m = malloc(n * sizeof(GPointF));
        }
        if (!m)
            return 0;
        // Raw storage: GeneratePoints constructs each point as it writes it
        // (copy construction, or the samplers' stores of both coordinates),
        // so the zeroing default constructor is not run over the array
        // first. GPointF has a trivial destructor and this array goes back
        // with free, a short one with operator delete[] (ReleasePoints), so
        // no point needs destroying; only the first Points of them are ever
        // read.
        GPointF *p = static_cast<GPointF *>(m);
        Path->ThreadPoints = p;
        Path->ThreadPointsCap = Cap;
        return p;
    }

    // Unflatten's release of the point array: a long one goes back to the
    // thread's spare (the larger one stays when the spare is taken; freed
    // when the thread has no record), a short one to operator delete[].
    static void ReleasePoints(GPath *Path)
    {
        GPointF *Own = Path->ThreadPoints;
        if (Path->Point != Own)
            ::operator delete[](Path->Point);
        if (Own)
        {
            ThreadRecord *t = ThisThreadIfAny();
            if (t && (!t->Points.Mem || t->Points.Cap < Path->ThreadPointsCap))
            {
                free(t->Points.Mem);
                t->Points.Mem = Own;
                t->Points.Cap = Path->ThreadPointsCap;
                t->SegBlocks.Idle = 0;
            }
            else
                free(Own);
        }
        Path->ThreadPoints = 0;
        Path->ThreadPointsCap = 0;
        Path->Point = 0;
    }

    static bool Rasterize(GVector *v, bool Aa, double *Slice, long long SliceLen, bool Cut);
    static bool CutChains(GPath *Path, int Outlines);
};

GSeg::GSeg(GSegType t)
{
    Type = t;
    Points = SegPointCount(t);
    Point = Points > 0 ? new (std::nothrow) GPointF[Points] : 0;
    if (Points > 0 && !Point)
        CountSkippedStep();
    Lent = 0;
}

// Releases Point unless it is the array the path lent (see the class
// comment).
GSeg::~GSeg()
{
    if (Point != Lent)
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

// The walk back from the end finds the figure's start, costing the length of
// the current figure: a client may have changed any segment's kind in place.
// It goes by the list's runs, which leave the cursor alone; the cursor is
// then put on the last segment, where a walk with it would leave it.
void GPathStore::FigureEnds(GPath *Path, GSeg *&Start, GSeg *&End)
{
    List<GSeg> &Segs = Path->Segs;
    Start = 0;
    DLinkList::Run r;
    for (bool More = Segs.LastRun(r); More && !Start; More = Segs.PrevRun(r))
    {
        for (int k = r.Count - 1; k >= 0; k--)
        {
            if (k >= kSegAhead)
                __builtin_prefetch(r.Items[k - kSegAhead]);
            GSeg *s = (GSeg *)r.Items[k];
            if (s->Type == SegMove)
            {
                Start = s;
                break;
            }
        }
    }
    if (!Start)
        Start = Segs.First();
    End = Segs.Last();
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

