// Message boxes. With a display they are real dialogs; without one, or in
// "-headless" runs, the text goes to standard error and the box counts as
// answered with OK.
#pragma once

#include <string>

namespace host {

void Os_SetHeadless(bool headless);
bool Os_IsHeadless();

// Shows a modal box with an OK button; returns when it is closed (1 = OK).
int Os_ShowMessageBox(const std::string& title, const std::string& text);

}  // namespace host
