// Shared pieces of the fuzz targets: the failure report, the table of
// hostile numbers, the input decoder and a brush that checks every span a
// fill hands over.
#ifndef FUZZ_FUZZCOMMON_H
#define FUZZ_FUZZCOMMON_H

#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>
#include <atomic>
#include <vector>

#include "GPath.h"
#include "fuzz/GuardSurface.h"
#include "host/TestHooks.h"

// A broken invariant: print what and where, then abort so that libFuzzer
// keeps the input as a crash artifact.
[[noreturn]] static inline void FuzzFail(const char *file, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "\n==== fuzz check failed (%s:%d): ", file, line);
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, "\n");
    va_end(ap);
    fflush(stderr);
    abort();
}
// While an input runs with an allocation failing (FuzzRunInput), the checks
// that compare outcomes (FUZZ_CHECK: pixels, results of a fill that may
// have lost a chain) are not made; those that hold whatever fails
// (FUZZ_CHECK_ALWAYS: guard pages and padding, the span protocol, no
// consistency check reported) are.
inline bool gFuzzAllocFailing = false;
#define FUZZ_CHECK_ALWAYS(cond, ...)                           \
    do                                                         \
    {                                                          \
        if (!(cond))                                           \
            FuzzFail(__FILE__, __LINE__, __VA_ARGS__);         \
    } while (0)
#define FUZZ_CHECK(cond, ...)                                  \
    do                                                         \
    {                                                          \
        if (!(cond) && !gFuzzAllocFailing)                     \
            FuzzFail(__FILE__, __LINE__, __VA_ARGS__);         \
    } while (0)

// A counting allocator: live heap bytes through the sanitizer's allocation
// hooks, and their highest value since the last HeapMark. Counts the
// allocations of the thread that installed it, the one the engine runs on:
// the fuzzing runtime's own threads allocate at times of their own (seen
// under load as a few hundred bytes inside a fill). Only differences from a
// HeapLive() taken just before an operation mean anything.
inline std::atomic<long long> gHeapLive{0}, gHeapPeak{0}, gHeapInputPeak{0};
inline thread_local bool tHeapCounted = false;

static inline void HeapRaise(std::atomic<long long> &peak, long long v)
{
    long long p = peak.load();
    while (v > p && !peak.compare_exchange_weak(p, v))
    {
    }
}
static inline void HeapOnMalloc(const volatile void *, size_t n)
{
    if (!tHeapCounted)
        return;
    long long v = gHeapLive += (long long)n;
    HeapRaise(gHeapPeak, v);
    HeapRaise(gHeapInputPeak, v);
}
static inline void HeapOnFree(const volatile void *ptr)
{
    if (tHeapCounted)
        gHeapLive -= (long long)__sanitizer_get_allocated_size((const void *)ptr);
}
static inline void HeapCountInstall()
{
    tHeapCounted = true;
    __sanitizer_install_malloc_and_free_hooks(HeapOnMalloc, HeapOnFree);
}
static inline long long HeapLive() { return gHeapLive.load(); }
static inline void HeapMark() { gHeapPeak = gHeapLive.load(); }
static inline long long HeapPeak() { return gHeapPeak.load(); }

// Memory an input freed stays with the sanitizer's allocator: in its
// quarantine, and in the free lists of each size class, where only
// allocations of the same class reuse it; the allocator gives it back to
// the system only from time to time. Inputs that use much memory in
// different size classes (crossing tables of another height, say) so add
// up, and a long run's worker grows past its RSS limit on inputs far
// smaller than it. After an input whose heap rose by more than
// kHeapPurgeBytes, everything free is given back at once.
static const long long kHeapPurgeBytes = 16LL << 20;
struct HeapInput
{
    long long Base;
    HeapInput() : Base(HeapLive()) { gHeapInputPeak = Base; }
    ~HeapInput()
    {
        if (gHeapInputPeak.load() - Base > kHeapPurgeBytes)
            __sanitizer_purge_allocator();
    }
};

