// Both loading passes over files made with tools/datawin, good and damaged.
#include "Base/Language.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Debug/Console.h"
#include "LoadFixture.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Form.h"
#include "Variable/Variable_BuiltIn.h"
#include "support/TempFolder.h"
#include "host/os/MessageBox.h"
#include "host/window/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace datawin;

namespace {

// Gives a registered function something to point at. The tests need the name and its index and do
// not call it.
void NoRoutine(RValue&, CInstance*, CInstance*, int, RValue*) {}

// File position of a chunk's contents, just past its tag and length. A missing chunk fails the
// running test.
uint32_t PayloadOf(const std::vector<uint8_t>& file, const char* tag)
{
    ChunkLocation where;
    EXPECT_TRUE(FindChunk(file, tag, &where)) << tag;
    return where.payload;
}

}  // namespace

// Loads the smallest complete game and checks what the two passes leave in the globals. Other
// tests change one thing in this same file, so it has to load without a message.
TEST(DataFileLoad, MinimalGamePassesBothPasses)
{
    ASSERT_EQ(LoadImage(MinimalGame()), "");
    EXPECT_EQ(g_GameInfo.version, 15);
    EXPECT_EQ(g_GameInfo.gameName, "Minimal");
    EXPECT_EQ(g_GameInfo.caption, "Minimal game");
    EXPECT_EQ(g_GameInfo.width, 320);
    EXPECT_EQ(g_GameInfo.height, 240);
    EXPECT_TRUE(g_GameInfo.newerModel);
    EXPECT_EQ(g_GameInfo.roomOrderCount, 1u);
    EXPECT_TRUE(g_GameInfo.hasGameSpeed);
    EXPECT_FLOAT_EQ(g_GameInfo.gameSpeed, 60.0f);
    EXPECT_EQ(g_GameInfo.runnerGeneration, 800);
    EXPECT_EQ(g_Options.versionMajor, 3);
    ASSERT_EQ(g_Options.constants.size(), 2u);
    EXPECT_EQ(g_Options.constants[1].second, "hard");
    // The newer model forces the collision tree and the newer collision rules.
    EXPECT_TRUE(Options_Get(OPT_COLLISION_TREE));
    EXPECT_TRUE(Options_Get(OPT_NEW_COLLISIONS));
    EXPECT_TRUE(Options_Get(OPT_SHOW_CURSOR));
    bool found = false;
    // Looks through the whole table, because the index of a string depends on what the chunks
    // added before it.
    for (int i = 0; i < GameData_StringCount(); ++i)
        if (GameData_String(i) && std::string(GameData_String(i)) == "hello") found = true;
    EXPECT_TRUE(found);
    // The index one past the last string gives null and not a stray pointer.
    EXPECT_EQ(GameData_String(GameData_StringCount()), nullptr);
    // Strings of the table are pointers into the loaded data, while the header's texts are copies
    // with a life of their own.
    EXPECT_TRUE(GameData_ContainsPointer(GameData_String(0)));
    EXPECT_FALSE(GameData_ContainsPointer(g_GameInfo.gameName.c_str()));  // the header's copy
    EXPECT_EQ(g_Languages.current, -1);
}

// Without compiled code the SCPT chunk carries the source text itself. Both chunks are left out of
// the minimal game so that SCPT can be added with texts and CODE is absent altogether.
TEST(DataFileLoad, AGameWithoutCodeKeepsItsScriptsSourceText)
{
    DataWin w;
    AddMinimalGame(w, {"SCPT", "CODE"});
    AddScriptTexts(w, {{"scr_old", "x = 1;\ny = 2;"}});
    ASSERT_EQ(LoadImage(w.Build()), "");
    ASSERT_NE(Script_Get(0), nullptr);
    ASSERT_NE(Script_Get(0)->m_sourceText, nullptr);
    EXPECT_STREQ(Script_Get(0)->m_sourceText, "x = 1;\ny = 2;");
    EXPECT_EQ(Script_Get(0)->m_codeIndex, -1);
    EXPECT_STREQ(Script_GetName(0), "scr_old");
    // The script table is global and would otherwise reach into the next test.
    Script_FreeAll();
}

// The generation comes from the header's tag: GEN7 gives 700 where GEN8 gives 800. The file holds
// just a header and options, so the other chunks may be absent.
TEST(DataFileLoad, OlderHeaderHasNoGameSpeedAndMarksTheGeneration)
{
    DataWin w;
    Header h;
    h.tag = "GEN7";
    h.version = 13;
    h.roomOrder = {0, 1, 2};
    AddHeader(w, h);
    AddEmpty(w, "OPTN");
    ASSERT_EQ(LoadImage(w.Build()), "");
    EXPECT_FALSE(g_GameInfo.hasGameSpeed);
    EXPECT_EQ(g_GameInfo.roomOrderCount, 3u);
    EXPECT_EQ(g_GameInfo.runnerGeneration, 700);
}

