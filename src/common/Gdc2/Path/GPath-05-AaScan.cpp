// Anti-aliased scan: the walk of a path's sub-scanlines with an active
// array of chains, the ordering of each sub-scanline's crossings and their
// spans counted into each pixel row's coverage (0..16 per pixel on the
// 4 x 4 grid), handed to the brush row by row.
//
// Units: crossings quantized to quarter pixels from the span's first pixel
// (0 .. 4 * Length); sub-scanline i at y = i / 4.
// Invariants: the counts equal those of the plain algorithm (host lists,
// insertion-ordered crossings); see the comment below for each departure
// and why it gives the same counts.
// The rows counted at once and the row loop follow in
// GPath-05b-AaScanRows.cpp.
#include "GPath-Internal.h"

#include <type_traits>

// Debug switches, read afresh on every sub-scanline (the first three) and at
// every row's hand-off (_Disable_Rops). The whole-pixel scan ignores them.
char _Disable_ActiveList = 0;
char _Disable_XSort = 0;
char _Disable_Alpha = 0;
char _Disable_Rops = 0;

namespace
{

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

static_assert(std::is_trivially_copyable<ScanEdge>::value, "active runs are moved by memmove");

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


// Fewest chains active at the start of a row counted through the crossing plane
// (see the chapter on coverage without ordering).
const int kPlaneMinActive = 4;

// Most chains active for the non-zero plane (|S(q)| <= 255).
const int kPlaneWinding = 511;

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
    int *ActStop;      // Act[k].Aay2 in ActStop[k], while StopVersion ==
                       // Version: the retirement rows in an array of their
                       // own, searched a vector at a time (PlaneWholeRow)
    unsigned StopVersion;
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
    bool Handed;       // the current row was coloured by its counting
                       // (PairRowColoured): no hand-off follows
    bool Backward;     // some kept chain has Aay2 < Aay1 (reported when it
                       // starts)

public:
    AaScan(FillFrame &f, GBrush &b, GPath &p, ScanEdge *wait, int waiting, ScanEdge *act, int *actstop)
        : F(f), Brush(b), Path(p), Wait(wait), Waiting(waiting), Head(0), Act(act), Active(0), ActStop(actstop),
          StopVersion(~0u),
          NextRetire(INT_MAX), Unsorted(false), QuantRow(INT_MIN), Version(0), RowQLo(INT_MAX),
          RowQHi(INT_MIN), TrackRange(false), PlaneUsed(false), WindUsed(false), WindSum(0),
          Handed(false), Backward(false)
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
    void QuantizeEdge(ScanEdge &e);
    bool QuantizeChains(ScanEdge *E, int n, bool Compare = false);
    bool SameTableRows() const;
    void Cross(int Pos);
    bool InOrder(int Pos) const;
    void Order();
    void SortActive();
    template <class Key>
    void CountBy(RowCounts &Row, Key Q, bool Plane);
    bool PlanePays() const;
    bool PlaneSub(int Pos, RowCounts &Row);
    bool PlaneRow(RowCounts &Row, int *Full);
    // Out of line: inlined, it would take Run's registers and inlining
    // budget from the few-chain rows.
    __attribute__((noinline)) bool PlaneWholeRow(int Row);
    void PlaneToggles(int Old, const int *Stops, int Stopping);
    void WindingAdds(int Old, const int *Stops, int Stopping);
    bool QuietRow(int Row) const;
    bool QuietPairRow(int Row);
    bool PairRowColoured(int Row, const int *a, const int *b);
    bool PairCover(struct PairBounds &P, const int *a, const int *b);
    bool PairRowsFit();
    bool PairStartsAt(int Sub) const;
    bool LastStepEmpty(int Sub) const;
    bool EmptyLastStep(int Sub);
    int PairRows(int Row, int VisLast);
    int RepeatRows(int Sub, int VisLast);
    int RepeatLast(int First, int VisLast) const;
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
        Backward |= e.Aay2 < e.Aay1;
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
__attribute__((always_inline)) inline void AaScan::Step(int Sub)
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
// than one sub-scanline's. RowQLo .. RowQHi grows to hold the four.
inline void AaScan::QuantizeEdge(ScanEdge &e)
{
    QuantizeChains(&e, 1);
}

// QuantizeEdge for Act[0 .. n - 1] (or the one entry E). With Compare, true
// when some crossing differs from the one RowQuarter held before (the
// repeat test needs it; other rows skip reading the old crossings).
inline bool AaScan::QuantizeChains(ScanEdge *E, int n, bool Compare)
{
    const int Base = QuarterBase, End = QuarterEnd;
    const int Offset = 4 * QuantRow;
    return Vec().QuantizeChains(E, n, Offset, Lo, Hi, Base, End, TrackRange, Compare, RowQLo, RowQHi);
}

// The plain form of the quantizing kernel (GPath-13-KernelsVec.h).
static bool PlainQuantizeChains(ScanEdge *E, int n, int Offset, double L, double H, int Base, int End,
                                bool TrackRange, bool Compare, int &RowQLo, int &RowQHi)
{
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
    return Compare && Changed != 0;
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
    return Vec().SameTableRows(Act, Active, 4 * QuantRow);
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

}  // namespace
