// DLinkList - the host's doubly linked list of untyped item pointers, with one
// cursor; List<T> is its typed face. Its items are kept in linked chunks of
// consecutive item pointers (see List.cpp).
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
    // A chunk of consecutive items, Count of them (at least 1) in an array
    // of Cap after the header; the chunks linked in order hold the list.
    struct Chunk
    {
        Chunk *Prev, *Next;
        int Count, Cap;
        void **Item() { return (void **)(this + 1); }
    };
    struct Pos;
    Chunk *Head, *Tail;
    Chunk *Cur;   // the cursor's chunk, null when the cursor is null
    int CurAt;    // the cursor's item in Cur
    int Items;

    // Chunk and index of position i; false outside the list.
    bool Locate(int i, Chunk *&c, int &k) const;
    // Chunk and index of the first item p; false when p is not in the list.
    bool Find(void *p, Chunk *&c, int &k) const;
    void RemoveAt(Chunk *c, int k);
    bool InsertAt(void *p, int where);
    void SortInPlace(CompareFn Cmp, void *Ctx);  // Sort without extra memory

public:
    DLinkList();
    virtual ~DLinkList();

    DLinkList(const DLinkList &) = delete;
    DLinkList &operator=(const DLinkList &) = delete;

    int GetItems() const { return Items; }

    // Inserts p before position where; where -1 (or past the end) appends.
    // False (nothing changed) when memory cannot be had. Appending into the
    // last chunk's room is inline (paths append an item per segment); the
    // rest is out of line.
    bool Insert(void *p, int where = -1)
    {
        Chunk *t = Tail;
        if (where >= 0 || !t || t->Count == t->Cap)
            return InsertAt(p, where);
        t->Item()[t->Count++] = p;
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
        CurAt = 0;
        return Current();
    }
    void *Last()
    {
        Cur = Tail;
        CurAt = Tail ? Tail->Count - 1 : 0;
        return Current();
    }
    void *Next()
    {
        if (Cur && ++CurAt == Cur->Count)
        {
            Cur = Cur->Next;
            CurAt = 0;
        }
        return Current();
    }
    void *Prev()
    {
        if (Cur && CurAt-- == 0)
        {
            Cur = Cur->Prev;
            CurAt = Cur ? Cur->Count - 1 : 0;
        }
        return Current();
    }
    void *Current() const { return Cur ? Cur->Item()[CurAt] : 0; }
    // Item at position i (the cursor moves there); null outside the list.
    void *ItemAt(int i);
    // Position of p, or -1.
    int IndexOf(void *p) const;
    bool HasItem(void *p) const { return IndexOf(p) >= 0; }

    // Stable merge sort into ascending order: an item is placed after another
    // when Cmp(item, other, Ctx) > 0. O(n log n); the cursor becomes null.
    void Sort(CompareFn Cmp, void *Ctx);

    // A walk by runs of consecutive items, without the cursor: Items[0 ..
    // Count - 1] are the next Count items of the list (in list order also
    // when the walk goes backward). FirstRun and LastRun start at either
    // end, NextRun and PrevRun step on; each is false, with Count 0, past
    // the end (and on an empty list). The cursor neither moves nor matters;
    // the list must not change during the walk (writing an item in place
    // through Items is fine). For long lists, where the cursor's state costs
    // as much as the visit: a run is up to a thousand items.
    struct Run
    {
        void **Items;
        int Count;
        const void *At;   // the walk's place in the list
    };
    bool FirstRun(Run &r) const { return SetRun(r, Head); }
    bool LastRun(Run &r) const { return SetRun(r, Tail); }
    bool NextRun(Run &r) const { return SetRun(r, r.At ? ((const Chunk *)r.At)->Next : 0); }
    bool PrevRun(Run &r) const { return SetRun(r, r.At ? ((const Chunk *)r.At)->Prev : 0); }

private:
    static bool SetRun(Run &r, Chunk *c)
    {
        r.At = c;
        r.Items = c ? c->Item() : 0;
        r.Count = c ? c->Count : 0;
        return c != 0;
    }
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
