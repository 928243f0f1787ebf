// GuardSurface - a host surface over memory that ends (or starts) flush
// against an inaccessible page, with a checked pattern in its row padding.
//
// Layout of the mapping, in bytes, one page = P:
//
//   FlushEnd:    [ no access, P ][ slack ][ row 0 ][pad][ row 1 ][pad] .. [ row h-1 ][ no access, P ]
//   FlushStart:  [ no access, P ][ row 0 ][pad][ row 1 ][pad] .. [ row h-1 ][ slack ][ no access, P ]
//
// A row holds w pixels of bits / 8 bytes (RowBytes); rows are Stride =
// RowBytes + pad bytes apart, and the last row has no padding, so with
// FlushEnd the last pixel byte is the last accessible byte of the mapping and
// with FlushStart the first pixel byte is the first. Any access across the
// flush edge faults at once (SIGSEGV), also where a heap redzone would have
// missed it. Writes into the row padding are found by PaddingIntact, which
// compares every padding byte with the pattern that Fill wrote there.
//
// Pixel contents from Fill depend only on (column, row, byte, seed), not on
// the surface's size or layout, so two surfaces of different sizes filled
// with one seed agree on the pixels they share (clip invariance checks).
//
// A surface with a width or height of 0 or less gets no mapping: its
// GSurface stays without memory (0 x 0, every operation a no-op), which is
// how the host represents an empty surface.
#ifndef FUZZ_GUARDSURFACE_H
#define FUZZ_GUARDSURFACE_H

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "host/Host.h"

class GuardSurface
{
public:
    enum Flush
    {
        FlushEnd,    // the last pixel byte touches the guard page after it
        FlushStart,  // the first pixel byte follows the guard page before it
    };

    // Largest pixel memory a guard surface maps, in bytes (64 MiB).
    static const size_t kMaxBytes = (size_t)64 << 20;

    GuardSurface() {}
    ~GuardSurface() { Unmap(); }

    GuardSurface(const GuardSurface &) = delete;
    GuardSurface &operator=(const GuardSurface &) = delete;

    // Maps and attaches a w x h surface of the given depth with pad bytes of
    // padding after every row but the last. w or h <= 0 leaves the surface
    // without memory and succeeds. False when the layout is too large, the
    // mapping fails or the host refuses the attachment.
    bool Make(int w, int h, int bits, int pad, Flush flush)
    {
        Unmap();
        W = w;
        H = h;
        Bits = bits;
        Pad = pad < 0 ? 0 : pad;
        if (w <= 0 || h <= 0)
            return true;
        int bpp = bits / 8;
        if (bpp < 1 || bpp > 4)
            return false;
        RowBytes = (size_t)w * (size_t)bpp;
        Stride = RowBytes + (size_t)Pad;
        if (Stride > kMaxBytes || (size_t)h > kMaxBytes / Stride)
            return false;
        Bytes = Stride * (size_t)(h - 1) + RowBytes;
        if (Bytes > kMaxBytes || Stride > 0x7fffffff)
            return false;

        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_t dataPages = (Bytes + page - 1) / page;
        MapBytes = (dataPages + 2) * page;
        void *m = mmap(0, MapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
        {
            MapBytes = 0;
            return false;
        }
        Map = (uint8_t *)m;
        mprotect(Map, page, PROT_NONE);
        mprotect(Map + page + dataPages * page, page, PROT_NONE);
        Mem = flush == FlushStart ? Map + page : Map + page + dataPages * page - Bytes;
        if (!Surf.Attach(Mem, w, h, bits, (int)Stride))
        {
            Unmap();
            return false;
        }
        return true;
    }

    GSurface *Surface() { return &Surf; }
    bool HasMemory() const { return Mem != 0; }
    int Width() const { return W; }
    int Height() const { return H; }
    int Depth() const { return Bits; }
    size_t RowSize() const { return RowBytes; }
    size_t RowStep() const { return Stride; }
    // The attached memory: Stride * (h - 1) + RowBytes bytes; null without.
    uint8_t *Memory() const { return Mem; }
    size_t Size() const { return Bytes; }
    uint8_t *Row(int y) const { return Mem && y >= 0 && y < H ? Mem + (size_t)y * Stride : 0; }

    // Pixel bytes from (column, row, byte, seed); padding bytes from their
    // offset, the pattern PaddingIntact checks.
    static uint8_t PixelByte(int x, int y, int b, uint32_t seed)
    {
        uint32_t v = (uint32_t)x * 0x9E3779B1u ^ (uint32_t)y * 0x85EBCA77u ^ (uint32_t)b * 0xC2B2AE3Du ^ seed;
        v ^= v >> 15;
        v *= 0x2C1B3C6Du;
        v ^= v >> 12;
        return (uint8_t)v;
    }
    // Inlined into the plain loops below: a call per byte, instrumented for
    // coverage, made the padding check of a tall narrow surface take a
    // second.
    __attribute__((always_inline)) static inline uint8_t PadByte(size_t offset)
    {
        return (uint8_t)(0xA5 ^ (offset * 29));
    }

    // The fill and the padding check below write and read every byte of up
    // to 64 MiB: left out of the sanitizers and the coverage feedback, which
    // would make them take seconds. The memory is a private mapping the
    // address sanitizer does not track anyway.
#if defined(__clang__)
#define GUARD_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define GUARD_PLAIN __attribute__((no_sanitize("address", "undefined")))
#endif
    GUARD_PLAIN void Fill(uint32_t seed)
    {
        if (!Mem)
            return;
        int bpp = Bits / 8;
        for (int y = 0; y < H; y++)
        {
            uint8_t *r = Mem + (size_t)y * Stride;
            for (int x = 0; x < W; x++)
                for (int b = 0; b < bpp; b++)
                    r[x * bpp + b] = PixelByte(x, y, b, seed);
            if (y + 1 < H)
                for (size_t i = RowBytes; i < Stride; i++)
                    r[i] = PadByte((size_t)y * Stride + i);
        }
    }

    // Every padding byte still holds its pattern. -1 when intact, else the
    // offset of the first changed byte from the start of the memory.
    GUARD_PLAIN long long FirstBadPad() const
    {
        if (!Mem || !Pad)
            return -1;
        for (int y = 0; y + 1 < H; y++)
        {
            const uint8_t *r = Mem + (size_t)y * Stride;
            for (size_t i = RowBytes; i < Stride; i++)
                if (r[i] != PadByte((size_t)y * Stride + i))
                    return (long long)((size_t)y * Stride + i);
        }
        return -1;
    }
    bool PaddingIntact() const { return FirstBadPad() < 0; }

    // Packed copy of the pixel bytes, RowBytes per row, no padding.
    void CopyPixels(uint8_t *out) const
    {
        for (int y = 0; Mem && y < H; y++)
            memcpy(out + (size_t)y * RowBytes, Mem + (size_t)y * Stride, RowBytes);
    }

private:
    GSurface Surf;
    uint8_t *Map = 0;
    size_t MapBytes = 0;
    uint8_t *Mem = 0;
    int W = 0, H = 0, Bits = 0, Pad = 0;
    size_t RowBytes = 0, Stride = 0, Bytes = 0;

    void Unmap()
    {
        // A fresh attachment detaches the old memory before it is unmapped.
        Surf.Attach(0, 0, 0, 0, 0);
        if (Map)
            munmap(Map, MapBytes);
        Map = 0;
        MapBytes = 0;
        Mem = 0;
        RowBytes = Stride = Bytes = 0;
    }
};

#endif
