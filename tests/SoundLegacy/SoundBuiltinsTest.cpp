// The sound_, cd_ and MCI_command built-ins through the gateway: their rows
// in the function table, the legacy/newer engine switch, missing sounds and
// the actions on the back end.
#include "LegacyFixture.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

// One expected row of the function table. The sound rows also drive the loops that call each sound
// built-in, where takesSound and only3D pick the outcome a row must show, so a wrong flag here
// changes what several tests demand.
struct Registered
{
    const char* name;
    int argc;
    // True where argument 0 is a sound index, so that a call with an unused index has something to
    // report. The default lets the CD rows give just a name and a count.
    bool takesSound = false;
    bool only3D = false;  // answers while the newer engine is on
};

// clang-format off
const Registered kSoundRows[] = {
    {"sound_play", 1, true, false}, {"sound_loop", 1, true, false}, {"sound_stop", 1, true, false},
    {"sound_stop_all", 0, false, false}, {"sound_isplaying", 1, true, false}, {"sound_volume", 2, true, false},
    {"sound_fade", 3, true, false}, {"sound_pan", 2, true, false}, {"sound_background_tempo", 1, false, false},
    {"sound_global_volume", 1, false, false}, {"sound_set_search_directory", 1, false, false},
    {"sound_effect_set", 2, true, false}, {"sound_effect_chorus", 8, true, false},
    {"sound_effect_compressor", 7, true, false}, {"sound_effect_echo", 6, true, false},
    {"sound_effect_flanger", 8, true, false}, {"sound_effect_gargle", 3, true, false},
    {"sound_effect_equalizer", 4, true, false}, {"sound_effect_reverb", 5, true, false},
    {"sound_3d_set_sound_position", 4, true, false}, {"sound_3d_set_sound_velocity", 4, true, true},
    {"sound_3d_set_sound_distance", 3, true, true}, {"sound_3d_set_sound_cone", 7, true, true},
};
// Only name and argc are read from these rows, so the two flags stay at their defaults.
const Registered kCdRows[] = {
    {"cd_init", 0}, {"cd_present", 0}, {"cd_number", 0}, {"cd_playing", 0}, {"cd_paused", 0}, {"cd_track", 0},
    {"cd_length", 0}, {"cd_track_length", 1}, {"cd_position", 0}, {"cd_track_position", 0}, {"cd_play", 2},
    {"cd_stop", 0}, {"cd_pause", 0}, {"cd_resume", 0}, {"cd_set_position", 1}, {"cd_set_track_position", 1},
    {"cd_open_door", 0}, {"cd_close_door", 0}, {"MCI_command", 1},
};
// clang-format on

std::vector<RValue> Numbers(int count, double value)
{
    // All arguments get the same value, so with 7 the sound index is 7 and so is a volume or a
    // position. Tests that need a real sound overwrite element 0 afterwards.
    std::vector<RValue> args;
    for (int i = 0; i < count; ++i)
        args.push_back(RValue_Real(value));
    return args;
}

// Hands the built-in's result to the caller, who releases it with RValue_Free.
RValue CallNumbers(const char* name, int count, double value)
{
    std::vector<RValue> args = Numbers(count, value);
    return FunctionsFixture::CallValues(name, args);
}

}  // namespace

class SoundBuiltins : public LegacySound
{
};

// Position counts as well as content: the 23 sound rows come first, so cd_init is expected at
// index 23 and MCI_command at 41, the last of 42.
TEST_F(SoundBuiltins, TheRowsAreRegisteredInOrderWithTheirArgumentCounts)
{
    std::vector<std::pair<std::string, int>> expected;
    for (const Registered& r : kSoundRows)
        expected.push_back({r.name, r.argc});
    for (const Registered& r : kCdRows)
        expected.push_back({r.name, r.argc});
    // An assertion rather than an expectation, because the loop below indexes the table by the
    // expected size and would read past the end of a shorter one.
    ASSERT_EQ(g_BuiltinFunctionCount, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(g_pBuiltinFunctions[i].name, expected[i].first.c_str()) << i;
        EXPECT_EQ(g_pBuiltinFunctions[i].argc, expected[i].second) << expected[i].first;
    }
}

