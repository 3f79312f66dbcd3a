// Conversations: a dialogue string cut into the speech box's pages, the box's
// first-page guard, paging, placement, rise and closing, and the characters
// who speak when the hero releases crouch on them and re-arm 45 steps after.
// The hero is a bare o_hero instance standing on a floor in an empty room.
#include "Game/GameHarness.h"
#include "support/Golden.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Dialogue.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::Real;

const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Var v_dialog("dialog");
const kit::Var v_d("d");
const kit::Var v_df("df");
const kit::Var v_dt("dt");

class Dialogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
        g.RaiseStoryFlags();
        // A quiet room (no menu, no level) and a floor for the hero to stand on.
        GameBuiltin("room_goto", {Real(rm::rm_credits)}, controller);
        g.Frames(1);
        SetAsideCredits();
        controller = GameInstance(obj::o_hevendor);
        ASSERT_EQ(g.Room(), rm::rm_credits);
        for (int i = 0; i < 40; ++i)
            Create(100 + 10 * i, 209, obj::o_platform);
        Create(300, 200, obj::o_hero);
        hero = GameInstance(obj::o_hero);
        ASSERT_NE(hero, nullptr);
    }
    int Create(double x, double y, int object)
    {
        return int(kit::ScriptReal(tsl_Script_instance_create, controller, controller,
                                   {Real(x), Real(y), Real(object)}));
    }
    double Open(double x, double y, const std::string& text)
    {
        return kit::ScriptReal(tsl_Script_scr_opendialog, controller, controller, {Real(x), Real(y), kit::Str(text)});
    }
    CInstance* Box() { return GameInstance(obj::o_dialog); }
    // Lets the hero come to rest on its floor; where it stands then.
    double Settle()
    {
        g.Frames(10);
        return g.InstanceReal(obj::o_hero, "y");
    }
    double BoxVar(const char* name) { return g.InstanceReal(obj::o_dialog, name); }
    void SetGlobal(const char* name, double v)
    {
        kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE), v);
    }
    void SetOn(CInstance* who, const char* name, double v)
    {
        RValue r = RValue_Real(v);
        Variable_SetValue(who, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &r);
    }
    void SetAlarm(CInstance* who, double v)
    {
        RValue r = RValue_Real(v);
        Variable_SetValue(who, Code_Variable_FindOrAddName("alarm"), 0, &r);
    }
    double Alarm(CInstance* who)
    {
        RValue out;
        Variable_GetValue(who, Code_Variable_FindOrAddName("alarm"), 0, &out);
        const double v = RValue_ToReal(&out);
        RValue_Free(&out);
        return v;
    }
    // The pages of the open box: text and flag.
    std::vector<std::pair<std::string, double>> Pages()
    {
        std::vector<std::pair<std::string, double>> out;
        const RValue* table = v_dialog.On(Box());
        for (int r = 0; r < GameHarness::Rows(table); ++r) {
            const RValue& t = table->pRefArray->m_pRows[r].m_pItems[0];
            out.emplace_back(t.Kind() == RValueKind::String ? RValue_StringPtr(&t) : "?",
                             GameHarness::Cell(table, r, 1));
        }
        return out;
    }
    void CloseBox()
    {
        RValue r = GameBuiltin("instance_destroy", {Real(obj::o_dialog)});
        RValue_Free(&r);
        g.Frames(1);
    }
    // One end step of the box with keys.
    void EndStep(DialogKeys keys) { Dialog_EndStep(Box(), Box(), keys); }

    GameHarness g;
    CInstance* controller = nullptr;
    CInstance* hero = nullptr;
};

using PageList = std::vector<std::pair<std::string, double>>;

