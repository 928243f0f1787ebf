// Built into the sweep's copy of the style plug-in only: lets the sweep
// start every paint with a cold face cache, so that the faces are rendered
// inside the failing run.
#include "GelFace.h"

extern "C" __attribute__((visibility("default"))) void GelSweep_ClearFaceCache()
{
    gel::ClearFaceCache();
}
