// The sound family: the legacy sound_ built-ins, the cd_ commands and
// MCI_command, then the audio_ built-ins, entered in one fixed order.
#pragma once

// Registers the whole sound family in its fixed order.
void InitFunctions_Sound();
