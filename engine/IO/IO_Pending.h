// Input services whose modules are not built yet: the gamepads replace these
// when they land.
#pragma once

// Announces the connected gamepads when the game restarts.
void Gamepad_AnnounceConnected();
