// The key table's defaults and the range of a binding, shared by the key map
// scripts and the settings file reader.
#pragma once

#include <initializer_list>

namespace keymap {

// The default bindings of actions 0 to 9 (keyboard codes positive, gamepad
// game buttons negative).
const std::initializer_list<int>& Defaults(int action);
constexpr int kActions = 10;
// A binding the input layer can take: a whole number from -36 to 255, not 0.
bool ValidBinding(double code);

}  // namespace keymap
