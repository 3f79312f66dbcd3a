#include "Extension/Extension_Pending.h"

// No extension packages are supported yet, so there is nothing to prepare.
bool Extension_Prepare() { return true; }

// No extension packages are loaded yet, so every index is outside the table.
bool Extension_CallFunction(int, int, RValue*, RValue*) { return false; }

bool Extension_GameStart() { return true; }
bool Extension_Finalise() { return true; }

// No extension packages yet: no function name is known.
int Extension_FindFunction(const char*) { return -1; }