// Numbers that the most trusted rasterizers have been broken by: non-finite
// values, values whose arithmetic overflows, the edges of int32 after
// rounding, after x 4 (quarter steps) and after x 65536 (16.16 steps), the
// 16-bit edges, tiny and signed zeros, the engine's own range edge and the
// sample-row edges.
static const double kHostile[] = {
    NAN, -NAN, INFINITY, -INFINITY,
    1e300, -1e300, DBL_MAX, -DBL_MAX, 1e308, -1e308,
    2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0, 2147483647.0, 4294967296.0,
    536870912.0, -536870912.0, 536870911.75, -536870912.25, 536870912.25,
    32767.99999, 32768.0, -32768.0, -32768.00001, 32768.00001,
    8191.0, 8192.0, 32767.0, 65535.0, 65536.0, 65536.5,
    8388608.0, -8388608.0, 8388608.5, -8388608.25, 8388607.75, 4194304.0, 16777216.0,
    5e-324, -5e-324, 1e-300, -0.0, 1e-8, -1e-8, 2e-8, 0.125, 0.1249, 0.12499999, -0.125, 0.5, -0.5,
    1e12, -1e12, -7e8, 3e7, 1e7, -1.0, 0.0, 1.0,
};
static const int kHostileCount = (int)(sizeof(kHostile) / sizeof(kHostile[0]));

// Decodes the fuzzer's bytes into the values a program needs. Callers take
// one value per statement (the order in which function arguments are
// evaluated is unspecified), so an input means the same program in every
// build; fuzz/seeds.py writes inputs in this encoding.
class Decoder
{
public:
    explicit Decoder(const uint8_t *data, size_t size) : P(data, size) {}

    bool More() { return P.remaining_bytes() > 0; }
    size_t Left() { return P.remaining_bytes(); }
    uint8_t Byte() { return P.ConsumeIntegral<uint8_t>(); }
    bool Bool() { return P.ConsumeBool(); }
    int Int(int lo, int hi) { return P.ConsumeIntegralInRange<int>(lo, hi); }
    uint32_t U32() { return P.ConsumeIntegral<uint32_t>(); }
    template <class T> T Pick(const T *table, int n) { return table[Int(0, n - 1)]; }

    // A coordinate: mostly near a small surface (whole, quarter and eighth
    // steps, the sample-row edges), sometimes a hostile value or any double.
    double Coord()
    {
        uint8_t sel = Byte();
        if (sel < 64)
            return kHostile[sel % kHostileCount];
        if (sel < 128)
            return Int(-16, 80);
        if (sel < 200)
            return Int(-16 * 8, 80 * 8) / 8.0 + (sel & 1 ? 0.0 : 1e-9);
        if (sel < 240)
            return P.ConsumeFloatingPointInRange<double>(-2000.0, 2000.0);
        if (sel < 250)
            return Int(-100000, 100000) * 1.0;
        uint64_t bits = P.ConsumeIntegral<uint64_t>();
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    GPointF Point()
    {
        double x = Coord();
        double y = Coord();
        return GPointF(x, y);
    }
    // A radius or length: ordinary, zero, negative or hostile.
    double Radius()
    {
        uint8_t sel = Byte();
        if (sel < 64)
            return kHostile[sel % kHostileCount];
        if (sel < 200)
            return Int(0, 40 * 4) / 4.0;
        return P.ConsumeFloatingPointInRange<double>(-100.0, 100.0);
    }
    // A colour 0xAARRGGBB with the alphas that matter made likely.
    uint32_t Colour()
    {
        static const uint32_t kAlpha[] = {0xFF, 0x00, 0x80, 0x01, 0xFE, 0x32};
        uint32_t c = U32();
        if (Bool())
            c = (c & 0x00FFFFFF) | (Pick(kAlpha, 6) << 24);
        return c;
    }

private:
    FuzzedDataProvider P;
};

// CheckBrush - a brush that paints nothing and checks every call it gets.
//
// Start: Pixel and Cover null, Bits equal to the surface's depth, MemEnd
// one past the last row's pixels. Rop: only after a Start that returned
// true; Bits, Length and x as at Start; Surface the target; for a span of
// Length > 0, Pixel .. Pixel + Length pixels inside one surface row and
// Cover[0 .. Length-1] readable counts of 0..16. Records in Touched which
// pixels a non-zero count reached, so that a real brush's fill can be held
// to them.
class CheckBrush : public GBrush
{
public:
    GuardSurface *Target;
    bool StartResult = true;
    int Starts = 0, Rops = 0, CoveredRops = 0;
    GRopArgs AtStart;
    std::vector<uint8_t> Touched;  // Width x Height flags, row-major

