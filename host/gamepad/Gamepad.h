// The gamepad stand-in: pads in the two shapes the engine's back-ends read.
//
// Controllers are pads with a fixed layout, read as four numbered pads
// (0..3) whose state is a button word, two triggers and two sticks.
// Joysticks are any other device, listed with a product GUID and read as
// up to 8 axes, 4 points of view and 128 buttons. The legacy joystick calls
// (Joystick.h) read the same devices.
//
// Two implementations sit behind IHostGamepad: SDL2 (game controllers fill
// the controller pads in the order SDL lists them; every other joystick is
// listed as a joystick, with a GUID made of its vendor and product ids and
// "PIDVID", so the rows of the controller mapping database match) and a null
// one whose pads are scripted by tests (Gamepad_Null*).
#pragma once

#include "host/gamepad/Joystick.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int kControllerPads = 4;
constexpr int kJoystickAxes = 8;  // X, Y, Z, Rx, Ry, Rz, two sliders
constexpr int kJoystickPovs = 4;
constexpr int kJoystickButtons = 128;
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// Button bits of a controller's button word.
enum : uint16_t
{
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftStick = 0x0040,
    kPadRightStick = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

struct ControllerState
{
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;  // 0..255
    uint8_t rightTrigger = 0;
    int16_t leftX = 0;  // sticks: y positive upwards
    int16_t leftY = 0;
    int16_t rightX = 0;
    int16_t rightY = 0;
};

// Controller kinds: 1 gamepad, 2 wheel, 3 arcade stick, 4 flight stick,
// 5 dance pad, 6 guitar, 8 drum kit, 19 arcade pad, anything else unknown.
struct ControllerCaps
{
    int subtype = 1;
};

struct JoystickDevice
{
    uint64_t instance = 0;  // unique while the device stays attached
    uint8_t productGuid[16] = {};
    std::string instanceName;
    std::string productName;
    int axes = 0;     // at most kJoystickAxes
    int povs = 0;     // at most kJoystickPovs
    int buttons = 0;  // at most kJoystickButtons
};

struct JoystickState
{
    int32_t axes[kJoystickAxes] = {};                                                     // -1000..1000
    uint32_t povs[kJoystickPovs] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};  // hundredths of degrees
    uint8_t buttons[kJoystickButtons] = {};                                               // non-zero: held
};

enum class JoystickRead
{
    Ok,
    Lost,    // the device went away
    Denied,  // another program holds it: the state is unchanged
};

class IHostGamepad
{
public:
    virtual ~IHostGamepad() = default;
    virtual bool IsNull() const = 0;

    // Whether controllers can be read at all.
    virtual bool ControllersAvailable() = 0;
    // False when controller pad (0..3) is not attached.
    virtual bool GetControllerState(int pad, ControllerState& out) = 0;
    virtual bool GetControllerCaps(int pad, ControllerCaps& out) = 0;
    // Motor speeds 0..65535.
    virtual void SetControllerVibration(int pad, uint16_t left, uint16_t right) = 0;

    // Every attached joystick that is not a controller, oldest first.
    virtual std::vector<JoystickDevice> ListJoysticks() = 0;
    virtual JoystickRead ReadJoystick(uint64_t instance, JoystickState& out) = 0;

    // The legacy joystick calls: joystick id 0 or 1, the first two devices of any kind.
    virtual bool GetLegacyPosition(int id, JoystickPosition& out) = 0;
    virtual bool GetLegacyCaps(int id, JoystickCaps& out) = 0;
    virtual void RescanLegacy() = 0;
};

// The process's gamepad stand-in; on first use chosen as Gamepad_Select(false)
// would, except that when SDL is not loaded yet (no SDL window) SDL's
// controllers start on a thread of their own and no pad reads as attached
// until they are up (with no input device at all, when a legacy joystick call
// first asks).
IHostGamepad& Gamepad_Host();
// The null backend when forceNull is set or SDL's joystick support cannot
// start, otherwise SDL2. Returns true when SDL2 was chosen.
bool Gamepad_Select(bool forceNull);

// ---- The null backend's scripted pads (tests) ------------------------------------
// Forgets every scripted pad; controllers read as available.
void Gamepad_NullReset();
void Gamepad_NullSetAvailable(bool available);
// Attaches controller pad (0..3) with the state, or detaches it.
void Gamepad_NullSetController(int pad, const ControllerState& state, int subtype = 1);
void Gamepad_NullRemoveController(int pad);
// The vibration last sent to a controller pad.
void Gamepad_NullGetVibration(int pad, uint16_t& left, uint16_t& right);
// Attaches a joystick (its instance is given a fresh number when 0); returns the instance.
uint64_t Gamepad_NullAddJoystick(const JoystickDevice& device);
void Gamepad_NullSetJoystick(uint64_t instance, const JoystickState& state);
void Gamepad_NullRemoveJoystick(uint64_t instance);

// The product GUID a joystick with these USB ids is listed with.
void Gamepad_MakeProductGuid(uint16_t vendor, uint16_t product, uint8_t out[16]);

}  // namespace host
