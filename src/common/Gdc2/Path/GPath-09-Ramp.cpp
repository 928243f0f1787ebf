// Blend stops and the colour ramp of the gradient brushes: the stops copied
// and sorted, and expanded into 256 entries at every Start.
//
// Units: stop positions 0 (start) .. 1 (end); ramp entry i is the colour at
// position i / 256.
// Invariants: the ramp is the plain interpolation's to the bit, whichever
// form (memo, plain, the vector kernel MixRampEntries) builds it.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

// ---------------------------------------------------------------------------
// Blend stops and the colour ramp
// ---------------------------------------------------------------------------

// The size of a whole ramp (1 KiB) as the clear and the copies of it use
// it: hidden from the compiler, so that they go to the C library's memset
// and memcpy. With the size in view g++ expands them in line as string
// instructions (rep stosq, rep movsq), which take about three times as long
// as the library's vector loops (a clear and a copy measured at 29 ns
// against 9 ns), and every gradient brush does both.
static inline size_t RampBytes()
{
    size_t n = sizeof(((GBlendBrush *)0)->Lut);
    __asm__("" : "+r"(n));
    return n;
}

int StopCompare(GBlendStop *a, GBlendStop *b, int)
{
    return a->Pos > b->Pos ? 1 : -1;
}

GBlendBrush::GBlendBrush(int Count, GBlendStop *Stop) : StopCount(0), Stops(0), Base(0), IncX(0), IncY(0)
{
    memset(Lut, 0, RampBytes());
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
        else
            CountSkippedStep();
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

// Entries From .. To - 1, which all interpolate between the same two stops
// at PosA and PosB: t = TruncSat((i / 256 - PosA) / (PosB - PosA) * 255),
// entry i the mix of the two colours at t: eight at a time by the vector
// kernel MixRampEntries (the same t, the mix of MixStops). t lies in
// 0 .. 255 (see GBlendBrush::Start); a run with any other t, and the last
// entries, are mixed by MixStops itself.
static void MixRampRun(uint32_t *Lut, int From, int To, double PosA, double PosB, uint32_t ColourA, uint32_t ColourB)
{
    const double Den = PosB - PosA;
    const uint64_t SpreadA = SpreadChannels(ColourA), SpreadB = SpreadChannels(ColourB);
    int i = From;
    if (To - From >= 8)
        i += Vec().MixRampEntries(Lut, From, To, PosA, Den, ColourA, ColourB);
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
// (RampMemo, kMemoStops and kMemoRamps: the thread's record, GPath-Internal.h.)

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
    ThreadRecord *t = ThisThread();
    if (n > kMemoStops || !t)
        return false;
    for (const RampMemo::Entry &e : t->Ramps.Ramps)
    {
        if (SameStops(e, Stops, n))
        {
            static_assert(sizeof(e.Lut) == sizeof(((GBlendBrush *)0)->Lut), "a kept ramp is a brush's ramp");
            memcpy(Lut, e.Lut, RampBytes());
            return true;
        }
    }
    return false;
}

static void KeepRamp(const GBlendStop *Stops, int n, const uint32_t *Lut)
{
    ThreadRecord *t = ThisThread();
    if (n > kMemoStops || !t)
        return;
    RampMemo &m = t->Ramps;
    RampMemo::Entry &e = m.Ramps[m.Next];
    m.Next = (m.Next + 1) % kMemoRamps;
    e.Count = n;
    for (int i = 0; i < n; i++)
    {
        e.Pos[i] = PosBits(Stops[i].Pos);
        e.Colour[i] = Stops[i].Colour;
    }
    memcpy(e.Lut, Lut, RampBytes());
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
        {
            CountSkippedStep();
            return false;
        }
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


#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
