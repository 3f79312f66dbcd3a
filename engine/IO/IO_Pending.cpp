#include "IO/IO_Pending.h"

// Nothing to report until the platform and gamepad modules exist.
void Kito_FrameStep() {}
void Gamepad_AnnounceConnected() {}
