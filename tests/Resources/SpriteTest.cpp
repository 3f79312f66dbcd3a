// The sprite, background and texture families through the gateway on a
// running game: queries and their failure values, setters, copies, PNG
// saving, and texture residency with its reports.
#include "Background/Background_Main.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/TexturesM.h"
#include "IO/LoadSave.h"
#include "ResourceGame.h"
#include "Sprite/Sprite_Main.h"

#include <filesystem>
#include <vector>

namespace {

// A one-row array of the values (the caller's to release).
RValue Row(std::initializer_list<RValue> values)
{
    // The array value is put together by hand: the kind and flags are filled in first, then the
    // reference array is attached. The elements go in afterwards through RValue_ArraySetElement.
    RValue array;
    array.kind = static_cast<uint32_t>(RValueKind::Array);
    array.flags = 0;
    array.pRefArray = RefArray_Create(&array);
    int i = 0;
    for (const RValue& v : values) {
        // The index is a flat one that covers rows and columns together, so the small values
        // counted here all land in row 0.
        RValue_ArraySetElement(&array, &v, i++);
        // Elements of an initializer_list are const, so the value is released through a copy of
        // its struct. This gives up the reference that came in with a string such as Str("spr_a"),
        // which is why it must come after the element has been stored.
        RValue copy = v;
        RValue_Free(&copy);
    }
    return array;
}

// A sprite made at run time with frames of its own, each one colour (0xAABBGGRR).
int RuntimeSprite(int w, int h, std::initializer_list<uint32_t> colours)
{
    // The sprite gets its index first and its frames afterwards. Its pixels are in bitmaps of its
    // own and not on a texture page of the game data, which is what the saving tests need.
    const int index = Sprite_AddEmpty();
    std::vector<CBitmap32> frames;
    for (uint32_t c : colours)
        frames.emplace_back(w, h, c);
    // The bitmaps are moved into the sprite, so the local vector must not be used after this. The
    // number of colours passed becomes the number of frames.
    Sprite_Get(index)->SetFrameBitmaps(std::move(frames));
    return index;
}

// Finds the texture by way of the frame's texture page entry, and gives -1 when the frame has no
// entry. The sprite itself must exist, because the result of Sprite_Get is used without a check.
int FrameTexture(int sprite, int frame)
{
    const TexturePageEntry* e = Sprite_Get(sprite)->GetFrameEntry(frame);
    return e != nullptr ? e->texture : -1;
}

}  // namespace

// Runs a table of one-argument queries, each on an existing sprite and on three kinds of missing
// one. Where the value for spr_a isn't fixed by the table, the query is still called, but just its
// failure value is compared.
TEST_F(ResourceGame, SpriteQueriesGiveTheirFailureValueForMissingSprites)
{
    struct Query
    {
        const char* name;
        double ofSprA;  // NaN: not checked here
    };
    // NaN works as the "not checked" mark because it is no possible expected value. It doesn't
    // compare equal even to itself, so the loop has to test for it with isnan.
    const double any = std::nan("");
    const Query queries[] = {
        {"sprite_get_number", 2},        {"sprite_get_width", 16},       {"sprite_get_height", 12},
        {"sprite_get_xoffset", 8},       {"sprite_get_yoffset", 6},      {"sprite_get_bbox_mode", any},
        {"sprite_get_bbox_left", any},   {"sprite_get_bbox_right", any}, {"sprite_get_bbox_top", any},
        {"sprite_get_bbox_bottom", any}, {"sprite_get_precise", any},    {"sprite_get_transparent", any},
        {"sprite_get_smooth", any},      {"sprite_get_preload", any},
    };
    // A deleted index differs from 99: it was in use a moment ago, so it checks that a query looks
    // at the slot and not just at the range.
    const int deleted = RuntimeSprite(4, 4, {0xFF0000FFu});
    ASSERT_TRUE(Sprite_Delete(deleted));
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        const double got = Real(q.name, {Num(kSprA)});
        if (!std::isnan(q.ofSprA)) {
            EXPECT_EQ(got, q.ofSprA);
        }
        for (double missing : {-1.0, 99.0, double(deleted)})
            EXPECT_EQ(Real(q.name, {Num(missing)}), -1) << missing;
    }
    // This query is outside the table because its answer for a missing sprite is 0 and not -1.
    EXPECT_EQ(Real("sprite_exists", {Num(kSprA)}), 1);
    EXPECT_EQ(Real("sprite_exists", {Num(-1)}), 0);
    EXPECT_EQ(Real("sprite_exists", {Num(deleted)}), 0);
    EXPECT_EQ(Real("sprite_get_tpe", {Num(kSprA), Num(0)}), 0);
    // The playback speed of a missing sprite also says so on the debug console.
    EXPECT_EQ(Real("sprite_get_speed", {Num(77)}), -1);
    EXPECT_EQ(Real("sprite_get_speed_type", {Num(78)}), -1);
    // The console text must match exactly and hasn't been cleared since the test began, so this
    // also shows that the failed queries in the loop above wrote nothing to it.
    EXPECT_EQ(Debug(), "Sprite id 77 not found\nSprite id 78 not found\n");
    Call("sprite_set_speed", {Num(kSprA), Num(12.5), Num(1)});
    EXPECT_EQ(Real("sprite_get_speed", {Num(kSprA)}), 12.5);
    EXPECT_EQ(Real("sprite_get_speed_type", {Num(kSprA)}), 1);
    // Missing sprites are reported by return value or debug text in these queries, and none of
    // them leaves a runtime error behind.
    EXPECT_EQ(TakeError(), "");
}

