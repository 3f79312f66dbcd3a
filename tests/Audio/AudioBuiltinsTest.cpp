// The audio_ built-ins through the gateway, as game code calls them: every
// row registered in its place with its argument count and answering in its
// form, the answers under "-noaudio", the old music functions' notices,
// unsigned listener masks, and the start-up's audio status event.
#include "AudioFixture.h"
#include "Debug/DebugOverlay.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Sound.h"
#include "Functions/FunctionsFixture.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"
#include "Runner/Main.h"
#include "Sound/Audio_SyncGroup.h"
#include "Sound/Sound_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_Global.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Room.h"

namespace {

// How a row answers a call with Numbers: u undefined, n a Number, s a String.
struct Row
{
    const char* name;
    int argc;
    char answer;
};

// clang-format off
const Row kRows[] = {
    {"audio_listener_position", 3, 'u'}, {"audio_listener_velocity", 3, 'u'}, {"audio_listener_orientation", 6, 'u'},
    {"audio_emitter_position", 4, 'u'}, {"audio_emitter_velocity", 4, 'u'}, {"audio_system", 0, 'n'},
    {"audio_emitter_create", 0, 'n'}, {"audio_emitter_free", 1, 'u'}, {"audio_play_sound", 3, 'n'},
    {"audio_play_sound_on", 4, 'n'}, {"audio_play_sound_at", 9, 'n'}, {"audio_falloff_set_model", 1, 'u'},
    {"audio_stop_sound", 1, 'u'}, {"audio_pause_sound", 1, 'u'}, {"audio_resume_sound", 1, 'u'},
    {"audio_pause_all", 0, 'u'}, {"audio_resume_all", 0, 'u'}, {"audio_is_playing", 1, 'n'},
    {"audio_is_paused", 1, 'n'}, {"audio_exists", 1, 'n'}, {"audio_system_is_available", 0, 'n'},
    {"audio_sound_is_playable", 1, 'n'}, {"audio_master_gain", 1, 'u'}, {"audio_emitter_exists", 1, 'n'},
    {"audio_get_type", 1, 'n'}, {"audio_emitter_gain", 2, 'u'}, {"audio_emitter_pitch", 2, 'u'},
    {"audio_emitter_falloff", 4, 'u'}, {"audio_channel_num", 1, 'u'}, {"audio_play_music", 2, 'u'},
    {"audio_stop_music", 0, 'u'}, {"audio_pause_music", 0, 'u'}, {"audio_resume_music", 0, 'u'},
    {"audio_music_is_playing", 0, 'n'}, {"audio_music_gain", 2, 'u'}, {"audio_sound_gain", 3, 'u'},
    {"audio_sound_pitch", 2, 'u'}, {"audio_stop_all", 0, 'u'}, {"audio_sound_length", 1, 'n'},
    {"audio_emitter_get_gain", 1, 'n'}, {"audio_emitter_get_pitch", 1, 'n'}, {"audio_emitter_get_x", 1, 'n'},
    {"audio_emitter_get_y", 1, 'n'}, {"audio_emitter_get_z", 1, 'n'}, {"audio_emitter_get_vx", 1, 'n'},
    {"audio_emitter_get_vy", 1, 'n'}, {"audio_emitter_get_vz", 1, 'n'}, {"audio_listener_set_position", 4, 'u'},
    {"audio_listener_set_velocity", 4, 'u'}, {"audio_listener_set_orientation", 7, 'u'},
    {"audio_listener_get_data", 1, 'n'}, {"audio_set_master_gain", 2, 'u'}, {"audio_get_master_gain", 1, 'n'},
    {"audio_sound_get_gain", 1, 'n'}, {"audio_sound_get_pitch", 1, 'n'}, {"audio_get_name", 1, 's'},
    {"audio_sound_set_track_position", 2, 'u'}, {"audio_sound_get_track_position", 1, 'n'},
    {"audio_sound_get_listener_mask", 1, 'n'}, {"audio_sound_set_listener_mask", 2, 'u'},
    {"audio_emitter_get_listener_mask", 1, 'n'}, {"audio_emitter_set_listener_mask", 2, 'u'},
    {"audio_get_listener_mask", 0, 'n'}, {"audio_set_listener_mask", 1, 'u'}, {"audio_get_listener_info", 1, 'n'},
    {"audio_get_listener_count", 0, 'n'}, {"audio_create_sync_group", 1, 'n'}, {"audio_destroy_sync_group", 1, 'n'},
    {"audio_play_in_sync_group", 4, 'n'}, {"audio_start_sync_group", 1, 'n'}, {"audio_pause_sync_group", 1, 'n'},
    {"audio_resume_sync_group", 1, 'n'}, {"audio_stop_sync_group", 1, 'n'},
    {"audio_sync_group_get_track_pos", 1, 'n'}, {"audio_sync_group_debug", 1, 'n'},
    {"audio_sync_group_is_playing", 1, 'n'}, {"audio_create_stream", 1, 'n'}, {"audio_destroy_stream", 1, 'n'},
    {"audio_debug", 1, 'n'},
};
// clang-format on

class AudioBuiltinsTest : public AudioFixture
{
public:
    void SetUp() override
    {
        // The engine has to be up before AddOggSound below, and the table is cleared before the
        // sound rows go in, so that indexes do not depend on earlier tests.
        AudioFixture::SetUp();
        Function_Clear();
        InitFunctions_Sound();
        FunctionsFixture::ForgetErrors();
        ::testing::internal::CaptureStderr();
        sound = AddOggSound("sine_mono_48k.ogg", false);
    }
    // Ends the capture begun in SetUp; GoogleTest allows one stderr capture at a time, so the next
    // SetUp could not begin its own otherwise.
    void TearDown() override
    {
        ::testing::internal::GetCapturedStderr();
        Function_Clear();
        Error_Reset();
        // Reset here and not at the end of the tests that set it, because TearDown also runs when
        // an assertion has left the test body early.
        g_Switches.noAudio = false;
        DS_Reset();
        DebugOverlay_Flags = 0;
        AudioFixture::TearDown();
    }