TEST_F(Dialogue, ADialogueStringIsCutIntoPagesWithTheirSpeakerFlags)
{
    struct Case
    {
        const char* text;
        PageList pages;
    };
    const Case cases[] = {
        {"", {{"", 0}}},
        {"one|two", {{"one", 0}, {"two", 0}}},
        {"one|", {{"one", 0}, {"", 0}}},
        {"a||b", {{"a", 0}, {"", 0}, {"b", 0}}},
        {"&first|second", {{"first", 1}, {"second", 0}}},
        {"a&b&c", {{"ab&c", 1}}},
        {"one\r\ntwo", {{"onetwo", 0}}},
        {"one\ntwo\rthree", {{"onetwothree", 0}}},
        {"a#b|\\#c", {{"a#b", 0}, {"\\#c", 0}}},
        {"Spaceship", {{"Spaceship", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_GT(Open(200, 200, c.text), 0);
        EXPECT_EQ(Pages(), c.pages);
        EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "i"), double(c.pages.size())) << "the caller's i counts the pages";
        CloseBox();
    }
    // The novelty mode swaps ships and space, case exact, bars untouched.
    SetGlobal("fartmode", 1);
    const Case swapped[] = {
        {"Spaceship", {{"Gasfart", 0}}},
        {"SHIP", {{"SHIP", 0}}},
        {"space|ship", {{"gas", 0}, {"fart", 0}}},
    };
    for (const Case& c : swapped) {
        SCOPED_TRACE(c.text);
        Open(200, 200, c.text);
        EXPECT_EQ(Pages(), c.pages);
        CloseBox();
    }
}

TEST_F(Dialogue, OnlyOneBoxOpensAtATime)
{
    const double heroY = Settle();
    const double first = Open(200, 200, "one|two");
    ASSERT_GT(first, 0);
    EXPECT_EQ(BoxVar("altx"), 300);
    EXPECT_EQ(BoxVar("alty"), heroY);
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "controlable"), 0);
    EXPECT_EQ(Open(400, 100, "other"), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 1);
    EXPECT_EQ(Pages(), (PageList{{"one", 0}, {"two", 0}}));
    EXPECT_EQ(BoxVar("xstart"), 200);
}

TEST_F(Dialogue, TheFirstPageIgnoresInputForNineEndSteps)
{
    Open(200, 200, "only page");
    for (int step = 1; step <= 9; ++step) {
        EndStep({false, true, false});
        ASSERT_EQ(g.InstanceCount(obj::o_dialog), 1) << "released at end step " << step;
    }
    SetOn(hero, "stepssincestart", 50);
    EndStep({false, true, false});
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 0) << "released at end step 10 closes it";
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "controlable"), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "stepssincestart"), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "eschold"), 99);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0) << "no room to go to";
}

TEST_F(Dialogue, PagesTurnOnReleaseAndOnPauseHeldOncePerPlacement)
{
    Open(200, 200, "one|two|three|four");
    for (int step = 1; step <= 9; ++step)
        EndStep({});
    EndStep({false, true, false});
    EXPECT_EQ(BoxVar("dialogid"), 1);
    EXPECT_EQ(BoxVar("visible"), 0) << "hidden until placed again";
    EXPECT_EQ(Alarm(Box()), 1);
    // Later pages need no wait, but pause only turns once the page was placed.
    EndStep({false, false, true});
    EXPECT_EQ(BoxVar("dialogid"), 1);
    tsl_Object_o_dialog_Alarm_0(Box(), Box());
    SetAlarm(Box(), -1);
    EXPECT_EQ(BoxVar("visible"), 1);
    EndStep({false, false, true});
    EXPECT_EQ(BoxVar("dialogid"), 2);
    // Holding a key pushes the box down and lights the tail.
    tsl_Object_o_dialog_Alarm_0(Box(), Box());
    SetAlarm(Box(), -1);
    SetOn(Box(), "yoffset", 0);
    SetOn(Box(), "alph", -0.5);
    const double y = BoxVar("y");
    EndStep({true, false, false});
    EXPECT_EQ(BoxVar("y"), y + 5);
    EXPECT_EQ(BoxVar("yoffset"), 5);
    EXPECT_EQ(BoxVar("alph"), 1);
    EndStep({false, true, false});
    EXPECT_EQ(BoxVar("dialogid"), 3);
    EndStep({false, true, false});
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 0) << "the last page closes the box";
}