    explicit CheckBrush(GuardSurface *t) : Target(t)
    {
        MakeAlphaLut();
        memset(&AtStart, 0, sizeof AtStart);
        if (t->HasMemory())
            Touched.assign((size_t)t->Width() * (size_t)t->Height(), 0);
    }

    bool Start(GRopArgs &a) override
    {
        Starts++;
        FUZZ_CHECK_ALWAYS(Starts == 1, "Start called %d times in one fill", Starts);
        FUZZ_CHECK_ALWAYS(a.Pixel == 0 && a.Cover == 0, "Start with Pixel %p Cover %p", (void *)a.Pixel, (void *)a.Cover);
        GSurface *s = Target->Surface();
        FUZZ_CHECK_ALWAYS(a.Bits == s->GetBits(), "Start with Bits %d on a %d-bit surface", a.Bits, s->GetBits());
        if (Target->HasMemory())
        {
            uint8_t *end = Target->Row(Target->Height() - 1) + (size_t)Target->Width() * (size_t)Target->Depth() / 8;
            FUZZ_CHECK_ALWAYS(a.MemEnd == end, "MemEnd %p, the surface ends at %p", (void *)a.MemEnd, (void *)end);
        }
        AtStart = a;
        return StartResult;
    }

    void Rop(GRopArgs &a) override
    {
        Rops++;
        FUZZ_CHECK_ALWAYS(Starts == 1 && StartResult, "Rop without a successful Start (%d starts)", Starts);
        FUZZ_CHECK_ALWAYS(a.Bits == AtStart.Bits && a.Length == AtStart.Length && a.x == AtStart.x,
                   "span record changed: Bits %d/%d Length %d/%d x %d/%d", a.Bits, AtStart.Bits, a.Length,
                   AtStart.Length, a.x, AtStart.x);
        FUZZ_CHECK_ALWAYS(a.Surface == Target->Surface(), "Rop for another surface");
        if (a.Length <= 0)
            return;
        FUZZ_CHECK_ALWAYS(Target->HasMemory(), "a span of %d pixels on a surface without memory", a.Length);
        FUZZ_CHECK_ALWAYS(a.Pixel && a.Cover, "a span of %d pixels with Pixel %p Cover %p", a.Length, (void *)a.Pixel,
                   (void *)a.Cover);
        int bpp = a.Bits / 8;
        uint8_t *mem = Target->Memory();
        FUZZ_CHECK_ALWAYS(a.Pixel >= mem && a.Pixel < mem + Target->Size(), "Pixel %p outside the surface [%p, +%zu)",
                   (void *)a.Pixel, (void *)mem, Target->Size());
        size_t off = (size_t)(a.Pixel - mem);
        size_t row = off / Target->RowStep();
        size_t col = off % Target->RowStep();
        FUZZ_CHECK_ALWAYS(col % (size_t)bpp == 0, "Pixel at byte %zu of row %zu is not on a pixel boundary", col, row);
        FUZZ_CHECK_ALWAYS(col + (size_t)a.Length * (size_t)bpp <= Target->RowSize(),
                   "span of %d pixels from byte %zu of row %zu runs past the row's %zu bytes", a.Length, col, row,
                   Target->RowSize());
        bool any = false;
        for (int i = 0; i < a.Length; i++)
        {
            FUZZ_CHECK_ALWAYS(a.Cover[i] <= 16, "coverage count %d at pixel %d of row %zu", a.Cover[i], i, row);
            if (a.Cover[i])
            {
                Touched[row * (size_t)Target->Width() + col / (size_t)bpp + (size_t)i] = 1;
                any = true;
            }
        }
        if (any)
            CoveredRops++;
    }
};

// The surface's pixels must be unchanged except where Touched allows.
static inline void CheckOnlyTouched(const GuardSurface &g, const std::vector<uint8_t> &before,
                                    const std::vector<uint8_t> &touched, const char *what)
{
    if (!g.HasMemory() || before.empty())
        return;
    std::vector<uint8_t> after(before.size());
    g.CopyPixels(after.data());
    int bpp = g.Depth() / 8;
    for (int y = 0; y < g.Height(); y++)
        for (int x = 0; x < g.Width(); x++)
        {
            size_t p = (size_t)y * g.RowSize() + (size_t)x * bpp;
            if (memcmp(&before[p], &after[p], (size_t)bpp) != 0)
                FUZZ_CHECK(!touched.empty() && touched[(size_t)y * g.Width() + x],
                           "%s changed pixel (%d, %d) of a %dx%d %d-bit surface, which no span covered", what, x, y,
                           g.Width(), g.Height(), g.Depth());
        }
}

static inline void CheckGuards(const GuardSurface &g, const char *what)
{
    long long bad = g.FirstBadPad();
    FUZZ_CHECK_ALWAYS(bad < 0, "%s wrote into row padding at byte %lld (stride %zu, row %zu bytes)", what, bad, g.RowStep(),
               g.RowSize());
}

// No consistency check may fail: each holds by construction.
static inline void CheckNoAsserts(const char *what)
{
    const std::vector<GAssertRecord> &a = TestHook_Asserts();
    if (!a.empty())
        FuzzFail(__FILE__, __LINE__, "%s reported the check \"%s\" (%s:%d)", what, a[0].Test.c_str(),
                 a[0].File.c_str(), a[0].Line);
}

// Failed allocations at random positions (fuzz/run with FUZZ_FAIL_ALLOC
// set, which builds the fuzzers with the failing allocator of
// tests/alloc_fail.h): a fraction FUZZ_FAIL_ALLOC (0 to 1, from the
// environment) of the inputs, picked by a hash of the input so that a
// finding reproduces, runs three times: counting the allocations the
// plug-in and the host make (n), failing allocation k of them (k and
// whether every later one fails too from the hash) with only the checks
// that hold whatever fails, then once more with memory and every check
// (nothing of the failure may stay behind). Only requests from the code of
// the listed libraries fail, never the fuzzer's own. Other inputs run once.
#ifdef FUZZ_FAIL_ALLOC
#include "tests/alloc_fail.h"

static inline void FuzzListCallers()
{
    AllocFailListCaller("dozuzozido");
    AllocFailListCaller("vurori");
}

// Inputs that ran with a failed allocation, and the requests that failed;
// printed at exit.
inline long long gFuzzFailRuns = 0, gFuzzFailedRequests = 0;

static inline void FuzzFailReport()
{
    fprintf(stderr, "fuzz: %lld inputs ran with failed allocations, %lld requests failed\n", gFuzzFailRuns,
            gFuzzFailedRequests);
}

static inline double FuzzFailFraction()
{
    const char *e = getenv("FUZZ_FAIL_ALLOC");
    double f = e ? atof(e) : 0.0;
    f = f > 0.0 ? (f < 1.0 ? f : 1.0) : 0.0;
    if (f > 0.0)
        atexit(FuzzFailReport);
    return f;
}
#else
static inline void FuzzListCallers() {}
#endif

template <class F> static inline void FuzzRunInput(const uint8_t *data, size_t size, F run)
{
#ifdef FUZZ_FAIL_ALLOC
    static const double Fraction = FuzzFailFraction();
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 1099511628211ull;
    if (Fraction > 0.0 && (double)(h % 1000003) < Fraction * 1000003.0)
    {
        long long n;
        {
            AllocFailScope count(0, false, true);
            run();
            n = count.Calls();
        }
        if (n > 0)
        {
            long long k = 1 + (long long)((h >> 24) % (uint64_t)n);
            gFuzzAllocFailing = true;
            {
                AllocFailScope fail(k, (h >> 23) & 1, true);
                run();
                gFuzzFailRuns++;
                gFuzzFailedRequests += fail.Failed();
            }
            gFuzzAllocFailing = false;
        }
    }
#else
    (void)data;
    (void)size;
#endif
    run();
}

#endif
