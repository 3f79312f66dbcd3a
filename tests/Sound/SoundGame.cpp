/*
 * Puts a small game together in memory, runs it in the test process and records the asynchronous
 * events it receives. SetUp prepares the output, folder and link source. A test then fills the
 * groups, sounds and audo members, because StartGame copies them into the data image and later
 * changes to them do not reach the running game. While frames run, the three event handlers read
 * the current event map and append to the two shared logs. Call looks up a built-in by name, and
 * Real, Text and Show wrap it to turn the result into plain values.
 */
#include "SoundGame.h"

#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"
#include "Platform/Thread.h"
#include "game/kit/Kit.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>

namespace soundgame {

// The handlers are plain functions that get no pointer to the fixture, so the logs live at
// namespace scope and SetUp has to empty them between tests.
std::vector<std::string> g_events;
std::vector<std::vector<int16_t>> g_recorded;

}  // namespace soundgame

namespace {

using soundgame::g_events;

// Reads one map key through the ds_map_find_value built-in and gives it as bare text: a number 1
// becomes "1", and a result that is neither number nor string becomes the name of its kind.
std::string Entry(double map, const char* key)
{
    RValue m = RValue_Real(map);
    RValue k;
    RValue_MakeString(&k, key);
    RValue* args[2] = {&m, &k};
    int index = -1;
    Function_Find("ds_map_find_value", &index);
    RValue r;
    // Starting as undefined gives the result a defined kind even if the built-in writes nothing to
    // it.
    r.kind = uint32_t(RValueKind::Undefined);
    VM_CallBuiltin(nullptr, nullptr, r, 2, index, args);
    RValue_Free(&k);
    std::string s;
    if (r.Kind() == RValueKind::String) {
        const char* t = RValue_StringPtr(&r);
        s = t ? t : "";
    } else if (r.Kind() == RValueKind::Number) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", r.val);
        s = text;
    } else {
        s = RValue_KindName(&r);
    }
    // The text has been copied into s by now, so the value can be released.
    RValue_Free(&r);
    return s;
}

// The keys appear in the order the handler lists them, each with its name, for example "72
// type=audiogroup_load group_id=1".
void LogEvent(int kind, std::initializer_list<const char*> keys)
{
    const double map = Event_GetAsyncLoadMap();
    std::string line = std::to_string(kind);
    for (const char* key : keys)
        line += std::string(" ") + key + "=" + Entry(map, key);
    g_events.push_back(line);
}

void tsl_Object_o_audio_Other_72(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_audio_Other_72");
    LogEvent(72, {"type", "group_id"});
}

void tsl_Object_o_audio_Other_73(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_audio_Other_73");
    LogEvent(73, {"buffer_id", "channel_index", "data_len"});
    // The buffer goes with the event: its samples are read now.
    IBuffer* b = Buffer_GetById(std::atoi(Entry(Event_GetAsyncLoadMap(), "buffer_id").c_str()));
    std::vector<int16_t> samples;
    if (b) {
        // Two bytes make one sample, and an odd last byte is dropped: 7 used bytes give 3 samples
        // and a copy of 6 bytes.
        samples.resize(size_t(b->UsedSize()) / 2);
        std::memcpy(samples.data(), b->Data(), samples.size() * 2);
    }
    // Pushed even when no buffer was found, so g_recorded keeps one entry, possibly empty, per
    // recording event.
    soundgame::g_recorded.push_back(samples);
}

void tsl_Object_o_audio_Other_74(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_audio_Other_74");
    LogEvent(74, {"queue_id", "buffer_id", "queue_shutdown"});
}

// The table is built on first use and then shared: StartGame takes handler indices from it and
// GameLink fills the link from it, so both must see the same rows.
kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_audio_Other_72", tsl_Object_o_audio_Other_72),
        kit::EventRow("tsl_Object_o_audio_Other_73", tsl_Object_o_audio_Other_73),
        kit::EventRow("tsl_Object_o_audio_Other_74", tsl_Object_o_audio_Other_74),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

}  // namespace

