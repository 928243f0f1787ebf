// The storage a thread keeps: one record per thread, given back when the
// thread ends; a thread that cannot register a record keeps nothing and
// draws the same pixels.
//
// pthread_setspecific is interposed here so that a test can make the
// engine's registration of a thread's record fail, as it does when the
// process has no memory for it; every other call (the sanitizers' own, the
// C++ runtime's) goes through to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <math.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GPath.h"
#include "skin_support.h"

namespace
{

std::atomic<bool> FailEngineSetSpecific{false};
// The engine's library, told by the address of one of its functions.
std::atomic<void *> EngineBase{nullptr};

void *LibraryOf(const void *Code)
{
    Dl_info i;
    return dladdr(Code, &i) ? i.dli_fbase : nullptr;
}

}  // namespace

// Exported, so that it takes the place of the C library's for the engine.
extern "C" __attribute__((visibility("default"))) int pthread_setspecific(pthread_key_t Key, const void *Value)
{
    typedef int (*Fn)(pthread_key_t, const void *);
    static Fn Real = (Fn)dlsym(RTLD_NEXT, "pthread_setspecific");
    if (FailEngineSetSpecific.load() && Value && LibraryOf(__builtin_return_address(0)) == EngineBase.load())
        return ENOMEM;
    return Real ? Real(Key, Value) : ENOMEM;
}

namespace
{

const int kW = 96, kH = 64;

// Bytes in use by the allocator; the sanitizers' allocator reports none.
long long InUse()
{
    struct mallinfo2 m = mallinfo2();
    return (long long)(m.uordblks + m.hblkhd);
}

bool AllocatorReportsUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    return true;
}

// A long path: enough lines that its segment blocks and point array are
// of the sizes a thread keeps.
void LongPath(GPath &p, int n)
{
    p.MoveTo(48, 4);
    for (int i = 1; i < n; i++)
    {
        double a = 6.283185307179586 * i / n;
        p.LineTo(48 + 40 * sin(a) * (1 + 0.1 * (i & 1)), 32 - 28 * cos(a));
    }
    p.Close();
}

// Every kind of fill, each once and then again (so that the kept state of a
// first fill is used by a second), into one surface; returns its pixels.
std::vector<uint32_t> Draw()
{
    GMemDC Dc(kW, kH, 32);
    for (int y = 0; y < kH; y++)
    {
        uint8_t *Row = Dc[y];
        for (int x = 0; x < kW; x++)
            for (int c = 0; c < 4; c++)
                Row[4 * x + c] = (uint8_t)(x * (3 + c) + y * (5 + c) + (c == 3 ? 128 : 0));
    }
    GBlendStop Gel[] = {{0.0, 0xFFE0F0FF}, {0.5, 0xFF90B0E0}, {0.5, 0xFF6080C0}, {1.0, 0xFFA0C0F0}};
    GBlendStop Shade[] = {{0.0, 0x80FFFFFF}, {1.0, 0x00FFFFFF}};
    for (int Round = 0; Round < 2; Round++)
    {
        GSolidBrush Solid(0xC0204080);
        GPointF a(0, 2), b(0, 40);
        GLinearBlendBrush Linear(a, b, 4, Gel);
        GRadialBlendBrush Radial(GPointF(40, 20), GPointF(70, 50), 2, Shade);
        GPath r;
        GRectF Box(3.5, 2.25, 70.75, 40.5);
        r.RoundRect(Box, 6);
        r.Fill(&Dc, Solid);
        r.Fill(&Dc, Linear);
        r.Fill(&Dc, Radial);
        GPath Star;
        for (int i = 0; i < 10; i++)
        {
            double t = 6.283185307179586 * i * 3 / 10;
            if (i == 0)
                Star.MoveTo(60 + 25 * cos(t), 36 + 25 * sin(t));
            else
                Star.LineTo(60 + 25 * cos(t), 36 + 25 * sin(t));
        }
        Star.Close();
        Star.FillRule = 1;
        Star.Fill(&Dc, Radial);
        GPath Whole(false);
        Whole.Circle(20, 44, 15.5);
        Whole.Fill(&Dc, Linear);
        GPath Long;
        LongPath(Long, 80000);
        Long.Fill(&Dc, Solid);
    }
    return SkinPixels(Dc);
}

// A fresh thread's pictures, with and without a record, equal those of the
// thread that drew them before; a thread without one keeps nothing after
// it has ended (nor does one with a record, once it has ended).
TEST(ThreadRecord, ThreadsWithAndWithoutRecordDrawTheSame)
{
    const std::vector<uint32_t> Want = Draw();
    EngineBase = LibraryOf((const void *)&FlattenCubic);
    ASSERT_NE(EngineBase.load(), nullptr);
    for (bool Fail : {false, true})
    {
        SCOPED_TRACE(Fail ? "registration fails" : "registered");
        std::vector<uint32_t> Got;
        const long long Before = InUse();
        FailEngineSetSpecific = Fail;
        std::thread t([&]() { Got = Draw(); });
        t.join();
        FailEngineSetSpecific = false;
        EXPECT_TRUE(Got == Want);
        if (AllocatorReportsUse())
        {
            EXPECT_LT(InUse() - Before - (long long)(Got.capacity() * sizeof(uint32_t)), 1LL << 20);
        }
    }
}

// What a thread keeps after a long path (tens of MiB of segment blocks and
// points) goes back to the allocator when the thread ends.
TEST(ThreadRecord, KeptStorageGoesBackAtThreadExit)
{
    if (!AllocatorReportsUse())
        GTEST_SKIP() << "the address sanitizer's allocator keeps no figures";
    GMemDC Dc(kW, kH, 32);
    GSolidBrush Solid(0xFF102030);
    const long long Before = InUse();
    long long Kept = 0;
    std::thread t([&]() {
        {
            GPath Long;
            LongPath(Long, 400000);
            Long.Fill(&Dc, Solid);
        }
        Kept = InUse() - Before;
    });
    t.join();
    // The thread did keep the path's storage (the test would prove nothing
    // otherwise), and gave it back when it ended.
    EXPECT_GT(Kept, 8LL << 20);
    EXPECT_LT(InUse() - Before, 1LL << 20);
}

}  // namespace
