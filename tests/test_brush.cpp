// Brushes: the solid brush, the alpha table, the ramp built from stops, the
// pixel each gradient brush maps to each ramp entry, the ramp colour blend,
// and the spans every brush must leave alone. Spans are hand-made GRopArgs
// over a small pixel buffer guarded on both sides; the fill tests at the end
// run both gradient brushes through GPath::Fill.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GPath.h"
#include "host/Host.h"
#include "host/TestHooks.h"

namespace
{

typedef std::array<uint8_t, 4> Bytes;  // one pixel in memory order B, G, R, A

// One pixel blended once: colour, the pixel's bytes before, its coverage
// count, the bytes expected after.
struct BlendRow
{
    const char *Name;
    uint32_t Colour;
    Bytes Old;
    int Count;
    Bytes Expect;
};

const uint32_t kBlack = 0xFF000000;
const uint32_t kWhite = 0xFFFFFFFF;
const double kNaN = NAN;

// Coverage alpha of each count, count * 255 / 16.
const uint8_t kAlphaOfCount[17] = {0, 15, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};

const uint8_t *Div255()
{
    return GdcDevice::GetInst()->GetDiv255();
}

std::string Hex(uint32_t v)
{
    char s[16];
    snprintf(s, sizeof(s), "%08X", v);
    return s;
}

// Length pixels of 4 bytes, preceded and followed by a guard pixel, starting
// Misalign bytes past an aligned address. Every byte starts as Fill's bytes;
// the guards must never change.
class Span
{
public:
    static const uint32_t kGuard = 0xA5C3E1F7;

    std::vector<uint8_t> Mem;
    std::vector<uint8_t> Cover;
    GBrush::GRopArgs Args;
    int Pixels;

    Span(int n, uint32_t Fill, uint8_t Count, int Misalign = 0) : Pixels(n)
    {
        // Room for the guards and the offset; up to 4 bytes after the last
        // guard, none past it from an offset of 4 on.
        Mem.assign(4 * ((size_t)n + 2) + (size_t)std::max(Misalign, 4), 0);
        Base = Misalign;
        for (int i = -1; i <= n; i++)
            Put(i, (i < 0 || i == n) ? kGuard : Fill);
        Cover.assign((size_t)n, Count);
        memset(&Args, 0, sizeof(Args));
        Args.Pixel = &Mem[Base + 4];
        Args.MemEnd = &Mem[0] + Mem.size();
        Args.Cover = Cover.data();
        Args.Bits = 32;
        Args.Length = n;
    }

