#include "Background/Background_Main.h"

#include "Base/Common.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct BackgroundTable
{
    int count = 0;
    CBackground** items = nullptr;
    char** names = nullptr;
};

BackgroundTable g_Backgrounds;

void SetLength(int n)
{
    size_t slots = static_cast<size_t>(n > 0 ? n : 1);
    auto* items = static_cast<CBackground**>(std::realloc(g_Backgrounds.items, sizeof(CBackground*) * slots));
    auto* names = static_cast<char**>(std::realloc(g_Backgrounds.names, sizeof(char*) * slots));
    if (items == nullptr || names == nullptr) std::abort();
    for (int i = g_Backgrounds.count; i < n; ++i) {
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
        for (int i = 0; i < g_Backgrounds.count; ++i)
            std::free(g_Backgrounds.names[i]);
    std::free(g_Backgrounds.names);
    g_Backgrounds.names = nullptr;
}

void DeleteItems()
{
    if (g_Backgrounds.items != nullptr)
        for (int i = 0; i < g_Backgrounds.count; ++i)
            delete g_Backgrounds.items[i];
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
    g_Backgrounds.names[index] = Text_Copy(name);
    return index;
}

}  // namespace

void CBackground::Clear()
{
    delete m_pBitmap;
    m_pBitmap = nullptr;
    delete m_pOwnedTPE;
    m_pOwnedTPE = nullptr;
    FreeTexture();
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
    DataReader v(const_cast<uint8_t*>(gameData), gameSize, "BGND");
    if (record < gameData || record >= gameData + gameSize) return false;
    const uint32_t r = static_cast<uint32_t>(record - gameData);
    const uint32_t transparent = v.U32(r + 0x04);
    const uint32_t smooth = v.U32(r + 0x08);
    const uint32_t preload = v.U32(r + 0x0C);
    const uint32_t tpe = v.U32(r + 0x10);
    const int32_t format = v.I32(r + 0x14);
    if (!v.Ok()) return false;
    if (tpe != 0) {
        // The entry (eleven 16-bit fields) must lie in the block; the width and
        // height are its ninth and tenth fields.
        if (!v.CheckRange(tpe, 1, 22)) return false;
        const int16_t w = v.I16(tpe + 16);
        const int16_t h = v.I16(tpe + 18);
        if (!v.Ok()) return false;
        m_pTPE = gameData + tpe;
        m_width = w;
        m_height = h;
    }
    m_transparent = transparent != 0;
    m_smooth = smooth != 0;
    m_preload = preload != 0;
    if (g_GameInfo.newerModel && format >= 2) {
        const int32_t tw = v.I32(r + 0x18), th = v.I32(r + 0x1C);
        const int32_t hb = v.I32(r + 0x20), vb = v.I32(r + 0x24);
        const int32_t perRow = v.I32(r + 0x28), frames = v.I32(r + 0x2C), tiles = v.I32(r + 0x30);
        const int64_t frameTime = static_cast<int64_t>(v.U64(r + 0x38));
        if (!v.Ok()) return false;
        // The tile table (tiles x frames words) must lie inside the data.
        if (tiles < 0 || frames < 0 || (r + 0x40) % 4 != 0 ||
            !v.CheckRange(r + 0x40, uint64_t(uint32_t(tiles)) * uint64_t(uint32_t(frames)), 4))
            return false;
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
    Clear();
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
    // A run-time image is copied with a texture and entry of its own; an entry
    // of the game data is shared.
    if (source->m_pOwnedTPE != nullptr) m_pTPE = nullptr;
    if (source->m_pBitmap != nullptr) {
        m_pBitmap = new CBitmap32(*source->m_pBitmap);
        RebuildTexture();
        MakePageEntry();
    }
}

void Background_FreeAll()
{
    DeleteItems();
    FreeNames();
    g_Backgrounds.count = 0;
}

bool Background_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    ChunkReader chunk(gameData, gameSize, "BGND", payload, length);
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 0x18)) return false;
    Background_FreeAll();
    SetLength(static_cast<int>(table.count));
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t off = table.offsets[i];
        if (off == 0) continue;
        const char* name = chunk.StringAt(off);
        auto* bg = new CBackground();
        if (!chunk.Ok() || !bg->LoadFromChunk(gameData + off, gameData, gameSize)) {
            delete bg;
            g_pDebugConsole->Output("chunk BGND: background %u is malformed\n", i);
            return false;
        }
        std::free(g_Backgrounds.names[i]);
        g_Backgrounds.items[i] = bg;
        g_Backgrounds.names[i] = Text_Copy(name != nullptr ? name : "");
    }
    return true;
}

void Background_InitTextures() {}

int Background_Add() { return AppendEmpty(); }

int Background_AddFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    auto* background = new CBackground();
    if (!background->LoadFromFile(name, transparent, smooth, preload, keepAlpha)) {
        delete background;
        return -1;
    }
    const int index = AppendEmpty();
    delete g_Backgrounds.items[index];
    g_Backgrounds.items[index] = background;
    return index;
}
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
        for (int i = 0; i < count; ++i)
            std::free(g_Backgrounds.names[i]);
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
