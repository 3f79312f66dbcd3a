/*
 * Reads the embedded images and the texture groups from their chunks into one store and answers
 * lookups by name or texture id. Page entries and the sprite, skeleton, font and tile set lists
 * stay in the game data and are only pointed at, so that data has to outlive the store. The page
 * lists are copied, because TextureGroup_ResolveTextures later replaces their page numbers with
 * texture ids; it has to run between loading the groups and searching them by id.
 */
#include "Graphics/Graphics_Texture.h"

#include "Runner/Runner_Reader.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The groups hold raw pointers to arrays owned by members, so both vectors have to be cleared
// together. Growing members moves the owners but not the arrays, which keeps those pointers valid.
struct TextureLists
{
    std::vector<EmbeddedImage> embedded;
    std::vector<TextureGroup> groups;
    std::vector<std::unique_ptr<int32_t[]>> members;  // the groups' member arrays
};

TextureLists g_TextureLists;

// A u32 count at a file offset followed by count words; false when it leaves the data.
bool ReadList(DataReader& data, uint32_t offset, int32_t* count, const uint8_t** words)
{
    *count = 0;
    *words = nullptr;
    // Offset 0 means there is no list: this succeeds with a count of 0 and null words.
    if (offset == 0) return true;
    const uint32_t n = data.U32(offset);
    // The limit on n keeps the count from turning negative when it is stored as int32_t.
    if (!data.Ok() || n > 0x7FFFFFFF || !data.CheckRange(offset + 4, n, 4))
        return data.Fail("texture group list at %u does not fit in the data", offset);
    *count = int32_t(n);
    *words = data.Bytes(offset + 4, 0);
    return data.Ok();
}

}  // namespace

TexturePageEntry* TexturePageEntry_At(DataReader& data, uint32_t offset, const char* what)
{
    if (offset == 0) return nullptr;
    // The fields are used in place as int16_t, which need 2-byte alignment. Only the offset is
    // tested, so the data itself has to start at an even address.
    if (offset % 2 != 0) {
        data.Fail("%s: texture-page entry at the odd offset %u", what, offset);
        return nullptr;
    }
    // The sum is made in 64 bits, so that offset 0xFFFFFFF0 plus 22 does not wrap to 6 and pass.
    if (uint64_t(offset) + sizeof(TexturePageEntry) > data.Size()) {
        data.Fail("%s: texture-page entry at %u lies outside the data", what, offset);
        return nullptr;
    }
    return reinterpret_cast<TexturePageEntry*>(data.MutableBytes(offset, sizeof(TexturePageEntry)));
}

