// The live and frame copies of the keyboard and mouse, their handlers and the
// per-frame fold of one into the other.
#include "IO/IO_Main.h"

#include "Runner/Main.h"

#include "host/window/Window.h"

#include <cstring>

// Handlers write the live copy as input arrives, IO_StartFrame folds it into the frame copy, and
// the queries read the frame copy, so answers stay steady within a frame. A change made only to
// the frame copy can be overwritten by the next fold.
IOInputState IO_State;

namespace {

constexpr int kVkLShift = 160;
constexpr int kVkRShift = 161;
// Compared with character codes in IO_OnChar, not with key codes.
constexpr int kVkBackspace = 8;

bool KeyInRange(int key) { return key >= 0 && key < kIOKeys; }
bool DeviceInRange(int device) { return device >= 0 && device < kIODevices; }
bool ButtonInRange(int button) { return button >= 1 && button <= kIOButtons; }
// Buttons count from 1 and each device owns a run of kIOButtons slots, so device 2, button 1 is
// slot 2 * kIOButtons. Device 0 comes first, which lets its run be copied straight to and from the
// live arrays. Check both ranges before calling.
int ButtonSlot(int button, int device) { return device * kIOButtons + button - 1; }

// A key outside the table passes through unchanged, and the table may hold any value, so callers
// must range-check the result.
int MapKey(int key) { return KeyInRange(key) ? IO_State.keyMap[key] : key; }

// Only ever adds flags: one already set in the target survives a fold in which the source is 0.
void OrInto(uint8_t* to, const uint8_t* from, int n)
{
    for (int i = 0; i < n; ++i)
        if (from[i]) to[i] = 1;
}

void ClearDeviceFrame(IOFrameInput& f, int device)
{
    f.currentButton[device] = 0;
    f.lastButton[device] = 0;
    for (int b = 1; b <= kIOButtons; ++b) {
        const int s = ButtonSlot(b, device);
        f.buttonDown[s] = f.buttonPressed[s] = f.buttonReleased[s] = 0;
    }
    f.wheelUp[device] = f.wheelDown[device] = 0;
}

// The cursor position is left alone, so the next fold still reports where the mouse is.
void ClearLiveMouse(IOLiveInput& l)
{
    l.currentButton = 0;
    l.lastButton = 0;
    std::memset(l.buttonDown, 0, sizeof l.buttonDown);
    std::memset(l.buttonPressed, 0, sizeof l.buttonPressed);
    std::memset(l.buttonReleased, 0, sizeof l.buttonReleased);
    l.wheelUp = l.wheelDown = 0;
}

void SetPointerSlot0(uint32_t flags, int x, int y)
{
    g_PointerLive[0].flags = flags;
    g_PointerLive[0].x = x;
    g_PointerLive[0].y = y;
}

}  // namespace

void IO_ResetKeyMap()
{
    for (int k = 0; k < kIOKeys; ++k)
        IO_State.keyMap[k] = k;
}

// ---------------------------------------------------------------------------
// Handlers

void IO_OnKeyDown(int key, int, bool repeat)
{
    // The range check follows the mapping because a key can be mapped to a value outside the
    // tables; such a key is then ignored.
    const int k = MapKey(key);
    if (!KeyInRange(k)) return;
    IOLiveInput& l = IO_State.live;
    // One step of history, used by IO_OnKeyUp to fall back to a key that is still held. An
    // auto-repeat makes previousKey and currentKey the same key.
    l.previousKey = l.currentKey;
    l.currentKey = k;
    l.lastKey = k;
    // An auto-repeat never makes a press, even for a key the state has forgotten.
    if (!l.keyDown[k] && !repeat) l.keyPressed[k] = 1;
    l.keyDown[k] = 1;
}

