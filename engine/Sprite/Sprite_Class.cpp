/*
 * Loads, copies and measures sprites, whose frames are bitmaps, vector shapes or a skeleton. A
 * load reads a fixed 60-byte record and then branches by kind into the data behind it. Bitmap
 * frames are drawn through m_entries, which point either at texture-page entries inside the game
 * data or, when m_entriesOwned is set, at entries held in m_ownedEntries. Owned frames are built
 * in a fixed order: bitmaps, then runtime textures, then entries that carry the texture numbers.
 * Since shared entries and the vector and skeleton pointers lead into the game data, that data
 * must outlive the sprite.
 */
#include "Sprite/Sprite_Class.h"

#include "Animation/SkeletonAnimation_Class.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Option/Option_Main.h"
#include "Platform/TBitmap.h"
#include "Runner/Runner_Reader.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// True when length bytes from offset lie in the data (checked without failing
// the reader, so that the message can name the sprite).
bool Fits(const DataReader& data, uint64_t offset, uint64_t length) { return offset + length <= data.Size(); }

// The distance from the origin to a corner dx2 = dx * dx, dy2 = dy * dy away, rounded up.
int32_t CornerDistance(float dx2, float dy2) { return int32_t(std::ceil(std::sqrt(double(dx2 + dy2)))); }

// Reports the error and leaves the DataReader alone, so the callers can still count the sprite as
// loaded. lastError goes straight to %s and must not be null; name may be.
void PrintSkeletonError(const char* name, const char* lastError)
{
    const std::string bang(77, '!');
    g_pOutputConsole->Output("%s\n%s\n", bang.c_str(), bang.c_str());
    g_pOutputConsole->Output("Spine Error Detected: %s - %s\n", name != nullptr ? name : "", lastError);
    g_pOutputConsole->Output("%s\n%s\n", bang.c_str(), bang.c_str());
    Sprite_NoteSkeletonError(lastError);
}

// Reads count texture-page entry offsets at a file offset.
bool ReadEntries(DataReader& data, uint32_t at, int32_t count,
                 std::vector<TexturePageEntry*, PoolAllocator<TexturePageEntry*>>& out, const char* name)
{
    // The negative test must come before the cast, and the product is taken in 64 bits: 0x40000000
    // entries need 4 GB, which would wrap to 0 in 32 bits and pass.
    if (count < 0 || !Fits(data, at, 4 * uint64_t(count)))
        return data.Fail("sprite %s: %d frames do not fit in the data", name, count);
    out.clear();
    out.reserve(size_t(count));
    // The offsets lie in the data (checked above). An entry at an even offset
    // with room for it is taken in place; any other goes through the checked
    // road, which says what is wrong with it.
    const uint8_t* base = data.Data();
    const uint64_t size = data.Size();
    // Kept in a local to avoid asking the reader for each entry. It is refreshed after the checked
    // call, the one step in the loop that can fail the reader; from then on the remaining entries
    // take that road too.
    bool ok = data.Ok();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t offset;
        // Copied bytewise because the table itself may start at an unaligned offset.
        std::memcpy(&offset, base + at + 4 * uint64_t(i), 4);
        if (ok && offset != 0 && offset % 2 == 0 && offset + sizeof(TexturePageEntry) <= size) {
            out.push_back(reinterpret_cast<TexturePageEntry*>(data.Data() + offset));
        } else {
            out.push_back(TexturePageEntry_At(data, data.U32(at + 4 * uint32_t(i)), name));
            ok = data.Ok();
        }
    }
    return data.Ok();
}

}  // namespace

// The members start as Clear leaves them.
CSprite::CSprite() = default;

CSprite::~CSprite() { Clear(); }

