// DLinkList - doubly linked list of item pointers with one cursor.
//
// Cursor rules beyond the header: a delete that removes the item under the
// cursor moves the cursor to the follower (null at the end); a delete of any
// other item leaves the cursor on the item it was on. Inserting never moves
// the cursor off its item.
//
// Storage: the items lie in chunks, arrays of item pointers linked in order,
// each holding at least one item. Appending fills the last chunk and then
// starts one twice its size (kFirstChunkItems up to kMaxChunkItems), so a
// long list costs one allocation per thousand items and 8 bytes an item, and
// a walk reads the pointers in array order. Inserting into a full chunk
// splits it in two halves; a chunk left empty by a delete is released.
// Finding a position walks the chunks from the nearer end (about Items /
// kMaxChunkItems of them at most); an insert or delete inside a chunk moves
// at most kMaxChunkItems pointers.
#include "host/List.h"
#include "HostInternal.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <pthread.h>

namespace
{

const int kFirstChunkItems = 16;
const int kMaxChunkItems = 1024;

// Chunks of kMaxChunkItems that lists release stay with their thread, up to
// kKeepChunkBytes in all (about two million items), for the next long list:
// the allocator would otherwise hand a long list's memory back to the
// system and the next one take every page afresh. Released at thread exit,
// or once the thread made kKeepIdleRuns smaller chunks (those of short
// lists) without taking or giving back a full one: a thread that made one
// long list among many short ones does not hold that memory for good.
const size_t kKeepChunkBytes = (size_t)16 << 20;
const unsigned kKeepIdleRuns = 1024;

// A thread's spare chunks. Trivially destructible on purpose: a thread_local
// with a destructor registers it with the C++ runtime on the thread's first
// use, and glibc aborts the process when that registration cannot allocate.
// The chunks are released at thread exit through a pthread key instead,
// whose value is set when the thread keeps its first chunk; a thread whose
// key cannot be set (no key, or no memory for its slot) keeps nothing.
// (The main thread's chunks are not released at exit: the process ends.)
// The initial-exec model keeps the record in the static thread-local block:
// a library loaded with dlopen (a style plug-in that links this one, say)
// would otherwise have its block allocated on a thread's first use, and
// glibc aborts when that allocation fails.
struct SpareChunks
{
    void *Head;      // linked through the first word
    size_t Bytes;
    unsigned Idle;   // smaller chunks made since a full one was taken or given back
    bool Keyed;      // the thread's key holds this record

    void FreeAll()
    {
        while (Head)
        {
            void *Next = *(void **)Head;
            free(Head);
            Head = Next;
        }
        Bytes = 0;
        Idle = 0;
    }
};

thread_local SpareChunks tSpareChunks __attribute__((tls_model("initial-exec"))) = {0, 0, 0, false};

void ReleaseSpareChunks(void *Record)
{
    SpareChunks *t = (SpareChunks *)Record;
    t->FreeAll();
    t->Keyed = false;
}

// True when the thread's chunks will be released at its exit.
bool KeySpareChunks(SpareChunks &t)
{
    if (t.Keyed)
        return true;
    static const ThreadReleaseKey Key = MakeThreadReleaseKey(ReleaseSpareChunks);
    if (!KeyThreadRecord(Key, &t))
        return false;
    t.Keyed = true;
    return true;
}

} // namespace

DLinkList::DLinkList() : Head(0), Tail(0), Cur(0), CurAt(0), Items(0) {}

DLinkList::~DLinkList()
{
    Empty();
}

