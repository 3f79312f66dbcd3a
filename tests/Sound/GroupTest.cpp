// Audio groups: a group's sounds stay silent until its file beside the game
// data is loaded on the load thread; each load ends in exactly one event;
// unloading waits for the group's voices; damaged files are refused.
#include "Sound/Audio_Group.h"
#include "SoundGame.h"

namespace {

using soundgame::g_events;

// Drives the audio group builtins of a running game whose sound data the fixture makes up: one
// sound in group 0, stored with the game data, and two in group 1, stored in a file of their own.
// SetUp only prepares that data, so each test must call StartGame itself, which lets one of them
// pass its own arguments. A load finishes some time after the call that starts it, so tests run
// frames until Loaded() holds and then a few more, which gives a surplus event time to reach
// g_events. That list keeps growing through a test.
class GroupTest : public SoundGame
{
protected:
    void SetUp() override
    {
        SoundGame::SetUp();
        groups = {"audiogroup_default", "ag_music"};
        // The last two numbers are the group and the entry within that group's audio, so snd_theme
        // and snd_drums are entries 0 and 1 of audiogroup1.dat.
        sounds = {{"snd_click", 0, "click.wav", 1.0f, 0, 0},
                  {"snd_theme", 0, "theme.wav", 1.0f, 1, 0},
                  {"snd_drums", 0, "drums.wav", 1.0f, 1, 1}};
        audo = {SineWav(48000, 480, 440)};
        WriteFile("audiogroup1.dat", datawin::AudioGroupFile({SineWav(48000, 4800, 220), SineWav(24000, 2400, 330)}));
    }

    bool Loaded() { return Real("audio_group_is_loaded", {Num(1)}) == 1; }
    int Events() { return int(g_events.size()); }
};

// Takes group 1 through a whole cycle of load, unload and load again, checking the return value of
// requests made in the wrong state as well as the right one.
TEST_F(GroupTest, LoadPostsOneEventAndUnloadWaitsForTheVoices)
{
    ASSERT_TRUE(StartGame()) << Output();
    // Group 0 counts as loaded from the start, so a request to load it answers 0.
    EXPECT_EQ(Real("audio_group_is_loaded", {Num(0)}), 1);
    EXPECT_EQ(Real("audio_group_load_progress", {Num(0)}), 100);
    EXPECT_EQ(Real("audio_group_load", {Num(0)}), 0);
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(Real("audio_group_load_progress", {Num(1)}), 0);
    EXPECT_EQ(Text("audio_group_name", {Num(1)}), "ag_music");
    // With two groups, 2 is the first id out of range; it gives a placeholder text, as a negative
    // id does.
    EXPECT_EQ(Text("audio_group_name", {Num(2)}), "<undefined>");
    EXPECT_EQ(Text("audio_group_name", {Num(-1)}), "<undefined>");

    // Not loaded: the group's sounds do not play.
    harness.ClearCaptured();
    EXPECT_EQ(Audio_PlaySoundSimple(1, 1, 0), -1);
    EXPECT_NE(Output().find("snd_theme: Audio Group 1 is not loaded\n"), std::string::npos) << Output();

    EXPECT_EQ(Real("audio_group_load", {Num(1)}), 1);
    EXPECT_EQ(Real("audio_group_load", {Num(1)}), 0);  // already loading
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    harness.RunFrames(5);
    ASSERT_EQ(g_events, std::vector<std::string>{"72 type=audiogroup_load group_id=1"});
    EXPECT_EQ(Real("audio_group_load_progress", {Num(1)}), 100);
    EXPECT_NE(Output().find("Audio group 1 -> Loading...\n"), std::string::npos);
    EXPECT_NE(Output().find("Audio group 1 -> Loaded\n"), std::string::npos);
    // 4800 samples at 48000 Hz and 2400 at 24000 Hz both last 0.1 seconds.
    EXPECT_FLOAT_EQ(Audio_SoundLength(1), 0.1f);
    EXPECT_FLOAT_EQ(Audio_SoundLength(2), 0.1f);

    // The group's gain is each member's gain; other groups keep theirs.
    Call("audio_group_set_gain", {Num(1), Num(0.25), Num(0)});
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(1), 0.25f);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(2), 0.25f);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 1.0f);

    // A looping voice keeps the group unloading until its fade-out stop has ended it.
    int32_t theme = Audio_PlaySoundSimple(1, 1, 1);
    int32_t click = Audio_PlaySoundSimple(0, 1, 1);
    ASSERT_GT(theme, 0);
    EXPECT_EQ(Real("audio_group_unload", {Num(1)}), 1);
    EXPECT_EQ(Real("audio_group_unload", {Num(1)}), 0);
    // The group stops counting as loaded as soon as the unload is accepted, though its state stays
    // 3 until the voice has ended and only then becomes 0.
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(AudioGroup_State.groups[1]->state, 3);
    EXPECT_FALSE(Audio_IsPlaying(theme));  // fading out
    EXPECT_TRUE(Audio_IsPlaying(click));   // group 0 plays on
    // A group that is still unloading cannot be loaded; the request is turned down, not queued.
    EXPECT_EQ(Real("audio_group_load", {Num(1)}), 0);
    ASSERT_TRUE(RunUntil([&] { return AudioGroup_State.groups[1]->state == 0; }, 10));
    EXPECT_NE(Output().find("Audio group 1 -> Unloaded\n"), std::string::npos);
    EXPECT_EQ(Audio_State.sounds[1]->mixerBuffer, -1);
    EXPECT_TRUE(AudioGroup_State.groups[1]->contents.empty());

    // Loaded again: one more event, and its sounds play.
    EXPECT_EQ(Real("audio_group_load", {Num(1)}), 1);
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    harness.RunFrames(3);
    // One event from each of the two loads: the unload between them added none.
    EXPECT_EQ(Events(), 2);
    EXPECT_GT(Audio_PlaySoundSimple(2, 1, 0), 0);
}