TEST_F(SoundBuiltins, AMissingSoundIsReportedExceptByIsPlaying)
{
    for (const Registered& r : kSoundRows) {
        // This test adds no sound, so index 7 names none.
        RValue result = CallNumbers(r.name, r.argc, 7);
        // Read after each call so that a row is judged by its own message and not by that of the
        // row before.
        const std::string error = TakeError();
        if (!r.takesSound) {
            EXPECT_EQ(error, "") << r.name;
        } else if (std::string(r.name) == "sound_isplaying") {
            // sound_isplaying treats an unknown sound as one that is not playing: it answers the
            // number 0 and raises nothing.
            EXPECT_EQ(error, "") << r.name;
            EXPECT_EQ(result.Kind(), RValueKind::Number);
            EXPECT_EQ(result.val, 0.0);
        } else {
            EXPECT_THAT(error, HasSubstr("Sound does not exist.")) << r.name;
            // A refused call leaves its result undefined instead of answering a number.
            EXPECT_EQ(result.Kind(), RValueKind::Undefined) << r.name;
        }
        RValue_Free(&result);
    }
}

TEST_F(SoundBuiltins, WithTheNewerEngineOnOnlyThreeOfThe3DBuiltinsLookTheSoundUp)
{
    // The sounds of the game data went to the newer engine: the legacy table is empty.
    g_Options.flags |= OPT_NEW_AUDIO;
    // sound_3d_set_sound_position takes a sound too but stays silent here; velocity, distance and
    // cone are the ones that still search the empty table and report index 0.
    for (const Registered& r : kSoundRows) {
        RValue result = CallNumbers(r.name, r.argc, 0);
        const std::string error = TakeError();
        if (r.only3D)
            EXPECT_THAT(error, HasSubstr("Sound does not exist.")) << r.name;
        else
            EXPECT_EQ(error, "") << r.name;
        // This holds for sound_isplaying as well, which answers the number 0 for a missing sound
        // only while the legacy engine is in use.
        EXPECT_EQ(result.Kind(), RValueKind::Undefined) << r.name;
        RValue_Free(&result);
    }
    // None of the calls may have loaded anything into the legacy back end.
    EXPECT_TRUE(Sound_Hardware.slots.empty());
}

TEST_F(SoundBuiltins, WithTheNewerEngineOnSoundStopStillConvertsItsArgument)
{
    g_Options.flags |= OPT_NEW_AUDIO;
    // The text cannot become an integer, so the conversion error shows that sound_stop reads its
    // argument before it gives way to the newer engine. sound_play, given the same text below,
    // gives way first and reports nothing.
    RValue result = Call("sound_stop", {Str("abc")});
    EXPECT_THAT(TakeError(), HasSubstr("KTGI32"));
    RValue_Free(&result);
    result = Call("sound_play", {Str("abc")});
    EXPECT_EQ(TakeError(), "");
    RValue_Free(&result);
}

TEST_F(SoundBuiltins, NoAudioLeavesEveryBuiltinSilent)
{
    // This switch wins over the lookup: index 7 is as unknown as in the missing-sound test, yet no
    // message appears and even sound_isplaying answers undefined instead of 0.
    g_Switches.noAudio = true;
    for (const Registered& r : kSoundRows) {
        RValue result = CallNumbers(r.name, r.argc, 7);
        EXPECT_EQ(TakeError(), "") << r.name;
        EXPECT_EQ(result.Kind(), RValueKind::Undefined) << r.name;
        RValue_Free(&result);
    }
}

TEST_F(SoundBuiltins, TheNothingBuiltinsStillLoadTheSoundToTheBackEnd)
{
    for (const Registered& r : kSoundRows) {
        const std::string name = r.name;
        // Rows without a sound have nothing to load, and the named ones have effects of their own.
        // What remains is the pan, effect and 3D rows.
        if (!r.takesSound || name == "sound_play" || name == "sound_loop" || name == "sound_stop" ||
            name == "sound_isplaying" || name == "sound_volume" || name == "sound_fade")
            continue;
        // A new sound for each row, because one loaded by an earlier row would already have a slot
        // and prove nothing about this one.
        const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 480, 440));
        // The value 1 fills the other parameters; only argument 0 must name the sound just added.
        std::vector<RValue> args = Numbers(r.argc, 1);
        args[0] = RValue_Real(s);
        RValue result = CallValues(r.name, args);
        EXPECT_EQ(TakeError(), "") << name;
        // A slot of 0 or above means the back end holds the sound. The assertion comes before the
        // hardware record is fetched and its sources are walked.
        ASSERT_GE(Sound_Get(s)->slot, 0) << name;
        HardwareSound* hw = Hardware(s);
        ASSERT_NE(hw, nullptr) << name;
        for (mixer::ALuint source : hw->sources)
            EXPECT_NE(State(source), mixer::AL_PLAYING) << name;
        RValue_Free(&result);
    }
}

