// The skin-engine contract: what the host hands a painter (GSkinState) and
// the interface a skin plug-in implements (GSkinEngine).
//
// A plug-in exports the C function
//     GSkinEngine *CreateSkinEngine(GApp *App);
// under that plain name; the host calls it once and deletes the engine
// through its virtual destructor when done.
#ifndef HOST_SKIN_H
#define HOST_SKIN_H

#include "Export.h"
#include "Region.h"
#include "View.h"

class GSurface;
class GDisplayString;

// The record passed to every painter.
struct GSkinState
{
    int Size;                 // sizeof(GSkinState); not read by painters
    GSurface *Surface;        // where the painter leaves the control's picture
    GDisplayString **Text;    // the laid-out text; only Text[0] is used; null
                              // (or a null Text[0]) means no text
    void *Reserved;           // not read by painters
    GRegion Rect;             // a list column header's rectangle on Surface

    GSkinState() : Size((int)sizeof(GSkinState)), Surface(0), Text(0), Reserved(0), Rect() {}
};

// Default behaviour of every operation: nothing (features and colours 0).
// The defaults are inline so that a plug-in carries them.
class GSkinEngine
{
public:
    virtual ~GSkinEngine() {}

    virtual unsigned int GetFeatures() { return 0; }
    virtual COLOUR GetColour(int Index) { (void)Index; return 0; }

    virtual void OnPaint_GText(GText *, GSkinState *) {}
    virtual void OnPaint_GButton(GButton *, GSkinState *) {}
    virtual void OnPaint_GEdit(GEdit *, GSkinState *) {}
    virtual void OnPaint_GCheckBox(GCheckBox *, GSkinState *) {}
    virtual void OnPaint_GRadioGroup(GRadioGroup *, GSkinState *) {}
    virtual void OnPaint_GRadioButton(GRadioButton *, GSkinState *) {}
    virtual void OnPaint_GTabView(GTabView *, GSkinState *) {}
    virtual void OnPaint_GSlider(GSlider *, GSkinState *) {}
    virtual void OnPaint_GCombo(GCombo *, GSkinState *) {}
    virtual void OnPaint_GBitmap(GBitmap *, GSkinState *) {}
    virtual void OnPaint_GProgress(GProgress *, GSkinState *) {}
    virtual void OnPaint_GTree(GTree *, GSkinState *) {}
    virtual void OnPaint_GList(GList *, GSkinState *) {}
    virtual void OnPaint_GListColumn(GListColumn *, GSkinState *) {}
};

// The factory's type, for hosts that resolve it with dlsym.
typedef GSkinEngine *(*CreateSkinEngineFn)(GApp *App);

#endif
