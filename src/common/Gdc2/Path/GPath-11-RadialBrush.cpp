// Radial blend brush: the ramp colour at each pixel's distance from Pt[0],
// position 1 at the rim Pt[1].
//
// Units: distances in pixels, scaled to ramp indices 0..255.
// Invariants: every fast form (exact-index shortcuts, vector spans) gives the
// index the plain square root gives; the alpha byte is never written.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

// ---------------------------------------------------------------------------
// Radial blend brush
// ---------------------------------------------------------------------------

// Distance per ramp entry below which the radius counts as zero.
static const double kMinRadialScale = 1e-10;

// Whole-pixel offsets up to 2^26: squared distances are integers up to
// 2^53, exact in a double.
static const double kExactDoubleOffset = 67108864.0;

// Whole-pixel offsets below 2^31: squared distances and their sums fit a
// signed 64-bit integer.
static const double kExactInt64Offset = 2147483648.0;

// Pixels per block of ramp indices.
static const int kRadialBlock = 256;

GRadialBlendBrush::GRadialBlendBrush(GPointF center, GPointF rim, int Count, GBlendStop *Stop)
    : GBlendBrush(Count, Stop), FillHandOff(0), FillDiv(0), FillScale(0), FillClearSq(0), FillVisible(0),
      FillBlend8(false), FillReplace(false), FillOffX(0), FillX(0), FillLength(0), FillWide(false)
{
    Pt[0] = center;
    Pt[1] = rim;
}

// Ramp index of q = distance / Scale, truncated toward zero and clamped to
// 0..255 in doubles, so no value is converted that does not fit: q >= 255
// (infinity included) gives 255; q below 1, negative or NaN gives 0.
static inline int RadialRampIndex(double q)
{
    if (q >= 255.0)
        return 255;
    if (q > 0.0)
        return (int)q;
    return 0;
}

// Ramp indices of Count consecutive pixels of one row, pixel j at the
// whole-pixel offset (X0 + j, Y) from the centre, SqY = Y * Y. The index is
// RadialRampIndex(sqrt(X * X + SqY) / Scale).
// Preconditions: |Y|, |X0| and |X0 + Count| <= kExactDoubleOffset, so that
// X * X + SqY is the exact integer sum; Scale finite and >= kMinRadialScale.
// The vector kernel computes the same correctly rounded square roots and
// quotients as the scalar form, so both give the same indices.
static void RadialIndicesExact(double X0, double SqY, double Scale, int Count, int *Out)
{
    int j = Vec().RadialIndices(X0, SqY, Scale, Count, Out);
    for (; j < Count; j++)
    {
        const double X = X0 + j;
        Out[j] = RadialRampIndex(sqrt(X * X + SqY) / Scale);
    }
}


// Single-precision ramp indices (the vector kernel RadialSpan). With
// u = 2^-24, Q = sqrt(S' I') rounded, where I' is I = 1 / Scale^2 (two
// double roundings, RadialInverseSquare) rounded to float and S' the
// squared offset S = X^2 + Y^2 (an exact double) in float: either S rounded
// once, or, where |X| stays within kExactFloatOffset (X exact in float), X^2
// rounded plus Y^2 rounded, their sum rounded (S' = S (1 + e), |e| < 2.1 u:
// both terms are non-negative). The product adds one rounding and the
// square root halves the relative error of its argument and adds its own:
// Q = q (1 + d) with |d| < 3.1 u against the exact q = sqrt(S) / Scale,
// one product and one square root for eight lanes. The double form's
// quotient differs from q by less than 3 * 2^-53 of it. Where q < 256 both
// lie within 256 * 3.1 u < 5e-5 of q. So when Q is at least
// kSingleIndexMargin (2^-12, about 2.4e-4) away from every integer, no
// integer lies between Q and the double quotient: both truncate to the same
// index. When Q >= 255 + kSingleIndexMargin, both are at least 255 (index
// 255). Any other lane (Q near an integer, the centre's Q = 0 included)
// sends its group to the exact double form. Where I would not be a normal
// float (Scale of 2^60 or more) I' is 0: every Q is 0 and every group takes
// the exact form.
static const float kSingleIndexMargin = 1.0f / 4096.0f;

// Whole numbers up to 2^24 are exact in a float.
static const double kExactFloatOffset = 16777216.0;

static inline float RadialInverseSquare(double Scale)
{
    return Scale < 1152921504606846976.0 ? (float)(1.0 / (Scale * Scale)) : 0.0f;
}