// The same two flag bits are read under both layouts. Each case builds its own file and must load
// without an error, even the one whose options are passed over.
TEST(DataFileLoad, OptionLayoutsAndConstants)
{
    struct Case
    {
        bool older;
        int32_t version;
        uint64_t flags;
        bool sandboxOff;
        bool refused;
    };
    const Case cases[] = {
        {false, 2, 0x10000000 | 0x8000, true, false},
        {true, 0, 0x10000000 | 0x8000, false, false},  // the older layout cannot turn the sandbox off
        {false, 3, 0x8000, false, true},               // another version of the newer layout sets nothing
    };
    for (const Case& c : cases) {
        DataWin w;
        Header h;
        h.model = 1;  // older model: the collision flags stay as the chunk says
        AddHeader(w, h);
        Options o;
        o.olderLayout = c.older;
        o.layoutVersion = c.version;
        o.flags = c.flags;
        // Names that begin with @@ are settings. The two here are taken out of the list of
        // constants and applied, so one of the three is left for the game.
        o.constants = {{"@@SleepMargin", "4"}, {"@@DrawColour", "0xff0000"}, {"Name", "value"}};
        AddOptions(w, o);
        ASSERT_EQ(LoadImage(w.Build()), "");
        EXPECT_EQ(Options_Get(OPT_NO_SANDBOX), c.sandboxOff);
        EXPECT_EQ(Options_Get(OPT_PAUSE_INACTIVE), !c.refused);
        if (!c.refused) {
            EXPECT_TRUE(g_Options.hasSleepMargin);
            EXPECT_EQ(g_Options.sleepMargin, 4);
            EXPECT_EQ(g_OptionsDrawColour, 0xFF0000u);  // blue: colours are 0xBBGGRR
            ASSERT_EQ(g_Options.constants.size(), 1u);
            EXPECT_EQ(g_Options.constants[0].first, "Name");
        }
    }
}

// Entry ids and texts run in parallel: id 1 is "bye", and text 1 of each language is its
// translation. With a table present the first language becomes the current one.
TEST(DataFileLoad, LanguageTable)
{
    DataWin w;
    AddHeader(w, Header{});
    AddLanguages(w, {"hello", "bye"}, {{"English", "GB", {"Hello", "Bye"}}, {"Nederlands", "NL", {"Hallo", "Doei"}}});
    ASSERT_EQ(LoadImage(w.Build()), "");
    ASSERT_EQ(g_Languages.languages.size(), 2u);
    EXPECT_EQ(g_Languages.current, 0);
    EXPECT_STREQ(g_Languages.entryIds[1], "bye");
    EXPECT_STREQ(g_Languages.languages[1].name, "Nederlands");
    EXPECT_STREQ(g_Languages.languages[1].texts[0], "Hallo");
}

// In the file, the operands of all calls to one function form a linked list. Loading walks it from
// the first call and overwrites each distance with the function's index.
TEST(DataFileLoad, FunctionChainPatchesEachOperand)
{
    Function_Register("test_builtin", NoRoutine, -1);
    int index = -1;
    ASSERT_TRUE(Function_Find("test_builtin", &index));

    DataWin w;
    AddHeader(w, Header{});
    // Three call instructions, each followed by its operand: the distance to the next.
    std::vector<Mark> starts;
    // Distances run from instruction to instruction. The first call at 0 leads 8 bytes on to the
    // second, which leads 16 on to the third at 24, so the operands lie at 4, 12 and 28. The last
    // operand, 5, is not followed, because the record gives three calls.
    AddCode(w, {{"code0", {0xD9000000u, 8, 0xD9000000u, 16, 0x11111111u, 0x22222222u, 0xD9000000u, 5}, 0, 0}}, &starts);
    AddFunctions(w, {{"test_builtin", 3, starts[0]}});
    std::vector<uint8_t> file = w.Build();
    uint32_t code = w.OffsetOf(starts[0]);
    ASSERT_EQ(LoadImage(file), "");
    const uint8_t* data = GameData_Data();
    // Puts the value together byte by byte, lowest first, so the position need not be aligned.
    auto word = [&](uint32_t at) {
        return uint32_t(data[at]) | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
    };
    EXPECT_EQ(word(code + 4), uint32_t(index));
    EXPECT_EQ(word(code + 12), uint32_t(index));
    EXPECT_EQ(word(code + 28), uint32_t(index));
    EXPECT_EQ(word(code + 16), 0x11111111u);  // not part of the chain
}

// A variable's operand holds the distance in its low bits and flags in its top bits. Loading must
// replace the first and leave the second as they are.
TEST(DataFileLoad, VariableChainKeepsTheTopBits)
{
    DataWin w;
    AddHeader(w, Header{});
    std::vector<Mark> starts;
    // The low bits of the first operand are 0x10, so the next instruction is 16 bytes on and its
    // operand is at 4 + 16 = 20. The 0xA at the top must still be there in both.
    AddCode(w, {{"code0", {0xC0000000u, 0xA0000010u, 0, 0, 0xC0000000u, 0xA0000000u}, 0, 0}}, &starts);
    Variables vars;
    vars.globalCount = 1;
    vars.instanceCount = 1;
    vars.variables.push_back({"speed_x", -1, 291, 2, starts[0]});
    AddVariables(w, vars);
    ASSERT_EQ(LoadImage(w.Build()), "");
    const uint8_t* data = GameData_Data();
    uint32_t code = w.OffsetOf(starts[0]);
    auto word = [&](uint32_t at) {
        return uint32_t(data[at]) | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
    };
    // An instance variable's index is its slot plus the slot base.
    const uint32_t index = 291u + VARIABLE_SLOT_BASE;
    EXPECT_EQ(word(code + 4), 0xA0000000u | index);
    EXPECT_EQ(word(code + 20), 0xA0000000u | index);  // 16 bytes further
}

