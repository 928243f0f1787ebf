// The failing allocator itself: each allocation function fails on its turn
// and only then, only on the thread of the scope, only while the scope is
// active, also when the call comes from the host library.
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "alloc_fail.h"
#include "host/Host.h"
#include "host/TestHooks.h"

namespace
{

// Called through volatile pointers, so that the compiler can neither drop
// an allocation whose block is freed at once nor assume it succeeds.
void *(*volatile vMalloc)(size_t) = malloc;
void *(*volatile vCalloc)(size_t, size_t) = calloc;
void *(*volatile vRealloc)(void *, size_t) = realloc;
void *(*volatile vAlignedAlloc)(size_t, size_t) = aligned_alloc;
void *(*volatile vMemalign)(size_t, size_t) = memalign;
int (*volatile vPosixMemalign)(void **, size_t, size_t) = posix_memalign;
void *(*volatile vValloc)(size_t) = valloc;
void (*volatile vFree)(void *) = free;
// Where each new block's address goes, so that no new-expression is elided.
void *volatile vSink;

struct NewInt
{
    int v;
};
struct alignas(64) Wide
{
    char c[64];
};

// One allocation of each kind; returns whether it succeeded and releases
// what it got.
typedef bool (*Attempt)();

bool TryMalloc()
{
    void *p = vMalloc(24);
    vFree(p);
    return p != 0;
}
bool TryCalloc()
{
    void *p = vCalloc(3, 8);
    vFree(p);
    return p != 0;
}
bool TryReallocNull()
{
    void *p = vRealloc(0, 40);
    vFree(p);
    return p != 0;
}
bool TryAlignedAlloc()
{
    void *p = vAlignedAlloc(64, 128);
    vFree(p);
    return p != 0;
}
bool TryMemalign()
{
    void *p = vMemalign(32, 48);
    vFree(p);
    return p != 0;
}
bool TryPosixMemalign()
{
    void *p = 0;
    int r = vPosixMemalign(&p, 64, 80);
    vFree(p);
    return r == 0;
}
bool TryValloc()
{
    void *p = vValloc(16);
    vFree(p);
    return p != 0;
}
bool TryNew()
{
    try
    {
        NewInt *p = new NewInt();
        vSink = p;
        delete p;
        return true;
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
}
bool TryNewArray()
{
    try
    {
        NewInt *p = new NewInt[5];
        vSink = p;
        delete[] p;
        return true;
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
}
bool TryNewAligned()
{
    try
    {
        Wide *w = new Wide();
        vSink = w;
        bool aligned = ((uintptr_t)w & 63) == 0;
        delete w;
        return aligned;
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
}
bool TryNewNoThrow()
{
    NewInt *p = new (std::nothrow) NewInt();
    vSink = p;
    delete p;
    return p != 0;
}
bool TryNewArrayNoThrow()
{
    NewInt *p = new (std::nothrow) NewInt[7];
    vSink = p;
    delete[] p;
    return p != 0;
}
bool TryNewAlignedNoThrow()
{
    Wide *p = new (std::nothrow) Wide[2];
    vSink = p;
    delete[] p;
    return p != 0;
}
// The host library's own allocation (a surface's pixel memory; the memory
// the thread kept from the surface before is freed first, so that Create
// allocates).
bool TryHostSurface()
{
    TestHook_DropSpareSurface();
    GMemDC m(0, 0, 0);
    return m.Create(5, 4, 32, 0, false);
}

struct Kind
{
    const char *Name;
    Attempt Try;
    bool Throws;  // fails with std::bad_alloc, whose exception object is one more allocation
};

const Kind kKinds[] = {
    {"malloc", TryMalloc, false},
    {"calloc", TryCalloc, false},
    {"realloc of null", TryReallocNull, false},
    {"aligned_alloc", TryAlignedAlloc, false},
    {"memalign", TryMemalign, false},
    {"posix_memalign", TryPosixMemalign, false},
    {"valloc", TryValloc, false},
    {"new", TryNew, true},
    {"new[]", TryNewArray, true},
    {"aligned new", TryNewAligned, true},
    {"nothrow new", TryNewNoThrow, false},
    {"nothrow new[]", TryNewArrayNoThrow, false},
    {"nothrow aligned new[]", TryNewAlignedNoThrow, false},
    {"host surface", TryHostSurface, false},
};

} // namespace

// Three calls of one kind in a scope failing call 2: only the second fails;
// with FailAfter the third fails too. Every call is counted, also the
// allocation of each std::bad_alloc thrown (which fails as well with
// FailAfter; the runtime then takes its emergency pool).
TEST(FailingAllocator, FailsExactlyTheCallItIsAskedTo)
{
    for (const Kind &k : kKinds)
    {
        SCOPED_TRACE(k.Name);
        for (int After = 0; After <= 1; After++)
        {
            bool r1, r2, r3;
            long long Calls, Failed;
            {
                AllocFailScope s(2, After != 0);
                r1 = k.Try();
                r2 = k.Try();
                r3 = k.Try();
                Calls = s.Calls();
                Failed = s.Failed();
            }
            EXPECT_TRUE(r1);
            EXPECT_FALSE(r2);
            EXPECT_EQ(r3, After == 0);
            const long long Throws = k.Throws ? (After ? 2 : 1) : 0;
            EXPECT_EQ(Calls, 3 + Throws);
            EXPECT_EQ(Failed, After ? Calls - 1 : 1);
        }
        // Outside any scope nothing fails.
        EXPECT_TRUE(k.Try());
    }
}

TEST(FailingAllocator, ReallocKeepsTheBlockWhenItFails)
{
    char *p = (char *)vMalloc(8);
    ASSERT_TRUE(p);
    p[0] = 'x';
    void *q;
    {
        AllocFailScope s(1);
        q = vRealloc(p, 4096);
    }
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(p[0], 'x');
    vFree(p);
}

// Counting only: the scope sees the calls of its own thread, not those of
// another thread, and none made after it ended.
TEST(FailingAllocator, CountsOnlyItsThreadWhileActive)
{
    std::atomic<int> Phase(0);
    bool OtherOk = false;
    std::thread t([&] {
        while (Phase.load() != 1)
            std::this_thread::yield();
        OtherOk = TryMalloc() && TryNew();
        Phase.store(2);
    });
    long long CallsOfOthers, Calls;
    bool Mine;
    {
        AllocFailScope s(1, true);
        Phase.store(1);
        while (Phase.load() != 2)
            std::this_thread::yield();
        CallsOfOthers = s.Calls();
        Mine = TryMalloc();
        Calls = s.Calls();
    }
    t.join();
    EXPECT_TRUE(OtherOk);
    EXPECT_EQ(CallsOfOthers, 0);
    EXPECT_FALSE(Mine);
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(TryMalloc());
}

TEST(FailingAllocator, WatchTellsWhichRequestFailed)
{
    AllocFailScope s(2);
    s.Watch(24);
    EXPECT_TRUE(TryCalloc());   // 24 bytes, not failed
    EXPECT_FALSE(s.WatchedFailed());
    EXPECT_FALSE(TryMalloc());  // 24 bytes, failed
    EXPECT_TRUE(s.WatchedFailed());
}

// With listed callers only, the requests of the test's own code neither
// count nor fail; those of the host library do.
TEST(FailingAllocator, ListedCallersOnly)
{
    ASSERT_TRUE(AllocFailListCaller("vurori"));
    bool Own, Host;
    long long Calls;
    {
        AllocFailScope s(1, true, true);
        Own = TryMalloc() && TryNew();
        Host = TryHostSurface();
        Calls = s.Calls();
    }
    EXPECT_TRUE(Own);
    EXPECT_FALSE(Host);
    EXPECT_EQ(Calls, 1);
}