// Needs a live instance, because a sprite change also affects the instances that show the sprite:
// their bounding boxes are computed from it and have to be marked for renewal.
TEST_F(ResourceGame, SpriteSettersChangeTheSpriteAndMarkItsInstances)
{
    RValue id = Call("instance_create_depth", {Num(0), Num(0), Num(0), Num(kObjA)});
    // The built-in returns an instance id and not a pointer, so the instance is looked up in the
    // id table. The number is read before the RValue is freed.
    CInstance* inst = InstanceIdTable_Find(static_cast<int>(id.val));
    RValue_Free(&id);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->m_spriteIndex, kSprA);
    // A new instance may already have the dirty flag set. Refreshing clears it, so the flag found
    // after sprite_set_offset can only come from that call.
    inst->RefreshBoundingBox();
    ASSERT_EQ(inst->m_flags & INSTANCE_BBOX_DIRTY, 0u);

    Call("sprite_set_offset", {Num(kSprA), Num(3), Num(4)});
    EXPECT_EQ(Real("sprite_get_xoffset", {Num(kSprA)}), 3);
    EXPECT_EQ(Real("sprite_get_yoffset", {Num(kSprA)}), 4);
    // Moving the origin shifts the sprite relative to the instance's position, so a box computed
    // with the old origin (8, 6) no longer fits.
    EXPECT_NE(inst->m_flags & INSTANCE_BBOX_DIRTY, 0u);

    // The box is taken only in manual mode; a mode past 2 is ignored.
    Call("sprite_set_bbox_mode", {Num(kSprA), Num(1)});
    Call("sprite_set_bbox", {Num(kSprA), Num(2), Num(3), Num(9), Num(10)});
    // In mode 1 the box passed above must not be taken, so the left edge isn't the 2 that was
    // asked for. The same call is repeated in mode 2 below, where it does take effect.
    EXPECT_NE(Real("sprite_get_bbox_left", {Num(kSprA)}), 2);
    Call("sprite_set_bbox_mode", {Num(kSprA), Num(7)});
    // Mode 7 was ignored and not clamped: the mode still reads 1, as set before, and not 2.
    EXPECT_EQ(Real("sprite_get_bbox_mode", {Num(kSprA)}), 1);
    Call("sprite_set_bbox_mode", {Num(kSprA), Num(2)});
    Call("sprite_set_bbox", {Num(kSprA), Num(2), Num(3), Num(9), Num(10)});
    // The setter takes left, top, right, bottom, so 2, 3, 9, 10 must come back from these four
    // getters in that order. Four different values make a swapped pair show up.
    EXPECT_EQ(Real("sprite_get_bbox_left", {Num(kSprA)}), 2);
    EXPECT_EQ(Real("sprite_get_bbox_top", {Num(kSprA)}), 3);
    EXPECT_EQ(Real("sprite_get_bbox_right", {Num(kSprA)}), 9);
    EXPECT_EQ(Real("sprite_get_bbox_bottom", {Num(kSprA)}), 10);

    // The precise flag is a whole number above 0: 0.7 counts as off.
    for (auto [flag, expected] : {std::pair{1.0, 1.0}, {0.0, 0.0}, {0.7, 0.0}, {2.0, 1.0}}) {
        Call("sprite_set_precise", {Num(kSprA), Num(flag)});
        // The getter answers 0 or 1 and not the number that was set, so 2.0 reads back as 1.
        EXPECT_EQ(Real("sprite_get_precise", {Num(kSprA)}), expected) << flag;
    }
    // Setters do nothing for a missing sprite.
    Call("sprite_set_offset", {Num(99), Num(1), Num(1)});
    Call("sprite_set_precise", {Num(-1), Num(1)});
    Call("sprite_collision_mask", {Num(99), Num(1), Num(0), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)});
    // A missing sprite is passed over without a runtime error, so a game that calls these setters
    // with a stale index keeps running.
    EXPECT_EQ(TakeError(), "");
}

