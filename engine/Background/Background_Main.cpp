/*
 * Keeps the global table of backgrounds, which callers address by index, and fills it from game
 * data, image files or downloads. Two parallel arrays hold the objects and their names, and a null
 * object marks an empty slot, so deleting one does not shift the others. Files are loaded into a
 * new object that then takes over the slot, while a download is decoded later into whatever object
 * the slot holds by then. The CBackground methods here reset an object, read it from a game-data
 * record and copy it. Records point into the game data instead of copying it, so that data must
 * outlive the backgrounds.
 */
#include "Background/Background_Main.h"

#include "Base/Common.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Client.h"
#include "Networking/Http_Queue.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The table owns both the objects, released with delete, and the name strings, released with free.
// An index below count may still hold a null object or name.
struct BackgroundTable
{
    int count = 0;
    CBackground** items = nullptr;
    char** names = nullptr;
};

BackgroundTable g_Backgrounds;

// Resizes both arrays together and nulls the slots that are new. It does not release objects or
// names beyond a smaller length, so callers use it only to grow the table or to size an emptied
// one.
void SetLength(int n)
{
    // At least one slot is requested, because realloc with size 0 may return null, which would be
    // taken for lack of memory below.
    size_t slots = static_cast<size_t>(n > 0 ? n : 1);
    auto* items = static_cast<CBackground**>(std::realloc(g_Backgrounds.items, sizeof(CBackground*) * slots));
    auto* names = static_cast<char**>(std::realloc(g_Backgrounds.names, sizeof(char*) * slots));
    if (items == nullptr || names == nullptr) std::abort();
    // Starts at the old count, so the count may only be updated after this loop.
    for (int i = g_Backgrounds.count; i < n; ++i) {
        items[i] = nullptr;
        names[i] = nullptr;
    }
    g_Backgrounds.items = items;
    g_Backgrounds.names = names;
    g_Backgrounds.count = n;
}

// Relies on the count still being that of the arrays. It leaves the count alone, so callers set it
// to 0 only after the last helper has run.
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
    // SetLength may move the arrays, so they are reached through the table again below and not
    // through saved pointers.
    SetLength(index + 1);
    g_Backgrounds.items[index] = new CBackground();
    char name[256];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    g_Backgrounds.names[index] = Text_Copy(name);
    return index;
}

// Gives up the last slot again (a failed addition); indexes stay dense.
void DropLast(int index)
{
    // Only the last slot can be given up, as removing another would shift the indexes after it.
    // The arrays keep their spare slot until the next SetLength.
    if (index != g_Backgrounds.count - 1) return;
    delete g_Backgrounds.items[index];
    g_Backgrounds.items[index] = nullptr;
    std::free(g_Backgrounds.names[index]);
    g_Backgrounds.names[index] = nullptr;
    --g_Backgrounds.count;
}

}  // namespace

// Returns the object to its empty state and frees what it owns. It also wipes the flags and sizes,
// so loaders call it before they store theirs.
void CBackground::Clear()
{
    delete m_pBitmap;
    m_pBitmap = nullptr;
    delete m_pOwnedTPE;
    m_pOwnedTPE = nullptr;
    FreeTexture();
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    // Only set to null: it pointed either to the owned entry deleted above or into the game data,
    // which is not this object's to free. The same holds for m_pTileTable.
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

// Fills the background from one record of the game data. Offsets stored in the record count from
// the start of gameData, not from the record. A false result can leave the object partly filled,
// so Background_LoadChunk deletes it.
bool CBackground::LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize)
{
    Clear();
    DataReader v(const_cast<uint8_t*>(gameData), gameSize, "BGND");
    // The record must start inside the block, or the subtraction below would give a meaningless
    // offset.
    if (record < gameData || record >= gameData + gameSize) return false;
    const uint32_t r = static_cast<uint32_t>(record - gameData);
    const uint32_t transparent = v.U32(r + 0x04);
    const uint32_t smooth = v.U32(r + 0x08);
    const uint32_t preload = v.U32(r + 0x0C);
    const uint32_t tpe = v.U32(r + 0x10);
    const int32_t format = v.I32(r + 0x14);
    // One test covers the reads above, and none of their values is used before it.
    if (!v.Ok()) return false;
    // An offset of 0 means the record has no image; the size then stays 0 x 0 from Clear.
    if (tpe != 0) {
        // The entry (eleven 16-bit fields) must lie in the block; the width and
        // height are its ninth and tenth fields.
        if (!v.CheckRange(tpe, 1, 22)) return false;
        // Fields are two bytes each, so the ninth starts at 8 * 2 = 16 and the tenth at 9 * 2 =
        // 18.
        const int16_t w = v.I16(tpe + 16);
        const int16_t h = v.I16(tpe + 18);
        if (!v.Ok()) return false;
        // Points into the game data without copying. m_pOwnedTPE stays null, which marks the entry
        // as shared.
        m_pTPE = gameData + tpe;
        m_width = w;
        m_height = h;
    }
    m_transparent = transparent != 0;
    m_smooth = smooth != 0;
    m_preload = preload != 0;
    // The tile fields are read only under this condition; otherwise the background remains a plain
    // image.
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
        // Nothing of the tileset is stored until its table has passed the checks. With 100 tiles
        // of 2 frames, 100 * 2 * 4 = 800 bytes must lie in the data from r + 0x40. Negative counts
        // are refused before the casts would turn them into huge ones, and the 64-bit product
        // cannot overflow. The offset must be a multiple of 4 because the table is read as 32-bit
        // words.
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
    // Copying onto itself has to stop here, since Clear would destroy the source before it is
    // read.
    if (source == nullptr || source == this) return;
    Clear();
    m_width = source->m_width;
    m_height = source->m_height;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    // Right only for a shared entry. If the source owns its entry, the pointer is dropped again
    // below, or it would dangle once the source is cleared.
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
        // The bitmap is duplicated because each background deletes its own. The texture comes next
        // and the entry last, as the entry stores the texture id.
        m_pBitmap = new CBitmap32(*source->m_pBitmap);
        RebuildTexture();
        MakePageEntry();
    }
}

