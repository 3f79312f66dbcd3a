// The speech box's and the characters' step logic apart from the input that
// drives it: the events read the player's keys and pass them in.
#pragma once

#include <functional>

class CInstance;

// The speech box's keys in one end step: confirm, cancel or down held or
// released, and pause held.
struct DialogKeys
{
    bool held = false;
    bool released = false;
    bool pauseHeld = false;
};

// The speech box's end step: its age, the first page's guard, the press and the page turn.
void Dialog_EndStep(CInstance* self, CInstance* other, const DialogKeys& keys);

// A character's step: talking when the hero stands on it and crouch is
// released (asked only when the hero overlaps), and the re-arming alarm.
void Npc_Step(CInstance* self, CInstance* other, const std::function<bool()>& crouchReleased);
