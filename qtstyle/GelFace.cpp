// GelFace - faces rendered by the gel painters into QImage memory.
#include "GelFace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>

#include <pthread.h>

#include "GelSkin.h"
#include "GPath.h"

namespace gel
{
namespace
{

// Combo box decorations, in pixels of the look (see the combo box painter):
// the separator 22 from the right edge, rows 1 .. H - 2, when the box is
// wider than 16; the arrow's five rows, 9 .. 1 wide, centred 13 from the
// right edge of boxes wider than 25 (else in the middle), tip at (H + 4) / 2.
const int kComboZone = 22;
const int kComboMinTextWidth = 16;
const int kComboArrowRight = 25;
const int kComboArrowInset = 13;
const int kArrowRows = 5;
const uint32_t kSeparator = 0xFFB4B4B4;
const uint32_t kArrow = 0xFF585858;
// Left shadow of a pressed header section: column 0 rows 0 .. H - 2, column
// 1 rows 1 .. H - 3.
const uint32_t kShadowOuter = 0xFFC0C0C0;
const uint32_t kShadowInner = 0xFFE0E0E0;

// Cache budget of one thread, bytes of image memory.
const size_t kCacheBytes = 4u << 20;
// Skin engines kept beyond those whose faces are in the cache.
const size_t kMaxIdleSkins = 8;

double ScaleOf(const FaceKey &k)
{
    return k.ScaleMilli / 1000.0;
}

// The gel colours a skin derives from system colour 7, for any base colour.
void SetBase(GelSkin &Skin, QRgb Base)
{
    uint32_t b = (uint32_t)(Base & 0x00FFFFFFu) | 0xFF000000u;
    Skin.GelColours[0] = Skin.KivLighten(b, 243);
    Skin.GelColours[1] = Skin.KivLighten(b, 134);
    Skin.GelColours[2] = Skin.KivLighten(b, 0);
    Skin.GelColours[3] = 0xFFFFFFFF;
}

void FillRectAA(GSurface &S, double x1, double y1, double x2, double y2, uint32_t Colour)
{
    GPath P(true);
    P.Rectangle(x1, y1, x2, y2);
    GSolidBrush Brush(Colour);
    P.Fill(&S, Brush);
}

// Separator and arrow of a combo box face. At scale 1 the painter's own
// one-pixel lines; scaled, the same shapes s times as large: the separator
// a band s wide, the arrow's rows a triangle from the top row's outer edges
// to the tip pixel's centre line.
void DrawComboMarks(GSurface &S, int W, int H, double s)
{
    if (s == 1.0)
    {
        if (W > kComboMinTextWidth)
        {
            S.Colour(kSeparator, 32);
            S.Line(W - kComboZone, 1, W - kComboZone, H - 2);
        }
        S.Colour(kArrow, 32);
        int cx = W > kComboArrowRight ? W - kComboArrowInset : W / 2;
        int cy = (H + 4) >> 1;
        for (int i = 0; i < kArrowRows; i++)
            S.Line(cx - i, cy - i, cx + i, cy - i);
        return;
    }
    // Unit sizes of the look, from the device size.
    int w = (int)std::lround(W / s), h = (int)std::lround(H / s);
    if (w > kComboMinTextWidth)
        FillRectAA(S, (w - kComboZone) * s, s, (w - kComboZone + 1) * s, (h - 1) * s, kSeparator);
    int cx = w > kComboArrowRight ? w - kComboArrowInset : w / 2;
    int cy = (h + 4) >> 1;
    double Top = (cy - kArrowRows + 1) * s;
    GPath P(true);
    P.MoveTo((cx - kArrowRows + 1) * s, Top);
    P.LineTo((cx + kArrowRows) * s, Top);
    P.LineTo((cx + 0.5) * s, (cy + 1) * s);
    P.Close();
    GSolidBrush Brush(kArrow);
    P.Fill(&S, Brush);
}

// Fills img with an opaque colour and lays a 32-bit host surface over it.
bool Attach(QImage &img, GSurface &S, QRgb Fill)
{
    img.fill(Fill);
    return S.Attach(img.bits(), img.width(), img.height(), 32, (int)img.bytesPerLine());
}

// The face pictures over one background.
void Paint(GelSkin &Skin, const FaceKey &k, GSurface &S)
{
    double s = ScaleOf(k);
    if (k.Kind == FaceKind::Header)
    {
        Skin.FillGel(&S, k.Down, s);
        if (k.Down)
        {
            int H = k.Height;
            if (s == 1.0)
            {
                S.Colour(kShadowOuter, 32);
                S.Line(0, 0, 0, H - 2);
                S.Colour(kShadowInner, 32);
                S.Line(1, 1, 1, H - 3);
            }
            else
            {
                FillRectAA(S, 0, 0, s, H - s, kShadowOuter);
                FillRectAA(S, s, s, 2 * s, H - 2 * s, kShadowInner);
            }
        }
        return;
    }
    GButton View;
    View.SetPos(GRegion(0, 0, k.Width - 1, k.Height - 1));
    View.Enabled(k.Enabled);
    if (k.Kind == FaceKind::Button)
    {
        Skin.DrawBtn(&View, &S, k.Down, k.Default, s);
    }
    else
    {
        Skin.DrawBtn(&View, &S, false, false, s);
        DrawComboMarks(S, k.Width, k.Height, s);
    }
}

// Sets the alpha byte of every pixel (the brushes leave it as the fill's).
void MakeOpaque(QImage &img)
{
    for (int y = 0; y < img.height(); y++)
    {
        QRgb *Row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); x++)
            Row[x] |= 0xFF000000u;
    }
}