    static RValue Num(double d) { return RValue_Real(d); }
    static RValue Call(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Call(name, args);
    }
    static double Real(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Real(name, args);
    }
    // A call with argc copies of one value.
    static RValue CallWith(const char* name, int argc, const RValue& value)
    {
        // The count comes from the table at run time, and an initializer_list cannot be built with
        // a length that is not known beforehand.
        std::vector<RValue> values;
        values.reserve(size_t(argc));
        for (int i = 0; i < argc; ++i)
            values.push_back(value);
        return FunctionsFixture::CallValues(name, values);
    }

    int32_t sound = -1;
};

// Turns a result's kind into the letters of kRows. The '?' matches none of them, so a row that
// answers another kind fails.
char AnswerOf(const RValue& r)
{
    switch (r.Kind()) {
    case RValueKind::Undefined:
        return 'u';
    case RValueKind::Number:
        return 'n';
    case RValueKind::String:
        return 's';
    default:
        return '?';
    }
}

TEST_F(AudioBuiltinsTest, EveryRowIsRegisteredInOrderAndAnswersInItsForm)
{
    int previous = -1;
    for (const Row& row : kRows) {
        int index = -1;
        // Asserted, because the index is used to fetch the row right after.
        ASSERT_TRUE(Function_Find(row.name, &index)) << row.name;
        // Greater, not greater by one: rows of another registrar may stand in between, so the test
        // fixes the order and leaves the distance open.
        EXPECT_GT(index, previous) << row.name << " is out of order";
        previous = index;
        const BuiltinFunctionRow* entry = Function_GetRow(index);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->argc, row.argc) << row.name;
    }
    // The family's other sixteen rows (groups, buffer sounds, queues,
    // recording) come from a registrar of their own, between these.
    int audioRows = 0;
    for (int i = 0; i < g_BuiltinFunctionCount; ++i)
        if (std::strncmp(Function_GetRow(i)->name, "audio_", 6) == 0) ++audioRows;
    // The total may or may not include those sixteen rows, but a partial set fails.
    EXPECT_TRUE(audioRows == int(std::size(kRows)) || audioRows == int(std::size(kRows)) + 16) << audioRows;

