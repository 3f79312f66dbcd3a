// The skeleton built-ins called through the gateway as game code calls them:
// drawing three poses against golden images, the calling instance's tracks,
// skins, slots, bones and bounds, and the name lists of the sprite.
#include "Function/Function_Data_Structures.h"
#include "Code/RefArray.h"
#include "Graphics_API/GPUState.h"
#include "SkeletonFixture.h"
#include "Support/Support_Data_Structures.h"

namespace {

RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

RValue R(double d) { return RValue_Real(d); }

// Takes a result by value and frees it, so a call can sit directly inside an expectation. A result
// without a text pointer comes back as "", the same as an empty string.
std::string TextOf(RValue v)
{
    const char* p = RValue_StringPtr(&v);
    std::string s = p != nullptr ? p : "";
    RValue_Free(&v);
    return s;
}

double RealOf(RValue v)
{
    const double d = v.val;
    RValue_Free(&v);
    return d;
}

// Before a test body runs, sprite 0 is loaded and an instance shows it; if an assertion in SetUp
// fails, the body is skipped.
class SkeletonBuiltins : public SkeletonTest
{
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        ASSERT_TRUE(LoadSkeleton());
        ASSERT_NE(Pose(), nullptr);
    }
    // Runs a built-in with the fixture's instance as the caller; SetUp has already created that
    // instance through Pose().
    RValue Self(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Call(name, args, instance);
    }
    // Draws sprite 0 with the skin "default" at (48, 72), y scale 1 and alpha 1. At frame 0 of
    // "wave" the body then covers (40, 40)-(56, 72) and the arm runs from (48, 48) to (72, 48), 3
    // pixels to either side.
    void Draw(const char* animation, double frame, double xs, double angle, uint32_t colour = 0xFFFFFF)
    {
        RValue r = FunctionsFixture::Call("draw_skeleton", {R(0), Str(animation), Str("default"), R(frame), R(48),
                                                            R(72), R(xs), R(1), R(angle), R(colour), R(1)});
        RValue_Free(&r);
    }
};

}  // namespace

TEST_F(SkeletonBuiltins, ThreePosesMatchTheirGoldenImages)
{
    struct Case
    {
        const char* golden;
        const char* animation;
        double frame, xs, angle;
    };
    const Case cases[] = {
        {"wave_frame0.png", "wave", 0, 1, 0},      // arm straight out to the right
        {"wave_frame15.png", "wave", 15, 1, 0},    // arm 45 degrees up
        {"wave_mirrored.png", "wave", 15, -1, 0},  // mirrored: arm 45 degrees up to the left
        {"nod_frame0.png", "nod", 0, 1, 0},        // arm hanging down over the body
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        Graphics_Clear(kBackground, 1.0f, 0, 3);
        Draw(c.animation, c.frame, c.xs, c.angle);
        EXPECT_TRUE(Check(c.golden));
    }
    // Spot checks that do not depend on the images: the body is red, the arm green.
    Graphics_Clear(kBackground, 1.0f, 0, 3);
    Draw("wave", 0, 1, 0);
    // Pixels hold red in the low byte, as in the page image. (48, 56) is the middle of the body,
    // (66, 48) lies on the arm, and (80, 48) is 8 pixels past the arm's tip at x = 72.
    EXPECT_EQ(At(48, 56), 0xFF0000FFu) << "body";
    EXPECT_EQ(At(66, 48), 0xFF00FF00u) << "arm";
    EXPECT_EQ(At(80, 48), kBackground);
}

TEST_F(SkeletonBuiltins, ColourAndAlphaMultiplyIntoTheVertices)
{
    Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
    RValue r = FunctionsFixture::Call("draw_skeleton", {R(0), Str("wave"), Str("default"), R(0), R(48), R(72), R(1),
                                                         R(1), R(0), R(0x0000FF), R(0.5)});
    RValue_Free(&r);
    const uint32_t body = At(48, 56);
    // 255 x 0.5 is 127.5 and 127 is expected, so the fraction is dropped.
    EXPECT_EQ(body & 0xFF, 127u) << "red 255 x alpha 0.5 over black";
    EXPECT_EQ((body >> 8) & 0xFF, 0u) << "the green arm under a red draw colour is black";
    // Colours multiply channel by channel: the arm's texels have just green and the draw colour
    // just red, so the product is black. The mask leaves alpha out.
    EXPECT_EQ(At(66, 48) & 0xFFFFFF, 0u);
}

