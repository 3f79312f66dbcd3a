#include "Background/Background_Main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Debug/Console.h"
#include "Room/Room_Read.h"

namespace {

struct BackgroundTable
{
    int count = 0;
    CBackground** items = nullptr;
    char** names = nullptr;
};

BackgroundTable g_Backgrounds;
bool g_BackgroundNewerModel = true;

char* CopyText(const char* s)
{
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c == nullptr) std::abort();
    std::memcpy(c, s, n);
    return c;
}

void SetLength(int n)
{
    size_t slots = static_cast<size_t>(n > 0 ? n : 1);
    auto* items = static_cast<CBackground**>(std::realloc(g_Backgrounds.items, sizeof(CBackground*) * slots));
    auto* names = static_cast<char**>(std::realloc(g_Backgrounds.names, sizeof(char*) * slots));
    if (items == nullptr || names == nullptr) std::abort();
    for (int i = g_Backgrounds.count; i < n; ++i)
    {
        items[i] = nullptr;
        names[i] = nullptr;
    }
    g_Backgrounds.items = items;
    g_Backgrounds.names = names;
    g_Backgrounds.count = n;
}

void FreeNames()
{
    if (g_Backgrounds.names != nullptr)
        for (int i = 0; i < g_Backgrounds.count; ++i) std::free(g_Backgrounds.names[i]);
    std::free(g_Backgrounds.names);
    g_Backgrounds.names = nullptr;
}

void DeleteItems()
{
    if (g_Backgrounds.items != nullptr)
        for (int i = 0; i < g_Backgrounds.count; ++i) delete g_Backgrounds.items[i];
    std::free(g_Backgrounds.items);
    g_Backgrounds.items = nullptr;
}

// Appends an empty background named "__newbackground%d"; returns its index.
int AppendEmpty()
{
    int index = g_Backgrounds.count;
    SetLength(index + 1);
    g_Backgrounds.items[index] = new CBackground();
    char name[256];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    g_Backgrounds.names[index] = CopyText(name);
    return index;
}

}  // namespace

void CBackground::Clear()
{
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    m_pTPE = nullptr;
    m_isTileset = false;
    m_tileWidth = m_tileHeight = 0;
    m_hborder = m_vborder = 0;
    m_tilesPerRow = 0;
    m_framesPerTile = 0;
    m_tileCount = 0;
    m_frameTime = 0;
    m_pTileTable = nullptr;
}

bool CBackground::LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize)
{
    Clear();
    GameDataView v{gameData, gameSize};
    if (!v.Contains(record)) return false;
    const uint64_t r = v.OffsetOf(record);
    uint32_t transparent, smooth, preload, tpe;
    int32_t format;
    if (!v.U32(r + 0x04, transparent) || !v.U32(r + 0x08, smooth) || !v.U32(r + 0x0C, preload) ||
        !v.U32(r + 0x10, tpe) || !v.I32(r + 0x14, format))
        return false;
    if (tpe != 0)
    {
        int16_t w, h;
        if (!v.I16(uint64_t(tpe) + 16, w) || !v.I16(uint64_t(tpe) + 18, h)) return false;
        m_pTPE = gameData + tpe;
        m_width = w;
        m_height = h;
    }
    m_transparent = transparent != 0;
    m_smooth = smooth != 0;
    m_preload = preload != 0;
    if (g_BackgroundNewerModel && format >= 2)
    {
        int32_t tw, th, hb, vb, perRow, frames, tiles;
        int64_t frameTime;
        if (!v.I32(r + 0x18, tw) || !v.I32(r + 0x1C, th) || !v.I32(r + 0x20, hb) || !v.I32(r + 0x24, vb) ||
            !v.I32(r + 0x28, perRow) || !v.I32(r + 0x2C, frames) || !v.I32(r + 0x30, tiles) ||
            !v.I64(r + 0x38, frameTime))
            return false;
        // The tile table must lie inside the data: tiles x frames words.
        if (tiles < 0 || frames < 0 || !v.Has(r + 0x40, uint64_t(uint32_t(tiles)) * uint64_t(uint32_t(frames)) * 4))
            return false;
        if ((r + 0x40) % 4 != 0) return false;
        m_isTileset = true;
        m_tileWidth = tw;
        m_tileHeight = th;
        m_hborder = hb;
        m_vborder = vb;
        m_tilesPerRow = perRow;
        m_framesPerTile = frames;
        m_tileCount = tiles;
        m_frameTime = frameTime;
        m_pTileTable = reinterpret_cast<const uint32_t*>(gameData + r + 0x40);
    }
    return true;
}

