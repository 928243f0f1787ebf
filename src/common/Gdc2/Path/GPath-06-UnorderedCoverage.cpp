// Coverage without ordering the crossings: rows with many crossings are
// counted through a plane of quarter positions and a prefix over it
// (parity for even-odd, winding sums for non-zero), one balanced
// sub-scanline or one row of four at a time.
//
// Units: one byte per quarter position (even-odd), four per quarter
// position (the non-zero rule's interleaved plane of a row).
// Invariants: only balanced sub-scanlines come here, and the plane is 0
// outside a row before and after each walk.
#include "GPath-Internal.h"

namespace
{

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

// Under non-zero, the four sub-scanlines of a row go into one plane of four
// bytes per quarter position, byte 4 q + s for sub-scanline s, so that one
// walk of the row counts all four (a prefix sum per byte lane, each pixel's
// sixteen bytes holding its 4 x 4 cells); for spans up to kWindPlaneSpan
// pixels (GPath.h; 16 bytes per pixel). Wider spans walk one plane per
// sub-scanline.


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

// Set bits of the four-bit states 0 .. 15, state s in bits 4 s .. 4 s + 3.
const uint64_t kNibbleBits = 0x4332322132212110ull;

// The same, one state a byte.
alignas(16) const uint8_t kStateBitsTable[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Bit 7 of each byte of w set where that byte is not 0, the other bits 0.
static inline uint32_t NonZeroBytes(uint32_t w)
{
    return (((w & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | w) & 0x80808080u;
}

// Even-odd plane: pixels From .. To - 1 (To - From a multiple of 4), their
// quarter bytes Plane[4 From ..] holding toggle bits, all bytes before
// 4 From being 0. Adds each pixel's number of counted cells to Cover and
// clears the plane there. Full[0] .. Full[1] - 1 (empty: none) is the
// longest run of four-pixel steps from From in which no quarter holds a
// crossing and every sub-scanline counts: each of its pixels got 16.
static void ParityPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    Vec().ParityPlaneCounts(Plane, Cover, From, To, Full);
}

// The longest run of steps of four pixels with all their quarter bytes 0
// and State full (Run, Best: pixel runs; a step with some crossing ends
// the run).
static inline void TrackFullSteps(bool Empty, bool Full, int j, int &RunFrom, int *Best)
{
    if (!(Empty && Full))
    {
        RunFrom = j + 4;
        return;
    }
    if (j + 4 - RunFrom > Best[1] - Best[0])
    {
        Best[0] = RunFrom;
        Best[1] = j + 4;
    }
}

// The plain form of ParityPlaneCounts.
static void PlainParityPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    uint8_t State = 0;
    Full[0] = Full[1] = From;
    int RunFrom = From;
    for (int j = From; j < To; j += 4)
    {
        bool Empty = true;
        for (int q = 4 * j; q < 4 * j + 16; q++)
        {
            Empty &= Plane[q] == 0;
            State ^= Plane[q];
            Plane[q] = 0;
            Cover[q >> 2] = (uint8_t)(Cover[q >> 2] + ((State & 1) + ((State >> 1) & 1) + ((State >> 2) & 1) + (State >> 3)));
        }
        TrackFullSteps(Empty, State == 15, j, RunFrom, Full);
    }
}

// Non-zero plane of one sub-scanline: as ParityPlaneCounts, the bytes
// holding winding sums, a quarter counted where the prefix sum is not 0.
static void WindingPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To)
{
    Vec().WindingPlaneCounts(Plane, Cover, From, To);
}

// The plain form of WindingPlaneCounts.
static void PlainWindingPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To)
{
    uint8_t Sum = 0;
    for (int q = 4 * From; q < 4 * To; q++)
    {
        Sum = (uint8_t)(Sum + Plane[q]);
        Plane[q] = 0;
        Cover[q >> 2] = (uint8_t)(Cover[q >> 2] + (Sum != 0));
    }
}


