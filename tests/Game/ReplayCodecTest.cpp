// Replays as text: the encoder's letters, digits and merges, the decoder's
// expansion and its arithmetic on any character, the length of a text, a
// round trip of random replays, and the start of a replay.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "host/window/Window.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using kit::Real;
using kit::Str;
using Rows = std::vector<std::vector<int>>;

// Runs the replay scripts inside a started game, with the o_hevendor instance as self and other. A
// replay is a table with one row per step and five cells per row: left is cell 0, right 1, jump 2
// and restart 4, each 1 while held.
class GameReplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test calls a
        // script with a null controller.
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
    }

    // Builds the game's array cell by cell from an undefined value. With no rows nothing is
    // written, so the table stays undefined, and the encoder must turn that into an empty text.
    kit::Value Table(const Rows& rows)
    {
        kit::Value t;
        *t.Ptr() = RValue_Undefined();
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                kit::Put(kit::At(t.Ptr(), int(r), int(c)), rows[r][c]);
        return t;
    }
    // The script hands its text over through the clipboard and not as its result, so the text is
    // read back from the host window. Each call replaces what the clipboard held.
    std::string Encode(const kit::Value& table)
    {
        kit::Value r = kit::CallScript(tsl_Script_scr_replaytostring, controller, controller, {table.Arg()});
        EXPECT_EQ(r.Real(), 0) << "the script's result stays 0";
        return host::Window_Host().GetClipboardText();
    }
    std::string Encode(const Rows& rows) { return Encode(Table(rows)); }
    Rows Decode(const std::string& text)
    {
        kit::Value t = kit::CallScript(tsl_Script_scr_stringtoreplay, controller, controller, {Str(text)});
        Rows rows;
        for (int r = 0; r < GameHarness::Rows(t.Ptr()); ++r) {
            std::vector<int> row;
            // Each row is read at its own length, not padded to five cells, so a short row stays
            // visible to the caller.
            for (int c = 0; c < GameHarness::RowLength(t.Ptr(), r); ++c)
                row.push_back(int(GameHarness::Cell(t.Ptr(), r, c)));
            rows.push_back(row);
        }
        return rows;
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

const std::vector<int> kIdle = {0, 0, 0, 0, 0};
const std::vector<int> kRight = {0, 1, 0, 0, 0};
const std::vector<int> kAll = {1, 1, 1, 1, 1};

TEST_F(GameReplay, TheEncoderWritesOneCharacterPerStepAndMergesPairsOfLetters)
{
    struct Case
    {
        Rows rows;
        std::string text;
    };
    // A step's value is 31 minus the weights of its held cells, which are 1, 2, 4, 8 and 16 from
    // left to restart. Values 0 to 9 are written as digits, 10 to 31 as a to v: idle is 31, "v",
    // and right is 31 - 2 = 29, "t". Two equal letters in a row merge into one capital, so five
    // idle steps give "VVv". Digits have no capital, so "000" stays as it is.
    const Case cases[] = {
        {{kIdle, kIdle, kIdle, kIdle, kIdle}, "VVv"},
        {{kRight, kRight, kRight, kIdle, kIdle}, "TtV"},
        {{kAll, kAll, kAll}, "000"},
        {{kIdle, kIdle, kIdle, kIdle}, "VV"},
        {{kIdle}, "v"},
        {{{1, 0, 0, 0, 0}}, "u"},             // left: 31 - 1
        {{{0, 0, 1, 0, 0}, {0, 0, 0, 0, 1}}, "rf"},  // jump 27, restart 15
        {{{1, 1, 1, 1, 0}}, "g"},             // all but restart: 16
        {{{0, 1, 1, 1, 1}}, "1"},             // 31 - 30
        {{kIdle, kRight, kIdle}, "vtv"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.rows), c.text) << c.text;
}

TEST_F(GameReplay, TheEmptyTextDecodesToOneShortRowThatEncodesAsOneIdleStep)
{
    const Rows empty = Decode("");
    ASSERT_EQ(empty.size(), 1u);
    ASSERT_EQ(empty[0].size(), 1u);
    EXPECT_EQ(empty[0][0], 0);
    // Its missing cells are read as actions not held, never as cells that do not exist.
    kit::Value t = kit::CallScript(tsl_Script_scr_stringtoreplay, controller, controller, {Str("")});
    EXPECT_EQ(Encode(t), "v");
    // The length is one less than the steps the characters stand for, divided by the speed. The
    // empty text has no characters, so it gives (0 - 1) / 30, although it decodes to one row.
    EXPECT_NEAR(kit::ScriptReal(tsl_Script_scr_stringreplaylength, controller, controller, {Str(""), Real(30)}),
                -1.0 / 30, 1e-12);
}

TEST_F(GameReplay, TheDecoderExpandsCapitalsAndTakesAnyCharacterByTheSameArithmetic)
{
    EXPECT_EQ(Decode("VVv"), Rows(5, kIdle));
    EXPECT_EQ(Decode("TtV"), (Rows{kRight, kRight, kRight, kIdle, kIdle}));
    EXPECT_EQ(Decode("000"), Rows(3, kAll));
    EXPECT_EQ(Decode("a"), (Rows{{1, 0, 1, 0, 1}})) << "a is 10: 21 = 16 + 4 + 1";
    EXPECT_EQ(Decode("T"), Decode("tt"));
    // Beyond the alphabet: W expands to two of value 32, nothing held; "/"
    // is below "0" and holds all five.
    EXPECT_EQ(Decode("W"), Rows(2, kIdle));
    EXPECT_EQ(Decode("/"), Rows(1, kAll));
    EXPECT_EQ(Decode("~").size(), 1u);
    // "VVv" stands for 2 + 2 + 1 = 5 steps, hence 4 / 30; "Tt" stands for 3, hence 2 / 2 at speed
    // 2.
    EXPECT_EQ(kit::ScriptReal(tsl_Script_scr_stringreplaylength, controller, controller, {Str("VVv"), Real(30)}),
              4.0 / 30);
    EXPECT_EQ(kit::ScriptReal(tsl_Script_scr_stringreplaylength, controller, controller, {Str("Tt"), Real(2)}), 1.0);
}

TEST_F(GameReplay, RandomReplaysComeBackFromTheirTextCellForCell)
{
    // The fixed seed repeats the same replays on each run, so a failing text can be reproduced.
    std::mt19937 random(42);
    for (int trial = 0; trial < 60; ++trial) {
        const int length = 1 + int(random() % 200);
        // Long idle and held runs as well as noise, so merges of every length occur.
        const bool runs = trial % 2 == 0;
        Rows rows;
        std::vector<int> current = kIdle;
        for (int r = 0; r < length; ++r) {
            // Even trials redraw the held cells about once in six steps and otherwise repeat the
            // row, which gives runs to merge; odd trials redraw at every step. Each cell is held
            // one time in three.
            if (!runs || random() % 6 == 0)
                for (int& cell : current)
                    cell = int(random() % 3 == 0);
            rows.push_back(current);
        }
        const std::string text = Encode(rows);
        ASSERT_EQ(Decode(text), rows) << text;
        // No letter after v or V may appear, as 31 is the highest value of a step.
        for (char ch : text)
            ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'v') || (ch >= 'A' && ch <= 'V')) << text;
    }
}