bool EmbeddedImage_LoadChunk(ChunkReader& chunk)
{
    g_TextureLists.embedded.clear();
    const uint32_t version = chunk.PU32(0);
    if (!chunk.Ok()) return false;
    if (version != 1) return chunk.Fail("embedded images of version %u are not known", version);
    const uint32_t count = chunk.PU32(4);
    if (!chunk.CheckPayloadRange(8, count, 8))
        return chunk.Ok() ? chunk.Fail("%u embedded images do not fit", count) : false;
    // The images are gathered in a local list and stored only when all have been read, so a failed
    // load leaves the store empty. The range check above comes first so that a damaged count is
    // not used to size the list.
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        images[i].name = chunk.String(chunk.PU32(8 + 8 * i));
        images[i].entry = TexturePageEntry_At(chunk, chunk.PU32(12 + 8 * i), "embedded image");
        if (!chunk.Ok()) return false;
    }
    g_TextureLists.embedded = std::move(images);
    return true;
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring)
{
    if (name == nullptr) return nullptr;
    for (const EmbeddedImage& image : g_TextureLists.embedded) {
        if (image.name == nullptr) continue;
        // As a substring, an empty text matches the first image that has a name.
        if (substring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

int32_t EmbeddedImage_Count() { return int32_t(g_TextureLists.embedded.size()); }

bool TextureGroup_LoadChunk(ChunkReader& chunk)
{
    g_TextureLists.groups.clear();
    g_TextureLists.members.clear();
    const uint32_t version = chunk.PU32(0);
    if (!chunk.Ok()) return false;
    if (version > 1) return chunk.Fail("texture groups of version %u are not known", version);
    const uint32_t count = chunk.PU32(4);
    if (!chunk.CheckPayloadRange(8, count, 4))
        return chunk.Ok() ? chunk.Fail("%u texture groups do not fit", count) : false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = chunk.PU32(8 + 4 * i);
        if (!chunk.Ok()) return false;
        TextureGroup group;
        // A record offset of 0 still adds an empty group, which keeps the groups in the order and
        // number of the file.
        if (record != 0) {
            if (!chunk.CheckRange(record, 6, 4)) return chunk.Fail("texture group %u lies outside the data", i);
            group.name = chunk.String(chunk.U32(record));
            const uint8_t* pages = nullptr;
            if (!ReadList(chunk, chunk.U32(record + 4), &group.pageListCount, &pages) ||
                !ReadList(chunk, chunk.U32(record + 8), &group.spriteCount, &group.sprites) ||
                !ReadList(chunk, chunk.U32(record + 12), &group.skeletonCount, &group.skeletons) ||
                !ReadList(chunk, chunk.U32(record + 16), &group.fontCount, &group.fonts) ||
                !ReadList(chunk, chunk.U32(record + 20), &group.tilesetCount, &group.tilesets))
                return false;
            // Skeleton sprites would add their atlas pages here; no skeleton
            // sprite holds atlas pages in this build, so the members are the
            // file's page list.
            group.textureCount = group.pageListCount;
            auto members = std::make_unique<int32_t[]>(size_t(group.textureCount) + 1);
            for (int32_t k = 0; k < group.pageListCount; ++k)
                members[size_t(k)] = TextureGroup_ListEntry(pages, group.pageListCount, k);
            // The raw pointer has to be taken before the move, which leaves the local owner empty.
            group.members = members.get();
            g_TextureLists.members.push_back(std::move(members));
        }
        g_TextureLists.groups.push_back(group);
    }
    return chunk.Ok();
}

int32_t TextureGroup_ListEntry(const uint8_t* list, int32_t count, int32_t i)
{
    if (list == nullptr || i < 0 || i >= count) return 0;
    // The value is put together byte by byte, so the list may lie at any alignment: 2C 01 00 00
    // gives 300.
    const uint8_t* p = list + 4 * size_t(i);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void TextureGroup_ResolveTextures(const int32_t* pageIds, int32_t pageCount)
{
    // Each member serves as the index and is then overwritten, so this may run only once per load;
    // a second run would take texture ids for page numbers. With pageIds {7, 9}, member 1 becomes
    // 9. A page number outside the range stays as it is.
    for (TextureGroup& group : g_TextureLists.groups)
        for (int32_t k = 0; k < group.pageListCount; ++k)
            if (group.members[k] >= 0 && group.members[k] < pageCount) group.members[k] = pageIds[group.members[k]];
}

TextureGroup* TextureGroup_FindByName(const char* name)
{
    if (name == nullptr) return nullptr;
    for (TextureGroup& group : g_TextureLists.groups)
        if (group.name != nullptr && std::strcmp(group.name, name) == 0) return &group;
    return nullptr;
}

TextureGroup* TextureGroup_FindContaining(int32_t textureId)
{
    for (TextureGroup& group : g_TextureLists.groups)
        for (int32_t k = 0; k < group.textureCount; ++k)
            if (group.members[k] == textureId) return &group;
    return nullptr;
}

int32_t TextureGroup_Count() { return int32_t(g_TextureLists.groups.size()); }

// This also frees the member arrays, so pointers from the find functions are no longer valid
// afterwards.
void TextureGroup_FreeAll() { g_TextureLists = TextureLists{}; }