// The face over one opaque colour: what the painters give over a
// background of that colour.
Face RenderOpaque(GelSkin &Skin, const FaceKey &k, QRgb Under)
{
    QImage Img(k.Width, k.Height, QImage::Format_RGB32);
    GSurface S;
    if (Img.isNull() || !Attach(Img, S, Under))
        return Face();
    Paint(Skin, k, S);
    MakeOpaque(Img);
    Img.setDevicePixelRatio(ScaleOf(k));
    return Face{Img, nullptr};
}

// The face with alpha (two passes, see GelFace.h) and its rim.
Face RenderAlpha(GelSkin &Skin, const FaceKey &k)
{
    QImage Black(k.Width, k.Height, QImage::Format_ARGB32_Premultiplied);
    QImage White(k.Width, k.Height, QImage::Format_ARGB32_Premultiplied);
    GSurface SB, SW;
    if (Black.isNull() || White.isNull() || !Attach(Black, SB, 0xFF000000u) || !Attach(White, SW, 0xFFFFFFFFu))
        return Face();
    Paint(Skin, k, SB);
    Paint(Skin, k, SW);
    for (int y = 0; y < k.Height; y++)
    {
        QRgb *Row = reinterpret_cast<QRgb *>(Black.scanLine(y));
        const uint8_t *B = Black.constScanLine(y);
        const uint8_t *Wt = White.constScanLine(y);
        for (int x = 0; x < k.Width; x++, B += 4, Wt += 4)
        {
            int a = 0;
            for (int c = 0; c < 3; c++)
                a = std::max(a, 255 - (Wt[c] - B[c]));
            a = std::min(a, 255);
            Row[x] = qRgba(B[2], B[1], B[0], a);
        }
    }
    // The rim. Out of memory there is no face: without its rim the face
    // could only be shown with its alpha, never exactly over one colour, and
    // would be kept so.
    std::shared_ptr<const std::vector<QPoint>> Rim;
    try
    {
        std::vector<QPoint> Points;
        // Rows are mostly opaque: eight pixels at a time are passed over
        // when all are.
        const int Chunk = 8;
        for (int y = 0; y < k.Height; y++)
        {
            const QRgb *Row = reinterpret_cast<const QRgb *>(Black.constScanLine(y));
            for (int x0 = 0; x0 < k.Width; x0 += Chunk)
            {
                int x1 = std::min(x0 + Chunk, k.Width);
                QRgb All = 0xFFFFFFFFu;
                for (int x = x0; x < x1; x++)
                    All &= Row[x];
                if (All >= 0xFF000000u)
                    continue;
                for (int x = x0; x < x1; x++)
                    if (Row[x] < 0xFF000000u)
                        Points.push_back(QPoint(x, y));
            }
        }
        Rim = std::make_shared<const std::vector<QPoint>>(std::move(Points));
    }
    catch (const std::bad_alloc &)
    {
        return Face();
    }
    Black.setDevicePixelRatio(ScaleOf(k));
    return Face{Black, Rim};
}

