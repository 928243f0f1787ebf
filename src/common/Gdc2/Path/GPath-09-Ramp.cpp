// Blend stops and the colour ramp of the gradient brushes: the stops copied
// and sorted, and expanded into 256 entries at every Start.
//
// Units: stop positions 0 (start) .. 1 (end); ramp entry i is the colour at
// position i / 256.
// Invariants: the ramp is the plain interpolation's to the bit, whichever
// form (memo, SSE2, AVX2) builds it.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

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
            memcpy(Lut, e.Lut, sizeof(e.Lut));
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
