// Vector kernels shared by the brushes: pixel loads and stores, the
// eight-pixel blends (SSE2 and AVX2 forms beside their plain ones), the span
// walk over runs of one count, and the run stores.
//
// Units: pixels of 4 bytes B, G, R, A; coverage counts 0..16.
// Invariants: every wide form writes the bytes the plain form writes; the
// forms that divide by 255 without the host's table are taken only while
// the table holds exactly the truncated quotients (DivTableTruncates).
// Included by the brush chapters and the per-fill set-up.
#ifndef GPATH_KERNELS_H
#define GPATH_KERNELS_H

#include "GPath-Internal.h"

// The brushes' run loops are short and hot; where they start relative to a
// 32-byte fetch block changes the time of a long solid run by up to a
// quarter (the same instructions), so g++ aligns the loops of the brush
// chapters and of these kernels.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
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
// The last table's verdict is kept in the thread's record.
static bool DivTableTruncates(const uint8_t *Div)
{
    ThreadRecord *t = ThisThreadIfAny();
    if (!t)
        return DivTableMatchesFormula(Div);
    DivTableMemo &m = t->Div;
    if (Div != m.Checked)
    {
        m.Truncates = DivTableMatchesFormula(Div);
        m.Checked = Div;
    }
    return m.Truncates;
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


#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

#endif
