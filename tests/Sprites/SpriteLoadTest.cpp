// Sprite records of the SPRT chunk, the sprite table and the texture lists
// (TPAG entries, EMBI, TGIN) they refer to.
#include "Debug/Console.h"
#include "SpriteFixture.h"

using datawin::PageEntry;

namespace {

// One byte per pixel, so a 4 by 2 mask is eight ones. The sides are widened to size_t before the
// product, which keeps the multiplication out of 32-bit int.
std::vector<uint8_t> FullMask(int32_t w, int32_t h) { return std::vector<uint8_t>(size_t(w) * size_t(h), 1); }

}  // namespace

// Two sprites use the same three frames, one with a single mask and one with a mask per frame, so
// any difference in their hits comes from how masks are matched to frames.
TEST_F(SpriteTest, ClassicRecordsShareOrSplitTheirStoredMasks)
{
    datawin::DataWin w;
    const auto marks =
        datawin::AddTexturePageEntries(w, {datawin::WholeEntry(0, 0, 0, 4, 2), datawin::WholeEntry(0, 4, 0, 4, 2),
                                           datawin::WholeEntry(0, 8, 0, 4, 2)});
    datawin::Sprite shared = SpriteRecord("spr_shared", 4, 2, marks);
    std::vector<uint8_t> corner(8, 0);
    corner[0] = 1;
    shared.masks = {corner};
    datawin::Sprite split = SpriteRecord("spr_split", 4, 2, marks);
    // Only the middle mask has pixel (2, 0) set, the pixel probed below, so a hit there shows that
    // the mask of frame 1 was used.
    split.masks = {corner, FullMask(4, 2), std::vector<uint8_t>(8, 0)};
    split.originX = 1;
    // The empty record still takes a slot: the count is 3 with 2 in use, and spr_split is found at
    // index 2, not 1.
    datawin::Sprite hole;
    hole.empty = true;
    datawin::AddSprites(w, {shared, hole, split}, false);
    // SetUp turned the newer model on. The loader consults this flag, so it has to be off before
    // these older records are read.
    g_GameInfo.newerModel = false;
    ASSERT_TRUE(LoadFile(w)) << error;

    ASSERT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_CountUsed(), 2);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_EQ(Sprite_FindByName("spr_split"), 2);
    CSprite* a = Sprite_Get(0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_name, "spr_shared");
    EXPECT_EQ(a->m_frameCount, 3);
    EXPECT_EQ(a->GetFrameEntry(1)->x, 4);
    // One stored mask serves every frame: pixel (0, 0) only.
    for (int frame = 0; frame < 3; ++frame) {
        // With origin 0 and scale 1, the point (10, 10) on a sprite placed at (10, 10) is mask
        // pixel (0, 0), and (11, 10) is the clear pixel (1, 0).
        EXPECT_TRUE(a->PrecisePoint(frame, {}, 10, 10, 1, 1, 0, 10, 10)) << frame;
        EXPECT_FALSE(a->PrecisePoint(frame, {}, 10, 10, 1, 1, 0, 11, 10)) << frame;
    }
    CSprite* b = Sprite_Get(2);
    EXPECT_FALSE(b->PrecisePoint(0, {}, 10, 10, 1, 1, 0, 11, 10));  // origin 1: pixel (2, 0) of the corner mask
    EXPECT_TRUE(b->PrecisePoint(1, {}, 10, 10, 1, 1, 0, 11, 10));
    EXPECT_FALSE(b->PrecisePoint(2, {}, 10, 10, 1, 1, 0, 11, 10));
    EXPECT_TRUE(b->PrecisePoint(-2, {}, 10, 10, 1, 1, 0, 11, 10));  // -2 wraps to frame 1
}

