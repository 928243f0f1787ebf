// GBrush and the solid brush: the span-colouring interface, the coverage
// alpha table, and one colour blended "over" the pixels.
//
// Units: coverage counts 0..16, coverage alphas 0..255, colours 0xAARRGGBB;
// pixels are 4 bytes B, G, R, A.
// Invariants: pixels with count 0 and surfaces of any depth but 32 are left
// untouched; every wide form gives the bytes of the plain one.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

// Brushes
// =======
//
// In:  per fill, one Start(args) and then one GRopArgs span per pixel row:
//      Length pixels of a 32-bit surface from Pixel (4 bytes each: B, G, R,
//      A), a coverage count 0..16 per pixel in Cover, and the path
//      coordinates (x, y) of the span's first pixel.
// Out: every pixel with a non-zero count, blended with the brush's colour
//      through the host's divide-by-255 table D (D(n) is n / 255 as a byte,
//      n = 0 .. 255 * 255). Pixels with count 0, spans with Length <= 0 and
//      surfaces of any depth but 32 are left untouched.
// Keeps: a gradient brush rebuilds its 256-entry ramp (and the linear brush
//      its position formula) in every Start; Rop keeps nothing.
//
// Counts and alphas are kept apart: a count (0..16) becomes a coverage alpha
// (0..255) through AlphaLut, and only alphas meet the divide table.
//
// The solid brush premultiplies its colour once per span and also blends the
// pixel's alpha byte ("over"); the gradient brushes weight the ramp colour by
// k = D(coverage alpha * colour alpha) and never write the alpha byte.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

// ---------------------------------------------------------------------------
// GBrush
// ---------------------------------------------------------------------------

// AlphaLut holds zeros until a concrete brush fills it with MakeAlphaLut.
GBrush::GBrush() : InFill(false)
{
    memset(AlphaLut, 0, sizeof(AlphaLut));
}

bool GBrush::Start(GRopArgs &)
{
    return true;
}

int GBrush::Alpha()
{
    return 255;
}

GBrush::~GBrush()
{
}

// Entry i = i * 255 / 16, truncated: 0, 15, 31, ..., 239, 255 for counts 0 to
// 16. Counts stop at 16, so entries 17..64 are never read; they hold the low
// byte of the same formula.
void GBrush::MakeAlphaLut()
{
    for (int i = 0; i < (int)sizeof(AlphaLut); i++)
        AlphaLut[i] = (uint8_t)((i * 255) / kFullCount);
}

// ---------------------------------------------------------------------------
// Solid brush
// ---------------------------------------------------------------------------

GSolidBrush::GSolidBrush(uint32_t c) : Colour(c), FillDiv(0), FillFull(0), FillBlend8(false)
{
    MakeAlphaLut();
}

GSolidBrush::~GSolidBrush()
{
}

