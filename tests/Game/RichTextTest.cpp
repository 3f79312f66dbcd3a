// The rich-text box: its markup parsed into character and action records and
// laid out in word-wrapped lines, its typing (speed, instant runs, actions,
// skip) step by step, the box made by the instant-text script, and a box
// drawn mid-typing.
#include "Game/GameHarness.h"
#include "support/Golden.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/RichText.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using kit::Real;

// ---- The markup alone, with stand-in measures: every character 10 pixels
// wide ("W" 30), fonts and assets by a small table, numbers by strtod.

richtext::Hooks FakeHooks(std::vector<double>* fontsMeasured = nullptr)
{
    richtext::Hooks h;
    h.color = [](const std::string& name) { return richtext::ColorOf(name); };
    h.asset = [](const std::string& name) {
        static const std::map<std::string, double> assets{{"fnt_small", 3}, {"snd_jump", 4}, {"bg_stars", 7}};
        auto it = assets.find(name);
        return it == assets.end() ? -1.0 : it->second;
    };
    h.number = [](const std::string& value) { return std::strtod(value.c_str(), nullptr); };
    h.width = [fontsMeasured](double font, const std::string& ch) {
        if (fontsMeasured) fontsMeasured->push_back(font);
        return ch == "W" ? 30.0 : 10.0;
    };
    return h;
}

struct Parsed
{
    richtext::Result r;
    std::string Text() const
    {
        std::string s;
        for (const auto& c : r.chars)
            s += c.ch.empty() ? std::string("~") : c.ch;
        return s;
    }
};

Parsed ParseOnly(const std::string& text, int base = 0)
{
    Parsed p;
    richtext::Parse(text, richtext::Defaults{2, 0, 1, 1}, FakeHooks(), base, p.r);
    return p;
}

struct TagCase
{
    const char* text;
    const char* shown;     // the recorded characters
    int index;             // a record to look at
    double font, color, speed, alpha;
};

