// Sprites made while the game runs: read from image files (a horizontal
// strip of equal frames), made from a grabbed image, grown by a frame or by
// another sprite's frames, or given another sprite's alpha. Such a sprite
// holds one CBitmap32 per frame, each with a texture and a page entry of its
// own, so that deleting the sprite frees everything it drew with.
//
// Image files come from the save area or the game's folder and are untrusted:
// their size is checked against the file limit, the declared picture size
// against the bitmap limit before anything is decoded, and every frame
// against the largest texture, so a damaged or enormous file fails the call
// (-1 or false) and leaves the sprite table as it was.
#include "Sprite/Sprite_Main.h"

#include "Animation/SkeletonAnimation_Class.h"
#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_AssetFile.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/TexturesM.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Client.h"
#include "Networking/Http_Queue.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Image files larger than this are not read.
constexpr uint64_t kMaxSpriteFile = 256u << 20;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool IsUrl(const char* name) { return StartsWith(name, "http://") || StartsWith(name, "https://"); }

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// The file's extension from its last ".", case-insensitive.
bool HasExtension(const char* name, const char* extension)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && EndsWithNoCase(dot, extension) && std::strlen(dot) == std::strlen(extension);
}

// One decoder's output, freed by the decoder's own routine.
struct DecodedImage
{
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    bool png = false;

    DecodedImage() = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    ~DecodedImage()
    {
        if (png)
            PNG_FreeDecoded(pixels);
        else
            MemoryManager::Free(pixels);
    }
};

// JPEG by FF D8 FF, GIF by "GIF8", PNG otherwise; a JPEG or GIF that does not
// decode is tried as PNG. A picture that declares a size the engine refuses is
// not decoded at all.
bool DecodeImage(const uint8_t* data, size_t size, DecodedImage& out)
{
    int32_t w = 0, h = 0;
    if (Image_DeclaredSize(data, size, &w, &h) && !Bitmap_SizeAllowed(w, h)) {
        g_pDebugConsole->Output("Sprite image of %d x %d pixels is too large\n", w, h);
        return false;
    }
    const bool jpeg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    const bool gif = size >= 4 && std::memcmp(data, "GIF8", 4) == 0;
    if (jpeg) out.pixels = JPEG_DecodeToRGBA(data, size, &out.width, &out.height);
    if (gif) out.pixels = GIF_DecodeToRGBA(data, size, &out.width, &out.height);
    if (out.pixels == nullptr) {
        out.pixels = PNG_DecodeToRGBA(data, size, &out.width, &out.height, 1);
        out.png = true;
    }
    return out.pixels != nullptr && Bitmap_SizeAllowed(out.width, out.height);
}

// The conversion of every run-time frame: unchanged with keep alpha; else
// opaque, then the background colour keyed out and the edges smoothed.
void Convert(CBitmap32& bitmap, bool removeBackground, bool smooth, bool keepAlpha)
{
    if (keepAlpha || !bitmap.IsValid()) return;
    uint32_t* p = bitmap.GetBuffer();
    const size_t n = size_t(bitmap.GetWidth()) * size_t(bitmap.GetHeight());
    for (size_t i = 0; i < n; ++i)
        p[i] |= 0xFF000000u;
    if (removeBackground) {
        bitmap.RemoveBackground();
        if (smooth) bitmap.SmoothEdges();
    }
}

// A 32-bit copy of a grabbed image, converted; invalid when it holds no pixels.
CBitmap32 FromImage(const TBitmap& image, bool removeBackground, bool smooth, bool keepAlpha)
{
    CBitmap32 bitmap(image, false, false, true);
    Convert(bitmap, removeBackground, smooth, keepAlpha);
    return bitmap;
}

bool FitsTexture(int32_t width, int32_t height)
{
    const int32_t max = Graphics_GetMaxTextureSize();
    return width <= max && height <= max;
}

// ---- Downloads --------------------------------------------------------------------------------

// What a finished download is to become.
struct SpriteDownload
{
    int32_t index = -1;
    int32_t frames = 1;
    int32_t originX = 0, originY = 0;
    int32_t flags = 0;  // 1 precise, 2 remove background, 4 smooth, 8 preload
};

