#include "Function/Function_Pending.h"

// The operating-system family is not built yet; the built-in list already
// carries its os_ names.
void OS_RegisterConstants(bool) {}
