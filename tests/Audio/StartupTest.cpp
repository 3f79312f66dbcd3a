// The audio engine in the engine's start-up, frame and shutdown: a game whose
// options choose it loads its sounds, opens the output and ticks every frame;
// "-noaudio" keeps everything off without failing.
#include "AudioFixture.h"
#include "Run/Run.h"
#include "tools/datawin/DataWin_Audio.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Room.h"

namespace {

std::vector<uint8_t> GameWithASound()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "AudioStart";
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            Options o;
            o.flags |= OPT_NEW_AUDIO;
            AddOptions(w, o);
        } else if (tag == "SOND") {
            Chunk& c = w.Add("SOND");
            Table t = c.BeginTable(1);
            Mark entry = c.Here();
            c.Str("snd_beep").I32(0).I32(0).Str("beep.wav").I32(0).F32(0.5f).I32(0).I32(0).I32(0);
            w.SetSlot(t, 0, entry);
        } else if (tag == "AUDO") {
            AddAudioData(w, {SineWav(48000, 4800, 440)});
        } else if (tag == "ROOM") {
            Room room;
            room.name = "room0";
            AddRooms(w, {room});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

TEST(AudioStartup, TheGameOpensTheOutputLoadsItsSoundsAndTicks)
{
    host::MemoryAudio memory;
    host::Audio_InstallOutput(&memory);
    {
        Harness h;
        ASSERT_TRUE(h.StartGame(GameWithASound())) << h.Output();
        EXPECT_TRUE(memory.Started());
        EXPECT_TRUE(Audio_State.engineOn);
        EXPECT_EQ(Audio_State.sources.size(), 128u);
        EXPECT_EQ(Audio_FindByName("snd_beep"), 0);
        EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.1f);
        int32_t id = Audio_PlaySoundSimple(0, 1, 1);
        EXPECT_EQ(id, 400001);
        EXPECT_EQ(h.RunFrames(3), 3);
        EXPECT_EQ(Audio_State.tickTime, Timing_Time());
        ASSERT_TRUE(memory.Pump(480));
        std::vector<int16_t> out = memory.Samples16();
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
        EXPECT_TRUE(Audio_IsPlaying(id));
        EXPECT_EQ(h.Stop(), 0);
    }
    // The shutdown closed the output and emptied the tables.
    EXPECT_FALSE(memory.Opened());
    EXPECT_TRUE(Audio_State.sounds.empty());
    EXPECT_TRUE(Audio_State.sources.empty());
    host::Audio_InstallOutput(nullptr);
}

// A game started in process has no window, as a headless one: nothing probes the
// machine's sound hardware, and sounds play through the silent device.
TEST(AudioStartup, AGameInProcessPlaysThroughTheSilentDevice)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(GameWithASound())) << h.Output();
    EXPECT_TRUE(host::Audio_NullSelected());
    EXPECT_TRUE(host::Audio_OutputOpensAtOnce());
    // Looped: the silent device plays in real time, and a slow run may outlast the sound.
    const int32_t id = Audio_PlaySoundSimple(0, 1, 1);
    EXPECT_EQ(h.RunFrames(2), 2);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(h.Output().find("Falling back"), std::string::npos) << h.Output();
    EXPECT_EQ(h.Stop(), 0);
}

TEST(AudioStartup, NoAudioKeepsTheEngineOffAndNothingFails)
{
    host::MemoryAudio memory;
    host::Audio_InstallOutput(&memory);
    {
        Harness h;
        ASSERT_TRUE(h.StartGame(GameWithASound(), {"-noaudio"})) << h.Output();
        EXPECT_FALSE(memory.Opened());
        EXPECT_FALSE(Audio_State.engineOn);
        EXPECT_EQ(Audio_FindByName("snd_beep"), 0);  // the table is still filled
        EXPECT_EQ(Audio_PlaySoundSimple(0, 1, 0), -1);
        EXPECT_FALSE(Audio_Exists(0));
        EXPECT_EQ(h.RunFrames(2), 2);
        EXPECT_EQ(h.Stop(), 0);
    }
    g_Switches.noAudio = false;
    host::Audio_InstallOutput(nullptr);
}

}  // namespace