// Saving works from bitmaps held by the sprite itself. The test therefore goes from a data sprite,
// which has none, to a run-time sprite that can be saved, and ends by turning the second into a
// copy of the first.
TEST_F(ResourceGame, SpriteCopiesAndPngFiles)
{
    // Sprites of the game data keep their frames on texture pages: nothing to save.
    Call("sprite_save", {Num(kSprA), Num(0), Str("a.png")});
    Call("sprite_save_strip", {Num(kSprA), Str("strip.png")});
    // Each built-in has its own wording, and both go to the debug console and not to the runtime
    // error. The file checks below make sure that no empty file was created either.
    EXPECT_EQ(Debug(), "sprite_save() failed - no bitmap data available\n"
                       "sprite_save_strip() failed - Missing bitmap data\n");
    EXPECT_FALSE(std::filesystem::exists(SavedFile("a.png")));
    EXPECT_FALSE(std::filesystem::exists(SavedFile("strip.png")));
    ClearDebug();
    // Missing sprites, an empty name and a frame outside the frames write nothing.
    const int own = RuntimeSprite(3, 2, {0xFF0000FFu, 0xFF00FF00u});
    Call("sprite_save", {Num(99), Num(0), Str("b.png")});
    Call("sprite_save_strip", {Num(own), Str("")});
    Call("sprite_save", {Num(own), Num(2), Str("c.png")});
    // Three calls were refused but there is one line of text, so a refusal isn't always announced.
    // The run-time sprite has frames 0 and 1, which puts frame 2 just past the end.
    EXPECT_EQ(Debug(), "sprite_save() failed - no bitmap data available\n");
    EXPECT_FALSE(std::filesystem::exists(SavedFile("b.png")));
    EXPECT_FALSE(std::filesystem::exists(SavedFile("c.png")));

    // A strip holds the frames side by side.
    Call("sprite_save_strip", {Num(own), Str("strip.png")});
    // The file is read back and decoded, so the test judges the pixels that were written and not
    // just that a file exists.
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadSave_ReadWholeFile(SavedFile("strip.png"), file));
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeToRGBA(file.data(), file.size(), &w, &h, 1);
    ASSERT_NE(pixels, nullptr);
    // Two frames of 3 x 2 side by side give a width of 2 * 3 = 6, while the height stays 2.
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 2);
    // Reads one pixel at (y * w + x) * 4 bytes. For (5, 1) that is (1 * 6 + 5) * 4 = 44, the last
    // pixel of the 48 bytes. memcpy avoids reading the byte buffer through a uint32_t pointer.
    auto pixel = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, pixels + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
        return p;
    };
    // The top left pixel comes from frame 0 and the bottom right one from frame 1, so this pair
    // also proves the left-to-right order of the frames.
    EXPECT_EQ(pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(5, 1), 0xFF00FF00u);
    // The decoder's buffer goes back through its own release function, and the pixel lambda must
    // not be called after this because it reads from that buffer.
    PNG_FreeDecoded(pixels);
    Call("sprite_save", {Num(own), Num(1), Str("one.png")});
    EXPECT_TRUE(std::filesystem::exists(SavedFile("one.png")));

    // Assigning: a missing side, then a copy of the data sprite.
    Call("sprite_assign", {Num(own), Num(99)});
    // Unlike the failed saves, this is a runtime error and not debug text.
    EXPECT_EQ(TakeError(), "Cannot assign to or from non-existing sprite");
    Call("sprite_assign", {Num(own), Num(kSprA)});
    EXPECT_EQ(TakeError(), "");
    // The width is what proves the copy, since it changes from 3 to 16. The frame count was 2 on
    // both sides already.
    EXPECT_EQ(Real("sprite_get_width", {Num(own)}), 16);
    EXPECT_EQ(Real("sprite_get_number", {Num(own)}), 2);
    // The unsupported rows say so and answer -1.
    ClearDebug();
    EXPECT_EQ(Real("sprite_add_sprite", {Str("x")}), -1);
    EXPECT_EQ(Real("sprite_replace_sprite", {Num(own), Str("x")}), -1);
    EXPECT_EQ(Debug(), "unsupported function\nunsupported function\n");
}

