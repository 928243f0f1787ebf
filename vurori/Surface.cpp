// Drawing surfaces of the stand-in host: colour state, pixel memory and the
// one-pixel operations (Line, Rectangle, Box, Set, Get, Blit).
//
// Every coordinate is widened to 64 bits before the origin is applied, so an
// int coordinate minus an int origin (|value| <= 2^32) and every difference of
// two such values (<= 2^33) are exact. Clipping happens on those 64-bit
// values before any loop, so the work of an operation is bounded by the
// pixels it touches on the surface, never by the size of its arguments.
#include "host/Surface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include <pthread.h>

#include "HostInternal.h"

namespace
{

typedef long long i64;

int BytesPerPixel(int bits)
{
    switch (bits)
    {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
    }
    return 0;
}

// Runs of 32-bit pixels from this length on are stored by the C library's
// wide fill (PixelTarget::Store); shorter ones by the loop, whose cost the
// call's set-up would exceed.
const i64 kWideFillPixels = 256;

i64 Min64(i64 a, i64 b) { return a < b ? a : b; }
i64 Max64(i64 a, i64 b) { return a > b ? a : b; }

// The pixel memory of one surface and the bytes of the current colour in the
// surface's depth, for the drawing helpers below. Coordinates handed to Put
// and Span are surface pixels already clipped to 0..W-1, 0..H-1.
struct PixelTarget
{
    uint8_t *Mem;
    i64 Stride;     // bytes per row
    i64 W, H;       // pixels
    int Bpp;        // bytes per pixel
    uint8_t Pix[4]; // the stored form of the colour, Bpp bytes used

    PixelTarget(uint8_t *mem, int stride, int w, int h, int bits, COLOUR c)
        : Mem(mem), Stride(stride), W(w), H(h), Bpp(BytesPerPixel(bits))
    {
        uint8_t r = (uint8_t)(c >> 16), g = (uint8_t)(c >> 8), b = (uint8_t)c;
        switch (bits)
        {
            case 32:
            case 24:
                Pix[0] = b; Pix[1] = g; Pix[2] = r; Pix[3] = (uint8_t)(c >> 24);
                break;
            case 16:
            {
                unsigned v = ((unsigned)(r >> 3) << 11) | ((unsigned)(g >> 2) << 5) | (unsigned)(b >> 3);
                Pix[0] = (uint8_t)v; Pix[1] = (uint8_t)(v >> 8); Pix[2] = Pix[3] = 0;
                break;
            }
            default:
                Pix[0] = b; Pix[1] = Pix[2] = Pix[3] = 0;
                break;
        }
    }

    bool Usable() const { return Mem && Bpp > 0 && W > 0 && H > 0; }

    uint8_t *At(i64 x, i64 y) const { return Mem + (size_t)(y * Stride) + (size_t)(x * Bpp); }

    void Put(i64 x, i64 y) const { Store(At(x, y), 1); }

    // Stores the colour into n consecutive pixels from p. One branch on the
    // depth, then fixed-size stores (a 32-bit row is one word per pixel, which
    // the compiler widens), so no call per pixel: the same bytes as copying
    // Pix pixel by pixel.
    void Store(uint8_t *p, i64 n) const
    {
        switch (Bpp)
        {
            case 4:
            {
                uint32_t v;
                memcpy(&v, Pix, 4);
#if WCHAR_MAX > 0xFFFF
                // Where wchar_t is a 32-bit unit, a run of whole words on
                // their boundaries goes to the C library's wide fill, which
                // stores as wide as the processor allows.
                static_assert(sizeof(wchar_t) == 4, "wide characters of 32 bits expected");
                if (n >= kWideFillPixels && ((uintptr_t)p & (alignof(wchar_t) - 1)) == 0)
                {
                    wchar_t w;
                    memcpy(&w, &v, 4);
                    wmemset((wchar_t *)(void *)p, w, (size_t)n);
                    break;
                }
#endif
                // Shorter runs (a line, a row of a box) go four pixels per
                // 16-byte store; the last four pixels are stored as one
                // block ending at the run's end, which may overlap the block
                // before it (every pixel takes the same word), so no pixel
                // is stored on its own once the run has four.
                if (n >= 4)
                {
                    uint8_t Block[16];
                    for (int k = 0; k < 4; k++)
                        memcpy(Block + 4 * k, &v, 4);
                    for (i64 i = 0; i + 4 < n; i += 4)
                        memcpy(p + 4 * i, Block, 16);
                    memcpy(p + 4 * (n - 4), Block, 16);
                    break;
                }
                for (i64 i = 0; i < n; i++)
                    memcpy(p + 4 * i, &v, 4);
                break;
            }
            case 3:
                for (i64 i = 0; i < n; i++)
                    memcpy(p + 3 * i, Pix, 3);
                break;
            case 2:
                for (i64 i = 0; i < n; i++)
                    memcpy(p + 2 * i, Pix, 2);
                break;
            default:
                memset(p, Pix[0], (size_t)n);
                break;
        }
    }