// A compiled game carries lists of the names it uses, and loading writes the matching index or id
// into each entry. The game's code reads the result from there.
TEST(DataFileLoad, CompiledGameReferencesAreBound)
{
    Function_Register("string", NoRoutine, 1);
    int index = -1;
    ASSERT_TRUE(Function_Find("string", &index));
    Variable_BuiltIn_Init();
    // The entries and the lists are static because the link source is a plain function without
    // captures and hands out pointers to them. A null pointer ends each list.
    static BuiltinRefEntry stringRef{"string", 0};
    static BuiltinRefEntry* refs[] = {&stringRef, nullptr};
    // Two of the game's own variables (slots 0 and 1), then a built-in one and a name used only by name.
    static VariableRefEntry own0{"__objectNames", 0}, own1{"hero_speed", 1}, x{"x", -1}, byName{"__layerlist", -1};
    static VariableRefEntry* vars[] = {&own0, &own1, &x, &byName, nullptr};
    static std::vector<uint8_t> image;
    image = MinimalGame();
    CompiledGameLink_SetSource([](CompiledGameLink* link) {
        link->dataImage = image.data();
        link->dataImageSize = static_cast<uint32_t>(image.size());
        // With two instance variables, ids 0 and 1 are slots of the game itself. The entries with
        // -1 have to be looked up by name.
        link->globalCount = 2;
        link->instanceCount = 2;
        link->variableRefs = vars;
        link->builtinRefs = refs;
        return link;
    });
    ASSERT_TRUE(RunnerLoadGame(nullptr));
    ASSERT_TRUE(GameData_ReadHeaderChunks(GameData_Data(), GameData_Size()));
    ASSERT_TRUE(LoadGameData()) << GameData_LastError();
    EXPECT_EQ(stringRef.index, index);
    ASSERT_GE(Variable_BuiltIn_Find("x"), 0);
    // A built-in variable gets its index in the built-in table, while the game's own variables get
    // ids from VARIABLE_SLOT_BASE upwards. The name that is neither gets a slot of its own, apart
    // from the existing ones.
    EXPECT_EQ(x.id, Variable_BuiltIn_Find("x"));
    EXPECT_GE(own1.id, VARIABLE_SLOT_BASE);
    EXPECT_GE(byName.id, VARIABLE_SLOT_BASE);
    EXPECT_NE(byName.id, own1.id);
    EXPECT_STREQ(Code_Variable_InstanceName(1), "hero_speed");
    ASSERT_NE(g_pGlobal, nullptr);
    EXPECT_EQ(g_pGlobal->m_kind, OBJECT_KIND_GLOBAL);
    // The source stays in force for the whole process, so it is taken away again before another
    // test loads something.
    CompiledGameLink_SetSource(nullptr);
}

// The names are resolved in the second pass, so the first two calls still succeed. The message
// must give the name, or nobody could tell which function is absent.
TEST(DataFileLoad, UnresolvedBuiltinFailsNamingIt)
{
    static BuiltinRefEntry missing{"no_such_builtin", 0};
    static BuiltinRefEntry* refs[] = {&missing, nullptr};
    static std::vector<uint8_t> image;
    image = MinimalGame();
    CompiledGameLink_SetSource([](CompiledGameLink* link) {
        link->dataImage = image.data();
        link->dataImageSize = static_cast<uint32_t>(image.size());
        link->builtinRefs = refs;
        return link;
    });
    ASSERT_TRUE(RunnerLoadGame(nullptr));
    ASSERT_TRUE(GameData_ReadHeaderChunks(GameData_Data(), GameData_Size()));
    EXPECT_FALSE(LoadGameData());
    EXPECT_NE(GameData_LastError().find("no_such_builtin"), std::string::npos);
    CompiledGameLink_SetSource(nullptr);
}

TEST(DataFileLoad, MissingGameFileFails)
{
    // The reason is printed to the error stream, so that is captured to check the wording.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RunnerLoadGame("/nonexistent/folder/data.win"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to find game!!: /nonexistent/folder/data.win"), std::string::npos);
    host::Os_SetHeadless(true);  // no game file: nobody is asked for one
    EXPECT_FALSE(RunnerLoadGame(nullptr));
    // The setting applies to the whole process and is put back for the tests that follow.
    host::Os_SetHeadless(false);
}

