// The legacy table and its back end: sound slots, four voices per sound,
// frame-counted fades, music through the media player, and files added at
// run time through the file sandbox.
#include "LegacyFixture.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Main.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <unistd.h>

using ::testing::HasSubstr;

// Makes a temporary folder the game's own, so files written there are found as files beside the
// game, and supplies a room at 60 frames per second for the fades. The process id in the folder
// name keeps test processes running side by side apart.
class LegacyBackEnd : public LegacySound
{
protected:
    void SetUp() override
    {
        LegacySound::SetUp();
        folder = std::filesystem::temp_directory_path() / ("velocara-legacy-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        g_GameFile = (folder / "data.win").string();
        Runner_ForgetBundleDirectory();
        room.m_speed = 60;
        Run_Room = &room;
    }
    void TearDown() override
    {
        // Run_Room points at a member of this fixture, so it is cleared before the fixture is
        // destroyed.
        Run_Room = nullptr;
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        std::filesystem::remove_all(folder);
        LegacySound::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before a sound asks for it.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Also sends other built-ins that take just a sound index, such as sound_stop.
    void Play(int32_t s, const char* builtin = "sound_play")
    {
        RValue r = Call(builtin, {Num(s)});
        RValue_Free(&r);
    }
    void Fade(int32_t s, double volume, double ms)
    {
        RValue r = Call("sound_fade", {Num(s), Num(volume), Num(ms)});
        RValue_Free(&r);
    }

    std::filesystem::path folder;
    CRoom room;
};

TEST_F(LegacyBackEnd, FivePlaysInOneFrameLeaveFourVoicesTheFifthRestartingTheFirst)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 48000, 440));
    for (int i = 0; i < 5; ++i)
        Play(s);
    HardwareSound* hw = Hardware(s);
    ASSERT_NE(hw, nullptr);
    for (mixer::ALuint source : hw->sources)
        EXPECT_EQ(State(source), mixer::AL_PLAYING);
    // The voice index wraps after four: the plays use voices 0, 1, 2, 3 and 0 again, which leaves
    // 1 as the next.
    EXPECT_EQ(hw->nextVoice, 1);
    ASSERT_TRUE(memory.Pump(480));
}

TEST_F(LegacyBackEnd, FadesCountFramesOfTheRoomSpeed)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 48000, 440));
    Play(s);
    SoundTick();
    HardwareSound* hw = Hardware(s);
    Fade(s, 0.5, 1000);
    // Whole-number division twice: 1000 / 60 gives 16 ms a frame, and 1000 / 16 gives 62 steps.
    EXPECT_EQ(hw->fadeStepsLeft, 62);  // 16 ms frames at 60 per second
    SoundTick();
    // Each step moves the volume by the whole distance over the step count, here (0.5 - 1) / 62,
    // or about -0.008.
    EXPECT_FLOAT_EQ(hw->volume, 1.0f - 0.5f / 62);
    ASSERT_TRUE(memory.Pump(48));
    EXPECT_FLOAT_EQ(Gain(hw->sources[0]), hw->volume);
    // One of the 62 steps is already done, so 61 more finish the fade.
    for (int i = 0; i < 61; ++i)
        SoundTick();
    EXPECT_NEAR(hw->volume, 0.5f, 1e-5);
    EXPECT_EQ(hw->fadeStepsLeft, 0);

    // Fades stop at 0 and 1.
    Fade(s, 3.0, 1);
    // A fade of 1 ms, shorter than a frame, or of 0 ms still gets a step, so a single tick reaches
    // the limit.
    SoundTick();
    EXPECT_FLOAT_EQ(hw->volume, 1.0f);
    Fade(s, -2.0, 0);
    SoundTick();
    EXPECT_FLOAT_EQ(hw->volume, 0.0f);
}

TEST_F(LegacyBackEnd, ARoomSpeedOfZeroCountsAsOneFramePerSecond)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 4800, 440));
    Play(s);
    room.m_speed = 0;
    Fade(s, 0.5, 1000);
    EXPECT_EQ(Hardware(s)->fadeStepsLeft, 1);
    Fade(s, 0.5, 2500);
    // A frame lasts 1000 ms here, and 2500 / 1000 is cut down to 2 steps.
    EXPECT_EQ(Hardware(s)->fadeStepsLeft, 2);
    EXPECT_EQ(room.m_speed, 0);  // read, not repaired
    Run_Room = nullptr;          // no room: 30 frames per second
    Fade(s, 0.5, 1000);
    // At 30 frames per second a frame is 1000 / 30 = 33 ms, and 1000 / 33 gives 30 steps.
    EXPECT_EQ(Hardware(s)->fadeStepsLeft, 30);
}

