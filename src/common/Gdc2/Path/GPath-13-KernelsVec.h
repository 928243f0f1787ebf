// The vector kernels, written once against the vector layer (GPath-Vec.h)
// and compiled once per level in a namespace of that level (GPATH_VEC_NS),
// every function of it with the level's target. Each kernel gives what its
// plain form gives, bit for bit; the tests run every level the processor has
// against the references.
namespace GPATH_VEC_NS
{
#include "GPath-Vec.h"

// Lane-wise n / 255, truncated, for 16-bit lanes n = 0 .. 255 * 255:
// (n + (n >> 8) + 1) >> 8 (n + (n >> 8) + 1 stays below 2^16).
static inline V256 Div255Of(V256 n, V256 One16)
{
    return Shr16<8>(Add16(Add16(n, Shr16<8>(n)), One16));
}
static inline V256 Div255(V256 n)
{
    return Div255Of(n, Set16(1));
}

// The constants of the pixel blends below, for a loop that makes them once
// (through Held) instead of letting the compiler rebuild them on the way
// into each inner loop.
struct BlendTerms
{
    V256 Low16;      // 0x00FF in each 16-bit lane (also 255)
    V256 One16;      // 1 in each 16-bit lane
    V256 AlphaBytes; // 0xFF000000 in each 32-bit lane
    V256 Max32;      // 255 in each 32-bit lane
};
static inline BlendTerms MakeBlendTerms()
{
    return {Set16(0xFF), Set16(1), Set32(0xFF000000u), Set32(255)};
}
static inline BlendTerms HeldBlendTerms()
{
    const BlendTerms T = MakeBlendTerms();
    return {Held(T.Low16), Held(T.One16), Held(T.AlphaBytes), Held(T.Max32)};
}

// Eight pixels mixed toward eight colours, K holding each pixel's weight k
// (0..255) in the low 16 bits of its 32-bit lane, the high half 0: every
// byte becomes D((255 - k) * old + k * colour). The even bytes (B, R) and
// the odd ones (G, A) are mixed in the 16-bit lanes apart; sums stay below
// 2^16 and every quotient below 2^8, so the odd ones go back by a shift.
// MixPixels8Of takes the colours' even bytes (Col & Low16) and odd ones
// (Shr16<8>(Col)) made, for colours that stay while the pixels change.
static inline V256 MixPixels8Of(V256 Old, V256 ColEven, V256 ColOdd, V256 K, const BlendTerms &T)
{
    const V256 K2 = K | Shl32<16>(K), U2 = Sub16(T.Low16, K2);
    const V256 Even = Div255Of(Add16(Mul16(Old & T.Low16, U2), Mul16(ColEven, K2)), T.One16);
    const V256 Odd = Div255Of(Add16(Mul16(Shr16<8>(Old), U2), Mul16(ColOdd, K2)), T.One16);
    return Even | Shl16<8>(Odd);
}
static inline V256 MixPixels8(V256 Old, V256 Col, V256 K)
{
    const BlendTerms T = MakeBlendTerms();
    return MixPixels8Of(Old, Col & T.Low16, Shr16<8>(Col), K, T);
}

// The coverage alphas count * 255 / 16 of the counts in the 32-bit lanes of
// Counts; false when a count exceeds kFullCount.
static inline bool CoverAlphas8(V256 Counts, V256 &Alphas)
{
    if (AnySet(Gt32(Counts, Set32(kFullCount))))
        return false;
    Alphas = Shr32<4>(Sub32(Shl32<8>(Counts), Counts));
    return true;
}

// The ramp colour blend of the colours C into the eight pixels from Addr,
// their counts in the 32-bit lanes of Counts: k = D(coverage alpha * colour
// alpha), the alpha bytes kept. False, with nothing written, for a count
// above kFullCount.
static inline V256 BlendRampAlphas8(V256 P, V256 Cover, V256 C);
static inline bool BlendRamp8(uint8_t *Addr, V256 Counts, V256 C)
{
    V256 Cover;
    if (!CoverAlphas8(Counts, Cover))
        return false;
    Store256(Addr, BlendRampAlphas8(Load256(Addr), Cover, C));
    return true;
}

// BlendRamp8's blend of the eight pixels P with their coverage alphas
// Cover (0..255) already made.
static inline V256 BlendRampAlphasOf(V256 P, V256 Cover, V256 C, const BlendTerms &T)
{
    const V256 K = Div255Of(Mul16(Cover, Shr32<24>(C)), T.One16);
    return (P & T.AlphaBytes) | AndNot(T.AlphaBytes, MixPixels8Of(P, C & T.Low16, Shr16<8>(C), K, T));
}
static inline V256 BlendRampAlphas8(V256 P, V256 Cover, V256 C)
{
    return BlendRampAlphasOf(P, Cover, C, MakeBlendTerms());
}

// The solid blend of Full (premultiplied R', G', B' and alpha Alpha8, the
// colour word in every lane) into the eight pixels P, the result in Out: k =
// coverage alpha; channels D(p * (255 - k) + c' * k); alpha p + e - D(p *
// e) with e = D(Alpha8 * k); pixels with k = 255 become Full. The alpha
// values stay in the low 16 bits of each pixel's lane. False, with Out not
// set, for a count above kFullCount.
template <bool Opaque = false> static inline V256 BlendSolidAlphas8(V256 P, V256 K, V256 Full, int Alpha8);
template <bool Opaque = false> static inline bool BlendSolid8Of(V256 P, V256 Counts, V256 Full, int Alpha8, V256 &Out)
{
    V256 K;
    if (!CoverAlphas8(Counts, K))
        return false;
    Out = BlendSolidAlphas8<Opaque>(P, K, Full, Alpha8);
    return true;
}

// BlendSolid8Of with the coverage alphas K (0..255) already made. Opaque:
// Alpha8 is 255, so that e = D(255 k) = k.
// The terms of one solid colour made once: the colour word in every lane,
// its even and odd bytes (MixPixels8Of) and its alpha in every lane.
struct SolidTerms
{
    V256 Full, Even, Odd, Alpha;
};
static inline SolidTerms MakeSolidTerms(V256 Full, int Alpha8, const BlendTerms &T)
{
    return {Full, Full & T.Low16, Shr16<8>(Full), Set32((uint32_t)Alpha8)};
}
static inline SolidTerms HeldSolidTerms(uint32_t Full, const BlendTerms &T)
{
    const SolidTerms S = MakeSolidTerms(Set32(Full), (int)(Full >> 24), T);
    return {Held(S.Full), Held(S.Even), Held(S.Odd), Held(S.Alpha)};
}

template <bool Opaque> static inline V256 BlendSolidAlphasOf(V256 P, V256 K, const SolidTerms &S, const BlendTerms &T)
{
    const V256 E = Opaque ? K : Div255Of(Mul16(S.Alpha, K), T.One16);
    const V256 Old = Shr32<24>(P);
    const V256 NewAlpha = Sub16(Add16(Old, E), Div255Of(Mul16(Old, E), T.One16));
    const V256 Blended = AndNot(T.AlphaBytes, MixPixels8Of(P, S.Even, S.Odd, K, T)) | Shl32<24>(NewAlpha);
    return Select(Eq32(K, T.Max32), S.Full, Blended);
}
template <bool Opaque> static inline V256 BlendSolidAlphas8(V256 P, V256 K, V256 Full, int Alpha8)
{
    const BlendTerms T = MakeBlendTerms();
    return BlendSolidAlphasOf<Opaque>(P, K, MakeSolidTerms(Full, Alpha8, T), T);
}

// BlendSolid8Of on the eight pixels from Addr, written back.
template <bool Opaque = false> static inline bool BlendSolid8(uint8_t *Addr, V256 Counts, V256 Full, int Alpha8)
{
    V256 Out;
    if (!BlendSolid8Of<Opaque>(Load256(Addr), Counts, Full, Alpha8, Out))
        return false;
    Store256(Addr, Out);
    return true;
}

// Counts from Count on that all equal Value, in whole groups of 8 and at
// most Length (Length >= 8): compared a wide vector at a time, then 8 at a
// time.
__attribute__((always_inline)) static inline int SameGroupsOf(const uint8_t *Count, int Length, uint8_t Value)
{
    const VWide Bytes = SetWide32(0x01010101u * Value);
    const uint64_t Group8 = kEightFullCounts / kFullCount * Value;
    int n = 0;
    while (n + kWide <= Length && AllBytesAre(LoadWide(Count + n), Bytes))
        n += kWide;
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

static int SameGroups(const uint8_t *Count, int Length, uint8_t Value)
{
    return SameGroupsOf(Count, Length, Value);
}

// A run of n >= 8 pixels from Addr set to v: the first and the last 32
// bytes by unaligned stores, the ones between them by 32-byte stores on
// 32-byte boundaries (a store across two cache lines costs about two), four
// to a loop step. Stores overlap where the run's ends are not aligned; every
// pixel stored lies in the run and gets v. Pixels off 4-byte boundaries (a
// direct call's own memory) never meet aligned ones: there every store is
// unaligned. (Wider stores gain nothing here: the run is bound by the
// stores, and the way to a 64-byte boundary costs short runs.)
static void StoreRun(uint8_t *Addr, size_t n, uint32_t v)
{
    const V256 Value = Set32(v);
    uint8_t *const End = Addr + 4 * n;
    Store256(Addr, Value);
    Store256(End - 32, Value);
    if ((uintptr_t)Addr & 3)
    {
        for (uint8_t *Q = Addr + 32; Q < End - 32; Q += 32)
            Store256(Q, Value);
        return;
    }
    uint8_t *P = (uint8_t *)(((uintptr_t)Addr + 32) & ~(uintptr_t)31);
    for (; P + 128 <= End; P += 128)
    {
        Store256Aligned(P, Value);
        Store256Aligned(P + 32, Value);
        Store256Aligned(P + 64, Value);
        Store256Aligned(P + 96, Value);
    }
    for (; P + 32 <= End; P += 32)
        Store256Aligned(P, Value);
}

// Runs of at least this many pixels are rewritten by the wide vector in
// StoreRunKeepAlpha (each load and store of it pays on long runs; the way
// to its boundary costs short ones).
static const size_t kWideKeepAlphaRun = 128;

// B, G, R of n >= 8 pixels from Addr replaced by those of Rgb (0x00RRGGBB),
// each alpha byte kept, on the terms of StoreRun. The first and last 32
// bytes are read before any store and stored after the others (a load that
// overlaps part of a store just made waits for it to retire), and every
// other store rewrites alpha bytes that no earlier store of the run changed.
static void StoreRunKeepAlpha(uint8_t *Addr, size_t n, uint32_t Rgb)
{
    const V256 Value = Set32(Rgb), AlphaBytes = Set32(0xFF000000u);
    uint8_t *const End = Addr + 4 * n, *const Last = End - 32;
    const V256 Head = (Load256(Addr) & AlphaBytes) | Value;
    const V256 Tail = (Load256(Last) & AlphaBytes) | Value;
    if ((uintptr_t)Addr & 3)
    {
        for (uint8_t *Q = Addr + 32; Q < Last; Q += 32)
            Store256(Q, (Load256(Q) & AlphaBytes) | Value);
    }
    else
    {
        uint8_t *P = (uint8_t *)(((uintptr_t)Addr + 32) & ~(uintptr_t)31);
        if (n >= kWideKeepAlphaRun)
        {
            const VWide W = SetWide32(Rgb), WAlpha = SetWide32(0xFF000000u);
            for (; ((uintptr_t)P & (kWide - 1)) && P < Last; P += 32)
                Store256Aligned(P, (Load256Aligned(P) & AlphaBytes) | Value);
            for (; P + 4 * kWide <= End; P += 4 * kWide)
            {
                const VWide A = LoadWideAligned(P), B = LoadWideAligned(P + kWide);
                const VWide C = LoadWideAligned(P + 2 * kWide), D = LoadWideAligned(P + 3 * kWide);
                StoreWideAligned(P, (A & WAlpha) | W);
                StoreWideAligned(P + kWide, (B & WAlpha) | W);
                StoreWideAligned(P + 2 * kWide, (C & WAlpha) | W);
                StoreWideAligned(P + 3 * kWide, (D & WAlpha) | W);
            }
            for (; P + kWide <= End; P += kWide)
                StoreWideAligned(P, (LoadWideAligned(P) & WAlpha) | W);
        }
        for (; P + 128 <= End; P += 128)
        {
            const V256 A = Load256Aligned(P), B = Load256Aligned(P + 32);
            const V256 C = Load256Aligned(P + 64), D = Load256Aligned(P + 96);
            Store256Aligned(P, (A & AlphaBytes) | Value);
            Store256Aligned(P + 32, (B & AlphaBytes) | Value);
            Store256Aligned(P + 64, (C & AlphaBytes) | Value);
            Store256Aligned(P + 96, (D & AlphaBytes) | Value);
        }
        for (; P + 32 <= End; P += 32)
            Store256Aligned(P, (Load256Aligned(P) & AlphaBytes) | Value);
    }
    Store256(Addr, Head);
    Store256(Last, Tail);
}

#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
// Shortest span whose mixed groups are blended sixteen pixels at once (a
// many-chain shape's wide rows; a small shape's rows keep the eight-pixel
// walk).
static const int kSolidWideMixedMin = 128;
// (Defined at the chapter's end, out of line: the other kernels keep their
// places in the code.)
template <bool Opaque>
__attribute__((noinline)) static bool BlendSolid16(uint8_t *Addr, const uint8_t *Count, VWide Full, int Alpha8);
#endif

// The length of the run of full counts from i, where the group of eight at
// i is full: whole groups of eight, inside Length.
static inline int FullGroups(const uint8_t *Count, int i, int Length)
{
    return 8 + SameGroupsOf(Count + i + 8, Length - i - 8, kFullCount);
}

// The solid span (Length >= 8) on the terms of the eight-pixel forms, one
// loop over groups of eight counts: empty groups skipped, full groups joined
// into runs of stores of Full, mixed groups blended at once by BlendSolid8
// (at the AVX-512 level two mixed groups in a row of a wide span by
// BlendSolid16); a group with a count above kFullCount and the last
// Length % 8 pixels by SolidPixel. Opaque: Alpha8 is 255 (the mixed groups' alpha term is then
// the coverage alpha itself, its product and division left out).
template <bool Opaque>
static inline void SolidSpanOf(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t Full, int Alpha8,
                               const uint8_t *AlphaLut, const uint8_t *Div)
{
    const V256 Fulls = Set32(Full);
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
    const VWide WideFulls = SetWide32(Full);
#endif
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
            const int n = FullGroups(Count, i, Length);
            for (int g = 0; g < n; g += 8, P += 32)
                Store256(P, Fulls);
            i += n;
            continue;
        }
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
        // A mixed group followed by another: both at once.
        if (Length >= kSolidWideMixedMin && i + 16 <= Length)
        {
            uint64_t Next;
            memcpy(&Next, Count + i + 8, 8);
            if (Next != 0 && Next != kEightFullCounts && BlendSolid16<Opaque>(P, Count + i, WideFulls, Alpha8))
            {
                i += 16;
                continue;
            }
        }
#endif
        if (!BlendSolid8<Opaque>(P, Widen8To32(Count + i), Fulls, Alpha8))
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

static void SolidSpan(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t Full, int Alpha8,
                      const uint8_t *AlphaLut, const uint8_t *Div)
{
    if (Alpha8 == 255)
        SolidSpanOf<true>(Addr, Count, Length, Full, Alpha8, AlphaLut, Div);
    else
        SolidSpanOf<false>(Addr, Count, Length, Full, Alpha8, AlphaLut, Div);
}

// The ramp colour blend of one colour c into every covered pixel of a span
// (Length >= 8) on the terms of the eight-pixel forms: empty groups skipped,
// a full group joined with the full groups that follow into one run stored
// by StoreRunKeepAlpha when FullRuns holds, any other group blended at once
// by BlendRamp8; a group with a count above kFullCount and the last
// Length % 8 pixels one by one.
static void ConstantSpan(uint8_t *Addr, const uint8_t *Count, int Length, uint32_t c, const uint8_t *AlphaLut,
                         const uint8_t *Div, bool FullRuns)
{
    const V256 Colours = Set32(c);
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
            const int n = FullGroups(Count, i, Length);
            StoreRunKeepAlpha(P, (size_t)n, c & 0x00FFFFFFu);
            i += n;
            continue;
        }
        if (!BlendRamp8(P, Widen8To32(Count + i), Colours))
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

// Eight colours from an array blended into the eight pixels from Addr with
// counts Count[0..7], as BlendRamp8.
static bool BlendRampColours8(uint8_t *Addr, const uint8_t *Count, const uint32_t *Colours)
{
    return BlendRamp8(Addr, Widen8To32(Count), Load256(Colours));
}

// The four crossings of each of n chains on row Offset quantized: clamped
// to Lo .. Hi (max, then min: NaN gives Lo), + 0.125, + 1e-8, * 4 and
// truncated as QuarterIndex does, less Base, clamped to 0 .. End, into the
// chain's RowQuarter. RowQLo .. RowQHi grows to hold them when Track. With
// Compare, true when some crossing differs from the one RowQuarter held
// before; without, false (the old crossings are not read).
template <bool Track, bool Compare>
static inline bool QuantizeChainsOf(ScanEdge *E, int n, int Offset, double Lo, double Hi, int Base, int End,
                                    int &RowQLo, int &RowQHi)
{
    const F64x4 L = Set4(Lo), H = Set4(Hi);
    const F64x4 Eighth = Set4(0.125), Nudge = Set4(1e-8), Four = Set4(4.0);
    const I32x4 B = SetI(Base), En = SetI(End), Zero = SetI(0);
    I32x4 Least = SetI(RowQLo), Most = SetI(RowQHi), Diff = Zero;
    auto One = [&](ScanEdge &e) {
        const double *T = e.Tab + (Offset + e.Off);
        // The chain's rows two ahead, the next cache line of its table: a
        // row reads one line from each of many tables, too many streams for
        // the hardware to follow. A prefetch never faults.
        __builtin_prefetch(T + 8);
        const F64x4 v = Min(Max(Load4(T), L), H);
        const I32x4 q = Min(Max(TruncI32(((v + Eighth) + Nudge) * Four) - B, Zero), En);
        if (Compare)
            Diff = Diff | (q ^ LoadI(e.RowQuarter));
        StoreI(e.RowQuarter, q);
        if (Track)
        {
            Least = Min(Least, q);
            Most = Max(Most, q);
        }
    };
    if (n < 4)
    {
        // The few chains of a GUI shape's rows: one a step.
        for (int k = 0; k < n; k++)
            One(E[k]);
    }
    else
    {
        // Two chains a step, their eight crossings' integer steps in one
        // register (and at the AVX-512 level the doubles' too): fewer
        // instructions per chain, the same operations on each lane.
        const V256 B2 = Join(B, B), En2 = Join(En, En), Zero2 = Join(Zero, Zero);
        V256 Least2 = Join(Least, Least), Most2 = Join(Most, Most), Diff2 = Zero2;
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
        const F64x8 L2 = Set8d(Lo), H2 = Set8d(Hi), Eighth2 = Set8d(0.125), Nudge2 = Set8d(1e-8), Four2 = Set8d(4.0);
#endif
        int k = 0;
        for (; k + 2 <= n; k += 2)
        {
            ScanEdge &e0 = E[k], &e1 = E[k + 1];
            const double *T0 = e0.Tab + (Offset + e0.Off), *T1 = e1.Tab + (Offset + e1.Off);
            __builtin_prefetch(T0 + 8);
            __builtin_prefetch(T1 + 8);
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
            const F64x8 v = Min(Max(Join8(Load4(T0), Load4(T1)), L2), H2);
            V256 q = TruncI32(((v + Eighth2) + Nudge2) * Four2);
#else
            const F64x4 v0 = Min(Max(Load4(T0), L), H), v1 = Min(Max(Load4(T1), L), H);
            V256 q = Join(TruncI32(((v0 + Eighth) + Nudge) * Four), TruncI32(((v1 + Eighth) + Nudge) * Four));
#endif
            q = Min32(Max32(Sub32(q, B2), Zero2), En2);
            if (Compare)
                Diff2 = Diff2 | (q ^ Join(LoadI(e0.RowQuarter), LoadI(e1.RowQuarter)));
            StoreI(e0.RowQuarter, LoHalf(q));
            StoreI(e1.RowQuarter, HiHalf(q));
            if (Track)
            {
                Least2 = Min32(Least2, q);
                Most2 = Max32(Most2, q);
            }
        }
        Least = Min(LoHalf(Least2), HiHalf(Least2));
        Most = Max(LoHalf(Most2), HiHalf(Most2));
        Diff = LoHalf(Diff2) | HiHalf(Diff2);
        if (k < n)
            One(E[k]);
    }
    if (Track)
    {
        int Ls[4], Ms[4];
        StoreI(Ls, Least);
        StoreI(Ms, Most);
        RowQLo = std::min(std::min(Ls[0], Ls[1]), std::min(Ls[2], Ls[3]));
        RowQHi = std::max(std::max(Ms[0], Ms[1]), std::max(Ms[2], Ms[3]));
    }
    return Compare && !AllEq(Diff, Zero);
}

static bool QuantizeChains(ScanEdge *E, int n, int Offset, double Lo, double Hi, int Base, int End, bool Track,
                           bool Compare, int &RowQLo, int &RowQHi)
{
    if (Compare)
        return Track ? QuantizeChainsOf<true, true>(E, n, Offset, Lo, Hi, Base, End, RowQLo, RowQHi)
                     : QuantizeChainsOf<false, true>(E, n, Offset, Lo, Hi, Base, End, RowQLo, RowQHi);
    return Track ? QuantizeChainsOf<true, false>(E, n, Offset, Lo, Hi, Base, End, RowQLo, RowQHi)
                 : QuantizeChainsOf<false, false>(E, n, Offset, Lo, Hi, Base, End, RowQLo, RowQHi);
}

// The indices k of Stop[0 .. n - 1] with Stop[k] <= End, ascending, into
// Stops, their number returned, and the smallest of the others in Next
// (INT_MAX: none): the stopping chains of a row (see PlainFindStops), eight
// a step, most steps without one.
static int FindStops(const int *Stop, int n, int End, int *Stops, int &Next)
{
    const V256 Limit = Set32((uint32_t)End + 1u), None = Set32((uint32_t)INT_MAX);
    V256 Least = None;
    int Stopping = 0, k = 0;
    for (; k + 8 <= n; k += 8)
    {
        const V256 a = Load256(Stop + k);
        // a <= End, as End + 1 > a (End < INT_MAX).
        const V256 Stops8 = Gt32(Limit, a);
        Least = Min32(Least, Select(Stops8, None, a));
        for (unsigned Bits = Bits32(Stops8); Bits; Bits &= Bits - 1)
            Stops[Stopping++] = k + __builtin_ctz(Bits);
    }
    int Lanes[8];
    Store256(Lanes, Least);
    int Rest = INT_MAX;
    for (int i = 0; i < 8; i++)
        Rest = std::min(Rest, Lanes[i]);
    for (; k < n; k++)
    {
        if (Stop[k] <= End)
            Stops[Stopping++] = k;
        else
            Rest = std::min(Rest, Stop[k]);
    }
    Next = Rest;
    return Stopping;
}

// Whether every chain's four crossings at Offset equal those of the row
// before (T[s] == T[s - 4]; NaN is never equal); false for a chain whose
// table starts at Offset (Offset + Off < 4).
static bool SameTableRows(const ScanEdge *Act, int Active, int Offset)
{
    for (int k = 0; k < Active; k++)
    {
        if (Offset + Act[k].Off < 4)
            return false;
        const double *T = Act[k].Tab + (Offset + Act[k].Off);
        if (!AllEq(Load4(T), Load4(T - 4)))
            return false;
    }
    return true;
}

// Ramp indices of the first Count & ~3 of Count pixels of a radial row,
// pixel j at X = X0 + j: min(sqrt(X * X + SqY) / Scale, 255), truncated;
// returns how many it wrote. The same correctly rounded square roots and
// quotients as one at a time (X * X + SqY exact; see RadialIndicesExact).
static int RadialIndices(double X0, double SqY, double Scale, int Count, int *Out)
{
    const F64x4 SqYs = Set4(SqY), Scales = Set4(Scale), Last = Set4(255.0), Four = Set4(4.0);
    F64x4 X = Lanes4(X0, X0 + 1.0, X0 + 2.0, X0 + 3.0);
    int j = 0;
    for (; j + 4 <= Count; j += 4)
    {
        // q >= 0 and finite: clamping at 255 before the truncation gives
        // RadialRampIndex.
        StoreI(Out + j, TruncI32(Min(Sqrt(X * X + SqYs) / Scales, Last)));
        X = X + Four;
    }
    return j;
}

// Sum of the four bytes of each 32-bit lane, in its low byte (each byte at
// most 4, so no sum leaves its byte).
static inline B128 LaneByteSums(B128 v)
{
    v = BAdd8(v, BShr32<8>(v));
    return BAdd8(v, BShr32<16>(v));
}

#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
// Sixteen pixels of the even-odd plane at once, when none of their four
// steps is empty (else false, nothing done): within each pixel's 32-bit
// lane the prefix by two shifts, across the lanes the pixels' totals (each
// lane's top byte) by four lane shifts, so that lane i holds the state
// after pixel i; the states before each pixel put back into its bytes, the
// cells' bits counted by table and each pixel's four counts summed.
static inline bool ParityWide(uint8_t *P, uint8_t *Cover, VWide &Carry)
{
    const VWide x = LoadWide(P);
    const uint64_t Set = NonZeroBytesWide(x);
    // Each step's sixteen bits of Set.
    if ((Set & 0xFFFF) == 0 || (Set & 0xFFFF0000u) == 0 || (Set & 0xFFFF00000000ull) == 0 ||
        (Set >> 48) == 0)
        return false;
    StoreWide(P, ZeroWide());
    VWide y = x ^ Shl32Wide<8>(x);
    y = y ^ Shl32Wide<16>(y);
    const VWide Own = Shr32Wide<24>(y);
    VWide After = Own ^ LanesUpWide<1>(Own);
    After = After ^ LanesUpWide<2>(After);
    After = After ^ LanesUpWide<4>(After);
    After = After ^ LanesUpWide<8>(After);
    // The carry joins only here, and the next one is this one and the
    // sixteen pixels' total: one operation from step to step, the rest of
    // the step's work free of the step before.
    const VWide Total = Last32Wide(After);
    After = After ^ Carry;
    Carry = Carry ^ Total;
    const VWide State = y ^ LowByteEverywhereWide(After ^ Own);
    const B128 Bits = BLoad(kStateBitsTable);
    BStore(Cover, BAdd8(BLoad(Cover), LaneByteSumsWide(LookupBytesWide(Bits, State))));
    return true;
}
#endif

// One step of the even-odd plane's walk (see ParityPlaneCounts): the four
// pixels from j, their sixteen quarter bytes x (not all 0), Carry the state
// before them in every byte.
static inline void ParityStep(uint8_t *P, uint8_t *Cover, B128 x, B128 &Carry)
{
    const B128 Ones = BSet8(0x55), Twos = BSet8(0x33);
    BStore(P, BZero());
    x = BXor(x, BShlBytes<1>(x));
    x = BXor(x, BShlBytes<2>(x));
    x = BXor(x, BShlBytes<4>(x));
    x = BXor(x, BShlBytes<8>(x));
    x = BXor(x, Carry);
    Carry = BLastByteEverywhere(x);
    B128 c = BSub8(x, BAnd(BShr16<1>(x), Ones));
    c = BAdd8(BAnd(c, Twos), BAnd(BShr16<2>(c), Twos));
    AddFourCounts(Cover, BLowBytes32(LaneByteSums(c)));
}

// Even-odd plane of one sub-scanline, sixteen quarter bytes (four pixels) a
// step: the prefix xor of the toggle bits by four shifts and the carry of
// the step before, each byte's set bits (at most 4: bits 0..3) counted, the
// four counts of a pixel summed; see ParityPlaneCounts. A step without a
// crossing (all sixteen bytes 0, the inside of a shape or the gaps between
// its spikes) keeps the carry's state: its pixels each get 4 x the state's
// bits, and the longest run of such steps whose state is full goes to Full.
// At the AVX-512 level sixteen pixels go at once where none of their steps
// is empty (see ParityWide).
static void ParityPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    B128 Carry = BZero();
    int RunLo = From, RunHi = From, RunFrom = From;
    int j = From;
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
    // The wide steps' carry, the state in each 32-bit lane's low byte; it
    // is Carry's while Wide is false.
    VWide WideCarry = ZeroWide();
    bool Wide = false;
#endif
    while (j < To)
    {
        uint8_t *P = Plane + 4 * (size_t)j;
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
        if (j + 16 <= To)
        {
            if (!Wide)
                WideCarry = Shr32Wide<24>(BroadcastWide(Carry));
            Wide = ParityWide(P, Cover + j, WideCarry);
            if (Wide)
            {
                j += 16;
                RunFrom = j;
                continue;
            }
            Carry = BSet8((uint8_t)(Low32Wide(WideCarry) & 0xFF));
        }
        else if (Wide)
        {
            Carry = BSet8((uint8_t)(Low32Wide(WideCarry) & 0xFF));
            Wide = false;
        }
#endif
        B128 x = BLoad(P);
        if (!BAnySet(x))
        {
            const uint32_t State = BLowBytes32(Carry) & 15;
            const uint32_t c = 0x01010101u * (4 * (uint32_t)((kNibbleBits >> (4 * State)) & 15));
            // A shape's inside or outside: sixteen pixels a step while their
            // 64 quarter bytes are all 0, then four.
            const B128 c16 = BSet32(c);
            do
            {
                if (j + 16 <= To)
                {
                    const uint8_t *Q = Plane + 4 * (size_t)j;
                    if (!BAnySet(BOr(BOr(BLoad(Q), BLoad(Q + 16)), BOr(BLoad(Q + 32), BLoad(Q + 48)))))
                    {
                        BStore(Cover + j, BAdd8(BLoad(Cover + j), c16));
                        j += 16;
                        continue;
                    }
                }
                AddFourCounts(Cover + j, c);
                j += 4;
            } while (j < To && !BAnySet(BLoad(Plane + 4 * (size_t)j)));
            if (State != 15)
                RunFrom = j;
            else if (j - RunFrom > RunHi - RunLo)
            {
                RunLo = RunFrom;
                RunHi = j;
            }
            continue;
        }
        ParityStep(P, Cover + j, x, Carry);
        j += 4;
        RunFrom = j;
    }
    Full[0] = RunLo;
    Full[1] = RunHi;
}

// Non-zero plane of one sub-scanline, as ParityPlaneCounts with a prefix
// sum (modulo 256), a quarter counted where it is not 0.
static void WindingPlaneCounts(uint8_t *Plane, uint8_t *Cover, int From, int To)
{
    B128 Carry = BZero();
    const B128 Zero = BZero(), One = BSet8(1);
    for (int j = From; j < To; j += 4)
    {
        uint8_t *P = Plane + 4 * (size_t)j;
        B128 x = BLoad(P);
        BStore(P, Zero);
        x = BAdd8(x, BShlBytes<1>(x));
        x = BAdd8(x, BShlBytes<2>(x));
        x = BAdd8(x, BShlBytes<4>(x));
        x = BAdd8(x, BShlBytes<8>(x));
        x = BAdd8(x, Carry);
        Carry = BLastByteEverywhere(x);
        AddFourCounts(Cover + j, BLowBytes32(LaneByteSums(BAndNot(BEq8(x, Zero), One))));
    }
}

// The prefix of the interleaved non-zero plane over two pixels (one per
// half, 16 bytes: byte 4 q + s for quarter q, sub-scanline s): within each
// pixel by two shifts by whole quarters, then each pixel gets the last
// quarter of the pixels before it (Carry, then half 0 for half 1).
static inline V256 WindingPairPrefix(V256 x, V256 &Carry)
{
    x = Add8(x, ShlBytes<4>(x));
    x = Add8(x, ShlBytes<8>(x));
    x = Add8(x, Add8(Carry, HalfUp(Last32PerHalf(x))));
    Carry = Last32Everywhere(x);
    return x;
}

// The interleaved non-zero plane of a row, four pixels a step (see
// WindingRowCounts): a pixel's count is 16 less its zero bytes, the four
// counts added to Cover as one word (no count leaves its byte). A step
// without a crossing (all 64 bytes 0) keeps the carry's four sums: its
// pixels each get 4 x the sums that are not 0, and the longest run of such
// steps whose four sums are all not 0 goes to Full.
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
// At the AVX-512 level a step's 64 bytes are one register: the prefix over
// its sixteen quarters by four shifts of whole 32-bit lanes (a quarter's
// four sub-scanline bytes), each pixel's bytes not 0 counted in the
// register (NonZeroPerQuarterWide).
static void WindingRowCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    VWide Carry = ZeroWide();
    int RunLo = From, RunHi = From;
    int j = From;
    while (j < To)
    {
        uint8_t *P = Plane + 16 * (size_t)j;
        VWide x = LoadWide(P);
        if (!NonZeroBytesWide(x))
        {
            const uint32_t NonZero = NonZeroBytes(Low32Wide(Carry));
            const uint32_t c = 0x01010101u * (4 * (((NonZero >> 7) * 0x01010101u) >> 24));
            const int Start = j;
            do
            {
                AddFourCounts(Cover + j, c);
                j += 4;
            } while (j < To && !NonZeroBytesWide(LoadWide(Plane + 16 * (size_t)j)));
            if (NonZero == 0x80808080u && j - Start > RunHi - RunLo)
            {
                RunLo = Start;
                RunHi = j;
            }
            continue;
        }
        StoreWide(P, ZeroWide());
        x = Add8Wide(x, LanesUpWide<1>(x));
        x = Add8Wide(x, LanesUpWide<2>(x));
        x = Add8Wide(x, LanesUpWide<4>(x));
        x = Add8Wide(x, LanesUpWide<8>(x));
        // The carry joins only here, and the next one is this one plus the
        // step's own total (byte sums modulo 256 in any order): one addition
        // from step to step, the lane move off that chain.
        const VWide Total = Last32Wide(x);
        x = Add8Wide(x, Carry);
        Carry = Add8Wide(Carry, Total);
        AddFourCounts(Cover + j, NonZeroPerQuarterWide(x));
        j += 4;
    }
    Full[0] = RunLo;
    Full[1] = RunHi;
}
#else
static void WindingRowCounts(uint8_t *Plane, uint8_t *Cover, int From, int To, int *Full)
{
    V256 Carry = Zero256();
    const V256 Zero = Zero256();
    int RunLo = From, RunHi = From;
    int j = From;
    while (j < To)
    {
        uint8_t *P = Plane + 16 * (size_t)j;
        V256 x0 = Load256(P), x1 = Load256(P + 32);
        if (!AnySet(x0 | x1))
        {
            uint32_t Sums[8];
            Store256(Sums, Carry);
            const uint32_t NonZero = NonZeroBytes(Sums[0]);
            const uint32_t c = 0x01010101u * (4 * (((NonZero >> 7) * 0x01010101u) >> 24));
            const int Start = j;
            do
            {
                AddFourCounts(Cover + j, c);
                j += 4;
            } while (j < To && !AnySet(Load256(Plane + 16 * (size_t)j) | Load256(Plane + 16 * (size_t)j + 32)));
            if (NonZero == 0x80808080u && j - Start > RunHi - RunLo)
            {
                RunLo = Start;
                RunHi = j;
            }
            continue;
        }
        Store256(P, Zero);
        Store256(P + 32, Zero);
        x0 = WindingPairPrefix(x0, Carry);
        x1 = WindingPairPrefix(x1, Carry);
        int z0, z1, z2, z3;
        SetBytesPerHalf(Eq8(x0, Zero), z0, z1);
        SetBytesPerHalf(Eq8(x1, Zero), z2, z3);
        AddFourCounts(Cover + j, 0x10101010u - ((uint32_t)z0 | (uint32_t)z1 << 8 | (uint32_t)z2 << 16 |
                                                (uint32_t)z3 << 24));
        j += 4;
    }
    Full[0] = RunLo;
    Full[1] = RunHi;
}
#endif

// Entries From .. To - 1 of a ramp run between two stops (see MixRampRun),
// eight at a time: the weights t = TruncSat((i / 256 - PosA) / Den * 255)
// first, four lanes per step (the same correctly rounded operations as one
// at a time: i / 256 is exact, and the steps add multiples of 1/256 below
// 2; NaN gives 0, the int range clamps), then, when every t lies in
// 0 .. 255, each channel's D(a * (255 - t)) + D(b * t), the even and odd
// bytes apart (each sum at most 255). Returns the entries written, a
// multiple of 8; 0, with nothing written, when some t lies outside 0 .. 255
// (the caller then mixes the run one entry at a time). To - From <= 256.
static int MixRampEntries(uint32_t *Lut, int From, int To, double PosA, double Den, uint32_t ColourA,
                          uint32_t ColourB)
{
    const int Groups = (To - From) / 8;
    const F64x4 PosAs = Set4(PosA), Dens = Set4(Den), Scale = Set4(255.0);
    const F64x4 IntMax = Set4(2147483647.0), IntMin = Set4(-2147483648.0), Step = Set4(4.0 / 256.0);
    F64x4 Pos = Lanes4(From, From + 1.0, From + 2.0, From + 3.0) * Set4(1.0 / 256.0);
    int Weight[256];
    I32x4 High = SetI(0);
    for (int k = 0; k < 2 * Groups; k++)
    {
        const I32x4 t = TruncI32(Max(Min(ZeroNaN(((Pos - PosAs) / Dens) * Scale), IntMax), IntMin));
        StoreI(Weight + 4 * k, t);
        High = High | AndNot(SetI(255), t);
        Pos = Pos + Step;
    }
    if (!AllEq(High, SetI(0)))
        return 0;
    const V256 Low = Set16(0xFF), Most = Set16(255), A = Set32(ColourA), B = Set32(ColourB);
    const V256 AEven = A & Low, AOdd = Shr16<8>(A), BEven = B & Low, BOdd = Shr16<8>(B);
    for (int g = 0; g < Groups; g++)
    {
        const V256 T = Load256(Weight + 8 * g);
        const V256 T2 = T | Shl32<16>(T), U2 = Sub16(Most, T2);
        const V256 Even = Add16(Div255(Mul16(AEven, U2)), Div255(Mul16(BEven, T2)));
        const V256 Odd = Add16(Div255(Mul16(AOdd, U2)), Div255(Mul16(BOdd, T2)));
        Store256(Lut + From + 8 * g, Even | Shl16<8>(Odd));
    }
    return 8 * Groups;
}

// How many entries from the first of the divide table Div (Count entries)
// hold the formula's quotients, 32 a step; -1 when a step finds one that
// does not. The lanes are ordered so that the pack of each half gives the
// step's entries in order.
static int DivTableEntries(const uint8_t *Div, int Count)
{
    static const uint16_t kLanes[32] = {0, 1,  2,  3,  4,  5,  6,  7,  16, 17, 18, 19, 20, 21, 22, 23,
                                        8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31};
    const V256 Lo = Load256(kLanes), Hi = Load256(kLanes + 16);
    int n = 0;
    for (; n + 32 <= Count; n += 32)
    {
        const V256 Base = Set16(n);
        const V256 Q = PackUS16(Div255(Add16(Lo, Base)), Div255(Add16(Hi, Base)));
        if (!AllSet(Eq8(Q, Load256(Div + n))))
            return -1;
    }
    return n;
}

// The end of an open chain from point i (i < l) on, as ChainEnd finds it,
// four points' tests a step (the y lanes of P[j + 1] against those of P[j];
// the points are inside the range, so no NaN), the last few by ChainEnd.
static int ChainEndRun(const GPointF *P, int i, int l, bool Up)
{
    for (; i + 4 <= l; i += 4)
    {
        const double *Q = &P[i].x;
        const F64x4 A = Load4(Q), B = Load4(Q + 2), C = Load4(Q + 4), D = Load4(Q + 6);
        // Bits 1, 3, 5, 7: the tests of points i .. i + 3.
        const unsigned Stop = ((Up ? Bits(Ge(B, A)) : Bits(Le(B, A))) | (Up ? Bits(Ge(D, C)) : Bits(Le(D, C))) << 4) &
                              0xAAu;
        if (Stop)
            return i + (int)(__builtin_ctz(Stop) >> 1);
    }
    return ChainEnd(P, i, l, Up);
}