TEST_F(SkeletonBuiltins, BlendModesSetTheSlotsStatesAndPutThemBack)
{
    uint32_t src = 0, dst = 0;
    Skeleton_MapBlendMode(1, false, &src, &dst);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dst, 2u);
    Skeleton_MapBlendMode(0, true, &src, &dst);
    EXPECT_EQ(src, 2u);
    EXPECT_EQ(dst, 6u);
    Skeleton_MapBlendMode(3, false, &src, &dst);
    EXPECT_EQ(src, 2u);
    EXPECT_EQ(dst, 4u);
    // Mode 7 expects a first value of 5 although the flag is true, while mode 0 with the same flag
    // gives 2, so an answer for mode 0 would not do here.
    Skeleton_MapBlendMode(7, true, &src, &dst);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dst, 6u);
    // State 6 is read on both sides of the draw: with slot blend modes on, the draw may change it
    // on the way but has to leave it as it was.
    const uint32_t before = CGPUState::GetRenderState(6);
    RValue on = FunctionsFixture::Call("draw_enable_skeleton_blendmodes", {R(1)});
    RValue_Free(&on);
    Draw("wave", 0, 1, 0);
    EXPECT_EQ(CGPUState::GetRenderState(6), before);
    RValue off = FunctionsFixture::Call("draw_enable_skeleton_blendmodes", {R(0)});
    RValue_Free(&off);
}

TEST_F(SkeletonBuiltins, TracksSkinsAndFramesOfTheCallingInstance)
{
    EXPECT_EQ(TextOf(Self("skeleton_animation_get", {})), "wave");
    EXPECT_EQ(RealOf(Self("skeleton_animation_set_ext", {Str("nod"), R(1)})), 1);
    EXPECT_EQ(TextOf(Self("skeleton_animation_get_ext", {R(1)})), "nod");
    EXPECT_EQ(TextOf(Self("skeleton_animation_get", {})), "wave") << "track 1 leaves track 0 alone";
    // The clear returns 0 although it works; the empty name read next is what proves it.
    EXPECT_EQ(RealOf(Self("skeleton_animation_clear", {R(1)})), 0);
    EXPECT_EQ(TextOf(Self("skeleton_animation_get_ext", {R(1)})), "");
    // A non-zero index comes first, so that the reset to 0 by skeleton_animation_set shows.
    instance->m_imageIndex = 7;
    EXPECT_EQ(RealOf(Self("skeleton_animation_set", {Str("nod")})), 1);
    EXPECT_EQ(instance->m_imageIndex, 0);
    EXPECT_EQ(TextOf(Self("skeleton_animation_get", {})), "nod");
    EXPECT_EQ(RealOf(Self("skeleton_animation_get_duration", {Str("wave")})), 1);
    EXPECT_EQ(RealOf(Self("skeleton_animation_get_frames", {Str("wave")})), 30);
    // Track 0 now plays "nod", also one second or 30 frames long, so frame 45 wraps to 45 - 30 =
    // 15.
    EXPECT_EQ(RealOf(Self("skeleton_animation_set_frame", {R(0), R(45)})), 0);
    EXPECT_NEAR(RealOf(Self("skeleton_animation_get_frame", {R(0)})), 15, 1e-4);
    EXPECT_EQ(RealOf(Self("skeleton_animation_mix", {Str("wave"), Str("nod"), R(0.25)})), 1);
    EXPECT_EQ(TextOf(Self("skeleton_skin_get", {})), "default");
    EXPECT_EQ(RealOf(Self("skeleton_skin_set", {Str("blue")})), 1);
    EXPECT_EQ(TextOf(Self("skeleton_skin_get", {})), "blue");

    // A plain instance has no skeleton: each row gives its own "none" value.
    CInstance plain(0, 0, 100002, 0, false);
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_animation_set", {Str("wave")}, &plain)), 0);
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_animation_set_ext", {Str("wave"), R(0)}, &plain)), -1);
    EXPECT_EQ(TextOf(FunctionsFixture::Call("skeleton_animation_get", {}, &plain)), "");
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_animation_get_frame", {R(0)}, &plain)), -1);
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_get_num_bounds", {}, &plain)), 0);
}