// The interleaved non-zero plane of a row (see kWindPlaneSpan): pixels From
// .. To - 1 (To - From a multiple of 4), their bytes Plane[16 From ..] holding winding
// sums, byte 4 q + s for sub-scanline s at quarter q, all bytes before 16
// From being 0. Adds each pixel's number of cells whose prefix sum (per
// sub-scanline, modulo 256) is not 0 to Cover and clears the plane there.
// Full as for ParityPlaneCounts: steps without a crossing in which all
// four sums are not 0.
static void WindingRowCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    Vec().WindingRowCounts(Plane, Cover, From, To, Full);
}

// The plain form of WindingRowCounts.
static void PlainWindingRowCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    uint8_t Sum[4] = {0, 0, 0, 0};
    Full[0] = Full[1] = From;
    int RunFrom = From;
    for (int j = From; j < To; j += 4)
    {
        bool Empty = true;
        for (int q = 4 * j; q < 4 * j + 16; q++)
        {
            for (int s = 0; s < 4; s++)
            {
                Empty &= Plane[4 * (size_t)q + s] == 0;
                Sum[s] = (uint8_t)(Sum[s] + Plane[4 * (size_t)q + s]);
                Plane[4 * (size_t)q + s] = 0;
                Cover[q >> 2] = (uint8_t)(Cover[q >> 2] + (Sum[s] != 0));
            }
        }
        TrackFullSteps(Empty, Sum[0] && Sum[1] && Sum[2] && Sum[3], j, RunFrom, Full);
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

// The indices k of Stop[0 .. n - 1] (the active chains' Aay2) with
// Stop[k] <= End, ascending, into Stops; returns their number, and the
// smallest of the others in Next (INT_MAX: none). The plain form of the
// kernel FindStops (GPath-13-KernelsVec.h).
static int PlainFindStops(const int *Stop, int n, int End, int *Stops, int &Next)
{
    int Stopping = 0, Least = INT_MAX;
    for (int k = 0; k < n; k++)
    {
        const int a = Stop[k];
        if (a <= End)
            Stops[Stopping++] = k;
        else
            Least = std::min(Least, a);
    }
    Next = Least;
    return Stopping;
}

// A row whose four sub-scanlines are all balanced, counted through the
// plane at once, chains that start or stop in it included: the even-odd
// plane, or the interleaved non-zero one. The single steps would append the
// row's starting chains (Wait order, Aay1 within the row) and drop each
// chain on the sub-scanline equal to its Aay2, putting each sub-scanline's
// active chains into the plane; here every chain active on some
// sub-scanline of the row goes in for all four, those that start or stop
// inside the row are then taken out again on the sub-scanlines where they
// are not active (toggled again, or their winding subtracted: the plane's
// sums are free of order), and the array is compacted once at the row's
// end. The array, its order, the windings' sum and NextRetire end as the
// single steps leave them, so the rows after it see the same state.
// Only for rows entered on their first sub-scanline and left after their
// last, and only when no chain stops before it starts (Backward: those are
// reported by the single steps). False, with nothing changed, when the row
// is not of that kind or one of its sub-scanlines is unbalanced.
bool AaScan::PlaneWholeRow(int Row)
{
    const bool EvenOdd = Path.FillRule != 1;
    if (Backward || (!EvenOdd && !F.WindPlane))
        return false;
    const int Top = 4 * Row, End = Top + 3;
    if (NextRetire < Top)
        return false;
    // The starting chains, Wait[Head .. Last).
    while (Head < Waiting && Wait[Head].Aay1 < Top)
        Head++;
    int Last = Head;
    while (Last < Waiting && Wait[Last].Aay1 <= End)
        Last++;
    // Active chains and windings' sum on each sub-scanline of the row.
    int Count[4], Wind[4];
    for (int s = 0; s < 4; s++)
    {
        Count[s] = Active;
        Wind[s] = WindSum;
    }
    // The chains that stop in the row: their indices kept in the dead
    // waiting entries (Head >= Active, see SortActive).
    int *Stops = (int *)(void *)Wait;
    int Stopping = 0;
    // The smallest Aay2 of the chains that stay.
    int Next = NextRetire;
    // ActStop holds the active chains' Aay2 when nothing but this function
    // changed the array since it last left it; it is made afresh when the
    // row needs it, and kept from then on.
    bool Synced = StopVersion == Version;
    if (NextRetire <= End)
    {
        if (!Synced)
        {
            for (int k = 0; k < Active; k++)
                ActStop[k] = Act[k].Aay2;
            Synced = true;
        }
        Stopping = Vec().FindStops(ActStop, Active, End, Stops, Next);
        for (int i = 0; i < Stopping; i++)
        {
            const ScanEdge &e = Act[Stops[i]];
            for (int s = e.Aay2 - Top; s < 4; s++)
            {
                Count[s]--;
                Wind[s] -= e.Winding;
            }
        }
    }
    for (int i = Head; i < Last; i++)
    {
        const ScanEdge &e = Wait[i];
        for (int s = e.Aay1 - Top; s < 4 && Top + s < e.Aay2; s++)
        {
            Count[s]++;
            Wind[s] += e.Winding;
        }
    }
    bool Any = false;
    for (int s = 0; s < 4; s++)
    {
        if (EvenOdd ? (Count[s] & 1) != 0 : Count[s] > kPlaneWinding || Wind[s] != 0)
            return false;
        Any |= Count[s] > 0;
    }
    // Activation: appended and quantized as on their first sub-scanline.
    const int Old = Active;
    for (int i = Head; i < Last; i++)
        Act[Active++] = Wait[i];
    Head = Last;
    if (Synced)
    {
        for (int k = Old; k < Active; k++)
            ActStop[k] = Act[k].Aay2;
    }
    if (Active > Old)
    {
        Version++;
        QuantizeChains(Act + Old, Active - Old);
    }
    if (Any)
    {
        if (EvenOdd)
            PlaneToggles(Old, Stops, Stopping);
        else
            WindingAdds(Old, Stops, Stopping);
    }
    // Retirement on the row's last sub-scanline: every chain with Aay2 <=
    // End leaves, the others keep their order. The runs between the
    // stopping chains move down at once (an entry is stopped before any
    // run is moved over it), then the row's starting chains one by one.
    if (Stopping > 0 || Active > Old)
    {
        Version++;
        int To = Stopping > 0 ? Stops[0] : Old;
        for (int i = 0; i < Stopping; i++)
        {
            Stop(Act[Stops[i]]);
            const int From = Stops[i] + 1, Until = i + 1 < Stopping ? Stops[i + 1] : Old;
            if (Until > From)
            {
                // Whole runs of records at once (they are plain data): far
                // fewer stores than record by record.
                if (Synced)
                    memmove(ActStop + To, ActStop + From, (size_t)(Until - From) * sizeof(int));
                memmove(Act + To, Act + From, (size_t)(Until - From) * sizeof(ScanEdge));
                To += Until - From;
            }
        }
        for (int k = Old; k < Active; k++)
        {
            ScanEdge &e = Act[k];
            if (e.Aay2 <= End)
            {
                Stop(e);
                continue;
            }
            Next = std::min(Next, e.Aay2);
            if (To != k)
            {
                Act[To] = e;
                ActStop[To] = e.Aay2;
            }
            To++;
        }
        Active = To;
        NextRetire = Next;
    }
    if (Synced)
        StopVersion = Version;
    WindSum = Wind[3];
    return true;
}

// The even-odd plane of PlaneWholeRow: Act[0 .. Active - 1] toggled on all
// four sub-scanlines, then those of Stops (indices below Old) and of the
// chains from Old on toggled again where they are not active.
void AaScan::PlaneToggles(int Old, const int *Stops, int Stopping)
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
    const int Top = 4 * QuantRow;
    for (int i = 0; i < Stopping; i++)
    {
        const ScanEdge &e = E[Stops[i]];
        for (int s = e.Aay2 - Top; s < 4; s++)
            Plane[e.RowQuarter[s]] ^= (uint8_t)(1u << s);
    }
    for (int k = Old; k < n; k++)
    {
        const ScanEdge &e = E[k];
        for (int s = 0; s < 4; s++)
        {
            if (Top + s < e.Aay1 || Top + s >= e.Aay2)
                Plane[e.RowQuarter[s]] ^= (uint8_t)(1u << s);
        }
    }
    PlaneUsed = true;
}