// RunnerLoadGame finds two more files next to the game: options.ini in the same folder, and the
// debug file that has the game's name with another ending.
TEST(DataFileLoad, GameFileWithOptionsIniAndDebugCompanion)
{
    std::string folderText = TestTempPath("datafileXXXXXX");
    char* folder = folderText.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    DataWin game;
    AddMinimalGame(game);
    ASSERT_TRUE(game.Write(dir + "/levels.data.win"));
    DataWin debug;
    debug.Add("DBGI").U32(0).U32(0);
    // The first word is the number of instances, followed by one word for each.
    debug.Add("INST").U32(2).U32(7).U32(8);
    ASSERT_TRUE(debug.Write(dir + "/levels.data.ktdebug"));
    FILE* ini = std::fopen((dir + "/options.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    // The values cover the corrections: a negative sleep margin becomes 0, and both "1" and "True"
    // count as true.
    std::fputs("[Windows]\nSleepMargin=-3\nVertexBufferMethod=2\n[DEFAULT]\nDebug=1\nOrientPortrait=True\n", ini);
    std::fclose(ini);

    // Has to come before the load, because options.ini is read there and what the command line has
    // already settled must not be taken from it.
    Options_SetCommandLineGiven(IniCommandLineGiven{true, false, false});
    ASSERT_TRUE(RunnerLoadGame((dir + "/levels.data.win").c_str()));
    EXPECT_TRUE(g_IniSettings.hasSleepMargin);
    EXPECT_EQ(g_IniSettings.sleepMargin, 0);
    EXPECT_FALSE(g_IniSettings.hasVertexBufferMethod);  // "-novb" was given
    EXPECT_TRUE(g_IniSettings.debug);
    EXPECT_EQ(g_IniSettings.orientation[2], 1);
    uint32_t instances = 0;
    EXPECT_NE(GameData_DebugInfo(), nullptr);
    EXPECT_NE(GameData_DebugInstances(&instances), nullptr);
    EXPECT_EQ(instances, 2u);
    ASSERT_TRUE(GameData_ReadHeaderChunks(GameData_Data(), GameData_Size()));
    ASSERT_TRUE(LoadGameData());
    // Frees the debug data together with the game's data, and both pointers read as null
    // afterwards.
    GameData_Free();
    EXPECT_EQ(GameData_Data(), nullptr);
    EXPECT_EQ(GameData_DebugInfo(), nullptr);
    std::remove((dir + "/levels.data.win").c_str());
    std::remove((dir + "/levels.data.ktdebug").c_str());
    std::remove((dir + "/options.ini").c_str());
    rmdir(folder);
}

// Every class of damaged file fails the load with a message naming the chunk.
struct Damage
{
    const char* name;
    const char* chunk;  // the chunk the message must name
    // A function and not a finished file, so that the file is built when its test runs. Some of
    // them also register a function the file refers to.
    std::function<std::vector<uint8_t>()> make;
};

// Runs the one test below for every row of kDamage.
class DamagedFile : public testing::TestWithParam<Damage>
{
};

// A damaged file must be refused with a message, not crash the loader or pass unnoticed. The
// message is searched for "chunk " and the tag, so the rest of its wording is free to change.
TEST_P(DamagedFile, FailsNamingTheChunk)
{
    std::string error = LoadImage(GetParam().make());
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.find(std::string("chunk ") + GetParam().chunk), std::string::npos) << error;
}

namespace {

// The minimal game with one 32-bit value overwritten, pos bytes into the contents of the chunk.
// Counts and offsets can be damaged this way while the rest of the file stays well formed.
std::vector<uint8_t> Patched(const char* tag, uint32_t pos, uint32_t value)
{
    std::vector<uint8_t> file = MinimalGame();
    WriteU32(file, PayloadOf(file, tag) + pos, value);
    return file;
}

// The minimal game plus whatever add writes. A chunk that the minimal game already has must also
// be named in skip, or the file would hold it twice.
std::vector<uint8_t> WithChunk(const std::function<void(DataWin&)>& add, const std::vector<std::string>& skip = {})
{
    DataWin w;
    AddMinimalGame(w, skip);
    add(w);
    return w.Build();
}

// A row gives the test's name, the chunk to be blamed and the file. Where damage inside one chunk
// would upset the outer length as well, the length is corrected, so that the inner check is the
// one reached.
const Damage kDamage[] = {
    {"OnlyTag", "FORM",
     [] {
         return std::vector<uint8_t>{'F', 'O', 'R', 'M'};
     }},
    {"NotAForm", "FORM",
     [] {
         auto f = MinimalGame();
         f[0] = 'X';
         return f;
     }},
    {"Truncated", "FORM",
     [] {
         auto f = MinimalGame();
         // The length in FORM is left as it was and now points past the end of the file.
         f.resize(f.size() / 2);
         return f;
     }},
    {"FormTooLong", "FORM",
     [] {
         auto f = MinimalGame();
         WriteU32(f, 4, ReadU32(f, 4) + 4);
         return f;
     }},
    {"TruncatedWithFormFixed", "STRG",
     [] {
         auto f = MinimalGame();
         ChunkLocation strg;
         FindChunk(f, "STRG", &strg);
         // Cuts the string chunk after 2 bytes, so not even its count is complete.
         f.resize(strg.payload + 2);
         // The length leaves out the 8 bytes of FORM's own tag and length. With it corrected the
         // outer check passes, and the string chunk has to notice the cut.
         WriteU32(f, 4, static_cast<uint32_t>(f.size() - 8));
         return f;
     }},
    {"TrailingBytes", "FORM",
     [] {
         auto f = MinimalGame();
         // Three bytes are too few for another chunk's tag and length, although the outer length
         // includes them.
         f.insert(f.end(), {1, 2, 3});
         WriteU32(f, 4, static_cast<uint32_t>(f.size() - 8));
         return f;
     }},
    {"NoHeader", "GEN8",
     [] {
         DataWin w;
         AddMinimalGame(w, {"GEN8"});
         return w.Build();
     }},
    {"HeaderTooShort", "GEN8",
     [] {
         DataWin w;
         // The header chunk is there but holds 8 bytes, which is less than its fixed fields need.
         w.Add("GEN8").U32(0x0F00).U32(0);
         return w.Build();
     }},
    {"RoomOrderCountHuge", "GEN8", [] { return Patched("GEN8", 128, 0x40000000); }},
    {"GameNameOutOfRange", "GEN8", [] { return Patched("GEN8", 40, 0xFFFFFFF0); }},
    {"StringCountHuge", "STRG", [] { return Patched("STRG", 0, 0x3FFFFFFF); }},
    {"StringOffsetOutOfRange", "STRG", [] { return Patched("STRG", 4, 0x7FFFFFF0); }},
    {"StringNotTerminated", "STRG",
     [] {
         auto f = MinimalGame();
         // "hello", the last string, is used by no chunk but STRG itself.
         uint32_t strg = PayloadOf(f, "STRG");
         // The chunk starts with its count n, followed by n offsets, so the word at 4 * n is the
         // last offset. It is a position in the file, where the string's length and then its
         // characters stand.
         uint32_t record = ReadU32(f, strg + 4 * ReadU32(f, strg));
         uint32_t end = record + 4 + ReadU32(f, record);
         // Overwrites the closing zero and the padding up to the next multiple of 4. The test for
         // at == end makes sure the zero itself goes even when it already lies on such a multiple.
         for (uint32_t at = end; at == end || at % 4 != 0; ++at)
             f[at] = 'x';
         return f;
     }},
    {"OptionConstantsHuge", "OPTN", [] { return Patched("OPTN", 60, 0x20000000); }},
    {"LanguageCountsHuge", "LANG",
     [] { return WithChunk([](DataWin& w) { w.Add("LANG").U32(0).U32(0x10000).U32(0x10000); }, {"LANG"}); }},
    {"SpriteCountHuge", "SPRT", [] { return Patched("SPRT", 0, 0xFFFFFFFF); }},
    {"SoundRecordOutOfRange", "SOND",
     [] { return WithChunk([](DataWin& w) { w.Add("SOND").U32(1).U32(0xFFFFFF00); }, {"SOND"}); }},
    {"ScriptRecordOutOfRange", "SCPT",
     [] { return WithChunk([](DataWin& w) { w.Add("SCPT").U32(2).U32(0).U32(0x7FFFFFFF); }, {"SCPT"}); }},
    {"CodeListCountHuge", "GLOB", [] { return Patched("GLOB", 0, 0x10000000); }},
    {"GameEndListCountHuge", "TSEN", [] { return Patched("TSEN", 0, 0x10000000); }},
    {"CodeBytecodeOutside", "CODE",
     [] {
         return WithChunk(
             [](DataWin& w) {
                 Chunk& c = w.Add("CODE");
                 Table t = c.BeginTable(1);
                 // The slot takes the position of the record, so it is set just before the record
                 // is written.
                 w.SetSlot(t, 0, c.Here());
                 // A record that claims 64 bytes of code at a distance leading far outside the
                 // file.
                 c.Str("code0").U32(64).U32(0).U32(0x7FFF0000).U32(0);
             },
             {"CODE"});
     }},
    {"FunctionCountHuge", "FUNC", [] { return Patched("FUNC", 0, 0x20000000); }},
    {"FunctionUnknown", "FUNC",
     [] {
         // The record has no calls and no start, yet the load fails: a name is looked up even when
         // nothing has to be patched.
         return WithChunk([](DataWin& w) { AddFunctions(w, {{"no_such_function", 0, Mark{}}}); }, {"FUNC"});
     }},
    {"FunctionChainCycle", "FUNC",
     [] {
         // The name has to be known, or the load would stop at the lookup and never follow the
         // chain.
         Function_Register("test_builtin", NoRoutine, -1);
         return WithChunk(
             [](DataWin& w) {
                 std::vector<Mark> starts;
                 AddCode(w, {{"code0", {0xD9000000u, 0}, 0, 0}}, &starts);
                 // A distance of 0 comes back to the same operand.
                 AddFunctions(w, {{"test_builtin", 1000000, starts[0]}});
             },
             {"CODE", "FUNC"});
     }},
    {"FunctionChainLeavesFile", "FUNC",
     [] {
         Function_Register("test_builtin", NoRoutine, -1);
         return WithChunk(
             [](DataWin& w) {
                 std::vector<Mark> starts;
                 // The record counts two calls, so the first operand is followed as a distance,
                 // and it leads far beyond the end of the file.
                 AddCode(w, {{"code0", {0xD9000000u, 0x7FFFFFF0u}, 0, 0}}, &starts);
                 AddFunctions(w, {{"test_builtin", 2, starts[0]}});
             },
             {"CODE", "FUNC"});
     }},
    {"VariableChainCycle", "VARI",
     [] {
         return WithChunk(
             [](DataWin& w) {
                 std::vector<Mark> starts;
                 // -8 and +8 send the chain back and forth between two operands.
                 AddCode(w, {{"code0", {0xC0000000u, 0xA0000008u, 0xC0000000u, 0xAFFFFFF8u}, 0, 0}}, &starts);
                 Variables vars;
                 // The record counts three uses where there are two operands. The chain goes from
                 // 0 to 8 and back to 0, and has to be stopped there.
                 vars.variables.push_back({"x", -1, 5, 3, starts[0]});
                 AddVariables(w, vars);
             },
             {"CODE", "VARI"});
     }},
    {"VariableCountsHuge", "VARI",
     [] {
         return WithChunk(
             [](DataWin& w) {
                 Variables vars;
                 // The count has no records behind it and must be refused before memory is set
                 // aside for it.
                 vars.globalCount = 0x40000000;
                 vars.variables.push_back({"x", -1, 0, 0, Mark{}});
                 AddVariables(w, vars);
             },
             {"VARI"});
     }},
    {"TextureGroupVersion2", "TGIN",
     [] { return WithChunk([](DataWin& w) { w.Add("TGIN").U32(2).U32(0); }, {"TGIN"}); }},
    {"EmbeddedImagesVersion0", "EMBI",
     [] { return WithChunk([](DataWin& w) { w.Add("EMBI").U32(0).U32(0); }, {"EMBI"}); }},
    {"TexturePageEntryOutside", "TPAG",
     [] { return WithChunk([](DataWin& w) { w.Add("TPAG").U32(1).U32(0xFFFFFFF0); }, {"TPAG"}); }},
    {"AudioLengthOutside", "AUDO",
     [] {
         return WithChunk(
             [](DataWin& w) {
                 Chunk& c = w.Add("AUDO");
                 Table t = c.BeginTable(1);
                 w.SetSlot(t, 0, c.Here());
                 // A sound that claims 0x10000000 bytes, with none of them following.
                 c.U32(0x10000000);
             },
             {"AUDO"});
     }},
    {"UnknownChunk", "ZZZZ", [] { return WithChunk([](DataWin& w) { w.Add("ZZZZ").U32(1); }); }},
    {"EmptyChunkFlood", "FORM",
     [] {
         // A header and then zeros: every 8 bytes read as one more empty chunk.
         DataWin w;
         AddHeader(w, Header{});
         // 40,000 zero bytes give 5,000 empty chunks of 8 bytes. Each is valid in its size, so it
         // is their number that has to be refused.
         w.Add("ZERO").Zeros(8 * 5000);
         auto f = w.Build();
         ChunkLocation zeros;
         FindChunk(f, "ZERO", &zeros);
         // Also wipes the chunk's own tag and length, the 8 bytes before its contents. Without
         // this the zeros would be one chunk with an unknown tag.
         std::fill(f.begin() + zeros.payload - 8, f.begin() + zeros.payload, 0);
         return f;
     }},
    {"VariableRecordCutShort", "VARI",
     [] {
         return WithChunk(
             [](DataWin& w) {
                 Variables vars;
                 vars.variables.push_back({"x", -1, 0, 0, Mark{}});
                 // Adds two words after the last whole record, which are the start of another
                 // record that the chunk ends in.
                 AddVariables(w, vars).U32(7).U32(9);
             },
             {"VARI"});
     }},
    {"OlderVariableRecordCutShort", "VARI",
     [] {
         DataWin w;
         Header h;
         h.version = 14;
         AddHeader(w, h);
         // In a version 14 file the records follow each other with no counts in front, three words
         // each. After three whole records, 36 bytes, a single word is left over.
         w.Add("VARI").Str("a").U32(0).U32(0).Str("b").U32(0).U32(0).Str("c").U32(0).U32(0).U32(5);
         return w.Build();
     }},
};

}  // namespace

// The names from the table become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFile, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A chunk the loader may pass over still loads, but the debug console says
// what was dropped, naming the chunk.
TEST(DataFileLoad, DroppedChunksAreReported)
{
    struct Case
    {
        // The name is used in failure messages, and warning is the text the debug console must
        // contain.
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* warning;
    };
    const Case cases[] = {
        {"OptionsOfAnUnknownLayout", [] { return Patched("OPTN", 4, 3); },
         "chunk OPTN: layout version 3 is not known; the options and named constants were dropped"},
        {"VariablesTooShort", [] { return WithChunk([](DataWin& w) { w.Add("VARI").U32(4).U32(5); }, {"VARI"}); },
         "chunk VARI: 8 bytes are fewer than the 32 of a variable table; the chunk was dropped"},
        {"VariableCountsAlone",
         [] { return WithChunk([](DataWin& w) { w.Add("VARI").U32(4).U32(5).U32(6).U32(0).U32(0); }, {"VARI"}); },
         "chunk VARI: 20 bytes are fewer than the 32 of a variable table; the chunk was dropped"},
    };
    for (const Case& c : cases) {
        std::string debug;
        // The tap sees the text of every console, so this one keeps just what goes to the debug
        // console. It has no captures and reaches the string through the user pointer.
        Console_SetTap(
            [](const tagIConsole* console, const char* text, void* user) {
                if (console == g_pDebugConsole) *static_cast<std::string*>(user) += text;
            },
            &debug);
        std::string error = LoadImage(c.make());
        // Taken off before the string goes out of scope, since the tap holds its address.
        Console_SetTap(nullptr, nullptr);
        EXPECT_EQ(error, "") << c.name;
        EXPECT_NE(debug.find(c.warning), std::string::npos) << c.name << ": " << debug;
    }
    // The good minimal game warns of nothing.
    std::string debug;
    // Listens to all consoles this time, so a warning sent to another one would be noticed as
    // well.
    Console_SetTap([](const tagIConsole*, const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                   &debug);
    EXPECT_EQ(LoadImage(MinimalGame()), "");
    Console_SetTap(nullptr, nullptr);
    EXPECT_EQ(debug.find("dropped"), std::string::npos) << debug;
}

// A variable table of 32 bytes or more with counts and no records still gives
// the game its counts; a shorter one is passed over, counts and all.
TEST(DataFileLoad, VariableCountsWithoutRecordsAreKept)
{
    // Three words and 20 zero bytes make exactly 32, the least that is accepted. The second word
    // is the number of instance variables.
    ASSERT_EQ(LoadImage(WithChunk([](DataWin& w) { w.Add("VARI").U32(4).U32(5).U32(6).Zeros(20); }, {"VARI"})), "");
    EXPECT_EQ(g_InstanceVariableCount, 5);
    // With 28 bytes the table is one word short, so the 7 in it must not be taken over.
    ASSERT_EQ(LoadImage(WithChunk([](DataWin& w) { w.Add("VARI").U32(4).U32(7).U32(6).Zeros(16); }, {"VARI"})), "");
    EXPECT_NE(g_InstanceVariableCount, 7);
}

// The start of a file is checked before the rest is read: a large file that
// is not a game costs no memory of its size.
TEST(DataFileLoad, FileThatIsNotAGameIsRefusedBeforeItIsRead)
{
    std::string pathText = TestTempPath("notagameXXXXXX");
    char* path = pathText.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file is 256 MiB of zeros, so its first bytes are not those of a game.
    const off_t size = off_t(256) << 20;  // sparse: no disk is used
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    // ru_maxrss is the highest memory use so far and is given in KiB on Linux. The limit below is
    // therefore 64 MiB, a quarter of the file, which leaves room for other growth.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RunnerLoadGame(path));
    testing::internal::GetCapturedStderr();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_NE(GameData_LastError().find("chunk FORM"), std::string::npos) << GameData_LastError();
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak resident set grew by KiB";
    std::remove(path);
}

// A game file that cannot be read says "Unable to find game!!" and, on the
// next line, why. Nothing blocks: a FIFO is refused before it is opened.
TEST(DataFileLoad, UnreadableGameFileSaysWhy)
{
    std::string folderText = TestTempPath("gamefileXXXXXX");
    char* folder = folderText.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string fifo = dir + "/fifo.win";
    // Opening a FIFO for reading waits until someone opens it for writing, so the kind of file
    // must be found out before the open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir + "/huge.win";
    {
        int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 2^32 + 16 bytes. Cut down to 32 bits this size would look like 16, so it has to be
        // compared at full width.
        ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 16), 0);  // sparse
        close(fd);
    }
    struct Case
    {
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {dir + "/absent.win", "no such file"}, {dir, "not a regular file (a directory)"},
        {fifo, "not a regular file (a FIFO)"}, {"/dev/null", "not a regular file (a device)"},
        {huge, "too large: 4294967312 bytes"}, {"", "no game file was named (the name is empty)"},
    };
    for (const Case& c : cases) {
        // Captured anew for each case, so the message found belongs to this path.
        testing::internal::CaptureStderr();
        // Run aside, so that a load that blocks fails the test instead of hanging it.
        auto load = std::async(std::launch::async, [&] { return RunnerLoadGame(c.path.c_str()); });
        // The wait is far longer than a refusal needs. When it runs out the failure is recorded,
        // and the load is then released, because load.get() below would wait for it forever.
        if (load.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
            ADD_FAILURE() << c.path << ": the load blocked";
            int writer = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked FIFO open return
            if (writer >= 0) close(writer);
        }
        EXPECT_FALSE(load.get()) << c.path;
        const std::string err = testing::internal::GetCapturedStderr();
        // The cause must follow on the line right after the path, so the two are searched for as
        // one text.
        EXPECT_NE(err.find("Unable to find game!!: " + c.path + "\n" + c.cause), std::string::npos) << err;
    }
    std::remove(fifo.c_str());
    std::remove(huge.c_str());
    rmdir(folder);
}