TEST(RichTextMarkup, EveryTagSetsTheFormattingOfTheCharactersItCovers)
{
    const TagCase cases[] = {
        {"plain", "plain", 0, 2, 0, 1, 1},
        {"[color=red]Hi[/color]!", "Hi!", 1, 2, 0x0000FF, 1, 1},
        {"[color=red]Hi[/color]!", "Hi!", 2, 2, 0, 1, 1},
        {"[color=c_orange]o", "o", 0, 2, 0x40A0FF, 1, 1},
        {"[color=Orange]o", "o", 0, 2, 255, 1, 1},
        {"[font=fnt_small]f", "f", 0, 3, 0, 1, 1},
        {"[font=nosuchfont]x", "x", 0, -1, 0, 1, 1},
        {"[speed=0.5]s", "s", 0, 2, 0, 0.5, 1},
        {"[alpha=0.25]a", "a", 0, 2, 0, 1, 0.25},
        {"[b]A[/color]B", "AB", 1, 0, 0, 1, 1},
        {"[24]x", "x", 0, 0, 0, 1, 1},
        {"[12]x[/12]y", "xy", 0, 3, 0, 1, 1},
        {"[12]x[/12]y", "xy", 1, 2, 0, 1, 1},
        {"[instant]ab[/speed]c", "abc", 1, 2, 0, -1, 1},
        {"[instant]ab[/speed]c", "abc", 2, 2, 0, 1, 1},
        {"[speed=3]a[/instant]b", "ab", 1, 2, 0, 1, 1},
        // Nesting: each closing form restores what its own kind saved last.
        {"[color=red][color=blue]a[/color]b[/color]c", "abc", 0, 2, 0xFF0000, 1, 1},
        {"[color=red][color=blue]a[/color]b[/color]c", "abc", 1, 2, 0x0000FF, 1, 1},
        {"[color=red][color=blue]a[/color]b[/color]c", "abc", 2, 2, 0, 1, 1},
        {"[b][12]a[/font]b[/24]c", "abc", 1, 0, 0, 1, 1},
        {"[b][12]a[/font]b[/24]c", "abc", 2, 2, 0, 1, 1},
        {"[alpha=0.5][alpha=0.2]a[/alpha]b", "ab", 1, 2, 0, 1, 0.5},
        {"[/alpha][/speed][/font][/color]z", "z", 0, 2, 0, 1, 1},
        // A tag left open lasts to the end.
        {"[color=lime]abc", "abc", 2, 2, 0x00FF00, 1, 1},
        // Unknown, misplaced and empty tags do nothing.
        {"[wobble]x", "x", 0, 2, 0, 1, 1},
        {"[Color=red]x", "x", 0, 2, 0, 1, 1},
        {"[color]x", "x", 0, 2, 0, 1, 1},
        {"[b=1]x", "x", 0, 2, 0, 1, 1},
        {"[]x", "x", 0, 2, 0, 1, 1},
        // An unclosed "[" is dropped and the rest is plain; a lone "]" is a character.
        {"a[b", "ab", 1, 2, 0, 1, 1},
        {"a[color=red", "acolor=red", 1, 2, 0, 1, 1},
        {"a]b", "a]b", 1, 2, 0, 1, 1},
        // A value may itself hold "=".
        {"[color=red=1]x", "x", 0, 2, 255, 1, 1},
        // Multi-byte characters are one record each.
        {"[color=blue]\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 2, 2, 0xFF0000, 1, 1},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = ParseOnly(c.text);
        EXPECT_EQ(p.Text(), c.shown);
        ASSERT_LT(size_t(c.index), p.r.chars.size());
        const richtext::Char& ch = p.r.chars[size_t(c.index)];
        EXPECT_EQ(ch.font, c.font);
        EXPECT_EQ(ch.color, c.color);
        EXPECT_EQ(ch.speed, c.speed);
        EXPECT_EQ(ch.alpha, c.alpha);
        EXPECT_TRUE(p.r.actions.empty());
        EXPECT_EQ(p.r.skipat, -1);
    }
}

TEST(RichTextMarkup, TagsAtTheEndOrAloneRecordNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"[b]", ""}, {"[color=red][/color]", ""}, {"ab[b]", "ab"}, {"ab[", "ab"},
        {"ab[/color]", "ab"}, {"[instant][skip", "skip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Parsed p = ParseOnly(c.first);
        EXPECT_EQ(p.Text(), c.second);
        EXPECT_EQ(p.r.skipat, -1);
    }
}

TEST(RichTextMarkup, SkipTagsAndActionsAreTimedToTheRecordsThatFollow)
{
    Parsed p = ParseOnly("ab[skip]cd");
    EXPECT_EQ(p.Text(), "ab cd");
    EXPECT_EQ(p.r.skipat, 2);
    EXPECT_EQ(ParseOnly("ab[next]cd").r.skipat, 2);
    EXPECT_EQ(ParseOnly("a[skip]b[next]c").r.skipat, 3) << "the later skip tag wins";
    // A skip's space takes the formatting in force.
    p = ParseOnly("[color=red]a[skip]");
    EXPECT_EQ(p.r.chars.at(1).color, 255);

    p = ParseOnly("ab[sound=snd_jump]cd[background=bg_stars][music=none][sprite=x]");
    ASSERT_EQ(p.r.actions.size(), 4u);
    EXPECT_EQ(p.r.actions[0].start, 3);
    EXPECT_EQ(p.r.actions[0].type, "sound");
    EXPECT_EQ(p.r.actions[0].value, 4);
    EXPECT_EQ(p.r.actions[1].start, 5);
    EXPECT_EQ(p.r.actions[1].type, "background");
    EXPECT_EQ(p.r.actions[1].value, 7);
    EXPECT_EQ(p.r.actions[2].value, -1) << "an unknown asset is recorded as -1";
    EXPECT_EQ(p.Text(), "abcd");
    // A second parse counts on from the records already there.
    p = ParseOnly("x[skip][sound=snd_jump]y", 10);
    EXPECT_EQ(p.r.skipat, 11);
    EXPECT_EQ(p.r.actions.at(0).start, 13);
}