void Background_FreeAll()
{
    DeleteItems();
    FreeNames();
    // Reset last, because both helpers loop up to it. The table can be filled again afterwards.
    g_Backgrounds.count = 0;
}

// Replaces the whole table with the backgrounds of the chunk. The asset table is read before the
// old backgrounds are freed, so a chunk whose table cannot be read leaves them in place.
bool Background_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    ChunkReader chunk(gameData, gameSize, "BGND", payload, length);
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 0x18)) return false;
    Background_FreeAll();
    SetLength(static_cast<int>(table.count));
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t off = table.offsets[i];
        // An offset of 0 keeps its slot, with null object and name, so that later backgrounds keep
        // their index.
        if (off == 0) continue;
        const char* name = chunk.StringAt(off);
        auto* bg = new CBackground();
        if (!chunk.Ok() || !bg->LoadFromChunk(gameData + off, gameData, gameSize)) {
            // The object is not in the table yet, so it must be deleted here. Backgrounds stored
            // before it stay in the table.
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

void Background_InitTextures()
{
    // Backgrounds of the game data draw from its pages; those made at run time
    // (or restored before the device existed) make their texture and entry now.
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (CBackground* b = g_Backgrounds.items[i]; b != nullptr && b->m_pBitmap != nullptr) {
            // The texture comes first, because the page entry copies its id. Repeating the call is
            // harmless, as the previous texture and owned entry are freed.
            b->RebuildTexture();
            b->MakePageEntry();
        }
}

int Background_Add() { return AppendEmpty(); }

namespace {

bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

// What a finished download is to become.
struct BackgroundDownload
{
    // An index and not a pointer, since the object in the slot may be replaced or deleted while
    // the download runs.
    int index = -1;
    int flags = 0;  // 1 remove background, 2 smooth, 4 preload
};

// Runs when a request ends: it builds the event's map in any case, then decodes the data into the
// slot. The status entry tells only whether bytes arrived, so a 404 answer with a body reports
// status 0 and http_status 404, and is not decoded.
int Background_HttpDone(HTTP_REQ_CONTEXT* record, void* userData, int* mapId)
{
    const auto* download = static_cast<const BackgroundDownload*>(userData);
    const bool arrived = !record->data.empty();
    *mapId = DS_MapCreateFromPairs(4, "filename", 0.0, record->url.c_str(), "id", double(download->index), nullptr,
                                   "http_status", double(record->httpStatus), nullptr, "status",
                                   arrived ? 0.0 : -1.0, nullptr);
    // Null if the slot was emptied in the meantime; the data is then ignored.
    CBackground* b = Background_Get(download->index);
    if (record->httpStatus == 200 && arrived && b != nullptr) {
        const bool transparent = (download->flags & 1) != 0;
        // The last argument is keepAlpha: the file's own alpha is kept unless the background is to
        // be removed.
        if (!b->DecodeImage(record->url.c_str(), record->data.data(), record->data.size(), transparent,
                            (download->flags & 2) != 0, (download->flags & 4) != 0, !transparent))
            g_pDebugConsole->Output("Failed to decode data in Sprite_Add %s\n", record->url.c_str());
    }
    return eAsync_ImageLoaded;
}

// Frees the record made by StartDownload. Clearing the pointer keeps the request from holding a
// dangling one.
void Background_HttpFree(HTTP_REQ_CONTEXT* record)
{
    delete static_cast<BackgroundDownload*>(record->userData);
    record->userData = nullptr;
}

// Starts the download of a background's image into its slot through the HTTP
// client; the image-loaded event decodes it (status -1 and the slot keeps
// what it held when nothing arrived).
void StartDownload(int index, const char* url, bool transparent, bool smooth, bool preload)
{
    // Packs the options into bits for Background_HttpDone; transparent with preload gives 1 | 4 =
    // 5.
    auto* download = new BackgroundDownload{index, (transparent ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0)};
    Http_Get(url, Background_HttpDone, Background_HttpFree, download);
}

// Loads a file into the slot's background; on failure the slot keeps what it held.
bool LoadIntoSlot(int index, const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    auto* background = new CBackground();
    if (!background->LoadFromFile(name, transparent, smooth, preload, keepAlpha)) {
        delete background;
        return false;
    }
    // The old object goes only once the new one is loaded. Pointers obtained earlier from
    // Background_Get for this index are invalid from here on. The index must already be in range.
    delete g_Backgrounds.items[index];
    g_Backgrounds.items[index] = background;
    return true;
}

bool Resolves(const char* name) { return !LoadSave_ResolveExisting(name).empty(); }

}  // namespace

// Returns the new index, or -1 if the name is null or does not resolve. For a URL the index comes
// back at once, and the background stays empty until the download has been decoded.
int Background_AddFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    if (name == nullptr) return -1;
    if (IsUrl(name)) {
        const int index = AppendEmpty();
        StartDownload(index, name, transparent, smooth, preload);
        return index;
    }
    // Checked before a slot is appended, so a missing file does not use up an index.
    if (!Resolves(name)) return -1;
    const int index = AppendEmpty();
    if (!LoadIntoSlot(index, name, transparent, smooth, preload, keepAlpha)) {
        DropLast(index);
        return -1;
    }
    return index;
}

