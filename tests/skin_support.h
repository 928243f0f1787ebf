// Helpers of the skin tests: the application object, surfaces filled with a
// canary, pixel reads.
//
// Pixels are handled as 0xAARRGGBB words, row by row, as GSurface::Get
// returns them.
#ifndef SKIN_SUPPORT_H
#define SKIN_SUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "host/Host.h"
#include "host/TestHooks.h"

// The process's application object. Made with box fonts on first use unless
// one exists already; it lives until the process ends.
inline GApp *SkinApp()
{
    if (!GApp::ObjInstance())
    {
        static GApp *Made = new GApp(true);
        (void)Made;
    }
    return GApp::ObjInstance();
}

// Sets every pixel of s to Fill (0xAARRGGBB).
inline void SkinFill(GSurface &s, COLOUR Fill)
{
    s.Colour(Fill, 32);
    s.Rectangle(0);
}

// The surface's pixels as 0xAARRGGBB, row by row.
inline std::vector<uint32_t> SkinPixels(GSurface &s)
{
    std::vector<uint32_t> p;
    p.reserve((size_t)s.X() * (size_t)std::max(s.Y(), 0));
    for (int y = 0; y < s.Y(); y++)
        for (int x = 0; x < s.X(); x++)
            p.push_back(s.Get(x, y));
    return p;
}

inline uint32_t SkinRgb(GSurface &s, int x, int y)
{
    return s.Get(x, y) & 0xFFFFFF;
}

// Largest per-channel distance between two 24-bit colours.
inline int SkinChannelDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int Shift = 0; Shift <= 16; Shift += 8)
        d = std::max(d, abs((int)((a >> Shift) & 0xFF) - (int)((b >> Shift) & 0xFF)));
    return d;
}

#endif
