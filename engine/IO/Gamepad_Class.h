// Gamepads: the numbered slots game code reads (CGamepad), the two device
// back-ends that fill them (controllers in slots 0..3, joysticks in slots
// 4..11, both read through the host's gamepad stand-in), the controller
// mapping database that presents a joystick in the standard layout, and the
// gamepad built-ins.
//
// A button or axis is named by a code: 0x8000 and above a gamepad constant,
// translated per slot before any query; below it a raw index with flag bits
// (0x1000 read the other kind, 0x2000 negative half of an axis, 0x4000
// positive half, 0x8000 inverted axis).
#pragma once

#include "Code/RValue.h"

#include "host/gamepad/Gamepad.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int kGamepadControllerSlots = 4;
constexpr int kGamepadJoystickSlots = 8;
constexpr int kGamepadDescriptionMax = 512;

enum : int32_t
{
    gp_face1 = 32769,
    gp_face2,
    gp_face3,
    gp_face4,
    gp_shoulderl,
    gp_shoulderr,
    gp_shoulderlb,
    gp_shoulderrb,
    gp_select,
    gp_start,
    gp_stickl,
    gp_stickr,
    gp_padu,
    gp_padd,
    gp_padl,
    gp_padr,
    gp_axislh,
    gp_axislv,
    gp_axisrh,
    gp_axisrv,
};

enum : int32_t
{
    kGamepadCodeOtherKind = 0x1000,
    kGamepadCodeNegative = 0x2000,
    kGamepadCodePositive = 0x4000,
    kGamepadCodeInvert = 0x8000,
};

// ---- The mapping database ------------------------------------------------------------
constexpr int kMappingRoles = 21;

struct GamepadMappingElement
{
    int32_t kind = 0;  // 0 none, 1 axis, 2 button, 3 hat
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;  // 1 '+', 2 '-', 4 '~'
};

struct GamepadMapping
{
    std::string guid;
    std::string name;
    int32_t platform = 0;  // 0 windows, 1 mac os x, 4 android, 6 linux
    int32_t inDatabase = 0;
    GamepadMappingElement elements[kMappingRoles];
};

// The role keys in element order ("a" ... "back").
const char* GamepadMapping_RoleKey(int role);
// Adds every mapping line of the text at the head of the database; the number added.
int GamepadMapping_AddFromText(const char* text, size_t length);
// Empties the database and gives it the mappings of a text that lives as long
// as the program, read only when the database is first looked at: the
// database then holds what AddFromText of the text would have put in it
// first, behind whatever was added since.
void GamepadMapping_ResetToBuiltinText(const char* text, size_t length);
// Reads the file from the save area, else the game's folder; the number added.
int GamepadMapping_AddFromFile(const char* name);
// One mapping (the first line's worth), not in the database; null when it is not one.
std::unique_ptr<GamepadMapping> GamepadMapping_Parse(const char* text);
// The first database entry for the running platform whose GUID text is the GUID's.
std::shared_ptr<const GamepadMapping> GamepadMapping_Find(const uint8_t guid[16]);
std::string GamepadMapping_ToText(const GamepadMapping& mapping);
// Every database entry printed, each followed by "\n", newest first.
std::string GamepadMapping_AllText();
int GamepadMapping_Count();

// ---- Slots -------------------------------------------------------------------------------
struct GamepadOption
{
    std::string name;
    RValue value;
    bool set = false;
};

class CGamepad
{
public:
    CGamepad(int buttons, int axes);

    void SetConnected(bool connected);
    bool IsConnected() const { return m_connected; }
    void ClearValues();
    void Resize(int buttons, int axes);
    void Resize(int buttons, int axes, int hats);
    // A kind given as null keeps its current values.
    void Store(const float* buttons, const float* axes);
    void Store(const float* buttons, const float* axes, const int32_t* hats);
    void SetDescription(const char* text);
    const std::string& Description() const { return m_description; }
    void SetVibration(float left, float right);
    float VibrationLeft() const { return m_vibrationLeft; }
    float VibrationRight() const { return m_vibrationRight; }
    void SetGUID(const uint8_t guid[16]);
    // "none" when the slot has no GUID.
    std::string GUIDText() const { return m_guid.empty() ? "none" : m_guid; }
    void SetTestMapping(const char* text);
    void RemoveMapping();
    const GamepadMapping* Mapping() const { return m_ownMapping ? m_ownMapping.get() : m_dbMapping.get(); }

    bool ButtonDown(int code) const;
    bool ButtonPressed(int code) const;
    bool ButtonReleased(int code) const;
    float ButtonValue(int code) const;
    float AxisValue(int code) const;
    int ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int AxisCount() const { return m_connected ? m_axisCount : 0; }
    int HatCount() const { return m_connected ? m_hatCount : 0; }
    int32_t HatValue(int hat) const;

    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue& value);

    float threshold = 0.5f;
    float deadZone = 0.0f;

private:
    float HalfAxis(const std::vector<float>& axes, int code) const;

    bool m_connected = false;
    int m_buttonCount = 0;
    int m_axisCount = 0;
    int m_hatCount = 0;
    std::vector<float> m_buttonsPrevious, m_buttons;
    std::vector<float> m_axes, m_axesPrevious;
    std::vector<int32_t> m_hats, m_hatsPrevious;
    std::unique_ptr<GamepadMapping> m_ownMapping;
    std::shared_ptr<const GamepadMapping> m_dbMapping;  // shared with the database
    std::string m_guid;
    float m_vibrationLeft = 0.0f;
    float m_vibrationRight = 0.0f;
    std::string m_description;
    std::vector<GamepadOption> m_options;
};

// The slot table: entries may be null; slots 0..3 are controllers, 4..11 joysticks.
int Gamepad_GetCount();
CGamepad* Gamepad_Get(int index);
void Gamepad_SetCount(int count);
// Posts "gamepad discovered" for every connected slot (the game restarted).
void Gamepad_AnnounceAll();

// ---- Back-ends -------------------------------------------------------------------------
// Whether controllers can be read (looked up when the built-ins are registered).
void XInput_Load();
bool XInput_Present();
// Prints the one-time warning when controllers cannot be read.
void XInput_WarnMissing();
void Gamepad_CreatePool();
// Lists the joysticks and fills the slots; the number of joysticks kept, -1 without them.
int DInput_Start();
void Gamepad_SetupSlots(int joystickSlots);
void Gamepad_Update();
void XInput_Rescan();
void DInput_Rescan();
void Gamepad_Shutdown();
int Gamepad_TranslateAxis(int slot, int code);
int Gamepad_TranslateButton(int slot, int code);

// The built-ins, and the database filled after them.
void Gamepad_RegisterBuiltins();

// Forgets slots, devices and the database (tests and a new pass).
void Gamepad_Reset();
