// Host utilities and the test hooks: system colours, assertion reports, the
// graphics device with its divide-by-255 table, and the records tests read.
#include "host/Util.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#include "HostInternal.h"
#include "host/TestHooks.h"

namespace
{

const int kSysColours = 21;

const COLOUR kDefaultSysColours[kSysColours] = {
    0x000000, 0x585858, 0xB4B4B4, 0xDEDEDE, 0xFFFFFF, 0x404040, 0x808080,
    0xD8D8D8, 0xF6F6F6, 0xFFFFFF, 0xD8D8D8, 0xFFFFFF, 0x161616, 0x4A59A5,
    0xFFFFFF, 0x000080, 0xFFFFFF, 0x808080, 0x404040, 0xDEDEDE, 0x000000,
};

// The live table; written only by the test hooks. Constant-initialised, so
// it holds the defaults before any static constructor runs.
std::atomic<COLOUR> SysColours[kSysColours] = {
    {0x000000}, {0x585858}, {0xB4B4B4}, {0xDEDEDE}, {0xFFFFFF}, {0x404040}, {0x808080},
    {0xD8D8D8}, {0xF6F6F6}, {0xFFFFFF}, {0xD8D8D8}, {0xFFFFFF}, {0x161616}, {0x4A59A5},
    {0xFFFFFF}, {0x000080}, {0xFFFFFF}, {0x808080}, {0x404040}, {0xDEDEDE}, {0x000000},
};

std::atomic<bool> FailNextCreate(false);
std::atomic<bool> NoDevice(false);
std::atomic<bool> QuietAsserts(false);

// The records are kept in function-local objects so that they exist before
// any static constructor of a user of the library reports into them.
std::mutex &RecordLock()
{
    static std::mutex m;
    return m;
}

std::vector<GAssertRecord> &AssertRecords()
{
    static std::vector<GAssertRecord> v;
    return v;
}

std::vector<GDrawRecord> &DrawRecords()
{
    static std::vector<GDrawRecord> v;
    return v;
}

const int kDiv255Size = 255 * 255 + 1;

// The divide-by-255 table, made by the compiler (constant initialisation:
// no code runs at load time): the device allocates nothing, so a first use
// while memory is short cannot leave the process without a device for
// good. It is the device's own memory, as writable as the allocated table
// it replaces (tests change entries to see how the engine takes a table of
// another host).
struct Div255Table
{
    uint8_t v[kDiv255Size];
};

constexpr Div255Table MakeDiv255()
{
    Div255Table t{};
    for (int n = 0; n < kDiv255Size; n++)
        t.v[n] = (uint8_t)(n / 255);
    return t;
}

Div255Table gDiv255 = MakeDiv255();

} // namespace

// ---------------------------------------------------------------------------
// System colours

HOST_API COLOUR KivColour(int i)
{
    if (i < 0 || i >= kSysColours)
        return 0;
    return SysColours[i].load();
}

// ---------------------------------------------------------------------------
// Assertion reports

HOST_API void _kiv_assert(bool b, const char *test, const char *file, int line)
{
    if (b)
        return;
    if (!QuietAsserts.load())
        fprintf(stderr, "Assert failed: %s (%s:%d)\n", test ? test : "", file ? file : "", line);
    // The record takes memory; when there is none the report is not recorded
    // (and no exception leaves the report).
    try
    {
        GAssertRecord rec;
        rec.Test = test ? test : "";
        rec.File = file ? file : "";
        rec.Line = line;
        std::lock_guard<std::mutex> g(RecordLock());
        AssertRecords().push_back(rec);
    }
    catch (const std::bad_alloc &)
    {
    }
}

// ---------------------------------------------------------------------------
// The graphics device

GdcDevice::GdcDevice() : Div255(gDiv255.v) {}

GdcDevice::~GdcDevice() {}

GdcDevice *GdcDevice::GetInst()
{
    static GdcDevice Inst;
    if (NoDevice.load())
        return 0;
    return &Inst;
}

// ---------------------------------------------------------------------------
// Test hooks

// Every Create asks, and the hook is almost never set: a plain load first,
// so that only a set hook pays for the locked exchange that takes it.
bool HostTakeFailCreate()
{
    return FailNextCreate.load(std::memory_order_relaxed) && FailNextCreate.exchange(false);
}

// A draw is not recorded when the record's memory cannot be had; the text
// is drawn all the same.
void HostRecordDraw(const GDrawRecord &r)
{
    std::lock_guard<std::mutex> g(RecordLock());
    try
    {
        DrawRecords().push_back(r);
    }
    catch (const std::bad_alloc &)
    {
    }
}

HOST_API void TestHook_FailNextCreate()
{
    FailNextCreate.store(true);
}

HOST_API void TestHook_NoDevice(bool on)
{
    NoDevice.store(on);
}

// Only the colour bits 0x00FFFFFF are kept.
HOST_API void TestHook_SetSysColour(int i, COLOUR c)
{
    if (i >= 0 && i < kSysColours)
        SysColours[i].store(c & 0x00FFFFFFu);
}

HOST_API void TestHook_ResetSysColours()
{
    for (int i = 0; i < kSysColours; i++)
        SysColours[i].store(kDefaultSysColours[i]);
}

HOST_API void TestHook_QuietAsserts(bool on)
{
    QuietAsserts.store(on);
}

HOST_API const std::vector<GAssertRecord> &TestHook_Asserts()
{
    return AssertRecords();
}

HOST_API void TestHook_ClearAsserts()
{
    std::lock_guard<std::mutex> g(RecordLock());
    AssertRecords().clear();
}

HOST_API const std::vector<GDrawRecord> &TestHook_Draws()
{
    return DrawRecords();
}

HOST_API void TestHook_ClearDraws()
{
    std::lock_guard<std::mutex> g(RecordLock());
    DrawRecords().clear();
}