int GSolidBrush::Alpha()
{
    return (int)(Colour >> 24);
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

#if defined(GPATH_AVX2)
// BlendSolid8 in 256-bit registers: the counts in the 32-bit lanes of
// Counts, Full the premultiplied colour word broadcast. The alpha values
// stay in the low 16 bits of each pixel's 32-bit lane (the high halves 0).
__attribute__((target("avx2"))) static inline bool BlendSolid8Avx2(uint8_t *Addr, __m256i Counts, __m256i Full,
                                                                    int Alpha8)
{
    __m256i K;
    if (!CoverAlphas8Avx2(Counts, K))
        return false;
    const __m256i AlphaBytes = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i P = _mm256_loadu_si256((const __m256i *)Addr);
    // Alpha: p + e - D(p * e), e = D(Alpha8 * k).
    const __m256i E = Div255Avx2(_mm256_mullo_epi16(_mm256_set1_epi32(Alpha8), K));
    const __m256i Old = _mm256_srli_epi32(P, 24);
    const __m256i NewAlpha = _mm256_sub_epi16(_mm256_add_epi16(Old, E), Div255Avx2(_mm256_mullo_epi16(Old, E)));
    // Channels: D(p * (255 - k) + c' * k).
    const __m256i Mix = MixPixels8Avx2(P, Full, K);
    const __m256i Blended = _mm256_or_si256(_mm256_andnot_si256(AlphaBytes, Mix), _mm256_slli_epi32(NewAlpha, 24));
    // k = 255: the whole pixel becomes Full.
    const __m256i Whole = _mm256_cmpeq_epi32(K, _mm256_set1_epi32(255));
    _mm256_storeu_si256((__m256i *)Addr, _mm256_blendv_epi8(Blended, Full, Whole));
    return true;
}

// The solid span for AVX2 processors on the terms of the eight-pixel
// forms, one loop over groups of eight counts as in ConstantSpanAvx2: empty
// groups skipped, full groups joined into runs of 32-byte stores of Full,
// mixed groups blended at once by BlendSolid8Avx2; a group with a count
// above kFullCount and the last Length % 8 pixels by SolidPixel.
__attribute__((target("avx2"))) static void SolidSpanAvx2(uint8_t *Addr, const uint8_t *Count, int Length,
                                                           uint32_t Full, int Alpha8, const uint8_t *AlphaLut,
                                                           const uint8_t *Div)
{
    const __m256i Fulls = _mm256_set1_epi32((int)Full);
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
        if (Counts == kEightFullCounts)
        {
            const int n = FullGroupsAvx2(Count, i, Length);
            for (int g = 0; g < n; g += 8, P += 32)
                _mm256_storeu_si256((__m256i *)P, Fulls);
            i += n;
            continue;
        }
        if (!BlendSolid8Avx2(P, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(Count + i))), Fulls, Alpha8))
        {
            for (int j = i; j < i + 8; j++)
            {
                if (Count[j])
                    SolidPixel(Addr + 4 * (size_t)j, AlphaLut[Count[j]], Full, Alpha8, Div);
            }
        }
        i += 8;
    }
    for (; i < Length; i++)
    {
        if (Count[i])
            SolidPixel(Addr + 4 * (size_t)i, AlphaLut[Count[i]], Full, Alpha8, Div);
    }
}
#endif

// The colour word a fully covered pixel takes: R' = D(R * a), G' = D(G * a),
// B' = D(B * a) and alpha a.
static inline uint32_t PremultipliedColour(uint32_t Colour, const uint8_t *Div)
{
    const int Alpha8 = (int)(Colour >> 24);
    const uint32_t Red = Div[((Colour >> 16) & 0xFF) * Alpha8];
    const uint32_t Green = Div[((Colour >> 8) & 0xFF) * Alpha8];
    const uint32_t Blue = Div[(Colour & 0xFF) * Alpha8];
    return ((uint32_t)Alpha8 << 24) | (Red << 16) | (Green << 8) | Blue;
}

// Fewest pixels in a named full run that the solid brush stores without
// reading its counts. Measured inside fills, where the rows come without
// the call of Rop: from 64 pixels the split walk is faster on circles of
// radius 100 and rounded rectangles (shorter runs gain nothing).
static const int kSolidFullRunMin = 64;

// The solid span's walk over pixels Lo .. Hi - 1 of a span at Span with
// counts Cover: Full is the premultiplied colour with alpha Alpha8. Blend8:
// the divide and alpha tables are those of the eight-pixel forms.
__attribute__((always_inline)) static inline void SolidWalk(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi,
                                                            uint32_t Full, int Alpha8, const uint8_t *Alphas,
                                                            const uint8_t *Div, bool Blend8)
{
    (void)Blend8;
    const int Length = Hi - Lo;
    if (Length <= 0)
        return;
    uint8_t *Addr = Span + 4 * (size_t)Lo;
    const uint8_t *Count = Cover + Lo;
    auto Pixel = [=](int i) {
        if (Count[i])
            SolidPixel(Addr + 4 * (size_t)i, Alphas[Count[i]], Full, Alpha8, Div);
    };
    auto Run = [=](int i, int n) { StoreRun(Addr + 4 * (size_t)i, n, Full); };
#if defined(GPATH_BLEND8)
    if (Length >= 8 && Blend8)
    {
#if defined(GPATH_AVX2)
        if (CpuHasAvx2())
        {
            SolidSpanAvx2(Addr, Count, Length, Full, Alpha8, Alphas, Div);
            return;
        }
#endif
        const __m128i Fulls = _mm_set1_epi32((int)Full);
        WalkSpan(Count, Length, true, Run, Pixel, [=](int i) {
            if (!WorthBlend8(Count + i) || !BlendSolid8(Addr + 4 * (size_t)i, Count + i, Fulls, Alpha8))
            {
                for (int j = i; j < i + 8; j++)
                    Pixel(j);
            }
        });
        return;
    }
#endif
    WalkSpan(Count, Length, Alphas[kFullCount] == 255, Run, Pixel);
}

