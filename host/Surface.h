// Drawing surfaces of the stand-in host.
//
// GDeviceContext carries the current colour and the size; GSurface adds pixel
// memory, row access and the one-pixel drawing operations; GMemDC is an
// off-screen surface that owns its memory.
//
// Pixel layout: rows top to bottom, Stride bytes apart (Stride >= the row's
// pixel bytes; a GMemDC pads rows to a multiple of 4 bytes). Depths:
//   32: bytes B, G, R, A (the little-endian storage of 0xAARRGGBB)
//   24: bytes B, G, R
//   16: one little-endian 5-6-5 word (R in the high bits)
//    8: one byte, the colour's low byte
// New pixel memory is zeroed. A surface without pixel memory reports 0 x 0 and
// every operation on it is a harmless no-op.
//
// Drawing origin: with origin (ox, oy), drawing at (x, y) lands on the pixel
// (x - ox, y - oy). It applies to Line, Rectangle, Box, Set and to text drawn
// with GDisplayString::Draw; row access, Get, Blit and the pixel memory are
// not shifted.
//
// Coordinates may be anything in the int range: the operations clip in
// 64-bit arithmetic and visit only the pixels that lie on the surface.
#ifndef HOST_SURFACE_H
#define HOST_SURFACE_H

#include <stdint.h>
#include <stddef.h>
#include "Export.h"
#include "Region.h"

class HOST_API GDeviceContext
{
protected:
    COLOUR Col32;       // current colour as 0xAARRGGBB
    int Width, Height;  // in pixels; 0 without pixel memory
    int Depth;          // bits per pixel, 8, 16, 24 or 32 (0 when unset)

public:
    GDeviceContext();
    virtual ~GDeviceContext();

    // Sets the current colour and returns the previous one (in the same form).
    // bits 24: c is 0x00RRGGBB and is drawn opaque; bits 32: c is 0xAARRGGBB
    // (any other value of bits is taken as 32).
    COLOUR Colour(unsigned long c, int bits);
    // The current colour as 0xAARRGGBB.
    COLOUR Colour() const { return Col32; }

    int X() const { return Width; }
    int Y() const { return Height; }
    int GetBits() const { return Depth; }
};

class HOST_API GSurface : public GDeviceContext
{
protected:
    uint8_t *Mem;       // first byte of row 0, or null
    int Stride;         // bytes from one row to the next
    bool OwnMem;        // Mem is released by this surface
    int OriginX, OriginY;

    void Release();
    // Stores the current colour at (x, y) in surface pixels (origin already
    // applied); the caller has clipped.
    void PutPixel(int x, int y);
    void HLine(int x1, int x2, int y);  // surface pixels, clipped here

public:
    GSurface();
    ~GSurface() override;

    GSurface(const GSurface &) = delete;
    GSurface &operator=(const GSurface &) = delete;

    // Makes the surface a view of caller memory (not owned). Refused (false,
    // surface left without memory) for a null pointer, a non-positive size, an
    // unsupported depth or a stride shorter than a row.
    bool Attach(uint8_t *mem, int w, int h, int bits, int stride);

    // Address of row y's first byte; null outside rows 0 .. Y() - 1 and on a
    // surface without memory.
    // Inline: fills ask for a row address once per pixel row.
    uint8_t *operator[](int y)
    {
        if (!Mem || y < 0 || y >= Height)
            return 0;
        return Mem + (size_t)y * (size_t)Stride;
    }
    int GetRowStep() const { return Stride; }

    // One-pixel line in the current colour, both ends included, clipped.
    void Line(int x1, int y1, int x2, int y2);
    // Fills r (null: the whole surface) in the current colour, clipped.
    void Rectangle(GRegion *r = 0);
    // One-pixel outline of r (null: the whole surface), clipped.
    void Box(GRegion *r = 0);
    // Sets one pixel in the current colour (origin applies), clipped.
    void Set(int x, int y);
    // Reads one pixel as 0xAARRGGBB (24-bit: alpha 0xFF; 16 and 8-bit: the
    // stored value). 0 outside the surface. Origin does not apply.
    COLOUR Get(int x, int y);
    // Copies src (or the part r of it; null: all of it) so that its top-left
    // lands at (x, y) here, replacing pixels; clipped to both surfaces. Depths
    // must match, else nothing is copied. Origin does not apply.
    void Blit(int x, int y, GSurface *src, GRegion *r = 0);

    void GetOrigin(int &x, int &y) const { x = OriginX; y = OriginY; }
    void SetOrigin(int x, int y) { OriginX = x; OriginY = y; }
};

class HOST_API GMemDC : public GSurface
{
public:
    // (0, 0, 0) makes an empty surface; any other size is Create(w, h, bits).
    GMemDC(int w = 0, int h = 0, int bits = 0);
    ~GMemDC() override;

    // Replaces the pixel memory by a zeroed w x h surface of the given depth.
    // False, leaving a surface without memory, for a non-positive size, an
    // unsupported depth, a size beyond the host's limit (kMaxPixels), or a
    // failed allocation. Flags and the last argument are accepted and unused.
    bool Create(int w, int h, int bits, int flags = 0, bool keep = false);

    // Largest surface a GMemDC makes, in pixels (w * h); larger requests fail.
    static const long long kMaxPixels = 1LL << 26;
};

#endif