    // The rows run one after another on the same engine, with no reset between them, so a row
    // finds whatever the earlier ones created or stopped.
    for (const Row& row : kRows) {
        // The stream row reads a file name, and a Number would be reported as a wrong kind, while
        // the loop expects no errors. The file does not exist, and the answer must still be a
        // Number.
        const bool text = std::strcmp(row.name, "audio_create_stream") == 0;
        RValue arg = text ? FunctionsFixture::Str("no_such_stream.ogg") : Num(0);
        RValue r = CallWith(row.name, row.argc, arg);
        // The argument belongs to this loop and is freed once, after the call, however many copies
        // CallWith made of it.
        RValue_Free(&arg);
        EXPECT_EQ(AnswerOf(r), row.answer) << row.name;
        RValue_Free(&r);
        EXPECT_EQ(FunctionsFixture::TakeError(), "") << row.name;
        Tick();
    }
}

TEST_F(AudioBuiltinsTest, AnswersPassTheEngineOperationsThrough)
{
    EXPECT_EQ(Real("audio_system", {}), 1.0);
    EXPECT_EQ(Real("audio_exists", {Num(sound)}), 1.0);
    EXPECT_EQ(Real("audio_exists", {Num(77)}), 0.0);
    EXPECT_EQ(Real("audio_sound_is_playable", {Num(sound)}), 1.0);
    EXPECT_EQ(Real("audio_sound_is_playable", {Num(77)}), 0.0);
    EXPECT_EQ(FunctionsFixture::Text("audio_get_name", {Num(sound)}), "sine_mono_48k.ogg");
    EXPECT_DOUBLE_EQ(Real("audio_sound_length", {Num(sound)}), 0.5);

    double voice = Real("audio_play_sound", {Num(sound), Num(1), Num(1)});
    // A playing sound has a handle of its own, starting from 400001. The calls below pass that
    // handle and not the sound's index.
    EXPECT_GE(voice, 400001);
    Tick();
    EXPECT_EQ(Real("audio_is_playing", {Num(voice)}), 1.0);
    RValue r = Call("audio_pause_sound", {Num(voice)});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real("audio_is_paused", {Num(voice)}), 1.0);

    // audio_master_gain is listener 0's audio_set_master_gain.
    Call("audio_master_gain", {Num(0.5)});
    // The two setters write different values, 0.5 and 0.25, so the second reading cannot be a
    // leftover of the first.
    EXPECT_DOUBLE_EQ(Real("audio_get_master_gain", {Num(0)}), 0.5);
    Call("audio_set_master_gain", {Num(0), Num(0.25)});
    EXPECT_DOUBLE_EQ(Real("audio_get_master_gain", {Num(0)}), 0.25);

    double emitter = Real("audio_emitter_create", {});
    // The six components all differ, so a getter that read the wrong axis, or position in place of
    // velocity, would show.
    Call("audio_emitter_position", {Num(emitter), Num(1.5), Num(-2), Num(3)});
    Call("audio_emitter_velocity", {Num(emitter), Num(4), Num(5), Num(6.25)});
    EXPECT_DOUBLE_EQ(Real("audio_emitter_get_x", {Num(emitter)}), 1.5);
    EXPECT_DOUBLE_EQ(Real("audio_emitter_get_y", {Num(emitter)}), -2.0);
    EXPECT_DOUBLE_EQ(Real("audio_emitter_get_z", {Num(emitter)}), 3.0);
    EXPECT_DOUBLE_EQ(Real("audio_emitter_get_vx", {Num(emitter)}), 4.0);
    EXPECT_DOUBLE_EQ(Real("audio_emitter_get_vy", {Num(emitter)}), 5.0);
    EXPECT_DOUBLE_EQ(Real("audio_emitter_get_vz", {Num(emitter)}), 6.25);
    // A mask with the top bit set is a large positive number.
    Call("audio_emitter_set_listener_mask", {Num(emitter), Num(-2147483647.0 - 1.0)});
    // -2147483648 has just bit 31 set. Read back as signed it would be negative; as unsigned it is
    // 2^31.
    EXPECT_EQ(Real("audio_emitter_get_listener_mask", {Num(emitter)}), 2147483648.0);

    // 1, 2 and 100 make a looping group; 0 and every negative number one that does not loop.
    for (double arg : {1.0, 2.0, 100.0, 0.0, -1.0}) {
        double group = Real("audio_create_sync_group", {Num(arg)});
        // Has to hold before the answer is used as an index into the groups on the next line.
        ASSERT_GE(group, 0);
        EXPECT_EQ(Audio_SyncGroups.groups[size_t(group)]->looping, arg > 0) << arg;
    }
    // The sync group's third and fourth arguments are never read, whatever their kind.
    RValue layer =
        Call("audio_play_in_sync_group", {Num(0), Num(sound), FunctionsFixture::Str("x"), RValue_Undefined()});
    // Group 0, the first of the five made above, accepts the sound and answers 0.
    EXPECT_EQ(layer.val, 0.0);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    // A sound added to a group does not start it: the group plays after audio_start_sync_group and
    // no longer once it is destroyed. Starting and destroying both answer 0 here, so 0 is not a
    // sign of failure.
    EXPECT_EQ(Real("audio_sync_group_is_playing", {Num(0)}), 0.0);
    EXPECT_EQ(Real("audio_start_sync_group", {Num(0)}), 0.0);
    EXPECT_EQ(Real("audio_sync_group_is_playing", {Num(0)}), 1.0);
    // Five groups were made, so 42 names none; the position is then -1, which no real position
    // would be.
    EXPECT_EQ(Real("audio_sync_group_get_track_pos", {Num(42)}), -1.0);
    EXPECT_EQ(Real("audio_destroy_sync_group", {Num(0)}), 0.0);
    EXPECT_EQ(Real("audio_sync_group_is_playing", {Num(0)}), 0.0);

    // A wrong kind is reported by the reader, and the operation still runs.
    RValue exists = Call("audio_exists", {FunctionsFixture::Str("snd")});
    EXPECT_EQ(exists.Kind(), RValueKind::Number);
    // Looks for the function's name alone, so the wording of the message stays free.
    EXPECT_NE(FunctionsFixture::TakeError().find("audio_exists"), std::string::npos);
}