// Reads the same file twice, first under the newer model and then under the older one, to show
// that the model flag decides how the fields after the common part are taken.
TEST_F(SpriteTest, ExtendedRecordsReadTheirFrameCountInTheNewerModel)
{
    datawin::DataWin w;
    const auto marks =
        datawin::AddTexturePageEntries(w, {datawin::WholeEntry(0, 0, 0, 8, 8), datawin::WholeEntry(1, 0, 0, 8, 8)});
    datawin::Sprite s = SpriteRecord("spr_ext", 8, 8, marks);
    s.extended = true;
    s.speed = 0.0f;  // read as the mask count when the record is taken for an older one
    s.speedKind = 1;
    datawin::AddSprites(w, {s}, true);
    std::vector<uint8_t> file;
    {
        ASSERT_TRUE(LoadFile(w)) << error;
        // The second pass below builds its own reader over this copy, so both passes see identical
        // bytes and only the flag differs.
        file = bytes;
        const CSprite* sprite = Sprite_Get(0);
        EXPECT_EQ(sprite->m_frameCount, 2);
        EXPECT_EQ(sprite->m_playbackSpeedKind, 1);
        EXPECT_EQ(Sprite_GetPlayback(0).speedType, 1);
        EXPECT_EQ(sprite->GetFrameEntry(1)->texture, 1);
    }
    g_GameInfo.newerModel = false;
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(file, "SPRT", &where));
    ChunkReader chunk(file.data(), uint32_t(file.size()), "SPRT", where.payload, where.length);
    // No Sprite_FreeAll comes before this second load, so the checks that follow also rely on slot
    // 0 now holding the newly read sprite.
    ASSERT_TRUE(Sprite_LoadChunk(chunk)) << chunk.Error();
    EXPECT_EQ(Sprite_Get(0)->m_frameCount, 0);
    // The record stores a speed of 0, so 30 cannot have come from it: the older reading leaves the
    // sprite at a default.
    EXPECT_EQ(Sprite_Get(0)->m_playbackSpeed, 30.0f);
}

TEST_F(SpriteTest, MeasuresRadiusAndFrameWrap)
{
    datawin::DataWin w;
    std::vector<PageEntry> entries;
    // The entries lie 32 pixels apart, so the x of an entry tells which frame it belongs to: frame
    // 3 is at 96.
    for (int16_t i = 0; i < 4; ++i)
        entries.push_back(datawin::WholeEntry(0, int16_t(32 * i), 0, 32, 16));
    const auto marks = datawin::AddTexturePageEntries(w, entries);
    datawin::Sprite plain = SpriteRecord("spr_a", 32, 16, marks);
    datawin::Sprite centred = SpriteRecord("spr_b", 32, 16, {marks[0]});
    centred.originX = 16;
    centred.originY = 8;
    datawin::AddSprites(w, {plain, centred}, true);
    ASSERT_TRUE(LoadFile(w)) << error;
    const CSprite* a = Sprite_Get(0);
    EXPECT_EQ(a->m_cullRadius, 36);  // sqrt(1280) = 35.78, rounded up
    // With the origin in the centre the farthest corner is 16 across and 8 down: sqrt(320) =
    // 17.89, rounded up to 18.
    EXPECT_EQ(Sprite_Get(1)->m_cullRadius, 18);
    EXPECT_EQ(a->GetFrameEntry(-1), a->GetFrameEntry(3));
    EXPECT_EQ(a->GetFrameEntry(-1)->x, 96);
    // Frame 9 of 4 wraps to 9 - 8 = 1, whose entry starts at x 32.
    EXPECT_EQ(a->GetFrameEntry(9)->x, 32);
    const SpriteRect r = a->GetFrameRect(2);
    EXPECT_EQ(r.right, 32);
    // Frame rectangles do not wrap as entries do: frame 4 is past the last one and gives an empty
    // rectangle, not that of frame 0.
    EXPECT_EQ(a->GetFrameRect(4).right, 0);
    int32_t width = 0, height = 0, ox = 0, oy = 0;
    ASSERT_TRUE(Sprite_GetMeasures(1, &width, &height, &ox, &oy));
    EXPECT_EQ(ox, 16);
    EXPECT_FALSE(Sprite_GetMeasures(5, &width, &height, &ox, &oy));
}

