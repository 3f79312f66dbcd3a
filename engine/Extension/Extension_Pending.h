// Extension packages: what the runner shell calls before the module exists.
#pragma once

bool Extension_Prepare();

struct RValue;

// Calls extension function `index`; false (nothing done) for an index outside the table.
bool Extension_CallFunction(int index, int argc, RValue* args, RValue* result);

bool Extension_GameStart();
bool Extension_Finalise();

// The index of the extension function with that name over all packages in
// order, or -1.
int Extension_FindFunction(const char* name);
