// The in-process test harness.
#include "support/Harness.h"

#include "Debug/Console.h"
#include "Graphics/Graphics_Window.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Events.h"
#include "IO/IO_Gesture.h"
#include "IO/IO_Main.h"
#include "Run/Run.h"
#include "Runner/Main.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

// The virtual clock goes in before Timing_Init, so that timing starts from it; the destructor
// repeats the pair with no clock installed. The taps are given a pointer to this object and call
// back into it.
Harness::Harness(int64_t startTime) : m_clock(startTime), m_dataFolder(TestTempFolder())
{
    // A quit left queued by an earlier game in this process must not end this one.
    host::Window_ClearQueue();
    g_QuitSeen = 0;
    Runner_MarkMainThread();
    IO_Reset();
    IO_ResetEvents();
    Window_ResetState();
    host::Gamepad_Select(true);
    host::Gamepad_NullReset();
    Gamepad_Reset();
    Gesture_Reset();
    Run_Host = RunHostStandIn();
    Clock_Install(&m_clock);
    Timing_Init();
    Console_SetTap(&Harness::OnConsole, this);
    Run_SetPhaseTap(&Harness::OnPhase, this);
}

// Stops the game first, while the taps and the virtual clock still serve the shutdown. The taps go
// before the members are destroyed, as they hold a pointer to this object. The data file is
// removed last, once the game that ran from it has ended.
Harness::~Harness()
{
    Stop();
    Run_SetPhaseTap(nullptr, nullptr);
    Console_SetTap(nullptr, nullptr);
    Clock_Install(nullptr);
    Timing_Init();
    if (!m_tempFile.empty()) std::remove(m_tempFile.c_str());
}

