// Skeleton sprite data: the record of the game data, files beside a ".json"
// given to sprite_add, the page-texture hooks, page queries and name lists.
#include "Animation/SkeletonAnimation_Class.h"

#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/PNG_Main.h"
#include "IO/LoadSave.h"
#include "Support/Support_Data_Structures.h"

#include <cstring>

namespace {

// One page image of a record. The data pointer leads into the record bytes given to LoadFromData
// and owns nothing, so an entry must not outlive that call.
struct PendingImage
{
    const uint8_t* data;
    size_t length;
    int32_t width, height;
};

// The page images waiting for the atlas being made, one set for the program.
struct PendingImages
{
    std::vector<PendingImage> images;
    // Stops at the last image instead of running past it: with 2 images and 3 pages the pages get
    // images 0, 1 and 1.
    size_t next = 0;
    bool disposing = false;  // only CSkeletonSprite::Free releases page textures
} g_pending;

// Little-endian and read byte by byte, so p needs no alignment, but 4 bytes must be readable: 10
// 01 00 00 gives 0x110.
uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The kit's hook for a new atlas page. A non-empty pending list means a record is being loaded and
// the path is ignored; with an empty list the page image is read from the file at path.
void CreatePageTexture(skel::AtlasPage& page, const std::string& path)
{
    if (!g_pending.images.empty()) {
        const PendingImage& image = g_pending.images[g_pending.next];
        // The page size comes from the record, not from the decoded image.
        page.width = image.width;
        page.height = image.height;
        // Always decoded: an encoded file that happened to be width x height x 4
        // bytes long must not be taken for raw pixels.
        page.rendererObject = Texture_LoadImage(image.data, image.length, false);
        if (g_pending.next + 1 < g_pending.images.size()) ++g_pending.next;
        return;
    }
    std::vector<uint8_t> file;
    // A file in the save area wins over one of the same name in the bundle.
    const bool read = LoadSave_SaveFileExists(path.c_str()) ? LoadSave_ReadSaveFile(path.c_str(), file)
                                                            : LoadSave_ReadBundleFile(path.c_str(), file);
    if (!read || file.empty()) return;  // the page keeps no texture and a size of 0 x 0
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeToRGBA(file.data(), file.size(), &w, &h, 0);
    if (pixels == nullptr) return;
    page.width = w;
    page.height = h;
    // Both factors are widened before the multiplication, so the byte count of a large page does
    // not overflow 32 bits.
    page.rendererObject = Texture_CreateFromPixels(w, h, pixels, size_t(w) * size_t(h) * 4);
    PNG_FreeDecoded(pixels);
}

// The kit's hook for a page that goes away. A negative rendererObject means the page has no
// texture to release.
void DisposePageTexture(skel::AtlasPage& page)
{
    if (page.rendererObject >= 0 && g_pending.disposing) Texture_Free(int32_t(page.rendererObject));
}

// Has to run before an atlas is read and before one is destroyed, since the kit reaches page
// textures only through these two functions.
void InstallHooks() { skel::SetPageHooks(CreatePageTexture, DisposePageTexture); }

void AddString(int32_t listId, const std::string& text)
{
    CDS_List* list = DS_FindList(listId);
    if (list == nullptr) return;
    RValue v;
    RValue_MakeString(&v, text.c_str());
    list->Add(&v);
    RValue_Free(&v);
}

void AddReal(int32_t listId, double real)
{
    CDS_List* list = DS_FindList(listId);
    if (list == nullptr) return;
    RValue v = RValue_Real(real);
    list->Add(&v);
}

}  // namespace

// Subtracts a running key from each byte, modulo 256. The key starts at 0x5B and steps to key *
// (key + 1): 91 * 92 = 8372, which leaves 0xB4, then 0x44. Each text starts again from the first
// key, so the two texts of a record must be unscrambled separately.
void Skeleton_Unscramble(uint8_t* text, size_t length)
{
    uint8_t key = kSkeletonTextKey;
    for (size_t i = 0; i < length; ++i) {
        text[i] = uint8_t(text[i] - key);
        key = uint8_t(key * (key + 1));
    }
}

