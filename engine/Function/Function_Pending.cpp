#include "Function/Function_Pending.h"

#include "Function/Function_Data_Structures.h"

// No instance built-ins yet: nothing is destroyed.
void Instance_DestroyMatching(CInstance*, CInstance*, int, bool) {}


// The operating-system family is not built yet; the built-in list already
// carries its os_ names.
void OS_RegisterConstants(bool) {}

// The game-end family is not built yet; a runtime error still ends the game
// through the abort that its report requests.
void Run_EndGameWithCode(int, RValue*) {}

