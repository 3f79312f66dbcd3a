// The interaction family of built-ins: keyboard, mouse, legacy joystick, io
// and the file dialogs.
#pragma once

#include <string>

// The caption of the engine's message, question and input dialogs.
extern std::string Window_CaptionText;

// Registers the family (in its fixed order) and sets the dialog caption.
void InitFunctions_Interaction();
// The family's first rows: the splash, message, question, error, input and
// high-score built-ins, and the older message settings this platform does not
// offer; then, after the file dialogs, the directory dialogs (not offered).
void Dialog_RegisterBuiltins();
void Dialog_RegisterDirectoryBuiltins();

// Button tests of a device: button 0 (mb_none) is true when no button has the
// flag, -1 (mb_any) when any has it, 1..3 that button's flag; others false.
bool IO_CheckButton(int button, int device, bool (*test)(int button, int device));
bool IO_CheckButtonHeld(int button, int device);
bool IO_CheckButtonPressed(int button, int device);
bool IO_CheckButtonReleased(int button, int device);

// False, after a report that is not fatal, when fewer than n arguments were passed.
bool Interaction_HaveArguments(int argc, int n);

// keyboard_check for compiled code.
bool Direct_KeyboardCheck(int key);