// Accepts local files only. Transparent and keepAlpha are both on, so the file's alpha is not
// forced to opaque before the background is removed.
int Background_AddAlpha(const char* name, bool preload)
{
    if (name == nullptr || IsUrl(name) || !Resolves(name)) return -1;
    const int index = AppendEmpty();
    if (!LoadIntoSlot(index, name, true, false, preload, true)) {
        DropLast(index);
        return -1;
    }
    return index;
}

bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (index < 0 || index >= g_Backgrounds.count || name == nullptr) return false;
    if (IsUrl(name)) {
        // Background_HttpDone skips null slots, so an empty one needs an object now to receive the
        // image.
        if (g_Backgrounds.items[index] == nullptr) g_Backgrounds.items[index] = new CBackground();
        StartDownload(index, name, transparent, smooth, preload);
        // Nothing has been replaced yet at this point; the new image follows when the download
        // ends.
        return false;
    }
    if (!Resolves(name)) return false;
    if (g_Backgrounds.items[index] == nullptr) g_Backgrounds.items[index] = new CBackground();
    return LoadIntoSlot(index, name, transparent, smooth, preload, !transparent);
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload)
{
    if (index < 0 || index >= g_Backgrounds.count || name == nullptr || IsUrl(name) || !Resolves(name)) return false;
    if (g_Backgrounds.items[index] == nullptr) g_Backgrounds.items[index] = new CBackground();
    return LoadIntoSlot(index, name, true, false, preload, true);
}
void Background_AddEmpty() { AppendEmpty(); }

// The source must exist, but the destination may be an empty slot within the table. The
// destination object is refilled, not exchanged, so pointers to it stay valid. Equal indexes
// succeed without a change.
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
    // Both objects are looked up after AppendEmpty, which may have moved the array. The copy keeps
    // its generated name.
    g_Backgrounds.items[n]->Assign(g_Backgrounds.items[index]);
    // A copy of a game-data background reads its image back from the page,
    // so that it can be edited.
    g_Backgrounds.items[n]->MakeBitmapFromPage();
    return n;
}

// Empties the slot but keeps it, so other indexes stay valid. After deleting 3 of 10 backgrounds
// by index, the count is still 10 and the next addition gets index 10.
bool Background_Delete(int index)
{
    if (!Background_Exists(index)) return false;
    delete g_Backgrounds.items[index];
    g_Backgrounds.items[index] = nullptr;
    std::free(g_Backgrounds.names[index]);
    g_Backgrounds.names[index] = nullptr;
    return true;
}

// Returns null for an index out of range as well as for an empty slot. The table keeps ownership
// of the object.
CBackground* Background_Get(int index)
{
    if (index < 0 || index >= g_Backgrounds.count) return nullptr;
    return g_Backgrounds.items[index];
}

bool Background_Exists(int index) { return Background_Get(index) != nullptr; }

// Searches from the start, so the lowest index wins among equal names. Case matters, and empty
// slots are skipped.
int Background_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (g_Backgrounds.items[i] != nullptr && g_Backgrounds.names[i] != nullptr &&
            std::strcmp(g_Backgrounds.names[i], name) == 0)
            return i;
    return -1;
}

// The string belongs to the table and is valid until the background is deleted or the table is
// freed.
const char* Background_GetName(int index)
{
    if (index < 0 || index >= g_Backgrounds.count || g_Backgrounds.names[index] == nullptr) return "<undefined>";
    return g_Backgrounds.names[index];
}

// Counts slots, including empty ones, so a loop up to it must still test each index with
// Background_Exists.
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
    // With a count of 0 the range checks reject any index before the null arrays are touched.
    g_Backgrounds.count = 0;
}

void Background_Shutdown()
{
    // Textures are released while the objects still exist; Background_FreeAll then deletes them.
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (g_Backgrounds.items[i] != nullptr) g_Backgrounds.items[i]->ReleaseTexture();
    Background_FreeAll();
}