    // Fills the rectangle x1..x2, y1..y2 (inclusive), clipped to the surface.
    void Fill(i64 x1, i64 y1, i64 x2, i64 y2) const
    {
        x1 = Max64(x1, 0); y1 = Max64(y1, 0);
        x2 = Min64(x2, W - 1); y2 = Min64(y2, H - 1);
        if (x1 > x2 || y1 > y2)
            return;
        // Whole rows of a surface without row padding lie back to back: one
        // run over all of them.
        if (x1 == 0 && x2 == W - 1 && Stride == W * Bpp)
        {
            Store(At(0, y1), W * (y2 - y1 + 1));
            return;
        }
        // One column of a 32-bit surface (a vertical line): one word per
        // row, without the run loop's set-up for a single pixel.
        if (x1 == x2 && Bpp == 4)
        {
            uint32_t v;
            memcpy(&v, Pix, 4);
            uint8_t *p = At(x1, y1);
            for (i64 y = y1; y <= y2; y++, p += Stride)
                memcpy(p, &v, 4);
            return;
        }
        for (i64 y = y1; y <= y2; y++)
            Store(At(x1, y), x2 - x1 + 1);
    }
};

// floor((a * b + c) / d) for |a|, |b| < 2^36, |c| < 2^40 and 0 < d < 2^40,
// where a * b may exceed 64 bits. The quotient is estimated in double and
// then made exact: the remainder a * b + c - q * d is small, so it is
// computed without loss in wrapping unsigned 64-bit arithmetic. Quotients
// beyond +-2^62 are returned as +-kHugeQuotient (callers only compare them).
const i64 kHugeQuotient = (i64)1 << 62;

i64 MulAddDivFloor(i64 a, i64 b, i64 c, i64 d, i64 *rem = 0)
{
    double est = std::floor(((double)a * (double)b + (double)c) / (double)d);
    if (est > 4.0e18)
        return kHugeQuotient;
    if (est < -4.0e18)
        return -kHugeQuotient;
    i64 q = (i64)est;
    uint64_t ur = (uint64_t)a * (uint64_t)b + (uint64_t)c - (uint64_t)q * (uint64_t)d;
    i64 r = (i64)ur;
    i64 adj = r / d;
    q += adj;
    r -= adj * d;
    if (r < 0)
    {
        q--;
        r += d;
    }
    if (rem)
        *rem = r;
    return q;
}

// The pixels of the line from (u1, v1) to (u2, v2) along its major axis u
// (|u2 - u1| >= |v2 - v1|), in surface pixels; swap says that u is y.
//
// The pixel rule, from the end with the smaller u (so that a line and its
// reverse cover the same pixels): step i = 0 .. du puts a pixel at
//   u = u1 + i,  v = v1 + sv * q(i),  q(i) = floor((2 i dv + du) / (2 du)),
// the midpoint rule of the ideal line; i = 0 and i = du give both ends.
// Only the steps whose pixel lies on the surface are visited: q is
// non-decreasing in i, so the steps with v on the surface form one interval,
// found from the smallest i with q(i) >= t, which is ceil(du (2t - 1) / (2 dv)).
void DrawMajor(const PixelTarget &px, i64 u1, i64 v1, i64 u2, i64 v2, bool swap)
{
    if (u1 > u2)
    {
        i64 t = u1; u1 = u2; u2 = t;
        t = v1; v1 = v2; v2 = t;
    }
    const i64 um = swap ? px.H : px.W;  // surface size along u
    const i64 vm = swap ? px.W : px.H;  // and along v
    const i64 du = u2 - u1;
    const i64 dv = v2 >= v1 ? v2 - v1 : v1 - v2;
    const i64 sv = v2 >= v1 ? 1 : -1;

    if (du == 0)
    {
        if (u1 >= 0 && u1 < um && v1 >= 0 && v1 < vm)
            swap ? px.Put(v1, u1) : px.Put(u1, v1);
        return;
    }

    i64 lo = Max64(0, -u1), hi = Min64(du, um - 1 - u1);
    // Range of q that keeps v on the surface, within q's own range 0 .. dv.
    i64 qlo = sv > 0 ? -v1 : v1 - (vm - 1);
    i64 qhi = sv > 0 ? vm - 1 - v1 : v1;
    qlo = Max64(qlo, 0);
    qhi = Min64(qhi, dv);
    if (lo > hi || qlo > qhi)
        return;

    auto firstStep = [du, dv](i64 t) -> i64 {
        if (t <= 0)
            return 0;
        if (t > dv)
            return du + 1;
        return -MulAddDivFloor(-du, 2 * t - 1, 0, 2 * dv);
    };
    lo = Max64(lo, firstStep(qlo));
    hi = Min64(hi, firstStep(qhi + 1) - 1);
    if (lo > hi)
        return;

    // Invariant in the loop: 2 i dv + du = q * 2du + r with 0 <= r < 2du.
    i64 r = 0;
    i64 q = MulAddDivFloor(lo, 2 * dv, du, 2 * du, &r);
    for (i64 i = lo; i <= hi; i++)
    {
        i64 u = u1 + i, v = v1 + sv * q;
        swap ? px.Put(v, u) : px.Put(u, v);
        r += 2 * dv;
        if (r >= 2 * du)
        {
            r -= 2 * du;
            q++;
        }
    }
}

// The pixel memory of the surface a thread released last, when it is at
// most kKeepSurfaceBytes: the thread's next Create of a size that fits it
// (at least half of it used) takes it, zeroed, instead of allocating. A
// painter makes and releases a surface of the same size on every paint, and
// blocks of a few kilobytes are the allocator's slow ones (beyond its
// per-thread caches). Trivially destructible on purpose, as the lists'
// spare chunks (List.cpp): the block is released at thread exit through a
// pthread key, whose value is set when the thread keeps its first block; a
// thread whose key cannot be set keeps nothing. (The main thread's block is
// not released at exit: the process ends.) Initial-exec, so that the record
// lies in the static thread-local block.
const size_t kKeepSurfaceBytes = (size_t)256 << 10;

struct SpareSurface
{
    uint8_t *Mem;
    size_t Bytes;
    bool Keyed;  // the thread's key holds this record
};

thread_local SpareSurface tSpareSurface __attribute__((tls_model("initial-exec"))) = {0, 0, false};

void ReleaseSpareSurface(void *Record)
{
    SpareSurface *t = (SpareSurface *)Record;
    free(t->Mem);
    t->Mem = 0;
    t->Bytes = 0;
    t->Keyed = false;
}

// Keeps mem (bytes long, owned) for the thread's next Create, or frees it.
void KeepOrFree(uint8_t *mem, size_t bytes)
{
    SpareSurface &t = tSpareSurface;
    if (bytes > kKeepSurfaceBytes)
    {
        free(mem);
        return;
    }
    if (!t.Keyed)
    {
        static const ThreadReleaseKey Key = MakeThreadReleaseKey(ReleaseSpareSurface);
        if (!KeyThreadRecord(Key, &t))
        {
            free(mem);
            return;
        }
        t.Keyed = true;
    }
    free(t.Mem);
    t.Mem = mem;
    t.Bytes = bytes;
}

// bytes of zeroed memory: the thread's kept block when it fits, else a new
// allocation (null when that fails).
uint8_t *ZeroedPixels(size_t bytes)
{
    SpareSurface &t = tSpareSurface;
    if (t.Mem && t.Bytes >= bytes && t.Bytes / 2 <= bytes)
    {
        uint8_t *mem = t.Mem;
        t.Mem = 0;
        t.Bytes = 0;
        memset(mem, 0, bytes);
        return mem;
    }
    return (uint8_t *)calloc(bytes, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// GDeviceContext

GDeviceContext::GDeviceContext() : Col32(0), Width(0), Height(0), Depth(0) {}

GDeviceContext::~GDeviceContext() {}

// bits 24 makes c opaque; any other value takes c as 0xAARRGGBB.
COLOUR GDeviceContext::Colour(unsigned long c, int bits)
{
    COLOUR old = Col32;
    if (bits == 24)
    {
        Col32 = ((COLOUR)c & 0x00FFFFFFu) | 0xFF000000u;
        return old & 0x00FFFFFFu;
    }
    Col32 = (COLOUR)c;
    return old;
}

// ---------------------------------------------------------------------------
// GSurface

GSurface::GSurface() : Mem(0), Stride(0), OwnMem(false), OriginX(0), OriginY(0) {}

GSurface::~GSurface()
{
    Release();
}

void GSurface::Release()
{
    // Owned memory is only ever a GMemDC's, Stride * Height bytes.
    if (OwnMem)
        KeepOrFree(Mem, (size_t)Stride * (size_t)Height);
    Mem = 0;
    OwnMem = false;
    Stride = 0;
    Width = Height = 0;
    Depth = 0;
}

bool GSurface::Attach(uint8_t *mem, int w, int h, int bits, int stride)
{
    Release();
    int bpp = BytesPerPixel(bits);
    if (!mem || w <= 0 || h <= 0 || bpp == 0)
        return false;
    if ((i64)stride < (i64)w * bpp)
        return false;
    // Every byte address must be reachable with size_t offsets.
    if ((double)stride * (double)h > (double)(size_t)-1 / 2)
        return false;
    Mem = mem;
    Stride = stride;
    Width = w;
    Height = h;
    Depth = bits;
    OwnMem = false;
    return true;
}

void GSurface::PutPixel(int x, int y)
{
    PixelTarget px(Mem, Stride, Width, Height, Depth, Col32);
    if (px.Usable() && x >= 0 && y >= 0 && x < Width && y < Height)
        px.Put(x, y);
}

void GSurface::HLine(int x1, int x2, int y)
{
    PixelTarget px(Mem, Stride, Width, Height, Depth, Col32);
    if (!px.Usable())
        return;
    if (x1 > x2)
    {
        int t = x1; x1 = x2; x2 = t;
    }
    px.Fill(x1, y, x2, y);
}

void GSurface::Line(int x1, int y1, int x2, int y2)
{
    PixelTarget px(Mem, Stride, Width, Height, Depth, Col32);
    if (!px.Usable())
        return;
    i64 ax = (i64)x1 - OriginX, ay = (i64)y1 - OriginY;
    i64 bx = (i64)x2 - OriginX, by = (i64)y2 - OriginY;
    // A line along an axis has no minor-axis step (q(i) = 0 in DrawMajor's
    // rule): its pixels are one row or column from end to end, clipped, and
    // are stored as a rectangle.
    if (ay == by)
    {
        px.Fill(Min64(ax, bx), ay, Max64(ax, bx), ay);
        return;
    }
    if (ax == bx)
    {
        px.Fill(ax, Min64(ay, by), ax, Max64(ay, by));
        return;
    }
    i64 dx = bx >= ax ? bx - ax : ax - bx;
    i64 dy = by >= ay ? by - ay : ay - by;
    if (dx >= dy)
        DrawMajor(px, ax, ay, bx, by, false);
    else
        DrawMajor(px, ay, ax, by, bx, true);
}

void GSurface::Rectangle(GRegion *r)
{
    PixelTarget px(Mem, Stride, Width, Height, Depth, Col32);
    if (!px.Usable())
        return;
    if (!r)
    {
        px.Fill(0, 0, px.W - 1, px.H - 1);
        return;
    }
    px.Fill((i64)r->x1 - OriginX, (i64)r->y1 - OriginY, (i64)r->x2 - OriginX, (i64)r->y2 - OriginY);
}

void GSurface::Box(GRegion *r)
{
    PixelTarget px(Mem, Stride, Width, Height, Depth, Col32);
    if (!px.Usable())
        return;
    i64 x1 = 0, y1 = 0, x2 = px.W - 1, y2 = px.H - 1;
    if (r)
    {
        x1 = (i64)r->x1 - OriginX; y1 = (i64)r->y1 - OriginY;
        x2 = (i64)r->x2 - OriginX; y2 = (i64)r->y2 - OriginY;
    }
    if (x1 > x2 || y1 > y2)
        return;
    px.Fill(x1, y1, x2, y1);           // top row
    px.Fill(x1, y2, x2, y2);           // bottom row
    px.Fill(x1, y1 + 1, x1, y2 - 1);   // left column between them
    px.Fill(x2, y1 + 1, x2, y2 - 1);   // right column between them
}

void GSurface::Set(int x, int y)
{
    PixelTarget px(Mem, Stride, Width, Height, Depth, Col32);
    if (!px.Usable())
        return;
    i64 sx = (i64)x - OriginX, sy = (i64)y - OriginY;
    if (sx >= 0 && sy >= 0 && sx < px.W && sy < px.H)
        px.Put(sx, sy);
}

COLOUR GSurface::Get(int x, int y)
{
    if (!Mem || x < 0 || y < 0 || x >= Width || y >= Height)
        return 0;
    const uint8_t *p = Mem + (size_t)y * (size_t)Stride + (size_t)x * (size_t)BytesPerPixel(Depth);
    switch (Depth)
    {
        case 32: return (COLOUR)p[0] | ((COLOUR)p[1] << 8) | ((COLOUR)p[2] << 16) | ((COLOUR)p[3] << 24);
        case 24: return (COLOUR)p[0] | ((COLOUR)p[1] << 8) | ((COLOUR)p[2] << 16) | 0xFF000000u;
        case 16: return (COLOUR)p[0] | ((COLOUR)p[1] << 8);
        case 8: return p[0];
    }
    return 0;
}

// Source pixel (sx, sy) of the part r lands on (x + sx - r.x1, y + sy - r.y1):
// clipping r to the source moves the landing place with it, so the copied
// pixels never shift against each other.
void GSurface::Blit(int x, int y, GSurface *src, GRegion *r)
{
    if (!Mem || !src || !src->Mem || src->Depth != Depth || BytesPerPixel(Depth) == 0)
        return;
    const i64 bpp = BytesPerPixel(Depth);
    i64 rx = 0, ry = 0;   // source pixel that lands on (x, y)
    i64 sx1 = 0, sy1 = 0, sx2 = (i64)src->Width - 1, sy2 = (i64)src->Height - 1;
    if (r)
    {
        rx = r->x1; ry = r->y1;
        sx1 = Max64(sx1, r->x1); sy1 = Max64(sy1, r->y1);
        sx2 = Min64(sx2, r->x2); sy2 = Min64(sy2, r->y2);
    }
    if (sx1 > sx2 || sy1 > sy2)
        return;
    i64 dx1 = (i64)x + sx1 - rx, dy1 = (i64)y + sy1 - ry;
    i64 dx2 = (i64)x + sx2 - rx, dy2 = (i64)y + sy2 - ry;
    if (dx1 < 0) { sx1 -= dx1; dx1 = 0; }
    if (dy1 < 0) { sy1 -= dy1; dy1 = 0; }
    if (dx2 > (i64)Width - 1) dx2 = (i64)Width - 1;
    if (dy2 > (i64)Height - 1) dy2 = (i64)Height - 1;
    if (dx1 > dx2 || dy1 > dy2)
        return;

    const size_t bytes = (size_t)((dx2 - dx1 + 1) * bpp);
    const i64 rows = dy2 - dy1 + 1;
    uint8_t *dst0 = Mem + (size_t)(dy1 * Stride) + (size_t)(dx1 * bpp);
    const uint8_t *src0 = src->Mem + (size_t)(sy1 * src->Stride) + (size_t)(sx1 * bpp);
    // Whole rows of two surfaces without row padding lie back to back in
    // both: one copy of all of them (memmove as below takes care of overlap,
    // giving what the row-by-row copy gives).
    if (bytes == (size_t)Stride && bytes == (size_t)src->Stride)
    {
        memmove(dst0, src0, bytes * (size_t)rows);
        return;
    }
    // When the two share memory and the target lies later in it, copy the
    // rows from the bottom up so that no source row is overwritten before it
    // is read; memmove takes care of overlap within a row.
    if ((uintptr_t)dst0 > (uintptr_t)src0)
    {
        for (i64 i = rows - 1; i >= 0; i--)
            memmove(dst0 + (size_t)(i * Stride), src0 + (size_t)(i * src->Stride), bytes);
    }
    else
    {
        for (i64 i = 0; i < rows; i++)
            memmove(dst0 + (size_t)(i * Stride), src0 + (size_t)(i * src->Stride), bytes);
    }
}

// ---------------------------------------------------------------------------
// GMemDC

HOST_API void TestHook_DropSpareSurface()
{
    SpareSurface &t = tSpareSurface;
    free(t.Mem);
    t.Mem = 0;
    t.Bytes = 0;
}

GMemDC::GMemDC(int w, int h, int bits)
{
    if (w != 0 || h != 0)
        Create(w, h, bits);
}

GMemDC::~GMemDC() {}

bool GMemDC::Create(int w, int h, int bits, int flags, bool keep)
{
    (void)flags;
    (void)keep;
    Release();
    if (HostTakeFailCreate())
        return false;
    int bpp = BytesPerPixel(bits);
    if (w <= 0 || h <= 0 || bpp == 0)
        return false;
    if ((i64)w * h > kMaxPixels)
        return false;
    i64 stride = ((i64)w * bpp + 3) / 4 * 4;
    uint8_t *mem = ZeroedPixels((size_t)h * (size_t)stride);
    if (!mem)
        return false;
    Mem = mem;
    OwnMem = true;
    Stride = (int)stride;
    Width = w;
    Height = h;
    Depth = bits;
    return true;
}