Face Render(GelSkin &Skin, const FaceKey &k)
{
    if (!CanRender(k))
        return Face();
    // The bar covers every pixel: its backdrop never shows.
    if (k.Kind == FaceKind::Header)
        return RenderOpaque(Skin, k, 0xFF000000u);
    if (k.Backdrop)
        return RenderOpaque(Skin, k, k.Backdrop);
    return RenderAlpha(Skin, k);
}

// Render, or null when the engine left a step of it out for lack of memory
// (a fill without a chain, a brush without its stops): such a picture is no
// face, and is neither drawn nor kept.
Face RenderWhole(GelSkin &Skin, const FaceKey &k)
{
    const unsigned long long Skipped = StepsSkippedForMemory();
    Face F = Render(Skin, k);
    return StepsSkippedForMemory() == Skipped ? F : Face();
}

struct KeyHash
{
    size_t operator()(const FaceKey &k) const
    {
        uint64_t h = (uint64_t)k.Width * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t)k.Height + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= (uint64_t)k.ScaleMilli + (h << 6) + (h >> 2);
        h ^= (uint64_t)k.Base + (h << 6) + (h >> 2);
        h ^= (uint64_t)k.Backdrop + (h << 6) + (h >> 2);
        h ^= (uint64_t)((int)k.Kind << 3 | k.Down << 2 | k.Default << 1 | k.Enabled) + (h << 6) + (h >> 2);
        return (size_t)h;
    }
};

// The faces this thread rendered, most recently used first, and the skin
// engines of their base colours.
struct FaceCache
{
    struct Entry
    {
        FaceKey Key;
        Face Picture;
        size_t Bytes;
    };
    std::list<Entry> Entries;
    std::unordered_map<FaceKey, std::list<Entry>::iterator, KeyHash> Index;
    size_t Bytes = 0;
    std::map<QRgb, std::unique_ptr<GelSkin>> Skins;

    // The skin of this base colour, made on first use; null when there is
    // no memory for it (an empty slot it leaves is filled by a later call).
    GelSkin *SkinFor(QRgb Base)
    {
        std::unique_ptr<GelSkin> *p;
        try
        {
            p = &Skins[Base];
        }
        catch (const std::bad_alloc &)
        {
            return nullptr;
        }
        if (!*p)
        {
            p->reset(new (std::nothrow) GelSkin(nullptr));
            if (*p)
                SetBase(**p, Base);
        }
        return p->get();
    }

    void Trim()
    {
        bool Dropped = false;
        while (Bytes > kCacheBytes && !Entries.empty())
        {
            Bytes -= Entries.back().Bytes;
            Index.erase(Entries.back().Key);
            Entries.pop_back();
            Dropped = true;
        }
        if (!Dropped && Skins.size() <= kMaxIdleSkins)
            return;
        for (auto it = Skins.begin(); it != Skins.end();)
        {
            bool Used = std::any_of(Entries.begin(), Entries.end(),
                                    [&](const Entry &e) { return e.Key.Base == it->first; });
            it = Used ? std::next(it) : Skins.erase(it);
        }
    }
};

// This thread's cache, made on its first use and deleted at thread exit
// through a pthread key; null until then, and for good when it cannot be
// made or registered: the thread then caches nothing. One trivially
// destructible pointer of the initial-exec model, not a thread_local
// object: glibc registers an object's destructor with an allocation and
// aborts when that fails, and may allocate a loaded library's other
// thread-local storage at first access, with the same abort. This pointer
// sits in the thread's static TLS block, so no access allocates.
thread_local FaceCache *tCache __attribute__((tls_model("initial-exec"))) = nullptr;
pthread_key_t gCacheKey;
pthread_once_t gCacheKeyOnce = PTHREAD_ONCE_INIT;
bool gCacheKeyMade = false;