TEST_F(LegacyBackEnd, Mp3FilesPlayAsMusicWhateverTheirKind)
{
    // Three arbitrary bytes are enough, since the scripted responder records commands and decodes
    // nothing.
    Write("theme.mp3", {1, 2, 3});
    // Kind 0 is what the wave sounds in these tests use, so the .mp3 extension must be what sends
    // this one to the media player.
    const int32_t s = AddSound("snd_theme", "theme.mp3", 0);
    mci.replies["status MediaFile1 mode"] = "playing";
    Play(s);
    const std::string path = (folder / "theme.mp3").string();
    // The order matters as well as the content: the file is opened under its alias before any
    // command names that alias. Volume 1.0 is sent as 1000.
    EXPECT_EQ(mci.commands, (std::vector<std::string>{
                                "open \"" + path + "\" type mpegvideo alias MediaFile1",
                                "set MediaFile1 time format milliseconds",
                                "set MediaFile1 seek exactly on",
                                "play MediaFile1",
                                "setaudio MediaFile1 volume to 1000",
                            }));
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 1.0);
    mci.commands.clear();
    Play(s, "sound_stop");
    // Stopping asks for the mode first, then rewinds, stops and closes, after which no current
    // music is left.
    EXPECT_EQ(mci.commands, (std::vector<std::string>{"status MediaFile1 mode", "seek MediaFile1 to start",
                                                      "stop MediaFile1", "close MediaFile1"}));
    EXPECT_FALSE(Sound_Hardware.currentMusic.has_value());
}

TEST_F(LegacyBackEnd, AMidiSoundPlaysItsMp3TwinAndTheAliasRestartsAfterAStop)
{
    // Just the .mp3 exists on disk, while the sound itself names song.mid.
    Write("song.mp3", {1});
    const int32_t s = AddSound("snd_song", "song.mid", 1);
    mci.replies["status MediaFile1 mode"] = "playing";
    Play(s);
    Play(s);
    const std::string open = "open \"" + (folder / "song.mp3").string() + "\" type mpegvideo alias MediaFile1";
    // The second play finds the first still playing and closes it, which frees MediaFile1 for use
    // again: two equal opens and one close.
    EXPECT_EQ(mci.Starting("open"), (std::vector<std::string>{open, open}));
    EXPECT_EQ(mci.Starting("close"), std::vector<std::string>{"close MediaFile1"});

    // Music that ended on its own stays open: the next file takes the next alias.
    mci.replies["status MediaFile1 mode"] = "stopped";
    mci.commands.clear();
    Play(s);
    EXPECT_THAT(mci.Starting("open"), ::testing::ElementsAre(HasSubstr("alias MediaFile2")));
    EXPECT_TRUE(mci.Starting("close").empty());
}

TEST_F(LegacyBackEnd, MusicFadesStepTheMediaVolumeUnclamped)
{
    Write("theme.mp3", {1});
    const int32_t s = AddSound("snd_theme", "theme.mp3", 1);
    Play(s);
    SoundTick();
    // Drops the commands from the play and the first tick, so the comparison sees the fade alone.
    mci.commands.clear();
    Fade(s, 1.5, 0);
    SoundTick();
    // A 0 ms fade takes one step from 1.0 to 1.5, sent as 1500; a wave sound would have stopped at
    // 1.
    EXPECT_EQ(mci.commands, std::vector<std::string>{"setaudio MediaFile1 volume to 1500"});
    EXPECT_FLOAT_EQ(MediaFile_State.musicVolume, 1.5f);
}

TEST_F(LegacyBackEnd, AMusicPathWithADoubleQuoteOrOutsideTheGameIsRefused)
{
    // A quote inside the name would end the quoted path in the open command early; the other two
    // names lead out of the game's folder, by an absolute path and by a parent step.
    for (const char* name : {"bad\".mp3", "/etc/passwd.mp3", "../outside.mp3"}) {
        const int32_t s = AddSound("snd_bad", name, 1);
        // Cleared on each pass, so the message checked below comes from this name and not the one
        // before.
        harness.ClearCaptured();
        mci.commands.clear();
        Play(s);
        EXPECT_TRUE(mci.Starting("open").empty()) << name;
        EXPECT_THAT(Debug(), HasSubstr(std::string("error opening mp3 file ") + name)) << name;
    }
}