// Residency belongs to the texture, so the sprite built-ins are checked through texture_is_ready
// on the texture that holds the sprite's frame. The steps build on each other: each prefetch check
// follows a flush, so a ready texture can't be left over from earlier.
TEST_F(ResourceGame, SpriteResidencyAndTheArraysOfIndices)
{
    // A missing sprite gives 0, the same as success, so the message is the one sign of it.
    EXPECT_EQ(Real("sprite_flush", {Num(99)}), 0);
    EXPECT_EQ(Real("sprite_prefetch", {Num(-2)}), 0);
    EXPECT_EQ(Debug(), "sprite_flush: Sprite id 99 not found\nsprite_prefetch: Sprite id -2 not found\n");
    ClearDebug();

    const int texture = FrameTexture(kSprA, 0);
    ASSERT_GE(texture, 0);
    EXPECT_EQ(Real("sprite_prefetch", {Num(kSprA)}), 0);
    EXPECT_EQ(Real("texture_is_ready", {Num(texture)}), 1);
    EXPECT_EQ(Real("sprite_flush", {Num(kSprA)}), 0);
    EXPECT_EQ(Real("texture_is_ready", {Num(texture)}), 0);

    struct MultiCase
    {
        const char* label;
        RValue argument;
        double result;
        const char* diagnostics;
    };
    RValue twoRows = Row({Num(kSprA)});
    const RValue second = Num(kSprA);
    // The flat index 32000 is row 1, column 0, so this single element turns the array into one of
    // two rows, which the built-in refuses.
    RValue_ArraySetElement(&twoRows, &second, 32000);  // row 1
    // An argument that is unusable as a whole gives -1, while bad entries inside a proper array
    // are reported one by one and the result is still 0. The third case has to stay last, because
    // the check after the loop relies on the sprite it prefetches.
    MultiCase cases[] = {
        {"a number", Num(kSprA), -1, "sprite_prefetch_multi: parameter should be array of sprite indices\n"},
        {"two rows", twoRows, -1, "sprite_prefetch_multi: array parameter invalid\n"},
        {"a text, a missing id, a sprite", Row({Str("spr_a"), Num(55), Num(kSprA)}), 0,
         "sprite_prefetch_multi: array entry 0 has wrong type\nsprite_prefetch_multi: Sprite id 55 not found\n"},
    };
    for (MultiCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case is compared with the console's whole text, so the lines of the case before
        // must be gone.
        ClearDebug();
        ArgList list;
        list.Add(c.argument);
        RValue r = FunctionsFixture::CallList("sprite_prefetch_multi", list);
        EXPECT_EQ(r.val, c.result);
        RValue_Free(&r);
        EXPECT_EQ(Debug(), c.diagnostics);
    }
    // The walk went on past the bad entries and made the sprite resident.
    EXPECT_EQ(Real("texture_is_ready", {Num(texture)}), 1);
    ArgList flush;
    flush.Add(Row({Num(kSprA)}));
    RValue r = FunctionsFixture::CallList("sprite_flush_multi", flush);
    EXPECT_EQ(r.val, 0);
    RValue_Free(&r);
    EXPECT_EQ(Real("texture_is_ready", {Num(texture)}), 0);

    // Sprites of other kinds: a vector sprite is refused, a skeleton sprite
    // without its skeleton says so; in an array the walk goes on past both.
    const int vector = RuntimeSprite(2, 2, {0xFF0000FFu});
    // The kind is changed directly on an ordinary bitmap sprite. That is enough to reach the
    // checks for other kinds, and it leaves the skeleton sprite without any skeleton data.
    Sprite_Get(vector)->m_kind = kSpriteVector;
    const int skeleton = RuntimeSprite(2, 2, {0xFF0000FFu});
    Sprite_Get(skeleton)->m_kind = kSpriteSkeleton;
    ClearDebug();
    // An unsuitable kind gives -1, where a missing sprite gave 0 above.
    EXPECT_EQ(Real("sprite_flush", {Num(vector)}), -1);
    EXPECT_EQ(Real("sprite_prefetch", {Num(skeleton)}), -1);
    EXPECT_EQ(Debug(), "sprite_flush: not supported for vector sprites (sprite id " + std::to_string(vector) +
                           ")\nsprite_prefetch: spine sprite does not have skeleton (sprite id " +
                           std::to_string(skeleton) + ")\n");
    ClearDebug();
    ArgList mixed;
    // The skeleton sprite comes first so that the good one is reached only if the walk continues.
    // The texture was flushed just before, so finding it ready again shows that it did.
    mixed.Add(Row({Num(skeleton), Num(kSprA)}));
    r = FunctionsFixture::CallList("sprite_prefetch_multi", mixed);
    EXPECT_EQ(r.val, 0);
    RValue_Free(&r);
    EXPECT_EQ(Real("texture_is_ready", {Num(texture)}), 1);
    EXPECT_EQ(Debug(), "sprite_prefetch_multi: spine sprite does not have skeleton (sprite id " +
                           std::to_string(skeleton) + ")\n");
    EXPECT_EQ(TakeError(), "");
}