TEST_F(SkeletonBuiltins, SlotsBonesAndAttachments)
{
    EXPECT_EQ(TextOf(Self("skeleton_attachment_get", {Str("arm")})), "arm");
    // The result is 1 even for a name that is not found, so the slot has to be read back to see
    // what happened.
    EXPECT_EQ(RealOf(Self("skeleton_attachment_set", {Str("arm"), Str("nowhere")})), 1);
    EXPECT_EQ(TextOf(Self("skeleton_attachment_get", {Str("arm")})), "arm") << "an unknown name leaves the slot";
    EXPECT_EQ(RealOf(Self("skeleton_attachment_set", {Str("arm"), R(-1)})), 1);
    EXPECT_EQ(TextOf(Self("skeleton_attachment_get", {Str("arm")})), "") << "no sprite clears the slot";

    EXPECT_EQ(RealOf(Self("skeleton_slot_colour_get", {Str("body")})), 4294967295.0) << "white, opaque";
    EXPECT_EQ(RealOf(Self("skeleton_slot_colour_set", {Str("body"), R(0x0080FF), R(0.5)})), 1);
    // The alpha of 0.5 does not show in the colour: the top byte reads back as 0xFF, and
    // skeleton_slot_alpha_get gives the alpha by itself.
    EXPECT_EQ(RealOf(Self("skeleton_slot_colour_get", {Str("body")})), double(0xFF0080FFu));
    EXPECT_EQ(RealOf(Self("skeleton_slot_alpha_get", {Str("body")})), 0.5);
    EXPECT_EQ(RealOf(Self("skeleton_slot_alpha_get", {Str("nothing")})), 1);

    const int map = DS_MapCreate();
    EXPECT_EQ(RealOf(Self("skeleton_bone_data_get", {Str("arm"), R(map)})), 1);
    EXPECT_EQ(RealOf(Self("skeleton_bone_data_get", {Str("nobone"), R(map)})), 0);
    CDS_Map* m = DS_MapGetById(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 7);
    // A map holding only "x" changes only the bone's x.
    m->Clear();
    m->AddNamedValue("x", 5);
    EXPECT_EQ(RealOf(Self("skeleton_bone_state_set", {Str("arm"), R(map)})), 1);
    // The built-ins work on the same pose that Pose() returns, so their changes can be read
    // straight from the bone. The y of 24 is the setup value from the JSON.
    const skel::Bone* arm = Pose()->Skeleton()->FindBone("arm");
    EXPECT_EQ(arm->x, 5);
    EXPECT_EQ(arm->y, 24);
    EXPECT_EQ(RealOf(Self("skeleton_bone_state_get", {Str("arm"), R(map)})), 1);
    EXPECT_EQ(m->Size(), 13);
    DS_MapDestroyById(map);

    const int list = DS_ListCreate();
    EXPECT_EQ(RealOf(Self("skeleton_slot_data_instance", {R(list)})), 1);
    EXPECT_EQ(DS_FindList(list)->Size(), 3);
    DS_ListDestroyById(list);
}

