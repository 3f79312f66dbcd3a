// The sample game's start: room 0 with the persistent controller, its globals
// and tables after the first frame, the settings file it writes and reads
// back, the language it chooses, and then the title room.
#include "Game/GameHarness.h"

#include "Code/RefArray.h"
#include "support/Golden.h"
#include "game/Assets.h"

#include <clocale>
#include <set>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A section's key as the ini writer puts it: key="value" on a line of its own.
bool HasEntry(const std::string& ini, const std::string& section, const std::string& key, const std::string& value)
{
    const size_t at = ini.find("[" + section + "]\r\n");
    if (at == std::string::npos) return false;
    size_t end = ini.find("\r\n[", at + 1);
    const std::string body = ini.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    return Has(body, "\r\n" + key + "=\"" + value + "\"\r\n");
}

class GameStart : public ::testing::Test
{
protected:
    void SetUp() override { setenv("LC_ALL", "en_GB.UTF-8", 1); }
    void TearDown() override { unsetenv("LC_ALL"); }
};

TEST_F(GameStart, RoomZeroHoldsTheControllerThenTheTitleRoomFollows)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(1);
    EXPECT_EQ(g.Room(), rm::rm_init);
    EXPECT_EQ(g.InstanceCount(obj::o_hevendor), 1);
    g.Frames(3);
    EXPECT_EQ(g.Room(), rm::rm_title) << g.Output();
    EXPECT_EQ(g.InstanceCount(obj::o_hevendor), 1) << "the controller is persistent";
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Beginning_Barracks);
    EXPECT_FALSE(Has(g.Output(), "ERROR")) << g.Output();
}

// Without audio every sound built-in answers nothing at all: the game goes on
// from the title into a ship's rooms and a level, with their music changes.
TEST_F(GameStart, TheGamePlaysWithoutAudio)
{
    GameHarness g;
    ASSERT_TRUE(g.Start({"-noaudio"})) << g.Output();
    EXPECT_EQ(g.Frames(60), 60);
    EXPECT_EQ(g.Room(), rm::rm_title);
    for (int room : {rm::Beginning_Barracks, rm::Rerevaded_TopWing, rm::Ferrum}) {
        RValue r = GameBuiltin("room_goto", {RValue_Real(room)});
        RValue_Free(&r);
        EXPECT_EQ(g.Frames(90), 90) << room;
        EXPECT_EQ(g.Room(), room);
    }
    EXPECT_FALSE(Has(g.Output(), "ERROR")) << g.Output();
}