int Sprite_HttpLoaded(HTTP_REQ_CONTEXT* record, void* userData, int* mapId)
{
    const auto* download = static_cast<const SpriteDownload*>(userData);
    const bool arrived = !record->data.empty();
    *mapId = DS_MapCreateFromPairs(4, "filename", 0.0, record->url.c_str(), "id", double(download->index), nullptr,
                                   "http_status", double(record->httpStatus), nullptr, "status",
                                   arrived ? 0.0 : -1.0, nullptr);
    CSprite* sprite = Sprite_Get(download->index);
    if (record->httpStatus == 200 && arrived && sprite != nullptr) {
        SpriteLoadRequest request;
        request.name = record->url.c_str();
        request.frames = download->frames;
        request.precise = (download->flags & 1) != 0;
        request.removeBackground = (download->flags & 2) != 0;
        request.smooth = (download->flags & 4) != 0;
        request.preload = (download->flags & 8) != 0;
        request.originX = download->originX;
        request.originY = download->originY;
        request.keepAlpha = !request.removeBackground;
        DecodedImage image;
        if (!DecodeImage(record->data.data(), record->data.size(), image) ||
            !sprite->LoadFromPixels(image.pixels, image.width, image.height, request))
            g_pDebugConsole->Output("Failed to decode data in Sprite_Add %s\n", record->url.c_str());
        Sprite_MarkInstancesDirty(download->index);
    }
    return eAsync_ImageLoaded;
}

void Sprite_HttpFreeRecord(HTTP_REQ_CONTEXT* record)
{
    delete static_cast<SpriteDownload*>(record->userData);
    record->userData = nullptr;
}

// Starts the download of a sprite's image into its slot through the HTTP
// client; the image-loaded event decodes it (status -1 and the slot keeps its
// empty sprite when nothing arrived).
void StartDownload(int32_t index, const char* url, int32_t frames, bool precise, bool removeBackground, bool smooth,
                   bool preload, int32_t originX, int32_t originY)
{
    auto* download = new SpriteDownload{index, frames, originX, originY,
                                        (precise ? 1 : 0) | (removeBackground ? 2 : 0) | (smooth ? 4 : 0) |
                                            (preload ? 8 : 0)};
    Http_Get(url, Sprite_HttpLoaded, Sprite_HttpFreeRecord, download);
}

}  // namespace

// ---- CSprite ------------------------------------------------------------------------------------

void CSprite::RebuildRuntimeFrames()
{
    m_runtimeTextures.resize(m_bitmaps.size(), -1);
    m_ownedEntries.clear();
    m_entries.clear();
    m_entriesOwned = true;
    CreateRuntimeTextures();
    BuildOwnedEntries();
    ComputeBoundingBox();
    m_masksBuilt = false;
    BuildMasks();
}

