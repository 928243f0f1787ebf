// DLinkList - doubly linked list of item pointers with one cursor.
//
// Cursor rules beyond the header: a delete that removes the node under the
// cursor moves the cursor to the follower (null at the end); a delete of any
// other node leaves the cursor on the node it was on. Inserting never moves
// the cursor.
//
// Nodes are carved from blocks that the list allocates for itself, each
// twice the size of the one before (16 nodes up to kMaxBlockNodes), instead
// of one allocation per node: a long list costs a few dozen allocations, and
// Empty releases the blocks without visiting the nodes. A deleted node goes
// to the list's spare chain and is reused by the next Insert; its block is
// released by Empty or the destructor.
#include "host/List.h"

#include <cstddef>
#include <cstdlib>
#include <new>

struct DLinkList::NodeBlock
{
    NodeBlock *Older;
    int Cap;   // nodes in the block
};

namespace
{

const int kFirstBlockNodes = 16;
const int kMaxBlockNodes = 4096;

} // namespace

DLinkList::DLinkList() : Head(0), Tail(0), Cur(0), Items(0), Blocks(0), Spare(0), Fresh(0), FreshEnd(0) {}

// Null when no memory can be had, even for a block of one node.
DLinkList::Node *DLinkList::NewNode()
{
    if (Spare)
    {
        Node *n = Spare;
        Spare = n->Next;
        return n;
    }
    if (Fresh == FreshEnd)
    {
        static_assert(sizeof(NodeBlock) % alignof(Node) == 0, "nodes follow the block header");
        int Cap = Blocks ? (Blocks->Cap < kMaxBlockNodes ? 2 * Blocks->Cap : kMaxBlockNodes) : kFirstBlockNodes;
        NodeBlock *b = (NodeBlock *)malloc(sizeof(NodeBlock) + sizeof(Node) * (size_t)Cap);
        if (!b)
        {
            Cap = 1;
            b = (NodeBlock *)malloc(sizeof(NodeBlock) + sizeof(Node));
            if (!b)
                return 0;
        }
        b->Older = Blocks;
        b->Cap = Cap;
        Blocks = b;
        Fresh = (Node *)(b + 1);
        FreshEnd = Fresh + Cap;
    }
    return Fresh++;
}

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
    n->Next = Spare;
    Spare = n;
    Items--;
}

bool DLinkList::InsertAt(void *p, int where)
{
    Node *n = NewNode();
    if (!n)
        return false;
    Node *before = (where < 0 || where >= Items) ? 0 : NodeAt(where);
    if (!before)
    {
        LinkLast(n, p);
    }
    else
    {
        n->Item = p;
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
    NodeBlock *b = Blocks;
    while (b)
    {
        NodeBlock *Older = b->Older;
        free(b);
        b = Older;
    }
    Blocks = 0;
    Spare = 0;
    Fresh = FreshEnd = 0;
    Head = Tail = Cur = 0;
    Items = 0;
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
    // Short lists (a path's few chains) sort in buffers on the stack.
    const int kStackItems = 32;
    void *Stack[2 * kStackItems];
    bool Heap = n > kStackItems;
    void **a = Heap ? new (std::nothrow) void *[(size_t)n] : Stack;
    void **b = Heap ? (a ? new (std::nothrow) void *[(size_t)n] : 0) : Stack + kStackItems;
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
    if (Heap)
    {
        delete[] a;
        delete[] b;
    }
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
