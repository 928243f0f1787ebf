// An allocator that fails on request, for the allocation-failure sweeps.
//
// Linked into a test executable, alloc_fail.cpp replaces malloc, calloc,
// realloc, reallocarray, aligned_alloc, posix_memalign, memalign, valloc,
// pvalloc and every form of operator new and delete (plain, array, nothrow,
// aligned, sized) for the whole process, the shared libraries and the C and
// C++ runtimes included. Outside an AllocFailScope every call goes straight
// to the real allocator and nothing is counted.
//
// While a scope is active on a thread, every allocation request of that
// thread (and only of that thread: GoogleTest's, the runtime's and other
// threads' requests are neither counted nor failed) counts as one call, in
// order from 1; a realloc to size 0 frees and does not count. Call number
// FailAt fails (and, with FailAfter, every call after it too): the C
// functions return null (posix_memalign ENOMEM, realloc keeps the old
// block), operator new throws std::bad_alloc after consulting the new
// handler, nothrow new returns null. FailAt 0 fails nothing: the scope only
// counts.
//
// Underneath: in the plain build the real allocator is glibc's (__libc_malloc
// and its siblings). Under AddressSanitizer, whose runtime owns malloc and
// defines it as a weak alias of its interceptor, the definitions here win
// at link time and call the interceptors (__interceptor_malloc ...), so
// every block is still an ASan block with its redzones, use-after-free and
// leak checks; only the check that new pairs with delete and new[] with
// delete[] is lost, as operator new and delete are plain malloc and free
// here.
#ifndef TESTS_ALLOC_FAIL_H
#define TESTS_ALLOC_FAIL_H

#include <stddef.h>

// Adds the code of every loaded object whose file name contains NamePart to
// the listed callers (see ListedCallersOnly); false when none is loaded.
// Call outside any scope (it allocates), after the object was loaded.
bool AllocFailListCaller(const char *NamePart);

class AllocFailScope
{
public:
    // Counts the calling thread's allocations from now on; call FailAt (1 is
    // the first) fails, and every later one with FailAfter. With
    // ListedCallersOnly only requests made directly by the code of a listed
    // object count (and fail): a caller of such a scope can then fail the
    // library it tests and not itself.
    explicit AllocFailScope(long long FailAt = 0, bool FailAfter = false, bool ListedCallersOnly = false);
    ~AllocFailScope();

    AllocFailScope(const AllocFailScope &) = delete;
    AllocFailScope &operator=(const AllocFailScope &) = delete;

    // Allocation calls of this thread since the scope began.
    long long Calls() const;
    // How many of them failed.
    long long Failed() const;
    // Whether a failed call asked for exactly Bytes bytes (calloc: count
    // times size) for some Bytes given to Watch: lets a test tell which
    // allocation failed (a surface's pixel memory, say).
    void Watch(size_t Bytes);
    bool WatchedFailed() const;
    // The scope of the calling thread, or null.
    static AllocFailScope *Current();

private:
    // The per-thread counting state (alloc_fail.cpp), kept in the scope so
    // that making a scope allocates nothing.
    alignas(8) unsigned char Storage[96];
};

#endif
