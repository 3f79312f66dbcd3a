// The gamepad stand-in over SDL2: game controllers and joysticks.
#include "host/gamepad/GamepadBackends.h"
#include "host/sdl/Sdl.h"

#include <algorithm>

namespace host {

namespace {

// Turns the hat's direction into hundredths of a degree, clockwise from up: right is 9000, left
// 27000. A centred hat, or a combination that is not one of the eight directions, falls to the
// default and gives kPovCentred.
uint32_t HatToPov(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kPovCentred;
    }
}

// Shifts SDL's signed range up by 32768, so -32768 becomes 0, rest (0) becomes 32768 and 32767
// becomes 65535. An axis the device lacks reads 32767, the same middle value JoystickPosition
// starts with.
uint32_t LegacyAxis(SDL_Joystick* j, int axis)
{
    if (axis >= SDL_JoystickNumAxes(j)) return 32767;
    return static_cast<uint32_t>(SDL_JoystickGetAxis(j, axis) + 32768);
}

// Negates in 32 bits because -(-32768) is 32768, which does not fit int16_t; the clamp makes it
// 32767 instead of wrapping back to -32768.
int16_t Flip(int16_t v) { return static_cast<int16_t>(std::clamp(-static_cast<int32_t>(v), -32768, 32767)); }

// Holds two independent sets of handles. Refresh keeps m_controllers and m_joysticks in step with
// what is plugged in, for the controller and joystick calls; OpenLegacy fills m_legacy on demand
// for the legacy calls. One device may be in both sets: SDL counts the opens of a joystick, so
// each set closes its own handles without pulling them from the other.
class SdlGamepad final : public IHostGamepad
{
public:
    ~SdlGamepad() override
    {
        // Every handle is closed before the subsystem that owns it is shut down below.
        RescanLegacy();
        for (SDL_GameController*& c : m_controllers)
            if (c != nullptr) SDL_GameControllerClose(c);
        for (Joystick& j : m_joysticks)
            SDL_JoystickClose(j.handle);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    bool IsNull() const override { return false; }
    bool ControllersAvailable() override { return true; }

    bool GetControllerState(int pad, ControllerState& out) override
    {
        Refresh();
        SDL_GameController* c = Controller(pad);
        // An empty or detached pad returns false and leaves out untouched.
        if (c == nullptr) return false;
        auto button = [c](SDL_GameControllerButton b, uint16_t bit) {
            return SDL_GameControllerGetButton(c, b) ? bit : uint16_t(0);
        };
        out.buttons =
            button(SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp) | button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown) |
            button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft) | button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight) |
            button(SDL_CONTROLLER_BUTTON_START, kPadStart) | button(SDL_CONTROLLER_BUTTON_BACK, kPadBack) |
            button(SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftStick) |
            button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightStick) |
            button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder) |
            button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder) | button(SDL_CONTROLLER_BUTTON_A, kPadA) |
            button(SDL_CONTROLLER_BUTTON_B, kPadB) | button(SDL_CONTROLLER_BUTTON_X, kPadX) |
            button(SDL_CONTROLLER_BUTTON_Y, kPadY);
        auto trigger = [c](SDL_GameControllerAxis a) {
            // A trigger rests at 0, so negative readings are cut off before scaling to a byte:
            // 32767 gives 255, 16384 gives 127.
            const int v = std::clamp(static_cast<int>(SDL_GameControllerGetAxis(c, a)), 0, 32767);
            return static_cast<uint8_t>(v * 255 / 32767);
        };
        out.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        out.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // SDL's sticks point down for positive y; the controller shape points up.
        out.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        out.leftY = Flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        out.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        out.rightY = Flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return true;
    }

    bool GetControllerCaps(int pad, ControllerCaps& out) override
    {
        Refresh();
        if (Controller(pad) == nullptr) return false;
        out.subtype = 1;
        return true;
    }

    void SetControllerVibration(int pad, uint16_t left, uint16_t right) override
    {
        // Controller also checks the range of pad, so it must come before m_rumbling is indexed.
        // There is no Refresh here; a newly plugged pad rumbles only after another call has opened
        // it.
        SDL_GameController* c = Controller(pad);
        if (c == nullptr) return;
        // The first zero request after a rumble still goes through and stops the motors; further
        // zeros are dropped here.
        if (left == 0 && right == 0 && m_rumbling[pad] == 0) return;
        m_rumbling[pad] = (left != 0 || right != 0) ? 1 : 0;
        // Sent every frame while it runs, so a short duration keeps it going.
        SDL_GameControllerRumble(c, left, right, 200);
    }

    // Returns copies of the descriptions, not handles. The instance value in each is the key that
    // ReadJoystick looks up.
    std::vector<JoystickDevice> ListJoysticks() override
    {
        Refresh();
        std::vector<JoystickDevice> out;
        for (const Joystick& j : m_joysticks)
            out.push_back(j.device);
        return out;
    }

    JoystickRead ReadJoystick(uint64_t instance, JoystickState& out) override
    {
        SDL_JoystickUpdate();
        for (const Joystick& j : m_joysticks) {
            if (j.device.instance != instance) continue;
            // This call does not refresh the list, so a detached device may still be in it. Once a
            // Refresh has removed it, the loop finds no match and the result is Lost as well.
            if (!SDL_JoystickGetAttached(j.handle)) return JoystickRead::Lost;
            // Clears axes, hats and buttons beyond the device's own counts, which the loops below
            // do not write.
            out = JoystickState{};
            // The counts were clamped in OpenJoystick, which bounds these loops. Axes are scaled
            // to -1000 .. 1000: 16384 gives 500.
            for (int a = 0; a < j.device.axes; ++a)
                out.axes[a] = std::clamp(SDL_JoystickGetAxis(j.handle, a) * 1000 / 32767, -1000, 1000);
            for (int h = 0; h < j.device.povs; ++h)
                out.povs[h] = HatToPov(SDL_JoystickGetHat(j.handle, h));
            for (int b = 0; b < j.device.buttons; ++b)
                out.buttons[b] = SDL_JoystickGetButton(j.handle, b);
            return JoystickRead::Ok;
        }
        return JoystickRead::Lost;
    }

    bool GetLegacyPosition(int id, JoystickPosition& out) override
    {
        SDL_Joystick* j = OpenLegacy(id);
        if (j == nullptr) return false;
        SDL_JoystickUpdate();
        out.x = LegacyAxis(j, 0);
        out.y = LegacyAxis(j, 1);
        out.z = LegacyAxis(j, 2);
        out.r = LegacyAxis(j, 3);
        out.u = LegacyAxis(j, 4);
        out.v = LegacyAxis(j, 5);
        out.buttons = 0;
        const int buttons = SDL_JoystickNumButtons(j);
        // The mask has 32 bits, and shifting by 32 or more would be undefined, so later buttons
        // are left out.
        for (int b = 0; b < buttons && b < 32; ++b)
            if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
        const uint32_t pov = SDL_JoystickNumHats(j) > 0 ? HatToPov(SDL_JoystickGetHat(j, 0)) : kPovCentred;
        // The legacy shape marks a centred hat with 65535; only the first hat is reported.
        out.pov = pov == kPovCentred ? 65535 : pov;
        return true;
    }

    bool GetLegacyCaps(int id, JoystickCaps& out) override
    {
        SDL_Joystick* j = OpenLegacy(id);
        if (j == nullptr) return false;
        const char* name = SDL_JoystickName(j);
        out.name = name ? std::string(name).substr(0, 31) : std::string();
        out.axes = SDL_JoystickNumAxes(j);
        out.buttons = SDL_JoystickNumButtons(j);
        out.hasPov = SDL_JoystickNumHats(j) > 0;
        return true;
    }

    // Nulling the slots makes OpenLegacy look up the device index again on its next call.
    void RescanLegacy() override
    {
        for (SDL_Joystick*& j : m_legacy) {
            if (j != nullptr) SDL_JoystickClose(j);
            j = nullptr;
        }
    }