TEST_F(GameStart, AfterTheFirstFrameTheTablesHaveTheirStartValues)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(1);

    const RValue* jhis = g.Global("jhis");
    ASSERT_EQ(GameHarness::Rows(jhis), 36);
    for (int row = 0; row < 36; ++row) {
        ASSERT_EQ(GameHarness::RowLength(jhis, row), 2) << row;
        EXPECT_EQ(GameHarness::Cell(jhis, row, 0), 0);
        EXPECT_EQ(GameHarness::Cell(jhis, row, 1), 0);
    }
    const RValue* stats = g.Global("stats");
    ASSERT_EQ(GameHarness::RowLength(stats, 0), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(GameHarness::Cell(stats, 0, i), 0) << i;

    // Levels hold -1 in every mode, other rooms -2; the last room is a level.
    const RValue* hiscore = g.Global("hiscore");
    ASSERT_EQ(GameHarness::Rows(hiscore), 59);
    const std::set<int> levels = {11, 12, 13, 14, 15, 16, 22, 23, 24, 25, 26, 27, 32, 33, 34, 35, 36, 37,
                                  38, 39, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58};
    for (int room = 0; room < 59; ++room)
        for (int mode = 0; mode < 4; ++mode)
            EXPECT_EQ(GameHarness::Cell(hiscore, room, mode), levels.count(room) ? -1 : -2) << room << "," << mode;

    // Ship rows: name, three target times, then the levels in the order they are listed.
    const RValue* ss = g.Global("ss");
    ASSERT_EQ(GameHarness::Rows(ss), 4);
    EXPECT_EQ(GameHarness::RowLength(ss, 0), 10);
    EXPECT_EQ(GameHarness::RowLength(ss, 1), 10);
    EXPECT_EQ(GameHarness::RowLength(ss, 2), 12);
    EXPECT_EQ(GameHarness::RowLength(ss, 3), 11);
    // The targets come from the levels' recordings, rising from the hardest.
    EXPECT_EQ(GameHarness::Cell(ss, 0, 1), 175);
    EXPECT_LT(GameHarness::Cell(ss, 0, 1), GameHarness::Cell(ss, 0, 2));
    EXPECT_LT(GameHarness::Cell(ss, 0, 2), GameHarness::Cell(ss, 0, 3));
    EXPECT_EQ(GameHarness::Cell(ss, 0, 5), 13) << "the Rerevaded lists room 13 before room 12";
    EXPECT_EQ(GameHarness::Cell(ss, 3, 10), 49);

    const RValue* charray = g.Global("charray");
    ASSERT_EQ(GameHarness::Rows(charray), 5);
    EXPECT_EQ(GameHarness::Cell(charray, 0, 0), 1);
    EXPECT_EQ(GameHarness::Cell(charray, 1, 0), 0);
    EXPECT_EQ(GameHarness::Cell(charray, 4, 6), 57);

    const RValue* flag = g.Global("flag");
    EXPECT_EQ(GameHarness::RowLength(flag, 0), 22);

    EXPECT_EQ(g.GlobalReal("difficulty"), 1);
    EXPECT_EQ(g.GlobalReal("easysize"), 12);
    EXPECT_EQ(g.GlobalReal("easydef"), 12);
    EXPECT_EQ(g.GlobalReal("prevroom"), -1);
    EXPECT_EQ(g.GlobalReal("slot"), 1);
    EXPECT_EQ(g.GlobalReal("track1"), -1);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "waspaused"), -1);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "gifID"), -4);

    const std::string caption = g.Caption();
    EXPECT_EQ(caption, "Velocara! by @Quillane - v1.2.0.0");
    EXPECT_TRUE(caption.size() > 11 && caption.compare(caption.size() - 11, 11, " - v1.2.0.0") == 0);

    // The global initialisation: the older action globals and the object depth table.
    const RValue* partType = g.Global("__part_type");
    ASSERT_EQ(GameHarness::RowLength(partType, 0), 16);
    EXPECT_EQ(GameHarness::Cell(partType, 0, 15), -1);
    const RValue* depths = g.Global("__objectID2Depth");
    EXPECT_EQ(GameHarness::Cell(depths, 0, obj::o_hero), -2);
    EXPECT_EQ(GameHarness::Cell(depths, 0, obj::o_dialog), -100);
    EXPECT_EQ(GameHarness::Cell(depths, 0, obj::o_moon), 100);
    EXPECT_EQ(GameHarness::Cell(depths, 0, obj::o_hevendor), -6);
}

TEST_F(GameStart, FirstStartWritesTheSettingsFileAndTheSecondReadsItBack)
{
    std::string written;
    {
        GameHarness g;
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(1);
        written = g.ReadSave("Velocara_Settings.ini");
    }
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(HasEntry(written, "Game", "Version", "1.2.0.0"));
    EXPECT_TRUE(Has(written, "[Velocara]\r\nWarning=\"This is setting data for Velocara!"));
    // Only rows with two or more options are stored.
    for (int row : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 15, 21, 22})
        EXPECT_TRUE(Has(written, "[Setting " + std::to_string(row) + "]\r\n")) << row;
    for (int row : {9, 12, 14, 16, 17, 18, 19, 20, 23})
        EXPECT_FALSE(Has(written, "[Setting " + std::to_string(row) + "]\r\n")) << row;
    EXPECT_TRUE(HasEntry(written, "Setting 1", "value", "1.000000"));
    EXPECT_TRUE(HasEntry(written, "Setting 1", "name", "Dialog font"));
    EXPECT_TRUE(HasEntry(written, "Setting 5", "value", "5.000000"));
    EXPECT_TRUE(HasEntry(written, "Setting 8", "value", "3.000000"));
    EXPECT_TRUE(HasEntry(written, "Setting 22", "name", "V-Sync"));
    // The default key table, one section per action, codes with six decimals.
    EXPECT_TRUE(HasEntry(written, "Keybinding 0", "0", "37.000000"));
    EXPECT_TRUE(HasEntry(written, "Keybinding 0", "3", "-13.000000"));
    EXPECT_TRUE(HasEntry(written, "Keybinding 5", "6", "-14.000000"));
    EXPECT_TRUE(HasEntry(written, "Keybinding 7", "1", "13.000000"));
    EXPECT_TRUE(HasEntry(written, "Keybinding 9", "2", "-12.000000"));
    EXPECT_FALSE(Has(written, "[Keybinding 10]"));

    GameHarness g;
    g.WriteSave("Velocara_Settings.ini", written);
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(1);
    EXPECT_EQ(g.ReadSave("Velocara_Settings.ini"), written) << "reading does not rewrite the file";
    const RValue* setting = g.Global("setting");
    ASSERT_EQ(GameHarness::Rows(setting), 24);
    EXPECT_EQ(GameHarness::Cell(setting, 1, 2), 4);
    EXPECT_EQ(GameHarness::Cell(setting, 5, 2), 8);
    EXPECT_EQ(GameHarness::Cell(setting, 8, 2), 6);
    const RValue* key = g.Global("key");
    ASSERT_EQ(GameHarness::Rows(key), 10);
    EXPECT_EQ(GameHarness::RowLength(key, 5), 7);
    EXPECT_EQ(GameHarness::Cell(key, 4, 0), 32);
    EXPECT_EQ(GameHarness::Cell(key, 9, 2), -12);
    EXPECT_FALSE(Has(g.Output(), "Keymap fallback"));
    EXPECT_FALSE(Has(g.Output(), "WARNING")) << "a file the game wrote holds nothing it cannot use";
}

