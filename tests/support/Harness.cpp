// The in-process test harness.
#include "support/Harness.h"

#include "Debug/Console.h"
#include "IO/IO_Pending.h"
#include "Run/Run.h"
#include "Runner/Main.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

Harness::Harness(int64_t startTime) : m_clock(startTime)
{
    // A quit left queued by an earlier game in this process must not end this one.
    host::Window_ClearQueue();
    g_QuitSeen = 0;
    Run_Host = RunHostStandIn();
    Clock_Install(&m_clock);
    Timing_Init();
    Console_SetTap(&Harness::OnConsole, this);
    Run_SetPhaseTap(&Harness::OnPhase, this);
}

Harness::~Harness()
{
    Stop();
    Run_SetPhaseTap(nullptr, nullptr);
    Console_SetTap(nullptr, nullptr);
    Clock_Install(nullptr);
    Timing_Init();
    if (!m_tempFile.empty())
        std::remove(m_tempFile.c_str());
}

bool Harness::StartGame(const std::vector<uint8_t>& image, const std::vector<std::string>& extraArgs)
{
    char name[] = "/tmp/harness_data_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    close(fd);
    m_tempFile = name;
    {
        std::ofstream out(m_tempFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // Not "-headless": that would end the process after a room's creation code
    // and put crash hooks in the test process. "-noerrors" keeps error dialogs off.
    std::vector<std::string> args{"velocara", "-game", m_tempFile, "-noerrors"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_inProcess = true;
    const bool running = Runner_StartInProcess(args);
    // The start-up initialised the clock; keep counting on the virtual one.
    return running;
}

int Harness::Stop()
{
    if (!m_inProcess)
        return 0;
    m_inProcess = false;
    return Runner_StopInProcess();
}

void Harness::Start() { Run_Start(); }

HarnessInput& Harness::Input(int ahead) { return m_inputs[m_framesRun + ahead]; }

void Harness::ApplyInput(const HarnessInput& in)
{
    for (int key : m_held.keysDown)
        if (std::find(in.keysDown.begin(), in.keysDown.end(), key) == in.keysDown.end())
            IO_LiveKeyUp(key, 0);
    for (int key : in.keysDown)
        IO_LiveKeyDown(key, std::find(m_held.keysDown.begin(), m_held.keysDown.end(), key) != m_held.keysDown.end());
    for (int b : m_held.buttonsDown)
        if (std::find(in.buttonsDown.begin(), in.buttonsDown.end(), b) == in.buttonsDown.end())
            IO_LiveButtonUp(b, in.mouseX, in.mouseY);
    for (int b : in.buttonsDown)
        if (std::find(m_held.buttonsDown.begin(), m_held.buttonsDown.end(), b) == m_held.buttonsDown.end())
            IO_LiveButtonDown(b, in.mouseX, in.mouseY);
    for (int i = 0; i < in.wheel; ++i)
        IO_LiveWheelUp();
    for (int i = 0; i > in.wheel; --i)
        IO_LiveWheelDown();
    m_held = in;
    m_held.wheel = 0;
}

int Harness::RunFrames(int n)
{
    int ran = 0;
    for (; ran < n && Run_GetRunState() != 0; ++ran) {
        auto it = m_inputs.find(m_framesRun);
        if (it != m_inputs.end()) {
            ApplyInput(it->second);
            m_inputs.erase(it);
        }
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
        if (c == console)
            all += text;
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

void Harness::OnPhase(const char* phase, void* user)
{
    static_cast<Harness*>(user)->m_phases.emplace_back(phase);
}