TEST_F(SoundBuiltins, PlayLoopStopAndIsPlaying)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 4800, 440));
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 0.0);
    RValue r = Call("sound_loop", {Num(s)});
    RValue_Free(&r);
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 1.0);
    // Starts at 0 so that a query that writes nothing fails the check.
    mixer::ALint looping = 0;
    // Asks the mixer itself, since sound_isplaying would answer 1 for a plain play too.
    mixer::alGetSourcei(Hardware(s)->sources[0], mixer::AL_LOOPING, &looping);
    EXPECT_EQ(looping, 1);
    r = Call("sound_stop", {Num(s)});
    RValue_Free(&r);
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 0.0);
    // Started again so that sound_stop_all has a sound to act on.
    r = Call("sound_play", {Num(s)});
    RValue_Free(&r);
    r = Call("sound_stop_all", {});
    RValue_Free(&r);
    EXPECT_EQ(Real("sound_isplaying", {Num(s)}), 0.0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(SoundBuiltins, VolumeIsStoredAndFadeIsNot)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 4800, 440));
    RValue r = Call("sound_volume", {Num(s), Num(0.5)});
    RValue_Free(&r);
    // The stored value changes at once, while the audible one waits for a tick. 0.5 has an exact
    // binary form, so plain equality is enough.
    EXPECT_EQ(Sound_Get(s)->volume, 0.5);
    EXPECT_FLOAT_EQ(Hardware(s)->volume, 1.0f);  // reached at the next tick
    SoundTick();
    EXPECT_FLOAT_EQ(Hardware(s)->volume, 0.5f);

    // A fade time of 0 reaches 0.25 at the next tick, with no steps between.
    r = Call("sound_fade", {Num(s), Num(0.25), Num(0)});
    RValue_Free(&r);
    SoundTick();
    EXPECT_FLOAT_EQ(Hardware(s)->volume, 0.25f);
    EXPECT_EQ(Sound_Get(s)->volume, 0.5);
    // A later play fades back to the stored volume.
    r = Call("sound_play", {Num(s)});
    RValue_Free(&r);
    SoundTick();
    EXPECT_FLOAT_EQ(Hardware(s)->volume, 0.5f);
}

TEST_F(SoundBuiltins, GlobalVolumeScalesSoundsStartedAfterwards)
{
    const int32_t s = AddSound("snd", "snd.wav", 0, SineWav(48000, 48000, 440));
    // The two plays overlap on separate sources. The first keeps the gain of 1 it started with;
    // the second starts after the change and gets 1 x 0.5.
    RValue r = Call("sound_play", {Num(s)});
    RValue_Free(&r);
    r = Call("sound_global_volume", {Num(0.5)});
    RValue_Free(&r);
    r = Call("sound_play", {Num(s)});
    RValue_Free(&r);
    ASSERT_TRUE(memory.Pump(480));  // gains reach the sources at the next block
    EXPECT_FLOAT_EQ(Gain(Hardware(s)->sources[0]), 1.0f);
    EXPECT_FLOAT_EQ(Gain(Hardware(s)->sources[1]), 0.5f);
}