bool CSprite::LoadFromPixels(const uint8_t* pixels, int32_t width, int32_t height, const SpriteLoadRequest& request)
{
    if (pixels == nullptr || !Bitmap_SizeAllowed(width, height)) return false;
    const int32_t frames = std::max(request.frames, 1);
    const int32_t frameWidth = width / frames;
    if (frameWidth < 1) {
        g_pDebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    if (!FitsTexture(frameWidth, height)) {
        g_pDebugConsole->Output("Sprite frame of %d x %d pixels exceeds maximum texture size of %d\n", frameWidth,
                                height, Graphics_GetMaxTextureSize());
        return false;
    }
    CBitmap32 whole(pixels, width, height);
    if (!whole.IsValid()) return false;
    Convert(whole, request.removeBackground, request.smooth, request.keepAlpha);
    std::vector<CBitmap32> strip;
    strip.reserve(size_t(frames));
    for (int32_t i = 0; i < frames; ++i)
        strip.emplace_back(whole, i * frameWidth, 0, frameWidth, height);

    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    m_transparent = request.removeBackground;
    m_smooth = request.smooth;
    m_bitmaps = std::move(strip);
    m_frameCount = frames;
    m_width = frameWidth;
    m_height = height;
    m_precise = request.precise;
    m_originX = request.originX;
    m_originY = request.originY;
    m_bboxMode = 0;
    m_preload = true;
    RebuildRuntimeFrames();
    return true;
}

bool CSprite::LoadFromFile(const SpriteLoadRequest& request)
{
    // A ".json" file names a skeleton whose atlas lies beside it; when no
    // skeleton can be made of it, it is read as an image like any other.
    if (request.name != nullptr) {
        const std::string name = request.name;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 5, ".json") == 0) {
            auto skeleton = std::make_unique<CSkeletonSprite>();
            if (skeleton->LoadFromFile(request.name)) {
                const char* keptName = m_name;
                const int32_t index = m_index;
                Clear();
                m_name = keptName;
                m_index = index;
                m_kind = kSpriteSkeleton;
                m_frameCount = kSkeletonFrameCount;
                m_originX = request.originX;
                m_originY = request.originY;
                m_pSkeletonSprite = skeleton.release();
                return true;
            }
        }
    }
    std::vector<uint8_t> data;
    if (request.name == nullptr || !Graphics_ReadAssetFile(request.name, data, kMaxSpriteFile)) return false;
    // A frame that could never become a texture is refused before the
    // picture is decoded.
    int32_t w = 0, h = 0;
    if (Image_DeclaredSize(data.data(), data.size(), &w, &h) && w > 0 && !FitsTexture(w / std::max(request.frames, 1), h)) {
        g_pDebugConsole->Output("Sprite frame of %d x %d pixels exceeds maximum texture size of %d\n",
                                w / std::max(request.frames, 1), h, Graphics_GetMaxTextureSize());
        return false;
    }
    DecodedImage image;
    if (!DecodeImage(data.data(), data.size(), image)) return false;
    return LoadFromPixels(image.pixels, image.width, image.height, request);
}

void CSprite::CreateFromBitmap(const TBitmap& image, bool precise, bool removeBackground, bool smooth, bool preload,
                               int32_t originX, int32_t originY, bool keepAlpha)
{
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    CBitmap32 bitmap = FromImage(image, removeBackground, smooth, keepAlpha);
    if (!bitmap.IsValid() || !FitsTexture(bitmap.GetWidth(), bitmap.GetHeight())) return;
    m_transparent = removeBackground;
    m_smooth = smooth;
    m_preload = preload;
    m_precise = precise;
    m_originX = originX;
    m_originY = originY;
    m_bboxMode = 0;
    m_width = bitmap.GetWidth();
    m_height = bitmap.GetHeight();
    m_bitmaps.push_back(std::move(bitmap));
    m_frameCount = 1;
    RebuildRuntimeFrames();
}

bool CSprite::AddFrameFromBitmap(const TBitmap& image, bool removeBackground, bool smooth, bool keepAlpha)
{
    // A sprite drawing from the game data's pages would mix page frames and
    // bitmap frames; it has to be duplicated first.
    if (m_kind != kSpriteBitmap || (m_frameCount > 0 && !HoldsFrameBitmaps())) return false;
    CBitmap32 bitmap = FromImage(image, removeBackground, smooth, keepAlpha);
    if (!bitmap.IsValid()) return false;
    if (m_frameCount == 0) {
        if (!FitsTexture(bitmap.GetWidth(), bitmap.GetHeight())) return false;
        m_width = bitmap.GetWidth();
        m_height = bitmap.GetHeight();
    }
    bitmap.Resize(m_width, m_height);
    m_bitmaps.push_back(std::move(bitmap));
    m_frameCount = int32_t(m_bitmaps.size());
    RebuildRuntimeFrames();
    return true;
}

void CSprite::Merge(const CSprite& source)
{
    if (m_bitmaps.empty() && m_frameCount > 0) {
        Error_ReportRuntime("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (!source.HoldsFrameBitmaps()) {
        Error_ReportRuntime("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    if (m_frameCount == 0) {
        m_width = source.m_width;
        m_height = source.m_height;
    }
    // Copies first: the source may be this sprite.
    std::vector<CBitmap32> added(source.m_bitmaps.begin(), source.m_bitmaps.end());
    for (CBitmap32& b : added) {
        b.Resize(m_width, m_height);
        m_bitmaps.push_back(std::move(b));
    }
    m_frameCount = int32_t(m_bitmaps.size());
    RebuildRuntimeFrames();
}

void CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.m_frameCount <= 0) return;
    if (!HoldsFrameBitmaps()) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                            false);
        return;
    }
    if (!source.HoldsFrameBitmaps()) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated",
                            false);
        return;
    }
    const std::vector<CBitmap32> from = source.m_bitmaps;  // the source may be this sprite
    for (size_t i = 0; i < m_bitmaps.size(); ++i)
        m_bitmaps[i].SetAlphaFrom(from[i % from.size()]);
    RebuildRuntimeFrames();
}

