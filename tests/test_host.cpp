// Tests of the stand-in host library: regions, surfaces (colour per depth,
// clipping of every drawing operation, origin, surfaces without memory),
// lists, system colours, assertion reports, the device table and text.
//
// Pictures are strings, one per row: '#' (or a letter for Blit) where a
// pixel was written, '.' where it still holds 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/TestHooks.h"

namespace
{

// One string per row from top to bottom. Two pictures are equal when both the number of rows and
// each row's width and characters agree, so a surface of the wrong size fails the comparison too.
typedef std::vector<std::string> Picture;

// A pixel counts as written when Get returns anything but 0. That fits depths where an untouched
// pixel reads as 0. At 24 bits Get reports alpha 0xFF even for an untouched pixel, so tests at
// that depth build their rows with the colour bits masked out. A surface without memory gives an
// empty picture.
Picture Lit(GSurface &s)
{
    Picture p;
    for (int y = 0; y < s.Y(); y++)
    {
        std::string row;
        for (int x = 0; x < s.X(); x++)
            row += s.Get(x, y) ? '#' : '.';
        p.push_back(row);
    }
    return p;
}

// Puts each row on a line of its own for failure messages, with a leading newline so the first row
// lines up with the rest.
std::string Show(const Picture &p)
{
    std::string s;
    for (const std::string &r : p)
        s += "\n  " + r;
    return s;
}

// Resets every hook so that no test sees another's state.
class Host : public ::testing::Test
{
protected:
    // Reset runs on both sides of a test. The second run matters for the plain TEST cases in this
    // program, which do not use the fixture and would otherwise inherit a changed colour table or
    // a missing device.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        TestHook_NoDevice(false);
        TestHook_ResetSysColours();
        TestHook_QuietAsserts(false);
        TestHook_ClearAsserts();
        // Draw records pile up across calls, and several tests expect exactly one record after a
        // single draw, so the list must start empty.
        TestHook_ClearDraws();
    }
};

// ---------------------------------------------------------------------------
// Regions

