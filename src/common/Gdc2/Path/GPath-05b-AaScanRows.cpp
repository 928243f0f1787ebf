// Rows counted at once, and the row loop of the anti-aliased scan: a row
// whose four sub-scanlines hold one span each (CountFourSpans), a quiet
// two-chain row whose edge counts come straight from its eight crossings
// and whose full run between them is stored (PairRowColoured), runs of
// such rows coloured in one loop straight from the two chains' tables
// (PairRows), blocks of rows that repeat the row just handed over
// (RepeatLast, RepeatRows), and AaScan::Run, which walks a fill's rows and
// chooses among these and the ordered and unordered counts of the chapters
// around it. The scan's records and the sub-scanline steps are in
// GPath-05-AaScan.cpp.
//
// Units: quarter positions from the span's first pixel; rows of the target
// surface.
// Invariants: every shortcut here leaves the same counts in Cover, and
// hands the brush the same rows, as counting each sub-scanline's spans one
// by one would.
#include "GPath-Internal.h"

namespace
{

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

// Shortest run between the edge groups of a two-span row coloured with its
// counting (PairRowColoured), in pixels: shorter rows take the coverage
// row and the hand-off.
const int kPairRowMinRun = 8;
// Most partial pixels of one side of such a row that are walked one by one
// rather than as the side's groups of eight.
const int kPairRowFewEdge = 3;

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
__attribute__((always_inline)) inline bool AaScan::QuietPairRow(int Row)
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
    {
        // A row too narrow for PairRowColoured's run (see there) is passed
        // at once.
        const bool Wide = e1.RowQuarter[0] - e0.RowQuarter[0] >= 4 * kPairRowMinRun;
        if (!(Wide && PairRowColoured(Row, e0.RowQuarter, e1.RowQuarter)))
            CountFourSpans(F, e0.RowQuarter, e1.RowQuarter);
    }
    else
    {
        F.ClearCover();
    }
    return true;
}

// The counts of the groups of eight pixels From, From + 8, .. < To from
// the four crossings x[s] of one side of a two-span row (see
// PairRowColoured): Count[i] = sum over s of clamp(E + 4 i - x[s], 0, 4) on
// the left side (Sign 1, E = 4 (j + 1) of the group's first pixel j),
// clamp(x[s] + E - 4 i, 0, 4) on the right (Sign -1, E = -4 j).
static void PlainSideCounts(uint8_t *Cover, int From, int To, const int *x, int Sign)
{
    for (int g = From; g < To; g += 8)
    {
        uint8_t *Count = Cover + g;
        const int E = Sign > 0 ? 4 * g + 4 : -4 * g;
        for (int i = 0; i < 8; i++)
        {
            int c = 0;
            for (int s = 0; s < 4; s++)
                c += std::min(std::max(E + Sign * (4 * i - x[s]), 0), 4);
            Count[i] = (uint8_t)c;
        }
    }
}

// The edge counts of a two-span row: groups GLo .. GEnd - 1 of the left
// side from its crossings a, HLo .. HEnd - 1 of the right side from b. The
// plain form of the kernel EdgeCounts (GPath-13-KernelsVec.h), which counts
// each group in 16-bit lanes.
static void PlainEdgeCounts(uint8_t *Cover, int GLo, int GEnd, const int *a, int HLo, int HEnd, const int *b)
{
    PlainSideCounts(Cover, GLo, GEnd, a, 1);
    PlainSideCounts(Cover, HLo, HEnd, b, -1);
}

// The bounds of a two-span row (CountFourSpans' spans [a[s], b[s])) whose
// every span has full pixels: pixels Lo .. Hi - 1 hold its counts, L .. R -
// 1 are full (the part common to the four spans' full pixels), the left
// groups of eight GLo .. GEnd - 1 hold Lo .. L - 1 and the right ones HLo
// .. HEnd - 1 hold R .. Hi - 1.
struct PairBounds
{
    int Lo, Hi, L, R;
    int GLo, GEnd, HLo, HEnd;
};

