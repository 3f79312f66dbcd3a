// The sound actions on the legacy sound table: playing, asking and stopping
// through the same back end as the sound_ built-ins, and replacing a sound
// from a file.
#include "Function/Function_Action.h"
#include "LegacyFixture.h"
#include "Runner/Main.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class ActionSound : public LegacySound
{
protected:
    void SetUp() override
    {
        LegacySound::SetUp();
        InitFunctions_Action();
    }
    double Do(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        const double d = r.Kind() == RValueKind::Number ? r.val : -1;
        RValue_Free(&r);
        return d;
    }
};

TEST_F(ActionSound, PlayAskAndStopALegacySound)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 48000, 440));
    EXPECT_EQ(Do("action_if_sound", {Num(s)}), 0);
    Do("action_sound", {Num(s), Num(1)});
    EXPECT_EQ(Do("action_if_sound", {Num(s)}), 1);
    ASSERT_NE(Hardware(s), nullptr);
    EXPECT_EQ(State(Hardware(s)->sources[0]), mixer::AL_PLAYING);
    Do("action_end_sound", {Num(s)});
    EXPECT_EQ(Do("action_if_sound", {Num(s)}), 0);

    Do("action_sound", {Num(s + 1), Num(0)});
    EXPECT_EQ(TakeError(), "Trying to play non-existing sound.");
    EXPECT_EQ(Do("action_if_sound", {Num(s + 1)}), 0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ActionSound, ReplaceASoundFromAFile)
{
    const auto folder = std::filesystem::temp_directory_path() / ("velocara-action-sound-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The name is checked as given and then looked for beside the game: both are this folder.
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    g_GameFile = (folder / "data.win").string();
    Runner_ForgetBundleDirectory();
    const std::string file = "new.wav";
    const std::vector<uint8_t> wav = SineWav(48000, 480, 220);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));

    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 480, 440));
    Do("action_replace_sound", {Num(s), Str("missing.wav")});
    EXPECT_EQ(TakeError(), "File does not exist.");
    Do("action_replace_sound", {Num(s), Str(file)});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Sound_Get(s)->extension, ".wav");
    EXPECT_FALSE(Sound_Get(s)->stream.empty());  // read from the file
    g_GameFile.clear();
    Runner_ForgetBundleDirectory();
    std::filesystem::current_path(oldCwd);
    std::filesystem::remove_all(folder);
}

}  // namespace
