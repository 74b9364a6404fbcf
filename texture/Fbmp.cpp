// TFBitmap is header-only so that its pixel operations inline into the
// conversion loops; this unit keeps the module's place in the library.
#include "texture/Fbmp.h"