// The bounds of such a row; false when a span has no full pixel or the run
// between the groups is shorter than kPairRowMinRun (such rows take the
// coverage row). (HLo - GEnd <= R - L <= (b[0] >> 2) - (a[0] >> 2) - 1: no
// row with b[0] - a[0] < 4 kPairRowMinRun can have that run.)
__attribute__((always_inline)) static inline bool PairRowBoundsOf(int Lo, int Hi, int L, int R, PairBounds &P)
{
    P.Lo = Lo;
    P.Hi = Hi;
    P.L = L;
    P.R = R;
    P.GLo = Lo & ~7;
    P.GEnd = (L + 7) & ~7;
    P.HLo = R & ~7;
    P.HEnd = (Hi + 7) & ~7;
    // GEnd <= HLo <= R.
    return P.HLo - P.GEnd >= kPairRowMinRun;
}

__attribute__((always_inline)) static inline bool PairRowBounds(const int *a, const int *b, PairBounds &P)
{
    if (b[0] - a[0] < 4 * kPairRowMinRun)
        return false;
    int Lo = INT_MAX, Hi = INT_MIN, L = INT_MIN, R = INT_MAX;
    bool Runs = true;
    for (int s = 0; s < 4; s++)
    {
        const int A = a[s] >> 2, B = b[s] >> 2;
        // (a[s] >= b[s] gives A >= B.)
        Runs &= A + 1 < B;
        Lo = std::min(Lo, A);
        Hi = std::max(Hi, B + 1);
        L = std::max(L, A + 1);
        R = std::min(R, B);
    }
    return Runs && PairRowBoundsOf(Lo, Hi, L, R, P);
}

// The counts of a row of PairRowBounds' kind written as PairRowColoured
// leaves them, with its window and named full run (P.L, P.R widened by
// WidenFullRun). True when the row is coloured as one group of its edge
// pixels and the run between (a solid row with at most kPairRowFewEdge
// partial pixels a side, whose brush stores full pixels as Full).
//
// Cover holds Length + 8 counts: Hi <= Length + 1 (b[s] <= 4 Length), so
// HEnd <= Length + 8 fits, and the counts past Length are 0.
__attribute__((always_inline)) inline bool AaScan::PairCover(PairBounds &P, const int *a, const int *b)
{
    uint8_t *Cover = F.Cover;
    // The previous window outside the groups and the run between them.
    const int ClearTo = std::min(F.CovHi, P.GLo), ClearFrom = std::max(F.CovLo, P.HEnd);
    if (F.CovLo < ClearTo)
        memset(Cover + F.CovLo, 0, (size_t)(ClearTo - F.CovLo));
    if (ClearFrom < F.CovHi)
        memset(Cover + ClearFrom, 0, (size_t)(F.CovHi - ClearFrom));
    Vec().EdgeCounts(Cover, P.GLo, P.GEnd, a, P.HLo, P.HEnd, b);
    if (P.HLo - P.GEnd < F.HoleMin)
        memset(Cover + P.GEnd, 16, (size_t)(P.HLo - P.GEnd));
    F.CovLo = P.Lo;
    F.CovHi = P.Hi;
    WidenFullRun(Cover, P.Lo, P.Hi, P.L, P.R);
    F.FullLo = P.L;
    F.FullHi = P.R;
    const bool Few = F.Solid && P.L - P.Lo <= kPairRowFewEdge && P.Hi - P.R <= kPairRowFewEdge &&
                     P.R + 4 <= F.Length && F.HoleMin != INT_MAX;
    // The group's counts are exact: the groups' counts, 0 from HEnd on
    // (cleared above), and 16 written where Lo + 3 reaches past the left
    // groups into the run (at most 4 of its 8 or more pixels).
    if (Few && P.Lo + 4 > P.GEnd)
        memset(Cover + P.GEnd, 16, (size_t)(P.Lo + 4 - P.GEnd));
    return Few;
}

