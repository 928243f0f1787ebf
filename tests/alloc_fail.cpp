// The failing allocator of alloc_fail.h.
//
// State: one pointer per thread to the active scope, in the executable's own
// initial-exec TLS (a fixed offset from the thread pointer: reading it
// allocates nothing, also on a thread's very first allocation). Nothing here
// allocates, locks or calls into anything that could.
#include "alloc_fail.h"

#include <errno.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ALLOC_FAIL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOC_FAIL_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#error "the failing allocator is not built for the thread sanitizer"
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#error "the failing allocator is not built for the thread or memory sanitizer"
#endif
#endif

#ifdef ALLOC_FAIL_ASAN
extern "C" void *__interceptor_malloc(size_t);
extern "C" void *__interceptor_calloc(size_t, size_t);
extern "C" void *__interceptor_realloc(void *, size_t);
extern "C" void *__interceptor_reallocarray(void *, size_t, size_t);
extern "C" void __interceptor_free(void *);
extern "C" void *__interceptor_memalign(size_t, size_t);
extern "C" void *__interceptor_aligned_alloc(size_t, size_t);
extern "C" int __interceptor_posix_memalign(void **, size_t, size_t);
extern "C" void *__interceptor_valloc(size_t);
extern "C" void *__interceptor_pvalloc(size_t);
#define REAL(f) __interceptor_##f
#else
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);
extern "C" void *__libc_memalign(size_t, size_t);
extern "C" void *__libc_valloc(size_t);
extern "C" void *__libc_pvalloc(size_t);
#define REAL(f) __libc_##f
#endif