// Squared offsets below the value returned have a ramp index below m, the
// first entry not below Visible (0 when Visible is 0 or entry 0 is
// visible, so that nothing is below it). With T = (m * Scale)^2 (1 - 1e-6)
// (its own rounding below 2^-50 relative), sqrt(S) < m * Scale (1 - 4.9e-7)
// for S < T, and the rounded square root and quotient stay below m: the
// index is at most m - 1. The first visible entry is found 32 at a time.
// (The vector kernel ClearSquare finds m 32 entries a step.)
static inline double ClearSquareAt(int m, double Scale)
{
    if (m == 0)
        return 0.0;
    const double Edge = m * Scale;
    return Edge * Edge * (1.0 - 1e-6);
}

// The plain form of ClearSquare: the first visible entry one at a time.
static double PlainClearSquare(const uint32_t *Ramp, double Scale, uint32_t Visible)
{
    if (!Visible)
        return 0.0;
    int m = 0;
    while (m < 256 && Ramp[m] < Visible)
        m++;
    return ClearSquareAt(m < 256 ? m : 256, Scale);
}

// Spans shorter than this skip no groups by ClearSquare.
static const int kMinClearSearch = 32;

// The groups of eight pixels (first pixel j, j a multiple of 8 below n)
// whose eight squared offsets X^2 + SqY all lie below ClearSq, pixel j + k
// being at X = X0 + j + k: the groups j = From, From + 8, .. To - 8 (From =
// To = -1 when there are none). The offsets are whole numbers with |X|,
// |Y| <= 2^26, so every X^2 + SqY is an exact integer (at most 2^53) and
// grows with |X|: the pixels below ClearSq are those with |X| <= e, e the
// largest integer in -1 .. 2^26 with e^2 + SqY < ClearSq (every X of the
// span lies within 2^26, so a larger e would change nothing). The square
// root only guesses e; the exact comparisons settle it. A group lies wholly
// below exactly when its first and last pixels do, -e <= X0 + j and
// X0 + j + 7 <= e.
// (In line in the vector kernel RadialSpan, under its target: floor is then
// one instruction.)
__attribute__((always_inline)) static inline void ClearGroups(double X0, double SqY, double ClearSq, int n, int &From,
                                                              int &To)
{
    From = To = -1;
    if (!(ClearSq > SqY))
        return;
    const double Limit = kExactDoubleOffset;
    double e = floor(sqrt(ClearSq - SqY));
    if (!(e <= Limit))
        e = Limit;
    while (e >= 0.0 && e * e + SqY >= ClearSq)
        e -= 1.0;
    while (e < Limit && (e + 1.0) * (e + 1.0) + SqY < ClearSq)
        e += 1.0;
    if (e < 0.0)
        return;
    // -e - X0 <= j <= e - 7 - X0, both bounds whole numbers within 2^28.
    const int64_t Lo = (int64_t)(-e - X0), Hi = (int64_t)(e - 7.0 - X0);
    const int64_t First = Lo > 0 ? (Lo + 7) & ~(int64_t)7 : 0;
    const int64_t Last = Hi < n - 8 ? Hi : n - 8;
    if (Last < 0 || First > (Last & ~(int64_t)7))
        return;
    From = (int)First;
    To = (int)(Last & ~(int64_t)7) + 8;
}


// trunc(v), through a 64-bit integer where |v| < 2^52 (two conversions,
// exact there; trunc itself is a long sequence without SSE4.1). Only a v in
// (-1, 0) differs, giving +0.0 for trunc's -0.0: the offsets below are
// squared, compared by magnitude, converted to integers or added to whole
// numbers, and each of these treats the two zeros alike.
static inline double TruncOffset(double v)
{
    if (fabs(v) < 4503599627370496.0)
        return (double)(int64_t)v;
    return trunc(v);
}

// Pixels From .. To - 1 of a radial span one by one, pixel i at the offset
// (X0 + i, Y), SqY = Y * Y, with the scalar form of RadialIndicesExact;
// entries below Visible are skipped (the tail of the vector span).
static inline void RadialPixels(uint8_t *Addr, const uint8_t *Count, int From, int To, double X0, double SqY,
                                double Scale, const uint32_t *Ramp, const uint8_t *Alphas, const uint8_t *Div,
                                uint32_t Visible)
{
    for (int i = From; i < To; i++)
    {
        const int Cover = Count[i];
        if (!Cover)
            continue;
        const double X = X0 + i;
        const uint32_t c = Ramp[RadialRampIndex(sqrt(X * X + SqY) / Scale)];
        if (c >= Visible)
            BlendRampColour(Addr + 4 * (size_t)i, c, Alphas[Cover], Div);
    }
}

// The plain form of the vector kernel RadialSpan: every pixel by
// RadialPixels (a pixel below ClearSq has an entry below Visible, and
// BlendRampColour at count kFullCount is what BlendRampFull gives).
static void PlainRadialSpan(uint8_t *Addr, const uint8_t *Count, int n, double X0, double SqY, double Scale,
                            const uint32_t *Ramp, const uint8_t *Alphas, const uint8_t *Div, bool, uint32_t Visible,
                            double, bool)
{
    RadialPixels(Addr, Count, 0, n, X0, SqY, Scale, Ramp, Alphas, Div, Visible);
}

