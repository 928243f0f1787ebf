// GelFace - the bridge between Qt and the gel painters: faces rendered by
// the skin's vector engine into QImage memory, ready for any QPainter.
//
// A face is rendered through a host surface laid over the image's pixels
// (GSurface::Attach; host and image both keep a pixel as the bytes B, G, R,
// A on little-endian machines, and the alpha pass below reads bytes and
// writes whole QRgb words, so it holds on either byte order).
//
// Alpha. The gradient brushes colour pixels and never write alpha, so the
// engine's picture has no usable alpha of its own. A face whose corners are
// anti-aliased against whatever lies beneath is therefore rendered twice,
// over opaque black (B) and over opaque white (W). Over black each channel
// is the premultiplied colour; the difference W - B is what the background
// still shows through, so alpha = 255 - (W - B). The largest alpha of the
// three channels is taken, and it can never be below a channel of B (W is
// at most 255), so every pixel is a valid premultiplied value. Where the
// face covers a pixel fully, W equals B and the pixel is exactly the
// painter's. Bars that cover their whole rectangle (header sections) are
// rendered once and made opaque.
//
// Sizes are device pixels; Scale is the device-pixel ratio the face is drawn
// for (the skin scales radii, outline, offsets and edges). The returned
// image carries Scale as its devicePixelRatio.
#ifndef GELSTYLE_GELFACE_H
#define GELSTYLE_GELFACE_H

#include <QImage>
#include <QRgb>

namespace gel
{

enum class FaceKind : unsigned char
{
    Button,   // DrawBtn: outline, gel face, shading
    Combo,    // DrawBtn unpressed, separator, arrow
    Header,   // FillGel, with the left shadow when down
};

// Everything that changes a face's picture; the key of the face cache.
struct FaceKey
{
    FaceKind Kind = FaceKind::Button;
    int Width = 0, Height = 0;  // device pixels
    int ScaleMilli = 1000;      // device-pixel ratio x 1000
    QRgb Base = 0;              // base colour (alpha ignored)
    bool Down = false, Default = false, Enabled = true;

    bool operator==(const FaceKey &o) const
    {
        return Kind == o.Kind && Width == o.Width && Height == o.Height && ScaleMilli == o.ScaleMilli &&
               Base == o.Base && Down == o.Down && Default == o.Default && Enabled == o.Enabled;
    }
};

// Largest face rendered, in device pixels (the host's own surface limit);
// beyond it the style falls back to the base style's drawing.
const long long kMaxFacePixels = 1LL << 26;

// True when a face of this key can be rendered (positive size within
// kMaxFacePixels, a sane scale).
bool CanRender(const FaceKey &k);

// Renders the face afresh: a premultiplied ARGB32 image of Width x Height
// with devicePixelRatio Scale, or a null image when CanRender is false or
// memory runs out.
QImage RenderFace(const FaceKey &k);

// The face from this thread's cache, rendered on a miss. The cache holds the
// most recently used faces up to a byte budget, and one skin engine per base
// colour while faces of that colour are in it.
// A thread whose cache cannot be made renders each face afresh. Null as
// RenderFace is, and also when the engine left a step of the face out for
// lack of memory: such a picture is neither returned nor kept.
QImage CachedFace(const FaceKey &k);

// Empties this thread's cache (tests and benchmarks of the rendering).
void ClearFaceCache();

} // namespace gel

#endif
