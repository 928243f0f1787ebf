// What the engine's chapters share: the reported-check macro, the quarter
// index and the conversions every stage uses, the vector level of the
// processor (the one dispatch point of every vector form), the records of
// one fill (its frame, the handed window, the working block) that the
// scans, the brushes and the fill's set-up all read, and the thread's
// record, which owns everything a thread keeps. The overview of the engine
// and the flow of one fill: README.md in this folder.
#ifndef GPATH_INTERNAL_H
#define GPATH_INTERNAL_H

#include "GPath.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pthread.h>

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

// (Used by the plain forms.)
[[maybe_unused]] static inline bool InCoordRange(const GPointF &p)
{
    return InCoordRange(p.x) && InCoordRange(p.y);
}


#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
#include <unistd.h>
#define GPATH_VEC_X86 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define GPATH_VEC_ARM 1
#endif

// Vector levels
// =============
//
// The processor's vector level is found once per process (VecLevel): plain
// (no vector forms), the baseline 128-bit set (SSE2 on x86, NEON on ARM64),
// AVX2, AVX-512 (F, BW, VL, DQ). The environment variable
// GPATH_VECTOR_LEVEL (plain, base, avx2, avx512) caps it, so that the tests
// and the benchmarks can run every form on one machine. Every vector form is
// chosen by this one level: the kernels written against the vector layer
// through the table Vec() of the level, the others by comparing VecLevel().
enum VecLevelId
{
    kVecPlain = 0,
    kVecBase = 1,
    kVecAvx2 = 2,
    kVecAvx512 = 3
};

// The level the processor and the operating system support.
static int ProcessorVecLevel()
{
#if defined(GPATH_VEC_X86)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return kVecAvx512;
    if (__builtin_cpu_supports("avx2"))
        return kVecAvx2;
    return kVecBase;
#elif defined(GPATH_VEC_ARM)
    return kVecBase;
#else
    return kVecPlain;
#endif
}

static int FindVecLevel()
{
    int Level = ProcessorVecLevel();
    if (const char *Cap = getenv("GPATH_VECTOR_LEVEL"))
    {
        static const char *const kNames[] = {"plain", "base", "avx2", "avx512"};
        for (int i = 0; i < 4; i++)
        {
            if (strcmp(Cap, kNames[i]) == 0)
                Level = std::min(Level, i);
        }
    }
    return Level;
}

static inline int VecLevel()
{
    static const int Level = FindVecLevel();
    return Level;
}

// The fewest bytes of one run that the x86 vector levels store by string
// stores (`rep stos`, StoreRows) rather than by vector stores, found once per
// process; SIZE_MAX: never. On a processor with fast string stores (ERMS) a
// run too large to stay in the core's second-level cache is written about
// 1.2 times as fast that way (AMD EPYC, 1 MiB L2: 1 MiB in 6.1 us against
// 7.1 us; 4 MiB in 31 against 41 us): the lines are written whole, without
// being read first. A run that stays in that cache goes faster by vector
// stores (512 KiB: 2.1 against 3.1 us), and so does every row-sized run
// (string stores start slowly, and a row's run stored so between the
// row's other work was slower on the circles and squares measured), so
// the string stores start at three quarters of the cache (of 1 MiB when
// its size is not known).
static size_t FindStringStoreMin()
{
#if defined(GPATH_VEC_X86)
    unsigned a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 9)))
        return SIZE_MAX;
    long Cache = 0;
#if defined(_SC_LEVEL2_CACHE_SIZE)
    Cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return (Cache > 0 ? (size_t)Cache : (size_t)1 << 20) / 4 * 3;
#else
    return SIZE_MAX;
#endif
}

[[maybe_unused]] static inline size_t StringStoreMin()
{
    static const size_t Min = FindStringStoreMin();
    return Min;
}

