#include "GelSkin.h"