// A two-span row (CountFourSpans' spans [a[s], b[s])) whose every span has
// full pixels, for the rows the fill colours itself (a solid brush, or a
// linear one of one colour per row), counted and coloured in one step: the
// edge pixels' counts are built straight from the four left and the four
// right crossings, in whole groups of eight from the window's first
// eight-pixel boundary, and the row is coloured with the run between the
// groups named full, so that a side's partial pixels are blended as its
// groups of eight (or one by one when they are few), without the coverage
// row's passes and without a walk that ends in single pixels.
//
// With L = max(a[s] >> 2) + 1 and R = min(b[s] >> 2), pixels L .. R - 1
// are full (the part common to the four spans' full pixels). A pixel j < R
// lies left of every span's right end pixel, so only the left ends count
// there: span s gives it clamp(4 (j + 1) - a[s], 0, 4) (0 left of its
// first pixel, 4 - (a[s] & 3) on it, 4 beyond). Likewise a pixel j >= L
// gets clamp(b[s] - 4 j, 0, 4) from span s. The sums are the counts
// CountFourSpans writes; the left groups end before R and the right ones
// start at or after L, so each group uses the form that holds there.
//
// Cover afterwards is what CountFourSpans leaves, window and named full run
// included, so a later row can repeat it: exact in the groups, 0 outside
// the window, and between the groups either 16 or (a run the solid brush
// never reads, HoleMin) whatever the row before left there. False, with
// nothing done, when the row is not of that kind or its run between the
// groups is too short to pay.
__attribute__((always_inline)) inline bool AaScan::PairRowColoured(int Row, const int *a, const int *b)
{
    if ((!F.Solid && !F.Linear) || _Disable_Rops || F.Length < 8)
        return false;
    PairBounds Bounds;
    if (!PairRowBounds(a, b, Bounds))
        return false;
    const bool Few = PairCover(Bounds, a, b);
    const int Lo = Bounds.Lo, Hi = Bounds.Hi, L = Bounds.L, R = Bounds.R;
    const int GLo = Bounds.GLo, GEnd = Bounds.GEnd, HLo = Bounds.HLo, HEnd = Bounds.HEnd;
    uint8_t *Cover = F.Cover;
    Handed = true;
    const int SurfRow = F.SurfaceRow(Row);
    uint8_t *Addr = (*F.Surface)[SurfRow];
    if (!Addr)
        return true;
    // Each side is walked as its groups, or as its partial pixels alone
    // when there are at most kPairRowFewEdge of them (fewer instructions
    // than a group's blend); the run between is named full. The walk's
    // right end is cut to the span. Pixels of count 0 in a group are
    // blended to what they are (the brushes' groups of eight do so inside
    // every window).
    const bool FewLeft = L - Lo <= kPairRowFewEdge, FewRight = Hi - R <= kPairRowFewEdge;
    // A solid row with few partial pixels on both sides (PairCover): pixels
    // Lo .. Lo + 3 and R .. R + 3 blended as one group, and the run Lo + 4
    // .. R - 1 between, all full (L <= Lo + 3), stored.
    if (Few)
    {
        uint8_t *Span = Addr + (size_t)F.PixelBytes * F.First;
        F.Solid->BlendEdges(Span, Cover, Lo, R);
        F.Solid->StoreRow(Span, Lo + 4, R);
        return true;
    }
    const int WLo = FewLeft ? Lo : GLo, RunLo = FewLeft ? L : GEnd;
    const int WHi = std::min(FewRight ? Hi : HEnd, F.Length), RunHi = FewRight ? R : HLo;
    uint8_t *Span = Addr + (size_t)F.PixelBytes * F.First;
    if (F.Solid)
        F.Solid->FillRow(Span, Cover, WLo, WHi, RunLo, RunHi);
    else
        F.Linear->FillRow(Span, Cover, (int)(SurfRow - F.Dy), WLo, WHi, RunLo, RunHi);
    return true;
}

