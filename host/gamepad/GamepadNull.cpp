// The null gamepad stand-in: pads scripted by tests, nothing else.
#include "host/gamepad/GamepadBackends.h"

#include <algorithm>

namespace host {

namespace {

// Keeps scripted pads in one static record, s_pads, which the Gamepad_Null* functions write and
// NullGamepad reads back through IHostGamepad. The backend object holds no state of its own, so a
// script can be set before the object exists and outlives its replacement. Controllers sit in
// fixed slots by pad number; joysticks sit in a list searched by instance. Nothing here locks, so
// scripting and reading must not overlap across threads.
struct ScriptedController
{
    bool attached = false;
    ControllerState state;
    int subtype = 1;
    uint16_t vibrationLeft = 0;
    uint16_t vibrationRight = 0;
};

struct ScriptedJoystick
{
    JoystickDevice device;
    JoystickState state;
};

struct NullPads
{
    bool available = true;
    ScriptedController controllers[kControllerPads];
    std::vector<ScriptedJoystick> joysticks;
    uint64_t nextInstance = 1;
};

NullPads s_pads;

// The pointer leads into the vector, so it holds only until a joystick is added or removed.
ScriptedJoystick* FindJoystick(uint64_t instance)
{
    for (ScriptedJoystick& j : s_pads.joysticks)
        if (j.device.instance == instance) return &j;
    return nullptr;
}

bool PadInRange(int pad) { return pad >= 0 && pad < kControllerPads; }

class NullGamepad final : public IHostGamepad
{
public:
    bool IsNull() const override { return true; }
    bool ControllersAvailable() override { return s_pads.available; }
    bool GetControllerState(int pad, ControllerState& out) override
    {
        // The range test must come before the index. Unavailable controllers read as detached but
        // keep their slots, so making them available again brings them back; out is untouched on
        // failure.
        if (!s_pads.available || !PadInRange(pad) || !s_pads.controllers[pad].attached) return false;
        out = s_pads.controllers[pad].state;
        return true;
    }
    bool GetControllerCaps(int pad, ControllerCaps& out) override
    {
        if (!s_pads.available || !PadInRange(pad) || !s_pads.controllers[pad].attached) return false;
        out.subtype = s_pads.controllers[pad].subtype;
        return true;
    }
    void SetControllerVibration(int pad, uint16_t left, uint16_t right) override
    {
        // Speeds are kept even for a detached or unavailable pad.
        if (!PadInRange(pad)) return;
        s_pads.controllers[pad].vibrationLeft = left;
        s_pads.controllers[pad].vibrationRight = right;
    }
    std::vector<JoystickDevice> ListJoysticks() override
    {
        std::vector<JoystickDevice> out;
        for (const ScriptedJoystick& j : s_pads.joysticks)
            out.push_back(j.device);
        return out;
    }
    JoystickRead ReadJoystick(uint64_t instance, JoystickState& out) override
    {
        ScriptedJoystick* j = FindJoystick(instance);
        if (j == nullptr) return JoystickRead::Lost;
        out = j->state;
        return JoystickRead::Ok;
    }
    bool GetLegacyPosition(int, JoystickPosition&) override { return false; }
    bool GetLegacyCaps(int, JoystickCaps&) override { return false; }
    void RescanLegacy() override {}
};

}  // namespace

std::unique_ptr<IHostGamepad> MakeNullGamepad() { return std::make_unique<NullGamepad>(); }

// Instance numbering also starts again at 1, so a number kept from before the reset may come to
// name a different joystick.
void Gamepad_NullReset() { s_pads = NullPads{}; }

void Gamepad_NullSetAvailable(bool available) { s_pads.available = available; }

void Gamepad_NullSetController(int pad, const ControllerState& state, int subtype)
{
    if (!PadInRange(pad)) return;
    // The vibration fields are left alone: scripting a new state keeps the speeds last sent.
    ScriptedController& c = s_pads.controllers[pad];
    c.attached = true;
    c.state = state;
    c.subtype = subtype;
}

void Gamepad_NullRemoveController(int pad)
{
    if (PadInRange(pad)) s_pads.controllers[pad].attached = false;
}

void Gamepad_NullGetVibration(int pad, uint16_t& left, uint16_t& right)
{
    left = right = 0;
    if (!PadInRange(pad)) return;
    left = s_pads.controllers[pad].vibrationLeft;
    right = s_pads.controllers[pad].vibrationRight;
}

uint64_t Gamepad_NullAddJoystick(const JoystickDevice& device)
{
    ScriptedJoystick j;
    j.device = device;
    // The first two devices added with 0 after a reset get 1 and 2; a number the caller supplies
    // does not advance the counter.
    if (j.device.instance == 0) j.device.instance = s_pads.nextInstance++;
    // Keeps the counts within the JoystickState arrays: 200 buttons become 128, -1 axes become 0.
    j.device.axes = std::clamp(j.device.axes, 0, kJoystickAxes);
    j.device.povs = std::clamp(j.device.povs, 0, kJoystickPovs);
    j.device.buttons = std::clamp(j.device.buttons, 0, kJoystickButtons);
    s_pads.joysticks.push_back(j);
    return j.device.instance;
}

void Gamepad_NullSetJoystick(uint64_t instance, const JoystickState& state)
{
    if (ScriptedJoystick* j = FindJoystick(instance)) j->state = state;
}

void Gamepad_NullRemoveJoystick(uint64_t instance)
{
    // From here on ReadJoystick answers Lost for this instance.
    std::erase_if(s_pads.joysticks, [instance](const ScriptedJoystick& j) { return j.device.instance == instance; });
}

}  // namespace host
