// The vector kernels once per level, their plain forms and the table of
// each level (Vec, declared in GPath-Internal.h with the level itself).
// Included last by GPath.cpp, so that the kernels may use what any stage
// defines (the scan's ScanEdge, the chains' SegmentLine, the brushes'
// pixel blends). Each level's kernels lie in a namespace of their own
// (VecBase, VecAvx2, VecAvx512) and carry the level's target: nothing
// compiled for a wider level is reached unless the processor has it.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

// The instruction sets a level's kernels are compiled for (GPATH_VEC_LEVEL,
// read by GPath-Vec.h).
#define GPATH_VEC_SSE2 1
#define GPATH_VEC_AVX2 2
#define GPATH_VEC_AVX512 3
#define GPATH_VEC_NEON 4

// Plain forms: what each kernel of GPath-13-KernelsVec.h gives, one pixel, count
// or crossing at a time.
static void PlainSolidSpan(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t Full, int Alpha8,
                           const uint8_t *AlphaLut, const uint8_t *Div)
{
    for (int i = 0; i < Length; i++)
    {
        if (Count[i])
            SolidPixel(Addr + 4 * (size_t)i, AlphaLut[Count[i]], Full, Alpha8, Div);
    }
}

static void PlainConstantSpan(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t c, const uint8_t *AlphaLut,
                              const uint8_t *Div, bool)
{
    for (int i = 0; i < Length; i++)
    {
        if (Count[i])
            BlendRampColour(Addr + 4 * (size_t)i, c, AlphaLut[Count[i]], Div);
    }
}

// The caller blends the group pixel by pixel.
static bool PlainBlendRampColours8(uint8_t *, const uint8_t *, const uint32_t *)
{
    return false;
}

static void PlainStoreRun(uint8_t *Addr, size_t n, uint32_t v)
{
    for (size_t j = 0; j < n; j++)
        StorePixel(Addr + 4 * j, v);
}

static void PlainStoreRunKeepAlpha(uint8_t *Addr, size_t n, uint32_t Rgb)
{
    for (size_t j = 0; j < n; j++)
        StorePixel(Addr + 4 * j, (LoadPixel(Addr + 4 * j) & 0xFF000000u) | Rgb);
}