TEST_F(AudioBuiltinsTest, OldMusicFunctionsOnlyGiveANotice)
{
    const char* names[] = {"audio_play_music",   "audio_stop_music",       "audio_pause_music",
                           "audio_resume_music", "audio_music_is_playing", "audio_music_gain"};
    for (const char* name : names) {
        // Emptied for every name, so that the comparison below proves exactly one notice and no
        // other output.
        harness.ClearCaptured();
        // Arguments of any kind: none is read.
        RValue r = Call(name, {FunctionsFixture::Str("a"), FunctionsFixture::Str("b")});
        EXPECT_EQ(harness.Output(), std::string(name) + " :: deprecated function\n");
        EXPECT_EQ(FunctionsFixture::TakeError(), "") << name;
        // The one name of the six whose row is marked 'n' in kRows; it answers 0 and the rest
        // answer nothing.
        if (std::strcmp(name, "audio_music_is_playing") == 0) {
            EXPECT_EQ(r.Kind(), RValueKind::Number);
            EXPECT_EQ(r.val, 0.0);
        } else {
            EXPECT_EQ(r.Kind(), RValueKind::Undefined);
        }
    }
    // With audio switched off even the notice is left out, so the output of all six calls together
    // is empty.
    g_Switches.noAudio = true;
    harness.ClearCaptured();
    for (const char* name : names)
        Call(name, {});
    EXPECT_EQ(harness.Output(), "");
}

TEST_F(AudioBuiltinsTest, NoAudioAnswersUndefinedWithoutReadingArguments)
{
    g_Switches.noAudio = true;
    // Compared again after the loop, because audio_create_sync_group is among the rows called and
    // must not have made a group.
    const int groupsBefore = Audio_SyncGroups.used;
    // Two rows still answer a Number here. audio_system_is_available says 1 in spite of the
    // switch. audio_sound_is_playable is given a sound that was really added, so its 0 comes from
    // the switch and not from a bad argument.
    for (const Row& row : kRows) {
        // Texts where Numbers are read: a reader that ran would report them.
        RValue arg =
            std::strcmp(row.name, "audio_sound_is_playable") == 0 ? Num(sound) : FunctionsFixture::Str("not a number");
        RValue r = CallWith(row.name, row.argc, arg);
        RValue_Free(&arg);
        if (std::strcmp(row.name, "audio_system_is_available") == 0) {
            EXPECT_EQ(r.Kind(), RValueKind::Number);
            EXPECT_EQ(r.val, 1.0);
        } else if (std::strcmp(row.name, "audio_sound_is_playable") == 0) {
            EXPECT_EQ(r.Kind(), RValueKind::Number);
            EXPECT_EQ(r.val, 0.0) << "no sound exists while audio is off";
        } else {
            EXPECT_EQ(r.Kind(), RValueKind::Undefined) << row.name;
        }
        RValue_Free(&r);
        EXPECT_EQ(FunctionsFixture::TakeError(), "") << row.name;
    }
    EXPECT_EQ(Audio_SyncGroups.used, groupsBefore);
    // Shows the same for audio_emitter_create: it was called, and no emitter came of it.
    EXPECT_TRUE(Audio_State.emitters.empty());
}