TEST_F(Dialogue, HoldingPauseRunsThroughTheDialogueInTheGame)
{
    // Driven by the frame loop (placement alarm, then end step, then drawing);
    // after each frame the box gets one more end step with pause held, its
    // age kept as if that were the frame's own end step.
    Open(200, 200, "a|b|c|d|e");
    int firstTurn = -1, closed = -1;
    for (int frame = 1; frame <= 30 && closed < 0; ++frame) {
        g.Frames(1);
        CInstance* box = Box();
        if (box == nullptr || g.InstanceCount(obj::o_dialog) == 0) {
            closed = frame;
            break;
        }
        SetOn(box, "timealive", BoxVar("timealive") - 1);
        Dialog_EndStep(box, box, {false, false, true});
        if (g.InstanceCount(obj::o_dialog) == 0) {
            closed = frame;
            break;
        }
        if (firstTurn < 0 && BoxVar("dialogid") == 1) firstTurn = frame;
    }
    EXPECT_EQ(firstTurn, 10) << "the first page waits for end step 10";
    // A turn sets the placement alarm to 1; it fires in the next step's alarm
    // pass and reads 0 (not yet -1) at that step's end, so pause turns a
    // page every second step: four turns after the first, closing with the last.
    EXPECT_EQ(closed, firstTurn + 8);
}

TEST_F(Dialogue, TheBoxGoesToTheSpeakerOfEachPage)
{
    // The opening character 100 pixels from the view's left edge: the box
    // moves 100 pixels right and its tail stays at the speaker.
    Open(100, 200, "one|&two|three|&four");
    EXPECT_EQ(BoxVar("x"), 200);
    EXPECT_EQ(BoxVar("arrowoffsetx"), -100);
    tsl_Object_o_dialog_Alarm_0(Box(), Box());
    EXPECT_EQ(BoxVar("talker"), 1);
    EXPECT_EQ(BoxVar("x"), 200);
    EXPECT_EQ(BoxVar("arrowoffsetx"), -100);
    EXPECT_EQ(BoxVar("visible"), 1);
    const double expect[][3] = {{2, 300, 0}, {2, 300, 0}, {1, 200, -100}};
    for (const auto& e : expect) {
        SetOn(Box(), "dialogid", BoxVar("dialogid") + 1);
        tsl_Object_o_dialog_Alarm_0(Box(), Box());
        EXPECT_EQ(BoxVar("talker"), e[0]);
        EXPECT_EQ(BoxVar("x"), e[1]);
        EXPECT_EQ(BoxVar("arrowoffsetx"), e[2]);
    }
    CloseBox();
    // A first page flagged "&" belongs to the hero; near the top the box is pushed down.
    const double heroY = Settle();
    Open(300, 12, "&mine");
    tsl_Object_o_dialog_Alarm_0(Box(), Box());
    EXPECT_EQ(BoxVar("talker"), 2);
    EXPECT_EQ(BoxVar("y"), heroY);
    CloseBox();
}

// The box's highest drawn row once it has risen: its top line, with the text
// drawn from there down.
double HighestRow(double y, double h) { return y - h - 16; }

