/*
 * Shows input, question, message and login dialogs through a replaceable backend that Dialogs_Host
 * returns. The desktop backend uses zenity child processes and SDL message boxes; the scripted one
 * records requests and hands out queued answers. Run waits for the answer, while Open returns a
 * handle that the caller polls until it yields an answer or closes. A handle has meaning only to
 * the backend that gave it out.
 */
#include "host/os/InputDialog.h"

#include "host/os/MessageBox.h"
#include "host/os/Process.h"
#include "host/window/Window.h"

#include "host/sdl/Sdl.h"
#include <algorithm>
#include <map>

namespace host {

namespace {

// zenity reads its --text as markup: the prompt is shown as typed.
std::string Markup(const std::string& text)
{
    std::string out;
    // Each source character is looked at once, so the ampersands that the escapes bring in are not
    // escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string WithoutLastNewline(std::string text)
{
    // Removes one newline only, the one zenity adds. A login with an empty password prints "bob"
    // and two newlines, and the first of them must stay as the separator.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::vector<std::string> ZenityArguments(const DialogRequest& r)
{
    // Every value is joined to its option with "=", so no text the game
    // passes can be read as an option of its own.
    std::vector<std::string> args = {"zenity"};
    switch (r.kind) {
    case DialogKind::Input:
        args.insert(args.end(),
                    {"--entry", "--title=" + r.caption, "--text=" + Markup(r.prompt), "--entry-text=" + r.text});
        break;
    case DialogKind::Question:
        args.insert(args.end(), {"--question", "--title=" + r.caption, "--text=" + Markup(r.prompt), "--ok-label=Yes",
                                 "--cancel-label=No"});
        break;
    case DialogKind::Message:
        args.insert(args.end(), {"--info", "--title=" + r.caption, "--text=" + Markup(r.prompt)});
        break;
    case DialogKind::Login:
        // zenity's forms cannot be given default values; the fields start empty.
        args.insert(args.end(), {"--forms", "--title=Login", "--text=", "--add-entry=Username",
                                 "--add-password=Password", "--separator=\n"});
        break;
    }
    return args;
}

DialogAnswer ParseZenity(DialogKind kind, const ChildProcess& child)
{
    DialogAnswer a;
    // OK and Yes exit with 0; cancelling, answering No or a failure of zenity gives another code,
    // and the output is then ignored.
    a.ok = child.exitCode == 0;
    if (!a.ok) return a;
    if (kind == DialogKind::Input) {
        a.text = WithoutLastNewline(child.output);
    } else if (kind == DialogKind::Login) {
        const std::string out = WithoutLastNewline(child.output);
        const size_t cut = out.find('\n');
        // "bob", newline, "secret" is cut at 3 into "bob" and "secret". With no newline, cut is
        // npos and the whole output becomes the name.
        a.text = out.substr(0, cut);
        if (cut != std::string::npos) a.password = out.substr(cut + 1);
    }
    return a;
}

bool DesktopAvailable() { return !Os_IsHeadless() && Window_DisplayNamed() && !Window_Host().IsNull(); }

// A question or message as an SDL message box; false when it cannot be shown.
bool ShowButtonBox(const DialogRequest& r, DialogAnswer& answer)
{
    const SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
    data.title = r.caption.c_str();
    // The box borrows the request's strings, which works because SDL_ShowMessageBox returns only
    // after the player has answered.
    data.message = r.prompt.c_str();
    const bool question = r.kind == DialogKind::Question;
    data.numbuttons = question ? 2 : 1;
    data.buttons = question ? yesNo : ok;
    int pressed = 0;
    // answer is untouched on failure, so the caller can still try another way.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
    answer = DialogAnswer{};
    // Only button 1, Yes or OK, counts; SDL reports -1 when the box is closed without a button.
    answer.ok = pressed == 1;
    return true;
}

// Keeps one Pending entry for each dialog opened and not yet answered or closed. An entry either
// waits on its zenity child or already holds the answer of a message box.
class DesktopDialogs : public IHostDialogs
{
public:
    DialogAnswer Run(const DialogRequest& r) override
    {
        DialogAnswer answer;
        if (!DesktopAvailable()) return answer;
        // A waiting dialog prefers the SDL box, which needs no other program; zenity serves the
        // text dialogs and is the fallback when the box fails.
        if (r.kind == DialogKind::Question || r.kind == DialogKind::Message) {
            if (ShowButtonBox(r, answer)) return answer;
        }
        if (!Os_OnPath("zenity")) return DialogAnswer{};
        ChildProcess child;
        if (!Os_StartCollecting(ZenityArguments(r), child)) return answer;
        Os_WaitCollecting(child);
        return ParseZenity(r.kind, child);
    }

    int Open(const DialogRequest& r) override
    {
        // -1 means no dialog was opened. Input and login dialogs have no SDL form, so without
        // zenity they end here too.
        if (!DesktopAvailable()) return -1;
        Pending p;
        p.kind = r.kind;
        // A zenity process runs beside the game; without zenity a button
        // dialog falls back to a box that waits for the player.
        if (Os_OnPath("zenity") && Os_StartCollecting(ZenityArguments(r), p.child)) {
        } else if ((r.kind == DialogKind::Question || r.kind == DialogKind::Message) && ShowButtonBox(r, p.answer)) {
            p.answered = true;
        } else {
            return -1;
        }
        // Handles count up from 0 and are not reused when a dialog ends, so an old handle cannot
        // reach a newer dialog.
        const int handle = m_next++;
        m_open.emplace(handle, std::move(p));
        return handle;
    }

    bool Poll(int handle, DialogAnswer& answer) override
    {
        auto it = m_open.find(handle);
        // False means either still open or unknown handle, so a caller must stop polling once it
        // has closed the dialog or received its answer.
        if (it == m_open.end()) return false;
        Pending& p = it->second;
        if (!p.answered) {
            if (!Os_PollCollecting(p.child)) return false;
            p.answer = ParseZenity(p.kind, p.child);
        }
        // The answer is delivered once: the entry goes with it, and a later Close of the same
        // handle does nothing.
        answer = p.answer;
        m_open.erase(it);
        return true;
    }

    void Close(int handle) override
    {
        auto it = m_open.find(handle);
        if (it == m_open.end()) return;
        // Also reached for entries answered by a message box, so Os_StopCollecting has to accept a
        // child that never started.
        Os_StopCollecting(it->second.child);
        m_open.erase(it);
    }

    ~DesktopDialogs() override
    {
        for (auto& [handle, p] : m_open)
            Os_StopCollecting(p.child);
    }

private:
    struct Pending
    {
        DialogKind kind = DialogKind::Input;
        ChildProcess child;
        bool answered = false;
        DialogAnswer answer;
    };
    std::map<int, Pending> m_open;
    int m_next = 0;
};

std::unique_ptr<IHostDialogs> s_installed;
DesktopDialogs* s_desktop = nullptr;

}  // namespace

DialogAnswer ScriptedDialogs::Run(const DialogRequest& request)
{
    // Recorded before the answer is looked up, so a test sees the request even when no answer is
    // queued.
    asked.push_back(request);
    if (answers.empty()) return DialogAnswer{};
    DialogAnswer a = answers.front();
    answers.pop_front();
    return a;
}

int ScriptedDialogs::Open(const DialogRequest& request)
{
    asked.push_back(request);
    // With failOpens at 2 the next two opens return -1, and no handle number is used up.
    if (failOpens > 0) {
        --failOpens;
        return -1;
    }
    open.push_back(nextHandle);
    return nextHandle++;
}

bool ScriptedDialogs::Poll(int handle, DialogAnswer& answer)
{
    auto it = std::find(open.begin(), open.end(), handle);
    // With no answer queued the dialog appears still open, so a test can add the answer later.
    // Answers go out in the order of successful polls, not of opens.
    if (it == open.end() || answers.empty()) return false;
    answer = answers.front();
    answers.pop_front();
    open.erase(it);
    return true;
}

void ScriptedDialogs::Close(int handle)
{
    auto it = std::find(open.begin(), open.end(), handle);
    // Queued answers stay, and the next dialog asked receives them.
    if (it != open.end()) open.erase(it);
}

IHostDialogs& Dialogs_Host()
{
    // An installed backend hides the desktop one without destroying it, so desktop dialogs already
    // open can be polled again after null is installed.
    if (s_installed) return *s_installed;
    if (s_desktop == nullptr) s_desktop = new DesktopDialogs;  // lives as long as the process
    return *s_desktop;
}

// Destroys the previous installed backend, so references to it from Dialogs_Host or
// Dialogs_InstallScripted must no longer be used.
void Dialogs_Install(std::unique_ptr<IHostDialogs> backend) { s_installed = std::move(backend); }

ScriptedDialogs& Dialogs_InstallScripted()
{
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Taken before the pointer is moved away; the object itself stays in place, so the reference
    // holds until the next install.
    ScriptedDialogs& ref = *scripted;
    s_installed = std::move(scripted);
    return ref;
}

std::vector<std::string> Os_InputDialogArguments(const DialogRequest& request) { return ZenityArguments(request); }

}  // namespace host
