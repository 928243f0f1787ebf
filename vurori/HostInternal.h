// Glue between the stand-in host's source files; nothing here is exported.
#ifndef VURORI_HOSTINTERNAL_H
#define VURORI_HOSTINTERNAL_H

#include "host/TestHooks.h"

// True once after TestHook_FailNextCreate: the caller's Create must fail.
bool HostTakeFailCreate();

// Appends one record to the list TestHook_Draws returns.
void HostRecordDraw(const GDrawRecord &r);

#endif
