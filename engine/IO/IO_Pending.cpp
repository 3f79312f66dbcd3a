#include "IO/IO_Pending.h"

// The input state does not exist yet: nothing to start or stop.
void IO_Init() {}
void IO_Stop() {}

// The input state keeps what the built-in variables write until the real one exists.
namespace
{
int s_CurrentButton = 0;
int s_LastButton = 0;
int s_CurrentKey = 0;
int s_LastKey = 0;
int s_LastChar = 0;
unsigned s_KeyboardString[1024];
int s_KeyboardStringLength = 0;
}  // namespace

int IO_GetCurrentButton(int) { return s_CurrentButton; }
void IO_SetCurrentButton(int, int button) { s_CurrentButton = button; }
int IO_GetLastButton(int) { return s_LastButton; }
void IO_SetLastButton(int, int button) { s_LastButton = button; }
int IO_GetCurrentKey() { return s_CurrentKey; }
void IO_SetCurrentKey(int key) { s_CurrentKey = key; }
int IO_GetLastKey() { return s_LastKey; }
void IO_SetLastKey(int key) { s_LastKey = key; }
int IO_GetLastChar() { return s_LastChar; }
void IO_SetLastChar(int code) { s_LastChar = code; }
int IO_GetKeyboardString(unsigned* codes, int max)
{
    int n = s_KeyboardStringLength < max ? s_KeyboardStringLength : max;
    for (int i = 0; i < n; ++i) codes[i] = s_KeyboardString[i];
    return n;
}
void IO_SetKeyboardString(const unsigned* codes, int count)
{
    if (count > 1024) count = 1024;
    if (count < 0) count = 0;
    for (int i = 0; i < count; ++i) s_KeyboardString[i] = codes[i];
    s_KeyboardStringLength = count;
}
float Window_GetMouseRoomX(int) { return 0.0f; }
float Window_GetMouseRoomY(int) { return 0.0f; }

void IO_Update() {}
void IO_Clear() {}
void IO_KeyboardEvents() {}
void IO_JoystickEvents() {}
void IO_MouseEvents() {}
void VirtualKey_Draw() {}
void VirtualKey_ClearAll() {}
void Kito_FrameStep() {}
void Gamepad_AnnounceConnected() {}
void Window_SetCursor(int) {}
void IO_LiveKeyDown(int, bool) {}
void IO_LiveKeyUp(int, int) {}
void IO_LiveButtonDown(int, int, int) {}
void IO_LiveButtonUp(int, int, int) {}
void IO_LiveWheelUp() {}
void IO_LiveWheelDown() {}
