#include "IO/IO_Pending.h"

// The input state does not exist yet: nothing to start or stop.
void IO_Init() {}
void IO_Stop() {}