// Frees what the sprite owns and also forgets its name and index, which is why Copy saves those
// two first. It can be called repeatedly, since pointers are set to null and lists emptied as it
// goes.
void CSprite::Clear()
{
    FreeVectorData();
    m_vectorData = nullptr;
    m_skeletonData = nullptr;
    delete m_pSkeletonSprite;
    m_pSkeletonSprite = nullptr;
    m_ownedEntries.clear();
    m_entriesOwned = false;
    m_bitmaps.clear();
    // Must come before the list is cleared: the numbers in it are the sprite's record of which
    // textures to free.
    FreeRuntimeTextures();
    m_runtimeTextures.clear();
    m_entries.clear();
    FreeMasks();
    m_frameCount = 0;
    m_bbox = SpriteRect{};
    m_width = m_height = 1;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_bboxMode = 0;
    m_precise = true;
    m_originX = m_originY = 0;
    m_name = nullptr;
    m_index = 0;
    m_kind = kSpriteBitmap;
    m_vectorFromData = false;
}

bool CSprite::LoadFromData(DataReader& data, uint32_t record)
{
    Clear();
    return LoadNewFromData(data, record);
}

// Expects a new or cleared sprite, as it overwrites pointers such as m_pSkeletonSprite without
// freeing them; LoadFromData clears first. When it returns false, the fields read so far stay set.
bool CSprite::LoadNewFromData(DataReader& data, uint32_t record)
{
    const char* name = data.StringAt(record);
    if (!Fits(data, record, 60)) return data.Fail("sprite record at %u lies outside the data", record);
    // The name serves the error messages here and is passed to %s, so null becomes an empty text.
    // It is not stored in m_name.
    if (name == nullptr) name = "";
    // The record's 60 bytes lie in the data (checked above), so its fields
    // are read in place; on a reader that has failed already each would read
    // as 0, as they are here.
    uint32_t field[15] = {};
    if (data.Ok()) std::memcpy(field, data.Data() + record, sizeof field);
    m_width = int32_t(field[1]);
    m_height = int32_t(field[2]);
    // The record holds the box as left, right, bottom, top, while SpriteRect is filled as left,
    // top, right, bottom. Assign by name here.
    m_bbox.left = int32_t(field[3]);
    m_bbox.right = int32_t(field[4]);
    m_bbox.bottom = int32_t(field[5]);
    m_bbox.top = int32_t(field[6]);
    m_transparent = field[7] != 0;
    m_smooth = field[8] != 0;
    m_preload = field[9] != 0;
    m_bboxMode = int32_t(field[10]);
    const int32_t collisionKind = int32_t(field[11]);
    // Kind 1 sets the precise flag and kind 2 the rotated one; any other value leaves both false.
    m_precise = collisionKind == 1;
    m_rotatedRect = collisionKind == 2;
    m_originX = int32_t(field[12]);
    m_originY = int32_t(field[13]);
    const int32_t frames = int32_t(field[14]);
    // Must stay ahead of the mask size below, where a negative width or height cast to 64 bits
    // would become huge.
    if (m_width < 0 || m_height < 0) return data.Fail("sprite %s: size %d x %d", name, m_width, m_height);

    const bool newer = g_GameInfo.newerModel;
    uint32_t body = record + 60;
    int32_t kind = kSpriteBitmap;
    // A count of -1 marks a longer record that names its kind. For a record at 1000 the kind is at
    // 1064 and the body starts at 1068, or at 1076 in the newer model, which puts the playback
    // speed and its kind in between.
    if (frames == -1) {
        kind = data.I32(record + 64);
        if (newer) {
            m_playbackSpeed = data.F32(record + 68);
            m_playbackSpeedKind = data.I32(record + 72);
            body = record + 76;
        } else {
            body = record + 68;
        }
        m_frameCount = 0;
    } else if (frames >= 0) {
        m_frameCount = frames;
    } else {
        return data.Fail("sprite %s: frame count %d", name, frames);
    }
    if (!data.Ok()) return false;

    if (kind == kSpriteBitmap) {
        // Here the count stands in front of the entry offsets, so the body moves on by 4. A
        // negative count is refused by ReadEntries.
        if (newer && m_frameCount == 0) {
            m_frameCount = data.I32(body);
            body += 4;
        }
        if (!ReadEntries(data, body, m_frameCount, m_entries, name)) return false;
        body += 4 * uint32_t(m_frameCount);
        const int32_t masks = data.I32(body);
        if (!data.Ok()) return false;
        if (masks > 0) {
            // Mask rows are padded to whole bytes: two masks of 33 x 10 pixels take 2 * 10 * 5 =
            // 100 bytes.
            const uint64_t bytes = uint64_t(masks) * uint64_t(m_height) * ((uint64_t(m_width) + 7) / 8);
            if (!Fits(data, uint64_t(body) + 4, bytes))
                return data.Fail("sprite %s: %d collision masks do not fit in the data", name, masks);
            m_storedMasks = data.Bytes(body + 4, 0);
            m_storedMaskCount = masks;
            if (masks == m_frameCount) m_maskPerFrame = true;
        } else {
            m_storedMasks = nullptr;
            m_storedMaskCount = 0;
        }
        // Just the radius is computed, so the bounding box stays as the record gave it and no
        // pixels need to be read back.
        ComputeCullRadius();
        return data.Ok();
    }
    if (kind == kSpriteVector) {
        m_kind = kSpriteVector;
        const int32_t version = data.I32(body);
        body += 4;
        // From version 8 on, a counted list of page entries stands before the shapes and has to be
        // stepped over to find them.
        if (version >= 8) {
            const int32_t count = data.I32(body);
            if (!ReadEntries(data, body + 4, count, m_entries, name)) return false;
            body += 4 + 4 * uint32_t(count);
        }
        m_vectorFromData = true;
        m_vectorData = data.Bytes(body, 0);
        m_frameCount = 0;
        if (!data.Ok()) return false;
        std::string error;
        // The limit passed is the rest of the data, because no length for the vector part is read
        // here.
        if (!ReadVectorData(m_vectorData, size_t(data.Size() - body), m_originX, m_originY, error))
            return data.Fail("sprite %s: %s", name, error.c_str());
        return true;
    }
    if (kind == kSpriteSkeleton) {
        m_kind = kSpriteSkeleton;
        m_frameCount = kSkeletonFrameCount;
        const int32_t version = data.I32(body);
        const int32_t jsonLength = data.I32(body + 4);
        const int32_t atlasLength = data.I32(body + 8);
        if (!data.Ok()) return false;
        // An unknown version is reported but not treated as a failed load. The sprite keeps its
        // skeleton kind with a null m_pSkeletonSprite, so users of that pointer must test it.
        if (version > 2) {
            PrintSkeletonError(name, "");
            return true;
        }
        if (jsonLength < 0 || atlasLength < 0) return data.Fail("sprite %s: skeleton text lengths", name);
        // Becomes the offset just past the skeleton data. It is kept in 64 bits so that adding
        // lengths cannot wrap before the test against the data size.
        uint64_t end = 0;
        if (version <= 1) {
            const int32_t textureLength = data.I32(body + 12);
            if (textureLength < 0) return data.Fail("sprite %s: skeleton texture length", name);
            end = uint64_t(body) + 24 + uint64_t(jsonLength) + uint64_t(atlasLength) + uint64_t(textureLength);
        } else {
            const int32_t textures = data.I32(body + 12);
            if (textures < 0) return data.Fail("sprite %s: skeleton texture count", name);
            end = uint64_t(body) + 16 + uint64_t(jsonLength) + uint64_t(atlasLength);
            // A texture block is a 12-byte header with the length at +8, followed by that many
            // bytes. With body 1000, 500 bytes of JSON and 200 of atlas the walk starts at 1716,
            // and a 3000-byte texture moves it to 4728.
            for (int32_t t = 0; t < textures && data.Ok(); ++t) {
                if (end + 12 > data.Size()) break;
                const int32_t length = data.I32(uint32_t(end + 8));
                if (length < 0) return data.Fail("sprite %s: skeleton texture %d length", name, t);
                end += 12 + uint64_t(length);
            }
        }
        if (end > data.Size()) return data.Fail("sprite %s: the skeleton data do not fit in the data", name);
        m_skeletonData = data.Bytes(body, 0);
        if (!data.Ok()) return false;
        m_pSkeletonSprite = new CSkeletonSprite;
        // A failure inside the skeleton is printed and the load still succeeds. The object stays
        // and is deleted by Clear.
        if (!m_pSkeletonSprite->LoadRecord(m_skeletonData, size_t(end - body)))
            PrintSkeletonError(name, m_pSkeletonSprite->LastError().c_str());
        return true;
    }
    return data.Fail("sprite %s: kind %d", name, kind);
}