    uint8_t *At(int i) { return &Mem[Base + 4 * (size_t)(i + 1)]; }
    uint32_t Get(int i)
    {
        uint32_t v;
        memcpy(&v, At(i), 4);
        return v;
    }
    void Put(int i, uint32_t v) { memcpy(At(i), &v, 4); }
    Bytes GetBytes(int i)
    {
        Bytes b;
        memcpy(b.data(), At(i), 4);
        return b;
    }
    void PutBytes(int i, const Bytes &b) { memcpy(At(i), b.data(), 4); }
    bool GuardsIntact() { return Get(-1) == kGuard && Get(Pixels) == kGuard; }

private:
    size_t Base;
};

// Replaces the ramp after Start so that entry i is opaque with blue = i (and
// a fixed red and green): a fully covered pixel's blue byte then names the
// entry it selected.
void EncodeRampIndex(GBlendBrush &b)
{
    for (int i = 0; i < 256; i++)
        b.Lut[i] = 0xFF5A3C00u | (uint32_t)i;
}

int ClampIndex(int n)
{
    return n < 0 ? 0 : n > 255 ? 255 : n;
}

GBlendStop Stop(double Pos, uint32_t Colour)
{
    GBlendStop s;
    s.Pos = Pos;
    s.Colour = Colour;
    return s;
}

// ---------------------------------------------------------------------------
// Solid brush

// Per-pixel evaluation of the solid span with the host's table, the plain
// form the brush's grouped stores must equal.
void SolidReference(uint32_t Colour, uint8_t *Px, const uint8_t *Cover, int n, const uint8_t *Alphas = kAlphaOfCount)
{
    const uint8_t *D = Div255();
    const int a = Colour >> 24;
    const int Rp = D[((Colour >> 16) & 255) * a], Gp = D[((Colour >> 8) & 255) * a], Bp = D[(Colour & 255) * a];
    for (int i = 0; i < n; i++, Px += 4)
    {
        const int k = Alphas[Cover[i]];
        if (k == 255)
        {
            Px[0] = Bp, Px[1] = Gp, Px[2] = Rp, Px[3] = a;
        }
        else if (k)
        {
            const int u = 255 - k, e = D[a * k];
            Px[2] = D[Px[2] * u + Rp * k];
            Px[1] = D[Px[1] * u + Gp * k];
            Px[0] = D[Px[0] * u + Bp * k];
            Px[3] = Px[3] + e - D[Px[3] * e];
        }
    }
}

TEST(SolidBrush, OnePixelTable)
{
    // Bytes are B, G, R, A. The stand-in host's table truncates.
    const BlendRow Rows[] = {
        {"opaque blue, full: one store", 0xFF0000FF, {1, 2, 3, 4}, 16, {255, 0, 0, 255}},
        {"white over black, count 8: k 127, u 128", kWhite, {0, 0, 0, 255}, 8, {127, 127, 127, 255}},
        {"count 0 leaves the pixel", kWhite, {9, 8, 7, 6}, 0, {9, 8, 7, 6}},
        {"alpha 0, full: all four bytes 0", 0x00C08040, {9, 8, 7, 6}, 16, {0, 0, 0, 0}},
        {"alpha 0, count 8: channels x 128/255, alpha kept", 0x00FFFFFF, {200, 100, 50, 77}, 8, {100, 50, 25, 77}},
        {"alpha 128, full: premultiplied, alpha 128", 0x80FF8040, {9, 8, 7, 6}, 16, {32, 64, 128, 128}},
        {"alpha 128, count 4: k 63, e 31, alpha over", 0x80FF8040, {10, 20, 30, 40}, 4, {15, 30, 54, 67}},
        {"opaque black, count 15: alpha stays 255", kBlack, {255, 255, 255, 255}, 15, {16, 16, 16, 255}},
    };
    for (const BlendRow &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        Span s(1, 0, (uint8_t)r.Count);
        s.PutBytes(0, r.Old);
        GSolidBrush b(r.Colour);
        ASSERT_TRUE(b.Start(s.Args));
        b.Rop(s.Args);
        EXPECT_EQ(s.GetBytes(0), r.Expect);
        EXPECT_TRUE(s.GuardsIntact());
    }
}

// Spans made of runs (all 0, all 16, mixed counts) of random lengths, short
// and long (the long full runs take the widest stores), at every byte
// misalignment, against the per-pixel form; a third of the colours opaque
// (the mixed groups' blend has a form of its own for them).
TEST(SolidBrush, RunsMatchPerPixelForm)
{
    std::mt19937 Rng(20240611);
    for (int Iter = 0; Iter < 400; Iter++)
    {
        const int n = 1 + (int)(Rng() % (Iter % 4 == 0 ? 400 : 120));
        const uint32_t Colour = Rng() | (Iter % 3 == 0 ? 0xFF000000u : 0u);
        Span s(n, 0, 0, Iter % 4);
        for (int i = 0; i < n;)
        {
            const int Run = 1 + (int)(Rng() % (Rng() % 4 == 0 ? 150 : 20)), Kind = (int)(Rng() % 3);
            for (int j = 0; j < Run && i < n; j++, i++)
                s.Cover[i] = Kind == 0 ? 0 : Kind == 1 ? 16 : (uint8_t)(Rng() % 17);
        }
        for (int i = 0; i < n; i++)
            s.Put(i, Rng());
        std::vector<uint8_t> Expect(s.At(0), s.At(n));
        SolidReference(Colour, Expect.data(), s.Cover.data(), n);

        GSolidBrush b(Colour);
        b.Rop(s.Args);
        std::vector<uint8_t> Got(s.At(0), s.At(n));
        ASSERT_EQ(Got, Expect) << "iteration " << Iter << ", colour " << Hex(Colour) << ", length " << n;
        ASSERT_TRUE(s.GuardsIntact()) << "iteration " << Iter;
    }
}

// Full and empty stretches that end on, just before and just after the
// 8- and 32-count group bounds and the span's end, with partial counts on
// either side, at every byte misalignment, against the per-pixel form.
TEST(SolidBrush, StretchEndsMatchPerPixelForm)
{
    struct Row
    {
        const char *Name;
        int Lead, Empty, Full, Tail;
    };
    const Row Rows[] = {
        {"full span of 32", 0, 0, 32, 0},      {"full span of 33", 0, 0, 33, 0},
        {"full span of 40", 0, 0, 40, 0},      {"full span of 63", 0, 0, 63, 0},
        {"empty 32 then full 32", 0, 32, 32, 0}, {"empty 39 then full 41", 0, 39, 41, 0},
        {"one partial, empty 31, full 64, one partial", 1, 31, 64, 1},
        {"7 partial, empty 72, full 97, 5 partial", 7, 72, 97, 5},
        {"empty 96, full 8, 30 partial", 0, 96, 8, 30},
    };
    std::mt19937 Rng(5);
    for (const Row &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        const int n = r.Lead + r.Empty + r.Full + r.Tail;
        for (int Misalign = 0; Misalign < 4; Misalign++)
        {
            Span s(n, 0, 0, Misalign);
            for (int i = 0; i < n; i++)
            {
                const bool Partial = i < r.Lead || i >= r.Lead + r.Empty + r.Full;
                s.Cover[(size_t)i] = Partial ? (uint8_t)(1 + Rng() % 15) : i < r.Lead + r.Empty ? 0 : 16;
                s.Put(i, Rng());
            }
            const uint32_t Colour = Rng() | 0xFF000000u;
            std::vector<uint8_t> Expect(s.At(0), s.At(n));
            SolidReference(Colour, Expect.data(), s.Cover.data(), n);
            GSolidBrush b(Colour);
            b.Rop(s.Args);
            EXPECT_EQ(std::vector<uint8_t>(s.At(0), s.At(n)), Expect) << "misalignment " << Misalign;
            EXPECT_TRUE(s.GuardsIntact());
        }
    }
}

TEST(Brush, AlphaTableAndAlpha)
{
    GSolidBrush Solid(0x80102030);
    GRadialBlendBrush Radial(GPointF(0, 0), GPointF(1, 0), 0, 0);
    for (int c = 0; c <= 16; c++)
    {
        SCOPED_TRACE(c);
        EXPECT_EQ(Solid.AlphaLut[c], kAlphaOfCount[c]);
        EXPECT_EQ(Radial.AlphaLut[c], kAlphaOfCount[c]);
    }
    EXPECT_EQ(Solid.Alpha(), 0x80);
    EXPECT_EQ(Radial.Alpha(), 255);
}

// ---------------------------------------------------------------------------
// Stops and the ramp

TEST(BrushStops, StopCompare)
{
    struct Row
    {
        const char *Name;
        double a, b;
        int Expect;
    };
    const Row Rows[] = {
        {"greater", 0.75, 0.25, 1},   {"less", 0.25, 0.75, -1},  {"equal", 0.5, 0.5, -1},
        {"signed zeros", 0.0, -0.0, -1}, {"NaN first", kNaN, 0.0, -1}, {"NaN second", 0.0, kNaN, -1},
    };
    for (const Row &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        GBlendStop a = Stop(r.a, 1), b = Stop(r.b, 2);
        EXPECT_EQ(StopCompare(&a, &b, 12345), r.Expect);
    }
}

TEST(BrushStops, SetStops)
{
    struct Row
    {
        const char *Name;
        int Count;
        bool NullArray;
        int Expect;  // stops held afterwards
    };
    const Row Rows[] = {
        {"two copied in the given order", 2, false, 2},
        {"a prefix of the array", 1, false, 1},
        {"count 0: none", 0, false, 0},
        {"negative count: none", -3, false, 0},
        {"null array: none", 2, true, 0},
    };
    for (const Row &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        GBlendStop Old[3] = {Stop(0, 1), Stop(0.5, 2), Stop(1, 3)};
        GRadialBlendBrush b(GPointF(0, 0), GPointF(1, 0), 3, Old);
        ASSERT_EQ(b.StopCount, 3);

        GBlendStop Given[2] = {Stop(0.9, 0xFF0000FF), Stop(0.1, 0xFFFF0000)};
        const GBlendStop Saved[2] = {Given[0], Given[1]};
        b.SetStops(r.Count, r.NullArray ? 0 : Given);
        Given[0] = Stop(-7, 0);  // the brush holds its own copy
        ASSERT_EQ(b.StopCount, r.Expect);
        if (r.Expect == 0)
        {
            EXPECT_EQ(b.Stops, nullptr);
            continue;
        }
        ASSERT_NE(b.Stops, nullptr);
        for (int i = 0; i < r.Expect; i++)
        {
            EXPECT_EQ(b.Stops[i].Pos, Saved[i].Pos);
            EXPECT_EQ(b.Stops[i].Colour, Saved[i].Colour);
        }
    }
}

// Regression: the old array was freed before the copy was read.
TEST(BrushStops, SetStopsFromOwnArray)
{
    GBlendStop Given[3] = {Stop(0, 1), Stop(0.5, 2), Stop(1, 3)};
    GRadialBlendBrush b(GPointF(0, 0), GPointF(1, 0), 3, Given);
    b.SetStops(2, b.Stops + 1);
    ASSERT_EQ(b.StopCount, 2);
    EXPECT_EQ(b.Stops[0].Colour, 2u);
    EXPECT_EQ(b.Stops[1].Colour, 3u);
}

struct RampRow
{
    const char *Name;
    std::vector<GBlendStop> Stops;
    std::vector<std::pair<int, uint32_t>> Entries;
};

TEST(BrushRamp, Entries)
{
    const uint32_t C0 = 0xFF000000, C1 = 0xFF204060, C2 = 0x80C0A040, C3 = 0x40FF10E0, C4 = 0xFF00FFFF;
    const RampRow Rows[] = {
        {"black to white: 255 i / 256, never 255", {Stop(0, kBlack), Stop(1, kWhite)},
         {{0, 0xFF000000}, {1, 0xFF000000}, {128, 0xFF7F7F7F}, {255, 0xFFFEFEFE}}},
        {"given in reverse order", {Stop(1, kWhite), Stop(0, kBlack)},
         {{0, 0xFF000000}, {128, 0xFF7F7F7F}, {255, 0xFFFEFEFE}}},
        {"first stop at 0.25 repeats exactly up to 64", {Stop(0.25, 0xFF336699), Stop(1, kWhite)},
         {{0, 0xFF336699}, {64, 0xFF336699}, {96, 0xFF547FA9}}},
        {"last stop at 0.5 holds from 128", {Stop(0, kBlack), Stop(0.5, kWhite)},
         {{127, 0xFFFDFDFD}, {128, kWhite}, {255, kWhite}}},
        {"0.5 and 0.501 each claim one entry", {Stop(0, C0), Stop(0.5, C1), Stop(0.501, C2), Stop(1, C3)},
         {{127, 0xFF1F3F5F}, {128, C1}, {129, C2}, {130, 0x7EC09E41}}},  // 130: C2..C3 at t = 3
        {"three stops 0.001 apart", {Stop(0, C0), Stop(0.5, C1), Stop(0.501, C2), Stop(0.502, C3), Stop(1, C4)},
         {{128, C1}, {129, C2}, {130, C3}, {131, 0x42FB13E0}}},  // 131: C3..C4 at t = 4
        {"equal channels come out one lower", {Stop(0.6, 0x00585858), Stop(1.0, 0x80585858)},
         {{0, 0x00585858}, {153, 0x00585858}, {154, 0x00585858}, {200, 0x39575757}, {255, 0x7E575757}}},
        {"stops at -1 and 2: all interpolated", {Stop(-1, kBlack), Stop(2, kWhite)},
         {{1, 0xFF555555}, {128, 0xFF7F7F7F}, {255, 0xFFA9A9A9}}},
        // Regression: an infinite position made t NaN, an undefined
        // conversion; NaN weights count as 0.
        {"stop at minus infinity", {Stop(-INFINITY, kBlack), Stop(1, kWhite)},
         {{0, kBlack}, {128, kBlack}, {255, kBlack}}},
        {"equal positions keep the given order", {Stop(0, C0), Stop(0.5, C1), Stop(0.5, C2), Stop(1, C3)},
         {{128, C1}, {129, C2}}},
        {"equal positions, other order", {Stop(0, C0), Stop(0.5, C2), Stop(0.5, C1), Stop(1, C3)},
         {{128, C2}, {129, C1}}},
    };
    for (const RampRow &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        std::vector<GBlendStop> Given = r.Stops;
        GRadialBlendBrush b(GPointF(0, 0), GPointF(1, 0), (int)Given.size(), Given.data());
        GBrush::GRopArgs Args;
        memset(&Args, 0, sizeof(Args));
        ASSERT_TRUE(b.Start(Args));
        for (const auto &e : r.Entries)
            EXPECT_EQ(Hex(b.Lut[e.first]), Hex(e.second)) << "entry " << e.first;
    }
}

TEST(BrushRamp, BlackToWhiteEveryEntry)
{
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    GRadialBlendBrush b(GPointF(0, 0), GPointF(1, 0), 2, Given);
    GBrush::GRopArgs Args;
    memset(&Args, 0, sizeof(Args));
    ASSERT_TRUE(b.Start(Args));
    for (int i = 0; i < 256; i++)
    {
        const uint32_t v = (uint32_t)(255 * i / 256);
        EXPECT_EQ(Hex(b.Lut[i]), Hex(0xFF000000u | v << 16 | v << 8 | v)) << "entry " << i;
    }
}

// The ramp written plainly: the stops sorted in a host list with
// StopCompare, the walk over the sorted list, t truncated with NaN as 0 and
// each channel mixed with integer divisions.
std::vector<uint32_t> RampReference(const std::vector<GBlendStop> &Given)
{
    std::vector<GBlendStop> Copy = Given;
    List<GBlendStop> Sorted;
    for (GBlendStop &s : Copy)
        Sorted.Insert(&s);
    Sorted.Sort(StopCompare, 0);
    std::vector<GBlendStop *> S;
    for (GBlendStop *p = Sorted.First(); p; p = Sorted.Next())
        S.push_back(p);

    std::vector<uint32_t> Lut(256);
    size_t a = 0, b = 1;
    bool MayStep = true;
    for (int i = 0; i < 256; i++)
    {
        const double Pos = i / 256.0;
        if (MayStep && Pos > S[b]->Pos)
        {
            if (b + 1 < S.size())
                a = b++;
            else
                MayStep = false;
        }
        if (Pos < S[a]->Pos)
        {
            Lut[(size_t)i] = S[a]->Colour;
        }
        else if (Pos < S[b]->Pos)
        {
            const double q = (Pos - S[a]->Pos) / (S[b]->Pos - S[a]->Pos) * 255.0;
            const int t = q == q ? (int)q : 0;
            uint32_t v = 0;
            for (int Shift = 0; Shift < 32; Shift += 8)
            {
                const int ca = (S[a]->Colour >> Shift) & 255, cb = (S[b]->Colour >> Shift) & 255;
                v |= (uint32_t)(ca * (255 - t) / 255 + cb * t / 255) << Shift;
            }
            Lut[(size_t)i] = v;
        }
        else
        {
            Lut[(size_t)i] = S[b]->Colour;
        }
    }
    return Lut;
}

// Random stop sets, from 2 to 40 stops (beyond the sort's stack room), with
// positions drawn from a small pool so that equal positions are common,
// stops closer than one entry, positions outside 0 .. 1, infinities and
// NaN: every entry must equal the plain form's, which also fixes the order
// of stops with equal or unordered positions to the host list's.
TEST(BrushRamp, MatchesPlainFormOnRandomStops)
{
    const double Pool[] = {0.0, 0.1, 0.25, 0.5, 0.501, 0.502, 0.6, 0.601, 1.0, -0.5, 1.5, -3.0, 7.0,
                           1e-300, 0.999, -0.0, INFINITY, -INFINITY, kNaN};
    const int PoolSize = (int)(sizeof(Pool) / sizeof(Pool[0]));
    std::mt19937 Rng(5);
    std::uniform_real_distribution<double> Unit(-0.25, 1.25);
    for (int Iter = 0; Iter < 3000; Iter++)
    {
        const int n = Iter % 10 == 0 ? 17 + (int)(Rng() % 24) : 2 + (int)(Rng() % 8);
        std::vector<GBlendStop> Given((size_t)n);
        for (GBlendStop &s : Given)
        {
            const int Kind = (int)(Rng() % 4);
            // NaN and the infinities only in every eighth set.
            const int Pick = (int)(Rng() % (Iter % 8 == 0 ? PoolSize : PoolSize - 3));
            s = Stop(Kind == 0 ? Unit(Rng) : Pool[Pick], Rng());
        }
        GRadialBlendBrush b(GPointF(0, 0), GPointF(1, 0), n, Given.data());
        GBrush::GRopArgs Args;
        memset(&Args, 0, sizeof(Args));
        ASSERT_TRUE(b.Start(Args));
        const std::vector<uint32_t> Expect = RampReference(Given);
        for (int i = 0; i < 256; i++)
        {
            if (b.Lut[i] != Expect[(size_t)i])
            {
                std::ostringstream Repro;
                Repro.precision(17);
                for (const GBlendStop &s : Given)
                    Repro << " (" << s.Pos << ", " << Hex(s.Colour) << ")";
                FAIL() << "iteration " << Iter << ", entry " << i << ": " << Hex(b.Lut[i]) << ", expected "
                       << Hex(Expect[(size_t)i]) << "; stops" << Repro.str();
            }
        }
    }
}

// Ramps of stop sets seen before are copied from a per-thread memo: every
// Start must still give the plain form's ramp, for a set seen just before,
// seen several sets ago (beyond the memo's room), and for near copies that
// must not be taken for it (one colour bit, one position one step away,
// -0.0 for 0.0, the same stops in another order, one stop fewer). The
// brush's ramp is overwritten before each Start, also between two Starts of
// one brush.
TEST(BrushRamp, RepeatedStopSetsMatchPlainForm)
{
    const std::vector<GBlendStop> Base = {Stop(0.0, 0xFFFDFDFD), Stop(0.5, 0xFFECECEC), Stop(0.501, 0xFFD8D8D8),
                                          Stop(1.0, 0xFFFFFFFF)};
    std::vector<std::vector<GBlendStop>> Variants;
    Variants.push_back(Base);
    std::vector<GBlendStop> v = Base;
    v[2].Colour ^= 1;
    Variants.push_back(v);
    v = Base;
    v[1].Pos = nextafter(0.5, 1.0);
    Variants.push_back(v);
    v = Base;
    v[0].Pos = -0.0;
    Variants.push_back(v);
    v = Base;
    std::swap(v[0], v[3]);
    Variants.push_back(v);
    v = Base;
    v.pop_back();
    Variants.push_back(v);
    v = {Stop(0.6, 0x00585858), Stop(1.0, 0x80585858)};
    Variants.push_back(v);

    std::mt19937 Rng(3);
    for (int Iter = 0; Iter < 200; Iter++)
    {
        // Mostly the base set and its near copies, now and then a new set.
        std::vector<GBlendStop> Given = Variants[Rng() % Variants.size()];
        if (Iter % 7 == 6)
            Given = {Stop((Rng() % 100) / 100.0, Rng()), Stop(1.0, Rng())};
        GRadialBlendBrush b(GPointF(0, 0), GPointF(1, 0), (int)Given.size(), Given.data());
        GBrush::GRopArgs Args;
        memset(&Args, 0, sizeof(Args));
        const std::vector<uint32_t> Expect = RampReference(Given);
        for (int Again = 0; Again < 2; Again++)
        {
            for (uint32_t &e : b.Lut)
                e = 0xDEADBEEF;
            ASSERT_TRUE(b.Start(Args));
            for (int i = 0; i < 256; i++)
                ASSERT_EQ(Hex(b.Lut[i]), Hex(Expect[(size_t)i])) << "iteration " << Iter << ", entry " << i;
        }
    }
}

// Fewer than two stops: Start fails and the ramp keeps its content.
TEST(BrushRamp, FewerThanTwoStops)
{
    GBlendStop One[1] = {Stop(0.5, kWhite)};
    struct Row
    {
        const char *Name;
        int Count;
        GBlendStop *Stops;
    };
    const Row Rows[] = {{"one stop", 1, One}, {"no stops", 0, One}, {"null array", 1, nullptr}};
    for (const Row &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        GPointF a(0, 0), e(10, 0);
        GLinearBlendBrush Linear(a, e, r.Count, r.Stops);
        GRadialBlendBrush Radial(a, e, r.Count, r.Stops);
        GBlendBrush *Brushes[2] = {&Linear, &Radial};
        for (GBlendBrush *b : Brushes)
        {
            for (int i = 0; i < 256; i++)
                b->Lut[i] = 0x01020304u * (uint32_t)i;
            GBrush::GRopArgs Args;
            memset(&Args, 0, sizeof(Args));
            EXPECT_FALSE(b->Start(Args));
            for (int i = 0; i < 256; i++)
                ASSERT_EQ(b->Lut[i], 0x01020304u * (uint32_t)i) << "entry " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Which ramp entry each pixel selects

struct SelectRow
{
    const char *Name;
    GPointF a, b;  // linear: start, end; radial: centre, rim
    int x, y, Length;
    std::vector<std::pair<int, int>> Expect;  // pixel, ramp entry
};

// Runs one fully covered span through a brush whose ramp names its entries.
void CheckSelection(GBlendBrush &b, const SelectRow &r)
{
    SCOPED_TRACE(r.Name);
    Span s(r.Length, 0x11223344, 16);
    s.Args.x = r.x;
    s.Args.y = r.y;
    ASSERT_TRUE(b.Start(s.Args));
    EncodeRampIndex(b);
    b.Rop(s.Args);
    for (const auto &e : r.Expect)
    {
        EXPECT_EQ(s.Get(e.first) & 0xFFFFFF, 0x5A3C00u | (uint32_t)e.second) << "pixel " << e.first;
        EXPECT_EQ(s.Get(e.first) >> 24, 0x11u) << "pixel " << e.first << " alpha byte";
    }
    EXPECT_TRUE(s.GuardsIntact());
}

TEST(LinearBrush, SelectedEntries)
{
    const SelectRow Rows[] = {
        {"vertical axis: row 5 is position 0.5", {0, 0}, {0, 10}, 0, 5, 4, {{0, 127}, {3, 127}}},
        {"step truncated to 655", {0, 0}, {100, 0}, 0, 0, 102, {{0, 0}, {50, 127}, {100, 254}, {101, 255}}},
        {"diagonal, pixel (10, 0)", {0, 0}, {10, 10}, 0, 0, 11, {{10, 127}}},
        {"diagonal, pixel (0, 10)", {0, 0}, {10, 10}, 0, 10, 1, {{0, 127}}},
        {"before the start point", {10, 0}, {20, 0}, 0, 0, 12, {{0, 0}, {9, 0}, {10, 0}, {11, 25}}},
        {"beyond the end point (with drift)", {0, 0}, {10, 0}, 0, 0, 15, {{9, 229}, {10, 254}, {11, 255}, {14, 255}}},
        {"span starting left of the path origin", {0, 0}, {100, 0}, -5, 0, 10, {{0, 0}, {5, 0}, {6, 2}}},
        {"start and end exchanged mirror", {100, 0}, {0, 0}, 0, 0, 101, {{0, 255}, {50, 127}, {100, 0}}},
        // Regression: Len 0 divided by zero.
        {"equal points paint the end colour", {5, 5}, {5, 5}, 0, 0, 3, {{0, 255}, {1, 255}, {2, 255}}},
        // Regression: F beyond 32 bits was an undefined conversion.
        {"position 1e12 selects entry 255", {0, 0}, {1e-6, 0}, 1000000, 0, 3, {{0, 255}, {2, 255}}},
        {"position -1e12 selects entry 0", {0, 0}, {1e-6, 0}, -1000000, 0, 3, {{0, 0}, {2, 0}}},
        // Regression: F + Step wrapped past the 32-bit range along the span.
        {"span crossing the int range upwards", {0, 0}, {1, 0}, 0, 0, 40000,
         {{0, 0}, {1, 255}, {32767, 255}, {32768, 255}, {39999, 255}}},
        {"span crossing the int range downwards", {0, 0}, {-1, 0}, 0, 0, 40000, {{0, 0}, {32769, 0}, {39999, 0}}},
        // Regression: a span starting beyond the 16.16 range must not move
        // the gradient (a start clamped to 32 bits reached 0 too early).
        {"span starting beyond the 16.16 range", {0, 0}, {2, 0}, -70000, 0, 70003,
         {{0, 0}, {69999, 0}, {70000, 0}, {70001, 127}, {70002, 255}}},
        {"NaN end point selects entry 0", {0, 0}, {kNaN, 0}, 0, 0, 3, {{0, 0}, {2, 0}}},
    };
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    for (const SelectRow &r : Rows)
    {
        GPointF a = r.a, e = r.b;
        GLinearBlendBrush b(a, e, 2, Given);
        CheckSelection(b, r);
    }
}

TEST(RadialBrush, SelectedEntries)
{
    const SelectRow Rows[] = {
        {"scale 1: pixel (3, 4) at distance 5", {0, 0}, {255, 0}, 0, 4, 6, {{0, 4}, {3, 5}, {5, 6}}},
        {"rim at 10: 127.5 truncated, clamped beyond", {0, 0}, {10, 0}, 0, 0, 15,
         {{0, 0}, {5, 127}, {10, 255}, {11, 255}, {14, 255}}},
        {"centre at a half pixel, row 10", {10.5, 10.5}, {265.5, 10.5}, 0, 10, 12, {{0, 10}, {10, 0}, {11, 1}}},
        {"centre at a half pixel, row 11", {10.5, 10.5}, {265.5, 10.5}, 0, 11, 12, {{0, 10}, {10, 0}, {11, 1}}},
        {"centre at a half pixel, row 9", {10.5, 10.5}, {265.5, 10.5}, 0, 9, 12, {{10, 1}}},
        {"span left of the centre", {0, 0}, {255, 0}, -3, 0, 4, {{0, 3}, {3, 0}}},
        {"centre and rim equal: rim colour", {4, 4}, {4, 4}, 0, 0, 3, {{0, 255}, {2, 255}}},
        {"radius below 255e-10: rim colour", {0, 0}, {1e-8, 0}, 0, 0, 2, {{0, 255}, {1, 255}}},
        // Regression: ramp indices beyond the int range were undefined
        // conversions.
        {"index beyond the int range selects 255", {0, 0}, {1e-6, 0}, 0, 0, 20, {{0, 0}, {1, 255}, {19, 255}}},
        {"radius just above the limit", {0, 0}, {3e-8, 0}, 0, 0, 3, {{0, 0}, {1, 255}, {2, 255}}},
        {"offsets of 1e8", {-1e8, 0}, {1e8, 0}, 0, 0, 2, {{0, 127}, {1, 127}}},
        {"radius of 2.55e22: entry 0 along a wide span", {0, 0}, {2.55e22, 0}, -12, 3, 24, {{0, 0}, {12, 0}, {23, 0}}},
        // Regression: squared offsets beyond 64 bits overflowed.
        {"offsets of 1e15", {1e15, 0}, {5e15, 0}, 0, 0, 2, {{0, 63}, {1, 63}}},
        {"centre at 1e300: offsets never converted", {1e300, 0}, {1e300, 255}, 0, 0, 2, {{0, 255}, {1, 255}}},
        {"NaN centre selects entry 0", {kNaN, 0}, {1, 0}, 0, 0, 2, {{0, 0}, {1, 0}}},
    };
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    for (const SelectRow &r : Rows)
    {
        GRadialBlendBrush b(r.a, r.b, 2, Given);
        CheckSelection(b, r);
    }
}

// ---------------------------------------------------------------------------
// Both gradient brushes against their plain per-pixel definitions

// The ramp colour blend written plainly.
void RampBlendReference(uint8_t *Px, uint32_t c, int Count, const uint8_t *Alphas = kAlphaOfCount)
{
    const uint8_t *D = Div255();
    if (!Count)
        return;
    const int k = D[Alphas[Count] * (int)(c >> 24)];
    const int R = (c >> 16) & 255, G = (c >> 8) & 255, B = c & 255;
    if (k == 255)
    {
        Px[2] = R, Px[1] = G, Px[0] = B;
    }
    else if (k)
    {
        const int u = 255 - k;
        Px[2] = D[u * Px[2] + k * R];
        Px[1] = D[u * Px[1] + k * G];
        Px[0] = D[u * Px[0] + k * B];
    }
}

// The linear brush's ramp entries of a span, written plainly: 16.16
// position F at the first pixel, Step added per pixel, (F * 255) >> 16
// clamped. The tests keep F inside 32 bits.
std::vector<int> LinearReferenceIndices(const GLinearBlendBrush &b, int x, int y, int n)
{
    int F = (int)(((double)x * b.IncX + b.Base + (double)y * b.IncY) * 65536.0);
    const int Step = (int)(b.IncX * 65536.0);
    std::vector<int> Index((size_t)n);
    for (int i = 0; i < n; i++, F += Step)
        Index[(size_t)i] = ClampIndex((int)(((int64_t)F * 255) >> 16));
    return Index;
}

// The radial brush's ramp entries of a span, written plainly: 64-bit
// squared offsets advanced by the odd increments, each quotient truncated
// and clamped.
std::vector<int> RadialReferenceIndices(GPointF c, GPointF rim, int x, int y, int n)
{
    const double dx = rim.x - c.x, dy = rim.y - c.y;
    const double Scale = sqrt(dx * dx + dy * dy) / 255.0;
    std::vector<int> Index((size_t)n, 255);
    if (Scale < 1e-10)
        return Index;
    const int64_t Dy = (int64_t)(y - c.y), Dx = (int64_t)(x - c.x);
    int64_t SqX = Dx * Dx, Inc = 2 * Dx + 1;
    for (int i = 0; i < n; i++)
    {
        const double q = sqrt((double)(SqX + Dy * Dy)) / Scale;
        Index[(size_t)i] = q >= 255 ? 255 : (int)q;
        SqX += Inc;
        Inc += 2;
    }
    return Index;
}

// Counts in runs of 1 to 150 (mostly up to 24) of one kind: empty, full, or
// random up to MaxCount each.
void RunCounts(std::mt19937 &Rng, std::vector<uint8_t> &Cover, int MaxCount)
{
    for (size_t i = 0; i < Cover.size();)
    {
        const int Run = 1 + (int)(Rng() % (Rng() % 4 == 0 ? 150 : 24)), Kind = (int)(Rng() % 3);
        for (int j = 0; j < Run && i < Cover.size(); j++, i++)
            Cover[i] = Kind == 0 ? 0 : Kind == 1 ? 16 : (uint8_t)(Rng() % (MaxCount + 1));
    }
}

// One random span through a started brush: coverage in runs (all 0, all 16,
// mixed counts) of random lengths, random old pixels, and a ramp of random
// colours, opaque on every other call (so that fully covered runs can take
// the store-only way) and else with a quarter of the entries transparent
// (skipped by the radial brush), and on every third call a transparent
// start of the ramp (whole groups skipped by the radial brush). Each pixel must equal the plain blend of
// the entry Index names.
void CheckSpanAgainstPlain(GBlendBrush &b, std::mt19937 &Rng, int x, int y, int n,
                           std::vector<int> (*Index)(GBlendBrush &, int, int, int), const std::string &Repro,
                           int MaxCount = 16)
{
    static int Calls = 0;
    const bool Opaque = Calls++ % 2 == 0;
    Span s(n, 0, 0, Calls % 4);
    RunCounts(Rng, s.Cover, MaxCount);
    for (int i = 0; i < n; i++)
        s.Put(i, Rng());
    s.Args.x = x;
    s.Args.y = y;
    ASSERT_TRUE(b.Start(s.Args));
    // On every third call the first entries (a random number of them, up to
    // all) are transparent, as in a shading that starts clear.
    const int ClearBelow = Calls % 3 == 2 ? (int)(Rng() % 257) : 0;
    for (int i = 0; i < 256; i++)
        b.Lut[i] = i < ClearBelow ? Rng() & 0x00FFFFFFu
                   : Opaque       ? Rng() | 0xFF000000u
                   : Rng() % 4 == 0 ? Rng() & 0x00FFFFFFu
                                    : Rng();

    std::vector<uint8_t> Expect(s.At(0), s.At(n));
    const std::vector<int> Entry = Index(b, x, y, n);
    for (int i = 0; i < n; i++)
        RampBlendReference(&Expect[4 * (size_t)i], b.Lut[Entry[(size_t)i]], s.Cover[(size_t)i], b.AlphaLut);

    b.Rop(s.Args);
    for (int i = 0; i < n; i++)
    {
        uint32_t e;
        memcpy(&e, &Expect[4 * (size_t)i], 4);
        ASSERT_EQ(Hex(s.Get(i)), Hex(e)) << Repro << ", x " << x << ", y " << y << ", length " << n << ", pixel " << i
                                         << ", count " << (int)s.Cover[(size_t)i] << ", entry " << Entry[(size_t)i];
    }
    ASSERT_TRUE(s.GuardsIntact()) << Repro;
}

std::vector<int> LinearIndexOf(GBlendBrush &b, int x, int y, int n)
{
    return LinearReferenceIndices((GLinearBlendBrush &)b, x, y, n);
}

std::vector<int> RadialIndexOf(GBlendBrush &b, int x, int y, int n)
{
    return RadialReferenceIndices(b.Pt[0], b.Pt[1], x, y, n);
}

// Starts a linear brush on the axis a -> e and checks its Base, IncX and
// IncY against the reference points (0, 0), (1, 0), (0, 1) moved by -a with
// Translate and turned by -atan2(dy, dx) with Rotate, their x over the
// axis length: equal to the bit. What names the case in a failure.
void ExpectTurnedReferenceFormula(GPointF a, GPointF e, const std::string &What)
{
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    GLinearBlendBrush b(a, e, 2, Given);
    GBrush::GRopArgs Args;
    memset(&Args, 0, sizeof(Args));
    ASSERT_TRUE(b.Start(Args));
    const double dx = e.x - a.x, dy = e.y - a.y, Len = sqrt(dx * dx + dy * dy), Angle = atan2(dy, dx);
    GPointF Ref[3] = {GPointF(0, 0), GPointF(1, 0), GPointF(0, 1)};
    for (GPointF &p : Ref)
        p.Translate(-a.x, -a.y).Rotate(-Angle);
    EXPECT_EQ(b.Base, Ref[0].x / Len) << What;
    EXPECT_EQ(b.IncX, (Ref[1].x - Ref[0].x) / Len) << What;
    EXPECT_EQ(b.IncY, (Ref[2].x - Ref[0].x) / Len) << What;
}

// The position formula against its definition through the point
// operations: the reference points (0, 0), (1, 0), (0, 1) moved by
// -start with Translate and turned by -atan2(dy, dx) with Rotate, their x
// over the gradient's length. Equal to the bit, for random points in all
// directions, axis-parallel ones included.
TEST(LinearBrush, PositionFormulaMatchesTurnedReferencePoints)
{
    std::mt19937 Rng(17);
    std::uniform_real_distribution<double> Coord(-500.0, 500.0);
    for (int Iter = 0; Iter < 2000; Iter++)
    {
        GPointF a(Coord(Rng), Coord(Rng)), e(Coord(Rng), Coord(Rng));
        if (Iter % 5 == 0)
            e.x = a.x;
        if (Iter % 5 == 1)
            e.y = a.y;
        ExpectTurnedReferenceFormula(a, e, "iteration " + std::to_string(Iter));
    }
}

// The same axes again, in turns with others (as painters build them): each
// Start still gives the formula of its own axis, to the bit.
TEST(LinearBrush, RepeatedAxesKeepTheirFormula)
{
    std::mt19937 Rng(29);
    std::uniform_real_distribution<double> Coord(-500.0, 500.0);
    for (int Iter = 0; Iter < 200; Iter++)
    {
        GPointF Axes[2][2];
        for (auto &Axis : Axes)
        {
            Axis[0] = GPointF(Coord(Rng), Coord(Rng));
            Axis[1] = GPointF(Iter % 3 == 0 ? Axis[0].x : Coord(Rng), Coord(Rng));
        }
        const int Order[] = {0, 0, 1, 0, 1, 1, 0};
        for (int Which : Order)
        {
            ExpectTurnedReferenceFormula(Axes[Which][0], Axes[Which][1],
                                         "iteration " + std::to_string(Iter) + ", axis " + std::to_string(Which));
        }
    }
}

// Seeded gradients in all directions, every fourth one vertical (a span of
// one colour), spans of odd and even lengths on either side of the axis.
TEST(LinearBrush, MatchesPlainEvaluation)
{
    std::mt19937 Rng(11);
    std::uniform_real_distribution<double> Coord(-300.0, 300.0);
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    for (int Iter = 0; Iter < 300; Iter++)
    {
        GPointF a(Coord(Rng), Coord(Rng)), e(Coord(Rng), Coord(Rng));
        if (Iter % 4 == 0)
            e.x = a.x;
        GLinearBlendBrush b(a, e, 2, Given);
        const int n = 1 + (int)(Rng() % 700);
        const int x = (int)(Rng() % 600) - 300, y = (int)(Rng() % 600) - 300;
        std::ostringstream Repro;
        Repro.precision(17);
        Repro << "iteration " << Iter << ": start (" << a.x << ", " << a.y << "), end (" << e.x << ", " << e.y << ")";
        CheckSpanAgainstPlain(b, Rng, x, y, n, LinearIndexOf, Repro.str());
    }
}

// Seeded centres near and far (offsets up to 1e9, beyond the two-lane
// form's range), all radii, spans of odd and even lengths.
TEST(RadialBrush, MatchesPlainEvaluation)
{
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    for (int Iter = 0; Iter < 300; Iter++)
    {
        const double Far = Iter % 3 == 0 ? 1e9 : Iter % 3 == 1 ? 3e7 : 300;
        GPointF c((Unit(Rng) - 0.5) * Far, (Unit(Rng) - 0.5) * Far);
        const double Radius = Unit(Rng) * Far * 0.7 + 0.5, Angle = Unit(Rng) * 6.283;
        GPointF rim(c.x + Radius * cos(Angle), c.y + Radius * sin(Angle));
        if (Iter % 4 == 3)
        {
            // Whole-pixel centre and a radius of 255 / k along an axis: many
            // pixels then sit exactly on an index boundary (k times the
            // distance of a Pythagorean offset), where the quotient must
            // not be approximated.
            const double k[] = {1, 2, 4, 8, 0.5, 3, 255.0 / 37};
            c = GPointF((double)(int)(Unit(Rng) * 200 - 100), (double)(int)(Unit(Rng) * 200 - 100));
            rim = GPointF(c.x + 255.0 / k[Iter % 7], c.y);
        }
        GRadialBlendBrush b(c, rim, 2, Given);
        const int n = 1 + (int)(Rng() % 700);
        const int x = (int)(Rng() % 600) - 300, y = (int)(Rng() % 600) - 300;
        std::ostringstream Repro;
        Repro.precision(17);
        Repro << "iteration " << Iter << ": centre (" << c.x << ", " << c.y << "), rim (" << rim.x << ", " << rim.y << ")";
        CheckSpanAgainstPlain(b, Rng, x, y, n, RadialIndexOf, Repro.str());
    }
}

// Keeps a copy of the host's divide table and puts it back when it goes out
// of scope: a failed assertion returns from the function that holds it at
// once, and the table must still be the host's for the tests that follow.
class DivTableRestore
{
public:
    DivTableRestore() : D(GdcDevice::GetInst()->GetDiv255()), Saved(D, D + 255 * 255 + 1) {}
    ~DivTableRestore() { memcpy(D, Saved.data(), Saved.size()); }
    DivTableRestore(const DivTableRestore &) = delete;
    DivTableRestore &operator=(const DivTableRestore &) = delete;

private:
    uint8_t *D;
    const std::vector<uint8_t> Saved;
};

// A radius a hair longer than 255 / k puts the quotients of whole-pixel
// offsets whose distance times k is whole (the row through the centre, and
// Pythagorean offsets on the others) just below an index boundary: their
// single-precision quotient rounds onto the boundary, and only the exact
// quotient gives the entry below it.
TEST(RadialBrush, QuotientsJustBelowABoundary)
{
    std::mt19937 Rng(11);
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    const double k[] = {1, 2, 4, 0.5, 3, 255.0 / 37};
    for (double Div : k)
    {
        for (double Hair : {1 + 1e-9, 1 + 3e-9})
        {
            const GPointF c(3, -2), rim(c.x + 255.0 / Div * Hair, c.y);
            GRadialBlendBrush b(c, rim, 2, Given);
            for (int y : {-2, 1, 38})
            {
                std::ostringstream Repro;
                Repro.precision(17);
                Repro << "k " << Div << ", rim x " << rim.x;
                CheckSpanAgainstPlain(b, Rng, -297, y, 600, RadialIndexOf, Repro.str());
            }
        }
    }
}

// Partly covered pixels are blended eight at a time with a division by 255
// of their own, which equals the host's table only while that truncates and
// AlphaLut is MakeAlphaLut's. Here the host's table rounds, or differs in
// one entry, or a brush's AlphaLut was changed, or counts exceed 16: every
// brush must still give the plain per-pixel blend with the tables as they
// are. The engine checks a table once per thread, so each case runs on a
// thread of its own and restores the host's table before it ends.
TEST(Brush, PlainBlendWhenTablesDiffer)
{
    struct Row
    {
        const char *Name;
        void (*EditDiv)(uint8_t *D);
        int AlphaEntry, AlphaValue;  // AlphaLut[AlphaEntry] = AlphaValue when AlphaEntry >= 0
        int MaxCount;
    };
    const Row Rows[] = {
        {"divide table rounds to nearest",
         [](uint8_t *D) {
             for (int n = 0; n <= 255 * 255; n++)
                 D[n] = (uint8_t)((n + 127) / 255);
         },
         -1, 0, 16},
        {"one divide entry differs", [](uint8_t *D) { D[255 * 100 + 7] = 101; }, -1, 0, 16},
        {"last divide entry differs", [](uint8_t *D) { D[255 * 255] = 254; }, -1, 0, 16},
        // Nothing is transparent: the radial brush's search for a clear centre
        // finds none.
        {"first divide entry differs", [](uint8_t *D) { D[0] = 1; }, -1, 0, 16},
        {"alpha table entry changed", nullptr, 5, 80, 16},
        {"full count mapped below 255", nullptr, 16, 254, 16},
        {"counts above 16", nullptr, -1, 0, 64},
    };
    for (const Row &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        const std::vector<uint8_t> Host(Div255(), Div255() + 255 * 255 + 1);
        std::thread Worker([&r]() {
            // A failure inside the worker is reported with its case (a trace
            // belongs to its thread) and ends the worker, which puts the
            // host's table back.
            SCOPED_TRACE(r.Name);
            DivTableRestore Restore;
            uint8_t *D = GdcDevice::GetInst()->GetDiv255();
            if (r.EditDiv)
                r.EditDiv(D);
            auto Edit = [&r](GBrush &b) {
                if (r.AlphaEntry >= 0)
                    b.AlphaLut[r.AlphaEntry] = (uint8_t)r.AlphaValue;
            };
            std::mt19937 Rng(99), RunRng(100);
            for (int Iter = 0; Iter < 60; Iter++)
            {
                const int n = 8 + (int)(Rng() % 200);
                const uint32_t Colour = Iter % 2 ? Rng() : Rng() | 0xFF000000u;
                Span s(n, 0, 0, Iter % 4);
                for (int i = 0; i < n; i++)
                {
                    s.Cover[(size_t)i] = Rng() % 3 == 0 ? 16 : (uint8_t)(Rng() % (r.MaxCount + 1));
                    s.Put(i, Rng());
                }
                GSolidBrush b(Colour);
                Edit(b);
                std::vector<uint8_t> Expect(s.At(0), s.At(n));
                SolidReference(Colour, Expect.data(), s.Cover.data(), n, b.AlphaLut);
                b.Rop(s.Args);
                ASSERT_EQ(std::vector<uint8_t>(s.At(0), s.At(n)), Expect) << "solid, iteration " << Iter;

                // Runs of empty, full and mixed counts over up to 600 pixels,
                // the span at any offset from a 32-byte boundary (also off
                // the pixel grid): whole groups of full counts are stored as
                // one run (from 32 pixels with the wide stores, the span's
                // ends overlapping), groups of empty ones skipped together.
                const int m = 8 + (int)(RunRng() % 600);
                Span t(m, 0, 0, (int)(RunRng() % 32));
                RunCounts(RunRng, t.Cover, r.MaxCount);
                for (int i = 0; i < m; i++)
                    t.Put(i, RunRng());
                std::vector<uint8_t> RunExpect(t.At(0), t.At(m));
                SolidReference(Colour, RunExpect.data(), t.Cover.data(), m, b.AlphaLut);
                b.Rop(t.Args);
                ASSERT_EQ(std::vector<uint8_t>(t.At(0), t.At(m)), RunExpect) << "solid runs, iteration " << Iter;
                ASSERT_TRUE(t.GuardsIntact()) << "solid runs, iteration " << Iter;

                GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
                // Vertical (one colour per span), horizontal and slanted.
                GPointF a((double)(Rng() % 200), 3),
                    e(Iter % 3 == 0 ? a.x : a.x + 1 + Rng() % 300, Iter % 3 == 1 ? 3.0 : 90.0);
                GLinearBlendBrush Linear(a, e, 2, Given);
                GRadialBlendBrush Radial(a, e, 2, Given);
                Edit(Linear);
                Edit(Radial);
                const int x = (int)(Rng() % 100), y = (int)(Rng() % 100);
                const std::string Repro = "iteration " + std::to_string(Iter);
                CheckSpanAgainstPlain(Linear, Rng, x, y, n, LinearIndexOf, "linear, " + Repro, r.MaxCount);
                CheckSpanAgainstPlain(Radial, Rng, x, y, n, RadialIndexOf, "radial, " + Repro, r.MaxCount);
            }
        });
        Worker.join();
        EXPECT_TRUE(std::equal(Host.begin(), Host.end(), Div255())) << "the host's table was not put back";
    }
}

// ---------------------------------------------------------------------------
// The ramp colour blend, through both gradient brushes

TEST(GradientBrush, RampColourBlend)
{
    const BlendRow Rows[] = {
        {"opaque, full: colour replaced, alpha byte kept", 0xFF102030, {1, 2, 3, 77}, 16, {0x30, 0x20, 0x10, 77}},
        {"opaque, count 15: k 239", kWhite, {0, 0, 0, 0}, 15, {239, 239, 239, 0}},
        {"alpha 128, full: k 128", 0x80FFFFFF, {0, 0, 0, 9}, 16, {128, 128, 128, 9}},
        {"alpha 128, count 8: k = D(127 x 128) = 63", 0x80FF0000, {100, 100, 100, 200}, 8, {75, 75, 138, 200}},
        {"alpha 1, count 1: k 0, untouched", 0x01FFFFFF, {5, 6, 7, 8}, 1, {5, 6, 7, 8}},
        {"alpha 0, full: k 0, untouched", 0x00FFFFFF, {5, 6, 7, 8}, 16, {5, 6, 7, 8}},
        {"count 0 untouched", kWhite, {5, 6, 7, 8}, 0, {5, 6, 7, 8}},
    };
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    for (const BlendRow &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        GPointF a(0, 0), e(10, 0);
        GLinearBlendBrush Linear(a, e, 2, Given);
        GRadialBlendBrush Radial(a, e, 2, Given);
        GBlendBrush *Brushes[2] = {&Linear, &Radial};
        for (GBlendBrush *b : Brushes)
        {
            SCOPED_TRACE(b == &Linear ? "linear" : "radial");
            Span s(3, 0, (uint8_t)r.Count);
            s.Args.x = 2;
            for (int i = 0; i < 3; i++)
                s.PutBytes(i, r.Old);
            ASSERT_TRUE(b->Start(s.Args));
            for (int i = 0; i < 256; i++)
                b->Lut[i] = r.Colour;
            b->Rop(s.Args);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(s.GetBytes(i), r.Expect) << "pixel " << i;
            EXPECT_TRUE(s.GuardsIntact());
        }
    }
}

// ---------------------------------------------------------------------------
// Spans that no brush may touch

TEST(Brush, SpansLeftUntouched)
{
    struct Row
    {
        const char *Name;
        int Bits, Length;
        bool NoDevice;
    };
    const Row Rows[] = {
        {"depth 24", 24, 4, false}, {"depth 16", 16, 4, false}, {"depth 8", 8, 4, false},
        {"length 0", 32, 0, false}, {"negative length", 32, -5, false}, {"no graphics device", 32, 4, true},
    };
    GBlendStop Given[2] = {Stop(0, kBlack), Stop(1, kWhite)};
    for (const Row &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        GPointF a(0, 0), e(3, 0);
        GSolidBrush Solid(kWhite);
        GLinearBlendBrush Linear(a, e, 2, Given);
        GRadialBlendBrush Radial(a, e, 2, Given);
        GBrush *Brushes[3] = {&Solid, &Linear, &Radial};
        const char *Names[3] = {"solid", "linear", "radial"};
        for (int k = 0; k < 3; k++)
        {
            SCOPED_TRACE(Names[k]);
            Span s(4, 0x11223344, 16);
            s.Args.Bits = r.Bits;
            s.Args.Length = r.Length;
            ASSERT_TRUE(Brushes[k]->Start(s.Args));
            TestHook_ClearAsserts();
            TestHook_QuietAsserts(true);
            TestHook_NoDevice(r.NoDevice);
            Brushes[k]->Rop(s.Args);
            TestHook_NoDevice(false);
            TestHook_QuietAsserts(false);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(Hex(s.Get(i)), "11223344") << "pixel " << i;
            EXPECT_TRUE(s.GuardsIntact());

            // Only the linear brush reports the missing device.
            const std::vector<GAssertRecord> Asserts = TestHook_Asserts();
            if (r.NoDevice && Brushes[k] == &Linear)
            {
                ASSERT_EQ(Asserts.size(), 1u);
                EXPECT_EQ(Asserts[0].Test, "GdcD");
                EXPECT_EQ(Asserts[0].File, "src/common/Gdc2/Path/GPath");
                EXPECT_EQ(Asserts[0].Line, 1853);
            }
            else
            {
                EXPECT_TRUE(Asserts.empty());
            }
            TestHook_ClearAsserts();
        }
    }
}

// ---------------------------------------------------------------------------
// Through a real fill

// The rectangle (1, 1)-(12, 7), moved by (3, 2), into a 20 x 12 surface: the
// fill hands the brush path columns 1..11 of path rows 1..7, fully covered
// in rows 1..6 and uncovered in row 7. Every covered pixel must carry the
// ramp entry the direct evaluation gives at its path coordinates (opaque
// stops: colour replaced, alpha byte kept); every other pixel is unchanged.
struct FillRow
{
    const char *Name;
    bool Linear;
    GPointF a, b;
    std::vector<GBlendStop> Stops;
    int (*Entry)(int px, int py);  // ramp entry of path pixel (px, py)
};

// Position px / 16 along (0, 0) -> (16, 0): Step 4096 is exact, no drift.
int LinearEntry(int px, int)
{
    return ClampIndex(255 * px / 16);
}

// Scale 1 about (6.5, 4.5): the integer part of the distance of whole-pixel
// offsets. Only the span's first offset is truncated: the span starts at
// path column 1 with trunc(1 - 6.5) = -5, so column px has offset px - 6
// (not trunc(px - 6.5), which differs right of the centre).
int RadialEntry(int px, int py)
{
    const int Dx = (int)(1 - 6.5) + (px - 1), Dy = (int)(py - 4.5);
    int n = 0;
    while ((n + 1) * (n + 1) <= Dx * Dx + Dy * Dy)
        n++;
    return ClampIndex(n);
}

TEST(GradientBrush, FillOfRectMatchesDirectEvaluation)
{
    const FillRow Rows[] = {
        {"linear", true, {0, 0}, {16, 0}, {Stop(0, kBlack), Stop(1, kWhite)}, LinearEntry},
        {"radial", false, {6.5, 4.5}, {6.5, 259.5}, {Stop(0, 0xFF204080), Stop(0.05, 0xFFFFE0C0)}, RadialEntry},
    };
    const int W = 20, H = 12, OffX = 3, OffY = 2;
    for (const FillRow &r : Rows)
    {
        SCOPED_TRACE(r.Name);
        GMemDC Dc(W, H, 32);
        ASSERT_EQ(Dc.X(), W);
        Dc.Colour(0x11223344, 32);
        Dc.Rectangle(0);

        GPath Path(true);
        Path.Rectangle(1, 1, 12, 7);
        Path.Mat.m[0] = OffX;
        Path.Mat.m[1] = OffY;
        std::vector<GBlendStop> Given = r.Stops;
        GPointF a = r.a, e = r.b;
        GLinearBlendBrush Linear(a, e, (int)Given.size(), Given.data());
        GRadialBlendBrush Radial(a, e, (int)Given.size(), Given.data());
        GBlendBrush &Brush = r.Linear ? (GBlendBrush &)Linear : (GBlendBrush &)Radial;
        Path.Fill(&Dc, Brush);

        int Wrong = 0;
        for (int sy = 0; sy < H; sy++)
        {
            for (int sx = 0; sx < W; sx++)
            {
                const int px = sx - OffX, py = sy - OffY;
                const bool Covered = px >= 1 && px <= 11 && py >= 1 && py <= 6;
                const uint32_t Expect = Covered ? 0x11000000u | (Brush.Lut[r.Entry(px, py)] & 0xFFFFFF) : 0x11223344u;
                const uint32_t Got = Dc.Get(sx, sy);
                if (Got != Expect && Wrong++ < 10)
                    ADD_FAILURE() << "surface pixel (" << sx << ", " << sy << "): " << Hex(Got) << ", expected "
                                  << Hex(Expect);
            }
        }
        EXPECT_EQ(Wrong, 0);
    }
}


// ---------------------------------------------------------------------------
// Inside a fill against direct calls

// Records what a fill hands its brush: the record given to Start and, per
// row, the record and a copy of its coverage counts.
class RecordingBrush : public GBrush
{
public:
    struct Row
    {
        GRopArgs Args;
        std::vector<uint8_t> Cover;
    };
    GRopArgs StartArgs;
    std::vector<Row> Rows;

    bool Start(GRopArgs &a) override
    {
        StartArgs = a;
        Rows.clear();
        return true;
    }
    void Rop(GRopArgs &a) override
    {
        Row r;
        r.Args = a;
        if (a.Length > 0)
            r.Cover.assign(a.Cover, a.Cover + a.Length);
        Rows.push_back(r);
    }
};

// Random noise in every pixel of a 32-bit surface, alpha included.
void FillNoise(GMemDC &Dc, std::mt19937 &Rng)
{
    for (int y = 0; y < Dc.Y(); y++)
    {
        uint8_t *Row = Dc[y];
        for (int i = 0; i < 4 * Dc.X(); i++)
            Row[i] = (uint8_t)Rng();
    }
}

// Replays the recorded rows on Dc (same size as the recorded surface Rec)
// through direct calls: Start, then Rop per row with its pixel address moved
// to Dc's row at the same place.
void Replay(GBrush &b, const RecordingBrush &Rec, GMemDC &RecDc, GMemDC &Dc)
{
    GBrush::GRopArgs s = Rec.StartArgs;
    ASSERT_TRUE(b.Start(s));
    for (const RecordingBrush::Row &r : Rec.Rows)
    {
        GBrush::GRopArgs a = r.Args;
        std::vector<uint8_t> Cover = r.Cover;
        int Row = -1;
        for (int y = 0; y < RecDc.Y(); y++)
        {
            if (a.Pixel >= RecDc[y] && a.Pixel <= RecDc[y] + 4 * RecDc.X())
                Row = y;
        }
        // A span of no pixels (a path right of the surface) may point past
        // every row; it is never dereferenced.
        if (a.Length > 0)
        {
            ASSERT_GE(Row, 0);
            a.Pixel = Dc[Row] + (a.Pixel - RecDc[Row]);
        }
        a.Cover = Cover.data();
        a.Surface = &Dc;
        b.Rop(a);
    }
}

// Fills Path with Used over noise, records the rows a recording brush gets
// from the same fill and replays them through direct calls on Fresh over
// the same noise: every pixel must agree (the first few that differ are
// named, with What).
void ExpectFillMatchesDirectRops(GPath &Path, GBrush &Used, GBrush &Fresh, int W, int H, unsigned Seed,
                                 const std::string &What = "")
{
    GMemDC Filled(W, H, 32), Direct(W, H, 32), Rec(W, H, 32);
    std::mt19937 Noise(Seed);
    FillNoise(Filled, Noise);
    Noise.seed(Seed);
    FillNoise(Direct, Noise);
    Path.Fill(&Filled, Used);
    RecordingBrush Recorder;
    Path.Fill(&Rec, Recorder);
    Replay(Fresh, Recorder, Rec, Direct);
    int Wrong = 0;
    for (int y = 0; y < H; y++)
    {
        if (memcmp(Filled[y], Direct[y], 4 * (size_t)W) == 0)
            continue;
        for (int x = 0; x < W; x++)
        {
            if (Filled.Get(x, y) != Direct.Get(x, y) && Wrong++ < 5)
                ADD_FAILURE() << What << "pixel (" << x << ", " << y << "): " << Hex(Filled.Get(x, y))
                              << ", direct " << Hex(Direct.Get(x, y));
        }
    }
    EXPECT_EQ(Wrong, 0);
}

// The engine's own brushes take their per-row set-up from the fill while a
// fill runs, and derive it per row when called directly. Random paths,
// offsets, colours, geometry and stops (transparent starts, near-zero and
// huge radii, vertical and slanted gradients), each filled over noise and
// replayed row by row through direct calls on a fresh brush: every pixel
// must agree. One brush of each kind serves every fill in turn with its
// public fields changed between fills, so a stale set-up would show.
TEST(Brush, FillMatchesDirectRops)
{
    std::mt19937 Rng(20261224);
    auto Uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(Rng); };
    auto Colour = [&]() {
        const uint32_t c = (uint32_t)Rng();
        switch (Rng() % 4)
        {
        case 0: return c | 0xFF000000u;
        case 1: return c & 0x00FFFFFFu;
        default: return c;
        }
    };
    GSolidBrush Solid(0);
    GPointF p0(0, 0), p1(1, 1);
    GLinearBlendBrush Linear(p0, p1, 0, 0);
    GRadialBlendBrush Radial(p0, p1, 0, 0);
    for (int Case = 0; Case < 300; Case++)
    {
        SCOPED_TRACE(Case);
        const int W = 1 + (int)(Rng() % 120), H = 1 + (int)(Rng() % 40);
        GPath Path(Rng() % 5 != 0);
        switch (Rng() % 3)
        {
        case 0: Path.Rectangle(Uni(-5, W), Uni(-5, H), Uni(-5, W + 5), Uni(-5, H + 5)); break;
        case 1: Path.Circle(Uni(0, W), Uni(0, H), Uni(0.5, W)); break;
        default:
        {
            GRectF r(Uni(-5, W / 2.0), Uni(-5, H / 2.0), Uni(W / 2.0, W + 5), Uni(H / 2.0, H + 5));
            Path.RoundRect(r, Uni(0, 8));
        }
        }
        Path.Mat.m[0] = Uni(-3, 3);
        Path.Mat.m[1] = Uni(-3, 3);

        std::vector<GBlendStop> Stops;
        const int n = 2 + (int)(Rng() % 3);
        for (int i = 0; i < n; i++)
            Stops.push_back(Stop(Uni(-0.2, 1.2), Colour()));
        if (Rng() % 2)
            Stops[0] = Stop(Uni(0, 0.9), Colour() & 0x00FFFFFFu);
        const GPointF a(Uni(-20, W + 20), Uni(-20, H + 20));
        GPointF b;
        switch (Rng() % 4)
        {
        case 0: b = GPointF(a.x, a.y + Uni(-60, 60)); break;    // vertical
        case 1: b = GPointF(a.x + Uni(-1e-9, 1e-9), a.y); break;  // near zero
        case 2: b = GPointF(a.x + Uni(-2e5, 2e5), a.y); break;   // huge
        default: b = GPointF(Uni(-20, W + 20), Uni(-20, H + 20));
        }
        const int Kind = (int)(Rng() % 3);
        GBrush *Used;
        GSolidBrush FreshSolid(Colour());
        GPointF fa = a, fb = b;
        GLinearBlendBrush FreshLinear(fa, fb, (int)Stops.size(), Stops.data());
        GRadialBlendBrush FreshRadial(fa, fb, (int)Stops.size(), Stops.data());
        GBrush *Fresh;
        if (Kind == 0)
        {
            Solid.Colour = FreshSolid.Colour;
            Used = &Solid;
            Fresh = &FreshSolid;
        }
        else
        {
            GBlendBrush &g = Kind == 1 ? (GBlendBrush &)Linear : (GBlendBrush &)Radial;
            g.SetStops((int)Stops.size(), Stops.data());
            g.Pt[0] = a;
            g.Pt[1] = b;
            Used = &g;
            Fresh = Kind == 1 ? (GBrush *)&FreshLinear : (GBrush *)&FreshRadial;
        }

        ExpectFillMatchesDirectRops(Path, *Used, *Fresh, W, H, Case, "kind " + std::to_string(Kind) + " ");
    }
}

// The solid brush's rows inside a fill are coloured without its Rop; wide
// spans with long fully covered runs (stored 32 bytes at a time on aligned
// addresses, the ends overlapping) at every start column modulo 8 and run
// length modulo 8, opaque and translucent colours, over noise: every pixel
// must be what direct Rops on the recorded rows give.
TEST(SolidBrush, WideFillMatchesDirectRops)
{
    std::mt19937 Rng(7001);
    auto Uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(Rng); };
    for (int Case = 0; Case < 64; Case++)
    {
        SCOPED_TRACE(Case);
        const int W = 260 + (int)(Rng() % 300), H = 1 + (int)(Rng() % 12);
        GPath Path(Case % 8 != 7);
        const double x1 = (Case & 7) + (Case & 8 ? Uni(0, 1) : 0.0);
        const double x2 = std::min((double)W, x1 + 256 + (Case >> 4) + (Case & 8 ? Uni(0, 40) : 0.0));
        if (Case % 3 == 2)
        {
            GRectF r(x1, Uni(-2, 1), x2, H + Uni(-1, 2));
            Path.RoundRect(r, Uni(0, 4));
        }
        else
            Path.Rectangle(x1, Uni(-2, 1), x2, H + Uni(-1, 2));
        Path.Mat.m[0] = Case & 1 ? Uni(-3, 3) : 0.0;
        const uint32_t Colour = (uint32_t)Rng() | (Case & 2 ? 0xFF000000u : 0u);
        GSolidBrush Used(Colour), Fresh(Colour);

        ExpectFillMatchesDirectRops(Path, Used, Fresh, W, H, Case);
    }
}

// Rows of two spans whose fully covered run is long enough to be stored
// without its counts, next to rows where it is short, rows of four or more
// chains and rows that repeat: circles, an even-odd ring, a diamond and two
// circles above one another, at random sizes, offsets and colours, over
// noise. Every pixel must be what direct Rops on the recorded rows give
// (the recording brush gets every count written).
TEST(SolidBrush, ChangingFullRunsMatchDirectRops)
{
    std::mt19937 Rng(1224);
    auto Uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(Rng); };
    for (int Case = 0; Case < 40; Case++)
    {
        SCOPED_TRACE(Case);
        const int W = 120 + (int)(Rng() % 260), H = 120 + (int)(Rng() % 200);
        const double Cx = Uni(0.3, 0.7) * W, Cy = Uni(0.3, 0.7) * H;
        const double R = Uni(40, std::max(W, H) * 0.6);
        GPath Path(Case % 7 != 6);
        switch (Case % 4)
        {
        case 0: Path.Circle(Cx, Cy, R); break;
        case 1:
            Path.FillRule = 0;
            Path.Circle(Cx, Cy, R);
            Path.Circle(Cx + Uni(-8, 8), Cy + Uni(-8, 8), R * Uni(0.2, 0.8));
            break;
        case 2:
            Path.MoveTo(Cx, Cy - R);
            Path.LineTo(Cx + R + Uni(-20, 20), Cy);
            Path.LineTo(Cx, Cy + R);
            Path.LineTo(Cx - R + Uni(-20, 20), Cy + Uni(-1, 1));
            Path.Close();
            break;
        default:
            Path.FillRule = (int)(Rng() % 2);
            Path.Circle(Cx, Cy - R / 2, R / 2 + Uni(0, 4));
            Path.Circle(Cx + Uni(-30, 30), Cy + R / 2, R / 2 + Uni(0, 4));
        }
        Path.Mat.m[0] = Uni(-3, 3);
        Path.Mat.m[1] = Uni(-3, 3);
        const uint32_t Colour = (uint32_t)Rng() | (Case & 1 ? 0xFF000000u : 0u);
        GSolidBrush Used(Colour), Fresh(Colour);

        ExpectFillMatchesDirectRops(Path, Used, Fresh, W, H, Case);
    }
}

// Rectangles whose inner rows repeat, coloured as one block: rows over the
// whole width of the surface (one after the other in memory: one run, from
// 768 KiB on stored by string stores where the processor has fast ones),
// rows narrower than the surface, rows with partly covered ends (not a
// plain store), edges on and off pixel boundaries, rows passing surface
// row 0 (the first two visible path rows truncate to it, the block begins
// after them), opaque and translucent colours. Every pixel must be what
// direct Rops on the recorded rows give.
TEST(SolidBrush, RepeatedRowBlocksMatchDirectRops)
{
    struct Case
    {
        const char *Name;
        int W, H;
        double x1, y1, x2, y2, Dx, Dy;
        uint32_t Colour;
    };
    const Case Cases[] = {
        {"whole rows", 96, 40, 0, 0, 96, 40, 0, 0, 0xFF3060A0},
        {"whole rows, fractional top and bottom", 200, 64, 0, 2.25, 200, 61.5, 0, 0, 0x80C02040},
        {"whole rows from above the surface to below it", 72, 30, 0, -9, 72, 47, 0, 0, 0xFF0000FF},
        {"whole rows passing surface row 0", 128, 30, 0, -5, 128, 25, 0, -0.5, 0xFF10E020},
        {"whole rows passing surface row 0, translucent", 128, 30, 0, -7.5, 128, 20, 0, -0.75, 0x40FFFFFF},
        {"whole rows, a block above three quarters of 1 MiB", 640, 480, 0, 0, 640, 480, 0, 0, 0xFF3060A0},
        {"whole rows, a block above three quarters of 1 MiB, translucent", 640, 470, 0, -3.5, 640, 476, 0, 2,
         0x9E204080},
        {"rows narrower than the surface", 300, 50, 16, 0, 280, 50, 0, 0, 0xFFA0B0C0},
        {"rows narrower than the surface, moved right", 300, 50, 16, 1, 280, 49, 5, 0.25, 0xFFA0B0C0},
        {"rows with partly covered ends", 300, 50, 10.5, 0, 283.25, 50, 0, 0, 0xFF506070},
        {"rows with partly covered ends, translucent, moved", 300, 50, 0.75, -2.5, 299.5, 47.25, 0.5, 1.5,
         0x7F405060},
    };
    unsigned Seed = 1;
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath Path(true);
        Path.Rectangle(c.x1, c.y1, c.x2, c.y2);
        Path.Mat.m[0] = c.Dx;
        Path.Mat.m[1] = c.Dy;
        GSolidBrush Used(c.Colour), Fresh(c.Colour);
        ExpectFillMatchesDirectRops(Path, Used, Fresh, c.W, c.H, Seed++);
    }
}

// Blocks of whole rows on caller memory: rows one after the other (a
// stride of 4 W bytes) and rows with bytes between them, small and above
// the string stores' threshold. Every pixel takes the opaque colour and no
// byte outside the rows changes.
TEST(SolidBrush, RowBlocksStayInsideTheRows)
{
    const uint32_t Colour = 0xFF3060A0;
    const uint8_t kGuard = 0x5C;
    const int G = 4096;  // guard bytes before the first row and after the last
    struct Case
    {
        int W, H, Gap;  // Gap: bytes between one row's last pixel and the next row
    };
    const Case Cases[] = {{64, 16, 0}, {64, 16, 12}, {640, 480, 0}, {640, 480, 4}, {520, 520, 64}};
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << ", gap " << c.Gap);
        const int Stride = 4 * c.W + c.Gap;
        std::vector<uint8_t> Buf((size_t)Stride * c.H + 2 * G, kGuard);
        GSurface s;
        ASSERT_TRUE(s.Attach(Buf.data() + G, c.W, c.H, 32, Stride));
        GPath Path(true);
        Path.Rectangle(0, 0, c.W, c.H);
        GSolidBrush Brush(Colour);
        Path.Fill(&s, Brush);
        size_t Wrong = 0, Changed = 0;
        for (size_t i = 0; i < Buf.size(); i++)
        {
            const bool Row = i >= (size_t)G && i < Buf.size() - G && (i - G) % Stride < 4 * (size_t)c.W;
            Changed += !Row && Buf[i] != kGuard;
        }
        for (int y = 0; y < c.H; y++)
            for (int x = 0; x < c.W; x++)
                Wrong += s.Get(x, y) != Colour;
        EXPECT_EQ(Wrong, 0u);
        EXPECT_EQ(Changed, 0u);
    }
}

// After a fill, a direct Rop without Start takes the fields as they are
// then: a changed colour, geometry or ramp, and a missing device.
TEST(Brush, DirectRopAfterFillUsesCurrentFields)
{
    GMemDC Dc(40, 8, 32);
    GPath Path(true);
    Path.Rectangle(0, 0, 40, 8);
    GSolidBrush Solid(0xFF102030);
    GPointF a(0, 0), b(0, 8), c(2, 3), r(30, 3);
    GBlendStop Stops[] = {Stop(0, kBlack), Stop(1, kWhite)};
    GLinearBlendBrush Linear(a, b, 2, Stops);
    GRadialBlendBrush Radial(c, r, 2, Stops);
    GBrush *Brushes[] = {&Solid, &Linear, &Radial};
    for (GBrush *Brush : Brushes)
        Path.Fill(&Dc, *Brush);

    // New fields, and the same fields in brushes that never filled.
    Solid.Colour = 0x80C0A060;
    Linear.IncX = 0.013;
    Linear.IncY = -0.02;
    Linear.Base = 0.4;
    Radial.Pt[0] = GPointF(35, -2);
    Radial.Pt[1] = GPointF(35, 60);
    for (int i = 0; i < 256; i++)
        Linear.Lut[i] = Radial.Lut[i] = (i % 3 ? 0x7F000000u : 0u) | (uint32_t)(i * 0x010203);
    GSolidBrush NewSolid(0x80C0A060);
    GLinearBlendBrush NewLinear(a, b, 2, Stops);
    GRadialBlendBrush NewRadial(GPointF(35, -2), GPointF(35, 60), 2, Stops);
    NewLinear.IncX = Linear.IncX, NewLinear.IncY = Linear.IncY, NewLinear.Base = Linear.Base;
    memcpy(NewLinear.Lut, Linear.Lut, sizeof(Linear.Lut));
    memcpy(NewRadial.Lut, Radial.Lut, sizeof(Radial.Lut));
    GBrush *Fresh[] = {&NewSolid, &NewLinear, &NewRadial};

    for (int k = 0; k < 3; k++)
    {
        SCOPED_TRACE(k);
        Span Used(64, 0x33669933, 0), Expect(64, 0x33669933, 0);
        for (int i = 0; i < 64; i++)
            Used.Cover[i] = Expect.Cover[i] = (uint8_t)((i * 7) % 17);
        Used.Args.y = Expect.Args.y = 5;
        Brushes[k]->Rop(Used.Args);
        Fresh[k]->Rop(Expect.Args);
        EXPECT_EQ(Used.Mem, Expect.Mem);

        // Without a device nothing is drawn.
        Span Before(64, 0x33669933, 16);
        Span Bare = Before;
        Bare.Args.Pixel = Bare.At(0);
        Bare.Args.Cover = Bare.Cover.data();
        TestHook_QuietAsserts(true);
        TestHook_NoDevice(true);
        Brushes[k]->Rop(Bare.Args);
        TestHook_NoDevice(false);
        TestHook_QuietAsserts(false);
        TestHook_ClearAsserts();
        EXPECT_EQ(Bare.Mem, Before.Mem);
    }
}