// Rows of two chains, fused
// --------------------------
//
// While the same two chains stay active, quiet and in order, and the rows
// are of PairRowColoured's kind (a solid fill, or a linear one of one
// colour a row, whose full pixels are stored), the scan's row loop does
// nothing for a row but quantize its eight crossings, count and colour it.
// Such a run of rows is coloured in one loop (the kernel PairRows)
// straight from the chains' tables: per row the eight crossings quantized
// at once, the bounds, the edge pixels' counts made in registers and
// blended as groups of eight, and the run between stored, without the
// coverage row. Only the run's last row's counts are written into Cover
// afterwards (PairCover), with its window and full run, and its crossings
// into the chains' RowQuarter: the state the row-by-row loop leaves after
// that row. The counts are those of PairRowColoured's groups (its
// PlainSideCounts sums), so the pixels are those of its rows. Rows inside
// a run whose tables repeat the row before (a shape's vertical sides
// after its slanted ones) stay in the run: their crossings are those of
// the row before, whose one group's alphas the kernel keeps, which costs
// less than ending the run, writing its state back, taking the block of
// repeated rows and starting a run again after it.

// What the kernel PairRows reads and gives: the terms of QuantizeChains,
// the run's rows and the surface's rows, and the solid colour or the
// linear fill's state.
struct PairRowsJob
{
    const double *T0, *T1;  // the left and the right chain's crossings of
                            // row Row, four a row, row after row
    double Lo, Hi;          // the path's columns as crossings (clamp)
    int Base, End;          // quarter index of the span's first pixel, 4 Length
    int Row, Last;          // rows Row .. Last at most (each quiet)
    double Dy;              // path row r lies on surface row (int)(r + Dy)
    uint8_t *Row0;          // surface row y at Row0 + y Stride (rows 0 .. H - 1)
    size_t Stride;
    size_t SpanOffset;      // bytes from a row's start to the span's first pixel
    int Length;             // pixels in the span (>= 8)
    uint32_t Full;          // the premultiplied solid colour
    const LinearFillState *Linear;  // a linear fill's rows, each in its
                                    // one colour (null: the solid colour)
    const uint8_t *AlphaLut, *Div;
    int a[4], b[4];         // out: the last row coloured's quantized crossings
};

// How a row of the run is coloured: each side's partial pixels in units of
// four, Left units from Lo and Right from RightStart, blended a left and a
// right unit at a time (Units = max(Left, Right) groups of eight; the side
// with fewer units takes the four full pixels just inside the run again,
// which blend to Full), and the run LeftEnd .. RightStart - 1 stored.
// RightStart is R, or less where the right units would pass the span's end
// (its extra pixels are full). A left unit's pixels lie below R and a right
// unit's at or past L, so each side's sums hold there (PairRowColoured).
struct PairLayout
{
    int Lo, LeftEnd, RightStart;
    int Left, Right, Units;
};

// The layout of a row of PairRowBounds' kind with bounds B; false for one
// whose run between the units is shorter than four pixels.
__attribute__((always_inline)) static inline bool PairRowLayout(const PairBounds &B, int Length, PairLayout &P)
{
    P.Lo = B.Lo;
    P.Left = (B.L - B.Lo + 3) >> 2;
    P.Right = (B.Hi - B.R + 3) >> 2;
    P.LeftEnd = B.Lo + 4 * P.Left;
    P.RightStart = std::min(B.R, Length - 4 * P.Right);
    P.Units = std::max(P.Left, P.Right);
    return P.RightStart - P.LeftEnd >= 4;
}

// A chain's four crossings of row Row in its table.
static inline const double *TableRow(const ScanEdge &e, int Row)
{
    return e.Tab + (4LL * Row + e.Off);
}

// The chain's quantized crossings of the row just counted.
static inline void SetRowQuarters(ScanEdge &e, const int *q)
{
    for (int s = 0; s < 4; s++)
        e.RowQuarter[s] = q[s];
}

// Whether exactly two of the waiting chains start on sub-scanline Sub and
// none before it is still to start (Step(Sub) then makes them the active
// array).
bool AaScan::PairStartsAt(int Sub) const
{
    int h = Head;
    while (h < Waiting && Wait[h].Aay1 < Sub)
        h++;
    return h + 1 < Waiting && Wait[h].Aay1 == Sub && Wait[h + 1].Aay1 == Sub &&
           (h + 2 == Waiting || Wait[h + 2].Aay1 > Sub);
}