// Gives "(none)" for a missing key as well as for a value without text, so callers can compare the
// result without a null check.
std::string MapText(CDS_Map* map, const char* key)
{
    RValue k;
    RValue_MakeString(&k, key);
    CDS_MapEntry* e = map->Find(&k);
    // The key is needed for the lookup alone; the entry found belongs to the map.
    RValue_Free(&k);
    const char* t = e ? RValue_StringPtr(&e->m_value) : nullptr;
    return t ? t : "(none)";
}

// The maps that carry the status event.
int StatusEventMaps()
{
    int n = 0;
    // Looks at the first 1000 ids and skips those without a map, since ids need not be in use one
    // after another. A map beyond that range would not be counted.
    for (int id = 0; id < 1000; ++id)
        if (CDS_Map* map = DS_MapGetById(id))
            if (MapText(map, "event_type") == "audio_system_status") ++n;
    return n;
}

TEST(AudioStatusEvent, PostsOneSystemEventWithTheStatus)
{
    // Both are emptied first so that the event's map gets id 0 and the queue length counts this
    // event alone.
    DS_Reset();
    Http_Reset();
    Audio_PostSystemStatusEvent();
    EXPECT_EQ(Http_QueueLength(), 1);
    // The event's map is the first made (the record's header map follows).
    CDS_Map* map = DS_MapGetById(0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(MapText(map, "event_type"), "audio_system_status");
    EXPECT_EQ(MapText(map, "status"), "available");
    // Two entries, the type and the status, and nothing else.
    EXPECT_EQ(map->Size(), 2);
    // This test has no fixture to clean up after it, so it empties the global queue and maps
    // itself.
    Http_Reset();
    DS_Reset();
}

// The start-up posts the event once, after the first room has started,
// whatever "-noaudio" says; the first frame delivers it.
TEST(AudioStatusEvent, TheStartUpPostsItOnce)
{
    using namespace datawin;
    DataWin w;
    // Builds a small game: a header whose room order names room 0, that one room, and an empty
    // chunk for each other known tag.
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "AudioStatus";
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "ROOM") {
            Room room;
            room.name = "room0";
            AddRooms(w, {room});
        } else {
            AddEmpty(w, tag);
        }
    }
    std::vector<uint8_t> image = w.Build();
    // Declared outside the loop because the installed output is used by both runs and has to
    // outlive each Harness.
    host::MemoryAudio memory;
    host::Audio_InstallOutput(&memory);
    for (bool noAudio : {false, true}) {
        // A new Harness for each pass, so the run with "-noaudio" goes through the whole start-up
        // again.
        Harness h;
        std::vector<std::string> args;
        if (noAudio) args.push_back("-noaudio");
        ASSERT_TRUE(h.StartGame(image, args)) << h.Output();
        // Counted before any frame has run, so the event must come from the start-up itself. Two
        // posts would give 2.
        EXPECT_EQ(StatusEventMaps(), 1) << noAudio;
        EXPECT_EQ(h.RunFrames(1), 1);
        // Delivered in the first frame: its map went with it.
        EXPECT_EQ(StatusEventMaps(), 0) << noAudio;
        // Stopped inside the loop, so that the first game has ended before the second one starts.
        EXPECT_EQ(h.Stop(), 0);
    }
    // The second pass ran with "-noaudio", and the switch is global, so it would still be on for
    // later tests.
    g_Switches.noAudio = false;
    // memory is a local of this test, so the engine must let go of it before the test returns.
    host::Audio_InstallOutput(nullptr);
    // The game's folders are not the next test's.
    g_GameFile.clear();
    Runner_ForgetBundleDirectory();
    Runner_SetSaveDirectoryCache("");
    Variable_SetWorkingDirectoryFromPath("");
    LoadSave_Reset();
}

}  // namespace