// A chunk with room for Cap items, or failing that for Need; Got is the room
// it has. Null when not even that can be had.
static void *NewRun(size_t Header, int Cap, int Need, int &Got)
{
    Got = Cap;
    SpareChunks &t = tSpareChunks;
    if (t.Head)
    {
        if (Cap == kMaxChunkItems)
        {
            void *m = t.Head;
            t.Head = *(void **)m;
            t.Bytes -= Header + sizeof(void *) * (size_t)kMaxChunkItems;
            t.Idle = 0;
            return m;
        }
        if (++t.Idle >= kKeepIdleRuns)
            t.FreeAll();
    }
    void *m = malloc(Header + sizeof(void *) * (size_t)Cap);
    if (!m && Need < Cap)
    {
        Got = Need;
        m = malloc(Header + sizeof(void *) * (size_t)Need);
    }
    return m;
}

// Releases a chunk of Cap items: to the thread's spare chunks when it is
// full-sized and they have room.
static void FreeRun(void *m, size_t Header, int Cap)
{
    const size_t Bytes = Header + sizeof(void *) * (size_t)kMaxChunkItems;
    SpareChunks &t = tSpareChunks;
    if (Cap == kMaxChunkItems && t.Bytes + Bytes <= kKeepChunkBytes && KeySpareChunks(t))
    {
        *(void **)m = t.Head;
        t.Head = m;
        t.Bytes += Bytes;
        t.Idle = 0;
        return;
    }
    free(m);
}

bool DLinkList::Locate(int i, Chunk *&c, int &k) const
{
    if (i < 0 || i >= Items)
        return false;
    if (i < Items / 2)
    {
        c = Head;
        while (i >= c->Count)
        {
            i -= c->Count;
            c = c->Next;
        }
        k = i;
    }
    else
    {
        int r = Items - 1 - i;   // position counted from the end
        c = Tail;
        while (r >= c->Count)
        {
            r -= c->Count;
            c = c->Prev;
        }
        k = c->Count - 1 - r;
    }
    return true;
}

bool DLinkList::Find(void *p, Chunk *&c, int &k) const
{
    for (Chunk *r = Head; r; r = r->Next)
    {
        void **It = r->Item();
        for (int i = 0; i < r->Count; i++)
        {
            if (It[i] == p)
            {
                c = r;
                k = i;
                return true;
            }
        }
    }
    return false;
}

void DLinkList::RemoveAt(Chunk *c, int k)
{
    void **It = c->Item();
    memmove(It + k, It + k + 1, sizeof(void *) * (size_t)(c->Count - k - 1));
    c->Count--;
    Items--;
    if (Cur == c)
    {
        if (CurAt > k)
            CurAt--;
        else if (CurAt == k && k == c->Count)
        {
            Cur = c->Next;
            CurAt = 0;
        }
    }
    if (c->Count == 0)
    {
        if (c->Prev)
            c->Prev->Next = c->Next;
        else
            Head = c->Next;
        if (c->Next)
            c->Next->Prev = c->Prev;
        else
            Tail = c->Prev;
        FreeRun(c, sizeof(Chunk), c->Cap);
    }
}

