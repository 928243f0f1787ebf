// Umbrella header of the host toolkit interface that a skin plug-in is built
// against.
#ifndef HOST_HOST_H
#define HOST_HOST_H

#include "Export.h"
#include "Region.h"
#include "Surface.h"
#include "List.h"
#include "Util.h"
#include "View.h"
#include "Skin.h"

#endif
