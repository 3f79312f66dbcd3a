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

// The runtime error dialog ("Code Error"): Abort, and Ignore only when the run
// may go on. Returns 1 for abort, 0 for ignore. Without a display the text goes
// to standard error and the answer is ignore when allowed, else abort.
int Os_ShowErrorDialog(const std::string& text, bool mayContinue);

}  // namespace host