void DeleteCacheAtThreadExit(void *p)
{
    FaceCache *c = static_cast<FaceCache *>(p);
    if (tCache == c)
        tCache = nullptr;
    delete c;
}

void MakeCacheKey()
{
    gCacheKeyMade = pthread_key_create(&gCacheKey, DeleteCacheAtThreadExit) == 0;
}

FaceCache *ThisThreadCache()
{
    if (tCache)
        return tCache;
    if (pthread_once(&gCacheKeyOnce, MakeCacheKey) != 0 || !gCacheKeyMade)
        return nullptr;
    FaceCache *c = new (std::nothrow) FaceCache;
    if (!c)
        return nullptr;
    if (pthread_setspecific(gCacheKey, c) != 0)
    {
        delete c;
        return nullptr;
    }
    tCache = c;
    return c;
}

// At unload (dlclose, or the end of the process): the calling thread's cache
// goes (the main thread runs no key destructor at exit), then the key.
__attribute__((destructor)) void UnloadCacheKey()
{
    if (!gCacheKeyMade)
        return;
    if (FaceCache *c = tCache)
    {
        pthread_setspecific(gCacheKey, nullptr);
        DeleteCacheAtThreadExit(c);
    }
    pthread_key_delete(gCacheKey);
    gCacheKeyMade = false;
}

FaceKey Normalised(FaceKey k)
{
    k.Base &= 0x00FFFFFFu;
    if (qAlpha(k.Backdrop) != 255 || k.Kind == FaceKind::Header)
        k.Backdrop = 0;
    return k;
}

} // namespace

bool CanRender(const FaceKey &k)
{
    return k.Width > 0 && k.Height > 0 && (long long)k.Width * k.Height <= kMaxFacePixels &&
           k.ScaleMilli >= 100 && k.ScaleMilli <= 16000;
}

Face RenderFace(const FaceKey &Key)
{
    FaceKey k = Normalised(Key);
    GelSkin Skin(nullptr);
    SetBase(Skin, k.Base);
    return RenderWhole(Skin, k);
}

Face CachedFace(const FaceKey &Key)
{
    FaceKey k = Normalised(Key);
    FaceCache *Own = ThisThreadCache();
    if (!Own)
        return RenderFace(k);
    FaceCache &C = *Own;
    auto Found = C.Index.find(k);
    if (Found != C.Index.end())
    {
        if (Found->second != C.Entries.begin())
            C.Entries.splice(C.Entries.begin(), C.Entries, Found->second);
        return C.Entries.front().Picture;
    }
    GelSkin *Skin = C.SkinFor(k.Base);
    if (!Skin)
        return Face();
    Face F = RenderWhole(*Skin, k);
    if (F.Image.isNull())
        return F;
    size_t Bytes = (size_t)F.Image.sizeInBytes() + (F.Rim ? F.Rim->size() * sizeof(QPoint) : 0);
    if (Bytes <= kCacheBytes / 4)
    {
        // Kept only when both its list entry and its index entry could be
        // made (each insertion leaves its container as it was when it
        // fails); a face that cannot be kept is still drawn.
        bool Listed = false;
        try
        {
            C.Entries.push_front(FaceCache::Entry{k, F, Bytes});
            Listed = true;
            C.Index[k] = C.Entries.begin();
            C.Bytes += Bytes;
        }
        catch (const std::bad_alloc &)
        {
            if (Listed)
                C.Entries.pop_front();
        }
    }
    C.Trim();
    return F;
}

void ClearFaceCache()
{
    FaceCache *C = tCache;
    if (!C)
        return;
    C->Entries.clear();
    C->Index.clear();
    C->Bytes = 0;
    C->Skins.clear();
}

} // namespace gel
