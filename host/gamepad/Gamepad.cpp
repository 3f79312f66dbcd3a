// The gamepad stand-in's selection.
#include "host/gamepad/Gamepad.h"

#include "host/gamepad/GamepadBackends.h"
#include "host/sdl/Sdl.h"
#include "host/window/Window.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <thread>

namespace host {

namespace {

std::unique_ptr<IHostGamepad> s_gamepad;

// Whether the system shows any input device SDL could read pads from. The
// folder is read with the system's own calls: the library's folder iterator
// would bring its path formatting, and with it the whole of the streams and
// locales, into the program.
bool InputDevicesPresent()
{
    DIR* dir = opendir("/dev/input");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) == 0 || std::strncmp(entry->d_name, "js", 2) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// SDL's game controllers started on a thread of their own, for a run that has
// not loaded SDL for a window: loading the library and scanning the devices
// would otherwise hold up the first frame. Until they are up no pad is
// attached; pads found then are announced as a device change, as pads that
// arrive later are. Without any input device at start they are started only
// when the legacy joystick calls ask, which look for new joysticks each time.
class StartingGamepad final : public IHostGamepad
{
public:
    explicit StartingGamepad(bool startNow)
    {
        if (startNow) Start();
    }
    ~StartingGamepad() override
    {
        if (m_thread.joinable()) m_thread.join();
    }

    bool IsNull() const override { return false; }
    bool ControllersAvailable() override { return Ready() ? m_started->ControllersAvailable() : true; }
    bool GetControllerState(int pad, ControllerState& out) override
    {
        return Ready() && m_started->GetControllerState(pad, out);
    }
    bool GetControllerCaps(int pad, ControllerCaps& out) override
    {
        return Ready() && m_started->GetControllerCaps(pad, out);
    }
    void SetControllerVibration(int pad, uint16_t left, uint16_t right) override
    {
        if (Ready()) m_started->SetControllerVibration(pad, left, right);
    }
    std::vector<JoystickDevice> ListJoysticks() override
    {
        return Ready() ? m_started->ListJoysticks() : std::vector<JoystickDevice>{};
    }
    JoystickRead ReadJoystick(uint64_t instance, JoystickState& out) override
    {
        return Ready() ? m_started->ReadJoystick(instance, out) : JoystickRead::Lost;
    }
    bool GetLegacyPosition(int id, JoystickPosition& out) override
    {
        Start();
        return Ready() && m_started->GetLegacyPosition(id, out);
    }
    bool GetLegacyCaps(int id, JoystickCaps& out) override
    {
        Start();
        return Ready() && m_started->GetLegacyCaps(id, out);
    }
    void RescanLegacy() override
    {
        if (Ready()) m_started->RescanLegacy();
    }

private:
    void Start()
    {
        if (m_launched) return;
        m_launched = true;
        // The thread posts to the window's queue: a program that leaves while
        // it runs waits for it before any static object goes.
        static const bool joinAtExit = std::atexit([] { s_gamepad.reset(); }) == 0;
        (void)joinAtExit;
        m_thread = std::thread([this] {
            m_started = MakeSdlGamepad();
            if (!m_started) m_started = MakeNullGamepad();
            const bool any = !m_started->IsNull() && SDL_NumJoysticks() > 0;
            Sdl_ThreadEnds();
            m_ready.store(true, std::memory_order_release);
            if (any) {
                WindowEvent event;
                event.type = WindowEventType::DeviceChanged;
                Window_PostEvent(event);
            }
        });
    }

    // Joins the starting thread the first time it is found done, so the
    // backend is then used from the caller's thread only.
    bool Ready()
    {
        if (!m_ready.load(std::memory_order_acquire)) return false;
        if (m_thread.joinable()) m_thread.join();
        return true;
    }

    bool m_launched = false;
    std::unique_ptr<IHostGamepad> m_started;
    std::atomic<bool> m_ready{false};
    std::thread m_thread;
};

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
    if (!s_gamepad) {
        if (Sdl_Loaded())
            Gamepad_Select(false);
        else
            s_gamepad = std::make_unique<StartingGamepad>(InputDevicesPresent());
    }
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