// Without read permission (checked as an unprivileged user: root reads anything).
TEST(DataFileLoad, GameFileWithoutReadPermissionSaysWhy)
{
    std::string folderText = TestTempPath("gamefileXXXXXX");
    char* folder = folderText.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    // mkdtemp makes a folder that its owner alone can enter. The child process may run as another
    // user and has to get as far as the file itself to be refused there.
    chmod(folder, 0755);
    const std::string path = std::string(folder) + "/locked.win";
    // What is in the file does not matter, since it must not be possible to open it.
    ASSERT_TRUE(DataWin().Write(path));
    chmod(path.c_str(), 0);
    // Runs in a child process, so giving up root there leaves the other tests alone. The group
    // goes first, because after setuid the right to change it is gone. Exit code 3 makes the test
    // fail if root could not be given up.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
            RunnerLoadGame(path.c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "Unable to find game!!: .*locked.win\npermission denied");
    // Removing a file needs rights on the folder and not on the file, so the mode of 0 does not
    // matter.
    std::remove(path.c_str());
    rmdir(folder);
}

// The sample game the build makes with mkdata passes both passes.
TEST(DataFileLoad, SampleGameFromMkdata)
{
    std::string path = std::string(VELOCARA_BINARY_DIR) + "/data.win";
    FILE* f = std::fopen(path.c_str(), "rb");
    // The sample is a product of the build and may be absent, in which case the test is skipped
    // and not failed.
    if (!f) GTEST_SKIP() << "no sample data built at " << path;
    std::fclose(f);
    // Calls the three stages itself, because LoadImage takes its data from memory and this game is
    // read from disk.
    ASSERT_TRUE(RunnerLoadGame(path.c_str()));
    ASSERT_TRUE(GameData_ReadHeaderChunks(GameData_Data(), GameData_Size())) << GameData_LastError();
    ASSERT_TRUE(LoadGameData()) << GameData_LastError();
    EXPECT_EQ(g_GameInfo.gameName, "Velocara");
    EXPECT_EQ(g_GameInfo.width, 640);
    EXPECT_EQ(g_GameInfo.height, 360);
    EXPECT_EQ(g_Options.versionMajor, 1);
    // The game keeps its languages in its own tables, not in the language chunk.
    EXPECT_EQ(g_Languages.languages.size(), 0u);
    EXPECT_EQ(Room_Count(), 59);
    // The rooms and scripts are in global tables that GameData_Free is not asked to clear here.
    Room_FreeAll();
    Script_FreeAll();
}