private:
    struct Joystick
    {
        SDL_Joystick* handle = nullptr;
        JoystickDevice device;
    };

    SDL_GameController* Controller(int pad)
    {
        // Returns null for a bad number, an empty pad or a detached controller. It does not close
        // the detached one; that is left to Refresh.
        if (pad < 0 || pad >= kControllerPads) return nullptr;
        SDL_GameController* c = m_controllers[pad];
        return c != nullptr && SDL_GameControllerGetAttached(c) ? c : nullptr;
    }

    // Closes what went away and opens what arrived: controllers into free
    // controller pads, everything else (and controllers beyond four) as joysticks.
    void Refresh()
    {
        SDL_GameControllerUpdate();
        // Departures are handled before arrivals, so a pad freed here can be filled in the same
        // pass. Other controllers keep their pad numbers.
        for (SDL_GameController*& c : m_controllers) {
            if (c != nullptr && !SDL_GameControllerGetAttached(c)) {
                SDL_GameControllerClose(c);
                c = nullptr;
            }
        }
        // The predicate closes the handle itself, just before its entry is erased, since Joystick
        // has no destructor to do it.
        std::erase_if(m_joysticks, [](const Joystick& j) {
            if (SDL_JoystickGetAttached(j.handle)) return false;
            SDL_JoystickClose(j.handle);
            return true;
        });
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            // Device indices shift as devices come and go, while the instance id stays with one
            // connection, so open devices are recognised by id.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (id < 0 || IsOpen(id)) continue;
            if (SDL_IsGameController(i)) {
                auto slot = std::find(std::begin(m_controllers), std::end(m_controllers), nullptr);
                if (slot != std::end(m_controllers)) {
                    *slot = SDL_GameControllerOpen(i);
                    // Also taken when the open failed: the slot is then still null, and the next
                    // Refresh tries again.
                    continue;
                }
            }
            // A controller that lands here for want of a free pad stays a joystick while
            // connected, because IsOpen then skips it.
            OpenJoystick(i);
        }
    }

    // Ignores m_legacy, so a device opened by the legacy calls can still become a controller or
    // joystick.
    bool IsOpen(SDL_JoystickID id) const
    {
        for (SDL_GameController* c : m_controllers)
            if (c != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return true;
        for (const Joystick& j : m_joysticks)
            if (SDL_JoystickInstanceID(j.handle) == id) return true;
        return false;
    }

    void OpenJoystick(int index)
    {
        SDL_Joystick* handle = SDL_JoystickOpen(index);
        if (handle == nullptr) return;
        Joystick j;
        j.handle = handle;
        // SDL's ids start at 0; adding 1 keeps instance from being 0.
        j.device.instance = static_cast<uint64_t>(SDL_JoystickInstanceID(handle)) + 1;
        Gamepad_MakeProductGuid(SDL_JoystickGetVendor(handle), SDL_JoystickGetProduct(handle), j.device.productGuid);
        const char* name = SDL_JoystickName(handle);
        j.device.instanceName = j.device.productName = name ? name : "";
        // SDL reports a failed count as a negative number, which becomes 0 here; the upper limits
        // match the loops in ReadJoystick.
        j.device.axes = std::clamp(SDL_JoystickNumAxes(handle), 0, kJoystickAxes);
        j.device.povs = std::clamp(SDL_JoystickNumHats(handle), 0, kJoystickPovs);
        j.device.buttons = std::clamp(SDL_JoystickNumButtons(handle), 0, kJoystickButtons);
        m_joysticks.push_back(std::move(j));
    }

    // The id is a plain SDL device index, so controllers count too. An attached handle is reused
    // until RescanLegacy, even if the indices have shifted meanwhile.
    SDL_Joystick* OpenLegacy(int id)
    {
        if (id < 0 || id > 1) return nullptr;
        if (m_legacy[id] != nullptr && SDL_JoystickGetAttached(m_legacy[id])) return m_legacy[id];
        if (m_legacy[id] != nullptr) SDL_JoystickClose(m_legacy[id]);
        m_legacy[id] = nullptr;
        // Lets SDL notice arrivals and departures before the devices are counted.
        SDL_JoystickUpdate();
        if (id < SDL_NumJoysticks()) m_legacy[id] = SDL_JoystickOpen(id);
        return m_legacy[id];
    }

    SDL_GameController* m_controllers[kControllerPads] = {};
    // 1 while the last rumble sent to the pad was not zero.
    uint8_t m_rumbling[kControllerPads] = {};
    std::vector<Joystick> m_joysticks;
    SDL_Joystick* m_legacy[2] = {nullptr, nullptr};
};

}  // namespace

std::unique_ptr<IHostGamepad> MakeSdlGamepad()
{
    if (!Sdl_Load()) return nullptr;
    // Hints are set before the subsystem starts, as SDL reads this one during initialisation. It
    // keeps SDL from taking over the interrupt and terminate signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Joysticks are read while the window is in the background too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure no SdlGamepad exists, so its destructor cannot quit a subsystem that never
    // started.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return nullptr;
    return std::make_unique<SdlGamepad>();
}

}  // namespace host
