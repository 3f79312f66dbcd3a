// The tests, score, lives and health, system and replacement actions: the
// answers of the questions and the events and reports the Parts name.
#include "ActionsFixture.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Run/Run_Score.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "support/Golden.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Chunks.h"

#include "host/clock/Clock.h"

#include <filesystem>
#include <fstream>

namespace {

// Event handlers are plain function pointers and cannot capture anything, so they report through
// these file-level counters. The counters outlive a test, which is why the test zeroes them before
// use.
int g_noMoreLives = 0, g_noMoreHealth = 0;
void NoMoreLives(CInstance*, CInstance*) { ++g_noMoreLives; }
void NoMoreHealth(CInstance*, CInstance*) { ++g_noMoreHealth; }

TEST_F(ActionsTest, QuestionsAnswerAsAsked)
{
    EXPECT_EQ(Ask("action_if_dice", {N(1)}), 1);
    EXPECT_EQ(Ask("action_if_dice", {N(0.5)}), 1);
    // The expected count is about 2002. Over 4000 draws the standard deviation is near 32, so a
    // tolerance of 150 leaves almost five deviations before a fair generator fails.
    int hits = 0;
    for (int k = 0; k < 4000; ++k)
        hits += int(Ask("action_if_dice", {N(2)}));
    EXPECT_NEAR(hits, 2000, 150);  // 1001 of every 2000 draws

    EXPECT_EQ(Ask("action_if_mouse", {N(0)}), 1);  // no button held
    EXPECT_EQ(Ask("action_if_mouse", {N(7)}), 1);
    EXPECT_EQ(Ask("action_if_mouse", {N(1)}), 0);

    // The fixture's self is already an instance of `thing`, so two more make three. The count is
    // the left operand: 3 equals 3 (operator 0), 3 is less than 4 (1) and 3 is greater than 2 (2).
    Spawn(thing, 0, 0);
    Spawn(thing, 0, 0);
    EXPECT_EQ(Ask("action_if_number", {N(thing), N(3), N(0)}), 1);
    EXPECT_EQ(Ask("action_if_number", {N(thing), N(4), N(1)}), 1);
    EXPECT_EQ(Ask("action_if_number", {N(thing), N(2), N(2)}), 1);
    EXPECT_EQ(Ask("action_if_number", {N(thing), N(2), N(0)}), 0);

    // Equality of numbers has a tolerance, so a difference of 0.000001 still counts as equal.
    // Strings are ordered, "abc" before "abd". Operator 3 accepts equal values, and operator 4
    // refuses 2 against 3.
    EXPECT_EQ(Ask("action_if_variable", {N(1), N(1.000001), N(0)}), 1);
    EXPECT_EQ(Ask("action_if_variable", {S("abc"), S("abd"), N(1)}), 1);
    EXPECT_EQ(Ask("action_if_variable", {S("abc"), S("abd"), N(2)}), 0);
    EXPECT_EQ(Ask("action_if_variable", {N(2), N(2), N(3)}), 1);
    EXPECT_EQ(Ask("action_if_variable", {N(2), N(3), N(4)}), 0);

    g_GameState.score = 10;
    EXPECT_EQ(Ask("action_if_score", {N(11), N(1)}), 1);
    EXPECT_EQ(Ask("action_if_score", {N(11), N(2)}), 0);
    g_GameState.lives = 2;
    EXPECT_EQ(Ask("action_if_life", {N(2.4), N(0)}), 1);  // read as an integer
    g_GameState.health = 0.5;
    EXPECT_EQ(Ask("action_if_health", {N(0.5), N(7)}), 1);

    // Both axes must fit the grid: x = 100 is a multiple of 10, but y = 105 only fits once the
    // vertical step is 5.
    self->SetPosition(100, 105);
    EXPECT_EQ(Ask("action_if_aligned", {N(10), N(10)}), 0);
    EXPECT_EQ(Ask("action_if_aligned", {N(10), N(5)}), 1);

    // Any value comes back as itself.
    RValue r = Act("action_if", {N(0.25)});
    EXPECT_EQ(r.Kind(), RValueKind::Number);
    EXPECT_EQ(r.val, 0.25);
}

TEST_F(ActionsTest, LivesAndHealthRunTheirEventsOnlyOnTheWayDown)
{
    // The handlers belong to the object, so self, spawned earlier by the fixture, runs them as
    // well as the instance added below. Each triggered event therefore adds 2 to its counter.
    AddEvent(thing, ev_other, 6, NoMoreLives);
    AddEvent(thing, ev_other, 9, NoMoreHealth);
    Spawn(thing, 0, 0);
    g_noMoreLives = g_noMoreHealth = 0;

    Do("action_set_life", {N(0)});  // lives start at -1
    EXPECT_EQ(g_noMoreLives, 0);
    // The event needs a drop from above zero: 1 to 0 runs it, while the later 0 to 0 leaves the
    // counters alone.
    g_GameState.lives = 1;
    Do("action_set_life", {N(0)});
    EXPECT_EQ(g_noMoreLives, 2);  // every instance once
    Do("action_set_life", {N(0)});
    EXPECT_EQ(g_noMoreLives, 2);

    // With the flag on, the argument is added to the current value instead of replacing it. The
    // flag is global and stays set until cleared, so it goes off again right after the call.
    Relative(true);
    Do("action_set_health", {N(-100)});
    Relative(false);
    EXPECT_EQ(g_GameState.health, 0);
    EXPECT_EQ(g_noMoreHealth, 2);

    // The score is a 32-bit integer.
    g_GameState.score = 2147483647;
    // Adding 1 to the largest 32-bit value wraps round to the smallest; it neither stops at the
    // limit nor grows to 2147483648.
    Relative(true);
    Do("action_set_score", {N(1)});
    Relative(false);
    EXPECT_EQ(g_GameState.score, -2147483648.0);
}

TEST_F(ActionsTest, SleepWaitsOnTheEnginesClock)
{
    // The test clock makes the waits exact and measurable. Timing is initialised after the clock
    // is installed, so that it starts from the new source.
    TestClock clock;
    Clock_Install(&clock);
    Timing_Init();
    int64_t before = Timing_Time();
    // The argument is in milliseconds and the clock counts microseconds. The fraction survives:
    // 0.4 ms is 400.
    Do("action_sleep", {N(0.4), N(0)});
    EXPECT_EQ(Timing_Time() - before, 400);
    before = Timing_Time();
    Do("action_sleep", {N(5000), N(0)});
    EXPECT_EQ(Timing_Time() - before, 3000000);  // the sleep's cap
    before = Timing_Time();
    Do("action_sleep", {N(1e12), N(0)});  // held to the 32-bit range, then the cap
    EXPECT_EQ(Timing_Time() - before, 3000000);
    // The clock is a local variable, so it must be uninstalled before the test returns, or the
    // engine would keep a dangling pointer.
    Clock_Install(nullptr);
    Timing_Init();
}

TEST_F(ActionsTest, FullScreenAndCursor)
{
    Do("action_fullscreen", {N(0)});
    EXPECT_TRUE(Display_State.fullscreenWanted);
    Do("action_fullscreen", {N(1)});
    EXPECT_FALSE(Display_State.fullscreenWanted);
    // Asking for the window twice leaves it a window, so 1 sets the state and does not toggle it.
    Do("action_fullscreen", {N(1)});
    EXPECT_FALSE(Display_State.fullscreenWanted);

    Do("action_set_cursor", {N(3), N(0)});
    EXPECT_EQ(g_GameState.cursorSprite, 3);
    EXPECT_EQ(Window_GetCursor(), -1);
    EXPECT_FALSE(Options_Get(OPT_SHOW_CURSOR));
    Do("action_set_cursor", {N(-1), N(1)});
    EXPECT_EQ(Window_GetCursor(), 0);
    EXPECT_TRUE(Options_Get(OPT_SHOW_CURSOR));
}

std::vector<double> g_highscoreBox;
void RecordHighscore(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    for (int k = 0; k < argc; ++k)
        g_highscoreBox.push_back(args[k].val);
}

TEST_F(ActionsTest, HighScoreTableSitsInTheMiddleOfTheRoom)
{
    // The action's drawing call lands in the recorder, which keeps the box. The room is 640 x 480
    // with its centre at (320, 240); 100 to each side gives 220, 140, 420, 340.
    Function_Replace("draw_highscore", RecordHighscore);
    g_highscoreBox.clear();
    Do("action_highscore_show", {N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11)});
    EXPECT_EQ(g_highscoreBox, (std::vector<double>{220, 140, 420, 340}));
}

