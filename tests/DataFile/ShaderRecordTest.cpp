// Shader records read from a SHDR chunk made with tools/datawin: indexes in
// chunk order, texts, blocks and attribute names, the compile results the
// software device gives, and damaged records refused with a message.
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_Shader.h"
#include "LoadFixture.h"
#include "tools/datawin/DataWin_Shader.h"

#include <functional>
#include <gmock/gmock.h>

using namespace datawin;
using ::testing::HasSubstr;

namespace {

// Builds a game image in KnownTags() order with one chunk added per pass, so the shader chunk sits
// at its usual place among the others. addShaders must add the SHDR chunk itself, which lets a
// test write either well-formed shaders or raw damaged words.
std::vector<uint8_t> GameWithShaders(const std::function<void(DataWin&)>& addShaders)
{
    DataWin w;
    DataWin minimal;
    for (const std::string& tag : KnownTags()) {
        if (tag == "SHDR") {
            addShaders(w);
            continue;
        }
        // The other chunks as the minimal game has them.
        AddMinimalGame(w, [&] {
            // AddMinimalGame takes the tags to leave out, so naming every known tag but the
            // current one makes this call add just that chunk.
            std::vector<std::string> skip;
            for (const std::string& other : KnownTags())
                if (other != tag) skip.push_back(other);
            return skip;
        }());
    }
    return w.Build();
}

// Textures of an earlier test's game data are freed while that data is still
// loaded: their pixels lie inside it.
void ForgetEarlierTextures() { Texture_FreeAll(); }

// For well-formed shaders: AddShaders writes the chunk. The reference capture is fine because the
// callback runs before this call returns.
std::vector<uint8_t> GameWithShaders(const std::vector<Shader>& shaders)
{
    return GameWithShaders([&](DataWin& w) { AddShaders(w, shaders); });
}

}  // namespace

TEST(ShaderRecords, RecordsTakeTheChunksOrderTextsBlocksAndAttributes)
{
    ForgetEarlierTextures();
    Shader a;
    a.name = "sh_pair";
    a.type = 2;
    for (int i = 0; i < 8; ++i)
        a.programs[i] = "program " + std::to_string(i);
    Shader empty;
    // An empty entry takes no index: five entries go in, four records come out, and b, c and d get
    // indexes 1, 2 and 3.
    empty.empty = true;
    Shader b;
    b.name = "sh_vertex_only";
    // With no other program set, text 6 comes back as the record's error with errorKind 0; text 7,
    // used in d, gives errorKind 1.
    b.programs[6] = "error X3000: syntax error";
    Shader c;
    c.name = "sh_none";
    c.type = 3;
    // The missing middle name still counts: attributeCount is 3 and its entry is a null pointer,
    // so later names keep their positions.
    c.attributes = {"in_Position", std::nullopt, "in_Colour"};
    c.extensionVersion = 2;
    c.blocks[0] = {1, 2, 3};
    c.blocks[2] = {4, 5};
    c.blocks[4] = {6};
    Shader d;
    d.name = "sh_pixel_only";
    d.programs[7] = "pixel error";

    ASSERT_EQ(LoadImage(GameWithShaders({a, empty, b, c, d})), "");
    // Asserted, since the pointers from Shader_Get(0) to Shader_Get(3) are used below without a
    // null check.
    ASSERT_EQ(Shader_Registry.count, 4);

    CShader* pair = Shader_Get(0);
    EXPECT_EQ(pair->index, 0);
    EXPECT_STREQ(pair->name, "sh_pair");
    EXPECT_EQ(pair->type, 2);
    EXPECT_STREQ(pair->texts[0], "program 0");
    EXPECT_EQ(pair->attributeCount, 0);
    EXPECT_TRUE(pair->attributeNames.empty());
    // The software device cannot run the pair: the record keeps no program.
    EXPECT_EQ(pair->program, -1);
    EXPECT_EQ(pair->error, "Vertex shader not compatible with this device");
    EXPECT_EQ(pair->errorKind, 0);

    CShader* vertexOnly = Shader_Get(1);
    EXPECT_STREQ(vertexOnly->name, "sh_vertex_only");
    EXPECT_EQ(vertexOnly->error, "error X3000: syntax error");
    EXPECT_EQ(vertexOnly->errorKind, 0);
    EXPECT_EQ(Shader_Get(3)->error, "pixel error");
    EXPECT_EQ(Shader_Get(3)->errorKind, 1);

    CShader* none = Shader_Get(2);
    EXPECT_EQ(none->index, 2);
    EXPECT_EQ(none->type, 3);  // the extension bit is cleared
    // No program text was set at all, which gives this general message instead of a compiler's
    // text.
    EXPECT_EQ(none->error, "Invalid shader");
    EXPECT_EQ(none->program, -1);
    ASSERT_EQ(none->attributeCount, 3);
    EXPECT_STREQ(none->attributeNames[0], "in_Position");
    EXPECT_EQ(none->attributeNames[1], nullptr);
    EXPECT_STREQ(none->attributeNames[2], "in_Colour");
    ASSERT_NE(none->blocks[0], nullptr);
    EXPECT_EQ(none->blocks[0][2], 3);
    EXPECT_EQ(none->blockLengths[0], 3);
    EXPECT_EQ(none->blocks[1], nullptr);
    EXPECT_EQ(none->blockLengths[2], 2);
    EXPECT_EQ(none->blocks[4][0], 6);
    EXPECT_EQ(none->blocks[5], nullptr);

    EXPECT_EQ(Shader_FindByName("sh_none"), 2);
    // Lookup by name is case-sensitive, and a miss gives -1.
    EXPECT_EQ(Shader_FindByName("SH_NONE"), -1);
    EXPECT_EQ(Shader_Get(4), nullptr);

    // Reading the chunk again starts the table afresh.
    ASSERT_EQ(LoadImage(GameWithShaders({b})), "");
    EXPECT_EQ(Shader_Registry.count, 1);
    EXPECT_STREQ(Shader_Get(0)->name, "sh_vertex_only");
}