struct Placed
{
    std::string ch;
    double x, y;
};

std::vector<richtext::Char> Lay(const std::string& text, double maxwidth, std::vector<double>* fonts = nullptr)
{
    richtext::Result r;
    richtext::Parse(text, richtext::Defaults{2, 0, 1, 1}, FakeHooks(), 0, r);
    double font = 9;
    int last = -1;
    richtext::Layout(r.chars, maxwidth, 24, FakeHooks(fonts), font, last);
    return r.chars;
}

TEST(RichTextLayout, WordsWrapAtTheBoxWidth)
{
    // "ab cd": 20 + space 10 + 20; the word wraps once the line would reach the
    // width (at 50, not at 51); the space ending "ab" counts, that ending the
    // word tested does not ("ab cd ef" fits 60 up to "cd").
    struct Case
    {
        const char* text;
        double maxwidth;
        std::vector<Placed> expect;  // characters whose place is checked
    };
    const Case cases[] = {
        {"ab cd", 100, {{"a", 0, 0}, {"b", 10, 0}, {" ", 0, 0}, {"c", 30, 0}, {"d", 40, 0}}},
        {"ab cd", 51, {{"c", 30, 0}}},
        {"ab cd", 50, {{"c", 0, 24}, {"d", 10, 24}}},
        {"ab cd ef", 61, {{"c", 30, 0}, {"e", 0, 24}}},
        // A forced break: the next line starts empty.
        {"ab#cd", 100, {{"a", 0, 0}, {"b", 10, 0}, {"#", 0, 0}, {"c", 0, 24}, {"d", 10, 24}}},
        {"ab##cd", 100, {{"c", 0, 48}}},
        // A word wider than the box starts a line of its own and runs past the edge.
        {"a WWWWW b", 60, {{"a", 0, 0}, {"W", 0, 24}, {"b", 0, 48}}},
        // The first word alone at least as wide as the box: the first line stays empty.
        {"WW", 60, {{"W", 0, 24}}},
        {"WW", 61, {{"W", 0, 0}}},
        // Two spaces advance by two space widths.
        {"a  b", 100, {{"b", 30, 0}}},
        // A backslash costs a record but no room.
        {"a\\b", 100, {{"a", 0, 0}, {"~", 0, 0}, {"b", 10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.maxwidth));
        const std::vector<richtext::Char> chars = Lay(c.text, c.maxwidth);
        std::vector<bool> used(chars.size(), false);
        for (const Placed& e : c.expect) {
            bool found = false;
            for (size_t k = 0; k < chars.size() && !found; ++k) {
                const std::string shown = chars[k].ch.empty() ? "~" : chars[k].ch;
                if (used[k] || shown != e.ch) continue;
                used[k] = found = true;
                EXPECT_EQ(chars[k].x, e.x) << e.ch;
                EXPECT_EQ(chars[k].y, e.y) << e.ch;
            }
            EXPECT_TRUE(found) << e.ch;
        }
    }
}

TEST(RichTextLayout, ASpaceIsMeasuredInTheFontLastUsed)
{
    std::vector<double> fonts;
    Lay("[12]a[/12] b", 100, &fonts);
    // a measured in font 3, placed in font 3, then the space in font 3 too.
    ASSERT_GE(fonts.size(), 3u);
    EXPECT_EQ(fonts[0], 3);
    EXPECT_EQ(fonts[1], 3);
    EXPECT_EQ(fonts[2], 3);
}

TEST(RichTextScripts, ColourNamesMatchExactly)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    CInstance* controller = GameInstance(obj::o_hevendor);
    const std::pair<const char*, double> cases[] = {
        {"orange", 4235519}, {"c_orange", 4235519}, {"Orange", 255},  {"", 255},          {" red", 255},
        {"c_Red", 255},      {"silver", 12632256},  {"ltgray", 12632256}, {"aqua", 16776960}, {"c_yellow", 65535},
        {"black", 0},        {"c_navy", 8388608},   {"l ime", 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::ScriptReal(tsl_Script_string_to_color, controller, controller, {kit::Str(c.first)}), c.second)
            << c.first;
    EXPECT_EQ(kit::ScriptReal(tsl_Script_string_to_color, controller, controller, {Real(3)}), 255);
    EXPECT_EQ(kit::ScriptReal(tsl_Script_macros, controller, controller, {}), 0);
}

// ---- The box in the running game.

const kit::Var v_text("text");
const kit::Var v_charlist("charlist");
const kit::Var v_actionlist("actionlist");

class RichTextBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
    }
    // A box at (x, y) given text and parsed, as the instant-text script does (without "[instant]").
    CInstance* Box(const std::string& text, double x = 0, double y = 0)
    {
        kit::Value id = kit::CallScript(tsl_Script_instance_create, controller, controller,
                                        {Real(x), Real(y), Real(obj::obj_textbox)});
        v_text.SetOn(int(id.Real()), kit::Value::Take(kit::Str(text)));
        CInstance* box = nullptr;
        CInstance* self = controller;
        CInstance* other = controller;
        for (kit::With w(self, other, int(id.Real())); w.Next();) {
            box = self;
            tsl_Object_obj_textbox_Other_10(self, other);
        }
        return box;
    }
    // Removes every box (gone from the room at the next frame's draw phase).
    void DestroyBoxes()
    {
        RValue r = GameBuiltin("instance_destroy", {Real(obj::obj_textbox)});
        RValue_Free(&r);
        g.Frames(1);
    }
    double Var(const char* name) { return g.InstanceReal(obj::obj_textbox, name); }
    std::string Char(CInstance* box, int row)
    {
        const RValue* list = v_charlist.On(box);
        if (list == nullptr || list->Kind() != RValueKind::Array || row >= list->pRefArray->m_rowCount) return "?";
        const RValue& v = list->pRefArray->m_pRows[row].m_pItems[6];
        return v.Kind() == RValueKind::String ? RValue_StringPtr(&v) : "?";
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(RichTextBox, TheCreationHandlerSetsItsDefaults)
{
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::obj_textbox)});
    EXPECT_EQ(Var("default_font"), 2);
    EXPECT_EQ(Var("default_textspeed"), 1);
    EXPECT_EQ(Var("maxwidth"), 640 - 140);
    EXPECT_EQ(Var("lineheight"), 24);
    EXPECT_EQ(Var("state"), 0);
    EXPECT_EQ(Var("skipat"), -1);
    EXPECT_EQ(Var("val_char"), 6);
    EXPECT_EQ(Var("val_value"), 2);
    g.Frames(3);
    EXPECT_EQ(Var("state"), 0) << "a box never parsed does nothing";
}