TEST_F(SoundBuiltins, CdBuiltinsOnTheTenTrackDisc)
{
    // Canned answers keyed by the command text, standing in for a drive with a disc of ten tracks
    // that is playing track 5.
    mci.replies = {{"status cdaudio media present", "true"},
                   {"status cdaudio number of tracks", "10"},
                   {"status cdaudio length track 3", "200000"},
                   {"status cdaudio position", "05:01:23:00"},
                   {"status cdaudio mode", "playing"}};
    struct PlayCase
    {
        // The arguments as game code passes them, with the play commands they must lead to; an
        // empty list means that nothing is played.
        int first, last;
        std::vector<std::string> plays;
    };
    // A last track before the first plays nothing. A first track of 0 is raised to 1, and the end
    // is the start of the track after the last, so 0 to 2 becomes 1 to 3. A last track past the
    // tenth drops the end altogether.
    for (const PlayCase& c :
         {PlayCase{3, 2, {}}, PlayCase{0, 2, {"play cdaudio from 1 to 3"}}, PlayCase{2, 99, {"play cdaudio from 2"}}}) {
        mci.commands.clear();
        RValue r = Call("cd_play", {Num(c.first), Num(c.last)});
        RValue_Free(&r);
        EXPECT_EQ(mci.Starting("play cdaudio"), c.plays) << c.first << " " << c.last;
        // The time format is set once in each case, even in the one that plays nothing.
        EXPECT_EQ(mci.Starting("set cdaudio time format tmsf wait").size(), 1u);
    }
    // Tracks count from 1, so 0, negative numbers and 11 on a disc of ten have no length.
    for (int track : {0, -1, 11})
        EXPECT_EQ(Real("cd_track_length", {Num(track)}), 0.0) << track;
    EXPECT_EQ(Real("cd_track_length", {Num(3)}), 200000.0);
    EXPECT_EQ(Real("cd_number", {}), 10.0);
    // The track is the first field of the position, 05 in "05:01:23:00".
    EXPECT_EQ(Real("cd_track", {}), 5.0);
    EXPECT_EQ(Real("cd_present", {}), 1.0);
    EXPECT_EQ(Real("cd_playing", {}), 1.0);
    EXPECT_EQ(Real("cd_paused", {}), 0.0);

    mci.commands.clear();
    // 83500 milliseconds are 83 whole seconds, that is 1:23; the half second is dropped. The 5 in
    // front is the current track, taken from the position reply.
    RValue r = Call("cd_set_track_position", {Num(83500)});
    RValue_Free(&r);
    EXPECT_EQ(mci.Starting("play cdaudio from"), std::vector<std::string>{"play cdaudio from 5:1:23"});
    // The track-based format must be the last command, since the position queries read their
    // replies as track, minute and second fields.
    EXPECT_EQ(mci.commands.back(), "set cdaudio time format tmsf");

    mci.commands.clear();
    // A disc position goes out as the plain number, which is why the format must be milliseconds
    // for this command.
    r = Call("cd_set_position", {Num(90000)});
    RValue_Free(&r);
    EXPECT_EQ(mci.Starting("play cdaudio from"), std::vector<std::string>{"play cdaudio from 90000"});
    EXPECT_EQ(mci.Starting("set cdaudio time format milliseconds wait").size(), 1u);

    // On a stopped disc the position is moved by a seek, so that setting it does not start
    // playback.
    mci.replies["status cdaudio mode"] = "stopped";
    mci.commands.clear();
    r = Call("cd_set_position", {Num(90000)});
    RValue_Free(&r);
    EXPECT_EQ(mci.Starting("seek cdaudio"), std::vector<std::string>{"seek cdaudio to 90000"});
    // Stopped counts as paused, just as the mode "paused" does below.
    EXPECT_EQ(Real("cd_paused", {}), 1.0);
    mci.replies["status cdaudio mode"] = "paused";
    EXPECT_EQ(Real("cd_paused", {}), 1.0);

    // 12 minutes and 34 seconds are 754 seconds, so 754000 milliseconds; the track field 01 adds
    // nothing.
    mci.replies["status cdaudio position"] = "01:12:34:00";
    EXPECT_EQ(Real("cd_track_position", {}), 754000.0);
    // A reply too short to hold the minute and second fields answers 0.
    mci.replies["status cdaudio position"] = "01:1";
    EXPECT_EQ(Real("cd_track_position", {}), 0.0);
}

TEST_F(SoundBuiltins, McICommandAnswersTheReplyCutToItsBuffer)
{
    // A reply length of 255 holds the terminator too.
    mci.replies["status cdaudio mode"] = std::string(300, 'x');
    EXPECT_EQ(Text("MCI_command", {Str("status cdaudio mode")}), std::string(254, 'x'));
    // A command the device rejects answers empty text, though the command string still reaches it
    // unchanged.
    mci.codes["bogus"] = host::kMciUnknownCommand;
    mci.replies["bogus"] = "";
    EXPECT_EQ(Text("MCI_command", {Str("bogus")}), "");
    EXPECT_EQ(mci.commands.back(), "bogus");
}

TEST_F(SoundBuiltins, WithoutADiscEveryCdQueryAnswersZero)
{
    host::Mci_Install(nullptr);  // this platform's own: a drive that never holds a disc
    for (const char* name : {"cd_present", "cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length",
                             "cd_position", "cd_track_position"})
        EXPECT_EQ(Real(name, {}), 0.0) << name;
    EXPECT_EQ(Real("cd_track_length", {Num(1)}), 0.0);
    // Actions differ from the queries above: they answer undefined, not 0, and must not raise an
    // error for want of a disc.
    for (const char* name : {"cd_init", "cd_stop", "cd_pause", "cd_resume", "cd_open_door", "cd_close_door"}) {
        RValue r = Call(name, {});
        EXPECT_EQ(r.Kind(), RValueKind::Undefined) << name;
        RValue_Free(&r);
    }
    RValue r = Call("cd_play", {Num(1), Num(2)});
    RValue_Free(&r);
    // MCI_command passes the device's own words through, where cd_present turns the same state
    // into 0.
    EXPECT_EQ(Text("MCI_command", {Str("status cdaudio media present")}), "false");
    EXPECT_EQ(TakeError(), "");
}
