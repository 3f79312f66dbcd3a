// Keyboard and mouse state: the live copy that the window procedure writes as
// messages arrive, the frame copy that game code reads (it changes once per
// frame, in IO_Update), input recording and playback, and the on-screen
// virtual keys. Key codes are Windows virtual-key codes 0..255; mouse buttons
// are 1 left, 2 right, 3 middle; devices 0..9 (0 is the mouse).
#pragma once

#include "host/fs/Fs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IBuffer;
class OptionsIni;

constexpr int kIOKeys = 256;
constexpr int kIODevices = 10;
constexpr int kIOButtons = 3;
constexpr int kKeyboardStringMax = 1024;  // elements kept; one more holds the terminator
constexpr int kInputRecordSize = 5086;    // bytes of one recorded frame
constexpr int kVirtualKeySlots = 128;
constexpr int32_t kVirtualKeySaveMark = 852;

// What game code reads; changes only in the frame's input reset and through
// the built-ins that write it.
struct IOFrameInput
{
    uint32_t lastChar = 0;
    int32_t lastKey = 0;
    uint32_t keyboardString[kKeyboardStringMax + 1] = {};  // UTF-16 units, 0-terminated
    int32_t currentKey = 0;
    uint8_t keyDown[kIOKeys] = {};
    uint8_t keyReleased[kIOKeys] = {};
    uint8_t keyPressed[kIOKeys] = {};
    int32_t lastButton[kIODevices] = {};
    int32_t currentButton[kIODevices] = {};
    uint8_t buttonDown[kIODevices * kIOButtons] = {};  // device * 3 + button - 1
    uint8_t buttonReleased[kIODevices * kIOButtons] = {};
    uint8_t buttonPressed[kIODevices * kIOButtons] = {};
    uint8_t wheelUp[kIODevices] = {};
    uint8_t wheelDown[kIODevices] = {};
    int32_t cursorX = 0;  // the system cursor, screen pixels
    int32_t cursorY = 0;
    int32_t mouseX = 0;  // device 0 again, window client pixels
    int32_t mouseY = 0;
    int32_t deviceX[kIODevices] = {};  // window client pixels
    int32_t deviceY[kIODevices] = {};
};

// Written only by the message handlers (device 0 and the keyboard).
struct IOLiveInput
{
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    uint32_t lastChar = 0;
    uint32_t keyboardString[kKeyboardStringMax + 1] = {};
    int32_t previousKey = 0;  // the current key before the latest press
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    uint8_t keyDown[kIOKeys] = {};
    uint8_t keyReleased[kIOKeys] = {};
    uint8_t keyPressed[kIOKeys] = {};
    int32_t lastButton = 0;
    int32_t currentButton = 0;
    uint8_t buttonDown[kIOButtons] = {};
    uint8_t buttonReleased[kIOButtons] = {};
    uint8_t buttonPressed[kIOButtons] = {};
    int32_t mouseX = 0;
    int32_t mouseY = 0;
};

struct IOInputState
{
    IOFrameInput frame;
    IOLiveInput live;
    int32_t keyboardStringLength = 0;  // shared by both copies
    int32_t keyMap[kIOKeys] = {};      // identity after IO_ResetKeyMap
    bool firstFrame = true;            // the first IO_StartFrame resynchronises the live copy
    int64_t updates = 0;
    bool doubleClick = false;  // device_mouse_dbclick_enable
    int32_t captureCount = 0;  // nested button presses holding the mouse capture

    // Recording and playback ("-record", "-playback").
    std::unique_ptr<host::IHostWriteFile> recordFile;  // takes recordName once the recording ends
    std::string recordName;
    std::unique_ptr<host::IHostFile> playbackFile;
    int64_t playbackFrames = 0;  // whole records in the file
    int64_t playbackFrame = 0;   // the next record to read
};
extern IOInputState IO_State;

// One on-screen virtual key; a game save writes the fields in this order and width.
struct VirtualKeySlot
{
    int16_t flags = 0;  // bit 0 in use, bit 1 visible
    int16_t index = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // GUI coordinates
    int32_t width = 0, height = 0;
    int32_t u = 0, v = 0;
    int32_t key = 0;     // virtual key pressed; 0 for none
    int32_t button = 0;  // mouse button pressed when key is 0
};

struct VirtualKeyState
{
    std::vector<VirtualKeySlot> slots;        // empty until IO_Init
    std::vector<VirtualKeySlot> fromOptions;  // read from "options.ini", placed by IO_Init
    std::string texture;
    uint32_t touched = 0;  // keys touched in the last update (slots 0..31)
};
extern VirtualKeyState VirtualKey_State;

// ---- The module's life -------------------------------------------------------
void IO_Init();
void IO_Stop();
// Forgets everything, closes the files (tests and a new pass).
void IO_Reset();
void IO_Update();
void IO_StartFrame();

// ---- Handlers the window procedure calls ---------------------------------------
void IO_OnKeyDown(int key, int modifiers, bool repeat);
void IO_OnKeyUp(int key, int modifiers);
void IO_OnChar(uint32_t code);
void IO_OnButtonDown(int button, int x, int y);
void IO_OnButtonUp(int button, int x, int y);
void IO_OnWheelUp(int modifiers, int x, int y, bool* handled);
void IO_OnWheelDown(int modifiers, int x, int y, bool* handled);
void IO_OnMouseMove(int x, int y);
// The platform's own options: nothing on this platform.
void IO_ReadPlatformOptions(const OptionsIni& ini);

// ---- The frame copy ------------------------------------------------------------
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetCurrentKey();
void IO_SetCurrentKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int code);
// The typed text as UTF-8 (surrogate pairs joined).
std::string IO_GetKeyboardString();
// Keeps at most 1,024 characters; null empties the text.
void IO_SetKeyboardString(const char* text);
bool IO_ButtonDown(int button, int device);
bool IO_ButtonPressed(int button, int device);
bool IO_ButtonReleased(int button, int device);
int IO_GetCurrentButton(int device);
void IO_SetCurrentButton(int device, int button);
int IO_GetLastButton(int device);
void IO_SetLastButton(int device, int button);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);
int IO_GetKeyMap(int key);
void IO_SetKeyMap(int key, int value);
void IO_ResetKeyMap();
// Window client position of a device; 0 outside 0..9.
int IO_GetMouseX(int device);
int IO_GetMouseY(int device);

void IO_ClearKey(int key);
void IO_ClearButton(int button, int device);
void IO_ClearDevice(int device);
void IO_ClearKeyboard();
void IO_Clear();

// ---- Virtual keys --------------------------------------------------------------
void VirtualKey_Update();
void VirtualKey_Draw();
// Reads the "IO_VIRTUAL_BUTTONS" and "IO_BUTTON_%d" sections; the keys are
// placed when IO_Init makes the slot table.
void VirtualKey_ReadOptions(const OptionsIni& ini);
void VirtualKey_Save(IBuffer* buffer);
bool VirtualKey_Load(IBuffer* buffer);
// The block read whole and checked (the slots it holds), not yet applied.
bool VirtualKey_ReadSaved(IBuffer* buffer, std::vector<VirtualKeySlot>* out);
void VirtualKey_ApplySaved(const std::vector<VirtualKeySlot>& loaded);
void VirtualKey_ClearAll();
// The first free slot, or -1 when all are in use or no table exists.
int VirtualKey_FindFreeSlot();
void VirtualKey_Delete(int index);