// ---- The sprite table's run-time additions --------------------------------------------------

namespace {

SpriteLoadRequest Request(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                          bool preload, int32_t originX, int32_t originY, bool keepAlpha)
{
    SpriteLoadRequest r;
    r.name = name;
    r.frames = frames;
    r.precise = precise;
    r.removeBackground = removeBackground;
    r.smooth = smooth;
    r.preload = preload;
    r.originX = originX;
    r.originY = originY;
    r.keepAlpha = keepAlpha;
    return r;
}

bool Resolves(const char* name) { return !LoadSave_ResolveExisting(name).empty(); }

// Loads into the sprite of a slot, which keeps its old frames when the load fails.
bool LoadInto(CSprite* sprite, const SpriteLoadRequest& request)
{
    auto fresh = std::make_unique<CSprite>();
    fresh->m_name = sprite->m_name;
    fresh->m_index = sprite->m_index;
    if (!fresh->LoadFromFile(request)) return false;
    sprite->Copy(*fresh);
    return true;
}

}  // namespace

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                   int32_t originX, int32_t originY)
{
    if (name == nullptr) return -1;
    const int32_t index = Sprite_AddEmpty();
    if (IsUrl(name)) {
        StartDownload(index, name, frames, precise, removeBackground, smooth, preload, originX, originY);
        return index;
    }
    if (!Resolves(name)) {
        Sprite_DropLastSlot(index);
        return -1;
    }
    CSprite* sprite = Sprite_Get(index);
    if (HasExtension(name, ".kts")) {
        if (!sprite->LoadVectorFile(name, originX, originY)) {
            Sprite_DropLastSlot(index);
            return -1;
        }
        return index;
    }
    if (!sprite->LoadFromFile(
            Request(name, frames, precise, removeBackground, smooth, preload, originX, originY, !removeBackground))) {
        Sprite_DropLastSlot(index);
        return -1;
    }
    return index;
}

int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t originX,
                        int32_t originY)
{
    if (name == nullptr || !Resolves(name)) return -1;
    const int32_t index = Sprite_AddEmpty();
    if (!Sprite_Get(index)->LoadFromFile(Request(name, frames, precise, true, false, preload, originX, originY, true))) {
        Sprite_DropLastSlot(index);
        return -1;
    }
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t originX, int32_t originY)
{
    if (index < 0 || index >= Sprite_Count() || name == nullptr) return false;
    if (IsUrl(name)) {
        Sprite_EnsureSlot(index);
        StartDownload(index, name, frames, precise, removeBackground, smooth, preload, originX, originY);
        return false;
    }
    if (!Resolves(name)) return false;
    Sprite_EnsureSlot(index);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return false;
    const bool ok = LoadInto(
        sprite, Request(name, frames, precise, removeBackground, smooth, preload, originX, originY, !removeBackground));
    Sprite_MarkInstancesDirty(index);
    return ok;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload,
                         int32_t originX, int32_t originY)
{
    if (index < 0 || index >= Sprite_Count() || name == nullptr || IsUrl(name) || !Resolves(name)) return false;
    Sprite_EnsureSlot(index);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return false;
    return LoadInto(sprite, Request(name, frames, precise, true, false, preload, originX, originY, true));
}

void Sprite_MarkInstancesDirty(int32_t index)
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    for (InstanceList* list : {&room->m_Active, &room->m_Deactive})
        for (CInstance* i = list->head; i != nullptr; i = i->m_pNext)
            if (i->m_spriteIndex == index) {
                i->m_flags |= INSTANCE_BBOX_DIRTY;
                CollisionTree_MarkDirty(i);
            }
}