void CSprite::Copy(const CSprite& source)
{
    // Copying a sprite onto itself would clear the source before it was read.
    if (&source == this) return;
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    m_kind = source.m_kind;
    m_bitmaps = source.m_bitmaps;
    // Texture numbers are not shared: both sprites would free the same texture. -1 marks a frame
    // that has none yet.
    m_runtimeTextures.assign(source.m_runtimeTextures.size(), -1);
    if (source.m_entriesOwned) {
        // Owned entries are duplicated so that m_entries points at the copy's own objects and
        // stays valid after the source is gone. Shared entries belong to the game data, so their
        // pointers can simply be copied.
        for (const auto& e : source.m_ownedEntries) {
            m_ownedEntries.push_back(std::make_unique<TexturePageEntry>(*e));
            m_entries.push_back(m_ownedEntries.back().get());
        }
        m_entriesOwned = true;
    } else {
        m_entries = source.m_entries;
    }
    m_masks = source.m_masks;
    m_maskCount = source.m_maskCount;
    m_masksBuilt = source.m_masksBuilt;
    m_storedMasks = source.m_storedMasks;
    m_storedMaskCount = source.m_storedMaskCount;
    m_bboxMode = source.m_bboxMode;
    m_bbox = source.m_bbox;
    m_frameCount = source.m_frameCount;
    m_width = source.m_width;
    m_height = source.m_height;
    m_originX = source.m_originX;
    m_originY = source.m_originY;
    m_cullRadius = source.m_cullRadius;
    m_playbackSpeed = source.m_playbackSpeed;
    m_playbackSpeedKind = source.m_playbackSpeedKind;
    m_precise = source.m_precise;
    m_rotatedRect = source.m_rotatedRect;
    m_transparent = source.m_transparent;
    m_smooth = source.m_smooth;
    m_preload = source.m_preload;
    m_maskPerFrame = source.m_maskPerFrame;
    // Frames of the copy's own need textures of its own: the source's are
    // freed with it, and its page entries name them.
    if (m_entriesOwned && !m_bitmaps.empty()) {
        CreateRuntimeTextures();
        BuildOwnedEntries();
    }
}