TEST_F(GameStart, StoredSettingsAndBindingsAreTakenOnlyWhenValid)
{
    GameHarness g;
    g.WriteSave("Velocara_Settings.ini",
                "[Setting 0]\r\nvalue=\"2.000000\"\r\n"     // a valid option: column 5
                "[Setting 1]\r\nvalue=\"9.000000\"\r\n"     // past the row's four options
                "[Setting 3]\r\nvalue=\"-1.000000\"\r\n"    // below the first option
                "[Setting 5]\r\nvalue=\"1.500000\"\r\n"     // not a whole option
                "[Setting 8]\r\nvalue=\"-2.000000\"\r\n"    // would make the room speed 0
                "[Setting 10]\r\nvalue=\"words\"\r\n"       // reads as 0: the first option
                "[Keybinding 0]\r\n0=\"37.000000\"\r\n1=\"0.000000\"\r\n2=\"-3.000000\"\r\n"
                "[Keybinding 1]\r\n0=\"-37.000000\"\r\n1=\"256.000000\"\r\n2=\"68.000000\"\r\n"
                "[Keybinding 3]\r\n0=\"0.500000\"\r\n1=\"40.000000\"\r\n"  // not a code, then one
                "[Keybinding 7]\r\n0=\"0.000000\"\r\n"      // confirm left with nothing
                "[Keybinding 10]\r\n0=\"65.000000\"\r\n");  // kept, never asked for
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(1);
    const RValue* setting = g.Global("setting");
    EXPECT_EQ(GameHarness::Cell(setting, 0, 2), 5);
    EXPECT_EQ(GameHarness::Cell(setting, 1, 2), 4) << "default kept";
    EXPECT_EQ(GameHarness::Cell(setting, 3, 2), 4) << "default kept";
    EXPECT_EQ(GameHarness::Cell(setting, 5, 2), 8) << "default kept";
    EXPECT_EQ(GameHarness::Cell(setting, 8, 2), 6) << "default kept";
    EXPECT_EQ(GameHarness::Cell(setting, 10, 2), 3);

    const RValue* key = g.Global("key");
    ASSERT_EQ(GameHarness::RowLength(key, 0), 2) << "the 0 is packed away";
    EXPECT_EQ(GameHarness::Cell(key, 0, 0), 37);
    EXPECT_EQ(GameHarness::Cell(key, 0, 1), -3);
    ASSERT_EQ(GameHarness::RowLength(key, 1), 1) << "codes out of range are dropped";
    EXPECT_EQ(GameHarness::Cell(key, 1, 0), 68);
    ASSERT_EQ(GameHarness::RowLength(key, 3), 1) << "a key holding no code does not end its section";
    EXPECT_EQ(GameHarness::Cell(key, 3, 0), 40);
    // Actions the file left without a binding get their defaults back.
    ASSERT_EQ(GameHarness::RowLength(key, 7), 5);
    EXPECT_EQ(GameHarness::Cell(key, 7, 1), 13);
    ASSERT_EQ(GameHarness::RowLength(key, 2), 4);
    EXPECT_EQ(GameHarness::Cell(key, 2, 0), 38);
    ASSERT_EQ(GameHarness::RowLength(key, 10), 1);
    EXPECT_EQ(GameHarness::Cell(key, 10, 0), 65);
    // One line names the file that held settings the game could not use.
    const std::string out = g.Output();
    const std::string warning =
        "WARNING: Velocara_Settings.ini holds settings the game cannot use: they are back to their defaults\n";
    ASSERT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_EQ(out.find(warning, out.find(warning) + 1), std::string::npos) << "once for the whole file";
}