TEST_F(SpriteTest, SkeletonRecordOfAnUnknownVersionReportsAndStaysASkeleton)
{
    std::string printed;
    // The tap appends console text to the local string through the user pointer, so it must be
    // removed before that string goes out of scope.
    Console_SetTap([](const tagIConsole*, const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                   &printed);
    datawin::DataWin w;
    datawin::AddTexturePageEntries(w, {});
    datawin::Sprite s = SpriteRecord("spr_bones", 16, 16, {});
    s.extended = true;
    s.kind = 2;
    s.body = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // version 3, no texts
    datawin::AddSprites(w, {s}, true);
    const bool ok = LoadFile(w);
    // The result is kept in ok and checked only after the tap is gone, because a failing ASSERT
    // returns at once and would leave the tap pointing at a dead local.
    Console_SetTap(nullptr, nullptr);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(Sprite_GetKind(0), kSpriteSkeleton);
    // The record has no frames of its own; a skeleton reports the fixed count instead, even when
    // its data could not be used.
    EXPECT_EQ(Sprite_GetFrameCount(0), kSkeletonFrameCount);
    const std::string bang(77, '!');
    EXPECT_NE(printed.find(bang + "\n" + bang + "\nSpine Error Detected: spr_bones - \n" + bang + "\n" + bang + "\n"),
              std::string::npos)
        << printed;
}

// Each case spoils one thing, either in the builder's record before the file is made or by
// overwriting a word of the finished file, and expects an error that names the sprite.
TEST_F(SpriteTest, DamagedRecordsFailTheChunk)
{
    struct Case
    {
        const char* name;
        std::function<void(datawin::Sprite&)> damage;
        // These offsets hold for the classic record with one frame: the frame count at 56, the
        // only entry offset at 60 and the mask count right after it at 64. Another frame would
        // move the mask count to 68.
        uint32_t patchAt;  // bytes after the record's start; 0 = none
        uint32_t value;
    };
    const Case cases[] = {
        {"negative width", [](datawin::Sprite& s) { s.width = -4; }, 0, 0},
        {"frame count -2", nullptr, 56, 0xFFFFFFFEu},
        {"frame count past the data", nullptr, 56, 0x10000000u},
        {"entry outside the data", nullptr, 60, 0xFFFFFF00u},
        {"entry at an odd offset", nullptr, 60, 0},  // patched below to the entry + 1
        {"mask count past the data", nullptr, 64, 0x00FFFFFFu},
        {"unknown kind",
         [](datawin::Sprite& s) {
             s.extended = true;
             s.kind = 7;
         },
         0, 0},
        {"skeleton texts past the data",
         [](datawin::Sprite& s) {
             s.extended = true;
             s.kind = 2;
             // Little-endian words: version 1, then 65535, far more than the 24 bytes of this body
             // can hold.
             s.body = {1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite_FreeAll();
        datawin::DataWin w;
        const auto marks = datawin::AddTexturePageEntries(w, {datawin::WholeEntry(0, 0, 0, 4, 4)});
        datawin::Sprite s = SpriteRecord("spr_bad", 4, 4, marks);
        // Cases that only patch the file have no damage function, and calling an empty
        // std::function would throw.
        if (c.damage) c.damage(s);
        g_GameInfo.newerModel = false;
        datawin::AddSprites(w, {s}, false);
        // LoadFile is not used here because the patch has to go in between building the file and
        // reading it.
        bytes = w.Build();
        datawin::ChunkLocation where;
        ASSERT_TRUE(datawin::FindChunk(bytes, "SPRT", &where));
        // The chunk starts with the sprite count, so the word 4 bytes in is the first record's
        // offset, counted from the start of the file.
        const uint32_t record = datawin::ReadU32(bytes, where.payload + 4);
        if (c.patchAt != 0) {
            uint32_t value = c.value;
            // The entry's offset is known only once the file is built, so this case is picked by
            // name and its value worked out here. Renaming the case would break the match.
            if (std::string(c.name) == "entry at an odd offset") value = datawin::ReadU32(bytes, record + 60) + 1;
            datawin::WriteU32(bytes, record + c.patchAt, value);
        }
        ChunkReader chunk(bytes.data(), uint32_t(bytes.size()), "SPRT", where.payload, where.length);
        EXPECT_FALSE(Sprite_LoadChunk(chunk));
        EXPECT_NE(chunk.Error().find("spr_bad"), std::string::npos) << chunk.Error();
    }
}

TEST_F(SpriteTest, TableOperations)
{
    datawin::DataWin w;
    const auto marks = datawin::AddTexturePageEntries(w, {datawin::WholeEntry(0, 0, 0, 4, 4)});
    std::vector<datawin::Sprite> sprites;
    for (int i = 0; i < 5; ++i)
        sprites.push_back(SpriteRecord("spr_" + std::to_string(i), 4, 4, marks));
    datawin::AddSprites(w, sprites, true);
    ASSERT_TRUE(LoadFile(w)) << error;

    // Slots 0 to 4 are loaded, so new sprites are appended at 5 and 6, and each is named after its
    // index.
    EXPECT_EQ(Sprite_AddEmpty(), 5);
    EXPECT_EQ(Sprite_AddEmpty(), 6);
    EXPECT_EQ(Sprite_FindByName("__newsprite5"), 5);
    EXPECT_EQ(Sprite_FindByName("__newsprite6"), 6);
    EXPECT_STREQ(Sprite_Get(6)->m_name, "__newsprite6");

    EXPECT_TRUE(Sprite_Delete(6));
    EXPECT_FALSE(Sprite_Delete(6));
    EXPECT_STREQ(Sprite_GetName(6), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    // A deleted slot drops out of the name search but stays in the table, which is why it can be
    // assigned to below.
    EXPECT_EQ(Sprite_FindByName("__newsprite6"), -1);
    EXPECT_EQ(Sprite_FindByName("spr_4"), 4);

    EXPECT_FALSE(Sprite_Assign(2, 6));  // from an empty slot: nothing changes
    EXPECT_EQ(Sprite_Get(2)->m_frameCount, 1);
    EXPECT_TRUE(Sprite_Assign(6, 1));  // an empty slot gets a sprite
    EXPECT_EQ(Sprite_Get(6)->m_frameCount, 1);
    // Assigning does not grow the table: it has slots 0 to 6, so index 7 is refused.
    EXPECT_FALSE(Sprite_Assign(7, 1));

    const int32_t copy = Sprite_Duplicate(3);
    EXPECT_EQ(copy, 7);
    EXPECT_EQ(Sprite_GetName(copy), std::string("__newsprite7"));
    // Both sides are pointers, so this shows that the copy shares the texture entry with its
    // source. Deleting the copy must therefore leave the entry alone.
    EXPECT_EQ(Sprite_Get(copy)->GetFrameEntry(0), Sprite_Get(3)->GetFrameEntry(0));
    EXPECT_TRUE(Sprite_Delete(copy));
    EXPECT_EQ(Sprite_Get(3)->GetFrameEntry(0)->width, 4);  // the source still draws
    EXPECT_EQ(Sprite_Duplicate(6 + 10), -1);
}

TEST_F(SpriteTest, EmbeddedImagesAndTextureGroups)
{
    datawin::DataWin w;
    const auto marks =
        datawin::AddTexturePageEntries(w, {datawin::WholeEntry(0, 0, 0, 8, 8), datawin::WholeEntry(2, 8, 0, 8, 8)});
    datawin::AddEmbeddedImages(w, {{"pt_shape_pixel", marks[0]}, {"the pt_shape_disk image", marks[1]}, {"none", {}}});
    ASSERT_TRUE(LoadFile(w, "EMBI", EmbeddedImage_LoadChunk)) << error;
    EXPECT_EQ(EmbeddedImage_Count(), 3);
    // With true the name may be just a part of the stored one, here "the pt_shape_disk image";
    // with false the whole name has to match.
    const EmbeddedImage* disk = EmbeddedImage_Find("pt_shape_disk", true);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->entry->texture, 2);
    EXPECT_EQ(EmbeddedImage_Find("pt_shape_disk", false), nullptr);
    // An image without an entry is still found by name, so callers have to check the entry for
    // null.
    EXPECT_EQ(EmbeddedImage_Find("none", false)->entry, nullptr);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);

    datawin::DataWin g;
    datawin::AddTextureGroups(g, {{"Default", {0, 1, 2}, {4, 5}, {}, {1}, {}}, {"Menus", {7}, {}, {}, {}, {2, 3}}}, 0);
    ASSERT_TRUE(LoadFile(g, "TGIN", TextureGroup_LoadChunk)) << error;
    TextureGroup* def = TextureGroup_FindByName("Default");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->textureCount, 3);
    EXPECT_EQ(def->spriteCount, 2);
    EXPECT_EQ(TextureGroup_ListEntry(def->sprites, def->spriteCount, 1), 5);
    EXPECT_EQ(TextureGroup_FindByName("menus"), nullptr);
    const int32_t ids[3] = {10, 11, 12};
    // Page numbers index this array: pages 0, 1 and 2 of the Default group become textures 10, 11
    // and 12. Page 7 lies past its three ids and keeps its number.
    TextureGroup_ResolveTextures(ids, 3);
    EXPECT_EQ(def->members[2], 12);
    EXPECT_EQ(TextureGroup_FindContaining(7), TextureGroup_FindByName("Menus"));  // page 7 was not loaded
    EXPECT_EQ(TextureGroup_FindContaining(11), def);

    struct Case
    {
        const char* name;
        std::function<void(datawin::DataWin&)> add;
        const char* tag;
        bool (*loader)(ChunkReader&);
    };
    // The tag selects the chunk and the loader reads it, so the two must agree in each row. The
    // counts and offsets written by hand point far beyond the few words that follow.
    const Case refused[] = {
        {"groups of version 2", [](datawin::DataWin& d) { datawin::AddTextureGroups(d, {}, 2); }, "TGIN",
         TextureGroup_LoadChunk},
        {"group list past the data", [](datawin::DataWin& d) { d.Add("TGIN").U32(1).U32(1).U32(0xFFFFFFF0); }, "TGIN",
         TextureGroup_LoadChunk},
        {"images of version 2", [](datawin::DataWin& d) { d.Add("EMBI").U32(2).U32(0); }, "EMBI",
         EmbeddedImage_LoadChunk},
        {"image count past the chunk", [](datawin::DataWin& d) { d.Add("EMBI").U32(1).U32(1000); }, "EMBI",
         EmbeddedImage_LoadChunk},
    };
    for (const Case& c : refused) {
        datawin::DataWin d;
        c.add(d);
        EXPECT_FALSE(LoadFile(d, c.tag, c.loader)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}