// The built-in constants are registered before the game data is known; once
// the header is read they are those of its model: the gesture events and the
// filter constants in the newer model, os_psp in the older one only.
TEST(DataFileLoad, BuiltinConstantsFollowTheHeadersModel)
{
    // Remembers whether an earlier test or the start-up had filled the table, so that it can be
    // left in the same state.
    const bool hadTable = Constant_Count() > 0;
    // The newer model comes first and last, so the check covers both changes: constants of the
    // newer model must not linger in the older one, and must be back afterwards.
    for (int32_t model : {2, 1, 2}) {
        Constant_Clear();
        Constant_RegisterBuiltins(false);  // as the engine's start-up does, the model still unknown
        DataWin w;
        Header h;
        h.model = model;
        AddHeader(w, h);
        AddEmpty(w, "OPTN");
        ASSERT_EQ(LoadImage(w.Build()), "");
        const bool newer = model >= 2;
        for (const char* name : {"ev_gesture", "ev_pre_create", "ev_cleanup", "tf_linear", "mip_on"}) {
            RValue v;
            EXPECT_EQ(Constant_Lookup(name, &v), newer) << name << " model " << model;
            RValue_Free(&v);
        }
        RValue psp;
        EXPECT_EQ(Constant_Lookup("os_psp", &psp), !newer) << model;
        RValue_Free(&psp);
        RValue osLinux;
        // A constant that belongs to both models, to show that the change of model leaves the
        // common ones in place.
        ASSERT_TRUE(Constant_Lookup("os_linux", &osLinux));
        EXPECT_EQ(osLinux.val, 6);
    }
    Constant_Clear();
    if (hadTable) Constant_RegisterBuiltins(false);
}

