// The texture table and the handles game code holds for textures.
#include "Graphics/Graphics_TextureTable.h"

#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/TexturesM.h"
#include "Runner/Runner_Form.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Keeps textures in a table of slots, where a texture's id is the index of its slot. The creating
// functions take a free slot first, obtain the device texture, and let Fill join the two; until
// then the slot still counts as free. Freeing releases the device texture and then clears the
// record, so the id can be given out again. A second list numbers texture-page entries for game
// code, and shares the same global state.
struct TextureTableState
{
    // Slot records stay allocated while the game runs; a freed id keeps its
    // record with inUse cleared.
    std::vector<std::unique_ptr<TextureEntry>> slots;
    std::vector<TexturePageEntry*> handles;  // entry handles: kTextureEntryHandleBase + index
    std::map<const TexturePageEntry*, int32_t> handleOf;
};

TextureTableState g_TextureTable;

// The image may cover only part of its device texture: 100 x 50 on 128 x 64 gets texel sizes 1/128
// and 1/64, and Texture_GetUVWidth then gives 100/128 = 0.78125. Sizes are stored in 16 bits, so
// neither may exceed 32767.
int32_t Fill(int32_t id, DeviceTexture* texture, int32_t width, int32_t height)
{
    TextureEntry& e = *g_TextureTable.slots[size_t(id)];
    texture->textureId = id;
    e.texture = texture;
    e.inUse = true;
    e.width = int16_t(width);
    e.height = int16_t(height);
    e.texelWidth = texture->width > 0 ? 1.0f / float(texture->width) : 1.0f;
    e.texelHeight = texture->height > 0 ? 1.0f / float(texture->height) : 1.0f;
    return id;
}

// The device texture keeps the image data it is made from. Data in the game
// data or the built-in images are borrowed; data from anywhere else are
// copied, and the copy is marked as the texture's own, the only source it
// frees with itself.
DeviceTexture* FromImage(const uint8_t* data, size_t size, TextureInfo* info, bool scalable)
{
    if (GameData_ContainsPointer(data) || BuiltinImage_Contains(data))
        return DeviceTexture_CreateFromImage(data, size, info, scalable);
    auto* copy = new uint8_t[size];
    std::memcpy(copy, data, size);
    DeviceTexture* t = DeviceTexture_CreateFromImage(copy, size, info, scalable);
    // No texture took over the copy, so it has to be freed here.
    if (t == nullptr)
        delete[] copy;
    else
        t->flags |= DT_OWNS_SOURCE;
    return t;
}

// Clears only the record. The device texture must be freed beforehand, because its pointer is lost
// here.
void Release(int32_t id)
{
    TextureEntry& e = *g_TextureTable.slots[size_t(id)];
    e = TextureEntry{};
}

}  // namespace

int32_t Texture_AllocSlot()
{
    auto& slots = g_TextureTable.slots;
    // The lowest free id wins. Nothing is marked as taken, so two calls without a Fill between
    // them return the same id.
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]->inUse && slots[i]->texture == nullptr) return int32_t(i);
    slots.push_back(std::make_unique<TextureEntry>());
    return int32_t(slots.size() - 1);
}

int32_t Texture_AddDeviceTexture(DeviceTexture* texture, int32_t width, int32_t height)
{
    if (texture == nullptr) return -1;
    const int32_t id = Texture_AllocSlot();
    Fill(id, texture, width, height);
    TextureEntry& e = *g_TextureTable.slots[size_t(id)];
    // Replaces the texel sizes from Fill with ones based on the given size, so the UV extent comes
    // to 1.0 for a positive size.
    e.texelWidth = width > 0 ? 1.0f / float(width) : 1.0f;
    e.texelHeight = height > 0 ? 1.0f / float(height) : 1.0f;
    return id;
}

int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const uint8_t* data, size_t size)
{
    if (data == nullptr || width <= 0 || height <= 0) return -1;
    const int32_t id = Texture_AllocSlot();
    TextureInfo info;
    // The byte count alone picks the format: 64 x 64 with 16384 bytes is read as pixels, any other
    // count as image data.
    DeviceTexture* t =
        size == size_t(width) * size_t(height) * 4
            ? DeviceTexture_CreateFromPixels(reinterpret_cast<const uint32_t*>(data), width, height, &info)
            : FromImage(data, size, &info, false);
    // The slot was not filled, so the next allocation finds it again.
    if (t == nullptr) return -1;
    return Fill(id, t, width, height);
}

int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (bitmap == nullptr || !bitmap->IsValid()) return -1;
    return Texture_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(),
                                    reinterpret_cast<const uint8_t*>(bitmap->GetBuffer()),
                                    size_t(bitmap->GetByteSize()));
}

