// GelFace - the bridge between Qt and the gel painters: faces rendered by
// the skin's vector engine into QImage memory, ready for any QPainter.
//
// A face is rendered through a host surface laid over the image's pixels
// (GSurface::Attach; host and image both keep a pixel as the bytes B, G, R,
// A on little-endian machines, and the alpha pass below reads bytes and
// writes whole QRgb words, so it holds on either byte order).
//
// Backdrop. The painters draw a face onto an off-screen surface filled with
// the colour beneath it, and their anti-aliased rim is the engine's blend
// with that colour. Where the pixels beneath a face are one opaque colour
// (the usual case: a button on its window's background), the face is
// rendered over that colour, opaque, and is exactly the painters' picture,
// rim included; such faces are kept per backdrop colour.
//
// Alpha. Over anything else (a translucent window, a gradient, a device
// whose pixels cannot be read) the face needs an alpha channel, and the
// gradient brushes colour pixels and never write alpha, so the engine's
// picture has no usable alpha of its own. The face is then rendered twice,
// over opaque black (B) and over opaque white (W). Over black each channel
// is the premultiplied colour; the difference W - B is what the background
// still shows through, so alpha = 255 - (W - B). The largest alpha of the
// three channels is taken, and it can never be below a channel of B (W is
// at most 255), so every pixel is a valid premultiplied value. Where the
// face covers a pixel fully, W equals B and the pixel is exactly the
// painter's; the pixels it does not cover fully are the face's rim, the
// only ones where the backdrop matters. Bars that cover their whole
// rectangle (header sections) have no rim: they are rendered once, opaque.
//
// Sizes are device pixels; Scale is the device-pixel ratio the face is drawn
// for (the skin scales radii, outline, offsets and edges). The returned
// image carries Scale as its devicePixelRatio.
#ifndef GELSTYLE_GELFACE_H
#define GELSTYLE_GELFACE_H

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <memory>
#include <vector>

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
    // The opaque colour the face is rendered over (alpha 255), or 0: over
    // nothing, with an alpha channel. Any other value counts as 0.
    QRgb Backdrop = 0;

    bool operator==(const FaceKey &o) const
    {
        return Kind == o.Kind && Width == o.Width && Height == o.Height && ScaleMilli == o.ScaleMilli &&
               Base == o.Base && Down == o.Down && Default == o.Default && Enabled == o.Enabled &&
               Backdrop == o.Backdrop;
    }
};

// A rendered face: a premultiplied image of Width x Height with
// devicePixelRatio Scale. An opaque face (a bar, a face over a backdrop
// colour) is Format_RGB32 and has no Rim. A face with alpha lists the pixels
// of its rim in Rim, row by row, left to right; Rim is null if the list
// could not be made (out of memory): such a face can only be shown with its
// alpha.
struct Face
{
    QImage Image;
    std::shared_ptr<const std::vector<QPoint>> Rim;
};

// Largest face rendered, in device pixels (the host's own surface limit);
// beyond it the style falls back to the base style's drawing.
const long long kMaxFacePixels = 1LL << 26;

// True when a face of this key can be rendered (positive size within
// kMaxFacePixels, a sane scale).
bool CanRender(const FaceKey &k);

// Renders the face afresh (over k.Backdrop, or with alpha); a null image
// when CanRender is false or memory runs out.
Face RenderFace(const FaceKey &k);

// The face from this thread's cache, rendered on a miss. The cache holds the
// most recently used faces up to a byte budget, and one skin engine per base
// colour while faces of that colour are in it.
// A thread whose cache cannot be made renders each face afresh. Null as
// RenderFace is, and also when the engine left a step of the face out for
// lack of memory: such a picture is neither returned nor kept.
Face CachedFace(const FaceKey &k);

// Empties this thread's cache (tests and benchmarks of the rendering).
void ClearFaceCache();

} // namespace gel

#endif
