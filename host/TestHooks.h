// Test hooks of the stand-in host. Not part of the host contract: tests and
// tools use them to provoke failures and to see what was asked of the host.
#ifndef HOST_TESTHOOKS_H
#define HOST_TESTHOOKS_H

#include <vector>
#include <string>
#include "Export.h"
#include "Region.h"

class GSurface;
class GDisplayString;

struct GAssertRecord
{
    std::string Test;
    std::string File;
    int Line;
};

struct GDrawRecord
{
    GDisplayString *Str;
    GSurface *Surface;
    int x, y;
    COLOUR Fore, Back;      // 0x00RRGGBB
    bool Transparent;
    bool HasClip;
    GRegion Clip;           // valid when HasClip
};

// The next GMemDC::Create (only that one) fails.
HOST_API void TestHook_FailNextCreate();
// Frees the pixel memory the calling thread keeps from the last off-screen
// surface it released, so that its next GMemDC::Create allocates.
HOST_API void TestHook_DropSpareSurface();
// While on, GdcDevice::GetInst yields null.
HOST_API void TestHook_NoDevice(bool on);
// Sets system colour i (0 .. 20); ResetSysColours restores the defaults.
HOST_API void TestHook_SetSysColour(int i, COLOUR c);
HOST_API void TestHook_ResetSysColours();
// While on, _kiv_assert records but prints nothing.
HOST_API void TestHook_QuietAsserts(bool on);
// The failed checks reported since the last clear.
HOST_API const std::vector<GAssertRecord> &TestHook_Asserts();
HOST_API void TestHook_ClearAsserts();
// The GDisplayString::Draw calls since the last clear.
HOST_API const std::vector<GDrawRecord> &TestHook_Draws();
HOST_API void TestHook_ClearDraws();

#endif
