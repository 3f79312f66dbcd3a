// A game on the audio engine for the sound tests: its data file lies in a
// folder of the test's own (so audio group files can go beside it), sound is
// mixed into a memory output, and one object writes every audio-related
// asynchronous event it receives into a log, as game code would read it.
//
//   SoundGame g;   // a ::testing::Test fixture
//   g.groups = {"audiogroup_default", "ag_music"};
//   g.sounds = {{"snd_a", 0, "a.wav", 1.0f, 0, 0}};
//   ASSERT_TRUE(StartGame());
//   Real("audio_group_load", {Num(1)});   // built-ins through the gateway
//   RunFrames(1);  log  ->  {"72 audiogroup_load group=1"}
#pragma once

#include "Audio/AudioFixture.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "Object/Object_Event.h"
#include "Platform/Thread.h"
#include "tools/datawin/DataWin_Audio.h"

#include <filesystem>
#include <string>
#include <vector>

namespace soundgame {

// One line per asynchronous event received: the kind, then the map's entries.
extern std::vector<std::string> g_events;
// Bytes of each recording event's buffer, read in the event.
extern std::vector<std::vector<int16_t>> g_recorded;

}  // namespace soundgame

class SoundGame : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the game data from the members below and starts it.
    bool StartGame(const std::vector<std::string>& extraArgs = {});
    // Writes a file beside the game data.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    void RemoveFile(const std::string& name);

    // Built-ins by name through the gateway; the result is the caller's.
    static RValue Call(const char* name, std::initializer_list<RValue> args);
    static double Real(const char* name, std::initializer_list<RValue> args);
    static std::string Text(const char* name, std::initializer_list<RValue> args);
    // "undefined", or the number or text.
    static std::string Show(const char* name, std::initializer_list<RValue> args);
    static RValue Num(double d) { return RValue_Real(d); }
    static RValue Str(const char* text)
    {
        RValue v;
        RValue_MakeString(&v, text);
        return v;
    }

    // Runs frames until pred holds (sleeping a little between, for threads), at most `limit`.
    template <class Pred> bool RunUntil(Pred pred, int limit = 3000)
    {
        for (int i = 0; i < limit; ++i) {
            if (pred()) return true;
            harness.RunFrames(1);
            Thread_Sleep(1);
        }
        return pred();
    }
    std::string Output() const { return harness.Output(); }

    std::vector<std::string> groups;
    std::vector<datawin::SoundEntry> sounds;
    std::vector<std::vector<uint8_t>> audo;  // the game data file's own AUDO entries
    Harness harness;
    host::MemoryAudio memory;
    std::filesystem::path folder;
};