TEST_F(SkeletonBuiltins, BoundsThroughTheGateway)
{
    // Places the hit box at (40, 32)-(56, 64): 8 to either side of x = 48 and 32 up from y = 64.
    instance->m_x = 48;
    instance->m_y = 64;
    Draw("wave", 0, 1, 0);  // switches the kit to y down, as a draw in the game would
    // Drawing the instance poses its skeleton at (48, 64); the bounds asked for below belong to
    // that pose, not to the Draw above at (48, 72).
    RValue pose = FunctionsFixture::Call("draw_self", {}, instance);
    RValue_Free(&pose);
    EXPECT_EQ(RealOf(Self("skeleton_get_num_bounds", {})), 1);
    RValue box = Self("skeleton_get_minmax", {});
    RValue e;
    ASSERT_TRUE(RValue_GetElement(&e, &box, 0));
    EXPECT_EQ(e.val, 40);
    ASSERT_TRUE(RValue_GetElement(&e, &box, 3));
    EXPECT_EQ(e.val, 64);
    RValue_Free(&box);
    RValue bounds = Self("skeleton_get_bounds", {R(0)});
    ASSERT_TRUE(RValue_GetElement(&e, &bounds, 0));
    EXPECT_EQ(e.val, 4);
    RValue name;
    ASSERT_TRUE(RValue_GetElement(&name, &bounds, 1));
    EXPECT_STREQ(RValue_StringPtr(&name), "hitbox");
    RValue_Free(&name);
    RValue_Free(&bounds);
    // An index past the one polygon gives an array with a count of 0 rather than a failed call.
    RValue none = Self("skeleton_get_bounds", {R(3)});
    ASSERT_TRUE(RValue_GetElement(&e, &none, 0));
    EXPECT_EQ(e.val, 0);
    RValue_Free(&none);

    const int list = DS_ListCreate();
    // (48, 50) lies in the body and the hit box, which both span y 32 to 64, but below the arm,
    // which spans y 37 to 43 at frame 0.
    RValue r = Self("skeleton_find_slot", {R(48), R(50), R(list)});
    RValue_Free(&r);
    ASSERT_EQ(DS_FindList(list)->Size(), 2);
    // The slot drawn last, and so on top, comes first in the list.
    EXPECT_STREQ(RValue_StringPtr(DS_FindList(list)->GetElement(0)), "hitbox");
    DS_ListDestroyById(list);
}

TEST_F(SkeletonBuiltins, NameListsOfTheSprite)
{
    const int list = DS_ListCreate();
    // The return value is -1 although the names are added, and a sprite that is no skeleton gives
    // -1 too; the list and the reported error tell the two apart.
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_animation_list", {R(0), R(list)})), -1);
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_animation_list", {R(0), R(list)})), -1);
    ASSERT_EQ(DS_FindList(list)->Size(), 4) << "not cleared first";
    EXPECT_STREQ(RValue_StringPtr(DS_FindList(list)->GetElement(1)), "nod");
    DS_FindList(list)->Clear();
    RValue b = FunctionsFixture::Call("skeleton_bone_list", {R(0), R(list)});
    RValue_Free(&b);
    EXPECT_EQ(DS_FindList(list)->Size(), 3);
    DS_FindList(list)->Clear();
    RValue k = FunctionsFixture::Call("skeleton_skin_list", {R(0), R(list)});
    RValue_Free(&k);
    EXPECT_EQ(DS_FindList(list)->Size(), 2);
    DS_FindList(list)->Clear();
    RValue sl = FunctionsFixture::Call("skeleton_slot_list", {R(0), R(list)});
    RValue_Free(&sl);
    EXPECT_EQ(DS_FindList(list)->Size(), 3);
    DS_FindList(list)->Clear();
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_slot_data", {R(0), R(list)})), 1);
    EXPECT_EQ(DS_FindList(list)->Size(), 3);
    DS_ListDestroyById(list);

    // Drops errors from earlier calls, so TakeError returns the one from the call below.
    FunctionsFixture::ForgetErrors();
    EXPECT_EQ(RealOf(FunctionsFixture::Call("skeleton_skin_list", {R(5), R(list)})), -1);
    const std::string error = FunctionsFixture::TakeError();
    EXPECT_NE(error.find("skeleton_skin_list: Sprite is not a Skeleton"), std::string::npos) << error;
    // Drawing a sprite that is no skeleton draws nothing and reports nothing.
    Graphics_Clear(kBackground, 1.0f, 0, 3);
    RValue d = FunctionsFixture::Call("draw_skeleton", {R(5), Str("wave"), Str(""), R(0), R(48), R(72), R(1), R(1),
                                                        R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(d.val, -1);
    RValue_Free(&d);
    // Counts the whole 96 x 96 target, 9216 pixels, so one stray pixel fails.
    EXPECT_EQ(Count(kBackground), int64_t(width) * height);
}