int32_t CSprite::WrapFrame(int32_t frame) const
{
    if (m_frameCount <= 0) return -1;
    int32_t f = frame % m_frameCount;
    // In C++ the remainder takes the sign of the frame, so negative ones are shifted up: with 4
    // frames, -1 becomes 3 and -6 becomes 2, while 5 needs no shift and gives 1.
    if (f < 0) f += m_frameCount;
    return f;
}

void CSprite::ComputeCullRadius()
{
    // The farthest corner's distance: the root and the rounding up keep the
    // order of the squares, so only the largest square is taken to its root.
    const float ox = float(m_originX), oy = float(m_originY), w = float(m_width), h = float(m_height);
    // A 64 x 32 sprite with its origin at (16, 8) has 48 and 24 as its longest sides from there:
    // 2304 + 576 = 2880, whose root 53.67 is rounded up to 54.
    const float farX = std::max(ox * ox, (w - ox) * (w - ox));
    const float farY = std::max(oy * oy, (h - oy) * (h - oy));
    m_cullRadius = CornerDistance(farX, farY);
}

void CSprite::ComputeBoundingBox()
{
    ComputeCullRadius();
    // Mode 2 keeps the box as it was set. Mode 1 and opaque sprites take the whole image, and the
    // rest measure their content.
    if (m_bboxMode == 2) return;
    if (!m_transparent || m_bboxMode == 1) {
        // Right and bottom are the last pixel inside, so a width of 32 gives 31.
        m_bbox = SpriteRect{0, 0, m_width - 1, m_height - 1};
        return;
    }
    if (m_kind == kSpriteVector && m_vector != nullptr && !m_vector->frames.empty()) {
        // NaN becomes 0 and large values stop at a billion, inside the int32_t range, because
        // converting anything beyond it is undefined.
        auto whole = [](float v) { return int32_t(std::clamp(v == v ? v : 0.0f, -1e9f, 1e9f)); };
        m_bbox = SpriteRect{whole(m_vector->left), whole(m_vector->top), whole(m_vector->right),
                            whole(m_vector->bottom)};
        return;
    }
    if (m_frameCount == 0) {
        m_bbox = SpriteRect{};
        return;
    }
    if (m_kind != kSpriteBitmap) return;
    // A sprite loaded from the data has page entries but no bitmaps, so its pixels are fetched
    // first. They stay in m_bitmaps afterwards.
    if (m_bitmaps.empty()) ReadBackFrames();
    if (m_bitmaps.empty()) return;
    // Starts inside out so that the first frame with content replaces all four sides and later
    // ones can only widen the box. Frames with nothing found are skipped, as their bounds mean
    // nothing.
    SpriteRect box{m_width - 1, m_height - 1, 0, 0};
    for (const CBitmap32& frame : m_bitmaps) {
        bool found = false;
        const BitmapBounds b = frame.GetBoundsAbove(0, &found);
        if (!found) continue;
        box.left = std::min(box.left, b.left);
        box.top = std::min(box.top, b.top);
        box.right = std::max(box.right, b.right);
        box.bottom = std::max(box.bottom, b.bottom);
    }
    m_bbox = box;
}

TexturePageEntry* CSprite::GetFrameEntry(int32_t frame) const
{
    // Wraps the number, so frame 5 of 4 gives entry 1. GetFrameRect and GetFrameBitmap instead
    // turn away numbers out of range.
    const int32_t f = WrapFrame(frame);
    if (f < 0 || size_t(f) >= m_entries.size()) return nullptr;
    return m_entries[size_t(f)];
}

SpriteRect CSprite::GetFrameRect(int32_t frame) const
{
    if (frame < 0 || frame >= m_frameCount) return SpriteRect{};
    if (m_kind == kSpriteVector && m_vector != nullptr && size_t(frame) < m_vector->frames.size()) {
        const VectorFrame& f = m_vector->frames[size_t(frame)];
        auto whole = [](float v) { return int32_t(std::clamp(v == v ? v : 0.0f, -1e9f, 1e9f)); };
        return SpriteRect{whole(f.left), whole(f.top), whole(f.right), whole(f.bottom)};
    }
    if (size_t(frame) < m_entries.size()) {
        const TexturePageEntry* e = m_entries[size_t(frame)];
        if (e == nullptr) return SpriteRect{};
        // Right and bottom lie one past the last pixel here: a trimX of 4 and a width of 20 give
        // 24. The whole-image box in ComputeBoundingBox counts the last pixel itself.
        return SpriteRect{e->trimX, e->trimY, e->trimX + e->width, e->trimY + e->height};
    }
    if (size_t(frame) < m_bitmaps.size()) {
        const BitmapBounds b = m_bitmaps[size_t(frame)].GetOpaqueBounds();
        return SpriteRect{b.left, b.top, b.right, b.bottom};
    }
    return SpriteRect{};
}

TBitmap* CSprite::GetFrameBitmap(int32_t frame) const
{
    if (m_kind != kSpriteBitmap || frame < 0 || size_t(frame) >= m_bitmaps.size()) return nullptr;
    return m_bitmaps[size_t(frame)].ToTBitmap();
}

// Replaces the frames with bitmaps and drops the page entries, but makes no textures.
// GetFrameEntry gives null until CreateRuntimeTextures and then BuildOwnedEntries have run.
void CSprite::SetFrameBitmaps(std::vector<CBitmap32> frames)
{
    m_entries.clear();
    m_ownedEntries.clear();
    m_entriesOwned = false;
    m_bitmaps = std::move(frames);
    m_runtimeTextures.assign(m_bitmaps.size(), -1);
    m_frameCount = int32_t(m_bitmaps.size());
    // The first bitmap gives the size for the whole sprite. An empty list leaves the old size in
    // place.
    if (!m_bitmaps.empty()) {
        m_width = m_bitmaps[0].GetWidth();
        m_height = m_bitmaps[0].GetHeight();
    }
    ComputeBoundingBox();
    BuildMasks();
}

void CSprite::FreeRuntimeTextures()
{
    for (int32_t& id : m_runtimeTextures) {
        if (id >= 0) Texture_Free(id);
        // Marks the texture as gone, so a second call does not free it again.
        id = -1;
    }
}