// A vertical gradient gives each row one colour; its fully covered runs are
// stored 32 bytes at a time on aligned addresses with overlapping ends, and
// the partly covered pixels beside them blended. Wide and narrow rectangles
// (whole and fractional edges) at every start column modulo 8 and run length
// modulo 8, opaque and translucent stops, over noise: every pixel must be
// the plain ramp blend of the recorded coverage with the entry the plain
// position formula gives.
TEST(LinearBrush, OneColourRowsMatchPlainBlend)
{
    std::mt19937 Rng(9203);
    auto Uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(Rng); };
    for (int Case = 0; Case < 96; Case++)
    {
        SCOPED_TRACE(Case);
        const int W = 8 + (int)(Rng() % (Case & 16 ? 40 : 400)), H = 1 + (int)(Rng() % 10);
        const double x1 = (Case & 7) + (Case & 8 ? Uni(0, 1) : 0.0);
        const double x2 = std::min((double)W, x1 + 8 + (Case >> 5) + (double)(Rng() % (unsigned)W) +
                                                  (Case & 8 ? Uni(0, 1) : 0.0));
        GPath Path(true);
        Path.Rectangle(x1, Uni(-2, 1), x2, H + Uni(-1, 2));
        const uint32_t Alpha = Case % 3 == 2 ? (Rng() & 0xFF000000u) : 0xFF000000u;
        std::vector<GBlendStop> Given = {Stop(0, (uint32_t)Rng() | 0xFF000000u), Stop(0.4, ((uint32_t)Rng() & 0xFFFFFF) | Alpha),
                                         Stop(1, (uint32_t)Rng() | 0xFF000000u)};
        GPointF a(Uni(-50, 50), Uni(-4, 0)), e(a.x, H + Uni(0, 4));
        GLinearBlendBrush Brush(a, e, (int)Given.size(), Given.data());

        GMemDC Filled(W, H, 32), Expect(W, H, 32), Rec(W, H, 32);
        std::mt19937 Noise(Case);
        FillNoise(Filled, Noise);
        Noise.seed(Case);
        FillNoise(Expect, Noise);
        Path.Fill(&Filled, Brush);
        RecordingBrush Recorder;
        Path.Fill(&Rec, Recorder);
        ASSERT_FALSE(Recorder.Rows.empty());
        ASSERT_EQ((int)(Brush.IncX * 65536.0), 0);
        for (const RecordingBrush::Row &r : Recorder.Rows)
        {
            if (r.Args.Length <= 0)
                continue;
            int Row = -1;
            for (int y = 0; y < H; y++)
            {
                if (r.Args.Pixel >= Rec[y] && r.Args.Pixel < Rec[y] + 4 * W)
                    Row = y;
            }
            ASSERT_GE(Row, 0);
            uint8_t *Px = Expect[Row] + (r.Args.Pixel - Rec[Row]);
            const std::vector<int> Index = LinearReferenceIndices(Brush, r.Args.x, r.Args.y, r.Args.Length);
            for (int i = 0; i < r.Args.Length; i++)
                RampBlendReference(Px + 4 * i, Brush.Lut[Index[(size_t)i]], r.Cover[(size_t)i]);
        }
        int Wrong = 0;
        for (int y = 0; y < H; y++)
        {
            for (int x = 0; x < W; x++)
            {
                if (Filled.Get(x, y) != Expect.Get(x, y) && Wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << Hex(Filled.Get(x, y)) << ", plain "
                                  << Hex(Expect.Get(x, y));
            }
        }
        EXPECT_EQ(Wrong, 0);
    }
}

