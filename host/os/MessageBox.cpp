#include "host/os/MessageBox.h"

#include "host/window/Window.h"

#include "host/sdl/Sdl.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>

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

int Os_ShowErrorDialog(const std::string& text, bool mayContinue)
{
    if (!s_headless && Window_DisplayNamed() && !Window_Host().IsNull()) {
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Abort"},
            {0, 0, "Ignore"},
        };
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_ERROR;
        data.window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        data.title = "Code Error";
        data.message = text.c_str();
        data.numbuttons = mayContinue ? 2 : 1;
        data.buttons = buttons;
        int answer = 1;
        if (SDL_ShowMessageBox(&data, &answer) == 0) return answer == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return mayContinue ? 0 : 1;
}

}  // namespace host