TEST_F(RichTextBox, TypesOneCharacterPerStepAtTheDefaultSpeed)
{
    CInstance* box = Box("Hello");
    EXPECT_EQ(Var("chars"), 5);
    EXPECT_EQ(Var("state"), 1);
    EXPECT_EQ(Char(box, 0), "H");
    for (int step = 1; step <= 5; ++step) {
        g.Frames(1);
        EXPECT_EQ(Var("pointer"), step);
    }
    EXPECT_EQ(Var("state"), 2);
    g.Frames(2);
    EXPECT_EQ(Var("pointer"), 5);
}

TEST_F(RichTextBox, FractionalAndFastSpeedsAndAStop)
{
    struct Case
    {
        const char* text;
        std::vector<double> pointers;  // after each step
        double finalState;
    };
    const Case cases[] = {
        {"[speed=0.5]abc", {0, 1, 1, 2, 2, 3}, 2},
        {"[speed=2]abcde", {2, 4, 5}, 2},
        {"ab[speed=0]cd", {1, 2, 2, 2, 2}, 1},
        {"[instant]abc[/instant]de", {4, 5}, 2},
        {"[instant]abcdef", {6, 6}, 2},
        // A speed far beyond the text ends it in one step (no counting to the speed).
        {"[speed=1e300]abc", {3}, 2},
        {"[speed=-2]abc", {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CInstance* box = Box(c.text);
        ASSERT_NE(box, nullptr);
        for (double expected : c.pointers) {
            g.Frames(1);
            EXPECT_EQ(Var("pointer"), expected);
        }
        EXPECT_EQ(Var("state"), c.finalState);
        DestroyBoxes();
    }
}

TEST_F(RichTextBox, ASkipTagEndsTheBoxInTheStepThatReachesIt)
{
    Box("abcde[skip]f");
    EXPECT_EQ(Var("skipat"), 5);
    g.Frames(4);
    EXPECT_EQ(g.InstanceCount(obj::obj_textbox), 1);
    g.Frames(1);
    EXPECT_EQ(g.InstanceCount(obj::obj_textbox), 0) << "gone in the step its fifth character appears";
    // With "[instant]" it never lives past its first step.
    EXPECT_NE(kit::ScriptReal(tsl_Script_instant_textbox, controller, controller, {kit::Str("ab[next]cd")}), 0);
    EXPECT_EQ(g.InstanceCount(obj::obj_textbox), 1);
    g.Frames(1);
    EXPECT_EQ(g.InstanceCount(obj::obj_textbox), 0);
}

TEST_F(RichTextBox, ABackgroundActionFiresWhenItsCharacterIsReached)
{
    // Background 0's image is set when the pointer reaches the action's start.
    Box("[background=spr_wipe]ab");
    ASSERT_EQ(Var("actions"), 1);
    const double before = kit::ScriptReal(tsl_Script___background_get, controller, controller, {Real(2), Real(0)});
    EXPECT_NE(before, spr::spr_wipe);
    g.Frames(1);
    EXPECT_EQ(kit::ScriptReal(tsl_Script___background_get, controller, controller, {Real(2), Real(0)}), spr::spr_wipe);
}

TEST_F(RichTextBox, AnInstantTextBoxShowsEverythingInItsFirstStep)
{
    EXPECT_EQ(kit::ScriptReal(tsl_Script_instant_textbox, controller, controller, {kit::Str("")}), 0);
    EXPECT_EQ(g.InstanceCount(obj::obj_textbox), 0);

    const double id = kit::ScriptReal(tsl_Script_instant_textbox, controller, controller,
                                      {kit::Str("A [b]bold[/b] Spaceship#next line")});
    EXPECT_GT(id, 0);
    EXPECT_EQ(Var("state"), 1);
    CInstance* box = GameInstance(obj::obj_textbox);
    EXPECT_EQ(Char(box, 2), "b");
    EXPECT_EQ(Char(box, 7), "S");
    g.Frames(1);
    EXPECT_EQ(Var("pointer"), Var("chars"));
    EXPECT_EQ(Var("state"), 2);

    // The novelty mode rewrites ships and space, case exact.
    DestroyBoxes();
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("fartmode") - VARIABLE_SLOT_BASE), 1);
    const std::pair<const char*, const char*> swaps[] = {
        {"Spaceship", "Gasfart"}, {"SPACESHIP", "SPACESHIP"}, {"spaceships", "gasfarts"}};
    for (const auto& s : swaps) {
        kit::ScriptReal(tsl_Script_instant_textbox, controller, controller, {kit::Str(s.first)});
        box = GameInstance(obj::obj_textbox);
        std::string shown;
        for (int k = 0; k < int(Var("chars")); ++k)
            shown += Char(box, k);
        EXPECT_EQ(shown, s.second);
        DestroyBoxes();
    }
    // A text of tags only: no characters, finished in the first step.
    kit::ScriptReal(tsl_Script_instant_textbox, controller, controller, {kit::Str("[b][/b]")});
    EXPECT_EQ(Var("chars"), 0);
    g.Frames(1);
    EXPECT_EQ(Var("state"), 2);
}