// One box for a speaker at y (relative to the view's top): once risen, its
// highest row is at least 4 pixels below the view's top, and the box is
// pushed down no further than that (left alone where it fits; the first
// page rises 5 pixels).
void ExpectInsideTheView(GameHarness& g, CInstance* controller, double y, const char* page)
{
    const double sep = 30, wdt = 250;
    const double vy = kit::ScriptReal(tsl_Script___view_get, controller, controller, {Real(1), Real(0)});
    kit::ScriptReal(tsl_Script_scr_opendialog, controller, controller, {Real(300), Real(vy + y), kit::Str(page)});
    g.Frames(8);
    ASSERT_NE(GameInstance(obj::o_dialog), nullptr);
    EXPECT_EQ(g.InstanceReal(obj::o_dialog, "yoffset"), 0);
    GameBuiltin("draw_set_font", {Real(fnt::fnt_menu)}, controller);
    const kit::Value text = kit::Call(string_hash_to_newline, controller, controller, {kit::Str(page)});
    const double h = GameBuiltinReal("string_height_ext", {text.Arg(), Real(sep), Real(wdt)}, controller);
    const double top = HighestRow(g.InstanceReal(obj::o_dialog, "y"), h);
    const double unpushed = HighestRow(vy + y - 5, h);
    EXPECT_EQ(top, unpushed < vy + 4 ? vy + 4 : unpushed) << page;
}

// Above the view (the barracks' intercom), at its edge, and where the top line
// alone would have been left 1 to 6 pixels above the view; well below the
// top the box stays where its speaker puts it.
TEST_F(Dialogue, ASpeakerAboveTheViewGetsItsWholeBoxInsideTheView)
{
    ExpectInsideTheView(g, controller, -80,
                        "Attention all trainees! Time to get up-- practice will commence soon!");
}
TEST_F(Dialogue, ASpeakerAtTheViewsTopGetsItsWholeBoxInsideTheView)
{
    ExpectInsideTheView(g, controller, 12, "high up");
}
TEST_F(Dialogue, ABoxWhoseTopLineAloneWouldStandAboveTheViewIsPushedDown)
{
    ExpectInsideTheView(g, controller, 38, "Two lines#of text");
}
TEST_F(Dialogue, ABoxThatFitsStaysWhereItsSpeakerPutsIt)
{
    ExpectInsideTheView(g, controller, 200, "one#two#three");
}

TEST_F(Dialogue, ThePageRisesAndFadesInAndTheFontOptionSetsTheLineSpacing)
{
    Open(300, 200, "hello");
    EXPECT_EQ(BoxVar("offset"), 30);
    g.Frames(1);
    const double placed = BoxVar("y") + 1;  // the first drawing has already lifted it once
    EXPECT_EQ(BoxVar("yoffset"), 4);
    g.Frames(4);
    EXPECT_EQ(BoxVar("yoffset"), 0);
    EXPECT_EQ(BoxVar("y"), placed - 5);
    g.Frames(3);
    EXPECT_EQ(BoxVar("y"), placed - 5) << "risen once, then still";
    CloseBox();
    // Font option 6 spaces the lines 32 pixels apart.
    RValue* setting = kit::GlobalSlot(Code_Variable_FindOrAddName("setting") - VARIABLE_SLOT_BASE);
    kit::Put(kit::At(setting, 1, 2), 6);
    Open(300, 200, "hello");
    EXPECT_EQ(BoxVar("offset"), 32);
}

TEST_F(Dialogue, ClosingWithARoomToGoToStartsTheWipe)
{
    Open(300, 200, "bye");
    SetOn(Box(), "gotoroom", rm::Beginning_Barracks);
    for (int step = 1; step <= 9; ++step)
        EndStep({});
    EndStep({false, true, false});
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "target"), rm::Beginning_Barracks);
}

TEST_F(Dialogue, PermadeathClosesEveryDialogueAtItsFirstPlacement)
{
    SetGlobal("permadeath", 1);
    Open(300, 200, "unseen");
    g.Frames(1);
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "controlable"), 1);
}

// ---- The characters.

class Characters : public Dialogue
{
protected:
    void SetUp() override
    {
        Dialogue::SetUp();
        Create(300, 200, obj::o_person);
        npc = GameInstance(obj::o_person);
        ASSERT_NE(npc, nullptr);
        // The characters' own sprites are the rooms' art; a standing figure gives it a mask here.
        SetOn(npc, "sprite_index", spr::spr_hero_run);
    }
    void Talk(bool released = true) { Npc_Step(npc, npc, [=] { return released; }); }
    std::string FirstPage() { return Pages().empty() ? std::string("?") : Pages()[0].first; }
    CInstance* npc = nullptr;
};

