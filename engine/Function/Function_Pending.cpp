#include "Function/Function_Pending.h"

// No instance built-ins yet: nothing is destroyed.
void Instance_DestroyMatching(CInstance*, CInstance*, int, bool) {}

// No data structures exist yet, so they hold no objects.
void DS_GCCollectRoots(GC_ObjectList*) {}
void DS_GCMark(uint32_t*, int) {}
void DS_DestroyAll() {}

// The operating-system family is not built yet; the built-in list already
// carries its os_ names.
void OS_RegisterConstants(bool) {}

// The game-end family is not built yet; a runtime error still ends the game
// through the abort that its report requests.
void Run_EndGameWithCode(int, RValue*) {}
