// Message boxes. With a display they are real dialogs; without one, or in
// "-headless" runs, the text goes to standard error and the box counts as
// answered with OK.
#pragma once

#include <optional>
#include <string>

namespace host {

void Os_SetHeadless(bool headless);
bool Os_IsHeadless();

// Shows a modal box with an OK button; returns when it is closed (1 = OK).
int Os_ShowMessageBox(const std::string& title, const std::string& text);

// The runtime error dialog ("Code Error"): Abort, Copy and Clear, and Ignore
// only when the run may go on. Returns 1 for abort, 0 for ignore. Copy puts
// the text on the clipboard and Clear blanks it; both leave the dialog open.
// Without a display the text goes to standard error and the answer is ignore
// when allowed, else abort.
int Os_ShowErrorDialog(const std::string& text, bool mayContinue);

// The dialog's buttons.
constexpr int kErrorDialogAbort = 3;
constexpr int kErrorDialogIgnore = 4;
constexpr int kErrorDialogCopy = 1063;
constexpr int kErrorDialogClear = 1064;

// The text the dialog shows; after Clear there is none (a blank is shown).
struct ErrorDialogState
{
    std::string text;
    bool hasText = true;
};
// What a button does: the answer when it closes the dialog (1 abort, 0
// ignore), nothing when the dialog stays open (Copy, Clear). Any other value
// (the box closed without a button) is abort.
std::optional<int> Os_ErrorDialogPress(ErrorDialogState& state, int button);

}  // namespace host