TEST_F(RichTextBox, TheCreditsScrollItAndConfirmHeldSpeedsThatUp)
{
    Box("x", 100, 200);
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_credits)});
    g.Frames(4);
    EXPECT_EQ(Var("y"), 199);
}

TEST_F(RichTextBox, ABoxMidTypingIsDrawnInItsColours)
{
    // Drawn only while the credits exist (or on the pause menu of a level),
    // here in an empty room.
    GameBuiltin("room_goto", {Real(rm::rm_credits)}, controller);
    g.Frames(1);
    SetAsideCredits();
    controller = GameInstance(obj::o_hevendor);
    Box("Plain [color=red]red[/color] [color=aqua][b]Aqua[/b][/color] and [color=yellow]yellow "
        "words[/color] wrap#[12]Small[/12] [alpha=0.5]half[/alpha] end", 40, 40);
    g.Frames(2);
    int w = 0, h = 0;
    std::vector<uint32_t> before = g.Pixels(&w, &h);
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_credits)});
    // Typing goes on one character per step; the credits lift the box a
    // quarter pixel per step (rounded when drawn).
    g.Frames(30);
    EXPECT_EQ(Var("pointer"), 32);
    std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    const int cw = 320, ch = 120;
    std::vector<uint32_t> crop(size_t(cw) * ch);
    for (int yy = 0; yy < ch; ++yy)
        for (int xx = 0; xx < cw; ++xx)
            crop[size_t(yy) * cw + xx] = pixels[size_t(yy) * size_t(w) + size_t(xx)];
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/textbox_typing.png", VELOCARA_BINARY_DIR,
                             crop.data(), cw, ch));
}