// Checks the header and passes the rest on by version. All versions start with the version, the
// json length and the atlas length; version 2 adds a page count (16 bytes in all), versions 0 and
// 1 add the length, width and height of a single image (24 bytes).
bool CSkeletonSprite::LoadRecord(const uint8_t* record, size_t size)
{
    Free();
    if (size < 16) {
        m_error = "skeleton record shorter than its header";
        return false;
    }
    const uint32_t version = Word(record);
    const uint32_t json = Word(record + 4), atlas = Word(record + 8);
    if (version > 2) {
        m_error = "unknown skeleton record version " + std::to_string(version);
        return false;
    }
    // Keeps the casts to int32_t below from turning a length negative.
    if (json > 0x7FFFFFFF || atlas > 0x7FFFFFFF) {
        m_error = "skeleton text lengths out of range";
        return false;
    }
    if (version == 2) {
        const uint32_t images = Word(record + 12);
        if (images > 0xFFFF) {
            m_error = "skeleton page count out of range";
            return false;
        }
        return LoadFromData(record + 16, size - 16, int32_t(json), int32_t(atlas), int32_t(images));
    }
    if (size < 24) {
        m_error = "skeleton record shorter than its header";
        return false;
    }
    const uint32_t imageLength = Word(record + 12);
    if (imageLength > 0x7FFFFFFF) {
        m_error = "skeleton page image length out of range";
        return false;
    }
    return LoadFromDataOneTexture(record + 24, size - 24, int32_t(json), int32_t(atlas), int32_t(imageLength),
                                  int32_t(Word(record + 16)), int32_t(Word(record + 20)));
}

bool CSkeletonSprite::LoadFromData(const uint8_t* bytes, size_t size, int32_t jsonLength, int32_t atlasLength,
                                   int32_t imageCount)
{
    Free();
    // Added in 64 bits so that two large lengths cannot wrap. A negative length becomes huge here,
    // but the sign tests below reject it.
    const uint64_t texts = uint64_t(jsonLength) + uint64_t(atlasLength);
    if (jsonLength < 0 || atlasLength < 0 || imageCount < 0 || texts > size) {
        m_error = "skeleton texts do not fit in the record";
        return false;
    }
    std::vector<PendingImage> images;
    // Walks the page images, each a width, a height and a length word followed by the image bytes.
    // With texts of 100 and 50 bytes and a first image of 200, its header is at 150, its data at
    // 162 and the next header at 362.
    uint64_t at = texts;
    for (int32_t i = 0; i < imageCount; ++i) {
        if (at + 12 > size) {
            m_error = "skeleton page image " + std::to_string(i) + " does not fit in the record";
            return false;
        }
        const uint32_t w = Word(bytes + at), h = Word(bytes + at + 4), length = Word(bytes + at + 8);
        if (at + 12 + length > size) {
            m_error = "skeleton page image " + std::to_string(i) + " does not fit in the record";
            return false;
        }
        images.push_back({bytes + at + 12, length, int32_t(w), int32_t(h)});
        at += 12 + uint64_t(length);
    }
    // Must be in place before Atlas_Read, whose page hook takes the images from here.
    g_pending.images = std::move(images);
    g_pending.next = 0;
    // The game data stays as loaded: the texts are unscrambled in a copy.
    std::vector<uint8_t> json(bytes, bytes + jsonLength), atlas(bytes + jsonLength, bytes + texts);
    Skeleton_Unscramble(json.data(), json.size());
    Skeleton_Unscramble(atlas.data(), atlas.size());
    InstallHooks();
    m_atlas = skel::Atlas_Read(reinterpret_cast<const char*>(atlas.data()), atlas.size(), "", &m_error);
    // The skeleton data is read against the atlas, so the atlas has to be complete first.
    if (m_atlas)
        m_data = skel::SkeletonData_Read(reinterpret_cast<const char*>(json.data()), json.size(), m_atlas.get(), &m_error);
    // The entries point into the caller's bytes, and a list left filled would make a later load
    // from files take these images instead of its own.
    g_pending.images.clear();
    g_pending.next = 0;
    if (!IsValid()) {
        // Drops an atlas whose skeleton data was refused, together with its page textures. Free
        // leaves m_error alone, so the reason can still be read.
        Free();
        return false;
    }
    return true;
}

bool CSkeletonSprite::LoadFromDataOneTexture(const uint8_t* bytes, size_t size, int32_t jsonLength,
                                             int32_t atlasLength, int32_t imageLength, int32_t width, int32_t height)
{
    Free();
    const uint64_t need = uint64_t(jsonLength) + uint64_t(atlasLength) + uint64_t(imageLength);
    if (jsonLength < 0 || atlasLength < 0 || imageLength < 0 || need > size) {
        m_error = "skeleton texts and page image do not fit in the record";
        return false;
    }
    // Rebuild as a one-image record so that both forms share one path.
    std::vector<uint8_t> copy(bytes, bytes + jsonLength + atlasLength);
    // Writes the 12-byte image header that LoadFromData expects, low byte first. Texts of 16 bytes
    // and an image of 100 make a copy of 16 + 12 + 100 = 128 bytes.
    for (uint32_t v : {uint32_t(width), uint32_t(height), uint32_t(imageLength)})
        for (int i = 0; i < 4; ++i) copy.push_back(uint8_t(v >> (8 * i)));
    copy.insert(copy.end(), bytes + jsonLength + atlasLength, bytes + need);
    // The local copy lives long enough, because LoadFromData empties the pending list before it
    // returns.
    return LoadFromData(copy.data(), copy.size(), jsonLength, atlasLength, 1);
}

