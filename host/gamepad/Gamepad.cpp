// The gamepad stand-in's selection.
#include "host/gamepad/Gamepad.h"

#include "host/gamepad/GamepadBackends.h"

#include <cstring>
#include <memory>

namespace host {

namespace {

std::unique_ptr<IHostGamepad> s_gamepad;

}  // namespace

bool Gamepad_Select(bool forceNull)
{
    s_gamepad.reset();
    if (!forceNull) s_gamepad = MakeSdlGamepad();
    if (!s_gamepad) s_gamepad = MakeNullGamepad();
    return !s_gamepad->IsNull();
}

IHostGamepad& Gamepad_Host()
{
    if (!s_gamepad) Gamepad_Select(false);
    return *s_gamepad;
}

void Gamepad_MakeProductGuid(uint16_t vendor, uint16_t product, uint8_t out[16])
{
    std::memset(out, 0, 16);
    out[0] = static_cast<uint8_t>(vendor & 0xFF);
    out[1] = static_cast<uint8_t>(vendor >> 8);
    out[2] = static_cast<uint8_t>(product & 0xFF);
    out[3] = static_cast<uint8_t>(product >> 8);
    std::memcpy(out + 10, "PIDVID", 6);
}

}  // namespace host