void CBackground::Assign(const CBackground* source)
{
    if (source == nullptr || source == this) return;
    m_width = source->m_width;
    m_height = source->m_height;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    m_pTPE = source->m_pTPE;
    m_isTileset = source->m_isTileset;
    m_tileWidth = source->m_tileWidth;
    m_tileHeight = source->m_tileHeight;
    m_hborder = source->m_hborder;
    m_vborder = source->m_vborder;
    m_tilesPerRow = source->m_tilesPerRow;
    m_framesPerTile = source->m_framesPerTile;
    m_tileCount = source->m_tileCount;
    m_frameTime = source->m_frameTime;
    m_pTileTable = source->m_pTileTable;
}

void Background_SetNewerModel(bool newer) { g_BackgroundNewerModel = newer; }

void Background_FreeAll()
{
    DeleteItems();
    FreeNames();
    g_Backgrounds.count = 0;
}

bool Background_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    GameDataView v{gameData, gameSize};
    if (!v.Contains(payload) || length < 4 || !v.Has(v.OffsetOf(payload), length))
    {
        g_pDebugConsole->Output("BGND chunk is malformed\n");
        return false;
    }
    const uint64_t p = v.OffsetOf(payload);
    uint32_t count;
    v.U32(p, count);
    if (uint64_t(count) * 4 + 4 > length)
    {
        g_pDebugConsole->Output("BGND chunk is malformed: %u entries do not fit\n", count);
        return false;
    }
    Background_FreeAll();
    SetLength(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t off;
        v.U32(p + 4 + uint64_t(i) * 4, off);
        if (off == 0) continue;
        const char* name = nullptr;
        auto* bg = new CBackground();
        if (!v.String(off, name) || !bg->LoadFromChunk(gameData + off, gameData, gameSize))
        {
            delete bg;
            g_pDebugConsole->Output("BGND chunk is malformed: background %u\n", i);
            return false;
        }
        std::free(g_Backgrounds.names[i]);
        g_Backgrounds.items[i] = bg;
        g_Backgrounds.names[i] = CopyText(name != nullptr ? name : "");
    }
    return true;
}

void Background_InitTextures() {}

int Background_Add() { return AppendEmpty(); }
void Background_AddEmpty() { AppendEmpty(); }

bool Background_Assign(int destination, int source)
{
    if (!Background_Exists(source) || destination < 0 || destination >= g_Backgrounds.count) return false;
    if (g_Backgrounds.items[destination] == nullptr) g_Backgrounds.items[destination] = new CBackground();
    g_Backgrounds.items[destination]->Assign(g_Backgrounds.items[source]);
    return true;
}

int Background_Duplicate(int index)
{
    if (!Background_Exists(index)) return -1;
    int n = AppendEmpty();
    g_Backgrounds.items[n]->Assign(g_Backgrounds.items[index]);
    return n;
}

bool Background_Delete(int index)
{
    if (!Background_Exists(index)) return false;
    delete g_Backgrounds.items[index];
    g_Backgrounds.items[index] = nullptr;
    std::free(g_Backgrounds.names[index]);
    g_Backgrounds.names[index] = nullptr;
    return true;
}

CBackground* Background_Get(int index)
{
    if (index < 0 || index >= g_Backgrounds.count) return nullptr;
    return g_Backgrounds.items[index];
}

bool Background_Exists(int index) { return Background_Get(index) != nullptr; }

int Background_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (g_Backgrounds.items[i] != nullptr && g_Backgrounds.names[i] != nullptr &&
            std::strcmp(g_Backgrounds.names[i], name) == 0)
            return i;
    return -1;
}

const char* Background_GetName(int index)
{
    if (index < 0 || index >= g_Backgrounds.count || g_Backgrounds.names[index] == nullptr) return "<undefined>";
    return g_Backgrounds.names[index];
}

int Background_Count() { return g_Backgrounds.count; }

void Background_FreeItems()
{
    // Names stay until Background_Shutdown; the count goes to 0 with the items.
    int count = g_Backgrounds.count;
    DeleteItems();
    if (g_Backgrounds.names != nullptr)
        for (int i = 0; i < count; ++i) std::free(g_Backgrounds.names[i]);
    std::free(g_Backgrounds.names);
    g_Backgrounds.names = nullptr;
    g_Backgrounds.count = 0;
}

void Background_Shutdown()
{
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (g_Backgrounds.items[i] != nullptr) g_Backgrounds.items[i]->ReleaseTexture();
    Background_FreeAll();
}
