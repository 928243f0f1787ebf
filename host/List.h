// DLinkList - the host's doubly linked list of untyped item pointers, with one
// cursor; List<T> is its typed face.
//
// Lists never destroy their items unless told to (List<T>::DeleteObjects).
// Cursor: First, Last, Next, Prev and ItemAt move it; Current reads it; it is
// null past either end. Positions count from 0.
#ifndef HOST_LIST_H
#define HOST_LIST_H

#include "Export.h"

class HOST_API DLinkList
{
public:
    // Comparison for Sort: positive when a belongs after b. Ctx is passed
    // through unchanged.
    typedef int (*CompareFn)(void *a, void *b, void *Ctx);

private:
    struct Node
    {
        Node *Prev, *Next;
        void *Item;
    };
    struct NodeBlock;
    Node *Head, *Tail;
    Node *Cur;
    int Items;
    NodeBlock *Blocks;  // storage of this list's nodes, released by Empty
    Node *Spare;        // unlinked nodes, reused by Insert
    // Nodes of the newest block not handed out yet: [Fresh, FreshEnd).
    Node *Fresh, *FreshEnd;

    Node *NodeAt(int i) const;
    Node *Find(void *p) const;
    Node *NewNode();
    void Unlink(Node *n);
    void SortLinks(CompareFn Cmp, void *Ctx);  // Sort without extra memory
    bool InsertAt(void *p, int where);
    // Links n, holding p, after the last node.
    void LinkLast(Node *n, void *p)
    {
        n->Item = p;
        n->Prev = Tail;
        n->Next = 0;
        if (Tail)
            Tail->Next = n;
        else
            Head = n;
        Tail = n;
    }

public:
    DLinkList();
    virtual ~DLinkList();

    DLinkList(const DLinkList &) = delete;
    DLinkList &operator=(const DLinkList &) = delete;

    int GetItems() const { return Items; }

    // Inserts p before position where; where -1 (or past the end) appends.
    // False when the node cannot be allocated. Appending takes a fresh node
    // inline (paths append a node per segment); the rest is out of line.
    bool Insert(void *p, int where = -1)
    {
        if (where >= 0 || Spare || Fresh == FreshEnd)
            return InsertAt(p, where);
        LinkLast(Fresh++, p);
        Items++;
        return true;
    }
    // Unlinks the first node holding p. If it held the cursor, the cursor
    // moves to the follower. False when p is not in the list.
    bool Delete(void *p);
    // Unlinks the item at position i; false (nothing changed) outside the list.
    bool Delete(int i);
    // Unlinks the item at the cursor; the cursor moves to the follower.
    bool Delete();
    // Unlinks every item (items are not destroyed); the cursor becomes null.
    void Empty();

    // The cursor walks are inline: a path walks its segments several times
    // per flattening.
    void *First()
    {
        Cur = Head;
        return Current();
    }
    void *Last()
    {
        Cur = Tail;
        return Current();
    }
    void *Next()
    {
        if (Cur)
            Cur = Cur->Next;
        return Current();
    }
    void *Prev()
    {
        if (Cur)
            Cur = Cur->Prev;
        return Current();
    }
    void *Current() const { return Cur ? Cur->Item : 0; }
    // Item at position i (the cursor moves there); null outside the list.
    void *ItemAt(int i);
    // Position of p, or -1.
    int IndexOf(void *p) const;
    bool HasItem(void *p) const { return Find(p) != 0; }

    // Stable merge sort into ascending order: an item is placed after another
    // when Cmp(item, other, Ctx) > 0. O(n log n); the cursor becomes null.
    void Sort(CompareFn Cmp, void *Ctx);
};

template <class T>
class List : public DLinkList
{
public:
    typedef int (*TypedCompareFn)(T *a, T *b, int data);

private:
    // Calls the typed comparison through its own type (no cast of the
    // function pointer).
    struct SortCtx
    {
        TypedCompareFn Cmp;
        int Data;
    };
    static int Thunk(void *a, void *b, void *ctx)
    {
        SortCtx *c = (SortCtx *)ctx;
        return c->Cmp((T *)a, (T *)b, c->Data);
    }

public:
    bool Insert(T *p, int where = -1) { return DLinkList::Insert((void *)p, where); }
    bool Delete(T *p) { return DLinkList::Delete((void *)p); }
    bool Delete(int i) { return DLinkList::Delete(i); }
    bool Delete() { return DLinkList::Delete(); }

    T *First() { return (T *)DLinkList::First(); }
    T *Last() { return (T *)DLinkList::Last(); }
    T *Next() { return (T *)DLinkList::Next(); }
    T *Prev() { return (T *)DLinkList::Prev(); }
    T *Current() const { return (T *)DLinkList::Current(); }
    T *ItemAt(int i) { return (T *)DLinkList::ItemAt(i); }
    T *operator[](int i) { return ItemAt(i); }
    int IndexOf(T *p) const { return DLinkList::IndexOf((void *)p); }
    bool HasItem(T *p) const { return DLinkList::HasItem((void *)p); }

    // Ascending: an item is placed after another when Cmp(item, other, data)
    // is positive. Stable.
    void Sort(TypedCompareFn Cmp, int data)
    {
        SortCtx c = {Cmp, data};
        DLinkList::Sort(&List::Thunk, &c);
    }

    // Unlinks and destroys every item.
    void DeleteObjects()
    {
        for (T *p = First(); p; p = Next())
            delete p;
        Empty();
    }
};

#endif