// The interleaved non-zero plane of PlaneWholeRow, as PlaneToggles with
// each chain's winding added and subtracted again.
void AaScan::WindingAdds(int Old, const int *Stops, int Stopping)
{
    if (!F.WindPlaneReady)
    {
        memset(F.WindPlane, 0, 16 * ((size_t)F.Length + 8));
        F.WindPlaneReady = true;
    }
    uint8_t *Lane = F.WindPlane;
    const int n = Active;
    const ScanEdge *E = Act;
    for (int k = 0; k < n; k++)
    {
        const int *q = E[k].RowQuarter;
        const uint8_t w = (uint8_t)E[k].Winding;
        Lane[4 * (size_t)q[0]] = (uint8_t)(Lane[4 * (size_t)q[0]] + w);
        Lane[4 * (size_t)q[1] + 1] = (uint8_t)(Lane[4 * (size_t)q[1] + 1] + w);
        Lane[4 * (size_t)q[2] + 2] = (uint8_t)(Lane[4 * (size_t)q[2] + 2] + w);
        Lane[4 * (size_t)q[3] + 3] = (uint8_t)(Lane[4 * (size_t)q[3] + 3] + w);
    }
    const int Top = 4 * QuantRow;
    for (int i = 0; i < Stopping; i++)
    {
        const ScanEdge &e = E[Stops[i]];
        for (int s = e.Aay2 - Top; s < 4; s++)
            Lane[4 * (size_t)e.RowQuarter[s] + s] = (uint8_t)(Lane[4 * (size_t)e.RowQuarter[s] + s] - e.Winding);
    }
    for (int k = Old; k < n; k++)
    {
        const ScanEdge &e = E[k];
        for (int s = 0; s < 4; s++)
        {
            if (Top + s < e.Aay1 || Top + s >= e.Aay2)
                Lane[4 * (size_t)e.RowQuarter[s] + s] = (uint8_t)(Lane[4 * (size_t)e.RowQuarter[s] + s] - e.Winding);
        }
    }
    WindUsed = true;
}

// The planes' counts of the row, after the row's ordered counts; true when
// a plane counted. When the planes hold all of the row's counts (nothing
// was added to Row before), Full is their full run (see
// ParityPlaneCounts), else empty.
bool AaScan::PlaneRow(RowCounts &Row, int *Full)
{
    Full[0] = Full[1] = 0;
    if (!PlaneUsed && !WindUsed)
        return false;
    const bool Alone = Row.Lo == INT_MAX;
    int Run[2];
    int From = RowQLo >> 2, To = From + ((((RowQHi >> 2) + 1 - From) + 3) & ~3);
    if (WindUsed)
        WindingRowCounts(F.WindPlane, F.Cover, From, To, Run);
    else
        ParityPlaneCounts((uint8_t *)F.Ends, F.Cover, From, To, Run);
    Row.Lo = std::min(Row.Lo, From);
    Row.Hi = std::max(Row.Hi, (RowQHi >> 2) + 1);
    WindUsed = false;
    PlaneUsed = false;
    if (Alone)
    {
        Full[0] = Run[0];
        Full[1] = Run[1];
    }
    return true;
}

}  // namespace