TEST_F(Characters, ReleasingCrouchOnACharacterOpensItsLineAndItReArms45StepsAfterTheBoxCloses)
{
    EXPECT_EQ(g.InstanceReal(obj::o_person, "interactable"), 1);
    EXPECT_EQ(GameHarness().Rows(nullptr), 0);
    Talk(false);
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 0) << "holding crouch does nothing";
    Talk();
    ASSERT_EQ(g.InstanceCount(obj::o_dialog), 1);
    EXPECT_EQ(BoxVar("xstart"), 300);
    EXPECT_EQ(BoxVar("ystart"), 190);
    EXPECT_EQ(FirstPage(), "This dude has no dialog yet. Sorry!");
    EXPECT_EQ(g.InstanceReal(obj::o_person, "interactable"), 0);
    g.Frames(5);
    EXPECT_EQ(Alarm(npc), -1) << "no re-arming while the box is open";
    CloseBox();  // the character's step in this frame sets its alarm
    EXPECT_EQ(Alarm(npc), 45);
    g.Frames(44);
    EXPECT_EQ(g.InstanceReal(obj::o_person, "interactable"), 0);
    g.Frames(1);
    EXPECT_EQ(g.InstanceReal(obj::o_person, "interactable"), 1);
    Talk();
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 1) << "and talks again";
}

TEST_F(Characters, NobodyTalksWhilePausedAwayOrAlreadyTalking)
{
    SetOn(controller, "paused", 1);
    Talk();
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_person, "interactable"), 1);
    SetOn(controller, "paused", 0);
    // Another box open: no new one, yet the character waits for that one to close.
    Open(100, 100, "someone else");
    Talk();
    EXPECT_EQ(FirstPage(), "someone else");
    EXPECT_EQ(g.InstanceReal(obj::o_person, "interactable"), 0);
    CloseBox();
    EXPECT_EQ(Alarm(npc), 45);
    // The hero away from the character: nothing.
    g.Frames(45);
    ASSERT_EQ(g.InstanceReal(obj::o_person, "interactable"), 1);
    SetOn(hero, "x", 600);
    Talk();
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 0);
}

TEST_F(Characters, AStoryFlagSwitchesToTheSecondLine)
{
    const kit::ScopedVar flag("flag");
    EXPECT_EQ(GameHarness::Rows(nullptr), 0);
    // The default second line names flag -1, read when the character was made.
    {
        kit::Value dt = v_dt.Get(npc);
        EXPECT_EQ(dt.Text(), "You activated important event flag -1, and this dude doesn't even have special dialog "
                             "to celebrate it!");
    }
    v_d.Set(npc, kit::Value::Take(kit::Str("plain")));
    v_dt.Set(npc, kit::Value::Take(kit::Str("special")));
    v_df.Set(npc, 3);
    RValue* flags = kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE);
    kit::Put(kit::At(flags, 3), 0);
    Talk();
    EXPECT_EQ(FirstPage(), "plain");
    CloseBox();
    SetOn(npc, "interactable", 1);
    kit::Put(kit::At(flags, 3), 1);
    Talk();
    EXPECT_EQ(FirstPage(), "special");
}

TEST_F(Characters, TheyTalkInTheChosenLanguage)
{
    for (const char* language : {"en", "nl"}) {
        SCOPED_TRACE(language);
        kit::CallScript(tsl_Script_scr_loadlanguage, controller, controller, {kit::Str(language)});
        const RValue* line = kit::GlobalSlot(Code_Variable_FindOrAddName("l_f1") - VARIABLE_SLOT_BASE);
        ASSERT_NE(line, nullptr);
        v_d.Set(npc, kit::Value::Copy(*line));
        SetOn(npc, "interactable", 1);
        Talk();
        const PageList pages = Pages();
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(pages[0].first, std::string(language) == "en" ? "Good morning, trainee! You made it through the briefing room."
                                                                : "Goedemorgen, rekruut! Je bent door de briefingkamer gekomen.");
        CloseBox();
    }
}