static int PlainSameGroups(const uint8_t *Count, int Length, uint8_t Value)
{
    const uint64_t Group8 = kEightFullCounts / kFullCount * Value;
    int n = 0;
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

static bool PlainSameTableRows(const ScanEdge *Act, int Active, int Offset)
{
    for (int k = 0; k < Active; k++)
    {
        if (Offset + Act[k].Off < 4)
            return false;
        const double *T = Act[k].Tab + (Offset + Act[k].Off);
        for (int s = 0; s < 4; s++)
        {
            if (!(T[s] == T[s - 4]))
                return false;
        }
    }
    return true;
}

// The caller computes every index one at a time.
static int PlainRadialIndices(double, double, double, int, int *)
{
    return 0;
}

// The callers mix and check every entry one at a time.
static int PlainMixRampEntries(uint32_t *, int, int, double, double, uint32_t, uint32_t)
{
    return 0;
}

static int PlainDivTableEntries(const uint8_t *, int)
{
    return 0;
}

static int PlainChainEndRun(const GPointF *P, int i, int l, bool Up)
{
    return ChainEnd(P, i, l, Up);
}

// The caller takes the plain ChainBounds.
static int PlainChainBoundsOf(const double *, int, double &, double &, double &, double &)
{
    return -1;
}

// The caller blends the eight pixels one by one.
static bool PlainBlendEdges8(uint8_t *, const uint8_t *, int, int, uint32_t)
{
    return false;
}

// Block stores: the repeated rows' block, row by row.
static void PlainStoreRows(uint8_t *Addr, size_t Step, int Rows, size_t n, uint32_t v)
{
    for (int r = 0; r < Rows; r++, Addr += Step)
        PlainStoreRun(Addr, n, v);
}

// The rows of a solid fill, or of a linear one of one colour a row, in which
// the same two chains stay active, quiet and in order (PairRowsJob), one
// crossing and one pixel at a time: each
// row's crossings quantized as PlainQuantizeChains quantizes them, its
// edge units' pixels blended by their counts (PairRowLayout), the run
// between stored. Ends before the first row that is not of that kind.
static int PlainPairRows(PairRowsJob &J)
{
    const double *T0 = J.T0, *T1 = J.T1;
    const int Alpha8 = (int)(J.Full >> 24);
    // A pixel of count c: the solid blend of Full, or the ramp colour's.
    auto Blend = [&J, Alpha8](uint8_t *Addr, int c, uint32_t Colour) {
        if (J.Linear)
            BlendRampColour(Addr, Colour, J.AlphaLut[c], J.Div);
        else
            SolidPixel(Addr, J.AlphaLut[c], J.Full, Alpha8, J.Div);
    };
    auto Quantize = [&J](double v) {
        double X = v > J.Lo ? v : J.Lo;
        X = X > J.Hi ? J.Hi : X;
        int q = QuarterIndex(X) - J.Base;
        q = q < 0 ? 0 : q;
        return q > J.End ? J.End : q;
    };
    int Row = J.Row;
    for (; Row <= J.Last; Row++, T0 += 4, T1 += 4)
    {
        const int SurfRow = (int)(Row + J.Dy);
        const uint32_t Colour = J.Linear ? J.Linear->RowColour((int)(SurfRow - J.Dy)) : J.Full;
        if (J.Linear && J.Div[J.AlphaLut[kFullCount] * (int)(Colour >> 24)] != 255)
            break;
        int a[4], b[4];
        for (int s = 0; s < 4; s++)
        {
            a[s] = Quantize(T0[s]);
            b[s] = Quantize(T1[s]);
        }
        PairBounds B;
        PairLayout P;
        if (!PairRowBounds(a, b, B) || !PairRowLayout(B, J.Length, P))
            break;
        uint8_t *Span = J.Row0 + (size_t)SurfRow * J.Stride + J.SpanOffset;
        for (int j = P.Lo; j < P.LeftEnd; j++)
        {
            int c = 0;
            for (int s = 0; s < 4; s++)
                c += std::min(std::max(4 * (j + 1) - a[s], 0), 4);
            if (c)
                Blend(Span + 4 * (size_t)j, c, Colour);
        }
        for (int j = P.RightStart; j < P.RightStart + 4 * P.Right; j++)
        {
            int c = 0;
            for (int s = 0; s < 4; s++)
                c += std::min(std::max(b[s] - 4 * j, 0), 4);
            if (c)
                Blend(Span + 4 * (size_t)j, c, Colour);
        }
        for (int j = P.LeftEnd; j < P.RightStart; j++)
        {
            uint8_t *Addr = Span + 4 * (size_t)j;
            StorePixel(Addr, J.Linear ? (LoadPixel(Addr) & 0xFF000000u) | (Colour & 0x00FFFFFFu) : J.Full);
        }
        memcpy(J.a, a, sizeof(a));
        memcpy(J.b, b, sizeof(b));
    }
    return Row - J.Row;
}

static const VecKernels kPlainKernels = {PlainSolidSpan,     PlainConstantSpan,      PlainBlendRampColours8,
                                         PlainStoreRun,      PlainStoreRunKeepAlpha, PlainSameGroups,
                                         PlainQuantizeChains, PlainSameTableRows,    PlainRadialIndices,
                                         PlainParityPlaneCounts, PlainWindingPlaneCounts, PlainWindingRowCounts,
                                         PlainMixRampEntries,    PlainDivTableEntries,    PlainChainEndRun,
                                         PlainChainBoundsOf,      PlainTableRuns,
                                         PlainClearSquare,       PlainRadialSpan,         PlainEdgeCounts,
                                         PlainSameTableRun,      PlainBlendEdges8,
                                         // Block stores
                                         PlainStoreRows,
                                         // Flattening
                                         PlainTableRunsBounds,
                                         // Two-chain rows
                                         PlainPairRows,
                                         // The many-chain scan
                                         PlainFindStops};

// The kernels' loops are short and hot; where they start relative to a
// 32-byte fetch block changes the time of a long run by up to a quarter (the
// same instructions), so g++ aligns them, as it does the brush chapters'.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

#if defined(GPATH_VEC_X86) || defined(GPATH_VEC_ARM)
#define GPATH_VEC_NS VecBase
#if defined(GPATH_VEC_X86)
#define GPATH_VEC_LEVEL GPATH_VEC_SSE2
#else
#define GPATH_VEC_LEVEL GPATH_VEC_NEON
#endif
#include "GPath-13-KernelsVec.h"
#undef GPATH_VEC_NS
#undef GPATH_VEC_LEVEL
#endif

// The wider x86 levels: every function defined between push and pop (the
// kernels and the layer's operations) carries the level's target; what
// lies outside, inline functions of the headers included before included,
// is compiled for the build's own target, so it never holds instructions
// the processor may lack.
#if defined(GPATH_VEC_X86)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif
#define GPATH_VEC_NS VecAvx2
#define GPATH_VEC_LEVEL GPATH_VEC_AVX2
#include "GPath-13-KernelsVec.h"
#undef GPATH_VEC_NS
#undef GPATH_VEC_LEVEL
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,popcnt,avx512f,avx512bw,avx512vl,avx512dq"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,avx512f,avx512bw,avx512vl,avx512dq")
#endif
#define GPATH_VEC_NS VecAvx512
#define GPATH_VEC_LEVEL GPATH_VEC_AVX512
#include "GPath-13-KernelsVec.h"
#undef GPATH_VEC_NS
#undef GPATH_VEC_LEVEL
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

static const VecKernels &Vec()
{
#if defined(GPATH_VEC_X86)
    static const VecKernels *const kTables[] = {&kPlainKernels, &VecBase::kKernels, &VecAvx2::kKernels,
                                                &VecAvx512::kKernels};
#elif defined(GPATH_VEC_ARM)
    static const VecKernels *const kTables[] = {&kPlainKernels, &VecBase::kKernels};
#else
    static const VecKernels *const kTables[] = {&kPlainKernels};
#endif
    return *kTables[VecLevel()];
}
