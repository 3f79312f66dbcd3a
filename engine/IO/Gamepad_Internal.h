// The gamepad module's own state: the slots, the joystick records and the
// mapping database (internal to the gamepad files of engine/IO).
#pragma once

#include "IO/Gamepad_Class.h"

#include "host/gamepad/Gamepad.h"

#include <memory>
#include <vector>

// One entry of a joystick's object table: where its value sits in the state.
struct JoystickObject
{
    uint32_t offset = 0;  // 0..28 axes, 32..44 points of view, 48.. buttons
    int32_t kind = 0;     // 0 button, 1 axis, 2 point of view
    uint8_t index = 0;
};

struct JoystickRecord
{
    host::JoystickDevice device;
    host::JoystickState state;
    CGamepad* slot = nullptr;
    int32_t buttonCount = 0;
    int32_t povCount = 0;
    int32_t axisCount = 0;
    std::vector<JoystickObject> objects;
    bool lost = false;  // the loss was reported
};

struct GamepadState
{
    std::vector<CGamepad*> slots;  // the table game code indexes
    std::unique_ptr<CGamepad> controllers[kGamepadControllerSlots];
    std::vector<std::unique_ptr<CGamepad>> pool;            // the joystick slots, creation order
    std::vector<CGamepad*> freeSlots;                       // top is the back
    std::vector<std::unique_ptr<JoystickRecord>> devices;   // newest first
    std::vector<std::shared_ptr<GamepadMapping>> database;  // newest first
    // The built-in mapping text, not read yet: its entries are the oldest, so
    // they come after every entry above once it is read, on the first look at
    // the database (Database() in Gamepad_Class.cpp).
    const char* builtinText = nullptr;
    size_t builtinLength = 0;
    bool controllersPresent = false;
    bool warned = false;
    bool joysticksStarted = false;
};
extern GamepadState Gamepad_State;