TEST_F(RichTextBox, LettersOfAProportionalFontStandAsTheEngineSpacesThem)
{
    // The small font ("[12]", font 3) is proportional. One box lays out a word
    // letter by letter; the other holds the same word as its single record,
    // drawn by the engine as one line from the same left end. The two must
    // draw alike: each letter fills its own advance, with no overlap or gap
    // left by letters of other widths.
    GameBuiltin("room_goto", {Real(rm::rm_credits)}, controller);
    g.Frames(1);
    SetAsideCredits();
    controller = GameInstance(obj::o_hevendor);
    const std::string word = "Aminimalistic@Quillane";
    CInstance* letters = Box("[instant][12]" + word, 40, 60);
    CInstance* line = Box("[instant][12]x", 40, 100);
    ASSERT_NE(letters, nullptr);
    ASSERT_NE(line, nullptr);
    kit::Put(kit::At(v_charlist.On(line), 0, 6), word.c_str());
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_credits)});
    g.Frames(2);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = g.Pixels(&w, &h);
    ASSERT_GE(w, 240);
    ASSERT_GE(h, 110);
    // Both boxes rise alike with the credits; each line stands above its y.
    int ink = 0, differ = 0;
    for (int yy = 0; yy < 30; ++yy)
        for (int xx = 20; xx < 240; ++xx) {
            const uint32_t a = pixels[size_t(60 - 30 + yy) * size_t(w) + size_t(xx)];
            const uint32_t b = pixels[size_t(100 - 30 + yy) * size_t(w) + size_t(xx)];
            if (a != pixels[size_t(2) * size_t(w) + 2]) ++ink;
            if (a != b) ++differ;
        }
    EXPECT_GT(ink, 100) << "the word is drawn";
    EXPECT_EQ(differ, 0) << "pixels where the letters differ from the engine's line";
}

}  // namespace
