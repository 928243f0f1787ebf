// Glue between the stand-in host's source files; nothing here is exported.
#ifndef VURORI_HOSTINTERNAL_H
#define VURORI_HOSTINTERNAL_H

#include "host/TestHooks.h"

#include <pthread.h>

// True once after TestHook_FailNextCreate: the caller's Create must fail.
bool HostTakeFailCreate();

// Appends one record to the list TestHook_Draws returns.
void HostRecordDraw(const GDrawRecord &r);

// A pthread key whose destructor releases a thread's kept record at the
// thread's exit (initial-exec thread-locals have no destructor of their own).
// Made once for the process: a function-local static of the caller's.
struct ThreadReleaseKey
{
    pthread_key_t Key;
    bool Made;
};

inline ThreadReleaseKey MakeThreadReleaseKey(void (*Release)(void *))
{
    ThreadReleaseKey k;
    k.Made = pthread_key_create(&k.Key, Release) == 0;
    return k;
}

// Hands Record to Key for release at the thread's exit; false when the key
// or the thread's slot could not be had (the caller then keeps nothing).
inline bool KeyThreadRecord(const ThreadReleaseKey &Key, void *Record)
{
    return Key.Made && pthread_setspecific(Key.Key, Record) == 0;
}

#endif