// ChainBounds of Points >= 2 points P (x, y pairs), two points per vector:
// the low lanes take the points of even index, the high lanes those of odd
// index, each in order, so each keeps the first point of its own that
// reaches its edge (Min and Max are the plain form's strict tests). The
// two then agree with the plain form unless they hold the same value with
// other bits (0.0 against -0.0, the only such pair inside the range).
// Returns 1 with the bounds, 0 when a point lies outside the range, -1 for
// that tie (the caller then takes the plain form).
static int ChainBounds(const double *P, int Points, double &Bx1, double &By1, double &Bx2, double &By2)
{
    const F64x4 Limit = Set4(kMaxCoord);
    F64x4 Lo = Load4(P), Hi = Lo;
    F64x4 In = Le(Abs(Lo), Limit);
    int i = 2;
    for (; i + 1 < Points; i += 2)
    {
        const F64x4 p = Load4(P + 2 * (size_t)i);
        In = In & Le(Abs(p), Limit);
        Lo = Min(p, Lo);
        Hi = Max(p, Hi);
    }
    if (Bits(In) != 15)
        return 0;
    double L[4], H[4];
    StoreF(L, Lo);
    StoreF(H, Hi);
    if (i < Points)
    {
        // The last point, of even index.
        const double *Q = P + 2 * (size_t)i;
        for (int k = 0; k < 2; k++)
        {
            if (!InCoordRange(Q[k]))
                return 0;
            L[k] = Q[k] < L[k] ? Q[k] : L[k];
            H[k] = Q[k] > H[k] ? Q[k] : H[k];
        }
    }
    for (int k = 0; k < 2; k++)
    {
        if ((L[k] == L[k + 2] && memcmp(&L[k], &L[k + 2], sizeof(double)) != 0) ||
            (H[k] == H[k + 2] && memcmp(&H[k], &H[k + 2], sizeof(double)) != 0))
            return -1;
    }
    Bx1 = L[2] < L[0] ? L[2] : L[0];
    By1 = L[3] < L[1] ? L[3] : L[1];
    Bx2 = H[2] > H[0] ? H[2] : H[0];
    By2 = H[3] > H[1] ? H[3] : H[1];
    return 1;
}

