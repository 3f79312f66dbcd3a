#include "host/os/MessageBox.h"

#include "host/window/Window.h"

#include "host/sdl/Sdl.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace host {

namespace {
std::atomic<bool> s_headless{false};
}

void Os_SetHeadless(bool headless) { s_headless = headless; }
bool Os_IsHeadless() { return s_headless; }

int Os_ShowMessageBox(const std::string& title, const std::string& text)
{
    // A real box needs a display, a run that may stop for the user, and a
    // window backend that is up; anything else reads the text on stderr.
    if (!s_headless && Window_DisplayNamed() && !Window_Host().IsNull()) {
        SDL_Window* parent = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), parent) == 0) return 1;
    }
    if (title.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    return 1;
}

std::optional<int> Os_ErrorDialogPress(ErrorDialogState& state, int button)
{
    switch (button) {
    case kErrorDialogCopy:
        // The text's bytes as they are (UTF-8), when there is a text.
        if (state.hasText) Window_Host().SetClipboardText(state.text);
        return std::nullopt;
    case kErrorDialogClear:
        state.hasText = false;
        state.text = " ";
        return std::nullopt;
    case kErrorDialogIgnore:
        return 0;
    default:
        return 1;  // Abort, or the dialog closed without a button
    }
}

int Os_ShowErrorDialog(const std::string& text, bool mayContinue)
{
    if (!s_headless && Window_DisplayNamed() && !Window_Host().IsNull()) {
        // A message box closes on every button: Copy and Clear show it again.
        const SDL_MessageBoxButtonData all[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kErrorDialogAbort, "Abort"},
            {0, kErrorDialogIgnore, "Ignore"},
            {0, kErrorDialogCopy, "Copy"},
            {0, kErrorDialogClear, "Clear"},
        };
        const SDL_MessageBoxButtonData fatal[] = {all[0], all[2], all[3]};
        ErrorDialogState state{text, true};
        for (;;) {
            SDL_MessageBoxData data{};
            data.flags = SDL_MESSAGEBOX_ERROR;
            data.window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
            data.title = "Code Error";
            data.message = state.text.c_str();
            data.numbuttons = mayContinue ? 4 : 3;
            data.buttons = mayContinue ? all : fatal;
            int answer = -1;
            if (SDL_ShowMessageBox(&data, &answer) != 0) break;
            if (std::optional<int> result = Os_ErrorDialogPress(state, answer)) return *result;
        }
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return mayContinue ? 0 : 1;
}

}  // namespace host