void IO_OnKeyUp(int key, int)
{
    const int k = MapKey(key);
    if (!KeyInRange(k)) return;
    IOLiveInput& l = IO_State.live;
    // Releasing the current key falls back to the previous one if it is still down: hold 65, press
    // 66, release 66, and 65 is current again. Releasing some other key leaves currentKey alone.
    if (l.currentKey == k) {
        const int prev = l.previousKey;
        if (KeyInRange(prev) && l.keyDown[prev])
            l.currentKey = prev == k ? 0 : prev;
        else
            l.currentKey = 0;
    }
    // Cleared only after the fallback above, so there the released key still counts as down; that
    // is why prev == k is tested separately.
    l.keyDown[k] = 0;
    // keyPressed stays set, so a key tapped between two frames reports both a press and a release,
    // unlike a mouse button.
    l.keyReleased[k] = 1;
}

void IO_OnChar(uint32_t code)
{
    IOLiveInput& l = IO_State.live;
    int32_t& n = IO_State.keyboardStringLength;
    l.lastChar = code;
    // Restarting here leaves room for the new character and the closing zero. The test is >=
    // because IO_SetKeyboardString can set a length of kKeyboardStringMax.
    if (n >= kKeyboardStringMax - 1) {
        // The text restarts with its last character.
        const uint32_t last = n > 0 ? l.keyboardString[n - 1] : 0;
        std::memset(l.keyboardString, 0, sizeof l.keyboardString);
        l.keyboardString[0] = last;
        n = 1;
    }
    // Backspace removes the last unit, or does nothing on empty text, but it has already been
    // recorded in lastChar.
    if (code == kVkBackspace) {
        if (n > 0) l.keyboardString[--n] = 0;
        return;
    }
    // Control codes such as 13 change lastChar but not the text.
    if (code >= 32) l.keyboardString[n++] = code;
    l.keyboardString[n] = 0;
}

void IO_OnButtonDown(int button, int x, int y)
{
    if (!ButtonInRange(button)) return;
    IOLiveInput& l = IO_State.live;
    l.lastButton = button;
    l.currentButton = button;
    // Only a change from up to down counts as a press; a repeated down event adds nothing.
    if (!l.buttonDown[button - 1]) l.buttonPressed[button - 1] = 1;
    l.buttonDown[button - 1] = 1;
    if (button == 1) SetPointerSlot0(0x80000003u, x, y);
}

void IO_OnButtonUp(int button, int x, int y)
{
    if (!ButtonInRange(button)) return;
    IOLiveInput& l = IO_State.live;
    // Set to 0 on the release of any button, even while another is still held.
    l.currentButton = 0;
    l.buttonDown[button - 1] = 0;
    // A click between two frames shows only as a release.
    l.buttonPressed[button - 1] = 0;
    l.buttonReleased[button - 1] = 1;
    if (button == 1) SetPointerSlot0(0, x, y);
}

void IO_OnWheelUp(int, int, int, bool* handled)
{
    // A flag, not a count: several wheel steps within one frame read as one.
    IO_State.live.wheelUp = 1;
    if (handled) *handled = true;
}

void IO_OnWheelDown(int, int, int, bool* handled)
{
    IO_State.live.wheelDown = 1;
    if (handled) *handled = true;
}

void IO_OnMouseMove(int x, int y)
{
    IO_State.live.mouseX = x;
    IO_State.live.mouseY = y;
}

void IO_ReadPlatformOptions(const OptionsIni&) {}

// ---------------------------------------------------------------------------
// The frame's fold of the live copy

