#include "Function/Function_SoundLegacy.h"

// Not built yet: registers nothing.
void InitFunctions_SoundLegacy() {}
