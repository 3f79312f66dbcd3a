#include "Sprite/Sprite_Main.h"

#include "Base/Hash.h"
#include "Code/Code_NameIndex.h"
#include "Runner/Runner_Reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
// A sprite name as the name map's key: compared by its text, and hashed as
// the engine's other name indexes hash names (eight bytes a step).
struct SpriteNameKey
{
    const char* text;
};
}  // namespace

template <> struct CHashMapKey<SpriteNameKey>
{
    static uint32_t Hash(SpriteNameKey k) { return k.text != nullptr ? NameHash(k.text) : 0; }
    static bool Equal(SpriteNameKey a, SpriteNameKey b) { return CHashMapKey<const char*>::Equal(a.text, b.text); }
};

namespace {

using SpriteNameMap = CHashMap<SpriteNameKey, int32_t>;

struct SpriteRegistry
{
    std::vector<std::unique_ptr<CSprite>> sprites;
    // Each slot's name (null when it has none). The copies are packed in
    // blocks that never move, so the name map's keys and the sprites' name
    // pointers stay put while the table grows; a replaced name's copy stays
    // until the table is freed.
    std::vector<const char*> names;
    NameText nameText;
    std::unique_ptr<SpriteNameMap> nameMap = std::make_unique<SpriteNameMap>();
};

SpriteRegistry g_Sprites;

bool InTable(int32_t index) { return index >= 0 && size_t(index) < g_Sprites.sprites.size(); }

void SetName(int32_t index, const char* name)
{
    auto& slot = g_Sprites.names[size_t(index)];
    if (slot) g_Sprites.nameMap->Delete(SpriteNameKey{slot});
    slot = g_Sprites.nameText.Copy(name);
    g_Sprites.nameMap->Insert(SpriteNameKey{slot}, index);
    if (CSprite* s = g_Sprites.sprites[size_t(index)].get()) {
        s->m_name = slot;
        s->m_index = index;
    }
}

// Appends a slot holding a new empty sprite named "__newsprite<index>".
int32_t AppendSlot()
{
    const auto index = int32_t(g_Sprites.sprites.size());
    g_Sprites.sprites.push_back(std::make_unique<CSprite>());
    g_Sprites.names.emplace_back();
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    SetName(index, name);
    return index;
}

}  // namespace

CSprite* Sprite_Get(int32_t index) { return InTable(index) ? g_Sprites.sprites[size_t(index)].get() : nullptr; }

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

const char* Sprite_GetName(int32_t index)
{
    if (!Sprite_Exists(index) || !g_Sprites.names[size_t(index)]) return "<undefined>";
    return g_Sprites.names[size_t(index)];
}

int32_t Sprite_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t* index = g_Sprites.nameMap->Find(SpriteNameKey{name});
    return index != nullptr ? *index : -1;
}

int32_t Sprite_Count() { return int32_t(g_Sprites.sprites.size()); }

int32_t Sprite_CountUsed()
{
    int32_t used = 0;
    for (const auto& s : g_Sprites.sprites)
        used += s != nullptr;
    return used;
}

int32_t Sprite_GetFrameCount(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    return s != nullptr ? s->m_frameCount : 0;
}

int32_t Sprite_GetKind(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    return s != nullptr ? s->m_kind : -1;
}

bool Sprite_GetMeasures(int32_t index, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return false;
    *width = s->m_width;
    *height = s->m_height;
    *xorigin = s->m_originX;
    *yorigin = s->m_originY;
    return true;
}

SpritePlayback Sprite_GetPlayback(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return SpritePlayback{};
    return SpritePlayback{s->m_playbackSpeedKind, s->m_playbackSpeed};
}

namespace {

int32_t g_skeletonErrors = 0;
std::string g_lastSkeletonError;

}  // namespace

int32_t Sprite_SkeletonErrorCount() { return g_skeletonErrors; }
const std::string& Sprite_LastSkeletonError() { return g_lastSkeletonError; }

void Sprite_NoteSkeletonError(const char* lastError)
{
    ++g_skeletonErrors;
    g_lastSkeletonError = lastError != nullptr ? lastError : "";
}

bool Sprite_LoadChunk(ChunkReader& chunk)
{
    g_skeletonErrors = 0;
    g_lastSkeletonError.clear();
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 60)) return false;
    Sprite_FreeAll();
    // The name map sized for the chunk's names at once, rather than grown
    // through every power of two on the way: its grow threshold is 0.6 of the
    // capacity.
    if (table.count > 4)
        g_Sprites.nameMap = std::make_unique<SpriteNameMap>(
            int32_t(std::min<uint64_t>(table.count * 5ull / 3 + 2, 1u << 30)));
    g_Sprites.sprites.resize(table.count);
    g_Sprites.names.resize(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.offsets[i] == 0) continue;
        auto sprite = std::make_unique<CSprite>();
        if (!sprite->LoadNewFromData(chunk, table.offsets[i])) return false;
        const char* name = chunk.StringAt(table.offsets[i]);
        g_Sprites.sprites[i] = std::move(sprite);
        SetName(int32_t(i), name != nullptr ? name : "");
    }
    return chunk.Ok();
}

void Sprite_InitTextures()
{
    for (const auto& s : g_Sprites.sprites)
        if (s && s->m_kind != kSpriteSkeleton) {
            s->CreateRuntimeTextures();
            s->BuildOwnedEntries();
        }
}

void Sprite_FreeAll() { g_Sprites = SpriteRegistry{}; }

void Sprite_Shutdown() { g_Sprites = SpriteRegistry{}; }

int32_t Sprite_AddEmpty() { return AppendSlot(); }

int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_Get(index);
    if (source == nullptr) return -1;
    const int32_t copy = AppendSlot();
    CSprite* sprite = g_Sprites.sprites[size_t(copy)].get();
    sprite->Copy(*source);
    // A copy of a game-data sprite reads its frames back from the pages so
    // that it can be edited; where they cannot be read it shares the entries.
    if (!sprite->HoldsFrameBitmaps()) sprite->TakeOwnFrames();
    return copy;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    const CSprite* from = Sprite_Get(source);
    if (from == nullptr || !InTable(destination)) return false;
    if (destination == source) return true;
    auto& slot = g_Sprites.sprites[size_t(destination)];
    if (!slot) slot = std::make_unique<CSprite>();
    slot->Copy(*from);
    if (!g_Sprites.names[size_t(destination)]) {
        char name[256];
        std::snprintf(name, sizeof name, "__newsprite%d", destination);
        SetName(destination, name);
    } else {
        slot->m_name = g_Sprites.names[size_t(destination)];
        slot->m_index = destination;
    }
    return true;
}

bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Exists(index)) return false;
    g_Sprites.sprites[size_t(index)].reset();
    if (auto& name = g_Sprites.names[size_t(index)]) {
        g_Sprites.nameMap->Delete(SpriteNameKey{name});
        name = nullptr;
    }
    return true;
}

void Sprite_DropLastSlot(int32_t index)
{
    if (index < 0 || size_t(index) + 1 != g_Sprites.sprites.size()) return;
    if (const char* name = g_Sprites.names[size_t(index)]) g_Sprites.nameMap->Delete(SpriteNameKey{name});
    g_Sprites.sprites.pop_back();
    g_Sprites.names.pop_back();
}

void Sprite_EnsureSlot(int32_t index)
{
    if (!InTable(index) || g_Sprites.sprites[size_t(index)]) return;
    g_Sprites.sprites[size_t(index)] = std::make_unique<CSprite>();
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    SetName(index, name);
}
