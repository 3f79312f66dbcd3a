#include "IO/IO_Pending.h"

// Nothing to report until the platform module exists.
void Kito_FrameStep() {}