void CSprite::CreateRuntimeTextures()
{
    FreeRuntimeTextures();
    // Shared entries already name their texture pages, so such a sprite gets no textures of its
    // own. TakeOwnFrames has to clear m_entries first to get past this test.
    if (!m_entries.empty() && !m_entriesOwned) return;
    m_runtimeTextures.assign(m_bitmaps.size(), -1);
    for (size_t i = 0; i < m_bitmaps.size(); ++i) {
        m_runtimeTextures[i] = Texture_CreateFromBitmap(&m_bitmaps[i]);
        if (m_preload) Texture_Preload(m_runtimeTextures[i]);
    }
}

void CSprite::BuildOwnedEntries()
{
    if (!m_entries.empty() && !m_entriesOwned) return;
    m_entries.clear();
    m_ownedEntries.clear();
    for (size_t i = 0; i < m_bitmaps.size(); ++i) {
        const auto w = int16_t(m_bitmaps[i].GetWidth()), h = int16_t(m_bitmaps[i].GetHeight());
        // Copies the number the texture has now, so the entries must be built again whenever the
        // textures are recreated. Without a texture the entry carries -1.
        const int16_t texture = i < m_runtimeTextures.size() ? int16_t(m_runtimeTextures[i]) : int16_t(-1);
        m_ownedEntries.push_back(
            std::make_unique<TexturePageEntry>(TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, texture}));
        // The raw pointer stays valid while m_ownedEntries grows, because the vector moves the
        // unique_ptr and not the entry it holds.
        m_entries.push_back(m_ownedEntries.back().get());
    }
    m_entriesOwned = true;
}

// Rebuilds m_bitmaps from the texture pages, one per frame. It stops at the first frame without an
// entry or pixels, and on false m_bitmaps holds just the frames before that one.
bool CSprite::ReadBackFrames()
{
    if (m_kind != kSpriteBitmap) return false;
    m_bitmaps.clear();
    m_bitmaps.reserve(size_t(std::max(m_frameCount, 0)));
    for (int32_t i = 0; i < m_frameCount; ++i) {
        const TexturePageEntry* e = size_t(i) < m_entries.size() ? m_entries[size_t(i)] : nullptr;
        if (e == nullptr) return false;
        const EntryImage image = TexturePageEntry_ReadBack(*e);
        if (image.pixels.empty()) return false;
        m_bitmaps.emplace_back(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width, image.height);
    }
    return true;
}

// Turns a bitmap sprite with shared page entries into one with its own bitmaps, textures and
// entries, leaving the shared entries unchanged. It returns false for other kinds, for a sprite
// without entries and for one that already owns them.
bool CSprite::TakeOwnFrames()
{
    if (m_kind != kSpriteBitmap || m_entries.empty() || m_entriesOwned) return false;
    if (!ReadBackFrames()) return false;
    // The shared entries give each frame's page scale; the owned ones draw
    // the bitmap at the size the shared one drew.
    std::vector<int32_t> scales;
    // The quotient is cut to a whole number of at least 1: a frame stored 64 wide and drawn 128
    // wide gives 2. The width test avoids a division by zero.
    for (const TexturePageEntry* e : m_entries)
        scales.push_back(e != nullptr && e->width > 0 ? std::max(int32_t(float(e->cropWidth) / float(e->width)), 1) : 1);
    // Has to follow the read-back and the scale list, which both need the shared entries, and
    // precede the two calls below, which return early while those are present.
    m_entries.clear();
    CreateRuntimeTextures();
    BuildOwnedEntries();
    for (size_t i = 0; i < m_ownedEntries.size() && i < scales.size(); ++i) {
        TexturePageEntry& e = *m_ownedEntries[i];
        // BuildOwnedEntries set the drawn size equal to the bitmap size; with a scale of 2 a width
        // of 64 is drawn 128 wide again.
        e.cropWidth = int16_t(e.width * scales[i]);
        e.cropHeight = int16_t(e.height * scales[i]);
        e.fullWidth = e.cropWidth;
        e.fullHeight = e.cropHeight;
    }
    return true;
}