// One run [Cur, End] of segment (p, q) that TableRuns does not take itself,
// with the crossings of Rasterize's plain loop: four per division with the
// finiteness tested (r - r is +0.0, no bit set, exactly when r is finite),
// or through StoreCrossings when the segment is vertical, its slope or
// intercept is not finite, or the run leaves the part of the table that
// room past it is known for.
__attribute__((noinline)) static void TableRun(const GPointF *p, const GPointF *q, int Cur, int End, int y1, int n,
                                               double *aax)
{
    const long long TabFirst = 4LL * y1, TabEnd = TabFirst + 4LL * n;
    const double dx = q->x - p->x;
    if (Cur >= TabFirst && End <= TabEnd - 4 && dx != 0)
    {
        const double m = (q->y - p->y) / dx;
        const double b = q->y - m * q->x;
        if (m != 0 && fabs(m) <= DBL_MAX && fabs(b) <= DBL_MAX)
        {
            double *Out = aax + (Cur - TabFirst);
            const F64x4 B = Set4(b), M = Set4(m), One = Set4(1.0);
            F64x4 Y = Set4(Cur * 0.25) + Lanes4(0.0, 0.25, 0.5, 0.75);
            F64x4 Bad = Set4(0.0);
            for (int j = 0; j < End - Cur + 1; j += 4)
            {
                const F64x4 R = (Y - B) / M;
                StoreF(Out + j, R);
                Bad = Bad | (R - R);
                Y = Y + One;
            }
            // A lane past the run may be the one found not finite: the
            // plain loop then gives the same values, only slower.
            if (AnyBits(Bad))
            {
                for (int i = Cur; i <= End; i++)
                {
                    const double r = (i * 0.25 - b) / m;
                    *Out++ = fabs(r) <= DBL_MAX ? r : SegmentLine(*p, *q).At(i / 4.0);
                }
            }
            return;
        }
    }
    StoreCrossings(SegmentLine(*p, *q), p->x, Cur, End, y1, n, aax);
}

