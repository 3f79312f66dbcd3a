#include "IO/IO_Pending.h"

// Nothing to report until the gamepad module exists.
void Gamepad_AnnounceConnected() {}