// Whether Step(Sub) leaves no chain active: every active chain stops on
// Sub (none stops before it: Retire keeps those that stop later) and no
// waiting chain starts there (one that does stops later).
bool AaScan::LastStepEmpty(int Sub) const
{
    for (int k = 0; k < Active; k++)
    {
        if (Act[k].Aay2 > Sub)
            return false;
    }
    int h = Head;
    while (h < Waiting && Wait[h].Aay1 < Sub)
        h++;
    return h == Waiting || Wait[h].Aay1 > Sub;
}

// When Step(Sub) would leave no chain active (LastStepEmpty), takes that
// step and returns true; otherwise changes nothing. (Out of line: the row
// loop has Step inlined twice already.)
__attribute__((noinline)) bool AaScan::EmptyLastStep(int Sub)
{
    if (!LastStepEmpty(Sub))
        return false;
    Step(Sub);
    return true;
}

// Whether the fill's rows may be taken by PairRows: a solid brush whose
// full pixels are stored as Full, or a linear one of one colour a row, on
// the terms of the eight-pixel forms, over a surface with rows. Fixed for
// the fill.
bool AaScan::PairRowsFit()
{
    if (F.Length < 8 || !(*F.Surface)[0])
        return false;
    if (F.Solid)
        return F.Solid->Blend8 && F.HoleMin != INT_MAX;
    return F.Linear && F.Linear->Blend8;
}

// The run of fused rows from the quiet row Row on (two chains active, the
// row not a repeat of the one before), at most to VisLast; returns the row
// after the run (Row when it takes none). The run ends before a row where
// a chain stops or a waiting one starts, or past the path (the quiet rows'
// bounds, as RepeatLast finds them), or where the kernel stops.
int AaScan::PairRows(int Row, int VisLast)
{
    if (_Disable_Rops || (Path.FillRule == 1 && Act[0].Winding + Act[1].Winding != 0))
        return Row;
    long long Last = std::min((long long)VisLast, ((long long)PathAay2 - 3) >> 2);
    Last = std::min(Last, ((long long)NextRetire - 4) >> 2);
    if (Head < Waiting)
        Last = std::min(Last, ((long long)Wait[Head].Aay1 - 4) >> 2);
    // A run of one row would pay for its counts twice (the kernel's and
    // PairCover's): such a row, and one before a block of repeated rows
    // (a box's first inner row), is left to the row loop.
    if (Last <= Row || Vec().SameTableRows(Act, 2, 4 * (Row + 1)))
        return Row;
    PairRowsJob J;
    J.T0 = TableRow(Act[0], Row);
    J.T1 = TableRow(Act[1], Row);
    J.Lo = Lo;
    J.Hi = Hi;
    J.Base = QuarterBase;
    J.End = QuarterEnd;
    J.Row = Row;
    J.Last = (int)Last;
    J.Dy = F.Dy;
    J.Row0 = (*F.Surface)[0];
    J.Stride = (size_t)F.Surface->GetRowStep();
    J.SpanOffset = (size_t)F.PixelBytes * F.First;
    J.Length = F.Length;
    if (F.Solid)
    {
        J.Full = F.Solid->Full;
        J.Linear = 0;
        J.AlphaLut = F.Solid->AlphaLut;
        J.Div = F.Solid->Div;
    }
    else
    {
        J.Full = 0;
        J.Linear = F.Linear;
        J.AlphaLut = F.Linear->AlphaLut;
        J.Div = F.Linear->Div;
    }
    const int Done = Vec().PairRows(J);
    if (!Done)
        return Row;
    // After a run that ends the visible rows or the path, or is followed
    // only by the path's empty last sub-scanline (see Run), nothing reads
    // the state below.
    const long long Next = 4LL * (Row + Done);
    if (Row + Done > VisLast || Next > PathAay2 || (Next == PathAay2 && LastStepEmpty((int)Next)))
        return Row + Done;
    SetRowQuarters(Act[0], J.a);
    SetRowQuarters(Act[1], J.b);
    // (The last row coloured is of PairRowBounds' kind.)
    PairBounds Bounds = {};
    PairRowBounds(J.a, J.b, Bounds);
    PairCover(Bounds, J.a, J.b);
    return Row + Done;
}