int32_t Texture_LoadImage(const uint8_t* data, size_t size, bool scalable)
{
    if (data == nullptr) return -1;
    const int32_t id = Texture_AllocSlot();
    TextureInfo info;
    DeviceTexture* t = FromImage(data, size, &info, scalable);
    if (t == nullptr) return -1;
    return Fill(id, t, info.width, info.height);
}

bool Texture_Exists(int32_t id)
{
    return id >= 0 && size_t(id) < g_TextureTable.slots.size() && g_TextureTable.slots[size_t(id)]->inUse;
}

void Texture_Free(int32_t id)
{
    if (!Texture_Exists(id)) return;
    DeviceTexture_Free(g_TextureTable.slots[size_t(id)]->texture);
    Release(id);
}

// Records are allocated one by one, so the pointer survives growth of the table, but not
// Texture_FreeAll. After the id is reused it shows the new texture.
TextureEntry* Texture_GetEntry(int32_t id)
{
    return Texture_Exists(id) ? g_TextureTable.slots[size_t(id)].get() : nullptr;
}

DeviceTexture* Texture_GetDeviceTexture(int32_t id)
{
    TextureEntry* e = Texture_GetEntry(id);
    return e != nullptr ? e->texture : nullptr;
}

float Texture_GetUVWidth(int32_t id)
{
    const TextureEntry* e = Texture_GetEntry(id);
    return e != nullptr ? float(e->width) * e->texelWidth : 1.0f;
}

float Texture_GetUVHeight(int32_t id)
{
    const TextureEntry* e = Texture_GetEntry(id);
    return e != nullptr ? float(e->height) * e->texelHeight : 1.0f;
}

// Checks only the range, so unlike Texture_GetEntry it also returns the cleared record of a freed
// id.
TextureEntry* Texture_Preload(int32_t id)
{
    if (id < 0 || size_t(id) >= g_TextureTable.slots.size()) return nullptr;
    return g_TextureTable.slots[size_t(id)].get();
}

TextureEntry* Texture_SetPriority(int32_t id, int32_t) { return Texture_Preload(id); }

int32_t Texture_SlotCount() { return int32_t(g_TextureTable.slots.size()); }

void Texture_FreeGameDataTextures()
{
    for (size_t i = 0; i < g_TextureTable.slots.size(); ++i) {
        const TextureEntry& e = *g_TextureTable.slots[i];
        // Copies made by FromImage lie outside the game data, so their textures stay.
        if (e.inUse && e.texture != nullptr && GameData_ContainsPointer(e.texture->source)) Texture_Free(int32_t(i));
    }
    // Entry handles name texture-page entries inside the game data.
    TextureHandle_Reset();
}

void Texture_FreeAll()
{
    for (size_t i = 0; i < g_TextureTable.slots.size(); ++i)
        if (g_TextureTable.slots[i]->inUse) DeviceTexture_Free(g_TextureTable.slots[i]->texture);
    g_TextureTable = TextureTableState{};
}

int32_t Texture_GetGlobalScale() { return Textures_State.textureScale; }
void Texture_SetGlobalScale(int32_t scale) { Textures_State.textureScale = scale; }

int32_t TextureHandle_FromEntry(TexturePageEntry* entry)
{
    if (entry == nullptr) return -1;
    // A known entry keeps its handle. The first new one gets 0x40000000, the second 0x40000001.
    auto it = g_TextureTable.handleOf.find(entry);
    if (it != g_TextureTable.handleOf.end()) return kTextureEntryHandleBase + it->second;
    const auto index = int32_t(g_TextureTable.handles.size());
    g_TextureTable.handles.push_back(entry);
    g_TextureTable.handleOf[entry] = index;
    return kTextureEntryHandleBase + index;
}

bool TextureHandle_Resolve(int32_t handle, TexturePageEntry** entry, int32_t* id)
{
    *entry = nullptr;
    *id = -1;
    if (handle == -1 || (handle >= 0 && handle <= Texture_SlotCount())) {
        *id = handle;
        return true;
    }
    // Widened to 64 bits because subtracting the base from a very negative handle would overflow
    // 32 bits.
    const int64_t index = int64_t(handle) - kTextureEntryHandleBase;
    if (index < 0 || index >= int64_t(g_TextureTable.handles.size())) return false;
    *entry = g_TextureTable.handles[size_t(index)];
    return true;
}

// Both containers are cleared together, since handleOf holds indices into handles. Numbering
// restarts, so an old handle number can later name another entry.
void TextureHandle_Reset()
{
    g_TextureTable.handles.clear();
    g_TextureTable.handleOf.clear();
}
