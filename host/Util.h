// Host utilities: system colours, assertion reports, the graphics device.
#ifndef HOST_UTIL_H
#define HOST_UTIL_H

#include <stdint.h>
#include "Export.h"

// System colour i as 0x00RRGGBB; 0 for an index outside the table. The
// default table has 21 entries (colour 6 is 0x808080, 7 is 0xD8D8D8, 9 is
// 0xFFFFFF).
HOST_API COLOUR KivColour(int i);

// Consistency check. When b is false, reports the test text, the file and the
// line on stderr ("Assert failed: <test> (<file>:<line>)") and appends the
// report to the assertion record (TestHooks.h). Always returns.
HOST_API void _kiv_assert(bool b, const char *test, const char *file, int line);

// The graphics device: owner of the divide-by-255 table.
class HOST_API GdcDevice
{
    uint8_t *Div255;

    GdcDevice();

public:
    ~GdcDevice();

    // The process's device, or null (see TestHook_NoDevice).
    static GdcDevice *GetInst();

    // 255 * 255 + 1 bytes; entry n is n / 255, truncated.
    uint8_t *GetDiv255() { return Div255; }
};

#endif
