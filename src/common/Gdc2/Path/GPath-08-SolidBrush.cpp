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
    if (Length >= 8 && Blend8)
    {
        Vec().SolidSpan(Addr, Count, Length, Full, Alpha8, Alphas, Div);
        return;
    }
    WalkSpan(Count, Length, Alphas[kFullCount] == 255, Run, Pixel);
}


// Pixels 0 .. n - 1 from Addr set to v (any n >= 0).
static inline void StoreSolidRun(uint8_t *Addr, int n, uint32_t v)
{
    if (n >= 8)
    {
        Vec().StoreRun(Addr, (size_t)n, v);
        return;
    }
    for (int j = 0; j < n; j++)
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
    if (Split ? FullLo - Lo >= 8 || Hi - FullHi >= 8 : Hi - Lo >= 8)
        Blend8 = Blend8Verdict();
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

void SolidFillState::StoreRows(uint8_t *Span, size_t Step, int Rows, int Lo, int Hi) const
{
    Vec().StoreRows(Span + 4 * (size_t)Lo, Step, Rows, (size_t)(Hi - Lo), Full);
}

// One FillRow a row (a second copy of the walk inlined here would take the
// span walk out of line for every row of the other callers).
void SolidFillState::FillRows(uint8_t *Span, size_t Step, int Rows, const uint8_t *Cover, int Lo, int Hi, int FullLo,
                              int FullHi) const
{
    for (int r = 0; r < Rows; r++, Span += Step)
        FillRow(Span, Cover, Lo, Hi, FullLo, FullHi);
}

void SolidFillState::BlendEdges(uint8_t *Span, const uint8_t *Cover, int Left, int Right) const
{
    if (Blend8 && Vec().BlendEdges8(Span, Cover, Left, Right, Full))
        return;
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