// The kernels written against the vector layer, one table per level (the
// plain forms in the plain table); see GPath-13-KernelsVec.h for each one's
// terms. (In the unit's anonymous namespace, as the scan's ScanEdge is.)
namespace
{
struct ScanEdge;
struct PairRowsJob;

struct VecKernels
{
    void (*SolidSpan)(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t Full, int Alpha8,
                      const uint8_t *AlphaLut, const uint8_t *Div);
    void (*ConstantSpan)(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t c, const uint8_t *AlphaLut,
                         const uint8_t *Div, bool FullRuns);
    bool (*BlendRampColours8)(uint8_t *Addr, const uint8_t *Count, const uint32_t *Colours);
    void (*StoreRun)(uint8_t *Addr, size_t n, uint32_t v);
    void (*StoreRunKeepAlpha)(uint8_t *Addr, size_t n, uint32_t Rgb);
    int (*SameGroups)(const uint8_t *Count, int Length, uint8_t Value);
    bool (*QuantizeChains)(ScanEdge *E, int n, int Offset, double Lo, double Hi, int Base, int End, bool Track,
                           bool Compare, int &RowQLo, int &RowQHi);
    bool (*SameTableRows)(const ScanEdge *Act, int Active, int Offset);
    int (*RadialIndices)(double X0, double SqY, double Scale, int Count, int *Out);
    void (*ParityPlaneCounts)(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full);
    void (*WindingPlaneCounts)(uint8_t *Plane, uint8_t *Cover, int From, int To);
    void (*WindingRowCounts)(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full);
    int (*MixRampEntries)(uint32_t *Lut, int From, int To, double PosA, double Den, uint32_t ColourA,
                          uint32_t ColourB);
    int (*DivTableEntries)(const uint8_t *Div, int Count);
    int (*ChainEndRun)(const GPointF *P, int i, int l, bool Up);
    int (*ChainBounds)(const double *P, int Points, double &Bx1, double &By1, double &Bx2, double &By2);
    int (*TableRuns)(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax);
    double (*ClearSquare)(const uint32_t *Ramp, double Scale, uint32_t Visible);
    void (*RadialSpan)(uint8_t *Addr, const uint8_t *Count, int n, double X0, double SqY, double Scale,
                       const uint32_t *Ramp, const uint8_t *Alphas, const uint8_t *Div, bool Replace,
                       uint32_t Visible, double ClearSq, bool Blend8);
    void (*EdgeCounts)(uint8_t *Cover, int GLo, int GEnd, const int *a, int HLo, int HEnd, const int *b);
    long long (*SameTableRun)(const double *t, long long n);
    bool (*BlendEdges8)(uint8_t *Span, const uint8_t *Cover, int Left, int Right, uint32_t Full);
    // Block stores: the repeated rows' block.
    void (*StoreRows)(uint8_t *Addr, size_t Step, int Rows, size_t n, uint32_t v);
    // Flattening
    int (*TableRunsBounds)(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax, double &Lo,
                           double &Hi);
    // Two-chain rows (GPath-05b-AaScanRows.cpp): rows coloured, from J.Row on.
    int (*PairRows)(PairRowsJob &J);
    // The many-chain scan.
    int (*FindStops)(const int *Stop, int n, int End, int *Stops, int &Next);
};
} // namespace

static const VecKernels &Vec();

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

namespace
{

// Widest span a fill hands over, in pixels; wider surfaces are not filled.
// Keeps the coverage window, the only buffer sized by the surface, bounded.
const long long kMaxSpan = 1LL << 26;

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
// as they are, and reads Cover over the whole Length as before. Per thread
// (the thread's record, below).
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


// What a thread keeps
// -------------------
//
// One record per thread owns everything the engine keeps between
// operations on that thread (GPath.h, "Storage a thread keeps", is the
// rule as a caller sees it). Its parts are plain data, all empty when zero;
// the storage they point to is given back by ReleaseThreadStorage alone.

// Full segment blocks of released long paths, linked through Older, up to
// kKeepSegBlockBytes (GPath-02-PathModel.cpp).
struct SegBlockCache
{
    GPathBlock *Head;
    size_t Bytes;       // of the blocks held, headers included
    unsigned Idle;      // fills since a path last took or gave back long storage
};

// The flattened point array of a released long path (malloc'd).
struct SparePoints
{
    void *Mem;
    size_t Cap;   // points it has room for
};

// The fill's working block. The plain algorithm allocates its lists,
// crossing array and coverage row at each fill; a fill here borrows this
// block instead, so the scan allocates nothing once warmed up. A fill
// started from inside another one on the same thread (a brush that fills)
// finds the block busy and allocates its own.
struct FillScratch
{
    uint8_t *Mem;
    size_t Cap;   // bytes
    bool Busy;
};

// Scratch blocks up to this size stay with their thread for the next fill;
// larger ones are released when the fill that needed them ends.
const size_t kKeepScratchBytes = (size_t)1 << 20;

// Recent ramps (GPath-09-Ramp.cpp): up to kMemoRamps ramps of up to
// kMemoStops stops each.
const int kMemoStops = 8;
const int kMemoRamps = 4;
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
};

// The last gradient axis and its turn (GPath-10-LinearBrush.cpp).
struct AxisTurnMemo
{
    uint64_t Dx, Dy;  // bits of the axis
    double C, S;
    bool Valid;
};

// The last divide table checked against the truncating formula, and the
// verdict (GPath-13-Kernels.h).
struct DivTableMemo
{
    const uint8_t *Checked;
    bool Truncates;
};

struct ThreadRecord
{
    SegBlockCache SegBlocks;
    SparePoints Points;
    FillScratch Scratch;
    HandedWindow Window;
    RampMemo Ramps;
    AxisTurnMemo AxisTurn;
    DivTableMemo Div;
};

// The thread's record, null until made. With the count below the only
// thread-local variables of the engine: one pointer, trivially destructible, so nothing registers a
// destructor for it, and of the initial-exec model, so that it lives in the
// thread's static TLS block (a library loaded with dlopen gets it there at
// load) and no access allocates. The record is released at thread exit
// through a pthread key (see MakeThreadRecord).
static thread_local ThreadRecord *tThread __attribute__((tls_model("initial-exec"))) = 0;

