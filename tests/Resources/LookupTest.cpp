// Asset lookup by name, the names of every asset kind, and scripts called by
// index, through the gateway on a running game.
#include "Code/Code_Constant.h"
#include "ResourceGame.h"

#include <string>

namespace {

struct LookupCase
{
    const char* name;
    double index;  // asset_get_index
    double type;   // asset_get_type
};

}  // namespace

TEST_F(ResourceGame, AssetLookupFollowsEachOrderAndFallsBackOnConstants)
{
    const LookupCase cases[] = {
        {"spr_a", kSprA, 1},
        {"o_a", kObjA, 0},
        // A sprite and an object of one name: the index searches sprites
        // first, the type objects first.
        {"shared", kSprShared, 0},
        {"rm_a", kRoomA, 3},
        // A script and a room of one name: scripts come before rooms in both.
        {"both", kScrBoth, 6},
        {"scr_args", kScrArgs, 6},
        {"ts_wall", kTileset, 4},
        // No asset: the constant's value for the index, nothing for the type.
        {"c_red", 255, -1},
        {"asset_script", 6, -1},
        {"no_such_asset", -1, -1},
        {"", -1, -1},
        {"SPR_A", -1, -1},  // names compare exactly
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Real("asset_get_index", {Str(c.name)}), c.index);
        EXPECT_EQ(Real("asset_get_type", {Str(c.name)}), c.type);
    }
    // A constant's value is copied whatever its kind.
    RValue text;
    RValue_MakeString(&text, "a text constant");
    Constant_Add("k_text", text);
    RValue_Free(&text);
    EXPECT_EQ(Text("asset_get_index", {Str("k_text")}), "a text constant");
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, NamesOfAssetsAndOfIndexesWithoutOne)
{
    struct NameCase
    {
        const char* builtin;
        int index;
        const char* expected;
    };
    const NameCase cases[] = {
        {"sprite_get_name", kSprA, "spr_a"},       {"sprite_name", kSprShared, "shared"},
        {"object_get_name", kObjB, "o_b"},         {"object_name", kObjShared, "shared"},
        {"room_get_name", kRoomA, "rm_a"},         {"room_name", kRoomBoth, "both"},
        {"script_get_name", kScrArgs, "scr_args"}, {"background_get_name", kTileset, "ts_wall"},
        {"background_name", kTileset, "ts_wall"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(Text(c.builtin, {Num(c.index)}), c.expected) << c.builtin;
    for (const char* builtin :
         {"sprite_get_name", "object_get_name", "room_get_name", "script_get_name", "background_get_name",
          "font_get_name", "path_get_name", "timeline_get_name", "sound_get_name", "timeline_name", "path_name"}) {
        for (double bad : {-1.0, 2.5e9, 99.0, -100000.0}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(Text(builtin, {Num(bad)}), "<undefined>") << builtin;
        }
    }
    // A font's face name is empty where its asset name is "<undefined>".
    EXPECT_EQ(Text("font_get_fontname", {Num(3)}), "");
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, ScriptExecutePassesAtMostFifteenArguments)
{
    // Exactly the arguments after the index.
    EXPECT_EQ(Real("script_execute", {Num(kScrArgs), Num(1), Num(2), Str("three")}), 3000);
    EXPECT_EQ(g_LastScriptCall.argc, 3);
    EXPECT_EQ(g_LastScriptCall.numbers, (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(g_LastScriptCall.lastText, "three");
    // Only the index.
    EXPECT_EQ(Real("script_execute", {Num(kScrArgs)}), 0);
    EXPECT_EQ(g_LastScriptCall.argc, 0);
    // Twenty after the index: the first fifteen, the rest ignored without a message.
    ArgList many;
    many.Add(Num(kScrArgs));
    for (int i = 1; i <= 20; ++i)
        many.Add(i == 20 ? Str("dropped") : Num(i));
    RValue r = FunctionsFixture::CallList("script_execute", many);
    EXPECT_EQ(r.val, 15000);
    RValue_Free(&r);
    EXPECT_EQ(g_LastScriptCall.argc, 15);
    EXPECT_EQ(g_LastScriptCall.numbers.back(), 15);
    EXPECT_EQ(g_LastScriptCall.lastText, "");
    // The script's own result, whatever its kind.
    EXPECT_EQ(Text("script_execute", {Num(kScrBoth)}), "from both");
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, ScriptExecuteReportsTheErrorItsRunLeftPending)
{
    EXPECT_EQ(Real("script_execute", {Num(kScrArgs), Str("fail quietly")}), 1000);
    EXPECT_EQ(TakeError(), "a quiet failure 7");
    EXPECT_FALSE(g_bQuittingAfterError);  // reported as not fatal
    // A clean run after it reports nothing.
    EXPECT_EQ(Real("script_execute", {Num(kScrArgs), Num(1)}), 1000);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, ScriptExecuteWithoutAScriptReportsAndLeavesTheResultUndefined)
{
    struct Case
    {
        const char* label;
        std::vector<double> args;
    };
    const Case cases[] = {
        {"no arguments at all", {}},
        {"an index past the scripts", {7, 1, 2}},
        {"a negative index", {-1}},
        {"an instance-like number", {100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArgList list;
        for (double d : c.args)
            list.Add(Num(d));
        g_LastScriptCall = ScriptCall{};
        RValue r = FunctionsFixture::CallList("script_execute", list);
        EXPECT_EQ(r.Kind(), RValueKind::Undefined);
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), "Trying to execute non-existing script.");
        EXPECT_EQ(g_LastScriptCall.argc, -1);  // nothing ran
    }
    EXPECT_EQ(Real("script_exists", {Num(kScrArgs)}), 1);
    EXPECT_EQ(Real("script_exists", {Num(7)}), 0);
    // Compiled scripts keep no source text.
    EXPECT_EQ(Text("script_get_text", {Num(kScrArgs)}), "");
    EXPECT_EQ(Text("script_get_text", {Num(-3)}), "");
}