// Splits the path into folder and base name, cutting only the last extension: "dir/a.b.json" gives
// "dir/" and "a.b", from which both file names are built.
bool CSkeletonSprite::LoadFromFile(const char* path)
{
    Free();
    const std::string p = path != nullptr ? path : "";
    const size_t slash = p.find_last_of("\\/");
    if (slash == std::string::npos) return false;  // no folder: nothing to build a name from
    const std::string folder = p.substr(0, slash + 1);
    std::string base = p.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    // An empty list makes the page hook read image files.
    g_pending.images.clear();
    g_pending.next = 0;
    return LoadAtlasAndJson(base, folder);
}

// Reads both texts before building anything. They are plain here, unlike those of a record, so
// nothing is unscrambled. If only the json is refused, the atlas stays until the next Free and
// IsValid is false.
bool CSkeletonSprite::LoadAtlasAndJson(const std::string& baseName, const std::string& folder)
{
    auto read = [](const std::string& name, std::vector<uint8_t>& out) {
        if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), out);
        return LoadSave_BundleFileExists(name.c_str()) && LoadSave_ReadBundleFile(name.c_str(), out);
    };
    std::vector<uint8_t> atlasText, jsonText;
    if (!read(folder + baseName + ".atlas", atlasText) || !read(folder + baseName + ".json", jsonText)) {
        m_error = "skeleton files not found";
        return false;
    }
    InstallHooks();
    m_atlas = skel::Atlas_Read(reinterpret_cast<const char*>(atlasText.data()), atlasText.size(), folder, &m_error);
    if (!m_atlas) return false;
    if (!m_atlas->regions.empty()) {
        const skel::AtlasRegion& r = m_atlas->regions.front();
        g_pDebugConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
    }
    if (!m_atlas->pages.empty()) {
        const skel::AtlasPage& pg = m_atlas->pages.front();
        g_pDebugConsole->Output("First page name: %s, size: %d, %d\n", pg.name.c_str(), pg.width, pg.height);
    }
    m_data = skel::SkeletonData_Read(reinterpret_cast<const char*>(jsonText.data()), jsonText.size(), m_atlas.get(),
                                     &m_error);
    if (m_data)
        g_pDebugConsole->Output("Default skin name: %s\n",
                                m_data->defaultSkin != nullptr ? m_data->defaultSkin->name.c_str() : "");
    else
        g_pDebugConsole->Output("Error: %s\n", m_error.c_str());
    return m_data != nullptr;
}

int32_t CSkeletonSprite::GetPageCount() const { return m_atlas ? int32_t(m_atlas->pages.size()) : 0; }

// An index out of range falls back to page 0; -1 means there is no atlas or it has no pages.
int32_t CSkeletonSprite::GetPageTexture(int32_t index) const
{
    if (!m_atlas || m_atlas->pages.empty()) return -1;
    if (index < 0 || size_t(index) >= m_atlas->pages.size()) index = 0;
    return int32_t(m_atlas->pages[size_t(index)].rendererObject);
}

void CSkeletonSprite::ListAnimations(int32_t list) const
{
    if (m_data)
        for (const skel::Animation& a : m_data->animations) AddString(list, a.name);
}

void CSkeletonSprite::ListBones(int32_t list) const
{
    if (m_data)
        for (const skel::BoneData& b : m_data->bones) AddString(list, b.name);
}

void CSkeletonSprite::ListSkins(int32_t list) const
{
    if (m_data)
        for (const auto& s : m_data->skins) AddString(list, s->name);
}

void CSkeletonSprite::ListSlots(int32_t list) const
{
    if (m_data)
        for (const skel::SlotData& s : m_data->slots) AddString(list, s.name);
}

void CSkeletonSprite::ListSlotData(int32_t list) const
{
    // The list is checked before the loop so that no maps are made without a list to hold their
    // ids.
    if (!m_data || DS_FindList(list) == nullptr) return;
    for (const skel::SlotData& s : m_data->slots) {
        const std::string& bone = m_data->bones[size_t(s.bone)].name;
        const char* attachment = s.attachment.empty() ? "(none)" : s.attachment.c_str();
        // Each slot becomes a new map whose id is stored in the list as a real.
        AddReal(list, DS_MapCreateFromPairs(3, "name", 0.0, s.name.c_str(), "bone", 0.0, bone.c_str(), "attachment", 0.0,
                                            attachment));
    }
}

// Also runs at the start of the loads and in the destructor, so it must cope with an empty object.
// The skeleton data goes before the atlas its attachments point to, and the flag is raised only
// around the atlas's destruction so that the dispose hook releases the textures.
void CSkeletonSprite::Free()
{
    m_data.reset();
    m_clipper.reset();
    g_pending.disposing = true;
    InstallHooks();
    m_atlas.reset();
    g_pending.disposing = false;
}