// The thread's count of steps skipped for lack of memory
// (StepsSkippedForMemory in GPath.h). Plain data in the static TLS block,
// as tThread and not in the record (whose own making may fail): counting
// never allocates and registers nothing.
static thread_local unsigned long long tSkippedForMemory __attribute__((tls_model("initial-exec"))) = 0;

// Counts one step left out because an allocation failed.
static inline void CountSkippedStep()
{
    tSkippedForMemory++;
}

// Makes the thread's record; null when it cannot be had, and the operation
// that asked then keeps nothing (GPath-02-PathModel.cpp).
static ThreadRecord *MakeThreadRecord();

// The record if the thread has one (storage is given back to it, taken
// from it, only then).
static inline ThreadRecord *ThisThreadIfAny()
{
    return tThread;
}

// The record, made on the thread's first need: a fill, a gradient's Start.
static inline ThreadRecord *ThisThread()
{
    ThreadRecord *t = tThread;
    return t ? t : MakeThreadRecord();
}

// What ReleaseThreadStorage gives back.
enum ThreadRelease
{
    kReleaseLongPaths,   // the segment blocks and the spare point array
    kReleaseScratch,     // the fill's working block
    kReleaseAll,         // everything the record holds (the record stays)
};

// The one place that gives a thread's storage back to the allocator.
static void ReleaseThreadStorage(ThreadRecord &t, ThreadRelease What);

// Borrows the fill's working block from the thread's record, or allocates
// one of its own (no record, or the block busy: a fill inside a fill).
class ScratchLease
{
    uint8_t *Mem;
    ThreadRecord *Thread;   // the record whose block is lent; null: Mem is own

public:
    explicit ScratchLease(size_t Bytes) : Mem(0), Thread(ThisThread())
    {
        if (Thread && !Thread->Scratch.Busy)
        {
            FillScratch &s = Thread->Scratch;
            if (s.Cap < Bytes)
            {
                ReleaseThreadStorage(*Thread, kReleaseScratch);
                s.Mem = (uint8_t *)malloc(Bytes);
                s.Cap = s.Mem ? Bytes : 0;
            }
            if (s.Mem)
            {
                s.Busy = true;
                Mem = s.Mem;
                return;
            }
        }
        Thread = 0;
        Mem = (uint8_t *)malloc(Bytes);
    }

    ~ScratchLease()
    {
        if (!Thread)
        {
            free(Mem);
            return;
        }
        Thread->Scratch.Busy = false;
        if (Thread->Scratch.Cap > kKeepScratchBytes)
            ReleaseThreadStorage(*Thread, kReleaseScratch);
    }

    ScratchLease(const ScratchLease &) = delete;
    ScratchLease &operator=(const ScratchLease &) = delete;

    uint8_t *Get() const { return Mem; }
};

// The window no fill is handing over: every span's covered window is then
// the whole span.
static const HandedWindow kNoWindow = {0, 0, 0, 0, 0, 0, 0, 0};

// The thread's handed window, or kNoWindow without a record.
static inline const HandedWindow *ThreadWindow()
{
    ThreadRecord *t = ThisThreadIfAny();
    return t ? &t->Window : &kNoWindow;
}

// Pixels Lo .. Hi - 1 of span a hold every count that is not 0: the fill's
// covered window when a is the record it is handing over unchanged, else
// the whole span.
inline void CoveredWindow(const GBrush::GRopArgs &a, int &Lo, int &Hi)
{
    const HandedWindow &w = *ThreadWindow();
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
    const HandedWindow &w = *ThreadWindow();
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
    // StoreRow of Rows rows, row r's span at Span + r * Step bytes.
    void StoreRows(uint8_t *Span, size_t Step, int Rows, int Lo, int Hi) const;
    // FillRow of Rows rows of the same counts, row r's span at Span + r *
    // Step bytes.
    void FillRows(uint8_t *Span, size_t Step, int Rows, const uint8_t *Cover, int Lo, int Hi, int FullLo,
                  int FullHi) const;

    // Pixels in the shortest named full run whose counts FillRow never
    // reads (INT_MAX: it reads them all).
    int UnreadFullRun() const;

    // The four pixels from Left and the four from Right of the span at
    // Span (Left + 4 <= Right), each blended by its count as FillRow blends
    // it (0: unchanged, kFullCount: Full), as one group of eight.
    void BlendEdges(uint8_t *Span, const uint8_t *Cover, int Left, int Right) const;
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
    // FillRow of Rows rows of the same counts, row k's span at Span + k *
    // Step bytes on surface row SurfRow + k, of path row y = SurfRow + k -
    // Dy truncated (as the hand-off derives it).
    void FillRows(uint8_t *Span, size_t Step, int Rows, int SurfRow, double Dy, const uint8_t *Cover, int Lo, int Hi,
                  int FullLo, int FullHi) const;

    // The one colour of the rows of path row y (FillRow's).
    uint32_t RowColour(int y) const;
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
    HandedWindow *Window;  // this thread's (the record's, or the fill's own)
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

}  // namespace

#endif