bool Harness::StartGame(const std::vector<uint8_t>& image, const std::vector<std::string>& extraArgs)
{
    if (!m_tempFile.empty()) std::remove(m_tempFile.c_str());
    std::string pattern = m_dataFolder + "/harness_data_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    m_tempFile = name.data();
    {
        // The block closes the stream, so the whole image has been handed to the file before the
        // engine opens it by name.
        std::ofstream out(m_tempFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    return StartGameFile(m_tempFile, extraArgs);
}

bool Harness::StartGameFile(const std::string& path, const std::vector<std::string>& extraArgs)
{
    // Not "-headless": that would end the process after a room's creation code
    // and put crash hooks in the test process. "-noerrors" keeps error dialogs off.
    std::vector<std::string> args{"velocara", "-game", path, "-noerrors"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Set before the start-up and kept even when that returns false, so that Stop still shuts down
    // what was begun.
    m_inProcess = true;
    const bool running = Runner_StartInProcess(args);
    // The start-up initialised the clock; keep counting on the virtual one.
    return running;
}

// Clearing the flag first makes a second call, such as the destructor's after a test's own, return
// 0 and do nothing.
int Harness::Stop()
{
    if (!m_inProcess) return 0;
    m_inProcess = false;
    return Runner_StopInProcess();
}

void Harness::Start() { Run_Start(); }

// Keyed by absolute frame: after 10 frames, Input(2) is the input of frame 12. Asking creates the
// entry, and an untouched entry is still applied, as a frame with everything released. The
// reference holds until RunFrames applies the entry and erases it.
HarnessInput& Harness::Input(int ahead) { return m_inputs[m_framesRun + ahead]; }

namespace {

void Post(host::WindowEventType type, int key = 0, bool repeat = false)
{
    host::WindowEvent e;
    e.type = type;
    e.key = key;
    e.repeat = repeat;
    host::Window_PostEvent(e);
}

void PostButton(host::WindowEventType type, int button, int x, int y)
{
    host::WindowEvent e;
    e.type = type;
    e.button = button;
    e.x = x;
    e.y = y;
    host::Window_PostEvent(e);
}

// UTF-8 to the UTF-16 units that character messages carry.
void PostText(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow. E2 82 AC (hex) has two: the lead keeps 2,
        // then 2 * 64 + 2 = 130 and 130 * 64 + 44 = 8364, which is U+20AC.
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A one-byte character keeps all seven bits; a lead byte loses its length marker.
        uint32_t cp = extra == 0 ? c & 0x7Fu : c & (0x3Fu >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = (cp << 6) | (text[i + k] & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        host::WindowEvent e;
        e.type = host::WindowEventType::Char;
        // A character past 16 bits needs two messages, the high half first. U+1F600 less 0x10000
        // is 0xF600, which gives 0xD83D and then 0xDE00.
        if (cp >= 0x10000) {
            e.character = 0xD800 + ((cp - 0x10000) >> 10);
            host::Window_PostEvent(e);
            cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        e.character = cp;
        host::Window_PostEvent(e);
    }
}

}  // namespace

// Posts the difference between this input and m_held, the state left by the last one applied, then
// has ProcessMessages deliver it. The pads are set before that call, so they are in place when a
// device change is handled.
void Harness::ApplyInput(const HarnessInput& in)
{
    using T = host::WindowEventType;
    auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    host::WindowEvent move;
    move.type = T::MouseMove;
    move.x = in.mouseX;
    move.y = in.mouseY;
    host::Window_PostEvent(move);
    for (int key : m_held.keysDown)
        if (!has(in.keysDown, key)) Post(T::KeyUp, key);
    // A key still held repeats, as the keyboard's auto-repeat does.
    for (int key : in.keysDown)
        Post(T::KeyDown, key, has(m_held.keysDown, key));
    for (int key : in.keysTapped) {
        Post(T::KeyDown, key);
        Post(T::KeyUp, key);
    }
    for (int b : m_held.buttonsDown)
        if (!has(in.buttonsDown, b)) PostButton(T::ButtonUp, b, in.mouseX, in.mouseY);
    // Unlike a key, a button still held is not posted again.
    for (int b : in.buttonsDown)
        if (!has(m_held.buttonsDown, b)) PostButton(T::ButtonDown, b, in.mouseX, in.mouseY);
    for (int b : in.buttonsClicked) {
        PostButton(T::ButtonDown, b, in.mouseX, in.mouseY);
        PostButton(T::ButtonUp, b, in.mouseX, in.mouseY);
    }
    if (in.wheel != 0) {
        host::WindowEvent wheel;
        wheel.type = T::Wheel;
        wheel.wheel = in.wheel;
        wheel.x = in.mouseX;
        wheel.y = in.mouseY;
        host::Window_PostEvent(wheel);
    }
    PostText(in.typed);
    // Pads coming or going reach the window procedure as a device change, as SDL reports them.
    bool padsChanged = false;
    for (int pad = 0; pad < host::kControllerPads; ++pad)
        padsChanged |= in.pads.count(pad) != m_held.pads.count(pad);
    if (padsChanged) {
        host::WindowEvent change;
        change.type = T::DeviceChanged;
        host::Window_PostEvent(change);
    }
    for (int pad = 0; pad < host::kControllerPads; ++pad) {
        auto it = in.pads.find(pad);
        if (it != in.pads.end())
            host::Gamepad_NullSetController(pad, it->second);
        else
            host::Gamepad_NullRemoveController(pad);
    }
    ProcessMessages();
    IOFrameInput& frame = IO_State.frame;
    // Device 0 is left to the mouse messages. Each device has kIOButtons entries in a row and a
    // touch uses the first of them; a lifted touch clears its button but keeps its last position.
    for (int device = 1; device < kIODevices; ++device) {
        auto it = in.touches.find(device);
        const bool held = it != in.touches.end();
        frame.buttonDown[device * kIOButtons] = held ? 1 : 0;
        if (held) {
            frame.deviceX[device] = it->second.first;
            frame.deviceY[device] = it->second.second;
        }
    }
    m_held = in;
    m_held.wheel = 0;
    m_held.keysTapped.clear();
    m_held.buttonsClicked.clear();
    m_held.typed.clear();
}

// A frame without an entry gets no input messages, so keys and buttons stay as the last applied
// input left them; releasing them takes an entry of its own.
int Harness::RunFrames(int n)
{
    int ran = 0;
    for (; ran < n && Run_GetRunState() != 0; ++ran) {
        auto it = m_inputs.find(m_framesRun);
        if (it != m_inputs.end()) {
            ApplyInput(it->second);
            m_inputs.erase(it);
        }
        // Advanced before the tick, so the frame's simulated work is already spent when the tick
        // reads the clock.
        m_clock.Advance(m_frameCost);
        if (m_inProcess)
            Runner_TickInProcess();
        else
            Run_Tick();
        ++m_framesRun;
    }
    return ran;
}

std::string Harness::Output() const
{
    std::string all;
    for (const auto& [console, text] : m_output)
        all += text;
    return all;
}

std::string Harness::Output(const void* console) const
{
    std::string all;
    for (const auto& [c, text] : m_output)
        if (c == console) all += text;
    return all;
}

void Harness::ClearCaptured()
{
    m_output.clear();
    m_phases.clear();
}

void Harness::OnConsole(const tagIConsole* console, const char* text, void* user)
{
    static_cast<Harness*>(user)->m_output.emplace_back(console, text);
}

void Harness::RecordPhases(bool on) { Run_SetPhaseTap(on ? &Harness::OnPhase : nullptr, on ? this : nullptr); }

// At 8192 entries the first 4096 are dropped and the new one makes 4097, so the latest kKeptPhases
// are there at any time.
void Harness::OnPhase(const char* phase, void* user)
{
    std::vector<std::string>& phases = static_cast<Harness*>(user)->m_phases;
    // Dropping the older half at once keeps the cost per phase constant.
    if (phases.size() >= 2 * kKeptPhases) phases.erase(phases.begin(), phases.end() - kKeptPhases);
    phases.emplace_back(phase);
}
