#include "Function/Function_Pending.h"

// No instance built-ins yet: nothing is destroyed.
void Instance_DestroyMatching(CInstance*, CInstance*, int, bool) {}