void SoundGame::SetUp()
{
    g_events.clear();
    soundgame::g_recorded.clear();
    host::Audio_InstallOutput(&memory);
    std::string patternText = TestTempPath("soundgame_XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs the string's own writable storage,
    // and the folder name is valid after the call.
    char* pattern = patternText.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    harness.SetDataFolder(folder.string());
    CompiledGameLink_SetSource(GameLink);
}

// The game stops first, while its link source, audio output and folder still exist; these are then
// withdrawn in turn.
void SoundGame::TearDown()
{
    harness.Stop();
    // The game's own buffers outlive its end; they go with the test.
    Buffer_Reset();
    CompiledGameLink_SetSource(nullptr);
    host::Audio_InstallOutput(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

bool SoundGame::StartGame(const std::vector<std::string>& extraArgs)
{
    using namespace datawin;
    DataWin w;
    // Walking the known tags puts a chunk in the image for each of them, and those the tests do
    // not need are added empty.
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "SoundGame";
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            Options o;
            o.flags |= OPT_NEW_AUDIO;
            AddOptions(w, o);
        } else if (tag == "SOND") {
            AddSounds(w, sounds);
        } else if (tag == "AGRP") {
            AddAudioGroups(w, groups);
        } else if (tag == "AUDO") {
            AddAudioData(w, audo);
        } else if (tag == "OBJT") {
            Object o;
            o.name = "o_audio";
            o.events = {{ev_other, 72, Game().IndexOf("tsl_Object_o_audio_Other_72")},
                        {ev_other, 73, Game().IndexOf("tsl_Object_o_audio_Other_73")},
                        {ev_other, 74, Game().IndexOf("tsl_Object_o_audio_Other_74")}};
            AddObjects(w, {o});
        } else if (tag == "ROOM") {
            AddRooms(w, {RoomWithOneInstance("rm_audio")});
        } else {
            AddEmpty(w, tag);
        }
    }
    // One frame is run whether or not the start succeeded, but the return value reports the start
    // alone.
    bool started = harness.StartGame(w.Build(), extraArgs);
    harness.RunFrames(1);
    return started;
}

void SoundGame::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void SoundGame::RemoveFile(const std::string& name)
{
    std::error_code ec;
    std::filesystem::remove(folder / name, ec);
}

// Takes over its arguments: they are freed after the call, so a string made with Str must not be
// freed or used again by the caller.
RValue SoundGame::Call(const char* name, std::initializer_list<RValue> args)
{
    std::vector<RValue> values(args.size());
    size_t i = 0;
    for (const RValue& a : args)
        std::memcpy(static_cast<void*>(&values[i++]), &a, sizeof(RValue));
    int index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    // Pointers are collected once values has its final size; growing the vector later would leave
    // them dangling.
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    RValue result;
    result.kind = uint32_t(RValueKind::Undefined);
    VM_CallBuiltin(nullptr, nullptr, result, int(values.size()), index, pointers.data());
    for (RValue& v : values)
        RValue_Free(&v);
    return result;
}

double SoundGame::Real(const char* name, std::initializer_list<RValue> args)
{
    RValue r = Call(name, args);
    EXPECT_EQ(r.Kind(), RValueKind::Number) << name;
    double d = r.val;
    RValue_Free(&r);
    return d;
}

std::string SoundGame::Text(const char* name, std::initializer_list<RValue> args)
{
    RValue r = Call(name, args);
    EXPECT_EQ(r.Kind(), RValueKind::String) << name;
    const char* t = RValue_StringPtr(&r);
    std::string s = t ? t : "";
    RValue_Free(&r);
    return s;
}

// Strings come back in quotes, so the text "3" differs from the number 3, and a string reading
// undefined differs from the undefined value.
std::string SoundGame::Show(const char* name, std::initializer_list<RValue> args)
{
    RValue r = Call(name, args);
    std::string s;
    if (r.Kind() == RValueKind::Number) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", r.val);
        s = text;
    } else if (r.Kind() == RValueKind::String) {
        const char* t = RValue_StringPtr(&r);
        s = std::string("\"") + (t ? t : "") + "\"";
    } else {
        s = RValue_KindName(&r);
    }
    RValue_Free(&r);
    return s;
}