// A gradient whose step per pixel is 0 (vertical, or so nearly vertical
// that the 16.16 step truncates to 0) gives each row one colour, which the
// fill works out per row without the brush's Rop; one slanted just enough
// for a step of a few units does not. Rectangles and round
// rectangles, anti-aliased and whole-pixel, at every start column modulo 8
// and length modulo 8, fractional offsets, tall shapes whose middle rows
// repeat, opaque and translucent stops, over noise: every pixel must be
// what direct Rops on the recorded rows give. One brush serves every fill
// with its fields changed between fills, so a stale state would show.
TEST(LinearBrush, OneColourFillRowsMatchDirectRops)
{
    std::mt19937 Rng(31224);
    auto Uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(Rng); };
    GPointF p0(0, 0), p1(0, 1);
    GLinearBlendBrush Used(p0, p1, 0, 0);
    for (int Case = 0; Case < 128; Case++)
    {
        SCOPED_TRACE(Case);
        const int W = 16 + (int)(Rng() % (Case & 16 ? 60 : 300)), H = 1 + (int)(Rng() % (Case & 32 ? 80 : 12));
        const double x1 = (Case & 7) + (Case & 8 ? Uni(0, 1) : 0.0);
        const double x2 =
            std::min((double)W + 3, x1 + 1 + (double)(Rng() % (unsigned)W) + (Case & 8 ? Uni(0, 1) : 0.0));
        const double y1 = Uni(-3, 2), y2 = H + Uni(-2, 3);
        GPath Path(Case % 5 != 4);
        if (Case & 64)
        {
            GRectF r(x1, y1, x2, y2);
            Path.RoundRect(r, Uni(0, 9));
        }
        else
            Path.Rectangle(x1, y1, x2, y2);
        Path.Mat.m[0] = Case % 3 == 0 ? Uni(-3, 3) : 0.0;
        Path.Mat.m[1] = Case % 4 == 0 ? Uni(-3, 3) : 0.0;

        auto Colour = [&](bool Opaque) { return (uint32_t)Rng() | (Opaque ? 0xFF000000u : 0u); };
        std::vector<GBlendStop> Stops = {Stop(Uni(-0.2, 0.3), Colour(true)), Stop(Uni(0.3, 0.7), Colour(Case & 1)),
                                         Stop(Uni(0.7, 1.2), Colour(!(Case & 2)))};
        if (Case % 6 == 5)
            Stops[0].Colour &= 0x00FFFFFFu;
        const GPointF a(Uni(-20, W + 20), Uni(-20, 5));
        const int Slant = Case % 7;  // 3: step truncated to 0, 5: a step of a few units
        const double Down = H + Uni(-5, 40) - a.y;
        const double Dx = Slant == 3 ? Uni(-1e-7, 1e-7) : Slant == 5 ? Down * Down * Uni(2, 6) / 65536 : 0.0;
        const GPointF b(a.x + (Case & 1 ? Dx : -Dx), a.y + Down);
        Used.SetStops((int)Stops.size(), Stops.data());
        Used.Pt[0] = a;
        Used.Pt[1] = b;
        GPointF fa = a, fb = b;
        GLinearBlendBrush Fresh(fa, fb, (int)Stops.size(), Stops.data());

        ExpectFillMatchesDirectRops(Path, Used, Fresh, W, H, Case);
        EXPECT_EQ((int64_t)(Used.IncX * 65536.0) == 0, Slant != 5);
    }
}