void IO_StartFrame()
{
    IOFrameInput& f = IO_State.frame;
    IOLiveInput& l = IO_State.live;
    if (IO_State.firstFrame) {
        // Input that arrived before the first frame is discarded.
        IO_State.firstFrame = false;
        // The still-unfolded frame copy overwrites the live one here. The mouse position is not
        // part of this, so it carries into the first frame.
        l.lastChar = f.lastChar;
        std::memcpy(l.keyboardString, f.keyboardString, sizeof l.keyboardString);
        l.lastKey = f.lastKey;
        l.currentKey = f.currentKey;
        std::memcpy(l.keyDown, f.keyDown, sizeof l.keyDown);
        std::memcpy(l.keyReleased, f.keyReleased, sizeof l.keyReleased);
        std::memcpy(l.keyPressed, f.keyPressed, sizeof l.keyPressed);
        l.lastButton = f.lastButton[0];
        l.currentButton = f.currentButton[0];
        // The live array's size limits the copy to device 0's slots at the start of the frame
        // array.
        std::memcpy(l.buttonDown, f.buttonDown, sizeof l.buttonDown);
        std::memcpy(l.buttonReleased, f.buttonReleased, sizeof l.buttonReleased);
        std::memcpy(l.buttonPressed, f.buttonPressed, sizeof l.buttonPressed);
        l.wheelUp = f.wheelUp[0];
        l.wheelDown = f.wheelDown[0];
    }

    host::Window_GetCursorScreenPos(f.cursorX, f.cursorY);

    f.deviceX[0] = f.mouseX = l.mouseX;
    f.deviceY[0] = f.mouseY = l.mouseY;
    g_PointerLive[0].x = l.mouseX;
    g_PointerLive[0].y = l.mouseY;

    // Left and right shift come from the system's key state, once a frame.
    for (int key : {kVkLShift, kVkRShift}) {
        const bool held = host::Window_KeyHeld(key);
        // The frame copy still holds last frame's state at this point, so it must be read before
        // keyDown is copied below. Up last frame and held now gives one press; held in both gives
        // none.
        const bool was = f.keyDown[key] != 0;
        if (held) {
            l.keyDown[key] = 1;
            l.keyReleased[key] = 0;
            if (!was) l.keyPressed[key] = 1;
        } else {
            l.keyDown[key] = 0;
            // A shift pressed and let go between two frames therefore leaves no press.
            l.keyPressed[key] = 0;
            if (was) l.keyReleased[key] = 1;
        }
    }

    f.lastChar = l.lastChar;
    std::memcpy(f.keyboardString, l.keyboardString, sizeof f.keyboardString);
    f.lastKey = l.lastKey;
    f.currentKey = l.currentKey;
    // Held state is copied, so the latest value wins, while presses and releases are merged with
    // OrInto so that flags already in the frame copy are kept.
    std::memcpy(f.keyDown, l.keyDown, sizeof f.keyDown);
    OrInto(f.keyPressed, l.keyPressed, kIOKeys);
    OrInto(f.keyReleased, l.keyReleased, kIOKeys);
    f.lastButton[0] = l.lastButton;
    f.currentButton[0] = l.currentButton;
    // Sized by the live array: the frame array also holds the other devices, whose slots must not
    // be overwritten.
    std::memcpy(f.buttonDown, l.buttonDown, sizeof l.buttonDown);
    // Assigned rather than merged, so a wheel step lasts one frame; a second call in the same
    // frame would erase it.
    f.wheelUp[0] = l.wheelUp;
    f.wheelDown[0] = l.wheelDown;
    OrInto(f.buttonPressed, l.buttonPressed, kIOButtons);
    OrInto(f.buttonReleased, l.buttonReleased, kIOButtons);

    // Presses, releases and wheel steps are dropped once folded, so each is delivered once. The
    // down arrays stay, since they describe what is still held.
    std::memset(l.keyPressed, 0, sizeof l.keyPressed);
    std::memset(l.keyReleased, 0, sizeof l.keyReleased);
    std::memset(l.buttonPressed, 0, sizeof l.buttonPressed);
    std::memset(l.buttonReleased, 0, sizeof l.buttonReleased);
    l.wheelUp = l.wheelDown = 0;
}

// ---------------------------------------------------------------------------
// The frame copy

bool IO_KeyDown(int key) { return KeyInRange(key) && IO_State.frame.keyDown[key]; }
bool IO_KeyPressed(int key) { return KeyInRange(key) && IO_State.frame.keyPressed[key]; }
bool IO_KeyReleased(int key) { return KeyInRange(key) && IO_State.frame.keyReleased[key]; }

