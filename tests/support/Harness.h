// The in-process harness: runs the engine inside a test, on the null host,
// with a clock that never sleeps.
//
//   Harness h;                       // installs a TestClock, captures the consoles
//   h.StartGame(image);              // the whole start-up on a data image made with
//                                    // tools/datawin ("-game <file> -noerrors" + extra args)
//   // or, for the frame alone without data:
//   h.Start();                       // Run_Start: the game starts, main loop entered
//   h.Input(0).keysDown = {vk_left}; // input for the next frame (relative index); it
//                                    // arrives as window messages through the window
//                                    // procedure, as a player's would
//   h.Input(0).pads[0].buttons = host::kPadA;  // controller pad 0 (null gamepad stand-in)
//   h.RunFrames(10);                 // ten ticks (stops early when the game ends)
//   h.Output();                      // everything the consoles printed
//   h.Phases();                      // the frame phases reported, in order (the
//                                    // latest kKeptPhases at least, not every
//                                    // one since the start: a long run stays small)
//   h.RecordPhases(false);           // no phase tap at all (benchmarks)
//
// One Harness at a time (the engine's state is process-wide); its destructor
// puts back the real clock and removes the taps.
#pragma once

#include "host/clock/Clock.h"
#include "host/gamepad/Gamepad.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HarnessInput
{
    std::vector<int> keysDown;  // virtual-key codes held during the frame
    int mouseX = 0;
    int mouseY = 0;
    std::vector<int> buttonsDown;     // 1 left, 2 right, 3 middle
    int wheel = 0;                    // +n up, -n down
    std::vector<int> keysTapped;      // pressed and released before the frame
    std::vector<int> buttonsClicked;  // pressed and released before the frame
    std::string typed;                // UTF-8 text typed before the frame
    // Controller pads 0..3 attached during the frame, through the null gamepad
    // stand-in; a pad left out is detached.
    std::map<int, host::ControllerState> pads;
    // Touch points: pointer devices 1..9 held at window (x, y) during the frame.
    // The window stand-in has no touch messages, so they reach the frame copy directly.
    std::map<int, std::pair<int, int>> touches;
};

class Harness
{
public:
    explicit Harness(int64_t startTime = 1000000);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Runs the entry point's start-up in-process (null window) on a data image
    // written to a temporary file. False when the start-up ended the pass; the
    // consoles' text tells why. The destructor ends the pass (Stop).
    bool StartGame(const std::vector<uint8_t>& image, const std::vector<std::string>& extraArgs = {});
    // The same start-up on a data file already on disk (left in place).
    bool StartGameFile(const std::string& path, const std::vector<std::string>& extraArgs = {});
    // The folder StartGame writes the data file into (default the process's
    // private temporary folder, support/TempFolder.h): a test
    // that puts files beside the game's data gives it a folder of its own.
    void SetDataFolder(const std::string& folder) { m_dataFolder = folder; }
    // Ends a pass begun by StartGame (game-end pass and shutdown); returns the exit code.
    int Stop();

    // Without data: starts the game and enters the main loop (the frame alone).
    void Start();
    // Runs up to n ticks; stops when the run state drops to 0. Returns the ticks run.
    int RunFrames(int n);
    // Input applied before frame `ahead` frames from now (0: the next frame).
    HarnessInput& Input(int ahead);
    // Simulated work per frame: the clock advances this much during each frame.
    void SetFrameCost(int64_t us) { m_frameCost = us; }

    TestClock& Clock() { return m_clock; }
    std::string Output() const;                     // all consoles, in order
    std::string Output(const void* console) const;  // one console (g_pDebugConsole...)
    // The phases reported since the last ClearCaptured, oldest first; of a long
    // run only the latest ones are kept (at least kKeptPhases).
    const std::vector<std::string>& Phases() const { return m_phases; }
    // Whether the frame phases are captured (on at first). Off removes the tap,
    // so the frame pays nothing for it.
    void RecordPhases(bool on);
    static constexpr size_t kKeptPhases = 4096;
    void ClearCaptured();
    int64_t FramesRun() const { return m_framesRun; }

private:
    static void OnConsole(const struct tagIConsole* console, const char* text, void* user);
    static void OnPhase(const char* phase, void* user);
    void ApplyInput(const HarnessInput& in);

    TestClock m_clock;
    std::string m_tempFile;
    std::string m_dataFolder;
    bool m_inProcess = false;
    std::vector<std::pair<const void*, std::string>> m_output;
    std::vector<std::string> m_phases;
    std::map<int64_t, HarnessInput> m_inputs;
    HarnessInput m_held;
    int64_t m_frameCost = 0;
    int64_t m_framesRun = 0;
};
