// The input phases of the frame: keyboard, legacy joystick and mouse events
// raised on the game's objects from the frame copy of the input.
#pragma once

#include <cstdint>
#include <unordered_map>

constexpr uint32_t kJoystickRescan = 0x10000;

struct IOEventState
{
    int32_t mouseRoomX = 0, mouseRoomY = 0;        // device 0 in room coordinates, this frame
    int32_t previousRoomX = 0, previousRoomY = 0;  // and the frame before
    // Mouse-over bits of the instances that listen for enter or leave, by id
    // (bit 0 inside, bit 1 outside, bits 2 and 3 changed); 2 for one not seen yet.
    std::unordered_map<int32_t, uint16_t> mouseOver;
    uint32_t joystickFlags = kJoystickRescan;  // bit 0 joystick 1, bit 1 joystick 2 present
    bool joystickEventsUsed = false;
    bool joystickUseKnown = false;
};
extern IOEventState IO_EventState;

void IO_KeyboardEvents();
void IO_JoystickEvents();
void IO_MouseEvents();
void IO_JoystickRescan();
void IO_MouseEnterLeave();
void IO_ResetEvents();

// Performs (type, subtype) on every eligible instance of the objects that have it.
void Event_PerformAll(int type, int subtype);
void Event_PerformKeyboardAll(int subtype);
void Event_PerformKeyPressAll(int subtype);
void Event_PerformKeyReleaseAll(int subtype);
void Event_PerformMouseAll(int subtype);
// ev_mouse with the subtype on the instances under the mouse.
void Event_PerformMouseUnderMouse(int subtype);
