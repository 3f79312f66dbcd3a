/*
 * Provides an empty per-frame store step that does nothing when called.
 */
#include "Steam/Steam_Pending.h"

void Steam_Update() {}