// Scale = radius / 255, the distance that spans one ramp entry.
static inline double RadialScale(const GPointF *Pt)
{
    const double dx = Pt[1].x - Pt[0].x;
    const double dy = Pt[1].y - Pt[0].y;
    return sqrt(dx * dx + dy * dy) / 255.0;
}

// An entry of alpha 0 has k = D(coverage alpha * 0) = D(0) at every count:
// with D(0) = 0 its pixels stay as they are. Entries below the value
// returned, those of alpha 0 when D(0) = 0, are therefore skipped.
static inline uint32_t RadialVisible(const uint8_t *Div)
{
    return Div[0] == 0 ? 0x01000000u : 0;
}

// n = trunc(sqrt(SqX + SqY) / Scale) with SqY = Dy^2 and SqX = Dx^2 of the
// whole-pixel offsets Dx = trunc(x - centre x), Dy = trunc(y - centre y),
// SqX advancing by Inc = 2 Dx + 1, Inc by 2 per pixel; n clamped to 0..255.
// The lookup clamps (n < 0 -> Lut[0], n > 255 -> Lut[255]). Three forms,
// chosen per span by the size of the whole-pixel offsets; the first two are
// exact and give the same index as each other:
//   up to 2^26    doubles: groups of eight pixels by the vector kernel
//                 RadialSpan on every vector level for spans of eight or
//                 more (the last Length % 8 in the group of the last eight),
//                 else blocks of indices (RadialIndicesExact, four at a
//                 time by the kernel RadialIndices), then the blends
//   below 2^31    64-bit integers, pixel by pixel
//   beyond        doubles pixel by pixel, where the squares no longer fit
//                 64 bits; huge or non-finite offsets select Lut[0] or
//                 Lut[255] without being converted to integers
//
// Inside a fill the table, Scale, the verdicts and the clear square come
// from the fill's set-up (GBrush::BeginFill), derived with the same
// expressions as here.
void GRadialBlendBrush::Rop(GRopArgs &a)
{
    // Inside a fill whose set-up found the radius finite and above the zero
    // threshold, a vector level, a 32-bit surface and the span's columns
    // (whole-pixel offsets FillOffX .. FillOffX + Length from the centre)
    // in the exact double range: the steps below for such a span, without
    // the checks that cannot fail then, as long as the row's offset is in
    // that range too. Any other row takes the steps below.
    if (InFill && FillWide && a.x == FillX && a.Length == FillLength)
    {
        const double OffY = TruncOffset((double)a.y - Pt[0].y);
        if (fabs(OffY) <= kExactDoubleOffset)
        {
            int Lo, Hi, FullLo, FullHi;
            FillWindow(static_cast<const HandedWindow *>(FillHandOff), a, Lo, Hi, FullLo, FullHi);
            const int Length = Hi - Lo;
            if (Length <= 0)
                return;
            const double X0 = FillOffX + Lo;
            uint8_t *Addr = a.Pixel + 4 * (size_t)Lo;
            const uint8_t *Count = a.Cover + Lo;
            const double SqY = OffY * OffY;
            if (Length >= 8)
                Vec().RadialSpan(Addr, Count, Length, X0, SqY, FillScale, Lut, AlphaLut, FillDiv, FillReplace,
                                 FillVisible, Length >= kMinClearSearch ? FillClearSq : 0.0, FillBlend8);
            else
                RadialPixels(Addr, Count, 0, Length, X0, SqY, FillScale, Lut, AlphaLut, FillDiv, FillVisible);
            return;
        }
    }
    const uint8_t *Div;
    double Scale;
    if (InFill)
    {
        Div = FillDiv;
        Scale = FillScale;
    }
    else
    {
        GdcDevice *Dev = GdcDevice::GetInst();
        if (!Dev)
            return;
        Div = Dev->GetDiv255();
        Scale = RadialScale(Pt);
    }
    const double OffY = TruncOffset((double)a.y - Pt[0].y);
    double OffX = TruncOffset((double)a.x - Pt[0].x);
    if (a.Bits != 32)
        return;

    uint8_t *Addr = a.Pixel;
    const uint8_t *Count = a.Cover;
    int Length = a.Length;
    if (Length <= 0)
        return;

    // The walk covers the span's covered window Lo .. Hi - 1 only
    // (CoveredWindow; the pixels outside it have count 0), starting at the
    // offset OffX + Lo, when the offsets are whole numbers below 2^31: then
    // OffX + Lo + j is the same exact number as OffX + (Lo + j) in every
    // form below.
    int Lo, Hi;
    CoveredWindow(a, Lo, Hi);
    if (Scale < kMinRadialScale ||
        (isfinite(Scale) && fabs(OffX) < kExactInt64Offset && fabs(OffX + Length) < kExactInt64Offset))
    {
        Addr += 4 * (size_t)Lo;
        Count += Lo;
        OffX += Lo;
        Length = Hi - Lo;
        if (Length <= 0)
            return;
    }

    // Mixed groups of eight are blended at once on the terms of the
    // eight-pixel forms.
    const bool Blend8 =
        Length >= 8 && (InFill ? FillBlend8 : DivTableTruncates(Div) && AlphaTableIsStandard(AlphaLut));
    if (Scale < kMinRadialScale)
    {
        BlendConstantSpan(Addr, Count, Length, Lut[255], AlphaLut, Div, Blend8);
        return;
    }

    const double OffXEnd = OffX + Length;
    const bool Finite = isfinite(Scale);
    if (Finite && fabs(OffY) <= kExactDoubleOffset && fabs(OffX) <= kExactDoubleOffset &&
        fabs(OffXEnd) <= kExactDoubleOffset)
    {
        int Index[kRadialBlock];
        const int *Idx = Index;
        const uint32_t *Ramp = Lut;
        const uint8_t *Alphas = AlphaLut;
        const double SqY = OffY * OffY;
        const int FullAlpha = Alphas[kFullCount];
        const bool Replace = InFill ? FillReplace : Div[FullAlpha * 255] == 255;
        const uint32_t Visible = InFill ? FillVisible : RadialVisible(Div);
        if (Length >= 8 && VecLevel() >= kVecBase)
        {
            // Short spans do not repay the search for the first visible
            // entry.
            double ClearSq = 0.0;
            if (Length >= kMinClearSearch)
                ClearSq = InFill ? FillClearSq : Vec().ClearSquare(Ramp, Scale, Visible);
            Vec().RadialSpan(Addr, Count, Length, OffX, SqY, Scale, Ramp, Alphas, Div, Replace, Visible, ClearSq,
                             Blend8);
            return;
        }
        for (int i = 0; i < Length; i += kRadialBlock)
        {
            const int n = Length - i < kRadialBlock ? Length - i : kRadialBlock;
            uint8_t *BlockAddr = Addr + 4 * (size_t)i;
            const uint8_t *BlockCount = Count + i;
            RadialIndicesExact(OffX + i, SqY, Scale, n, Index);
            auto Run = [=](int j, int m) {
                for (int k = j; k < j + m; k++)
                {
                    const uint32_t c = Ramp[Idx[k]];
                    if (c >= Visible)
                        BlendRampFull(BlockAddr + 4 * k, c, Replace, FullAlpha, Div);
                }
            };
            auto Pixel = [=](int j) {
                const uint32_t c = Ramp[Idx[j]];
                const int Cover = BlockCount[j];
                if (Cover && c >= Visible)
                    BlendRampColour(BlockAddr + 4 * j, c, Alphas[Cover], Div);
            };
            // An entry below Visible is left alone by the eight-pixel form
            // too: its k is D(coverage alpha * 0) = 0.
            WalkSpan(BlockCount, n, true, Run, Pixel, [=](int j) {
                uint32_t Colours[8];
                for (int k = 0; k < 8; k++)
                    Colours[k] = Ramp[Idx[j + k]];
                if (!Blend8 || !Vec().BlendRampColours8(BlockAddr + 4 * j, BlockCount + j, Colours))
                {
                    for (int k = j; k < j + 8; k++)
                        Pixel(k);
                }
            });
        }
    }
    else if (Finite && fabs(OffY) < kExactInt64Offset && fabs(OffX) < kExactInt64Offset &&
             fabs(OffXEnd) < kExactInt64Offset)
    {
        const int64_t Dy = (int64_t)OffY;
        const int64_t Dx = (int64_t)OffX;
        const int64_t SqY = Dy * Dy;
        int64_t SqX = Dx * Dx;
        int64_t Inc = 2 * Dx + 1;
        for (int i = 0; i < Length; i++)
        {
            const int c = Count[i];
            if (c)
            {
                const int n = RadialRampIndex(sqrt((double)(SqX + SqY)) / Scale);
                BlendRampColour(Addr + 4 * (size_t)i, Lut[n], AlphaLut[c], Div);
            }
            SqX += Inc;
            Inc += 2;
        }
    }
    else
    {
        const double SqY = OffY * OffY;
        for (int i = 0; i < Length; i++)
        {
            const int c = Count[i];
            if (c)
            {
                const double X = OffX + i;
                const int n = RadialRampIndex(sqrt(X * X + SqY) / Scale);
                BlendRampColour(Addr + 4 * (size_t)i, Lut[n], AlphaLut[c], Div);
            }
        }
    }
}


#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