// These built-ins take either a texture id or the name of a texture group, and the kind of the
// argument decides which. The second half checks the reports, whose result depends on the state
// each earlier call left the texture in.
TEST_F(ResourceGame, TextureBuiltinsAndTheirResidencyReports)
{
    const int texture = FrameTexture(kSprA, 0);
    ASSERT_GE(texture, 0);
    // Always -1, whatever the argument.
    for (double id : {double(texture), -1.0, 100000.0}) {
        // Here -1 doesn't mean failure: a real texture gives it as well as an impossible id, so
        // success has to be read from texture_is_ready.
        EXPECT_EQ(Real("texture_prefetch", {Num(id)}), -1);
        EXPECT_EQ(Real("texture_flush", {Num(id)}), -1);
    }
    EXPECT_EQ(Real("texture_is_ready", {Num(100000)}), 0);
    EXPECT_EQ(Debug(), "");  // ids outside the table are skipped silently
    // A name that matches no group gives the diagnostic.
    EXPECT_EQ(Real("texture_is_ready", {Str("no_group")}), 0);
    EXPECT_EQ(Real("texture_prefetch", {Str("no_group")}), -1);
    EXPECT_EQ(Real("texture_flush", {Str("no_group")}), -1);
    EXPECT_EQ(Debug(), "texture_is_ready(): Texture group no_group not found\n"
                       "texture_prefetch(): Texture group no_group not found\n"
                       "texture_flush(): Texture group no_group not found\n");

    // A group is ready when every texture of it is resident.
    EXPECT_EQ(Real("texture_prefetch", {Str("grp")}), -1);
    EXPECT_EQ(Real("texture_is_ready", {Str("grp")}), 1);
    EXPECT_EQ(Real("texture_flush", {Str("grp")}), -1);
    EXPECT_EQ(Real("texture_is_ready", {Str("grp")}), 0);
    // The group and the single texture share one state: flushing by name also makes the texture
    // not ready when it is asked for by id.
    EXPECT_EQ(Real("texture_is_ready", {Num(texture)}), 0);

    // The members of a group, and of an unknown one: an empty array.
    struct Members
    {
        const char* builtin;
        std::vector<double> ofGrp;
    };
    // The expected lists are compared in order, so the sprites must come back as 0 and then 1. The
    // group has no fonts, so that query must give an empty array even for a known group.
    for (const Members& m : {Members{"texturegroup_get_textures", {double(texture)}},
                             {"texturegroup_get_sprites", {kSprA, kSprShared}},
                             {"texturegroup_get_fonts", {}},
                             {"texturegroup_get_tilesets", {kTileset}}}) {
        SCOPED_TRACE(m.builtin);
        for (const char* group : {"grp", "no_group"}) {
            RValue r = Call(m.builtin, {Str(group)});
            ASSERT_EQ(r.Kind(), RValueKind::Array);
            // Even an empty result has one row, of length 0. The loop below reads row 0 directly
            // and depends on that.
            ASSERT_EQ(r.pRefArray->m_rowCount, 1);
            std::vector<double> got;
            for (int i = 0; i < r.pRefArray->m_pRows[0].m_length; ++i)
                got.push_back(r.pRefArray->m_pRows[0].m_pItems[i].val);
            EXPECT_EQ(got, std::string(group) == "grp" ? m.ofGrp : std::vector<double>{}) << group;
            RValue_Free(&r);
        }
        // Called without the group's name: an error and -1.
        EXPECT_EQ(Real(m.builtin, {}), -1);
        EXPECT_EQ(TakeError(), std::string(m.builtin) + "() - needs the name of the texture group");
    }

    // The reports: level 1 names textures of a group, level 2 also the others.
    const int own = static_cast<int>(Real("background_create_colour", {Num(4), Num(4), Num(0xFF)}));
    // A background made at run time has a texture of its own that belongs to no group, which gives
    // the reports a second case beside the game's page.
    const int loose = Background_Get(own)->m_textureId;
    ASSERT_GE(loose, 0);
    // The expected sizes are taken from the device textures, so the test doesn't fix the size of
    // the page or of the single texture.
    const DeviceTexture* page = Texture_GetDeviceTexture(texture);
    const DeviceTexture* single = Texture_GetDeviceTexture(loose);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(single, nullptr);
    // Builds the exact text of a report, including "Height" without a colon. The caller adds the
    // quotes to a group's name, because the word None for a texture without a group is written
    // without them.
    auto line = [](const char* what, const std::string& group, int id, const DeviceTexture* t) {
        return std::string("Texture ") + what + " - Group: " + group + ", Texture ID: " + std::to_string(id) +
               ", Width: " + std::to_string(t->width) + ", Height " + std::to_string(t->height) + "\n";
    };
    ClearDebug();
    Call("texture_debug_messages", {Num(1)});
    for (double id : {double(texture), double(loose)}) {
        Call("texture_prefetch", {Num(id)});
        Call("texture_prefetch", {Num(id)});  // already resident: no second report
        Call("texture_flush", {Num(id)});
        Call("texture_flush", {Num(id)});  // no longer resident: nothing to report
    }
    // The loop used both textures, but level 1 reports just the one in "grp". The page had been
    // flushed by name before, so the first prefetch is a real change and gives the "unpacked"
    // line. The reports go to the output console and not to the debug console.
    EXPECT_EQ(Output(), line("unpacked", "\"grp\"", texture, page) + line("flushed", "\"grp\"", texture, page));
    ClearDebug();
    Call("texture_debug_messages", {Num(2)});
    Call("texture_prefetch", {Num(loose)});
    Call("texture_flush", {Num(loose)});
    // The loop above ended by flushing the loose texture, so this prefetch makes it resident again
    // and has something to report.
    EXPECT_EQ(Output(), line("unpacked", "None", loose, single) + line("flushed", "None", loose, single));
    ClearDebug();
    Call("texture_debug_messages", {Num(0)});
    Call("texture_prefetch", {Num(loose)});
    // The loose texture was flushed just before, so the prefetch is again a real change, and the
    // silence comes from level 0 and not from a lack of work.
    EXPECT_EQ(Output(), "");
}