// A client's class derived from the linear brush keeps getting its rows
// through its own Rop, even for a vertical gradient: one call per row the
// fill hands over, with the pixels of the engine's brush.
TEST(LinearBrush, DerivedClassRowsGoThroughItsRop)
{
    struct Counting : GLinearBlendBrush
    {
        int Calls = 0;
        Counting(GPointF &a, GPointF &b, int n, GBlendStop *s) : GLinearBlendBrush(a, b, n, s) {}
        void Rop(GRopArgs &a) override
        {
            Calls++;
            GLinearBlendBrush::Rop(a);
        }
    };
    const GPointF Top(3, 0), Bottom(3, 20);
    const std::vector<GBlendStop> Given = {Stop(0, 0xFF204060), Stop(0.5, 0x80C0A000), Stop(1, 0xFFFFFFFF)};
    for (bool Aa : {true, false})
    {
        SCOPED_TRACE(Aa);
        GPath Path(Aa);
        GRectF r(1.5, 1.25, 70.5, 18.75);
        Path.RoundRect(r, 5);
        std::vector<GBlendStop> s1 = Given, s2 = Given;
        GPointF a1 = Top, b1 = Bottom, a2 = Top, b2 = Bottom;
        Counting Derived(a1, b1, (int)s1.size(), s1.data());
        GLinearBlendBrush Plain(a2, b2, (int)s2.size(), s2.data());
        GMemDC d1(80, 20, 32), d2(80, 20, 32), Rec(80, 20, 32);
        Path.Fill(&d1, Derived);
        Path.Fill(&d2, Plain);
        RecordingBrush Recorder;
        Path.Fill(&Rec, Recorder);
        EXPECT_EQ(Derived.Calls, (int)Recorder.Rows.size());
        EXPECT_GT(Derived.Calls, 10);
        for (int y = 0; y < 20; y++)
            EXPECT_EQ(memcmp(d1[y], d2[y], 4 * 80), 0) << "row " << y;
    }
}

} // namespace