TEST_F(GameStart, AFileWithoutBindingsGivesTheDefaultKeyTable)
{
    for (const char* keys : {"", "[Keybinding 0]\r\n0=\"0.000000\"\r\n[Keybinding 4]\r\n0=\"999.000000\"\r\n"}) {
        GameHarness g;
        g.WriteSave("Velocara_Settings.ini", std::string("[Setting 0]\r\nvalue=\"1.000000\"\r\n") + keys);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(1);
        const RValue* key = g.Global("key");
        ASSERT_EQ(GameHarness::Rows(key), 10) << keys;
        EXPECT_EQ(GameHarness::RowLength(key, 5), 7);
        EXPECT_EQ(GameHarness::Cell(key, 0, 0), 37);
        EXPECT_EQ(GameHarness::Cell(key, 4, 0), 32);
        if (*keys == 0) {
            EXPECT_TRUE(Has(g.Output(), "Keymap fallback"));
        }
        EXPECT_EQ(GameHarness::Cell(g.Global("setting"), 0, 2), 4);
    }
}

TEST_F(GameStart, TheLanguageIsTheStoredChoiceElseTheSystemsElseEnglish)
{
    struct Case
    {
        const char* file;    // languageset.ini in the save area, null for none
        const char* system;  // LC_ALL
        const char* language;
        const char* lang;    // global.lang as read
    };
    const Case cases[] = {
        {"nl", "en_GB.UTF-8", "Nederlands", "nl"},
        {"en", "nl_NL.UTF-8", "English", "en"},
        {nullptr, "nl_NL.UTF-8", "Nederlands", "def"},
        {nullptr, "fr_FR.UTF-8", "English", "def"},
        {"EN", "nl_NL.UTF-8", "Nederlands", "EN"},  // case counts: unknown, the system decides
        {"xx", "de_DE.UTF-8", "English", "xx"},
    };
    for (const Case& c : cases) {
        setenv("LC_ALL", c.system, 1);
        GameHarness g;
        if (c.file) g.WriteSave("languageset.ini", std::string("[Language]\r\nid=\"") + c.file + "\"\r\n");
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(1);
        const std::string label = std::string(c.file ? c.file : "none") + " on " + c.system;
        EXPECT_EQ(g.GlobalText("l_languagename"), c.language) << label;
        EXPECT_EQ(g.GlobalText("lang"), c.lang) << label;
        const bool dutch = std::string(c.language) == "Nederlands";
        EXPECT_EQ(g.Caption(), dutch ? "Velocara! van @Quillane - v1.2.0.0" : "Velocara! by @Quillane - v1.2.0.0");
        // The settings table copies the texts of the language loaded.
        const RValue* setting = g.Global("setting");
        const RValue& off = setting->pRefArray->m_pRows[6].m_pItems[3];
        EXPECT_STREQ(RValue_StringPtr(&off), dutch ? "0% (Uit)" : "0% (Off)") << label;
        EXPECT_FALSE(g.ReadSave("languageset.ini").empty() && c.file) << "the choice is only read";
    }
}

TEST_F(GameStart, NumbersInTheSettingsFileKeepAPointUnderADutchLocale)
{
    setenv("LC_ALL", "nl_NL.UTF-8", 1);
    // Where the locale is installed the process takes it, as a careless program would.
    const char* had = std::setlocale(LC_NUMERIC, "nl_NL.UTF-8");
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(1);
    const std::string ini = g.ReadSave("Velocara_Settings.ini");
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(HasEntry(ini, "Setting 1", "value", "1.000000")) << (had ? "nl_NL locale" : "C locale");
    EXPECT_FALSE(Has(ini, ",000000"));
}

TEST_F(GameStart, TheTitleRoomIsDrawn)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(4);
    ASSERT_EQ(g.Room(), rm::rm_title);
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.Pixels(&w, &h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    // The sky colour fills the room; the title sign, the menu's own sprite,
    // floats at the top of its middle.
    EXPECT_EQ(pixels[size_t(5) * size_t(w) + 5] & 0xFFFFFFu, 0xB0A090u);
    EXPECT_NE(pixels[size_t(117) * size_t(w) + 320] & 0xFFFFFFu, 0xB0A090u);
    // title_room.png: the sky colour, the title sign spelling the game's name
    // and the menu under it.
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/title_room.png", VELOCARA_BINARY_DIR,
                             pixels.data(), w, h));
}

}  // namespace