bool DLinkList::InsertAt(void *p, int where)
{
    Chunk *c;
    int k;
    if (!Locate(where, c, k))
    {
        // Append: into the last chunk's room, or a new chunk after it.
        c = Tail;
        if (!c || c->Count == c->Cap)
        {
            int Cap = c ? std::min(2 * c->Cap, kMaxChunkItems) : kFirstChunkItems;
            Chunk *n = (Chunk *)NewRun(sizeof(Chunk), Cap, 1, Cap);
            if (!n)
                return false;
            n->Cap = Cap;
            n->Count = 0;
            n->Prev = Tail;
            n->Next = 0;
            if (Tail)
                Tail->Next = n;
            else
                Head = n;
            Tail = n;
            c = n;
        }
        c->Item()[c->Count++] = p;
        Items++;
        return true;
    }
    if (c->Count == c->Cap)
    {
        if (c->Count == 1)
        {
            // A full chunk of one (made when memory was short): p gets a
            // chunk of its own before it.
            int Cap;
            Chunk *n = (Chunk *)NewRun(sizeof(Chunk), 1, 1, Cap);
            if (!n)
                return false;
            n->Cap = Cap;
            n->Count = 1;
            n->Item()[0] = p;
            n->Next = c;
            n->Prev = c->Prev;
            if (c->Prev)
                c->Prev->Next = n;
            else
                Head = n;
            c->Prev = n;
            Items++;
            return true;
        }
        // Split: the upper half moves to a new chunk after c.
        const int h = c->Count / 2, Moved = c->Count - h;
        int Cap;
        Chunk *n = (Chunk *)NewRun(sizeof(Chunk), c->Cap, Moved, Cap);
        if (!n)
            return false;
        n->Cap = Cap;
        memcpy(n->Item(), c->Item() + h, sizeof(void *) * (size_t)Moved);
        n->Count = Moved;
        c->Count = h;
        n->Prev = c;
        n->Next = c->Next;
        if (c->Next)
            c->Next->Prev = n;
        else
            Tail = n;
        c->Next = n;
        if (Cur == c && CurAt >= h)
        {
            Cur = n;
            CurAt -= h;
        }
        if (k >= h)
        {
            c = n;
            k -= h;
        }
    }
    void **It = c->Item();
    memmove(It + k + 1, It + k, sizeof(void *) * (size_t)(c->Count - k));
    It[k] = p;
    c->Count++;
    if (Cur == c && CurAt >= k)
        CurAt++;
    Items++;
    return true;
}

bool DLinkList::Delete(void *p)
{
    Chunk *c;
    int k;
    if (!Find(p, c, k))
        return false;
    RemoveAt(c, k);
    return true;
}

bool DLinkList::Delete(int i)
{
    Chunk *c;
    int k;
    if (!Locate(i, c, k))
        return false;
    RemoveAt(c, k);
    return true;
}

bool DLinkList::Delete()
{
    if (!Cur)
        return false;
    RemoveAt(Cur, CurAt);
    return true;
}

void DLinkList::Empty()
{
    Chunk *c = Head;
    while (c)
    {
        Chunk *Next = c->Next;
        FreeRun(c, sizeof(Chunk), c->Cap);
        c = Next;
    }
    Head = Tail = Cur = 0;
    CurAt = 0;
    Items = 0;
}

// Outside the list the cursor becomes null.
void *DLinkList::ItemAt(int i)
{
    Chunk *c;
    int k;
    if (Locate(i, c, k))
    {
        Cur = c;
        CurAt = k;
    }
    else
        Cur = 0;
    return Current();
}

int DLinkList::IndexOf(void *p) const
{
    int i = 0;
    for (Chunk *r = Head; r; r = r->Next)
    {
        void **It = r->Item();
        for (int k = 0; k < r->Count; k++, i++)
            if (It[k] == p)
                return i;
    }
    return -1;
}

// Sorting
//
// Both sorts below are the same bottom-up merge: runs of Width items from the
// front are merged pairwise, Width doubling each pass. A merge asks
// Cmp(earlier, later) and takes the later item first only when that is
// positive, so items the comparison does not separate keep their order; a
// comparison that answers positive both ways for equal keys leaves those
// items in whatever order the merges make of it.
//
// The array form moves item pointers between two buffers and then writes
// them back into the chunks in list order. It also copies a pair of runs
// whole when they are already in order (Cmp(last of the first, first of the
// second) <= 0), which gives the same result as merging them. When the
// buffers cannot be allocated the chunks are merged in place instead.

namespace
{

typedef DLinkList::CompareFn CompareFn;

void MergeRuns(void **src, void **dst, long long lo, long long mid, long long hi, CompareFn Cmp, void *Ctx)
{
    if (mid >= hi || Cmp(src[mid - 1], src[mid], Ctx) <= 0)
    {
        for (long long k = lo; k < hi; k++)
            dst[k] = src[k];
        return;
    }
    long long i = lo, j = mid, k = lo;
    while (i < mid && j < hi)
        dst[k++] = Cmp(src[i], src[j], Ctx) > 0 ? src[j++] : src[i++];
    while (i < mid)
        dst[k++] = src[i++];
    while (j < hi)
        dst[k++] = src[j++];
}

} // namespace