// The walk of Rasterize's anti-aliased table from Cur (its first sub-
// scanline without a crossing) over the segments of the walk, q its first
// point and Step the walk's direction; returns the final Cur. The same
// segments take the same runs [Cur, End] as in Rasterize's plain loop, and
// every crossing is the same double. A run whose slope m = (q.y - p.y) /
// (q.x - p.x) has kSafeSlope <= |m| <= DBL_MAX and whose intercept
// b = q.y - m * q.x is finite (a vertical segment is not one) is evaluated
// here four sub-scanlines per vector, eight a step, each lane the plain
// form's IEEE division (i * 0.25 - b) / m of the same operands (Y = i / 4
// stepped by exact additions; no contraction into a fused multiply-add, no
// level's target enables one); every lane is finite (see kSafeSlope), so
// nothing is tested. The last group of a run may write up to three entries
// past it: they lie inside the table (End + 3 < TabEnd is tested; every
// chain has room for it, see Rasterize), at or after the new Cur, so a later
// run writes them again or the clearing of the table's tail does. Any other
// run goes through TableRun.
//
// Track: also the least and the greatest x of the walk's points (Lo, Hi),
// for TableRunsBounds.
template <bool Track>
static inline int TableRunsOf(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax,
                              double &Lo, double &Hi)
{
    const long long TabFirst = 4LL * y1, TabEnd = TabFirst + 4LL * n;
    const int TabLo = (int)TabFirst, RunLast = (int)(TabEnd - 4);
    const F64x4 Lanes = Lanes4(0.0, 0.25, 0.5, 0.75), One = Set4(1.0), Two = Set4(2.0);
    const GPointF *const Stop = q + Step * (Points - 1);
    double L = q->x, H = L;
    while (q != Stop)
    {
        const GPointF *p = q;
        q += Step;
        if (Track)
        {
            L = q->x < L ? q->x : L;
            H = q->x > H ? q->x : H;
        }
        const int End = QuarterIndex(q->y);
        if (End <= Cur)
            continue;
        // A vertical segment keeps m = 0, so it is not a fast one (and
        // nothing is divided by zero).
        const double dx = q->x - p->x;
        double m = 0, b = 0;
        if (dx != 0)
        {
            m = (q->y - p->y) / dx;
            b = q->y - m * q->x;
        }
        if (fabs(m) >= kSafeSlope && fabs(m) <= DBL_MAX && fabs(b) <= DBL_MAX && End <= RunLast && Cur >= TabLo)
        {
            double *Out = aax + (Cur - TabFirst);
            const F64x4 B = Set4(b), M = Set4(m);
            F64x4 Y = Set4(Cur * 0.25) + Lanes;
            const int Run = End - Cur + 1;
            int j = 0;
            for (; j + 4 < Run; j += 8)
            {
                const F64x4 R0 = (Y - B) / M;
                const F64x4 R1 = ((Y + One) - B) / M;
                StoreF(Out + j, R0);
                StoreF(Out + j + 4, R1);
                Y = Y + Two;
            }
            if (j < Run)
                StoreF(Out + j, (Y - B) / M);
        }
        else
        {
            TableRun(p, q, Cur, End, y1, n, aax);
        }
        Cur = End + 1;
    }
    Lo = L;
    Hi = H;
    return Cur;
}

static int TableRuns(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax)
{
    double Lo, Hi;
    return TableRunsOf<false>(q, Step, Points, Cur, y1, n, aax, Lo, Hi);
}

// Flattening: the table walk of a chain that Flatten cut, with the least
// and the greatest x of its points (their values; which of 0.0 and -0.0 an
// edge keeps is left to the caller, see CutChainBounds).
static int TableRunsBounds(const GPointF *q, int Step, int Points, int Cur, int y1, int n, double *aax,
                           double &Lo, double &Hi)
{
    return TableRunsOf<true>(q, Step, Points, Cur, y1, n, aax, Lo, Hi);
}

// ClearSquare (GPath-11-RadialBrush.cpp) with the first visible entry
// found 32 entries a step, then the first of the eight that holds it.
// Entries are compared as unsigned values: c >= Visible exactly when
// c xor 2^31 > (Visible - 1) xor 2^31 as signed values.
static inline V256 VisibleLanes(const uint32_t *Ramp, V256 Limit)
{
    return Gt32(Load256(Ramp) ^ Set32(0x80000000u), Limit);
}

static double ClearSquare(const uint32_t *Ramp, double Scale, uint32_t Visible)
{
    if (!Visible)
        return 0.0;
    const V256 Limit = Set32((Visible - 1) ^ 0x80000000u);
    int m = 0;
    for (; m < 256; m += 32)
    {
        const V256 Any = (VisibleLanes(Ramp + m, Limit) | VisibleLanes(Ramp + m + 8, Limit)) |
                         (VisibleLanes(Ramp + m + 16, Limit) | VisibleLanes(Ramp + m + 24, Limit));
        if (!AnySet(Any))
            continue;
        while (!Bits32(VisibleLanes(Ramp + m, Limit)))
            m += 8;
        m += __builtin_ctz(Bits32(VisibleLanes(Ramp + m, Limit)));
        break;
    }
    return ClearSquareAt(m, Scale);
}

// The n pixels of a radial span (n >= 8) on the terms of
// RadialIndicesExact, eight at a time (the last n % 8 as the group of the
// span's last eight pixels, its lanes before them taken as count 0): the indices of eight pixels in eight
// single-precision lanes (see kSingleIndexMargin), or for a group with a
// lane near an index boundary in four double lanes twice (the same
// correctly rounded square roots and quotients as the plain form), their
// ramp colours gathered, and a group whose pixels all have count 0 or a
// skipped entry (alpha below Visible) passed over. A group whose squared
// offsets all lie below ClearSq (0, or ClearSquare of the ramp and Scale)
// is passed over before its indices are computed. A group that is fully
// covered by opaque colours while Replace holds takes their R, G, B in one
// masked store; any other group is blended eight pixels at once when
// Blend8 holds (the terms of the eight-pixel forms), else pixel by pixel.
static void RadialSpan(uint8_t *Addr, const uint8_t *Count, int n, double X0, double SqY, double Scale,
                       const uint32_t *Ramp, const uint8_t *Alphas, const uint8_t *Div, bool Replace, uint32_t Visible,
                       double ClearSq, bool Blend8)
{
    const F64x4 SqYs = Set4(SqY), Scales = Set4(Scale), Last = Set4(255.0);
    const V256 Zero = Zero256(), SkipClear = Set32(Visible ? 0xFFFFFFFFu : 0u), Full = Set32(kFullCount);
    const V256 AlphaMask = Set32(0xFF000000u), Opaque255 = Set32(255);
    const int FullAlpha = Alphas[kFullCount];
    const F32x8 InvSq = Set8f(RadialInverseSquare(Scale)), LastF = Set8f(255.0f), Margin = Set8f(kSingleIndexMargin);
    const F32x8 LastSafe = Set8f(255.0f + kSingleIndexMargin), SqYf = Set8f((float)SqY), EightF = Set8f(8.0f);
    // Offsets within kExactFloatOffset (and their steps of eight) are whole
    // numbers that floats hold exactly: the squared offsets are then formed
    // in single precision; beyond it from the exact doubles.
    const bool Single = fabs(X0) + (double)n + 8.0 <= kExactFloatOffset;
    const F64x4 Steps = Lanes4(0.0, 1.0, 2.0, 3.0), Four = Set4(4.0);
    F32x8 Xf = ToFloats(Set4(X0) + Steps, Set4(X0) + Steps + Four);
    const int Whole = n & ~7, Rem = n & 7;
    alignas(8) static const uint8_t kLanes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const V256 TailLanes = Gt32(Widen8To32(kLanes), Set32((uint32_t)(7 - Rem)));
    int ClearFrom = -1, ClearTo = -1;
    if (ClearSq > 0.0)
        ClearGroups(X0, SqY, ClearSq, n, ClearFrom, ClearTo);
    for (int j = 0; j < n; j += 8)
    {
        // The groups wholly below ClearSq have only indices below the first
        // visible entry: nothing to blend, and they are passed over at once.
        if (j == ClearFrom)
        {
            Xf = Xf + Set8f((float)(ClearTo - ClearFrom));
            j = ClearTo;
            if (j >= n)
                break;
        }
        // g: the group's first pixel; the tail group's first 8 - Rem lanes
        // were coloured by the group before and count 0 here.
        int g = j;
        uint64_t Counts;
        F32x8 X = Xf;
        if (j < Whole)
            memcpy(&Counts, Count + j, 8);
        else
        {
            g = n - 8;
            memcpy(&Counts, Count + g, 8);
            Counts &= ~0ull << (8 * (8 - Rem));
            X = X - Set8f((float)(8 - Rem));
        }
        Xf = Xf + EightF;
        if (Counts == 0)
            continue;
        // The group's offsets as exact doubles, for the double forms.
        const F64x4 XL = Set4(X0 + g) + Steps, XH = XL + Four;
        // The eight indices in single precision first (the squared offsets,
        // one product and one square root for eight lanes); a group with a
        // lane too near an index boundary takes the exact double form.
        const F32x8 S = Single ? X * X + SqYf : ToFloats(XL * XL + SqYs, XH * XH + SqYs);
        const F32x8 Q = Sqrt(S * InvSq);
        const F32x8 Near = Lt(Abs(Q - RoundNearest(Q)), Margin) & Lt(Q, LastSafe);
        // q >= 0 and finite in the double form: clamping at 255 before the
        // truncation gives RadialRampIndex.
        const V256 Idx = !Bits(Near) ? TruncI32(Min(Q, LastF))
                                     : Join(TruncI32(Min(Sqrt(XL * XL + SqYs) / Scales, Last)),
                                            TruncI32(Min(Sqrt(XH * XH + SqYs) / Scales, Last)));
        const V256 C = Gather32(Ramp, Idx);
        V256 Cnt = Widen8To32(Count + g);
        if (g != j)
            Cnt = Cnt & TailLanes;
        const V256 Alpha = Shr32<24>(C);
        unsigned Live = ~Bits32(Eq32(Cnt, Zero) | (SkipClear & Eq32(Alpha, Zero))) & 0xFFu;
        if (!Live)
            continue;

        uint8_t *P = Addr + 4 * (size_t)g;
        if (Replace && Bits32(Eq32(Cnt, Full) & Eq32(Alpha, Opaque255)) == 0xFF)
        {
            Store256(P, (Load256(P) & AlphaMask) | AndNot(AlphaMask, C));
            continue;
        }
        if (Blend8 && BlendRamp8(P, Cnt, C))
            continue;
        uint32_t Colours[8];
        Store256Lanes(Colours, C);
        while (Live)
        {
            const int k = __builtin_ctz(Live);
            Live &= Live - 1;
            const int c = Count[g + k];
            if (c == kFullCount)
                BlendRampFull(P + 4 * k, Colours[k], Replace, FullAlpha, Div);
            else
                BlendRampColour(P + 4 * k, Colours[k], Alphas[c], Div);
        }
    }
}

