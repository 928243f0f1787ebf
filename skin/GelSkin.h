// GelSkin - the skin engine of the plug-in: paints push buttons, combo boxes
// and list column headers in the glossy gel look, and answers a feature mask
// and a colour table.
//
// The host gets one from the exported C function CreateSkinEngine and owns
// it. The engine's only state is GelColours, fixed by the constructor from
// system colour 7.
//
// Threads. One engine may serve several drawing threads at once: the
// painters only read GelColours, and each paint call builds its own paths,
// brushes and off-screen surface (the vector engine's working memory is per
// thread). What they share is what the host hands them. Besides the
// state's surface they write two host objects:
// - the button and combo box painters switch a control whose font is the
//   application's normal font (GApp::NormalFont) to its bold font;
// - every painter sets the transparency and the fore and back colours of
//   the font its text is laid out in before drawing it (the list column
//   header through GListColumn::OnPaint_Content, on its name's font).
// So one control is painted from one thread at a time, and controls whose
// texts use the application's shared fonts must be painted from the host's
// one drawing thread. Controls painted on other threads need fonts of their
// own.
#ifndef GELSKIN_H
#define GELSKIN_H

#include "host/Host.h"

#define SKIN_API __attribute__((visibility("default")))

class SKIN_API GelSkin : public GSkinEngine
{
public:
    // Stops of the gel gradient, 0xAARRGGBB: [0] top, [1] just above the
    // middle edge, [2] just below it (the base colour), [3] bottom (white).
    uint32_t GelColours[4];

    explicit GelSkin(GApp *App);
    ~GelSkin() override;

    unsigned int GetFeatures() override;
    COLOUR GetColour(int Index) override;

    void OnPaint_GButton(GButton *Btn, GSkinState *State) override;
    void OnPaint_GCombo(GCombo *Cbo, GSkinState *State) override;
    void OnPaint_GListColumn(GListColumn *Col, GSkinState *State) override;

    // Each of the three channels c becomes c + ((255 - c) * Amount >> 8);
    // alpha unchanged.
    uint32_t KivLighten(uint32_t Colour, int Amount);
    // Each of the three channels c becomes (c * Amount) >> 8; alpha unchanged.
    uint32_t KivDarken(uint32_t Colour, int Amount);

    // The gel face of a button or combo box in View's client rectangle.
    void DrawBtn(GView *View, GSurface *Target, bool Down, bool Default);
    // The gel bar over the whole of Target, with its bottom and right edge.
    void FillGel(GSurface *Target, bool Down);

    // The same two pictures for a screen of Scale device pixels per pixel of
    // the look (its device-pixel ratio). View's client rectangle and Target
    // are in device pixels; corner radii, outline and inset, the pressed
    // offset, the shading's width and the edge lines grow with Scale, and
    // the gradient stops keep their places, so the picture has the look's
    // proportions at any size. Scale 1, and a Scale that is not a finite
    // number above 0, make exactly the calls above.
    void DrawBtn(GView *View, GSurface *Target, bool Down, bool Default, double Scale);
    void FillGel(GSurface *Target, bool Down, double Scale);
};

// The engine for the host, which owns it (delete); null when there is no
// memory for it. Throws nothing.
extern "C" SKIN_API GSkinEngine *CreateSkinEngine(GApp *App);

#endif