TEST_F(GroupTest, GroupStopAllFadesOnlyThatGroup)
{
    ASSERT_TRUE(StartGame()) << Output();
    ASSERT_EQ(Real("audio_group_load", {Num(1)}), 1);
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    int32_t theme = Audio_PlaySoundSimple(1, 1, 1);
    int32_t drums = Audio_PlaySoundSimple(2, 1, 1);
    int32_t click = Audio_PlaySoundSimple(0, 1, 1);
    Call("audio_group_stop_all", {Num(1)});
    // A voice stops counting as playing once its fade begins, so no frames need to run before this
    // check.
    EXPECT_FALSE(Audio_IsPlaying(theme));
    EXPECT_FALSE(Audio_IsPlaying(drums));
    EXPECT_TRUE(Audio_IsPlaying(click));
    Call("audio_group_stop_all", {Num(0)});
    EXPECT_FALSE(Audio_IsPlaying(click));
}

// Each damaged file is refused with a message, leaves the group unloaded and
// posts no event; a good file afterwards still loads.
TEST_F(GroupTest, DamagedGroupFilesAreRefused)
{
    ASSERT_TRUE(StartGame()) << Output();
    const std::vector<uint8_t> good = datawin::AudioGroupFile({SineWav(48000, 480, 220), SineWav(48000, 480, 330)});
    // Takes the file by value, so each case damages its own copy in one place and leaves the good
    // bytes intact.
    auto put32 = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
        std::memcpy(f.data() + at, &v, 4);
        return f;
    };
    // The word at byte 20 is the first entry's offset, and the entry begins with its length, which
    // one case below overwrites.
    uint32_t firstEntry = 0;
    std::memcpy(&firstEntry, good.data() + 20, 4);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
    };
    // Two values are picked to catch 32-bit wrap-around: 0x40000000 entries of 4 bytes come to
    // exactly 2^32, which wraps to 0, and adding an entry's offset to a length of 0xFFFFFFF0 gives
    // a number 16 below that offset.
    std::vector<Case> cases = {
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"another tag",
         [&] {
             auto f = good;
             std::memcpy(f.data() + 8, "SOND", 4);
             return f;
         }()},
        {"a chunk length of 0", put32(good, 12, 0)},
        {"a chunk longer than the file", put32(good, 12, uint32_t(good.size()))},
        {"a count past the chunk", put32(good, 16, 0x40000000)},
        {"an entry past the end", put32(good, 20, uint32_t(good.size()) - 2)},
        {"an entry inside the table", put32(good, 20, 18)},
        {"an entry length past the end", put32(good, firstEntry, 0xFFFFFFF0u)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 100)},
    };
    // The byte positions used above hold only if the chunk tag sits at byte 8.
    ASSERT_EQ(std::memcmp(good.data() + 8, "AUDO", 4), 0);
    for (const Case& c : cases) {
        WriteFile("audiogroup1.dat", c.file);
        harness.ClearCaptured();
        EXPECT_EQ(Real("audio_group_load", {Num(1)}), 0) << c.what;
        // The message matters as much as the 0, because a group that is already loading also
        // answers 0.
        EXPECT_NE(Output().find("Format error loading audiogroup1.dat\n"), std::string::npos) << c.what << Output();
        EXPECT_FALSE(Loaded()) << c.what;
    }
    RemoveFile("audiogroup1.dat");
    harness.ClearCaptured();
    // A missing file gets a different message from a damaged one.
    EXPECT_EQ(Real("audio_group_load", {Num(1)}), 0);
    EXPECT_NE(Output().find("Failed to load audiogroup1.dat\n"), std::string::npos) << Output();
    harness.RunFrames(3);
    EXPECT_TRUE(g_events.empty());

    WriteFile("audiogroup1.dat", good);
    EXPECT_EQ(Real("audio_group_load", {Num(1)}), 1);
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    harness.RunFrames(1);
    // Counts from the start of the test, so it also shows that no refused load posted its event
    // late.
    EXPECT_EQ(Events(), 1);
}

TEST_F(GroupTest, WithoutAudioTheBuiltinsAnswerNothing)
{
    ASSERT_TRUE(StartGame({"-noaudio"})) << Output();
    for (const char* name :
         {"audio_group_load", "audio_group_is_loaded", "audio_group_name", "audio_group_unload",
          "audio_group_load_progress", "audio_free_buffer_sound", "audio_start_recording", "audio_get_recorder_info"})
        EXPECT_EQ(Show(name, {Num(1)}), "undefined") << name;
    EXPECT_EQ(Show("audio_get_recorder_count", {}), "undefined");
    // Stopping a recorder differs from the builtins above: even without audio it answers -1 and
    // prints its message.
    EXPECT_EQ(Show("audio_stop_recording", {Num(0)}), "-1");
    EXPECT_NE(Output().find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
}

}  // namespace
