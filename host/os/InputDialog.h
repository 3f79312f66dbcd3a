// The stand-in for the engine's small input and message dialogs: a text
// entry, a yes/no question, a message with OK, and a user name and password.
//
// Three backends sit behind IHostDialogs. The desktop one shows button
// dialogs as SDL message boxes and text entry through zenity, started with an
// argument vector (never through a shell); a dialog opened beside the game is
// a zenity process polled each frame. Without a display, in "-headless" runs
// or with the null window every dialog is cancelled. Tests install the
// scripted backend, which answers from a queue and records what was asked.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace host {

enum class DialogKind
{
    Input,     // prompt, default text -> text
    Question,  // message -> yes (ok) or no
    Message,   // message -> ok
    Login,     // default user name and password -> both
};

struct DialogRequest
{
    DialogKind kind = DialogKind::Input;
    std::string caption;
    std::string prompt;    // the message of a question or message dialog
    std::string text;      // default text; the default user name of a login
    std::string password;  // default password of a login
};

struct DialogAnswer
{
    bool ok = false;  // OK or Yes; false for Cancel, No, or a dialog that could not be shown
    std::string text;
    std::string password;
};

class IHostDialogs
{
public:
    virtual ~IHostDialogs() = default;
    // Shows the dialog and waits for the answer.
    virtual DialogAnswer Run(const DialogRequest& request) = 0;
    // Opens the dialog beside the game; a handle of 0 or more, or -1 when it cannot be opened.
    virtual int Open(const DialogRequest& request) = 0;
    // True once the dialog of the handle has been answered (answer filled, handle spent).
    virtual bool Poll(int handle, DialogAnswer& answer) = 0;
    // Closes a dialog still open (the game ends); its answer is never read.
    virtual void Close(int handle) = 0;
};

// Answers from a queue. Run and Poll take the oldest queued answer (Poll
// waits while none is queued); an open refused by FailNextOpen returns -1.
class ScriptedDialogs : public IHostDialogs
{
public:
    void Answer(const DialogAnswer& answer) { answers.push_back(answer); }
    void FailNextOpen() { failOpens++; }

    DialogAnswer Run(const DialogRequest& request) override;
    int Open(const DialogRequest& request) override;
    bool Poll(int handle, DialogAnswer& answer) override;
    void Close(int handle) override;

    std::deque<DialogAnswer> answers;
    std::vector<DialogRequest> asked;  // every dialog shown or opened, in order
    std::vector<int> open;             // handles opened and not yet answered or closed
    int failOpens = 0;
    int nextHandle = 0;
};

// The process's dialog backend: the one installed, else the desktop one.
IHostDialogs& Dialogs_Host();
// Installs a backend (tests); null puts the desktop one back.
void Dialogs_Install(std::unique_ptr<IHostDialogs> backend);
// Installs a scripted backend and returns it (owned by the host).
ScriptedDialogs& Dialogs_InstallScripted();

// The zenity argument vector of a text-entry dialog (tests read it).
std::vector<std::string> Os_InputDialogArguments(const DialogRequest& request);

}  // namespace host
