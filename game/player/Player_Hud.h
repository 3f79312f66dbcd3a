// The level's heads-up display, drawn by the hero's draw event after the hero.
#pragma once

class CInstance;

namespace hero {

// Draws the display for the view whose top left is (left, top); colour is
// the room's background colour, the timers' ink.
void DrawHud(CInstance* self, CInstance* other, double left, double top, double colour);

}  // namespace hero