// The counts of the groups of eight pixels From, From + 8, .. < To of one
// side of a two-span row, as PlainSideCounts (GPath-05-AaScan.cpp) gives
// them, one group in the 16-bit lanes of a 128-bit register. Each term's
// part common to the group, E - Sign x[s], is clamped first, to -32 .. 4
// on the left (its eight terms, rising by 4, then clamp alike) and -4 .. 32
// on the right (falling by 4), so that every lane stays in -32 .. 32.
template <int Sign>
__attribute__((always_inline)) static inline void SideCounts(uint8_t *Cover, int From, int To, const int *x)
{
    alignas(16) static const int16_t kSteps[8] = {0,         4 * Sign,  8 * Sign,  12 * Sign,
                                                  16 * Sign, 20 * Sign, 24 * Sign, 28 * Sign};
    const B128 Step = BLoadAligned(kSteps);
    const B128 Zero = BZero(), Four = BSet16(4);
    const int Least = Sign > 0 ? -32 : -4, Most = Sign > 0 ? 4 : 32;
    for (int g = From; g < To; g += 8)
    {
        const int E = Sign > 0 ? 4 * g + 4 : -4 * g;
        B128 Sum = Zero;
        for (int s = 0; s < 4; s++)
        {
            const int d = std::min(std::max(E - Sign * x[s], Least), Most);
            const B128 t = BAdd16(BSet16(d), Step);
            Sum = BAdd16(Sum, BMin16(BMax16(t, Zero), Four));
        }
        BStoreLow8(Cover + g, BPackUS16(Sum, Sum));
    }
}

// Both sides' edge counts of a two-span row, as PlainEdgeCounts.
static void EdgeCounts(uint8_t *Cover, int GLo, int GEnd, const int *a, int HLo, int HEnd, const int *b)
{
    SideCounts<1>(Cover, GLo, GEnd, a);
    SideCounts<-1>(Cover, HLo, HEnd, b);
}

// The rows of a chain's table from t on, at most n, that each equal the row
// before, as PlainSameTableRun (GPath-05-AaScan.cpp): a row's four
// crossings compared at once.
static long long SameTableRun(const double *t, long long n)
{
    long long r = 0;
    for (; r < n && AllEq(Load4(t), Load4(t - 4)); r++)
        t += 4;
    return r;
}

// The four pixels from Left and the four from Right of the span at Span
// and their counts gathered into one group of eight, blended by
// BlendSolid8Of (as SolidFillState::BlendEdges blends them pixel by pixel)
// and put back; Left + 4 <= Right. False, with nothing changed, when the
// group has a count above kFullCount.
static bool BlendEdges8(uint8_t *Span, const uint8_t *Cover, int Left, int Right, uint32_t Full)
{
    uint8_t *P0 = Span + 4 * (size_t)Left, *P1 = Span + 4 * (size_t)Right;
    uint8_t Counts[8];
    memcpy(Counts, Cover + Left, 4);
    memcpy(Counts + 4, Cover + Right, 4);
    V256 Out;
    if (!BlendSolid8Of(Join(LoadI((const int *)P0), LoadI((const int *)P1)), Widen8To32(Counts), Set32(Full),
                       (int)(Full >> 24), Out))
        return false;
    alignas(32) uint8_t Group[32];
    Store256Aligned(Group, Out);
    memcpy(P0, Group, 16);
    memcpy(P1, Group + 16, 16);
    return true;
}

// --- Block stores: the repeated rows' block ---------------------------------

#if GPATH_VEC_LEVEL == GPATH_VEC_AVX2 || GPATH_VEC_LEVEL == GPATH_VEC_AVX512
// Pixels 0 .. n - 1 from Addr set to v by one string store.
static inline void StringStore32(uint8_t *Addr, size_t n, uint32_t v)
{
    __asm__ volatile("rep stosl" : "+D"(Addr), "+c"(n) : "a"(v) : "memory");
}
#endif

// Rows rows of n >= 8 pixels set to v, row r from Addr + r * Step (Step >= 4
// n bytes). Rows that follow one another in memory (Step = 4 n) are one run,
// stored by string stores from StringStoreMin bytes on at the AVX2 and
// AVX-512 levels (on 4-byte boundaries), else as StoreRun stores it: one
// call and one loop instead of one a row (the fill of a 256 x 256 square
// over its whole surface took 2.2 us so, 3.3 us by rows). Other rows one by
// one, in this one loop.
static void StoreRows(uint8_t *Addr, size_t Step, int Rows, size_t n, uint32_t v)
{
    if (Rows <= 0)
        return;
    if (Step == 4 * n)
    {
        n *= (size_t)Rows;
        Rows = 1;
#if GPATH_VEC_LEVEL == GPATH_VEC_AVX2 || GPATH_VEC_LEVEL == GPATH_VEC_AVX512
        if (4 * n >= StringStoreMin() && !((uintptr_t)Addr & 3))
        {
            StringStore32(Addr, n, v);
            return;
        }
#endif
    }
    for (int r = 0; r < Rows; r++, Addr += Step)
        StoreRun(Addr, n, v);
}