TEST(HostRegion, BoundClampsEachEdge)
{
    // Each low edge takes the larger of the two values and each high edge the smaller. For the
    // disjoint pair x1 is max(20, 0) = 20 and x2 is min(30, 9) = 9, so the result has x1 above x2.
    // Such an inverted region stands for an empty one, and the drawing tests below expect nothing
    // from it.
    struct Case
    {
        const char *Name;
        GRegion A, B, Want;
    } cases[] = {
        {"inside stays", {2, 3, 4, 5}, {0, 0, 9, 9}, {2, 3, 4, 5}},
        {"overlap cut", {-3, 2, 12, 20}, {0, 0, 9, 9}, {0, 2, 9, 9}},
        {"covering becomes b", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"disjoint inverted", {20, 0, 30, 5}, {0, 0, 9, 9}, {20, 0, 9, 5}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GRegion r = c.A;
        r.Bound(&c.B);
        EXPECT_EQ(r, c.Want);
    }
    GRegion r(1, 2, 3, 4);
    // A null bound means no limit, so the region keeps its edges.
    r.Bound(0);
    EXPECT_EQ(r, GRegion(1, 2, 3, 4));
}

TEST(HostRegion, ArithmeticWrapsInsteadOfOverflowing)
{
    GRegion all(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(all.X(), 0);  // 2^32 pixels wrap to 0
    // Both edges belong to the region, so the width is x2 - x1 + 1. Here that is 2^32 - 1, which
    // wraps to -1 in 32 bits.
    EXPECT_EQ(GRegion(INT_MIN, 0, INT_MAX - 1, -1).X(), -1);
    GRegion r(INT_MAX, 0, INT_MAX, 0);
    r.Offset(1, -1);
    EXPECT_EQ(r, GRegion(INT_MIN, -1, INT_MIN, -1));
    // Size adds its arguments to the low edges and subtracts them from the high ones. From
    // (INT_MIN, -1, INT_MIN, -1), x1 becomes INT_MIN - 1 = INT_MAX and x2 becomes INT_MIN + 1,
    // while y1 and y2 both arrive at INT_MAX, one from below and one from above.
    r.Size(-1, INT_MIN);
    EXPECT_EQ(r, GRegion(INT_MAX, INT_MAX, INT_MIN + 1, INT_MAX));
    EXPECT_EQ(GRegion(5, 6, 9, 6).X(), 5);
    EXPECT_EQ(GRegion(5, 6, 9, 6).Y(), 1);
}

// ---------------------------------------------------------------------------
// Surfaces: creation, memory, colour per depth

TEST_F(Host, CreateRefusesBadRequests)
{
    // The last two rows guard the size arithmetic. 8192 by 8193 is 67117056 pixels and must be
    // refused, and INT_MAX squared does not fit an int, so the check cannot rely on a plain int
    // product.
    struct Case
    {
        const char *Name;
        int W, H, Bits;
        bool Ok;
    } cases[] = {
        {"1x1x32", 1, 1, 32, true},
        {"3x2x24", 3, 2, 24, true},
        {"5x1x16", 5, 1, 16, true},
        {"7x3x8", 7, 3, 8, true},
        {"zero width", 0, 5, 32, false},
        {"negative height", 5, -1, 32, false},
        {"depth 12", 3, 3, 12, false},
        {"depth 0", 3, 3, 0, false},
        {"one pixel over the limit", 1 << 13, (1 << 13) + 1, 8, false},
        {"int max squared", INT_MAX, INT_MAX, 32, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The surface starts with valid 2 x 2 memory so that a refused Create is seen to drop it:
        // size, depth and row pointer must all read as empty afterwards, not keep the old picture.
        GMemDC m(2, 2, 32);
        EXPECT_EQ(m.Create(c.W, c.H, c.Bits, 0, false), c.Ok);
        EXPECT_EQ(m.X(), c.Ok ? c.W : 0);
        EXPECT_EQ(m.Y(), c.Ok ? c.H : 0);
        EXPECT_EQ(m.GetBits(), c.Ok ? c.Bits : 0);
        EXPECT_EQ(m[0] != 0, c.Ok);
    }
}

TEST_F(Host, RowsArePaddedToFourBytesAndZeroed)
{
    // The stride is the row's bytes rounded up to a multiple of 4. Three pixels at 24 bits take 9
    // bytes and get 12; four pixels at 8 bits take exactly 4 and get no padding.
    struct Case
    {
        int W, Bits, Stride;
    } cases[] = {{3, 24, 12}, {5, 8, 8}, {4, 8, 4}, {1, 16, 4}, {3, 16, 8}, {3, 32, 12}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.W) + " px at " + std::to_string(c.Bits));
        GMemDC m(c.W, 3, c.Bits);
        // Filling the surface first gives the second Create non-zero memory to start from, since
        // it may get the same block back. Without this, a Create that forgot to clear could pass
        // on memory that happened to be zero.
        m.Colour(0xFFFFFFFF, 32);
        m.Rectangle();
        ASSERT_TRUE(m.Create(c.W, 3, c.Bits));
        EXPECT_EQ(m.GetRowStep(), c.Stride);
        EXPECT_EQ(m[1] - m[0], c.Stride);
        // The loop covers the whole stride, so the padding bytes after the last pixel are checked
        // as well.
        for (int y = 0; y < 3; y++)
            for (int i = 0; i < c.Stride; i++)
                ASSERT_EQ(m[y][i], 0) << "row " << y << " byte " << i;
    }
}

// A surface's released memory is kept by its thread and taken by the next
// Create that fits it (the same block, at least half of it used), zeroed
// over every row and its padding; a much smaller surface, or one after the
// kept memory was dropped, gets new memory, zeroed too. A thread that exits
// with memory kept releases it (the sanitizer build's leak check).
TEST_F(Host, ReleasedPixelMemoryIsTakenAgainZeroed)
{
    // Writes whole rows including the padding, so a later clear that covers pixels alone would be
    // noticed by Zeroed.
    auto Dirty = [](GMemDC &m) {
        for (int y = 0; y < m.Y(); y++)
            memset(m[y], 0xA5, (size_t)m.GetRowStep());
    };
    auto Zeroed = [](GMemDC &m) {
        for (int y = 0; y < m.Y(); y++)
            for (int i = 0; i < m.GetRowStep(); i++)
                if (m[y][i] != 0)
                    return false;
        return true;
    };
    // Starts with no spare block on this thread. A larger one left by an earlier test could become
    // the memory of m, and then the half-used rule for the next Create would be measured against
    // the wrong size.
    TestHook_DropSpareSurface();
    GMemDC m(7, 6, 24);
    Dirty(m);
    const uint8_t *Block = m[0];
    // A row of 7 pixels at 24 bits is 21 bytes, padded to 24. Six rows make 144 bytes and four
    // rows 96, which is above half of 144, so the same block must come back.
    ASSERT_TRUE(m.Create(7, 4, 24));  // 96 of the 144 bytes kept
    EXPECT_EQ(m[0], Block);
    EXPECT_TRUE(Zeroed(m));
    Dirty(m);
    // The address is not compared here, because the allocator is free to return any address for
    // new memory. What counts is that the bytes are zero.
    ASSERT_TRUE(m.Create(1, 1, 8));  // 4 bytes: new memory
    EXPECT_TRUE(Zeroed(m));
    Dirty(m);
    TestHook_DropSpareSurface();
    ASSERT_TRUE(m.Create(7, 4, 24));
    EXPECT_TRUE(Zeroed(m));
    Dirty(m);

    std::thread([] {
        GMemDC t(64, 64, 32);
        t.Colour(0xFF00FF00u, 32);
        t.Rectangle();
    }).join();
}

TEST_F(Host, RowAccessIsNullOutsideTheRows)
{
    GMemDC m(4, 3, 32);
    // Rows run from 0 to 2, so -1 and 3 are the nearest bad indexes, and the int limits show that
    // the range check itself does not overflow.
    for (int y : {-1, 3, INT_MIN, INT_MAX})
        EXPECT_EQ(m[y], nullptr) << y;
    EXPECT_NE(m[2], nullptr);
}

TEST_F(Host, FailNextCreateFailsOnlyTheNextOne)
{
    GMemDC empty(0, 0, 0);  // makes nothing, so it does not use up the hook
    TestHook_FailNextCreate();
    // A failed allocation in the constructor leaves an empty but usable object. The hook is used
    // up by that one failure, so calling Create on the same object then succeeds.
    GMemDC viaCtor(4, 4, 32);
    EXPECT_EQ(viaCtor.X(), 0);
    EXPECT_EQ(viaCtor[0], nullptr);
    EXPECT_TRUE(viaCtor.Create(4, 4, 32));

    TestHook_FailNextCreate();
    EXPECT_FALSE(empty.Create(4, 4, 32));
    EXPECT_TRUE(empty.Create(4, 4, 32));
}

TEST_F(Host, ColourIsStoredPerDepthWithChannelsInPlace)
{
    // Bytes lists one pixel in memory order, lowest byte first. For 16 bits, 0xFF8040 keeps the
    // top 5, 6 and 5 bits of its channels: 31, 32 and 8. Packed, that is 0xF800 + 0x0400 + 0x0008
    // = 0xFC08, stored as 08 FC.
    struct Case
    {
        const char *Name;
        int Bits;
        unsigned long C;
        int CBits;
        std::vector<uint8_t> Bytes;
        COLOUR Read;
    } cases[] = {
        {"24-bit colour on 32 is opaque", 32, 0x123456, 24, {0x56, 0x34, 0x12, 0xFF}, 0xFF123456},
        {"24-bit colour drops its top byte", 32, 0x7F123456, 24, {0x56, 0x34, 0x12, 0xFF}, 0xFF123456},
        {"32-bit colour keeps alpha", 32, 0x80123456, 32, {0x56, 0x34, 0x12, 0x80}, 0x80123456},
        {"24 bits", 24, 0xABCDEF, 24, {0xEF, 0xCD, 0xAB}, 0xFFABCDEF},
        {"16 bits 5-6-5", 16, 0xFF8040, 24, {0x08, 0xFC}, 0xFC08},
        {"8 bits low byte", 8, 0x123456, 24, {0x56}, 0x56},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC m(2, 1, c.Bits);
        m.Colour(c.C, c.CBits);
        m.Set(1, 0);
        // Bytes.size() equals the bytes per pixel, so this range is exactly the second pixel.
        // Writing pixel 1 and not pixel 0 shows that the column offset follows the depth.
        std::vector<uint8_t> got(m[0] + c.Bytes.size(), m[0] + 2 * c.Bytes.size());
        EXPECT_EQ(got, c.Bytes);
        EXPECT_EQ(m.Get(1, 0), c.Read);
        // The neighbour must stay untouched. At 24 bits there is no stored alpha, so an untouched
        // pixel reads as opaque black.
        EXPECT_EQ(m.Get(0, 0), c.Bits == 24 ? 0xFF000000u : 0u);
    }
}

TEST_F(Host, ColourReturnsThePreviousInTheAskedForm)
{
    // The colour is kept on a surface without memory as well. A colour given as 24 bits is stored
    // opaque, which is why the third call reads 0xFFABCDEF, while a query in 24-bit form leaves
    // the alpha out, so 0x80123456 comes back as 0x123456.
    GMemDC m;
    EXPECT_EQ(m.Colour(0x80123456, 32), 0u);
    EXPECT_EQ(m.Colour(0xABCDEF, 24), 0x123456u);
    EXPECT_EQ(m.Colour(), 0xFFABCDEFu);
    EXPECT_EQ(m.Colour(0, 32), 0xFFABCDEFu);
}

TEST_F(Host, SurfaceWithoutMemoryIgnoresEverything)
{
    // This surface had memory and lost it through a failed Create, while the one named empty never
    // had any. Both ways of being empty must behave alike.
    GMemDC failed(3, 3, 32);
    TestHook_FailNextCreate();
    failed.Create(3, 3, 32);
    GMemDC empty(0, 0, 0);
    GMemDC real(3, 3, 32);
    GSurface *none[] = {&failed, &empty};
    GFont font(10, false, true);
    GDisplayString text(&font, "ab");
    for (GSurface *s : none)
    {
        EXPECT_EQ(s->X(), 0);
        EXPECT_EQ(s->Y(), 0);
        EXPECT_EQ((*s)[0], nullptr);
        EXPECT_EQ(s->Get(0, 0), 0u);
        s->Colour(0xFFFFFF, 24);
        s->Line(0, 0, 5, 5);
        s->Rectangle();
        GRegion r(0, 0, 2, 2);
        s->Rectangle(&r);
        s->Box();
        s->Set(0, 0);
        s->Blit(0, 0, &real);
        text.Draw(s, 0, 0);
        // An empty surface must also do nothing as the source of a Blit. The real surface is never
        // painted directly, so a single lit pixel at the end would have come from here.
        real.Blit(0, 0, s);
    }
    EXPECT_EQ(Lit(real), (Picture{"...", "...", "..."}));
}

TEST_F(Host, AttachWritesOnlyInsideTheRows)
{
    // Two rows of 3 pixels, 16 bytes apart, between guard bytes.
    const int guard = 8, stride = 16, h = 2;
    // The guard bytes and the row padding hold 0xAA, a value none of the drawing below writes, so
    // a stray write before, between or after the rows shows up in the final comparison.
    std::vector<uint8_t> buf(guard + stride * h + guard, 0xAA);
    GSurface s;
    ASSERT_TRUE(s.Attach(buf.data() + guard, 3, h, 32, stride));
    s.Colour(0x123456, 24);
    s.Rectangle();
    GRegion huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    s.Rectangle(&huge);
    s.Box(&huge);
    s.Line(-2000000000, -1, 2000000000, 2);
    // Column 3 is the first one past the 3-pixel row. It would fall into bytes 12 to 15, which
    // belong to the buffer but not to the picture, so a check against the stride instead of the
    // width would let it through.
    s.Line(3, 0, 3, 1);
    s.Set(3, 0);
    s.Set(-1, 1);
    GMemDC big(10, 10, 32);
    // With this offset the surface receives the source pixels from column 2 and row 3 on, so both
    // the start in the source and the length have to be cut.
    s.Blit(-2, -3, &big);
    big.Colour(0xFFFFFFFF, 32);
    big.Rectangle();
    s.Blit(0, 0, &big);  // leaves every pixel 0xFFFFFFFF, padding untouched

    for (int i = 0; i < guard; i++)
    {
        EXPECT_EQ(buf[i], 0xAA) << "guard before, byte " << i;
        EXPECT_EQ(buf[guard + stride * h + i], 0xAA) << "guard after, byte " << i;
    }
    for (int y = 0; y < h; y++)
        for (int i = 0; i < stride; i++)
            EXPECT_EQ(buf[guard + y * stride + i], i < 12 ? 0xFF : 0xAA) << "row " << y << " byte " << i;
}

TEST_F(Host, AttachRefusesBadMemory)
{
    uint8_t mem[64] = {};
    // Three pixels at 24 bits need 9 bytes, so a stride of 8 would make rows overlap and is
    // refused.
    struct Case
    {
        const char *Name;
        uint8_t *Mem;
        int W, H, Bits, Stride;
    } cases[] = {
        {"null memory", 0, 2, 2, 32, 8},
        {"zero width", mem, 0, 2, 32, 8},
        {"negative height", mem, 2, -2, 32, 8},
        {"depth 4", mem, 2, 2, 4, 8},
        {"stride shorter than a row", mem, 3, 2, 24, 8},
        {"negative stride", mem, 2, 2, 8, -4},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GSurface s;
        EXPECT_FALSE(s.Attach(c.Mem, c.W, c.H, c.Bits, c.Stride));
        EXPECT_EQ(s.X(), 0);
        EXPECT_EQ(s[0], nullptr);
    }
    GSurface s;
    // A stride of exactly 9 bytes is enough. Memory from the caller need not follow the 4-byte row
    // padding that Create uses.
    EXPECT_TRUE(s.Attach(mem, 3, 2, 24, 9));
}

// ---------------------------------------------------------------------------
// Lines, rectangles, boxes

TEST_F(Host, LinePixels)
{
    // Both ends of a line are drawn, and the minor coordinate is rounded to the nearest pixel. In
    // the 3 in 7 line, x = 2 gives y = 6/7, so row 1, and x = 4 gives 12/7, so row 2. On the steep
    // line of slope 2, row 1 has x = 0.5 and the pixel goes to column 1.
    struct Case
    {
        const char *Name;
        int X1, Y1, X2, Y2;
        Picture Want;
    } cases[] = {
        {"single point", 3, 2, 3, 2,
         {"........", "........", "...#....", "........", "........", "........"}},
        {"horizontal, both ends", 1, 1, 5, 1,
         {"........", ".#####..", "........", "........", "........", "........"}},
        {"vertical upwards", 6, 4, 6, 0,
         {"......#.", "......#.", "......#.", "......#.", "......#.", "........"}},
        {"shallow 3 in 7", 0, 0, 7, 3,
         {"##......", "..##....", "....##..", "......##", "........", "........"}},
        {"shallow reversed", 7, 3, 0, 0,
         {"##......", "..##....", "....##..", "......##", "........", "........"}},
        {"partly left of the surface", -3, 1, 2, 1,
         {"........", "###.....", "........", "........", "........", "........"}},
        {"wholly above", -5, -1, 20, -1,
         {"........", "........", "........", "........", "........", "........"}},
        {"wholly right", 8, 0, 8, 5,
         {"........", "........", "........", "........", "........", "........"}},
        {"huge horizontal", -2000000000, 3, 2000000000, 3,
         {"........", "........", "........", "########", "........", "........"}},
        {"int range diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX,
         {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
        {"huge steep, slope 2", -1000000000, -2000000000, 1000000000, 2000000000,
         {"#.......", ".#......", ".#......", "..#.....", "..#.....", "...#...."}},
        {"huge, passing outside", INT_MIN, 100, INT_MAX, 90,
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC m(8, 6, 32);
        m.Colour(0xFFFFFF, 24);
        m.Line(c.X1, c.Y1, c.X2, c.Y2);
        Picture got = Lit(m);
        EXPECT_EQ(got, c.Want) << Show(got);
    }
}

// A line clipped to a small surface gives exactly the pixels of the same
// line drawn on a large surface, in the overlap; lines run in both
// directions and at every slope, most of them partly outside.
TEST_F(Host, LineClippingKeepsThePixelsOfTheWholeLine)
{
    const int w = 9, h = 6, margin = 40;
    unsigned seed = 12345;
    // A fixed seed makes every run draw the same lines, so a failure can be repeated. The unsigned
    // multiplication wraps by definition, and the low 8 bits are shifted away because they repeat
    // after few steps in this kind of generator. The range must be above 0.
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (unsigned)range);
    };
    for (int n = 0; n < 2000; n++)
    {
        // The x values run from -40 to 48 around a 9-pixel surface, so ends fall on both sides of
        // it as well as inside.
        int x1 = next(w + 2 * margin) - margin, y1 = next(h + 2 * margin) - margin;
        int x2 = next(w + 2 * margin) - margin, y2 = next(h + 2 * margin) - margin;
        GMemDC small(w, h, 8), big(w + 2 * margin, h + 2 * margin, 8), back(w + 2 * margin, h + 2 * margin, 8);
        small.Colour(1, 32);
        big.Colour(1, 32);
        back.Colour(1, 32);
        small.Line(x1, y1, x2, y2);
        // The origin moves every point by +40 in both directions, so the whole line fits on the
        // large surface and nothing is clipped there. That makes the large picture a reference for
        // the clipped one.
        big.SetOrigin(-margin, -margin);
        big.Line(x1, y1, x2, y2);
        back.SetOrigin(-margin, -margin);
        back.Line(x2, y2, x1, y1);
        // Swapping the ends must not change a pixel, so a tie in the rounding has to be settled
        // the same way whichever end the line starts from.
        ASSERT_EQ(Lit(big), Lit(back)) << "reverse of " << x1 << "," << y1 << " - " << x2 << "," << y2;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(small.Get(x, y), big.Get(x + margin, y + margin))
                    << "line " << x1 << "," << y1 << " - " << x2 << "," << y2 << " at " << x << "," << y;
    }
}

// A line along an axis holds exactly the pixels Set gives each of its
// points, at every depth (the bytes compared), with any origin, and partly
// or wholly off the surface; both directions. The wider surface gives rows
// of every length up to 41 pixels (the four-pixel stores and their last,
// overlapping block).
TEST_F(Host, AxisLinesEqualTheirPointsSetOneByOne)
{
    for (const int w : {7, 41})
    {
        const int h = 5;
        unsigned seed = 777;
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return (int)((seed >> 8) % (unsigned)range);
        };
        const int depths[] = {8, 16, 24, 32};
        for (int depth : depths)
        {
            for (int n = 0; n < 400; n++)
            {
                const bool vertical = next(2) == 1;
                const int ox = next(9) - 4, oy = next(9) - 4;
                // Ends and position reach a few pixels past each side, so some lines are cut, some
                // miss the surface altogether, and a equal to b gives a single point.
                const int a = next(w + h + 12) - 6, b = next(w + h + 12) - 6, at = next(w + h + 6) - 3;
                // The top byte runs from 1 to 255, so the 32-bit colour is never 0 and a drawn
                // pixel at that depth always differs from the cleared surface.
                const COLOUR c = 0x01000000u * (1 + next(255)) + (COLOUR)next(1 << 24);
                GMemDC line(w, h, depth), points(w, h, depth);
                for (GMemDC *m : {&line, &points})
                {
                    m->Colour(c, 32);
                    m->SetOrigin(ox, oy);
                }
                if (vertical)
                    line.Line(at, a, at, b);
                else
                    line.Line(a, at, b, at);
                // The line may run in either direction, so the reference walks from the smaller
                // end to the larger one, both included.
                for (int i = std::min(a, b); i <= std::max(a, b); i++)
                    vertical ? points.Set(at, i) : points.Set(i, at);
                // Compares the bytes that hold pixels and leaves the padding out: 7 pixels at 24
                // bits are 21 bytes of a 24-byte row.
                for (int y = 0; y < h; y++)
                    ASSERT_EQ(0, memcmp(line[y], points[y], (size_t)(w * depth / 8)))
                        << "depth " << depth << (vertical ? " column " : " row ") << at << " from " << a << " to " << b
                        << ", origin " << ox << "," << oy << ", row " << y << ", width " << w;
            }
        }
    }
}

// Rectangles of whole rows, alone or the whole surface, with and without
// row padding at every depth: the pixels Set gives each point, and the
// padding bytes stay 0 (the rows are compared over the whole stride).
TEST_F(Host, WholeRowRectanglesEqualTheirPointsSetOneByOne)
{
    const int depths[] = {8, 16, 24, 32};
    for (int depth : depths)
    {
        for (int w = 1; w <= 6; w++)
        {
            // The value -1 stands for the whole surface through a null region. The others start a
            // rectangle of two rows: 2 covers the last row and one below it, and 3 lies wholly
            // below the surface.
            for (int first = -1; first <= 3; first++)
            {
                const int h = 3;
                const bool whole = first < 0;
                const int y1 = whole ? 0 : first, y2 = whole ? h - 1 : first + 1;
                GMemDC rect(w, h, depth), points(w, h, depth);
                rect.Colour(0xC0A08060u, 32);
                points.Colour(0xC0A08060u, 32);
                // The columns reach 3 pixels past both sides, so clipping has to reduce them to
                // full rows. Widths 1 to 6 then give rows with and without padding, such as 9
                // bytes padded to 12 and 12 bytes with none at 24 bits.
                GRegion r(-3, y1, w + 3, y2);
                rect.Rectangle(whole ? 0 : &r);
                for (int y = y1; y <= y2 && y < h; y++)
                    for (int x = 0; x < w; x++)
                        points.Set(x, y);
                for (int y = 0; y < h; y++)
                    ASSERT_EQ(0, memcmp(rect[y], points[y], (size_t)rect.GetRowStep()))
                        << "depth " << depth << ", width " << w << ", rows " << y1 << " to " << y2 << ", row " << y;
            }
        }
    }
}

// Long 32-bit runs (below, at and above the length from which the host
// fills through the C library), in rows and as the whole surface, on its own
// memory and on caller memory off the 4-byte boundaries: the pixels Set
// gives each point, and no byte outside the run changes.
TEST_F(Host, LongRunsEqualTheirPointsSetOneByOne)
{
    const int h = 3;
    for (int w : {250, 255, 256, 257, 301})
    {
        for (int offset : {0, 1, 2})
        {
            const int stride = w * 4;
            const size_t guard = 16;
            // The extra 4 bytes leave room for the shift of up to 2 bytes, so the guard behind the
            // last row keeps its full 16 bytes. Both buffers start equal, which lets the final
            // comparison cover the guards too.
            std::vector<uint8_t> a(2 * guard + (size_t)stride * h + 4, 0x5A), b = a;
            GSurface ra, rb;
            ASSERT_TRUE(ra.Attach(a.data() + guard + offset, w, h, 32, stride));
            ASSERT_TRUE(rb.Attach(b.data() + guard + offset, w, h, 32, stride));
            for (int kind = 0; kind < 4; kind++)
            {
                // Kind 0 is a full middle row, kind 1 leaves out its first pixel, kind 2 leaves
                // out three at the left and one at the right, and kind 3 is the whole surface. At
                // width 257 the first three give runs of 257, 256 and 253 pixels, on both sides of
                // 256.
                const int x1 = kind == 1 ? 1 : kind == 2 ? 3 : 0, x2 = kind == 2 ? w - 2 : w - 1;
                const int y1 = kind == 3 ? 0 : 1, y2 = kind == 3 ? h - 1 : 1;
                // Each kind gets its own colour. The buffers are not cleared in between, so a run
                // that was not written would keep the previous colour and differ from the
                // reference.
                const COLOUR c = 0xC0A08060u + (COLOUR)(w * 8 + offset * 4 + kind);
                ra.Colour(c, 32);
                rb.Colour(c, 32);
                GRegion r(x1, y1, x2, y2);
                ra.Rectangle(kind == 3 ? 0 : &r);
                for (int y = y1; y <= y2; y++)
                    for (int x = x1; x <= x2; x++)
                        rb.Set(x, y);
                ASSERT_EQ(a, b) << "width " << w << ", offset " << offset << ", kind " << kind;
            }
        }
    }
}

TEST_F(Host, RectangleAndBoxClipping)
{
    // A box is clipped edge by edge, not by shrinking it to the surface. For the box from (-1, -1)
    // to (2, 2), the top and left edges fall outside and disappear, leaving column 2 and row 2.
    // The int range box has all four edges outside and so draws nothing, whereas the filled region
    // covers everything.
    struct Case
    {
        const char *Name;
        bool Outline;
        bool Whole;  // null region
        GRegion R;
        Picture Want;
    } cases[] = {
        {"fill null is all", false, true, {}, {"######", "######", "######", "######"}},
        {"fill inside", false, false, {1, 1, 3, 2}, {"......", ".###..", ".###..", "......"}},
        {"fill partly outside", false, false, {-2, -2, 1, 0}, {"##....", "......", "......", "......"}},
        {"fill int range", false, false, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {"######", "######", "######", "######"}},
        {"fill inverted", false, false, {3, 1, 2, 2}, {"......", "......", "......", "......"}},
        {"fill outside", false, false, {6, 0, 9, 3}, {"......", "......", "......", "......"}},
        {"box null is the edge", true, true, {}, {"######", "#....#", "#....#", "######"}},
        {"box inside", true, false, {1, 0, 4, 3}, {".####.", ".#..#.", ".#..#.", ".####."}},
        {"box partly outside", true, false, {-1, -1, 2, 2}, {"..#...", "..#...", "###...", "......"}},
        {"box single pixel", true, false, {4, 1, 4, 1}, {"......", "....#.", "......", "......"}},
        {"box one row", true, false, {1, 2, 3, 2}, {"......", "......", ".###..", "......"}},
        {"box inverted", true, false, {3, 3, 2, 3}, {"......", "......", "......", "......"}},
        {"box int range has no visible edge", true, false, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         {"......", "......", "......", "......"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC m(6, 4, 24);
        m.Colour(0x000001, 24);
        GRegion r = c.R;
        GRegion *arg = c.Whole ? 0 : &r;
        // 24-bit pixels read with alpha 0xFF, so compare the colour bits.
        c.Outline ? m.Box(arg) : m.Rectangle(arg);
        Picture got;
        for (int y = 0; y < m.Y(); y++)
        {
            std::string row;
            for (int x = 0; x < m.X(); x++)
                row += (m.Get(x, y) & 0xFFFFFF) ? '#' : '.';
            got.push_back(row);
        }
        EXPECT_EQ(got, c.Want) << Show(got);
    }
}

// With origin (ox, oy), drawing at (x, y) lands on (x - ox, y - oy); Get and
// Blit stay in surface pixels.
TEST_F(Host, OriginShiftsDrawingOnly)
{
    GFont font(2, false, true);       // box text: 2 x 2 per character
    GDisplayString text(&font, "a");
    font.Colour(0xFFFFFF, 0);
    // The origin (-1, -2) moves the point (1, 0) to (2, 2). The line from 1 to 5 therefore covers
    // columns 2 to 6 and is cut at column 4, and the box loses its bottom edge, which lands on row
    // 4 of a 4-row surface.
    struct Case
    {
        const char *Name;
        int Op;
        Picture Want;
    } cases[] = {
        {"line", 0, {".....", ".....", "..###", "....."}},
        {"rectangle", 1, {".....", ".....", "..##.", "..##."}},
        {"box", 2, {".....", ".....", "..###", "..#.#"}},
        {"set", 3, {".....", ".....", "..#..", "....."}},
        {"text", 4, {".....", ".....", "..##.", "..##."}},
        {"text clip", 5, {".....", ".....", "..#..", "..#.."}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC m(5, 4, 32);
        m.SetOrigin(-1, -2);
        int ox, oy;
        m.GetOrigin(ox, oy);
        EXPECT_EQ(ox, -1);
        EXPECT_EQ(oy, -2);
        m.Colour(0xFFFFFF, 24);
        GRegion r(1, 0, 2, 1), big(1, 0, 3, 2), clip(0, 0, 1, 5);
        switch (c.Op)
        {
            case 0: m.Line(1, 0, 5, 0); break;
            case 1: m.Rectangle(&r); break;
            case 2: m.Box(&big); break;
            case 3: m.Set(1, 0); break;
            case 4: text.Draw(&m, 1, 0); break;
            // The clip region is given in the same shifted coordinates as the text. Its right edge
            // 1 becomes column 2, so one column of the 2 x 2 character is left.
            case 5: text.Draw(&m, 1, 0, &clip); break;
        }
        Picture got = Lit(m);
        EXPECT_EQ(got, c.Want) << Show(got);
    }
}

// ---------------------------------------------------------------------------
// Blit

// The source is 3 x 2 with the pixels a b c / d e f.
TEST_F(Host, BlitClipsBothSides)
{
    GMemDC src(3, 2, 32);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
        {
            // The letter's code is the pixel value itself, so reading a pixel back and casting it
            // to char tells which source pixel arrived there.
            src.Colour((COLOUR)('a' + y * 3 + x), 32);
            src.Set(x, y);
        }
    // Cutting the source part keeps the place of the pixels that remain. The part from (-1, -1)
    // put at (0, 0) has its first real pixel one column and one row further on, so a lands at (1,
    // 1). For the int range part the first real pixel would land 2^31 columns away, so nothing is
    // drawn.
    struct Case
    {
        const char *Name;
        int X, Y;
        bool Whole;
        GRegion R;
        Picture Want;
    } cases[] = {
        {"whole", 1, 1, true, {}, {".....", ".abc.", ".def.", "....."}},
        {"negative place", -1, -1, true, {}, {"ef...", ".....", ".....", "....."}},
        {"part", 0, 2, false, {1, 0, 2, 1}, {".....", ".....", "bc...", "ef..."}},
        {"part reaching before the source", 0, 0, false, {-1, -1, 1, 0}, {".....", ".ab..", ".....", "....."}},
        {"part reaching past the source", 2, 0, false, {2, 1, 9, 9}, {"..f..", ".....", ".....", "....."}},
        {"cut at right and bottom", 3, 3, true, {}, {".....", ".....", ".....", "...ab"}},
        {"inverted part", 0, 0, false, {2, 0, 1, 1}, {".....", ".....", ".....", "....."}},
        {"int max place", INT_MAX, 0, true, {}, {".....", ".....", ".....", "....."}},
        {"int min place", INT_MIN, INT_MIN, true, {}, {".....", ".....", ".....", "....."}},
        {"int range part", 0, 0, false, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {".....", ".....", ".....", "....."}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC dst(5, 4, 32);
        dst.SetOrigin(7, 7);  // Blit ignores the origin
        GRegion r = c.R;
        dst.Blit(c.X, c.Y, &src, c.Whole ? 0 : &r);
        Picture got;
        for (int y = 0; y < dst.Y(); y++)
        {
            std::string row;
            // An untouched pixel is 0 and becomes a dot. The surface has 32 bits, where such a
            // pixel reads without alpha.
            for (int x = 0; x < dst.X(); x++)
                row += dst.Get(x, y) ? (char)dst.Get(x, y) : '.';
            got.push_back(row);
        }
        EXPECT_EQ(got, c.Want) << Show(got);
    }
}

TEST_F(Host, BlitNeedsEqualDepthsAndHandlesOverlap)
{
    GMemDC src24(2, 2, 24), dst(2, 2, 32);
    src24.Colour(0xFFFFFF, 24);
    src24.Rectangle();
    // Different depths are not converted: the call copies nothing. The null source after it must
    // be ignored in the same way.
    dst.Blit(0, 0, &src24);
    dst.Blit(0, 0, 0);
    EXPECT_EQ(Lit(dst), (Picture{"..", ".."}));

    // Within one surface: a row moved right and a column moved down.
    GMemDC row(4, 1, 8), col(1, 4, 8);
    for (int i = 0; i < 4; i++)
    {
        row.Colour('a' + i, 32);
        row.Set(i, 0);
        col.Colour('a' + i, 32);
        col.Set(0, i);
    }
    GRegion first3x(0, 0, 2, 0), first3y(0, 0, 0, 2);
    // The target overlaps the source one pixel further on. Copying from left to right one pixel at
    // a time would read a again and again and give aaaa, so the copy must act as if it had read
    // the source first. The column below tests the same between rows.
    row.Blit(1, 0, &row, &first3x);
    col.Blit(0, 1, &col, &first3y);
    std::string r, c;
    for (int i = 0; i < 4; i++)
    {
        r += (char)row.Get(i, 0);
        c += (char)col.Get(0, i);
    }
    EXPECT_EQ(r, "aabc");
    EXPECT_EQ(c, "aabc");

    // Whole unpadded rows (copied as one block): rows moved down and up
    // within one surface, and onto a surface of the same width with the
    // rows cut at its bottom.
    auto Rows = [](GMemDC &m) {
        std::string s;
        for (int y = 0; y < m.Y(); y++)
        {
            s += (char)m.Get(0, y);
            s += (char)m.Get(1, y);
        }
        return s;
    };
    auto Lettered = [](GMemDC &m) {
        for (int y = 0; y < m.Y(); y++)
            for (int x = 0; x < m.X(); x++)
            {
                m.Colour((COLOUR)('a' + 2 * y + x), 32);
                m.Set(x, y);
            }
    };
    GMemDC down(2, 4, 32), up(2, 4, 32), other(2, 4, 32), target(2, 3, 32);
    Lettered(down);
    Lettered(up);
    Lettered(other);
    GRegion top3(0, 0, 1, 2), bottom3(0, 1, 1, 3);
    // The rows ab cd ef gh have their first three moved down by one, giving ab ab cd ef. The next
    // call moves rows the other way, so no single fixed copy order would serve both.
    down.Blit(0, 1, &down, &top3);
    up.Blit(0, 0, &up, &bottom3);
    // Four rows put at row 1 of a 3-row surface leave room for two. Row 0 stays 0, which Rows
    // returns as two zero characters.
    target.Blit(0, 1, &other);
    EXPECT_EQ(Rows(down), "ababcdef");
    EXPECT_EQ(Rows(up), "cdefghgh");
    EXPECT_EQ(Rows(target), std::string(2, '\0') + "abcd");
}

// ---------------------------------------------------------------------------
// Lists

struct Item
{
    // Key is what the lists sort and print. Order carries the position before sorting in one test,
    // so that ties can be told apart, and serves as the sort value in the random test.
    int Key, Order;
};

// Walks the list with its own cursor and leaves that cursor null, so a test has to look at Current
// before calling this. The keys are joined without a separator and are readable while they have
// one digit.
std::string Keys(List<Item> &l)
{
    std::string s;
    for (Item *p = l.First(); p; p = l.Next())
        s += std::to_string(p->Key);
    return s;
}

TEST(HostList, CursorWalksAndStopsPastTheEnds)
{
    Item a{1, 0}, b{2, 0}, c{3, 0};
    List<Item> l;
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Next(), nullptr);
    // An empty list must report no run and set Count to 0, so a caller that looks at Count alone
    // also sees nothing.
    DLinkList::Run r;
    EXPECT_FALSE(l.FirstRun(r));
    EXPECT_EQ(r.Count, 0);
    EXPECT_FALSE(l.LastRun(r));
    EXPECT_EQ(r.Count, 0);
    l.Insert(&b);
    l.Insert(&c);
    l.Insert(&a, 0);
    EXPECT_EQ(l.GetItems(), 3);
    EXPECT_EQ(Keys(l), "123");
    EXPECT_EQ(l.Last(), &c);
    EXPECT_EQ(l.Prev(), &b);
    EXPECT_EQ(l.Current(), &b);
    EXPECT_EQ(l.Prev(), &a);
    EXPECT_EQ(l.Prev(), nullptr);
    // Once the cursor is null, Next does not start again at the front. First, Last or ItemAt is
    // needed to set it anew.
    EXPECT_EQ(l.Next(), nullptr);  // stays past the end
    // ItemAt moves the cursor to the item it returns, and a position out of range makes the cursor
    // null.
    EXPECT_EQ(l.ItemAt(2), &c);
    EXPECT_EQ(l.Current(), &c);
    EXPECT_EQ(l.ItemAt(3), nullptr);
    EXPECT_EQ(l.Current(), nullptr);
    EXPECT_EQ(l.IndexOf(&b), 1);
    Item stranger{9, 0};
    EXPECT_EQ(l.IndexOf(&stranger), -1);
    EXPECT_FALSE(l.HasItem(&stranger));
}

TEST(HostList, DeletesAndTheCursor)
{
    Item it[5] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    // When the item at the cursor is deleted, the cursor moves to its follower, or becomes null if
    // it was the last. Deleting any other item leaves the cursor on the same item, even though its
    // position may change. A delete that finds nothing changes neither the list nor the cursor.
    struct Case
    {
        const char *Name;
        int CursorAt;      // -1: cursor past the end
        int How;           // 0: Delete(T*), 1: Delete(int), 2: Delete()
        int Which;         // item or position
        bool Ok;
        std::string Left;
        int Current;       // key at the cursor afterwards, -1 for null
    } cases[] = {
        {"item at cursor moves to follower", 2, 0, 2, true, "0134", 3},
        {"last item at cursor leaves null", 4, 0, 4, true, "0123", -1},
        {"item before cursor keeps it", 3, 0, 1, true, "0234", 3},
        {"item after cursor keeps it", 1, 0, 3, true, "0124", 1},
        {"item not in the list", 1, 0, -1, false, "01234", 1},
        {"position 0", 0, 1, 0, true, "1234", 1},
        {"position at cursor", 3, 1, 3, true, "0124", 4},
        {"position past the end", 2, 1, 5, false, "01234", 2},
        {"negative position", 2, 1, -1, false, "01234", 2},
        {"at cursor", 1, 2, 0, true, "0234", 2},
        {"at null cursor", -1, 2, 0, false, "01234", -1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        List<Item> l;
        for (Item &i : it)
            l.Insert(&i);
        Item stranger{9, 0};
        if (c.CursorAt >= 0)
            l.ItemAt(c.CursorAt);
        else
        {
            // Stepping past the last item is how this test gets a null cursor on a list that is
            // not empty.
            l.Last();
            l.Next();
        }
        bool ok = c.How == 0 ? l.Delete(c.Which >= 0 ? &it[c.Which] : &stranger)
                : c.How == 1 ? l.Delete(c.Which)
                             : l.Delete();
        EXPECT_EQ(ok, c.Ok);
        // Read before the walks below, since Keys and the backward loop both move the cursor.
        Item *cur = l.Current();
        EXPECT_EQ(cur ? cur->Key : -1, c.Current);
        EXPECT_EQ(l.GetItems(), (int)c.Left.size());
        EXPECT_EQ(Keys(l), c.Left);
        // Walks from the end and puts each key in front, so the string should equal the forward
        // one. A delete that repaired links in one direction alone would show here.
        std::string back;
        for (Item *p = l.Last(); p; p = l.Prev())
            back = std::to_string(p->Key) + back;
        EXPECT_EQ(back, c.Left) << "backward links";
    }
}

// Gives -1 for equal keys whichever way they are passed, so it is no consistent ordering. The sort
// must still finish, keep every item and leave ties in their old order. The next function answers
// 1 for ties, where this test asks for no particular order among them.
int CmpMinusOnTies(Item *a, Item *b, int) { return a->Key > b->Key ? 1 : -1; }
int CmpPlusOnTies(Item *a, Item *b, int) { return a->Key < b->Key ? -1 : 1; }

int Comparisons = 0;
// Counts the calls and adds data to each answer, so a large data value decides every comparison
// regardless of the keys.
int CmpCounted(Item *a, Item *b, int data)
{
    Comparisons++;
    return a->Key - b->Key + data;
}

TEST(HostList, SortAscendsAndKeepsTies)
{
    const int n = 1000;
    std::vector<Item> items(n);
    unsigned seed = 7;
    for (int i = 0; i < n; i++)
    {
        seed = seed * 1103515245u + 12345u;
        // A thousand items share 50 keys, about 20 each, so ties are common. The index stored as
        // Order is unique and marks where an item stood before.
        items[i] = {(int)((seed >> 8) % 50), i};
    }
    struct Case
    {
        const char *Name;
        List<Item>::TypedCompareFn Cmp;
        bool TiesKeepOrder;
    } cases[] = {
        {"-1 both ways on ties", CmpMinusOnTies, true},
        {"+1 both ways on ties", CmpPlusOnTies, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        List<Item> l;
        for (Item &i : items)
            l.Insert(&i);
        l.First();
        l.Sort(c.Cmp, 0);
        // Sorting clears the cursor, even though it stood on the first item before.
        EXPECT_EQ(l.Current(), nullptr);
        ASSERT_EQ(l.GetItems(), n);
        std::vector<bool> seen(n, false);
        Item *prev = 0;
        for (Item *p = l.First(); p; p = l.Next())
        {
            // An item met twice would mean that the sort duplicated a link and probably lost
            // another item.
            ASSERT_FALSE(seen[p->Order]);
            seen[p->Order] = true;
            if (prev)
            {
                ASSERT_LE(prev->Key, p->Key);
                if (c.TiesKeepOrder && prev->Key == p->Key)
                {
                    ASSERT_LT(prev->Order, p->Order);
                }
            }
            prev = p;
        }
        EXPECT_EQ(l.Last(), prev);
        int backwards = 0;
        for (Item *p = l.Last(); p; p = l.Prev())
            backwards++;
        EXPECT_EQ(backwards, n) << "backward links";
    }
}

// Merge sort asks at most n log2 n questions; an insertion sort of a
// reversed list would ask n (n - 1) / 2. The data argument reaches the
// comparison.
TEST(HostList, SortIsNLogN)
{
    const int n = 4096;  // log2 n = 12
    std::vector<Item> items(n);
    List<Item> l;
    for (int i = 0; i < n; i++)
    {
        // Keys run from 4096 down to 1, so the list begins exactly reversed.
        items[i] = {n - i, i};
        l.Insert(&items[i]);
    }
    Comparisons = 0;
    l.Sort(CmpCounted, 0);
    // The limit is 4096 * 12 = 49152 comparisons. An insertion sort of this list would need 4096 *
    // 4095 / 2 = 8386560.
    EXPECT_LE(Comparisons, n * 12);
    EXPECT_EQ(l.First()->Key, 1);
    EXPECT_EQ(l.Last()->Key, n);

    // data -10000 makes every comparison negative: nothing moves.
    l.Sort(CmpCounted, -10000);
    // Keys differ by at most 4095, so adding or subtracting 10000 always decides the sign. With a
    // negative answer every time, the merge keeps taking the earlier item and the order stays
    // ascending.
    EXPECT_EQ(l.First()->Key, 1);
    l.Sort(CmpCounted, 10000);  // every comparison positive: order reversed
    EXPECT_EQ(l.First()->Key, n);
}

// Keeps the number of living objects, which shows whether a list operation destroyed an item or
// just let go of it.
struct Counted
{
    static int Alive;
    Counted() { Alive++; }
    ~Counted() { Alive--; }
};
int Counted::Alive = 0;

TEST(HostList, OnlyDeleteObjectsDestroysItems)
{
    {
        Counted *made[3] = {new Counted, new Counted, new Counted};
        List<Counted> l;
        for (Counted *c : made)
            l.Insert(c);
        l.Delete(made[0]);
        // A literal 0 is an int, so this removes by position and not by null pointer. With the
        // first item gone, position 0 holds the second one.
        l.Delete(0);
        l.Empty();
        EXPECT_EQ(Counted::Alive, 3);
        l.Insert(made[1]);
        l.Insert(made[2]);
        l.DeleteObjects();
        // The two items put back were destroyed by the list. The first was removed earlier and is
        // still owned by the test, which must delete it itself.
        EXPECT_EQ(Counted::Alive, 1);
        EXPECT_EQ(l.GetItems(), 0);
        EXPECT_EQ(l.First(), nullptr);
        delete made[0];
    }
    EXPECT_EQ(Counted::Alive, 0);
}

// The list against a plain model (a vector and the cursor's index) under
// random operations on lists long enough to fill, split and empty many of
// its chunks: every result, the cursor after each operation, and the whole
// order both ways.
TEST(HostList, RandomOperationsMatchAPlainModel)
{
    std::vector<Item> pool(8000);
    for (int i = 0; i < (int)pool.size(); i++)
        pool[i] = {i, 0};
    // The seed is fixed, so runs with the same standard library repeat the same steps. The
    // distributions may turn the same random numbers into other values with another library.
    std::mt19937 rng(4242);
    for (int round = 0; round < 6; round++)
    {
        SCOPED_TRACE(round);
        List<Item> l;
        std::vector<Item *> m;
        int cur = -1;   // model cursor, -1 null
        int next = 0;   // next pool item never inserted this round
        // Compares size and cursor after each operation. Reading Current must not move the cursor,
        // or the list would drift away from the model.
        auto check = [&](int step) {
            ASSERT_EQ(l.GetItems(), (int)m.size()) << step;
            Item *c = l.Current();
            ASSERT_EQ(c, cur < 0 ? nullptr : m[cur]) << step;
        };
        const int steps = 20000;
        for (int step = 0; step < steps; step++)
        {
            int n = (int)m.size();
            int op = std::uniform_int_distribution<int>(0, 99)(rng);
            auto pos = [&](int hi) { return std::uniform_int_distribution<int>(0, hi)(rng); };
            // Inserts take 30, 40 or 50 of 100 draws depending on the round, and deletes the rest
            // up to 55, so lists grow at different speeds. Once the pool is used up, those draws
            // all become deletes and the list shrinks. Taking a new pool item each time keeps any
            // item from being in the list twice.
            if (op < 30 + 10 * (round % 3) && next < (int)pool.size())
            {
                // Insert: append, at a position, past the end.
                int w = op % 3 == 0 ? -1 : op % 3 == 1 ? pos(n) : n + pos(3);
                Item *p = &pool[next++];
                ASSERT_TRUE(l.Insert(p, w));
                // A negative position or one at or past the end appends, so all of these become n
                // in the model.
                int at = w < 0 || w >= n ? n : w;
                m.insert(m.begin() + at, p);
                // Inserting at or before the cursor pushes its item back by one. A null cursor is
                // -1 and at is never negative, so it stays null.
                if (cur >= at)
                    cur++;
            }
            else if (op < 55)
            {
                // Delete by item (sometimes one not in the list), position, cursor.
                int how = op % 3;
                bool ok;
                int at = -1;
                if (how == 0)
                {
                    Item *p = &pool[pos((int)pool.size() - 1)];
                    auto it = std::find(m.begin(), m.end(), p);
                    at = it == m.end() ? -1 : (int)(it - m.begin());
                    ok = l.Delete(p);
                }
                else if (how == 1)
                {
                    // Gives positions from -1 to n, so both the one before the start and the one
                    // past the end are tried. The next line turns both into -1, meaning nothing to
                    // delete.
                    int i = pos(n + 1) - 1;
                    at = i < n ? i : -1;
                    ok = l.Delete(i);
                }
                else
                {
                    at = cur;
                    ok = l.Delete();
                }
                ASSERT_EQ(ok, at >= 0) << step;
                if (at >= 0)
                {
                    m.erase(m.begin() + at);
                    // The model has already lost the item. If it stood before the cursor, the
                    // index drops by one; if it was at the cursor, the same index now names the
                    // follower, and it becomes -1 when there is none.
                    if (cur > at)
                        cur--;
                    else if (cur == at && cur == (int)m.size())
                        cur = -1;
                }
            }
            else if (op < 85)
            {
                // Cursor moves.
                switch (op % 6)
                {
                    case 0: l.First(); cur = n ? 0 : -1; break;
                    case 1: l.Last(); cur = n - 1; break;
                    case 2:
                    case 3:
                        // Up to 40 steps at a time take the cursor across chunk borders and
                        // sometimes past the end, where further steps must leave it null.
                        for (int k = pos(40); k > 0; k--)
                        {
                            l.Next();
                            cur = cur < 0 || cur + 1 >= n ? -1 : cur + 1;
                        }
                        break;
                    case 4:
                        for (int k = pos(40); k > 0; k--)
                        {
                            l.Prev();
                            cur = cur < 0 ? -1 : cur - 1;
                        }
                        break;
                    default:
                    {
                        int i = pos(n + 1) - 1;
                        Item *p = l.ItemAt(i);
                        cur = i >= 0 && i < n ? i : -1;
                        ASSERT_EQ(p, cur < 0 ? nullptr : m[cur]) << step;
                    }
                }
            }
            else if (op < 97)
            {
                // Picks an item already inserted in this round, which may have been deleted since,
                // so both answers occur. The check after the operation also shows that the lookup
                // left the cursor alone.
                Item *p = &pool[pos(next > 0 ? next - 1 : 0)];
                auto it = std::find(m.begin(), m.end(), p);
                ASSERT_EQ(l.IndexOf(p), it == m.end() ? -1 : (int)(it - m.begin())) << step;
                ASSERT_EQ(l.HasItem(p), it != m.end()) << step;
            }
            else if (op < 99)
            {
                // Sort by key descending: the model sorts stably too.
                for (Item *p : m)
                    p->Order = p->Key % 7;
                // Sorts ascending by Order, which was just set to Key % 7, so long lists have many
                // ties. Answering -1 for a tie keeps the old order, which is what makes the result
                // comparable with stable_sort. The cursor is null afterwards, in the model too.
                l.Sort([](Item *a, Item *b, int) { return a->Order > b->Order ? 1 : -1; }, 0);
                std::stable_sort(m.begin(), m.end(), [](Item *a, Item *b) { return a->Order < b->Order; });
                cur = -1;
            }
            else if (pos(40) == 0)
            {
                // Reached in about one of 4100 steps, so a round has time to build up long lists
                // between two clearings.
                l.Empty();
                m.clear();
                cur = -1;
            }
            check(step);
            // These full walks take time proportional to the list, so they run every 500 steps and
            // once at the end of the round.
            if (step % 500 == 0 || step == steps - 1)
            {
                // The walk by runs, both ways: every item once, in list
                // order, and the cursor where it was.
                std::vector<Item *> rf, rb;
                DLinkList::Run r;
                // A run is a block of Count item pointers lying side by side. The walk keeps its
                // state in r instead of the list's cursor, which is why check can follow with the
                // model unchanged.
                for (bool More = l.FirstRun(r); More; More = l.NextRun(r))
                {
                    ASSERT_GT(r.Count, 0) << step;
                    rf.insert(rf.end(), (Item **)r.Items, (Item **)r.Items + r.Count);
                }
                ASSERT_EQ(r.Count, 0) << step;
                // Runs arrive from last to first, but the pointers inside each are still in list
                // order, so the inner loop reads them backwards.
                for (bool More = l.LastRun(r); More; More = l.PrevRun(r))
                    for (int k = r.Count - 1; k >= 0; k--)
                        rb.push_back((Item *)r.Items[k]);
                std::reverse(rb.begin(), rb.end());
                ASSERT_EQ(rf, m) << step;
                ASSERT_EQ(rb, m) << step;
                check(step);
                std::vector<Item *> fw, bw;
                for (Item *p = l.First(); p; p = l.Next())
                    fw.push_back(p);
                for (Item *p = l.Last(); p; p = l.Prev())
                    bw.insert(bw.begin(), p);
                ASSERT_EQ(fw, m) << step;
                ASSERT_EQ(bw, m) << step;
                // The two walks with First, Next, Last and Prev did use the list's cursor and left
                // it null, so the model has to follow.
                cur = -1;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// System colours, assertion reports, device

TEST_F(Host, SystemColourTable)
{
    const COLOUR want[21] = {0x000000, 0x585858, 0xB4B4B4, 0xDEDEDE, 0xFFFFFF, 0x404040, 0x808080,
                             0xD8D8D8, 0xF6F6F6, 0xFFFFFF, 0xD8D8D8, 0xFFFFFF, 0x161616, 0x4A59A5,
                             0xFFFFFF, 0x000080, 0xFFFFFF, 0x808080, 0x404040, 0xDEDEDE, 0x000000};
    for (int i = 0; i < 21; i++)
        EXPECT_EQ(KivColour(i), want[i]) << i;
    for (int i : {-1, 21, INT_MIN, INT_MAX})
        EXPECT_EQ(KivColour(i), 0u) << i;

    // The top byte is dropped on storing, so the colour reads back as 0x123456. The next two calls
    // use indexes just outside the 21 entries and must change nothing.
    TestHook_SetSysColour(7, 0xFF123456);
    TestHook_SetSysColour(21, 0x111111);
    TestHook_SetSysColour(-1, 0x111111);
    EXPECT_EQ(KivColour(7), 0x123456u);
    EXPECT_EQ(KivColour(21), 0u);
    EXPECT_EQ(KivColour(6), 0x808080u);
    TestHook_ResetSysColours();
    EXPECT_EQ(KivColour(7), 0xD8D8D8u);
}

TEST_F(Host, AssertReportsAndRecords)
{
    testing::internal::CaptureStderr();
    // A condition that holds neither prints nor records, so the text below comes from the second
    // call alone.
    _kiv_assert(true, "never", "f", 1);
    _kiv_assert(false, "a < b", "src/x", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Assert failed: a < b (src/x:12)\n");

    TestHook_QuietAsserts(true);
    testing::internal::CaptureStderr();
    // Quiet mode stops the printing but not the recording. Null texts are accepted and recorded as
    // empty strings.
    _kiv_assert(false, 0, 0, -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const std::vector<GAssertRecord> &rec = TestHook_Asserts();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].Test, "a < b");
    EXPECT_EQ(rec[0].File, "src/x");
    EXPECT_EQ(rec[0].Line, 12);
    EXPECT_EQ(rec[1].Test, "");
    EXPECT_EQ(rec[1].Line, -3);
    TestHook_ClearAsserts();
    EXPECT_TRUE(TestHook_Asserts().empty());
}

TEST_F(Host, DeviceAndItsDivideTable)
{
    GdcDevice *d = GdcDevice::GetInst();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GdcDevice::GetInst(), d);
    const uint8_t *t = d->GetDiv255();
    ASSERT_NE(t, nullptr);
    // The table covers every product of two bytes, 0 to 65025, and rounds down: 254 gives 0, 255
    // gives 1 and 65025 gives 255.
    for (int n = 0; n <= 255 * 255; n++)
        ASSERT_EQ(t[n], n / 255) << n;
    TestHook_NoDevice(true);
    EXPECT_EQ(GdcDevice::GetInst(), nullptr);
    TestHook_NoDevice(false);
    // The hook hides the device without destroying it, so the same object comes back.
    EXPECT_EQ(GdcDevice::GetInst(), d);
}

// ---------------------------------------------------------------------------
// Application, views, text

TEST_F(Host, ApplicationObjectAndViews)
{
    // The object that was current before, or null, must be current again once the inner one is
    // destroyed. Otherwise ObjInstance would point at a dead object.
    GApp *before = GApp::ObjInstance();
    {
        GApp app(true);
        EXPECT_EQ(GApp::ObjInstance(), &app);
        ASSERT_TRUE(app.NormalFont && app.BoldFont);
        EXPECT_NE(app.NormalFont, app.BoldFont);
        EXPECT_TRUE(app.BoldFont->IsBold());
        EXPECT_FALSE(app.NormalFont->IsBold());
        EXPECT_TRUE(app.NormalFont->IsBox());
        EXPECT_EQ(app.NormalFont->PixelSize(), 13);
    }
    EXPECT_EQ(GApp::ObjInstance(), before);

    GButton b;
    EXPECT_TRUE(b.Enabled());
    EXPECT_FALSE(b.Focus());
    EXPECT_FALSE(b.Default());
    EXPECT_EQ(b.X(), 0);
    b.SetPos(GRegion(10, 20, 84, 42));
    // Edges are inclusive, so 10 to 84 is 75 pixels. ClientRect has the same size but starts at 0,
    // 0.
    EXPECT_EQ(b.X(), 75);
    EXPECT_EQ(b.Y(), 23);
    EXPECT_EQ(b.ClientRect(), GRegion(0, 0, 74, 22));
}

TEST_F(Host, BoxTextLayout)
{
    GFont f13(13, false, true), f10(10, true, true), f0(0, false, true);
    // A character is 0.6 of the font size wide, rounded up: 7.8 becomes 8, so Hello is 40. At size
    // 10 the width is exactly 6, and a floating-point error must not push it to 7. Characters are
    // counted, not bytes: the third text has 5 bytes but 3 characters, giving 18.
    struct Case
    {
        const char *Name;
        GFont *Font;
        const char *Text;
        int W, H;
    } cases[] = {
        {"ceil(0.6 * 13) per character", &f13, "Hello", 40, 13},
        {"exact 0.6 * 10", &f10, "abc", 18, 10},
        {"two-byte character counts once", &f10, "\xC3\xA9t\xC3\xA9", 18, 10},
        {"stray continuation byte counts once", &f10, "\x80x", 12, 10},
        {"empty", &f13, "", 0, 13},
        {"null text", &f13, 0, 0, 13},
        {"size 0", &f0, "abc", 0, 0},
        {"no font", 0, "abc", 0, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        GDisplayString s(c.Font, c.Text);
        EXPECT_EQ(s.X(), c.W);
        EXPECT_EQ(s.Y(), c.H);
        EXPECT_EQ(s.GetFont(), c.Font);
        EXPECT_STREQ(s.Text(), c.Text ? c.Text : "");
    }
    // A size given to the constructor replaces the computed one, which would be 8 x 13 for this
    // text.
    GDisplayString fixed(&f13, "x", 40, 13);
    EXPECT_EQ(fixed.X(), 40);
    EXPECT_EQ(fixed.Y(), 13);
}

TEST_F(Host, BoxTextDrawIsClippedAndRecorded)
{
    GFont f(2, false, true);
    GDisplayString s(&f, "abc", 4, 2);  // a 4 x 2 box
    struct Case
    {
        const char *Name;
        int X, Y;
        bool HasClip;
        GRegion Clip;
        Picture Want;
    } cases[] = {
        {"no clip", 1, 1, false, {}, {"......", ".####.", ".####.", "......"}},
        {"clip cuts", 1, 1, true, {2, 0, 3, 1}, {"......", "..##..", "......", "......"}},
        {"surface cuts", 4, -1, false, {}, {"....##", "......", "......", "......"}},
        {"inverted clip", 1, 1, true, {3, 1, 2, 2}, {"......", "......", "......", "......"}},
        {"clip elsewhere", 1, 1, true, {5, 3, 9, 9}, {"......", "......", "......", "......"}},
        {"int max place", INT_MAX, INT_MAX, false, {}, {"......", "......", "......", "......"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Records are added with each draw, so without this the second case would find two.
        TestHook_ClearDraws();
        GMemDC m(6, 4, 32);
        m.Colour(0x00000001, 32);  // the surface colour is left alone
        f.Colour(0xABCDEF, 0x123456);
        f.Transparent(false);
        GRegion clip = c.Clip;
        s.Draw(&m, c.X, c.Y, c.HasClip ? &clip : 0);
        Picture got = Lit(m);
        EXPECT_EQ(got, c.Want) << Show(got);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 6; x++)
                if (m.Get(x, y))
                {
                    EXPECT_EQ(m.Get(x, y), 0xFFABCDEFu);
                }
        // The text takes its colour from the font. The surface's own drawing colour must come
        // through the call unchanged.
        EXPECT_EQ(m.Colour(), 1u);

        const std::vector<GDrawRecord> &rec = TestHook_Draws();
        // A draw is recorded even when clipping leaves nothing to see, as in the last three cases,
        // with the place and clip as they were passed in.
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].Str, &s);
        EXPECT_EQ(rec[0].Surface, &m);
        EXPECT_EQ(rec[0].x, c.X);
        EXPECT_EQ(rec[0].y, c.Y);
        EXPECT_EQ(rec[0].Fore, 0xABCDEFu);
        EXPECT_EQ(rec[0].Back, 0x123456u);
        EXPECT_FALSE(rec[0].Transparent);
        EXPECT_EQ(rec[0].HasClip, c.HasClip);
        if (c.HasClip)
        {
            EXPECT_EQ(rec[0].Clip, c.Clip);
        }
    }
}

TEST_F(Host, ColumnDrawsItsNameIndentedAndCentred)
{
    GFont f(10, false, true);
    // Unusual colours, so that the check at the end can tell whether painting the column put the
    // font's state back.
    f.Colour(0x777777, 0x888888);
    GListColumn col("ab", &f);  // 12 x 10
    ASSERT_NE(col.GetText(), nullptr);
    EXPECT_EQ(col.Value(), 0);
    GMemDC m(30, 20, 32);
    GRegion r(5, 2, 16, 17);  // 16 high: the text starts at row 2 + 3
    // The text starts 3 pixels in from the left edge 5, at column 8. It is 12 wide and would end
    // at column 19, but the region is also its clip and cuts it at 16.
    col.OnPaint_Content(&m, r, false);

    const std::vector<GDrawRecord> &rec = TestHook_Draws();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].x, 8);
    EXPECT_EQ(rec[0].y, 5);
    EXPECT_EQ(rec[0].Fore, 0x000000u);
    EXPECT_TRUE(rec[0].Transparent);
    EXPECT_TRUE(rec[0].HasClip);
    EXPECT_EQ(rec[0].Clip, r);
    // Drawn from column 8 to the clip's right edge 16, rows 5..14.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            EXPECT_EQ(m.Get(x, y), (x >= 8 && x <= 16 && y >= 5 && y <= 14) ? 0xFF000000u : 0u)
                << x << "," << y;
    EXPECT_EQ(f.Fore(), 0x777777u);
    EXPECT_FALSE(f.Transparent());

    GListColumn unnamed;
    EXPECT_EQ(unnamed.GetText(), nullptr);
    unnamed.OnPaint_Content(&m, r, false);
    // Still the one record from before: a column without a name has no text to draw.
    EXPECT_EQ(TestHook_Draws().size(), 1u);
}

// Real fonts: glyphs blended in the fore colour inside the text's box, or
// box text when the machine has no font.
TEST_F(Host, RealTextDrawsInsideItsBox)
{
    GFont f(13, false, false);
    EXPECT_FALSE(f.IsBox());
    GDisplayString s(&f, "Hg");
    // Glyph sizes depend on the fonts of the machine, so the checks below use ranges. Without a
    // font the text falls back to boxes of 8 pixels per character, which gives exactly 16 x 13.
    if (!f.HasFace())
    {
        EXPECT_EQ(s.X(), 16);
        EXPECT_EQ(s.Y(), 13);
        return;
    }
    EXPECT_GT(s.X(), 8);
    EXPECT_LT(s.X(), 30);
    EXPECT_GE(s.Y(), 13);
    EXPECT_LE(s.Y(), 20);

    for (int bits : {32, 24})
    {
        SCOPED_TRACE(bits);
        GMemDC m(40, 30, bits);
        m.Colour(0x00FF00, 24);
        m.Rectangle();
        f.Colour(0x0000FF, 0xFF0000);
        f.Transparent(true);
        const int x = 5, y = 4;
        GRegion clip(0, 0, 39, y + s.Y() / 2);  // the lower half is cut off
        s.Draw(&m, x, y, &clip);
        int inked = 0;
        for (int py = 0; py < 30; py++)
            for (int px = 0; px < 40; px++)
            {
                COLOUR c = m.Get(px, py);
                bool inside = px >= x && px < x + s.X() && py >= y && py <= clip.y2;
                if (!inside)
                {
                    ASSERT_EQ(c, 0xFF00FF00u) << px << "," << py;
                    continue;
                }
                // Blends of green and blue only, and opaque.
                ASSERT_EQ(c & 0xFFFF0000u, 0xFF000000u) << px << "," << py;
                // Blending blue over green takes from one channel what it gives to the other, so
                // the sum stays near 255. One unit may be lost to rounding.
                ASSERT_EQ(((c >> 8) & 0xFF) + (c & 0xFF) >= 254, true) << px << "," << py;
                if (c != 0xFF00FF00u)
                    inked++;
            }
        // The checks inside the loop would also hold if no glyph had been drawn at all, so some
        // changed pixels are required.
        EXPECT_GT(inked, 10);

        f.Transparent(false);  // the back colour fills the box first
        s.Draw(&m, x, y);
        EXPECT_EQ(m.Get(x, y + s.Y() - 1) & 0xFFFFFF, 0xFF0000u);
        // The first column to the right of the box must still show the green ground, so the filled
        // background ends with the text's own width.
        EXPECT_EQ(m.Get(x + s.X(), y), 0xFF00FF00u);
    }

    // Across the surface's edges only the part of the box on the surface
    // changes; a glyph cut at the left edge must not wrap into the row above.
    struct Place
    {
        // The five places cut the text at the top left, at the left, and at the bottom right, then
        // put it wholly above and wholly left of the surface, the last at the smallest int.
        int X, Y;
    } places[] = {{-4, -5}, {-4, 20}, {40 - 5, 30 - 6}, {2, -100}, {INT_MIN, 0}};
    for (const Place &p : places)
    {
        SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
        GMemDC m(40, 30, 32);
        f.Colour(0x0000FF, 0xFF0000);
        f.Transparent(true);
        s.Draw(&m, p.X, p.Y);
        for (int py = 0; py < 30; py++)
            for (int px = 0; px < 40; px++)
            {
                // The sums are made in long long so that adding the text's size to a place near
                // the int limits cannot overflow in the test itself.
                bool inside = (long long)px >= p.X && (long long)px < (long long)p.X + s.X() &&
                              (long long)py >= p.Y && (long long)py < (long long)p.Y + s.Y();
                if (!inside)
                {
                    ASSERT_EQ(m.Get(px, py), 0u) << px << "," << py;
                }
            }
    }
}

} // namespace