namespace
{

struct State
{
    long long FailAt;
    bool FailAfter;
    long long Calls;
    long long Failed;
    size_t Watched[4];
    int WatchCount;
    bool WatchedFailed;
    AllocFailScope *Owner;
    bool ListedOnly;
};

// Code ranges of the listed callers, [Lo, Hi) each. Written only by
// AllocFailListCaller, outside any scope.
struct CodeRange
{
    uintptr_t Lo, Hi;
};
const int kMaxRanges = 16;
CodeRange gRanges[kMaxRanges];
int gRangeCount = 0;

inline bool Listed(const void *Caller)
{
    uintptr_t a = (uintptr_t)Caller;
    for (int i = 0; i < gRangeCount; i++)
        if (a >= gRanges[i].Lo && a < gRanges[i].Hi)
            return true;
    return false;
}

__thread State *tScope __attribute__((tls_model("initial-exec"))) = 0;

// Counts one request of Bytes bytes on this thread, made by code at
// Caller; true when it must fail.
inline bool Refuse(size_t Bytes, const void *Caller)
{
    State *s = tScope;
    if (!s || (s->ListedOnly && !Listed(Caller)))
        return false;
    long long n = ++s->Calls;
    if (s->FailAt <= 0 || n < s->FailAt || (n > s->FailAt && !s->FailAfter))
        return false;
    s->Failed++;
    for (int i = 0; i < s->WatchCount; i++)
        if (s->Watched[i] == Bytes)
            s->WatchedFailed = true;
    return true;
}

// n * size, or SIZE_MAX when it overflows (a request no allocator grants).
inline size_t Product(size_t n, size_t size)
{
    size_t r;
    return __builtin_mul_overflow(n, size, &r) ? SIZE_MAX : r;
}

void *RealAligned(size_t Align, size_t Bytes)
{
    return REAL(memalign)(Align, Bytes);
}

// One attempt of operator new: null when refused or when the real
// allocator has nothing.
void *NewAttempt(size_t Bytes, size_t Align, const void *Caller)
{
    if (Refuse(Bytes, Caller))
        return 0;
    return Align ? RealAligned(Align, Bytes ? Bytes : 1) : REAL(malloc)(Bytes ? Bytes : 1);
}

// The throwing forms: the new handler is asked until it gives up.
void *NewBytes(size_t Bytes, size_t Align, const void *Caller)
{
    for (;;)
    {
        if (void *p = NewAttempt(Bytes, Align, Caller))
            return p;
        std::new_handler h = std::get_new_handler();
        if (!h)
            throw std::bad_alloc();
        h();
    }
}

// The nothrow forms: the same without an exception of their own (one the
// new handler throws ends the attempts).
void *NewBytesNoThrow(size_t Bytes, size_t Align, const void *Caller) noexcept
{
    for (;;)
    {
        if (void *p = NewAttempt(Bytes, Align, Caller))
            return p;
        std::new_handler h = std::get_new_handler();
        if (!h)
            return 0;
        try
        {
            h();
        }
        catch (...)
        {
            return 0;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The listed callers

namespace
{

struct ListSearch
{
    const char *NamePart;
    bool Found;
};

int ListObject(struct dl_phdr_info *Info, size_t, void *Data)
{
    ListSearch *s = (ListSearch *)Data;
    if (!Info->dlpi_name || !strstr(Info->dlpi_name, s->NamePart))
        return 0;
    for (int i = 0; i < Info->dlpi_phnum; i++)
    {
        const ElfW(Phdr) &h = Info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || !(h.p_flags & PF_X) || gRangeCount >= kMaxRanges)
            continue;
        gRanges[gRangeCount].Lo = (uintptr_t)(Info->dlpi_addr + h.p_vaddr);
        gRanges[gRangeCount].Hi = gRanges[gRangeCount].Lo + h.p_memsz;
        gRangeCount++;
        s->Found = true;
    }
    return 0;
}

} // namespace

bool AllocFailListCaller(const char *NamePart)
{
    ListSearch s = {NamePart, false};
    dl_iterate_phdr(ListObject, &s);
    return s.Found;
}

// ---------------------------------------------------------------------------
// The scope

AllocFailScope::AllocFailScope(long long FailAt, bool FailAfter, bool ListedCallersOnly)
{
    static_assert(sizeof(State) <= 96, "state fits the scope's storage");
    State *s = new (Storage) State();
    s->FailAt = FailAt;
    s->FailAfter = FailAfter;
    s->Owner = this;
    s->ListedOnly = ListedCallersOnly;
    tScope = s;
}

AllocFailScope::~AllocFailScope()
{
    tScope = 0;
}

long long AllocFailScope::Calls() const
{
    return ((const State *)Storage)->Calls;
}

long long AllocFailScope::Failed() const
{
    return ((const State *)Storage)->Failed;
}

void AllocFailScope::Watch(size_t Bytes)
{
    State *s = (State *)Storage;
    if (s->WatchCount < 4)
        s->Watched[s->WatchCount++] = Bytes;
}

bool AllocFailScope::WatchedFailed() const
{
    return ((const State *)Storage)->WatchedFailed;
}

AllocFailScope *AllocFailScope::Current()
{
    return tScope ? tScope->Owner : 0;
}

// ---------------------------------------------------------------------------
// The C allocation functions

// Exported (the project builds with hidden visibility): the shared
// libraries and the runtimes must bind to these.
#define ALLOC_API __attribute__((visibility("default")))
// The code that asked: each allocation function is called directly by it.
#define RA __builtin_return_address(0)

extern "C" {

ALLOC_API void *malloc(size_t n)
{
    if (Refuse(n, RA))
        return 0;
    return REAL(malloc)(n);
}

ALLOC_API void *calloc(size_t n, size_t size)
{
    if (Refuse(Product(n, size), RA))
        return 0;
    return REAL(calloc)(n, size);
}

ALLOC_API void *realloc(void *p, size_t n)
{
    // realloc(p, 0) frees p; it is no allocation.
    if ((n || !p) && Refuse(n, RA))
        return 0;
    return REAL(realloc)(p, n);
}

ALLOC_API void *reallocarray(void *p, size_t n, size_t size)
{
    size_t bytes = Product(n, size);
    if (bytes == SIZE_MAX && n && size)
    {
        errno = ENOMEM;
        return 0;
    }
    if ((bytes || !p) && Refuse(bytes, RA))
        return 0;
    return REAL(realloc)(p, bytes);
}

ALLOC_API void free(void *p)
{
    REAL(free)(p);
}

ALLOC_API void *memalign(size_t align, size_t n)
{
    if (Refuse(n, RA))
        return 0;
    return RealAligned(align, n);
}

ALLOC_API void *aligned_alloc(size_t align, size_t n)
{
    if (Refuse(n, RA))
        return 0;
    return RealAligned(align, n);
}

ALLOC_API int posix_memalign(void **out, size_t align, size_t n)
{
    if (align < sizeof(void *) || (align & (align - 1)))
        return EINVAL;
    if (Refuse(n, RA))
        return ENOMEM;
    void *p = RealAligned(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

ALLOC_API void *valloc(size_t n)
{
    if (Refuse(n, RA))
        return 0;
    return REAL(valloc)(n);
}

ALLOC_API void *pvalloc(size_t n)
{
    if (Refuse(n, RA))
        return 0;
    return REAL(pvalloc)(n);
}

} // extern "C"

// ---------------------------------------------------------------------------
// operator new and delete, every form

ALLOC_API void *operator new(size_t n) { return NewBytes(n, 0, RA); }
ALLOC_API void *operator new[](size_t n) { return NewBytes(n, 0, RA); }
ALLOC_API void *operator new(size_t n, const std::nothrow_t &) noexcept { return NewBytesNoThrow(n, 0, RA); }
ALLOC_API void *operator new[](size_t n, const std::nothrow_t &) noexcept { return NewBytesNoThrow(n, 0, RA); }
ALLOC_API void *operator new(size_t n, std::align_val_t a) { return NewBytes(n, (size_t)a, RA); }
ALLOC_API void *operator new[](size_t n, std::align_val_t a) { return NewBytes(n, (size_t)a, RA); }
ALLOC_API void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return NewBytesNoThrow(n, (size_t)a, RA); }
ALLOC_API void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return NewBytesNoThrow(n, (size_t)a, RA); }

ALLOC_API void operator delete(void *p) noexcept { REAL(free)(p); }
ALLOC_API void operator delete[](void *p) noexcept { REAL(free)(p); }
ALLOC_API void operator delete(void *p, const std::nothrow_t &) noexcept { REAL(free)(p); }
ALLOC_API void operator delete[](void *p, const std::nothrow_t &) noexcept { REAL(free)(p); }
ALLOC_API void operator delete(void *p, size_t) noexcept { REAL(free)(p); }
ALLOC_API void operator delete[](void *p, size_t) noexcept { REAL(free)(p); }
ALLOC_API void operator delete(void *p, std::align_val_t) noexcept { REAL(free)(p); }
ALLOC_API void operator delete[](void *p, std::align_val_t) noexcept { REAL(free)(p); }
ALLOC_API void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { REAL(free)(p); }
ALLOC_API void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { REAL(free)(p); }
ALLOC_API void operator delete(void *p, size_t, std::align_val_t) noexcept { REAL(free)(p); }
ALLOC_API void operator delete[](void *p, size_t, std::align_val_t) noexcept { REAL(free)(p); }