TEST_F(ActionsTest, ReplacingAResourceChecksItAndTheFileFirst)
{
    // The file exists, so the first refusal can only come from sprite 7. Sprite 0 is the fixture's
    // block, so the second can only come from the path.
    const std::string file = saveFolder + "/strip.png";
    std::ofstream(file) << "not checked here";
    Do("action_replace_sprite", {N(7), S(file.c_str()), N(1)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Trying to replace non-existing resource.");
    Do("action_replace_sprite", {N(0), S("https://example.com/strip.png"), N(1)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "File does not exist.");
    EXPECT_TRUE(g_ActionCalls.empty());

    // The sprite keeps its own flags and origin; the file gives its frames.
    const uint32_t pixels[8] = {0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00,
                                0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00};
    ASSERT_TRUE(Golden_WritePng(file, pixels, 4, 2));
    CSprite* sprite = Sprite_Get(0);
    // The origin (3, 4) lies outside the new 2 x 2 frames, which shows that it is neither reset
    // nor clamped.
    sprite->m_originX = 3;
    sprite->m_originY = 4;
    sprite->m_precise = false;
    sprite->m_transparent = false;
    sprite->m_smooth = true;
    Do("action_replace_sprite", {N(0), S(file.c_str()), N(2)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    // The sprite is looked up again, so the checks do not depend on the old pointer surviving the
    // replacement.
    sprite = Sprite_Get(0);
    EXPECT_EQ(Sprite_GetFrameCount(0), 2);
    EXPECT_EQ(sprite->m_width, 2);
    EXPECT_EQ(sprite->m_originX, 3);
    EXPECT_EQ(sprite->m_originY, 4);
    EXPECT_FALSE(sprite->m_precise);
    EXPECT_FALSE(sprite->m_transparent);
    EXPECT_TRUE(sprite->m_smooth);
}

TEST_F(ActionsTest, ShowVideoChoosesFullScreenAndTheMainWindow)
{
    // The two switches have opposite values in both calls, so swapped arguments would be noticed.
    Do("action_show_video", {S("intro.mp4"), N(1), N(0)});
    EXPECT_TRUE(Splash_Settings.fullScreen);
    EXPECT_FALSE(Splash_Settings.main);
    Do("action_show_video", {S("intro.mp4"), N(0), N(1)});
    EXPECT_FALSE(Splash_Settings.fullScreen);
    EXPECT_TRUE(Splash_Settings.main);
}

TEST_F(ActionsTest, SnapshotAndWebpageReportWhatTheyCannotDo)
{
    Do("action_snapshot", {});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Trying to save screen to empty image file name.");
    Do("action_snapshot", {S("shot.png")});  // into the save area
    EXPECT_TRUE(std::filesystem::exists(saveFolder + "/shot.png"));
    Do("action_webpage", {});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Failed to open the webpage.");
}

CInstance* g_scriptSelf = nullptr;

// Answers 100 times its argument count plus its first argument, and 1000
// more when its fifth is undefined.
RValue& ScrSum(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    g_scriptSelf = self;
    // The count is tested first, so that args[4] is not read when fewer than five values arrive.
    const bool fifthUndefined = argc > 4 && args[4]->Kind() == RValueKind::Undefined;
    result = RValue_Real(argc * 100 + RValue_ToReal(args[0]) + (fifthUndefined ? 1000 : 0));
    return result;
}

TEST_F(ActionsTest, ExecuteScriptGivesTheScriptsAnswer)
{
    // The rows live on the stack while the engine refers to them, so the table is cleared before
    // the test ends.
    CompiledFunctionEntry rows[2] = {{"tsl_Script_scr_sum", nullptr, ScrSum}, {nullptr, nullptr, nullptr}};
    Code_SetCompiledFunctions(rows, 1);
    datawin::DataWin w;
    datawin::AddScripts(w, {{"scr_sum", 0}});
    std::vector<uint8_t> bytes = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(bytes, "SCPT", &where));
    ASSERT_TRUE(Script_LoadChunk(bytes.data() + where.payload, where.length, bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(Script_Get(0)->Compile());

    const int argumentCount = g_ArgumentCount;
    RValue r = Act("action_execute_script", {N(0), N(7), S("text")});  // always five values, the rest undefined
    EXPECT_EQ(r.Kind(), RValueKind::Number);
    // Five values give 500, the first argument adds 7 and the undefined fifth adds 1000.
    EXPECT_EQ(r.val, 1507);
    EXPECT_EQ(g_scriptSelf, self);
    // The script call must put back the global argument count, or the calling code would see the
    // script's count instead of its own.
    EXPECT_EQ(g_ArgumentCount, argumentCount);
    RValue_Free(&r);
    Script_FreeAll();
    Code_SetCompiledFunctions(nullptr, 0);
}

TEST_F(ActionsTest, ExecuteScriptOfNoScriptGivesNothing)
{
    RValue r = Act("action_execute_script", {N(12345), S("a"), S("b")});  // fewer than six: the rest undefined
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
}

}  // namespace