// With no game file the user is asked for one with the open-file dialog (here a
// stand-in for zenity on the PATH that answers with a game file), unless the
// run is headless: then nothing is asked and the load fails.
TEST(DataFileLoad, WithoutAGameFileTheUserIsAskedForOne)
{
    char folder[] = "/tmp/askgameXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::vector<uint8_t> game = MinimalGame();
    {
        std::FILE* f = std::fopen((dir + "/chosen.win").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(game.data(), 1, game.size(), f);
        std::fclose(f);
        f = std::fopen((dir + "/zenity").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The script writes its arguments to a file, one on each line, and then prints the path of
        // the game, which is how zenity returns the chosen file. The doubled percent sign becomes
        // a single one in the script.
        std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s/args'\necho '%s/chosen.win'\n", dir.c_str(),
                     dir.c_str());
        std::fclose(f);
        // Without the execute permission the search through PATH would pass over the script.
        ASSERT_EQ(chmod((dir + "/zenity").c_str(), 0755), 0);
    }
    // Puts the environment and the window back when the test ends, including the early ends by a
    // failed ASSERT or a skip.
    struct Environment
    {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        void Set(const char* name, const std::string& value)
        {
            // Copied before setenv, which may make the pointer from getenv invalid. A variable
            // that did not exist is kept as an empty optional, so that it is removed again and not
            // set to an empty text.
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
        ~Environment()
        {
            host::Window_Select(true);
            host::Os_SetHeadless(false);
            // Goes backwards, so a variable set more than once ends with the value it had at the
            // very beginning.
            for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
                if (it->second)
                    setenv(it->first.c_str(), it->second->c_str(), 1);
                else
                    unsetenv(it->first.c_str());
            }
        }
    } environment;
    const char* path = std::getenv("PATH");
    // The folder stands first, so its script is found before an installed zenity, and the shell
    // tools remain reachable.
    environment.Set("PATH", dir + ":" + (path ? path : "/usr/bin:/bin"));
    // The window is SDL's offscreen one, made while no desktop is named (with
    // one, SDL's video start leaves a D-Bus allocation behind); then a desktop
    // is named, as the dialog asks.
    environment.Set("DISPLAY", "");
    environment.Set("SDL_VIDEODRIVER", "offscreen");
    if (!host::Window_SelectSdl()) GTEST_SKIP() << "no SDL offscreen video driver";
    // Set directly, since the first change of DISPLAY has already saved the value to go back to.
    setenv("DISPLAY", ":0", 1);

    host::Os_SetHeadless(false);
    ASSERT_TRUE(RunnerLoadGame(nullptr)) << GameData_LastError();
    // The size matches the chosen file, so the path printed by the script is the one that was
    // loaded.
    EXPECT_EQ(GameData_Size(), game.size());
    std::ifstream argsFile(dir + "/args");
    const std::string args((std::istreambuf_iterator<char>(argsFile)), std::istreambuf_iterator<char>());
    // The closing line break makes sure a whole argument matches and not just the beginning of a
    // longer one.
    EXPECT_NE(args.find("--file-selection\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter=All Files (*.*) | *\n"), std::string::npos) << args;
    // Removed so that the file can exist again only if the script is run a second time, which the
    // headless load must not do.
    std::remove((dir + "/args").c_str());

    host::Os_SetHeadless(true);
    EXPECT_FALSE(RunnerLoadGame(nullptr));
    EXPECT_FALSE(std::ifstream(dir + "/args").good());  // nothing was asked
    std::filesystem::remove_all(dir);
}