// The rows of a chain's table from t on, at most n, that each equal the
// row before (t[-4] .. t[-1] for the first), four crossings a row: the
// plain form of the kernel SameTableRun.
static long long PlainSameTableRun(const double *t, long long n)
{
    long long r = 0;
    for (; r < n; r++, t += 4)
    {
        if (!(t[0] == t[-4] && t[1] == t[-3] && t[2] == t[-2] && t[3] == t[-1]))
            break;
    }
    return r;
}

// The last row of the block First, First + 1, ... in which every row is
// quiet (QuietRow) and its chains' table rows equal the row before
// (SameTableRows), at most VisLast and inside the path (First - 1 when
// First is not such a row). Nothing changes between such rows (no chain
// starts or stops, no brush call intervenes), so each test is monotone in
// the row: the quiet row's bounds come from NextRetire, the next waiting
// chain and PathAay2 at once, and each chain's table is compared from row
// First on until its first row that differs from the one before. The
// same block as the row-by-row checks, which end at the first row failing
// one of them.
int AaScan::RepeatLast(int First, int VisLast) const
{
    if (Unsorted || _Disable_ActiveList || _Disable_XSort || _Disable_Alpha)
        return First - 1;
    // Quiet: 4 Last + 3 <= PathAay2, 4 Last + 3 < NextRetire and 4 Last + 3 <
    // the next waiting chain's Aay1 (floor divisions).
    long long Last = std::min((long long)VisLast, ((long long)PathAay2 - 3) >> 2);
    Last = std::min(Last, ((long long)NextRetire - 4) >> 2);
    if (Head < Waiting)
        Last = std::min(Last, ((long long)Wait[Head].Aay1 - 4) >> 2);
    const VecKernels &K = Vec();
    for (int k = 0; k < Active && Last >= First; k++)
    {
        const ScanEdge &e = Act[k];
        // Table index of row r's first crossing: 4 r + Off (inside the
        // table for every row the chain is active on, Admit).
        const long long i0 = 4LL * First + e.Off;
        if (i0 < 4)
            return First - 1;
        Last = First - 1 + K.SameTableRun(e.Tab + i0, Last - First + 1);
    }
    return (int)std::max(Last, (long long)First - 1);
}