TEST_F(LegacyBackEnd, WithoutADecoderMediaFilesReportUnsupported)
{
    host::Mci_Install(nullptr);
    // The file does exist, so the failure comes from the missing media player and not from a
    // missing file.
    Write("theme.mp3", {1});
    const int32_t s = AddSound("snd_theme", "theme.mp3", 1);
    Play(s);
    EXPECT_THAT(Debug(), HasSubstr("error opening mp3 file " + (folder / "theme.mp3").string() + " - unsupported"));
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 0.0);
}

TEST_F(LegacyBackEnd, ADamagedWaveGetsARowThatPlaysNothing)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, {'R', 'I', 'F', 'F', 0, 0});
    Play(s);
    // A failed load still takes a slot number, so the row exists but holds no hardware sound, and
    // playing or asking about it has to cope with that.
    EXPECT_GE(Sound_Get(s)->slot, 0);
    EXPECT_EQ(Hardware(s), nullptr);
    EXPECT_THAT(Debug(), HasSubstr("error on loading sfx\n"));
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 0.0);
}

TEST_F(LegacyBackEnd, NoAudioMakesNoHardwareSound)
{
    // Set after the fixture has already started the hardware layer; the fixture's TearDown puts
    // the switch back.
    g_Switches.noAudio = true;
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 480, 440));
    Sound_Get(s)->LoadToHardware();
    EXPECT_GE(Sound_Get(s)->slot, 0);
    EXPECT_EQ(Hardware(s), nullptr);
    SoundSlot_Play("snd.wav", Sound_Get(s)->slot, false);
    EXPECT_FALSE(SoundSlot_IsPlaying("snd.wav", Sound_Get(s)->slot));
}

TEST_F(LegacyBackEnd, TheTableAddsReplacesFindsAndDeletes)
{
    Write("a.wav", SineWav(48000, 480, 440));
    Write("b.wav", SineWav(48000, 960, 220));
    const int32_t a = Sound_Add("a.wav", 0, true);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(Sound_Get(a)->fileName, "a.wav");
    EXPECT_EQ(Sound_Get(a)->extension, ".wav");
    ASSERT_NE(Hardware(a), nullptr);  // preloaded

    // Missing or outside the sandbox: -1, and the slot stays holding an empty sound.
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    EXPECT_EQ(Sound_Add("/etc/hostname", 0, true), -1);
    // Each failed add used up an index, 1 and 2, so the count is 3 and the next sound gets 3.
    EXPECT_EQ(Sound_Count(), 3);
    EXPECT_EQ(Sound_Get(1)->kind, -1);

    // The bytes belong to the back end's row: replacing the sound leaves the row playable.
    HardwareSound* first = Hardware(a);
    EXPECT_TRUE(Sound_Replace(a, "b.wav", 0, true));
    EXPECT_STREQ(Sound_GetName(a), "a.wav");
    SoundHardware().Play(first, false);
    ASSERT_TRUE(memory.Pump(480));
    // Index 7 is past the three slots, so the replacement is refused.
    EXPECT_FALSE(Sound_Replace(7, "b.wav", 0, true));

    AddSound("twin", "t1.wav", 0);
    AddSound("twin", "t2.wav", 0);
    // Of two sounds with one name the lower index is found; once 3 is deleted the search passes on
    // to 4.
    EXPECT_EQ(Sound_FindByName("twin"), 3);
    EXPECT_TRUE(Sound_Delete(3));
    EXPECT_FALSE(Sound_Delete(3));
    EXPECT_STREQ(Sound_GetName(3), "<undefined>");
    EXPECT_EQ(Sound_FindByName("twin"), 4);
    // Deleting empties a slot without closing the gap, so later indices stay valid and the count
    // does not drop, not even after the shutdown.
    EXPECT_EQ(Sound_Count(), 5);
    Sound_Shutdown();
    EXPECT_EQ(Sound_Get(0), nullptr);
    EXPECT_EQ(Sound_Count(), 5);
}