// Two-chain rows
// --------------
//
// The rows of a solid fill, or of a linear one of one colour a row, in which
// the same two chains stay active, quiet and in order, as PlainPairRows
// (GPath-13-KernelLevels.cpp) gives them:
// each row's eight crossings quantized in two vectors, its bounds and
// edge units laid out (PairRowLayout), each pair of units' counts made in
// the 32-bit lanes of one vector, straight from the crossings, and blended
// as one group of eight; the run between the units stored. The counts of
// lane i of a unit pair (left unit at pixel l, right unit at pixel r) are
// sum over s of clamp(4 (l + i + 1) - a[s], 0, 4) for i < 4 and clamp(b[s]
// - 4 (r + i - 4), 0, 4) for i >= 4: each term is (C - X_s) + Place, with
// C the lanes' steps, X_s = (a[s] x 4, -b[s] x 4) and Place = (4 l x 4, -4 r
// x 4).
template <bool Ramp, bool Opaque>
__attribute__((always_inline)) static inline int PairRowsOf(PairRowsJob &J)
{
    const F64x4 L = Set4(J.Lo), H = Set4(J.Hi);
    const F64x4 Eighth = Set4(0.125), Nudge = Set4(1e-8), Four = Set4(4.0);
    const I32x4 Base = SetI(J.Base), End = SetI(J.End), Zero = SetI(0), One1 = SetI(1);
    alignas(32) static const int32_t kSteps[8] = {4, 8, 12, 16, 0, -4, -8, -12};
    const V256 Steps = Load256Aligned(kSteps);
    // The loop's vector constants, made once (see Held).
    const V256 None = Held(Zero256()), Most = Held(Set32(4));
    const BlendTerms BT = HeldBlendTerms();
    const SolidTerms ST = HeldSolidTerms(J.Full, BT);
    const double *T0 = J.T0, *T1 = J.T1;
    uint8_t *const Row0 = J.Row0;
    const size_t Stride = J.Stride, SpanOffset = J.SpanOffset;
    const double Dy = J.Dy;
    const int First = J.Row, Last = J.Last, Length = J.Length;
    const LinearFillState *const Linear = J.Linear;
    // The last row laid out: its crossings, layout and, when it has one
    // group (One), the group's alphas.
    I32x4 LastA = Zero, LastB = Zero;
    PairLayout P = {};
    V256 OneK = None;
    bool One = false;
    int Row = First;
    for (; Row <= Last; Row++, T0 += 4, T1 += 4)
    {
        // A row of one ramp colour (LinearFillState::FillRow's) whose full
        // pixels are stored as it.
        const int SurfRow = (int)(Row + Dy);
        const uint32_t Colour = Ramp ? Linear->RowColour((int)(SurfRow - Dy)) : J.Full;
        if (Ramp && J.Div[J.AlphaLut[kFullCount] * (int)(Colour >> 24)] != 255)
            break;
        const F64x4 v0 = Load4(T0), v1 = Load4(T1);
        const I32x4 qa = Min(Max(TruncI32(((Min(Max(v0, L), H) + Eighth) + Nudge) * Four) - Base, Zero), End);
        const I32x4 qb = Min(Max(TruncI32(((Min(Max(v1, L), H) + Eighth) + Nudge) * Four) - Base, Zero), End);
        uint8_t *Span = Row0 + (size_t)SurfRow * Stride + SpanOffset;
        // The pixels of a left unit at l and a right one at r with alphas K.
        auto BlendUnits = [&](int l, int r, V256 K) {
            uint8_t *P0 = Span + 4 * (size_t)l, *P1 = Span + 4 * (size_t)r;
            const V256 Pixels = Join(LoadI((const int *)P0), LoadI((const int *)P1));
            const V256 Out =
                Ramp ? BlendRampAlphasOf(Pixels, K, Set32(Colour), BT) : BlendSolidAlphasOf<Opaque>(Pixels, K, ST, BT);
            alignas(32) uint8_t Group[32];
            Store256Aligned(Group, Out);
            memcpy(P0, Group, 16);
            memcpy(P1, Group + 16, 16);
        };
        if (One && AllEq(qa, LastA) && AllEq(qb, LastB))
        {
            // The crossings of the row before, whose one group's alphas
            // are known (the rows between a shape's vertical sides).
            BlendUnits(P.Lo, P.RightStart, OneK);
        }
        else
        {
            // PairRowBounds on the lanes: every span has full pixels (A + 1 <
            // B), the row is wide enough, and the four spans' extremes.
            const I32x4 A = Sar<2>(qa), B = Sar<2>(qb);
            if (Bits(Gt(B, A + One1)) != 15 || Lane0(qb) - Lane0(qa) < 4 * kPairRowMinRun)
                break;
            PairBounds Bounds;
            if (!PairRowBoundsOf(MinLanes(A), MaxLanes(B) + 1, MaxLanes(A) + 1, MinLanes(B), Bounds) ||
                !PairRowLayout(Bounds, Length, P))
                break;
            const V256 X = Join(qa, Zero - qb);
            const V256 C0 = Sub32(Steps, Broadcast32PerHalf<0>(X)), C1 = Sub32(Steps, Broadcast32PerHalf<1>(X));
            const V256 C2 = Sub32(Steps, Broadcast32PerHalf<2>(X)), C3 = Sub32(Steps, Broadcast32PerHalf<3>(X));
            // (Units >= 1: L > Lo.)
            int k = 0;
            do
            {
                const int l = k < P.Left ? P.Lo + 4 * k : P.LeftEnd;
                const int r = k < P.Right ? P.RightStart + 4 * k : P.RightStart - 4;
                const V256 Place = Join(SetI(4 * l), SetI(-4 * r));
                V256 Count = Min32(Max32(Add32(C0, Place), None), Most);
                Count = Add32(Count, Min32(Max32(Add32(C1, Place), None), Most));
                Count = Add32(Count, Min32(Max32(Add32(C2, Place), None), Most));
                Count = Add32(Count, Min32(Max32(Add32(C3, Place), None), Most));
                // Counts 0 .. kFullCount: their alphas count * 255 / 16.
                OneK = Shr32<4>(Sub32(Shl32<8>(Count), Count));
                BlendUnits(l, r, OneK);
            } while (++k < P.Units);
            One = P.Units == 1;
            LastA = qa;
            LastB = qb;
        }
        const int n = P.RightStart - P.LeftEnd;
        uint8_t *Run = Span + 4 * (size_t)P.LeftEnd;
        if (Ramp)
        {
            // The ramp colour's B, G, R, each alpha byte kept.
            const uint32_t Rgb = Colour & 0x00FFFFFFu;
            if (n >= 8)
            {
                StoreRunKeepAlpha(Run, (size_t)n, Rgb);
            }
            else
            {
                for (int j = 0; j < n; j++)
                {
                    uint32_t v;
                    memcpy(&v, Run + 4 * (size_t)j, 4);
                    v = (v & 0xFF000000u) | Rgb;
                    memcpy(Run + 4 * (size_t)j, &v, 4);
                }
            }
        }
        else if (n >= 8)
        {
            StoreRun(Run, (size_t)n, J.Full);
        }
        else
        {
            for (int j = 0; j < n; j++)
                memcpy(Run + 4 * (size_t)j, &J.Full, 4);
        }
    }
    // LastA, LastB: the crossings of the last row coloured (J.a, J.b are
    // left as they are when none is).
    if (Row > First)
    {
        StoreI(J.a, LastA);
        StoreI(J.b, LastB);
    }
    return Row - First;
}

static int PairRows(PairRowsJob &J)
{
    if (J.Linear)
        return PairRowsOf<true, false>(J);
    return J.Full >> 24 == 255 ? PairRowsOf<false, true>(J) : PairRowsOf<false, false>(J);
}

#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
// Lane-wise n / 255 as Div255, for the 16-bit lanes of a wide vector.
static inline VWide Div255Wide(VWide n)
{
    return Shr16Wide<8>(Add16Wide(Add16Wide(n, Shr16Wide<8>(n)), Set16Wide(1)));
}

// BlendSolid8 for the sixteen pixels from Addr and their counts Count[0 ..
// 15], in one wide register: the same operations lane for lane. False,
// with nothing written, for a count above kFullCount.
template <bool Opaque>
__attribute__((noinline)) static bool BlendSolid16(uint8_t *Addr, const uint8_t *Count, VWide Full, int Alpha8)
{
    const VWide Counts = Widen16To32Wide(Count);
    if (AnyAbove32Wide(Counts, kFullCount))
        return false;
    const VWide K = Shr32Wide<4>(Sub32Wide(Shl32Wide<8>(Counts), Counts));
    const VWide P = LoadWide(Addr);
    const VWide AlphaBytes = SetWide32(0xFF000000u);
    const VWide E = Opaque ? K : Div255Wide(Mul16Wide(SetWide32((uint32_t)Alpha8), K));
    const VWide Old = Shr32Wide<24>(P);
    const VWide NewAlpha = Sub16Wide(Add16Wide(Old, E), Div255Wide(Mul16Wide(Old, E)));
    // MixPixels8 of P toward Full by K.
    const VWide Low = Set16Wide(0xFF);
    const VWide K2 = K | Shl32Wide<16>(K), U2 = Sub16Wide(Set16Wide(255), K2);
    const VWide Even = Div255Wide(Add16Wide(Mul16Wide(P & Low, U2), Mul16Wide(Full & Low, K2)));
    const VWide Odd = Div255Wide(Add16Wide(Mul16Wide(Shr16Wide<8>(P), U2), Mul16Wide(Shr16Wide<8>(Full), K2)));
    const VWide Mix = Even | Shl16Wide<8>(Odd);
    const VWide Blended = AndNotWide(AlphaBytes, Mix) | Shl32Wide<24>(NewAlpha);
    StoreWide(Addr, SelectEq32Wide(K, SetWide32(255), Full, Blended));
    return true;
}
#endif

static const VecKernels kKernels = {SolidSpan,         ConstantSpan, BlendRampColours8, StoreRun,     StoreRunKeepAlpha,
                                    SameGroups,        QuantizeChains, SameTableRows,   RadialIndices,
                                    ParityPlaneCounts, WindingPlaneCounts, WindingRowCounts,  MixRampEntries,
                                    DivTableEntries,   ChainEndRun,    ChainBounds,  TableRuns,
                                    ClearSquare,       RadialSpan,     EdgeCounts,        SameTableRun, BlendEdges8,
                                    // Block stores
                                    StoreRows,
                                    // Flattening
                                    TableRunsBounds,
                                    // Two-chain rows
                                    PairRows,
                                    // The many-chain scan
                                    FindStops};
} // namespace GPATH_VEC_NS