int IO_GetLastKey() { return IO_State.frame.lastKey; }
void IO_SetLastKey(int key)
{
    // Written to both copies, or the next fold would bring the old key back. Clearing the live
    // current key makes IO_GetCurrentKey give 0 from the next fold, unless a key event sets it
    // first.
    IO_State.frame.lastKey = key;
    IO_State.live.lastKey = key;
    IO_State.live.currentKey = 0;
}
int IO_GetCurrentKey() { return IO_State.frame.currentKey; }
void IO_SetCurrentKey(int key)
{
    if (key > 255) return;
    // Changes the frame copy only, so the value lasts until the next IO_StartFrame.
    IO_State.frame.currentKey = key;
}
int IO_GetLastChar() { return static_cast<int>(IO_State.frame.lastChar); }
void IO_SetLastChar(int code)
{
    IO_State.frame.lastChar = static_cast<uint32_t>(code);
    IO_State.live.lastChar = static_cast<uint32_t>(code);
}

namespace {

void AppendUtf8(std::string& out, uint32_t c)
{
    // Lone surrogates and values above U+10FFFF have no valid UTF-8 form, so they become the
    // replacement character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example, U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example, U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One code point from UTF-8; a malformed byte reads as U+FFFD and is skipped.
uint32_t NextCodePoint(const unsigned char*& p)
{
    // At least one byte is consumed on each call, so the caller's loop moves on even over
    // malformed text.
    const uint32_t c = *p++;
    if (c < 0x80) return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0) return 0xFFFD;
    // Bytes from F8 up were given extra = 2 by the E0 test above and are rejected here.
    if (c >= 0xF8) return 0xFFFD;
    // Keeps the payload bits of the lead byte: masks 1F, 0F and 07 for one, two and three
    // following bytes.
    uint32_t value = c & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed and is read next as a start byte. The closing zero
        // fails this test too, so reading never runs past the end of the string.
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (*p++ & 0x3F);
    }
    return value;
}

}  // namespace

