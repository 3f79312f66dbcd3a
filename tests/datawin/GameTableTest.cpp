// The game's asset table and function list as mkdata reads them, and the
// sample data it builds from them: every asset at the table's index, and a
// description that disagrees with the table refused.
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_GameTable.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace datawin;

namespace {

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned. Writing a name again replaces its old text.
std::string Write(const std::string& name, const std::string& text)
{
    const std::string path = testing::TempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// The description goes into the same folder as the files made by Write, and the descriptions below
// name those files without a folder. The result is the raw status of std::system, so callers
// compare it only with 0.
int Mkdata(const std::string& description)
{
    const std::string text = Write("game_table_test.txt", description);
    const std::string out = testing::TempDir() + "/game_table_test.win";
    return std::system((std::string(VELOCARA_BINARY_DIR) + "/mkdata " + text + " -o " + out + " 2>/dev/null").c_str());
}

// Indexes start at 0 again for each kind. The object row that ends in a comment checks that text
// after an entry is ignored.
const char* kTable = "// a small game\n"
                     "GAME_OBJECT(0, o_boss, none, -6, 1, 1, spr_a)\n"
                     "GAME_OBJECT(1, o_kid, o_boss, 0, 0, 0, none)  // a child\n"
                     "GAME_ROOM(0, rm_first)\n"
                     "GAME_SPRITE(0, spr_a, 8, 8, 2, 4, 4)\n"
                     "GAME_SOUND(0, snd_a, 0)\n"
                     "GAME_FONT(0, fnt_a, 10, 0)\n";

}  // namespace

TEST(GameTable, ReadsEveryKindInIndexOrder)
{
    GameTable t;
    std::string error;
    ASSERT_TRUE(ReadGameTable(Write("table.def", kTable), &t, &error)) << error;
    ASSERT_EQ(t.objects.size(), 2u);
    EXPECT_EQ(t.objects[1].parent, "o_boss");
    EXPECT_TRUE(t.objects[0].persistent);
    EXPECT_FALSE(t.objects[1].visible);
    EXPECT_EQ(t.objects[0].depth, -6);
    ASSERT_EQ(t.sprites.size(), 1u);
    EXPECT_EQ(t.sprites[0].frames, 2);
    EXPECT_EQ(t.rooms[0].name, "rm_first");

    // Each text breaks one rule: a first index that is not 0, an unknown kind, a sprite of width
    // 0, an object with too few fields, and a missing comma.
    for (const char* bad : {"GAME_ROOM(1, rm_late)\n", "GAME_THING(0, x)\n", "GAME_SPRITE(0, s, 0, 8, 1, 0, 0)\n",
                            "GAME_OBJECT(0, o_x, none)\n", "GAME_ROOM(0 rm_first\n"}) {
        GameTable u;
        EXPECT_FALSE(ReadGameTable(Write("bad.def", bad), &u, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // A file that cannot be opened must count as a failure, not as an empty table.
    EXPECT_FALSE(ReadGameTable(testing::TempDir() + "/missing.def", &t, &error));
}

TEST(GameTable, FunctionListGivesNamesAndEvents)
{
    std::vector<TableFunction> f;
    std::string error;
    ASSERT_TRUE(ReadFunctionList(Write("functions.def", "GAME_SCRIPT(scr_a)\nGAME_EVENT(o_boss, Step, 1)\n"
                                                        "GAME_EVENT(o_boss, PreCreate, 0)\nGAME_GLOBAL(0)\n"),
                                 &f, &error))
        << error;
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].name, "tsl_Script_scr_a");
    // The name joins the object, the event word and the number with underscores, while the event
    // word is also turned into a type number: Step gives 3 and PreCreate gives 14.
    EXPECT_EQ(f[1].name, "tsl_Object_o_boss_Step_1");
    EXPECT_EQ(f[1].eventType, 3);
    EXPECT_EQ(f[2].eventType, 14);
    EXPECT_EQ(f[3].name, "tsl_GlobalScript_0");
    // Jump has no type number, so the entry is refused although its form is right.
    EXPECT_FALSE(ReadFunctionList(Write("badfn.def", "GAME_EVENT(o_boss, Jump, 0)\n"), &f, &error));
}

TEST(GameTable, MkdataBuildsFromTheTableAndRefusesWhatDisagrees)
{
    // Both files must exist before mkdata runs, since the shared head of every description below
    // names them.
    Write("table.def", kTable);
    Write("functions.def", "GAME_SCRIPT(scr_a)\nGAME_EVENT(o_boss, Create, 0)\nGAME_GLOBAL(0)\n");
    const std::string head = "assets table.def\nfunctions functions.def\nheader\n    rooms all\n";
    EXPECT_EQ(Mkdata(head + "empty rest\n"), 0) << "undescribed assets are generated";
    // This sprite matches its table row, 8 by 8 with 2 frames, and is the accepted form that the
    // next two cases each change in one respect.
    EXPECT_EQ(Mkdata(head + "sprite spr_a 8 8\n    frame box 0xFF0000FF\n    frame disc 0xFF00FF00\nempty rest\n"), 0);
    EXPECT_NE(Mkdata(head + "sprite spr_a 8 8\n    frame box 0xFF0000FF\nempty rest\n"), 0) << "frame count";
    // Two frames are given, as the table asks, so the width of 9 against 8 is the only thing left
    // to refuse.
    EXPECT_NE(Mkdata(head + "sprite spr_a 9 8\n    frame box 0xFF0000FF\n    frame box 1\nempty rest\n"), 0);
    EXPECT_NE(Mkdata(head + "object o_other\nempty rest\n"), 0) << "not in the table";
    EXPECT_NE(Mkdata(head + "sound snd_b square 100 200 50\nempty rest\n"), 0) << "not in the table";
    // Replaces the function list that the earlier runs read. The description that follows is the
    // one accepted first, so the refusal can come only from this event.
    Write("functions.def", "GAME_EVENT(o_nobody, Create, 0)\n");
    EXPECT_NE(Mkdata(head + "empty rest\n"), 0) << "an event of an object the table lacks";
}