// The rows from Sub on that repeat the row just handed over (see Repeat in
// Run), for a solid brush or a linear brush of one colour per row whose
// rows the fill colours itself: each is quiet and its chains' table rows
// equal the row before, so it keeps the counts, window and full run of that
// row, and the main loop would do nothing for it but these checks and the
// hand-off. Here the window's parts are set up once, the block of such
// rows is found at once (RepeatLast) and coloured in one call (the store
// of its runs, StoreRows, or FillRows, a linear row its own colour); only
// a block whose surface rows do not follow one another goes row by row.
// The first row that is not such a repeat is left to the main loop (which
// quantizes it when its tables differ). Returns the next sub-scanline.
int AaScan::RepeatRows(int Sub, int VisLast)
{
    int Lo = std::max(F.CovLo, 0) & ~7, Hi = std::min(F.CovHi, F.Length);
    const bool Empty = F.Length <= 0 || Lo >= Hi;
    int FLo = std::max(F.FullLo, Lo), FHi = std::min(F.FullHi, Hi);
    if (FLo >= FHi)
        FLo = FHi = Lo;
    const bool Whole = !Empty && F.Solid && F.Solid->StoresWholeRow(Lo, Hi, FLo, FHi);
    // (Sub is 4 (Row + 1) after a quiet row.)
    const int First = Sub >> 2, Last = RepeatLast(First, VisLast);
    if (Last < First)
        return Sub;
    Sub = 4 * Last + 4;
    if (_Disable_Rops || Empty)
        return Sub;
    // Surface rows step by one from path row to path row, except where Row
    // + Dy passes 0 (two rows truncate to surface row 0, the first visible
    // row and the next, which the block follows): when the block's ends are
    // as many rows apart in both, its surface rows are S0 .. S1, all of them
    // inside the surface when both ends are, and the block is coloured in
    // one call.
    const int S0 = F.SurfaceRow(First), S1 = F.SurfaceRow(Last);
    uint8_t *Addr0 = (*F.Surface)[S0];
    if (Addr0 && S1 - S0 == Last - First && (*F.Surface)[S1])
    {
        uint8_t *Span = Addr0 + (size_t)F.PixelBytes * F.First;
        const size_t Step = (size_t)F.Surface->GetRowStep();
        if (Whole)
            F.Solid->StoreRows(Span, Step, Last - First + 1, Lo, Hi);
        else if (F.Solid)
            F.Solid->FillRows(Span, Step, Last - First + 1, F.Cover, Lo, Hi, FLo, FHi);
        else
            F.Linear->FillRows(Span, Step, Last - First + 1, S0, F.Dy, F.Cover, Lo, Hi, FLo, FHi);
        return Sub;
    }
    for (int Row = First; Row <= Last; Row++)
    {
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
    const bool Fused = Counting && PairRowsFit();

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
        // A shape's first row whose two chains both start on its first
        // sub-scanline: they are activated first (as that sub-scanline's
        // step would activate them), so that the row can be quiet. With two
        // chains the row takes no plane either way.
        if (Counting && Active == 0 && Sub == 4 * Row && 4 * Row + 3 <= PathAay2 && PairStartsAt(Sub))
            Step(Sub);
        // The path's last sub-scanline, when every chain still active stops
        // there and none starts (a shape whose bottom lies on a whole row):
        // its step retires them all before anything is counted, so the row
        // is empty, and an empty row of a solid or linear fill is handed
        // over as nothing. Only the step is taken (EmptyLastStep: the chains
        // stop as they would); the coverage row is left as the row before
        // left it (it is not read again in this fill).
        if (Sub == PathAay2 && Counting && (F.Solid || F.Linear) && EmptyLastStep(Sub))
        {
            Sub++;
            break;
        }
        int RowEnd = std::min(4 * Row + 3, PathAay2);
        bool Quiet = Counting && Sub == 4 * Row && RowEnd == 4 * Row + 3 && QuietRow(Row);
        // A run of fused two-chain rows, unless this row repeats the one
        // before (the block of repeated rows takes it): it leaves the state
        // of a quiet row that kept the active array.
        if (Quiet && Active == 2 && Fused && !(Repeatable && Version == Kept && Vec().SameTableRows(Act, 2, 4 * Row)))
        {
            const int Next = PairRows(Row, VisLast);
            if (Next > Row)
            {
                Sub = 4 * Next;
                Repeatable = true;
                Kept = Version;
                continue;
            }
        }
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
                Same &= !QuantizeChains(Act, Active, Same);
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
            if (!(Quiet && QuietPairRow(Row)))
            {
                // The switches cannot change within the row.
                bool Plane = Counting && !_Disable_ActiveList && !_Disable_XSort && !_Disable_Alpha && PlanePays();
                F.ClearCover();
                RowCounts Counts(F.Cover, F.Ends);
                if (Plane && Sub == 4 * Row && RowEnd == 4 * Row + 3 && PlaneWholeRow(Row))
                    Sub = RowEnd + 1;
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
                // The plane's counts land anywhere in the row: the full run
                // is the one the plane's walk found, if any.
                int PlaneFull[2];
                const bool PlaneCounted = PlaneRow(Counts, PlaneFull);
                F.CovLo = Counts.Lo;
                F.CovHi = Counts.Hi;
                F.FullLo = PlaneCounted ? PlaneFull[0] : Counts.FullLo;
                F.FullHi = PlaneCounted ? PlaneFull[1] : Counts.FullHi;
            }
            Sub = RowEnd + 1;
            Repeatable = Quiet && Version == Before;
            Kept = Version;
        }
        QuantRow = INT_MIN;
        if (!_Disable_Rops && !Handed)
            F.HandOff(Brush, Row);
        Handed = false;
        if (SameTables && (F.Solid || F.Linear))
            Sub = RepeatRows(Sub, VisLast);
    }
    if (Sub <= PathAay2)
        Skip(Sub, PathAay2 + 1);
    for (int k = 0; k < Active; k++)
        Stop(Act[k]);
}


}  // namespace