void DLinkList::Sort(CompareFn Cmp, void *Ctx)
{
    Cur = 0;
    if (!Cmp || Items < 2)
        return;
    const long long n = Items;
    // Short lists (a path's few chains) sort in buffers on the stack.
    const int kStackItems = 32;
    void *Stack[2 * kStackItems];
    bool Heap = n > kStackItems;
    void **a = Heap ? new (std::nothrow) void *[(size_t)n] : Stack;
    void **b = Heap ? (a ? new (std::nothrow) void *[(size_t)n] : 0) : Stack + kStackItems;
    if (!b)
    {
        delete[] a;
        SortInPlace(Cmp, Ctx);
        return;
    }
    long long i = 0;
    for (Chunk *r = Head; r; r = r->Next)
        for (int k = 0; k < r->Count; k++)
            a[i++] = r->Item()[k];
    for (long long width = 1; width < n; width *= 2)
    {
        for (long long lo = 0; lo < n; lo += 2 * width)
        {
            long long mid = lo + width < n ? lo + width : n;
            long long hi = lo + 2 * width < n ? lo + 2 * width : n;
            MergeRuns(a, b, lo, mid, hi, Cmp, Ctx);
        }
        void **t = a;
        a = b;
        b = t;
    }
    i = 0;
    for (Chunk *r = Head; r; r = r->Next)
        for (int k = 0; k < r->Count; k++)
            r->Item()[k] = a[i++];
    if (Heap)
    {
        delete[] a;
        delete[] b;
    }
}

// A position in the chunks, for the standard library's merge: the item at k
// of chunk c, or past the end when c is null. Hidden, so that the standard
// library's functions made for it are not exported with the list.
struct __attribute__((visibility("hidden"))) DLinkList::Pos
{
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef void *value_type;
    typedef std::ptrdiff_t difference_type;
    typedef void **pointer;
    typedef void *&reference;

    DLinkList *L;
    Chunk *c;
    int k;

    reference operator*() const { return c->Item()[k]; }
    Pos &operator++()
    {
        if (++k == c->Count)
        {
            c = c->Next;
            k = 0;
        }
        return *this;
    }
    Pos operator++(int)
    {
        Pos t = *this;
        ++*this;
        return t;
    }
    Pos &operator--()
    {
        if (!c)
        {
            c = L->Tail;
            k = c->Count - 1;
        }
        else if (k-- == 0)
        {
            c = c->Prev;
            k = c->Count - 1;
        }
        return *this;
    }
    Pos operator--(int)
    {
        Pos t = *this;
        --*this;
        return t;
    }
    bool operator==(const Pos &o) const { return c == o.c && k == o.k; }
    bool operator!=(const Pos &o) const { return !(*this == o); }
};

// The same bottom-up merge on the chunks themselves, each pair of runs
// merged in place (rotations when the library's merge finds no buffer either):
// O(n log^2 n) at worst, no memory of its own.
void DLinkList::SortInPlace(CompareFn Cmp, void *Ctx)
{
    // The later item goes first only when Cmp(earlier, later) > 0.
    auto Before = [Cmp, Ctx](void *Later, void *Earlier) { return Cmp(Earlier, Later, Ctx) > 0; };
    const Pos End = {this, 0, 0};
    for (long long Width = 1; Width < Items; Width *= 2)
    {
        Pos Lo = {this, Head, 0};
        while (Lo != End)
        {
            Pos Mid = Lo;
            for (long long k = 0; k < Width && Mid != End; k++)
                ++Mid;
            if (Mid == End)
                break;
            Pos Hi = Mid;
            for (long long k = 0; k < Width && Hi != End; k++)
                ++Hi;
            std::inplace_merge(Lo, Mid, Hi, Before);
            Lo = Hi;
        }
    }
}
