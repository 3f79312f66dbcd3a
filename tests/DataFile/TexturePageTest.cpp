// Texture pages of the TXTR chunk: one texture per page, decoded when first
// drawn, and the page numbers of the texture-page entries and texture groups
// rewritten to the pages' texture ids.
#include "Debug/Console.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/TexturesM.h"
#include "LoadFixture.h"
#include "Runner/Runner_Form.h"
#include "tools/datawin/DataWin_Texture.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace datawin;

TEST(TexturePages, PagesBecomeTexturesAndEntriesNameThem)
{
    std::string printed;
    Console_SetTap([](const tagIConsole*, const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                   &printed);
    Texture_FreeAll();
    // A texture made before the game data: the pages' ids start after it.
    const uint32_t white = 0xFFFFFFFFu;
    ASSERT_EQ(Texture_CreateFromPixels(1, 1, reinterpret_cast<const uint8_t*>(&white), 4), 0);

    DataWin w;
    AddMinimalGame(w, {"TPAG", "TXTR", "TGIN"});
    const std::vector<Mark> marks =
        AddTexturePageEntries(w, {WholeEntry(0, 0, 0, 4, 4), WholeEntry(1, 0, 0, 2, 2), WholeEntry(5, 0, 0, 1, 1)});
    AddTextureGroups(w, {{"Default", {0, 1, 9}, {}, {}, {}, {}}});
    TexturePage png;
    png.image = PatternImage(6, 4);
    png.flags = 1;
    TexturePage raw;
    raw.form = TexturePage::Form::Raw32;
    raw.image = Image(2, 2, 0xFF00FF00u);
    AddTexturePages(w, {png, raw}, true);
    const std::string error = LoadImage(w.Build());
    Console_SetTap(nullptr, nullptr);
    ASSERT_EQ(error, "");

    ASSERT_EQ(Texture_SlotCount(), 3);
    EXPECT_EQ(Texture_GetEntry(1)->width, 6);
    EXPECT_EQ(Texture_GetEntry(1)->height, 4);
    EXPECT_EQ(Texture_GetEntry(2)->width, 2);
    // The pages are kept as their image data until drawn.
    EXPECT_TRUE(Texture_GetDeviceTexture(1)->pixels.empty());
    EXPECT_NE(Texture_GetDeviceTexture(1)->source, nullptr);

    auto entryAt = [&](const Mark& m) {
        TexturePageEntry e;
        std::memcpy(&e, GameData_Data() + w.OffsetOf(m), sizeof e);
        return e;
    };
    EXPECT_EQ(entryAt(marks[0]).texture, 1);
    EXPECT_EQ(entryAt(marks[1]).texture, 2);
    EXPECT_EQ(entryAt(marks[2]).texture, 5);  // no page 5: left as it is
    EXPECT_NE(printed.find("what!!!!\n"), std::string::npos);
    const TextureGroup* group = TextureGroup_FindByName("Default");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->members[0], 1);
    EXPECT_EQ(group->members[1], 2);
    EXPECT_EQ(group->members[2], 9);

    GameData_Free();
    EXPECT_EQ(Texture_SlotCount(), 0);
}

// A second data image loaded while the first one's pages are still in the
// table: the old pages go with their image, a texture that owns a copy of its
// image stays, and freeing everything frees each owned image once and nothing
// that lay in either data image.
TEST(TexturePages, ASecondDataImageReplacesThePagesOfTheFirst)
{
    Texture_FreeAll();
    int32_t owned = -1;
    {
        // Image data of the caller's: the texture keeps a copy of its own.
        const std::vector<uint8_t> raw = EncodeRaw(Image(2, 2, 0xFF0000FFu));
        owned = Texture_CreateFromPixels(2, 2, raw.data(), raw.size());
    }
    ASSERT_EQ(owned, 0);

    auto game = [](int side) {
        DataWin w;
        AddMinimalGame(w, {"TXTR"});
        TexturePage page;
        page.image = PatternImage(side, side);
        AddTexturePages(w, {page}, true);
        return w.Build();
    };
    ASSERT_EQ(LoadImage(game(4)), "");
    const int32_t first = GameData_TextureId(0);
    ASSERT_TRUE(Texture_Exists(first));
    // The second image is larger, so its block is a new allocation and the
    // first one's is freed.
    ASSERT_EQ(LoadImage(game(64)), "");
    const int32_t second = GameData_TextureId(0);
    ASSERT_TRUE(Texture_Exists(second));
    EXPECT_EQ(Texture_GetEntry(second)->width, 64);

    // No live texture reads from the freed image: each one's source is in the
    // current data or is its own copy.
    for (int32_t id = 0; id < Texture_SlotCount(); ++id) {
        const DeviceTexture* t = Texture_GetDeviceTexture(id);
        if (t == nullptr || t->source == nullptr) continue;
        EXPECT_TRUE(GameData_ContainsPointer(t->source) || (t->flags & DT_OWNS_SOURCE) != 0) << id;
    }
    ASSERT_TRUE(Texture_Exists(owned));
    EXPECT_FALSE(GameData_ContainsPointer(Texture_GetDeviceTexture(owned)->source));

    GameData_Free();
    EXPECT_EQ(Texture_SlotCount(), 0);
}

// An entry the TPAG table lists more than once has its page rewritten to the
// page's texture id once, not the id taken again for a page number.
TEST(TexturePages, AnEntryListedTwiceIsRewrittenOnce)
{
    Texture_FreeAll();
    const uint32_t white = 0xFFFFFFFFu;
    ASSERT_EQ(Texture_CreateFromPixels(1, 1, reinterpret_cast<const uint8_t*>(&white), 4), 0);

    DataWin w;
    AddMinimalGame(w, {"TPAG", "TXTR"});
    Chunk& c = w.Add("TPAG");
    c.Align(4);
    Table table = c.BeginTable(3);
    std::vector<Mark> marks;
    for (const int16_t page : {0, 1}) {
        marks.push_back(c.Here());
        c.I16(0).I16(0).I16(1).I16(1).I16(0).I16(0).I16(1).I16(1).I16(1).I16(1).I16(page);
    }
    c.Align(4);
    w.SetSlot(table, 0, marks[0]);
    w.SetSlot(table, 1, marks[1]);
    w.SetSlot(table, 2, marks[0]);
    TexturePage a;
    a.form = TexturePage::Form::Raw32;
    a.image = Image(1, 1, 0xFF0000FFu);
    TexturePage b = a;
    AddTexturePages(w, {a, b}, true);
    ASSERT_EQ(LoadImage(w.Build()), "");

    auto pageOf = [&](const Mark& m) {
        TexturePageEntry e;
        std::memcpy(&e, GameData_Data() + w.OffsetOf(m), sizeof e);
        return e.texture;
    };
    EXPECT_EQ(pageOf(marks[0]), 1);
    EXPECT_EQ(pageOf(marks[1]), 2);
    GameData_Free();
}