TEST_F(GameReplay, StartingAReplayWithoutAHeroMeasuresItAtTheHerosStartingSpeed)
{
    ASSERT_EQ(g.InstanceCount(obj::o_hero), 0);
    // Starts from a value other than 12, so the check below shows that the script sets it.
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("easysize") - VARIABLE_SLOT_BASE), 20);
    kit::CallScript(tsl_Script_scr_startreplay, controller, controller, {Real(3), Str("VVvT"), Str("Watch")});
    EXPECT_EQ(g.GlobalReal("difficulty"), 3);
    EXPECT_EQ(g.GlobalReal("playmode"), 2);
    // "VVvT" expands to 2 + 2 + 1 + 2 = 7 rows.
    EXPECT_EQ(GameHarness::Rows(g.Global("replay")), 7);
    const double prevhigh = g.GlobalReal("prevhigh");
    EXPECT_TRUE(std::isfinite(prevhigh));
    // The time here is one more than the rows over 30, (7 + 1) / 30, unlike the text length
    // script, which takes one less.
    EXPECT_DOUBLE_EQ(prevhigh, 8.0 / 30);
    EXPECT_EQ(g.GlobalReal("easysize"), 12);
    EXPECT_EQ(g.GlobalText("messagestring"), "Watch");
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "complete"), 1);

    // An array is used as it is.
    kit::Value rows = Table(Rows{kRight, kRight});
    kit::CallScript(tsl_Script_scr_startreplay, controller, controller, {Real(1), rows.Arg(), Str("")});
    // Compares the array pointers, so a copy with equal cells would fail.
    EXPECT_EQ(g.Global("replay")->pRefArray, (*rows).pRefArray);
    EXPECT_DOUBLE_EQ(g.GlobalReal("prevhigh"), 3.0 / 30);
    g.Frames(2);
    EXPECT_EQ(g.Room(), rm::rm_title) << "the room restarted";
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace
