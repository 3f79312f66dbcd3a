// The sample data file and the game's code agree: every asset the code names
// is found by its name at the index the code compiled in, the sprites have the
// frames the code relies on, and every compiled function is a code entry of
// the data bound where its name says.
#include "Game/GameHarness.h"

#include "Code/Code_Script.h"
#include "Code/CompiledGameLink.h"
#include "Font/Font_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Main.h"
#include "Sound/Audio.h"
#include "Sprite/Sprite_Main.h"
#include "game/Assets.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A string for an argument list (the call releases it).
RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

TEST(GameAssets, EveryNameResolvesToTheIndexTheCodeCompiledIn)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    auto check = [](const char* kind, const assets::Row& row, const char* loadedName) {
        EXPECT_STREQ(loadedName, row.name) << kind << " " << row.index;
        EXPECT_EQ(GameBuiltinReal("asset_get_index", {Str(row.name)}), row.index) << kind << " " << row.name;
    };
    for (const assets::Row& row : assets::kObjects)
        check("object", row, Object_GetName(row.index));
    for (const assets::Row& row : assets::kRooms)
        check("room", row, Room_GetName(row.index));
    for (const assets::Row& row : assets::kSprites) {
        check("sprite", row, Sprite_GetName(row.index));
        EXPECT_EQ(GameBuiltinReal("sprite_get_number", {RValue_Real(row.index)}), row.depth) << row.name;
    }
    for (const assets::Row& row : assets::kSounds)
        check("sound", row, Audio_GetName(row.index));
    for (const assets::Row& row : assets::kFonts)
        check("font", row, Font_GetName(row.index));
    EXPECT_EQ(Object_Count(), 146);
    EXPECT_EQ(Room_Count(), 59);
    EXPECT_EQ(RoomOrder_First(), 0);
    EXPECT_EQ(RoomOrder_Count(), 59);
    EXPECT_STREQ(Audio_GetName(10), "a_credits");
}

// The game plays these sounds by index, so a table that moves a name must not
// move what the index sounds like: pausing plays 21, a wipe 15, the sound
// test's Dezori piece 0 and 1, and so on.
TEST(GameAssets, SoundsKeepTheIndexesTheGamePlays)
{
    const struct {
        int named, index;
    } fixed[] = {{snd::snd_transition, 15}, {snd::snd_levelcomplete, 16}, {snd::snd_turnoff, 17},
                 {snd::snd_launch, 18},     {snd::snd_explosion, 19},     {snd::snd_activate, 20},
                 {snd::snd_pause, 21},      {snd::snd_door, 22},          {snd::snd_menuselect, 23},
                 {snd::snd_menumove, 24},   {snd::snd_debug, 26},         {snd::snd_menuback, 29},
                 {snd::snd_impact, 30},     {snd::snd_bosshit, 31},       {snd::snd_novelty1, 32},
                 {snd::snd_novelty5, 36},   {snd::snd_logo, 37},          {snd::a_s2level, 0},
                 {snd::a_s3level, 2},       {snd::a_s0level, 4},          {snd::a_s4level, 6},
                 {snd::a_silence1, 8},      {snd::a_new_s1overworld, 9},  {snd::a_credits, 10},
                 {snd::a_boss2, 11},        {snd::a_menu, 13}};
    for (const auto& f : fixed)
        EXPECT_EQ(f.named, f.index);
}

TEST(GameAssets, ObjectsHaveTheirParentsPersistenceAndDepths)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    EXPECT_TRUE(0 != (Object_Get(obj::o_hevendor)->m_flags & kObjPersistent));
    EXPECT_TRUE(0 != (Object_Get(obj::o_transition)->m_flags & kObjPersistent));
    EXPECT_FALSE(0 != (Object_Get(obj::o_hero)->m_flags & kObjPersistent));
    EXPECT_EQ(Object_Get(obj::o_hevendor)->m_depth, -6);
    EXPECT_EQ(Object_Get(obj::o_platform21)->m_parentIndex, obj::o_platform);
    EXPECT_EQ(Object_Get(obj::o_finalboss)->m_parentIndex, obj::o_platform);
    EXPECT_EQ(Object_Get(obj::o_door)->m_parentIndex, obj::o_traveldoor);
    EXPECT_EQ(Object_Get(obj::o_npcintercom)->m_parentIndex, obj::o_npcparent);
    EXPECT_EQ(Object_Get(obj::o_boostlbig)->m_parentIndex, obj::o_boostl);
    EXPECT_EQ(Object_Get(obj::o_hero)->m_parentIndex, -1);
}

TEST(GameAssets, EveryCompiledFunctionIsACodeEntryOfTheData)
{
    CompiledGameLink link;
    CompiledGame_GetLink(&link);
    ASSERT_GT(link.functionCount, 0);
    ASSERT_EQ(CompiledGameLink_CountFunctions(&link), link.functionCount);
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    for (int i = 0; i < link.functionCount; ++i) {
        const std::string name = link.functions[i].name;
        if (name.rfind("tsl_Script_", 0) == 0) {
            const std::string script = name.substr(11);
            EXPECT_GE(Script_FindByName(script.c_str()), 0) << name;
            EXPECT_NE(link.functions[i].script, nullptr) << name;
            EXPECT_GE(GameBuiltinReal("asset_get_index", {Str(script.c_str())}), 0) << name;
        } else {
            EXPECT_NE(link.functions[i].function, nullptr) << name;
        }
    }
    // Every built-in the game calls was bound by name.
    for (BuiltinRefEntry** row = link.builtinRefs; *row; ++row)
        EXPECT_GE((*row)->index, 0) << (*row)->name;
}

}  // namespace

namespace {

// The music layers are Ogg Vorbis (when the build has the encoder) and play
// like the effects.
TEST(GameAssets, MusicAndEffectsPlay)
{
    GameHarness g;
    ASSERT_TRUE(g.Start()) << g.Output();
    g.Frames(1);
    for (int sound : {int(snd::a_menu), int(snd::a_credits), int(snd::snd_menuselect)}) {
        const double voice =
            GameBuiltinReal("audio_play_sound", {RValue_Real(sound), RValue_Real(0), RValue_Real(0)});
        EXPECT_GE(voice, 400000) << sound;
        EXPECT_GT(GameBuiltinReal("audio_sound_length", {RValue_Real(sound)}), 0.01) << sound;
        g.Frames(2);
        // A short effect may be over already; a music layer lasts seconds.
        if (sound != snd::snd_menuselect) {
            EXPECT_TRUE(GameBuiltinReal("audio_is_playing", {RValue_Real(voice)}) > 0.5) << sound;
        }
    }
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace
