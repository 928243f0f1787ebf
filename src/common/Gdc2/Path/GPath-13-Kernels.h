// Vector kernels shared by the brushes: pixel loads and stores, the span
// walk over runs of one count, the run stores and the solid pixel. The
// kernels written against the vector layer (GPath-13-KernelsVec.h) are
// compiled once per level, with their plain forms and the table of each
// level, Vec(), by GPath-13-KernelLevels.cpp at the end of the unit.
//
// Units: pixels of 4 bytes B, G, R, A; coverage counts 0..16.
// Invariants: every vector form writes the bytes the plain form writes; the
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

// The vector kernel first (32 entries a step), then one entry at a time.
static bool DivTableMatchesFormula(const uint8_t *Div)
{
    int n = Vec().DivTableEntries(Div, kDivEntries);
    if (n < 0)
        return false;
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


// Stretches of at least this many counts from an empty or a full group on
// are searched by the vector kernel SameGroups, and runs at least this long
// are stored by the vector run stores.
static const int kWideMinRun = 32;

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
// Pixel(i)". The empty and full groups that follow an empty or a full group
// are found by the vector kernel SameGroups.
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
            if (Length - i >= kWideMinRun)
            {
                i += Vec().SameGroups(Count + i, Length - i, 0);
                continue;
            }
            i += 8;
            continue;
        }
        if (FullRuns && Counts == kEightFullCounts)
        {
            int n = 8;
            if (Length - i >= kWideMinRun)
                n = Vec().SameGroups(Count + i, Length - i, kFullCount);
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


// Stores v into n pixels from Addr, n a multiple of 8; eight at a time, so
// that each group becomes a few wide stores.
static inline void StoreRun(uint8_t *Addr, int n, uint32_t v)
{
    if (n >= kWideMinRun)
    {
        Vec().StoreRun(Addr, (size_t)n, v);
        return;
    }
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
    if (n >= kWideMinRun)
    {
        Vec().StoreRunKeepAlpha(Addr, (size_t)n, Rgb);
        return;
    }
    for (int g = 0; g < n; g += 8, Addr += 32)
    {
        for (int j = 0; j < 8; j++)
            StorePixel(Addr + 4 * j, (LoadPixel(Addr + 4 * j) & 0xFF000000u) | Rgb);
    }
}

// StoreRunKeepAlpha for any n >= 0: from eight pixels on by the vector
// kernel as one run (the ends overlapping), else one by one.
static inline void StoreRunKeepAlphaAny(uint8_t *Addr, int n, uint32_t Rgb)
{
    if (n >= 8)
    {
        Vec().StoreRunKeepAlpha(Addr, (size_t)n, Rgb);
        return;
    }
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



// The ramp colour blend of one colour c into every covered pixel of a span
// (a linear span along which the position does not change, or a radial span
// of zero radius). Fully covered runs of an opaque c become masked stores.
// Mixed groups are blended eight at a time by the vector kernel when Blend8
// holds (the terms of the eight-pixel forms).
static void BlendConstantSpan(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t c, const uint8_t *AlphaLut,
                              const uint8_t *Div, bool Blend8)
{
    const bool FullRuns = Div[AlphaLut[kFullCount] * (int)(c >> 24)] == 255;
    const uint32_t Rgb = c & 0x00FFFFFFu;
    auto Pixel = [=](int i) {
        if (Count[i])
            BlendRampColour(Addr + 4 * (size_t)i, c, AlphaLut[Count[i]], Div);
    };
    if (Blend8 && Length >= 8)
    {
        Vec().ConstantSpan(Addr, Count, Length, c, AlphaLut, Div, FullRuns);
        return;
    }
    WalkSpan(
        Count, Length, FullRuns, [=](int i, int n) { StoreRunKeepAlpha(Addr + 4 * (size_t)i, n, Rgb); }, Pixel);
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

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

#endif