// Follows backgrounds through making, saving, flushing, copying and deleting. The 8 x 4 gradient
// and the 3 x 5 plain one are reused to the end, and their different sizes show whether an
// assignment took place.
TEST_F(ResourceGame, BackgroundsMadeCopiedAndSaved)
{
    const int before = Background_Count();
    const int gradient =
        static_cast<int>(Real("background_create_gradient", {Num(8), Num(4), Num(0x0000FF), Num(0xFF0000), Num(0)}));
    // The new background goes at the end of the list, so its index equals the count from before
    // the call.
    EXPECT_EQ(gradient, before);
    EXPECT_EQ(Background_Count(), before + 1);  // exactly one new background
    EXPECT_EQ(Real("background_get_width", {Num(gradient)}), 8);
    EXPECT_EQ(Real("background_get_height", {Num(gradient)}), 4);
    const int colour = static_cast<int>(Real("background_create_colour", {Num(3), Num(5), Num(0x00FF00)}));
    EXPECT_EQ(Real("background_get_preload", {Num(colour)}), 1);
    // A grab of nothing still makes a new, empty background.
    const int empty =
        static_cast<int>(Real("background_create_from_screen", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
    EXPECT_EQ(Real("background_exists", {Num(empty)}), 1);
    EXPECT_EQ(Real("background_get_width", {Num(empty)}), 0);

    // The remove-background flag: "int > 0" for the screen, "bool" for a surface.
    const int screen =
        static_cast<int>(Real("background_create_from_screen", {Num(0), Num(0), Num(4), Num(4), Num(0.7), Num(0)}));
    // As a whole number 0.7 becomes 0, which isn't above 0, so the flag is off. The surface
    // version below reads the same 0.7 as a bool and turns it on, so the two readers must not be
    // merged.
    EXPECT_FALSE(Background_Get(screen)->m_transparent);
    RValue surface = Call("surface_create", {Num(4), Num(4)});
    const int fromSurface = static_cast<int>(
        Real("background_create_from_surface", {surface, Num(0), Num(0), Num(4), Num(4), Num(0.7), Num(0)}));
    EXPECT_TRUE(Background_Get(fromSurface)->m_transparent);
    EXPECT_EQ(Real("background_get_width", {Num(fromSurface)}), 4);

    // Saving: the data's tile set has no bitmap of its own; a made one has.
    Call("background_save", {Num(kTileset), Str("ts.png")});
    EXPECT_EQ(Debug(), "background_save() failed - no bitmap data available\n");
    EXPECT_FALSE(std::filesystem::exists(SavedFile("ts.png")));
    Call("background_save", {Num(gradient), Str("gradient.png")});
    EXPECT_TRUE(std::filesystem::exists(SavedFile("gradient.png")));
    Call("background_save", {Num(99), Str("x.png")});
    // A missing background is a runtime error, while the existing tile set without a bitmap gave
    // debug text and no file.
    EXPECT_EQ(TakeError(), "Trying to save non-existing background bitmap.");

    // Missing backgrounds.
    ClearDebug();
    EXPECT_EQ(Real("background_flush", {Num(99)}), 0);
    EXPECT_EQ(Debug(), "background_flush: Background id 99 not found\n");
    // An existing background gives 0 as well, so the result doesn't tell the two cases apart; the
    // console line does.
    EXPECT_EQ(Real("background_flush", {Num(gradient)}), 0);
    EXPECT_EQ(Real("background_delete", {Num(99)}), 0);
    EXPECT_EQ(TakeError(), "Trying to delete non-existing background.");
    EXPECT_EQ(Real("background_duplicate", {Num(-1)}), -1);
    EXPECT_EQ(TakeError(), "Trying to duplicate non-existing background.");
    // One pair has a good destination and a missing source, the other a destination five past the
    // count and a good source. Both give the same message.
    for (auto [destination, source] : {std::pair{colour, 99}, {Background_Count() + 5, gradient}}) {
        Call("background_assign", {Num(destination), Num(source)});
        EXPECT_EQ(TakeError(), "Error assigning a background.");
    }
    // The failed assignment from 99 left the destination alone: it is still 3 wide, and becomes 8
    // only after the valid assignment below.
    EXPECT_EQ(Real("background_get_width", {Num(colour)}), 3);
    Call("background_assign", {Num(colour), Num(gradient)});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Real("background_get_width", {Num(colour)}), 8);
    const int copy = static_cast<int>(Real("background_duplicate", {Num(gradient)}));
    EXPECT_EQ(Real("background_get_height", {Num(copy)}), 4);
    EXPECT_EQ(Real("background_delete", {Num(copy)}), 1);
    // After the delete the index no longer counts as existing, though the built-in had just
    // returned 1 for it.
    EXPECT_EQ(Real("background_exists", {Num(copy)}), 0);
    // A missing image file: -1 and no new slot.
    const int count = Background_Count();
    EXPECT_EQ(Real("background_add", {Str("missing.png"), Num(0), Num(0)}), -1);
    // The count is taken right before the call, so a slot reserved for the image and then left
    // behind after the failed load would show here.
    EXPECT_EQ(Background_Count(), count);
}
