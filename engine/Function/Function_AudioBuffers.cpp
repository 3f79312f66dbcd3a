#include "Function/Function_AudioBuffers.h"

// Not built yet: registers nothing.
void InitFunctions_AudioBuffers() {}
