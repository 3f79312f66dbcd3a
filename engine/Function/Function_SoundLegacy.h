// The legacy sound built-ins: the sound_ family, the cd_ commands and MCI_command.
#pragma once

// Registers the sound_ built-ins, then the cd_ commands, then MCI_command.
void InitFunctions_SoundLegacy();