#if defined(GPATH_AVX2)
// A run of n >= 8 pixels from Addr set to v with 32-byte stores on 32-byte
// boundaries: the first and the last eight pixels by unaligned stores, the
// ones between them aligned (a store across two cache lines costs about
// two), four to a loop step. Stores overlap where the run's ends are not
// aligned; every pixel stored lies in the run and gets v.
__attribute__((target("avx2"), noinline)) static void StoreSolidRunAvx2(uint8_t *Addr, size_t n, uint32_t v)
{
    const __m256i Value = _mm256_set1_epi32((int)v);
    uint8_t *const End = Addr + 4 * n;
    _mm256_storeu_si256((__m256i *)Addr, Value);
    _mm256_storeu_si256((__m256i *)(End - 32), Value);
    // The aligned stores from the first boundary after Addr while they stay
    // inside the run; the last store covers what is left.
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
#endif

// Pixels 0 .. n - 1 from Addr set to v (any n >= 0).
static inline void StoreSolidRun(uint8_t *Addr, int n, uint32_t v)
{
#if defined(GPATH_AVX2)
    if (n >= 8 && CpuHasAvx2())
    {
        StoreSolidRunAvx2(Addr, (size_t)n, v);
        return;
    }
#endif
    // StoreRun stores groups of eight; the last few pixels one by one.
    const int Groups = n & ~7;
    StoreRun(Addr, Groups, v);
    for (int j = Groups; j < n; j++)
        StorePixel(Addr + 4 * (size_t)j, v);
}

// The solid span's pixels Lo .. Hi - 1 (all others of the span have count
// 0), of which FullLo .. FullHi - 1 are a run named fully covered (empty
// when FullLo == FullHi). Pixels with count 0 are skipped; fully covered
// runs are plain stores of Full, as long as AlphaLut maps kFullCount to 255
// (MakeAlphaLut does). A long named full run is stored without reading its
// counts, and the window's parts on either side are walked (a short one is
// left to the walk: the walk finds full runs 32 counts per compare, and
// splitting the window moves the partly covered pixels beside the run out
// of the eight-pixel blends). Blend8 gives the verdict on the eight-pixel
// forms for Div and AlphaLut, asked only when some walk is 8 pixels or
// longer (the check is not free the first time on a thread).
template <class Verdict>
__attribute__((always_inline)) static inline void SolidRow(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi,
                                                           int FullLo, int FullHi, uint32_t Full,
                                                           const uint8_t *AlphaLut, const uint8_t *Div,
                                                           Verdict Blend8Verdict)
{
    const int Alpha8 = (int)(Full >> 24);
    const bool Split = FullHi - FullLo >= kSolidFullRunMin && AlphaLut[kFullCount] == 255;
    bool Blend8 = false;
#if defined(GPATH_BLEND8)
    if (Split ? FullLo - Lo >= 8 || Hi - FullHi >= 8 : Hi - Lo >= 8)
        Blend8 = Blend8Verdict();
#else
    (void)Blend8Verdict;
#endif
    if (Split)
    {
        SolidWalk(Span, Cover, Lo, FullLo, Full, Alpha8, AlphaLut, Div, Blend8);
        StoreSolidRun(Span + 4 * (size_t)FullLo, FullHi - FullLo, Full);
        SolidWalk(Span, Cover, FullHi, Hi, Full, Alpha8, AlphaLut, Div, Blend8);
        return;
    }
    SolidWalk(Span, Cover, Lo, Hi, Full, Alpha8, AlphaLut, Div, Blend8);
}

// Inside a fill the table, the premultiplied colour and the verdict on the
// eight-pixel forms come from the fill's set-up (GBrush::BeginFill), which
// derives them with the same expressions as below.
void GSolidBrush::Rop(GRopArgs &a)
{
    const uint8_t *Div;
    uint32_t Full;
    if (InFill)
    {
        Div = FillDiv;
        Full = FillFull;
    }
    else
    {
        GdcDevice *Dev = GdcDevice::GetInst();
        if (!Dev)
            return;
        Div = Dev->GetDiv255();
        // Premultiplied once per span.
        Full = PremultipliedColour(Colour, Div);
    }
    if (a.Bits != 32)
        return;
    // The walk covers the span's covered window only (CoveredWindow): the
    // pixels outside it have count 0 and stay as they are.
    int Lo, Hi, FullLo, FullHi;
    CoveredWindow(a, Lo, Hi, FullLo, FullHi);
    SolidRow(a.Pixel, a.Cover, Lo, Hi, FullLo, FullHi, Full, AlphaLut, Div, [&] {
        return InFill ? FillBlend8 : DivTableTruncates(Div) && AlphaTableIsStandard(AlphaLut);
    });
}

// The solid brush's rows inside a fill without the call of Rop: for a
// brush of exactly this class, inside the fill (InFill) on a 32-bit
// surface, each row's Rop would do just what FillRow does with the state
// the fill's set-up derived, which nothing changes during the fill (the
// scan calls only Rop, and this class's Rop changes nothing). So the fill
// takes that state once and calls FillRow for each row; the pixels are
// those of Rop.
bool GSolidBrush::TakeFillState(GBrush &b, int Bits, const uint8_t *&Div, uint32_t &Full, bool &Blend8)
{
    if (!b.InFill || &typeid(b) != &typeid(GSolidBrush) || Bits != 32)
        return false;
    const GSolidBrush &s = static_cast<const GSolidBrush &>(b);
    Div = s.FillDiv;
    Full = s.FillFull;
    Blend8 = s.FillBlend8;
    return true;
}

namespace
{

void SolidFillState::FillRow(uint8_t *Span, const uint8_t *Cover, int Lo, int Hi, int FullLo, int FullHi) const
{
    const bool Verdict = Blend8;
    SolidRow(Span, Cover, Lo, Hi, FullLo, FullHi, Full, AlphaLut, Div, [Verdict] { return Verdict; });
}

// SolidRow's split walk with nothing on either side of the run.
bool SolidFillState::StoresWholeRow(int Lo, int Hi, int FullLo, int FullHi) const
{
    return Lo == FullLo && Hi == FullHi && FullHi - FullLo >= kSolidFullRunMin && AlphaLut[kFullCount] == 255;
}

void SolidFillState::StoreRow(uint8_t *Span, int Lo, int Hi) const
{
    StoreSolidRun(Span + 4 * (size_t)Lo, Hi - Lo, Full);
}

#if defined(GPATH_AVX2)
// BlendEdges for AVX2 processors on the terms of the eight-pixel forms: the
// two runs of four pixels and their counts gathered into one group, blended
// by BlendSolid8Avx2 and put back. False, with nothing changed, when the
// group has a count above kFullCount.
__attribute__((target("avx2"))) static bool BlendEdgesAvx2(uint8_t *Span, const uint8_t *Cover, int Left, int Right,
                                                           uint32_t Full)
{
    uint8_t *P0 = Span + 4 * (size_t)Left, *P1 = Span + 4 * (size_t)Right;
    uint32_t c0, c1;
    memcpy(&c0, Cover + Left, 4);
    memcpy(&c1, Cover + Right, 4);
    const __m256i Counts =
        _mm256_cvtepu8_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)c0), _mm_cvtsi32_si128((int)c1)));
    alignas(32) uint8_t Group[32];
    _mm256_store_si256((__m256i *)Group,
                       _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)P0)),
                                               _mm_loadu_si128((const __m128i *)P1), 1));
    if (!BlendSolid8Avx2(Group, Counts, _mm256_set1_epi32((int)Full), (int)(Full >> 24)))
        return false;
    memcpy(P0, Group, 16);
    memcpy(P1, Group + 16, 16);
    return true;
}
#endif

void SolidFillState::BlendEdges(uint8_t *Span, const uint8_t *Cover, int Left, int Right) const
{
#if defined(GPATH_AVX2)
    if (Blend8 && CpuHasAvx2() && BlendEdgesAvx2(Span, Cover, Left, Right, Full))
        return;
#endif
    const int Alpha8 = (int)(Full >> 24);
    for (int k = 0; k < 8; k++)
    {
        const int j = k < 4 ? Left + k : Right + k - 4;
        if (Cover[j])
            SolidPixel(Span + 4 * (size_t)j, AlphaLut[Cover[j]], Full, Alpha8, Div);
    }
}

// SolidRow's split: a run of kSolidFullRunMin pixels or more is stored
// without reading its counts, when AlphaLut maps kFullCount to 255.
int SolidFillState::UnreadFullRun() const
{
    return AlphaLut[kFullCount] == 255 ? kSolidFullRunMin : INT_MAX;
}

}  // namespace


#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
