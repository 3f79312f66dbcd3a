// Input: what the runner shell calls before the module exists.
#pragma once

void IO_Init();
void IO_Stop();

// Input state read and written by the built-in variables (device 0 is the mouse).
int IO_GetCurrentButton(int device);
void IO_SetCurrentButton(int device, int button);
int IO_GetLastButton(int device);
void IO_SetLastButton(int device, int button);
int IO_GetCurrentKey();
void IO_SetCurrentKey(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int code);
// The typed text as character codes: copies at most `max` codes, returns the count.
int IO_GetKeyboardString(unsigned* codes, int max);
void IO_SetKeyboardString(const unsigned* codes, int count);
// The mouse position in room coordinates.
float Window_GetMouseRoomX(int device);
float Window_GetMouseRoomY(int device);
// Adds the read-only operating-system variables (os_type, os_device, os_version,
// os_browser, browser_width, browser_height) to the built-in variable table.
void OS_RegisterVariables();
// os_type (0, the original platform) and os_version (major * 65536 + minor of
// the running kernel; -1 when unknown).
double OS_GetType();
double OS_GetVersion();

// The frame's input work and the input events.
void IO_Update();
void IO_Clear();
void IO_KeyboardEvents();
void IO_JoystickEvents();
void IO_MouseEvents();
void VirtualKey_Draw();
void VirtualKey_ClearAll();
void Kito_FrameStep();
void Gamepad_AnnounceConnected();
void Window_SetCursor(int cursor);

// The live input state written as window messages arrive.
void IO_LiveKeyDown(int key, bool repeat);
void IO_LiveKeyUp(int key, int modifiers);
void IO_LiveButtonDown(int button, int x, int y);
void IO_LiveButtonUp(int button, int x, int y);
void IO_LiveWheelUp();
void IO_LiveWheelDown();
