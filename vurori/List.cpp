// DLinkList - doubly linked list of item pointers with one cursor.
//
// Cursor rules beyond the header: a delete that removes the node under the
// cursor moves the cursor to the follower (null at the end); a delete of any
// other node leaves the cursor on the node it was on. Inserting never moves
// the cursor.
#include "host/List.h"

#include <cstddef>
#include <new>

DLinkList::DLinkList() : Head(0), Tail(0), Cur(0), Items(0) {}

DLinkList::~DLinkList()
{
    Empty();
}

DLinkList::Node *DLinkList::NodeAt(int i) const
{
    if (i < 0 || i >= Items)
        return 0;
    Node *n;
    if (i < Items / 2)
    {
        n = Head;
        while (i-- > 0)
            n = n->Next;
    }
    else
    {
        n = Tail;
        for (int k = Items - 1; k > i; k--)
            n = n->Prev;
    }
    return n;
}

DLinkList::Node *DLinkList::Find(void *p) const
{
    for (Node *n = Head; n; n = n->Next)
        if (n->Item == p)
            return n;
    return 0;
}

void DLinkList::Unlink(Node *n)
{
    if (Cur == n)
        Cur = n->Next;
    if (n->Prev)
        n->Prev->Next = n->Next;
    else
        Head = n->Next;
    if (n->Next)
        n->Next->Prev = n->Prev;
    else
        Tail = n->Prev;
    delete n;
    Items--;
}

bool DLinkList::Insert(void *p, int where)
{
    Node *n = new (std::nothrow) Node;
    if (!n)
        return false;
    n->Item = p;
    Node *before = (where < 0 || where >= Items) ? 0 : NodeAt(where);
    if (!before)
    {
        n->Prev = Tail;
        n->Next = 0;
        if (Tail)
            Tail->Next = n;
        else
            Head = n;
        Tail = n;
    }
    else
    {
        n->Prev = before->Prev;
        n->Next = before;
        if (before->Prev)
            before->Prev->Next = n;
        else
            Head = n;
        before->Prev = n;
    }
    Items++;
    return true;
}

bool DLinkList::Delete(void *p)
{
    Node *n = Find(p);
    if (!n)
        return false;
    Unlink(n);
    return true;
}

bool DLinkList::Delete(int i)
{
    Node *n = NodeAt(i);
    if (!n)
        return false;
    Unlink(n);
    return true;
}

bool DLinkList::Delete()
{
    if (!Cur)
        return false;
    Unlink(Cur);
    return true;
}

void DLinkList::Empty()
{
    Node *n = Head;
    while (n)
    {
        Node *next = n->Next;
        delete n;
        n = next;
    }
    Head = Tail = Cur = 0;
    Items = 0;
}

void *DLinkList::First()
{
    Cur = Head;
    return Current();
}

void *DLinkList::Last()
{
    Cur = Tail;
    return Current();
}

void *DLinkList::Next()
{
    if (Cur)
        Cur = Cur->Next;
    return Current();
}

void *DLinkList::Prev()
{
    if (Cur)
        Cur = Cur->Prev;
    return Current();
}

// Outside the list the cursor becomes null.
void *DLinkList::ItemAt(int i)
{
    Cur = NodeAt(i);
    return Current();
}

int DLinkList::IndexOf(void *p) const
{
    int i = 0;
    for (Node *n = Head; n; n = n->Next, i++)
        if (n->Item == p)
            return i;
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
// them back into the nodes in list order: the nodes keep their places in
// memory, so later walks stay cache-friendly. It also copies a pair of runs
// whole when they are already in order (Cmp(last of the first, first of the
// second) <= 0), which gives the same result as merging them. When the
// buffers cannot be allocated the links themselves are merged instead.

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
    void **a = new (std::nothrow) void *[(size_t)n];
    void **b = a ? new (std::nothrow) void *[(size_t)n] : 0;
    if (!b)
    {
        delete[] a;
        SortLinks(Cmp, Ctx);
        return;
    }
    long long i = 0;
    for (Node *p = Head; p; p = p->Next)
        a[i++] = p->Item;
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
    for (Node *p = Head; p; p = p->Next)
        p->Item = a[i++];
    delete[] a;
    delete[] b;
}

void DLinkList::SortLinks(CompareFn Cmp, void *Ctx)
{
    for (long long size = 1;; size *= 2)
    {
        Node *p = Head;
        Node *head = 0, *tail = 0;
        int merges = 0;
        while (p)
        {
            merges++;
            Node *q = p;
            long long psize = 0;
            for (long long k = 0; k < size && q; k++)
            {
                psize++;
                q = q->Next;
            }
            long long qsize = size;
            while (psize > 0 || (qsize > 0 && q))
            {
                Node *e;
                if (psize == 0)
                {
                    e = q; q = q->Next; qsize--;
                }
                else if (qsize == 0 || !q || Cmp(p->Item, q->Item, Ctx) <= 0)
                {
                    e = p; p = p->Next; psize--;
                }
                else
                {
                    e = q; q = q->Next; qsize--;
                }
                e->Prev = tail;
                if (tail)
                    tail->Next = e;
                else
                    head = e;
                tail = e;
            }
            p = q;
        }
        tail->Next = 0;
        Head = head;
        Tail = tail;
        if (merges <= 1)
            return;
    }
}