TEST(ShaderRecords, DamagedRecordsAreRefusedWithAMessage)
{
    ForgetEarlierTextures();
    struct Case
    {
        // Serves twice: as the text the load error must contain and as the label printed when a
        // check fails.
        const char* what;
        std::function<void(DataWin&)> add;
    };
    const Case cases[] = {
        {"the record runs past the end of the chunk",
         [](DataWin& w) {
             Chunk& c = w.Add("SHDR");
             Table t = c.BeginTable(1);
             // The slot must be set before the record is written, while Here() is still the
             // record's start.
             w.SetSlot(t, 0, c.Here());
             c.Str("cut").U32(1).Zeros(4 * 4);  // 6 of the 11 fixed words
         }},
        {"attribute names run past the chunk",
         [](DataWin& w) {
             Chunk& c = w.Add("SHDR");
             Table t = c.BeginTable(1);
             w.SetSlot(t, 0, c.Here());
             // All 11 fixed words are present, the last being the attribute count. At 4 bytes a
             // name, 0x40000000 names take 2^32 bytes, which wraps to 0 in 32-bit arithmetic, so
             // the bounds check has to withstand that.
             c.Str("many").U32(1).Zeros(8 * 4).U32(0x40000000u);
         }},
        {"a data block lies outside the file",
         [](DataWin& w) {
             Chunk& c = w.Add("SHDR");
             Table t = c.BeginTable(1);
             w.SetSlot(t, 0, c.Here());
             // The top bit of the type word marks an extension, so 0x80000001 is type 1 with one.
             // The extension starts after the attribute names, here none, with its version, 1.
             c.Str("block").U32(0x80000001u).Zeros(8 * 4).U32(0).I32(1);
             c.Str("x").U32(0x7FFFFFF0u).Zeros(6 * 4);
         }},
        {"its extension runs past the chunk",
         [](DataWin& w) {
             Chunk& c = w.Add("SHDR");
             Table t = c.BeginTable(1);
             w.SetSlot(t, 0, c.Here());
             // Eight words follow the version, as many as in the case above, but version 2 needs
             // more, so here the chunk's end is what stops the read.
             c.Str("ext").U32(0x80000001u).Zeros(8 * 4).U32(0).I32(2).Zeros(8 * 4);
         }},
    };
    for (const Case& c : cases) {
        const std::string error = LoadImage(GameWithShaders(c.add));
        EXPECT_THAT(error, HasSubstr("SHDR")) << c.what;
        EXPECT_THAT(error, HasSubstr(c.what)) << c.what;
        // A refused load must leave the registry empty, with no partly read record counted.
        EXPECT_EQ(Shader_Registry.count, 0) << c.what;
    }
}