std::string IO_GetKeyboardString()
{
    const IOFrameInput& f = IO_State.frame;
    std::string out;
    for (int i = 0; i <= kKeyboardStringMax && f.keyboardString[i] != 0; ++i) {
        uint32_t c = f.keyboardString[i];
        // Typed text arrives as UTF-16 units: join a surrogate pair into one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 <= kKeyboardStringMax) {
            const uint32_t low = f.keyboardString[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired
                // surrogate is left as it is and AppendUtf8 replaces it.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

void IO_SetKeyboardString(const char* text)
{
    IOFrameInput& f = IO_State.frame;
    // Clearing first means a null text simply leaves an empty string.
    std::memset(f.keyboardString, 0, sizeof f.keyboardString);
    int n = 0;
    if (text != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        while (*p != 0 && n < kKeyboardStringMax)
            f.keyboardString[n++] = NextCodePoint(p);
    }
    // IO_OnChar appends at this index, so it must match the text. The live copy is replaced as
    // well, or the next fold would restore the old text.
    IO_State.keyboardStringLength = n;
    std::memcpy(IO_State.live.keyboardString, f.keyboardString, sizeof f.keyboardString);
}

bool IO_ButtonDown(int button, int device)
{
    return ButtonInRange(button) && DeviceInRange(device) && IO_State.frame.buttonDown[ButtonSlot(button, device)];
}
bool IO_ButtonPressed(int button, int device)
{
    return ButtonInRange(button) && DeviceInRange(device) && IO_State.frame.buttonPressed[ButtonSlot(button, device)];
}
bool IO_ButtonReleased(int button, int device)
{
    return ButtonInRange(button) && DeviceInRange(device) && IO_State.frame.buttonReleased[ButtonSlot(button, device)];
}
int IO_GetCurrentButton(int device) { return DeviceInRange(device) ? IO_State.frame.currentButton[device] : 0; }
void IO_SetCurrentButton(int device, int button)
{
    // Button 0 is out of range, so this cannot reset the current button to none.
    if (DeviceInRange(device) && ButtonInRange(button)) IO_State.frame.currentButton[device] = button;
}
int IO_GetLastButton(int device) { return DeviceInRange(device) ? IO_State.frame.lastButton[device] : 0; }
void IO_SetLastButton(int device, int button)
{
    if (DeviceInRange(device) && ButtonInRange(button)) IO_State.frame.lastButton[device] = button;
}
bool IO_WheelUp(int device) { return DeviceInRange(device) && IO_State.frame.wheelUp[device]; }
bool IO_WheelDown(int device) { return DeviceInRange(device) && IO_State.frame.wheelDown[device]; }

int IO_GetKeyMap(int key) { return KeyInRange(key) ? IO_State.keyMap[key] : key; }
void IO_SetKeyMap(int key, int value)
{
    // The value is not checked: mapping a key to -1 makes the key handlers ignore it.
    if (KeyInRange(key)) IO_State.keyMap[key] = value;
}

int IO_GetMouseX(int device) { return DeviceInRange(device) ? IO_State.frame.deviceX[device] : 0; }
int IO_GetMouseY(int device) { return DeviceInRange(device) ? IO_State.frame.deviceY[device] : 0; }

// ---------------------------------------------------------------------------
// Clearing

void IO_ClearKey(int key)
{
    if (!KeyInRange(key)) return;
    IOFrameInput& f = IO_State.frame;
    IOLiveInput& l = IO_State.live;
    // Both copies are cleared, otherwise the next fold would set the key again. If the key is
    // physically held, an auto-repeat marks it down again without a new press.
    f.keyDown[key] = f.keyPressed[key] = f.keyReleased[key] = 0;
    l.keyDown[key] = l.keyPressed[key] = l.keyReleased[key] = 0;
}

void IO_ClearButton(int button, int device)
{
    if (!ButtonInRange(button) || !DeviceInRange(device)) return;
    IOFrameInput& f = IO_State.frame;
    const int s = ButtonSlot(button, device);
    f.buttonDown[s] = f.buttonPressed[s] = f.buttonReleased[s] = 0;
    // The live copy has buttons for the mouse only, so other devices need just the frame copy
    // cleared.
    if (device == 0) {
        IOLiveInput& l = IO_State.live;
        l.buttonDown[button - 1] = l.buttonPressed[button - 1] = l.buttonReleased[button - 1] = 0;
    }
}

void IO_ClearDevice(int device)
{
    if (!DeviceInRange(device)) return;
    ClearDeviceFrame(IO_State.frame, device);
    if (device == 0) ClearLiveMouse(IO_State.live);
}

void IO_ClearKeyboard()
{
    IOFrameInput& f = IO_State.frame;
    IOLiveInput& l = IO_State.live;
    f.lastKey = f.currentKey = 0;
    f.lastChar = 0;
    std::memset(f.keyDown, 0, sizeof f.keyDown);
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    // previousKey is reset too, so a later key release cannot fall back to a key from before the
    // clear.
    l.lastKey = l.currentKey = l.previousKey = 0;
    l.lastChar = 0;
    std::memset(l.keyDown, 0, sizeof l.keyDown);
    std::memset(l.keyPressed, 0, sizeof l.keyPressed);
    std::memset(l.keyReleased, 0, sizeof l.keyReleased);
}

void IO_Clear()
{
    std::memset(IO_State.frame.keyboardString, 0, sizeof IO_State.frame.keyboardString);
    std::memset(IO_State.live.keyboardString, 0, sizeof IO_State.live.keyboardString);
    // Must be reset with the text: a character appended after leading zeros would never be seen,
    // as reading stops at the first zero.
    IO_State.keyboardStringLength = 0;
    IO_ClearKeyboard();
    // Only the mouse is cleared; devices above 0 and the key map keep their state.
    IO_ClearDevice(0);
}
