// Legacy joysticks over SDL2's joystick API.
#include "host/gamepad/Joystick.h"

#include <SDL.h>

namespace host {

namespace {

bool s_started = false;
bool s_disabled = false;
SDL_Joystick* s_open[2] = {nullptr, nullptr};

SDL_Joystick* Open(int id)
{
    if (s_disabled || id < 0 || id > 1) return nullptr;
    if (!s_started) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
        s_started = true;
    }
    if (s_open[id] != nullptr && SDL_JoystickGetAttached(s_open[id])) return s_open[id];
    if (s_open[id] != nullptr) SDL_JoystickClose(s_open[id]);
    s_open[id] = nullptr;
    SDL_JoystickUpdate();
    if (id < SDL_NumJoysticks()) s_open[id] = SDL_JoystickOpen(id);
    return s_open[id];
}

uint32_t Axis(SDL_Joystick* j, int axis)
{
    if (axis >= SDL_JoystickNumAxes(j)) return 32767;
    return static_cast<uint32_t>(SDL_JoystickGetAxis(j, axis) + 32768);
}

uint32_t HatToPov(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 65535;
    }
}

}  // namespace

bool Joystick_GetPosition(int id, JoystickPosition& out)
{
    SDL_Joystick* j = Open(id);
    if (j == nullptr) return false;
    SDL_JoystickUpdate();
    out.x = Axis(j, 0);
    out.y = Axis(j, 1);
    out.z = Axis(j, 2);
    out.r = Axis(j, 3);
    out.u = Axis(j, 4);
    out.v = Axis(j, 5);
    out.buttons = 0;
    const int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
    out.pov = SDL_JoystickNumHats(j) > 0 ? HatToPov(SDL_JoystickGetHat(j, 0)) : 65535;
    return true;
}

bool Joystick_GetCaps(int id, JoystickCaps& out)
{
    SDL_Joystick* j = Open(id);
    if (j == nullptr) return false;
    const char* name = SDL_JoystickName(j);
    out.name = name ? std::string(name).substr(0, 31) : std::string();
    out.axes = SDL_JoystickNumAxes(j);
    out.buttons = SDL_JoystickNumButtons(j);
    out.hasPov = SDL_JoystickNumHats(j) > 0;
    return true;
}

void Joystick_Rescan()
{
    for (SDL_Joystick*& j : s_open) {
        if (j != nullptr) SDL_JoystickClose(j);
        j = nullptr;
    }
}

void Joystick_SetDisabled(bool disabled)
{
    s_disabled = disabled;
    if (disabled) Joystick_Rescan();
}

}  // namespace host