TEST_F(Characters, TheyTurnToFaceTheHeroOverTenDrawnSteps)
{
    SetOn(npc, "lookdir", -1);
    SetOn(npc, "drawh", -1);
    SetOn(hero, "x", 310);
    tsl_Object_o_npcparent_Draw_0(npc, npc);
    EXPECT_EQ(g.InstanceReal(obj::o_person, "lookdir"), -1) << "within 20 pixels it keeps its facing";
    SetOn(hero, "x", 320);
    for (int k = 0; k < 9; ++k)
        tsl_Object_o_npcparent_Draw_0(npc, npc);
    EXPECT_LT(g.InstanceReal(obj::o_person, "drawh"), 1);
    tsl_Object_o_npcparent_Draw_0(npc, npc);
    EXPECT_NEAR(g.InstanceReal(obj::o_person, "drawh"), 1, 1e-9);
    tsl_Object_o_npcparent_Draw_0(npc, npc);
    EXPECT_NEAR(g.InstanceReal(obj::o_person, "drawh"), 1, 1e-9) << "and stops there";
    // The prompt bobs over a 40-step cycle.
    EXPECT_EQ(g.InstanceReal(obj::o_person, "arrowy"), 12);

    // The intercom never turns.
    Create(300, 200, obj::o_npcintercom);
    CInstance* intercom = GameInstance(obj::o_npcintercom);
    g.Frames(1);
    EXPECT_EQ(g.InstanceReal(obj::o_npcintercom, "locklook"), 1);
    SetOn(hero, "x", 100);
    for (int k = 0; k < 12; ++k)
        tsl_Object_o_npcparent_Draw_0(intercom, intercom);
    EXPECT_EQ(g.InstanceReal(obj::o_npcintercom, "lookdir"), 1);
    EXPECT_NEAR(g.InstanceReal(obj::o_npcintercom, "drawh"), 1, 1e-9);
}

}  // namespace

namespace {

TEST_F(Dialogue, ASpeechBoxIsDrawnAboveItsSpeaker)
{
    // Placed one step after opening, then risen and faded in over five steps;
    // the tail's highlight blinks on a 40-step cycle.
    Open(320, 250, "Good morning! The briefing room is just ahead.#Second line");
    g.Frames(8);
    EXPECT_EQ(BoxVar("yoffset"), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    const int x0 = 150, y0 = 90, cw = 340, ch = 170;
    std::vector<uint32_t> crop(size_t(cw) * ch);
    for (int yy = 0; yy < ch; ++yy)
        for (int xx = 0; xx < cw; ++xx)
            crop[size_t(yy) * cw + xx] = pixels[size_t(y0 + yy) * size_t(w) + size_t(x0 + xx)];
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/speech_box.png", VELOCARA_BINARY_DIR,
                             crop.data(), cw, ch));
}

TEST_F(Dialogue, ASpeechBoxForASpeakerAboveTheViewIsDrawnWholeAtItsTop)
{
    // The barracks' intercom: four lines for a speaker 100 pixels above the view.
    const double vy = kit::ScriptReal(tsl_Script___view_get, controller, controller, {Real(1), Real(0)});
    Open(320, vy - 100, "Attention all trainees!#Time to get up--#practice will#commence soon!");
    g.Frames(8);
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    const int x0 = 150, cw = 340, ch = 150;
    std::vector<uint32_t> crop(size_t(cw) * ch);
    for (int yy = 0; yy < ch; ++yy)
        for (int xx = 0; xx < cw; ++xx)
            crop[size_t(yy) * cw + xx] = pixels[size_t(yy) * size_t(w) + size_t(x0 + xx)];
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/speech_box_top.png", VELOCARA_BINARY_DIR,
                             crop.data(), cw, ch));
}

}  // namespace
