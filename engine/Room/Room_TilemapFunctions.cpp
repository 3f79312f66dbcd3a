// The tile-map built-ins (make, find, remove, read and write cells by cell or
// by pixel, resize, mask, draw) and the tile data built-ins that build and take
// apart the 32-bit word of one cell.
#include "Background/Background_Main.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Layers.h"
#include "Room/Room_Class.h"
#include "Room/Room_LayerFunctions.h"
#include "Room/Room_Main.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace layerfn;

namespace {

// The low 19 bits of a cell word hold the tile index, so the largest index is 524287. The three
// flags below are single bits above that range. The setters clear the index with the complement,
// 0xFFF80000, so a change to this mask has to be made there too.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 0x10000000;
constexpr uint32_t kTileFlip = 0x20000000;
constexpr uint32_t kTileRotate = 0x40000000;

// Resolves argument 0 to a tile map of the target room, or null. The static_cast checks nothing
// itself, so it depends on the tile-map type handed to ElementArg. Pass layer when the owning
// layer is needed as well, as CellAtPixel does for the layer offsets.
CLayerTilemapElement* Map(const RValue* args, CLayer** layer = nullptr)
{
    return static_cast<CLayerTilemapElement*>(ElementArg(TargetRoom(), args, 0, eLayerElementType_Tilemap, layer));
}

uint32_t MapMask(const CLayerTilemapElement* m)
{
    // A bit survives only when it is set in both the map's own mask and the global one. With
    // 0x7FFFF on the map and 0x1000FFFF globally the result is 0xFFFF.
    return static_cast<uint32_t>(m->m_mask) & static_cast<uint32_t>(g_TilemapGlobalMask);
}

// Whether the index of a word, masked as drawing masks it, lies in the tile set.
bool IndexFits(const CLayerTilemapElement* m, const CBackground* tileset, uint32_t data)
{
    // The word is masked first and cut down to its index second, so flag bits never make a tile
    // fail. With 100 tiles and full masks, 0x10000005 has index 5 and fits, while 0x10000064 has
    // index 100 and does not. A tile count of 0 refuses even index 0.
    return ((data & MapMask(m)) & kTileIndexMask) < static_cast<uint32_t>(tileset->m_tileCount);
}

// Frees what the result held before overwriting it. Callers may therefore set a default first and
// replace it later, as tilemap_set does with false and then true.
void Bool(RValue& result, bool b)
{
    RValue_Free(&result);
    result = RValue_Bool(b);
}

void Report(const std::string& text) { Error_Show(text.c_str(), false); }

// ---- tile-map elements -------------------------------------------------------

LAYER_BUILTIN(F_LayerTilemapCreate)
{
    // The failure value goes in before any check, so each early return below leaves -1 without
    // further work. The other built-ins here follow the same pattern with their own defaults.
    Real(result, -1);
    if (!ArgCount(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // The size is checked in 64 bits before any cell is made: a negative, empty
    // or oversized map would wrap the cell count.
    const int32_t width = KTGetInt32(args, 4);
    const int32_t height = KTGetInt32(args, 5);
    uint32_t* cells = Tilemap_AllocCells(width, height);
    if (cells == nullptr) {
        ErrorText("layer_tilemap_create() - invalid tilemap size");
        return;
    }
    // The element is taken from the pool only once the layer and the cells exist, so the failing
    // paths above have nothing to hand back.
    auto* e = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
    e->m_x = KTGetFloat(args, 1);
    e->m_y = KTGetFloat(args, 2);
    e->m_tileset = KTGetInt32(args, 3);
    e->m_width = width;
    e->m_height = height;
    e->m_pCells = cells;
    // The array was allocated above for this element alone, and this flag records that the element
    // owns it.
    e->m_cellsOwned = true;
    // The script receives whatever Layer_AddElement returns. The last argument tells it whether
    // the target room is the one now running, since TargetRoom may yield a different room.
    Real(result, Layer_AddElement(room, layer, e, room == Run_Room));
}

LAYER_BUILTIN(F_LayerTilemapDestroy)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_tilemap_destroy")) return;
    // The result stays -1 whether or not an element was removed, so a script can't read success
    // from it.
    if (CRoom* room = TargetRoom()) DestroyElement(room, KTGetInt32(args, 0));
}

LAYER_BUILTIN(F_LayerTilemapExists)
{
    Real(result, 0);
    if (!ArgCount(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    if (layer == nullptr) {
        Console("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    // The search covers only the given layer: the id of a map on another layer yields 0. An
    // element of another type with that id also yields 0.
    CLayerElement* e = Layer_FindElementInLayerById(layer, KTGetInt32(args, 1));
    if (e != nullptr && e->m_type == eLayerElementType_Tilemap) Real(result, 1);
}

LAYER_BUILTIN(F_LayerTilemapGetId)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    if (layer == nullptr) {
        Console("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The search key is the layer's own name, not an argument, so the map has to carry the same
    // name as its layer to be found. A match of another type leaves -1.
    CLayerElement* e = Layer_FindElementInLayerByName(layer, layer->m_pName);
    if (e != nullptr && e->m_type == eLayerElementType_Tilemap) Real(result, e->m_id);
}

// The statement is pasted in as it stands and refers to the local m and to args by name, so
// renaming either breaks the uses below. It runs only when the map was found. The result is -1
// even after a successful write.
#define MAP_SET(fn, name, statement)                                                                                   \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!ArgCount(argc, 2, name)) return;                                                                          \
        if (CLayerTilemapElement* m = Map(args)) statement;                                                            \
    }
// The value expression reads the local m, which is const here, so a getter can't assign to the
// map's fields. A missing map gives -1, which a script can't tell apart from a map whose x or y
// really is -1.
#define MAP_GET(fn, name, value)                                                                                       \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!ArgCount(argc, 1, name)) return;                                                                          \
        if (const CLayerTilemapElement* m = Map(args)) Real(result, double(value));                                    \
    }

// The tile set number is stored without a lookup. The functions that need the tile set resolve it
// through Background_Get at the time of use and handle null there, so a map may hold a number that
// matches no tile set.
MAP_SET(F_TilemapTileset, "tilemap_tileset", m->m_tileset = KTGetInt32(args, 1))
MAP_SET(F_TilemapX, "tilemap_x", m->m_x = KTGetFloat(args, 1))
MAP_SET(F_TilemapY, "tilemap_y", m->m_y = KTGetFloat(args, 1))
MAP_GET(F_TilemapGetTileset, "tilemap_get_tileset", m->m_tileset)
MAP_GET(F_TilemapGetX, "tilemap_get_x", m->m_x)
MAP_GET(F_TilemapGetY, "tilemap_get_y", m->m_y)
MAP_GET(F_TilemapGetWidth, "tilemap_get_width", m->m_width)
MAP_GET(F_TilemapGetHeight, "tilemap_get_height", m->m_height)

void Resize(RValue& result, int argc, RValue* args, const char* name, bool width)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, name)) return;
    CLayerTilemapElement* m = Map(args);
    if (m == nullptr) return;
    const int32_t n = KTGetInt32(args, 1);
    // Only one side changes and the other is passed on from the map: a 20 by 15 map given width 30
    // is resized to 30 by 15. The new size is not checked here; a refusal by Tilemap_Resize is
    // reported under the script name in name.
    if (!Tilemap_Resize(m, width ? n : m->m_width, width ? m->m_height : n))
        Report(std::string(name) + "() - tilemap size too large");
}
LAYER_BUILTIN(F_TilemapSetWidth) { Resize(result, argc, args, "tilemap_set_width", true); }
LAYER_BUILTIN(F_TilemapSetHeight) { Resize(result, argc, args, "tilemap_set_height", false); }

void TileSize(RValue& result, int argc, RValue* args, const char* name, bool width)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, name)) return;
    const CLayerTilemapElement* m = Map(args);
    if (m == nullptr) return;
    // The size in pixels belongs to the tile set, not to the map, so it is looked up on each call
    // and follows a later change made with tilemap_tileset.
    const CBackground* tileset = Background_Get(m->m_tileset);
    if (tileset == nullptr) {
        Report(std::string(name) + "() - could not find tileset for this map");
        return;
    }
    Real(result, width ? tileset->m_tileWidth : tileset->m_tileHeight);
}
LAYER_BUILTIN(F_TilemapGetTileWidth) { TileSize(result, argc, args, "tilemap_get_tile_width", true); }
LAYER_BUILTIN(F_TilemapGetTileHeight) { TileSize(result, argc, args, "tilemap_get_tile_height", false); }

LAYER_BUILTIN(F_TilemapSetMask)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "tilemap_set_mask")) return;
    if (CLayerTilemapElement* m = Map(args))
        m->m_mask = static_cast<int32_t>(KTGetUint32(args, 1));
    else
        Console("tilemap_set_mask() - couldn't find specified tilemap\n");
}
// The mask is stored as int32 but read and returned as unsigned. A mask of 0xFFFFFFFF comes back
// as 4294967295, not as -1, which keeps it distinct from the failure value.
MAP_GET(F_TilemapGetMask, "tilemap_get_mask", static_cast<uint32_t>(m->m_mask))

LAYER_BUILTIN(F_TilemapGetFrame)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "tilemap_get_frame")) return;
    if (const CLayerTilemapElement* m = Map(args))
        Real(result, m->m_animationPosition);
    else
        Console("tilemap_get_frame() - couldn't find specified tilemap\n");
}

LAYER_BUILTIN(F_TilemapSetGlobalMask)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "tilemap_set_global_mask")) return;
    // This one value is shared by all maps: MapMask combines it with each map's own mask when an
    // index is checked. Changing it leaves the stored cell words as they are.
    g_TilemapGlobalMask = static_cast<int32_t>(KTGetUint32(args, 0));
}
LAYER_BUILTIN(F_TilemapGetGlobalMask) { Real(result, static_cast<uint32_t>(g_TilemapGlobalMask)); }

LAYER_BUILTIN(F_TilemapClear)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* m = Map(args);
    if (m == nullptr) return;
    // A map without cells is an error here, while tilemap_set only prints a console line for the
    // same state.
    if (m->m_pCells == nullptr) {
        ErrorText("tilemap_clear() - tilemap element corrupted");
        return;
    }
    // The word goes into the cells unchecked: unlike tilemap_set, no index is compared with the
    // tile set's count.
    const uint32_t word = static_cast<uint32_t>(KTGetInt32(args, 1));
    // The product is formed in 64 bits because two int32 sides can exceed the int32 range: 50000
    // by 50000 is 2500000000, above 2147483647. The loop counter is 64 bits wide for the same
    // reason.
    const int64_t n = int64_t(m->m_width) * int64_t(m->m_height);
    for (int64_t i = 0; i < n; ++i)
        m->m_pCells[i] = word;
}

LAYER_BUILTIN(F_TilemapSet)
{
    Bool(result, false);
    if (!ArgCountText(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* m = Map(args);
    if (m == nullptr) {
        Console("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (m->m_pCells == nullptr) {
        Console("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    // The tile data comes before the cell position in the arguments: map, data, x, y.
    // tilemap_set_at_pixel uses the same order.
    const uint32_t data = static_cast<uint32_t>(KTGetInt32(args, 1));
    const int32_t x = KTGetInt32(args, 2);
    const int32_t y = KTGetInt32(args, 3);
    // A position outside the map returns false without a message. The test has to come before the
    // write, because an x equal to the width would otherwise land in the first cell of the next
    // row.
    if (x < 0 || x >= m->m_width || y < 0 || y >= m->m_height) return;
    // The index is checked only when the tile set can be found; with no tile set the word is
    // stored as given. tilemap_set_at_pixel differs, since it needs the tile size and refuses a
    // map without a tile set.
    if (const CBackground* tileset = Background_Get(m->m_tileset); tileset != nullptr && !IndexFits(m, tileset, data)) {
        Console("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Cells lie row by row: in a map 20 wide, x 3 and y 2 give cell 2 * 20 + 3 = 43. The masks
    // served only for the check, so the full word is stored.
    m->m_pCells[int64_t(y) * m->m_width + x] = data;
    Bool(result, true);
}

LAYER_BUILTIN(F_TilemapGet)
{
    Real(result, -1);
    if (!ArgCount(argc, 3, "tilemap_get")) return;
    const CLayerTilemapElement* m = Map(args);
    if (m == nullptr) {
        Console("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (m->m_pCells == nullptr) {
        ErrorText("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t x = KTGetInt32(args, 1);
    const int32_t y = KTGetInt32(args, 2);
    if (x < 0 || x >= m->m_width || y < 0 || y >= m->m_height) return;
    // The stored word is passed on as unsigned, without the int32 cast that Word applies to the
    // results of the tile_set functions.
    Real(result, m->m_pCells[int64_t(y) * m->m_width + x]);
}

// The cell under a room point, shared by the four pixel built-ins. False (the
// default left) when the map, its cells or its tile set is missing or the
// point lies outside the map; the texts end with a line break only for
// tilemap_set_at_pixel.
struct PixelCell
{
    // Filled in only when CellAtPixel returns true. Both pointers are then non-null and the map
    // has cells, which is why the callers use them without another test.
    CLayerTilemapElement* map = nullptr;
    const CBackground* tileset = nullptr;
    int32_t column = 0, row = 0;
};
// xArg is the position of the x argument, with y right after it. It is 1 for the three getters and
// 2 for tilemap_set_at_pixel, whose argument 1 is the tile data.
bool CellAtPixel(const RValue* args, int xArg, const char* name, PixelCell& out)
{
    CLayer* layer = nullptr;
    CLayerTilemapElement* m = Map(args, &layer);
    if (m == nullptr || layer == nullptr) {
        g_pDebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return false;
    }
    const std::string end = std::string(name) == "tilemap_set_at_pixel" ? "\n" : "";
    if (m->m_pCells == nullptr) {
        Report(std::string(name) + "() - tilemap element corrupted" + end);
        return false;
    }
    const CBackground* tileset = Background_Get(m->m_tileset);
    if (tileset == nullptr) {
        Report(std::string(name) + "() - could not find tileset for this map" + end);
        return false;
    }
    // The map's origin in the room is its own position plus the layer's offset. With map x 100,
    // layer offset 20 and tiles 32 wide, room x 200 gives lx 80, and 80 / 32 = 2.5 falls in column
    // 2.
    const float ox = m->m_x + layer->m_xoffset;
    const float oy = m->m_y + layer->m_yoffset;
    const float lx = KTGetFloat(args, xArg) - ox;
    const float ly = KTGetFloat(args, xArg + 1) - oy;
    // The extent is multiplied in 64 bits before it becomes a float, so a wide map with large
    // tiles doesn't overflow int32.
    const float w = static_cast<float>(int64_t(m->m_width) * tileset->m_tileWidth);
    const float h = static_cast<float>(int64_t(m->m_height) * tileset->m_tileHeight);
    // Also false for NaN; an empty extent (tile size 0) holds no point, so the
    // reciprocals below never divide by zero.
    if (!(lx >= 0.0f && lx < w && ly >= 0.0f && ly < h)) return false;
    // The reciprocal is rounded, so for a point just inside the right or bottom edge the product
    // can round up to the full width or height in cells. The callers that index the cell array run
    // ClampCell first for that reason.
    const float cx = std::floor(lx * (1.0f / static_cast<float>(tileset->m_tileWidth)));
    const float cy = std::floor(ly * (1.0f / static_cast<float>(tileset->m_tileHeight)));
    out.map = m;
    out.tileset = tileset;
    out.column = static_cast<int32_t>(cx);
    out.row = static_cast<int32_t>(cy);
    return true;
}
// Brings a cell from CellAtPixel back into the array before it is used as an index: in a map 20
// wide, column 20 becomes 19. It expects a map of at least one cell, which holds after CellAtPixel
// succeeds because an empty extent is refused there.
void ClampCell(PixelCell& c)
{
    if (c.column > c.map->m_width - 1) c.column = c.map->m_width - 1;
    if (c.row > c.map->m_height - 1) c.row = c.map->m_height - 1;
    if (c.column < 0) c.column = 0;
    if (c.row < 0) c.row = 0;
}

LAYER_BUILTIN(F_TilemapGetAtPixel)
{
    Real(result, -1);
    if (!ArgCount(argc, 3, "tilemap_get_at_pixel")) return;
    PixelCell c;
    if (!CellAtPixel(args, 1, "tilemap_get_at_pixel", c)) return;
    ClampCell(c);
    Real(result, c.map->m_pCells[int64_t(c.row) * c.map->m_width + c.column]);
}

LAYER_BUILTIN(F_TilemapSetAtPixel)
{
    Bool(result, false);
    if (!ArgCount(argc, 4, "tilemap_set_at_pixel")) return;
    PixelCell c;
    if (!CellAtPixel(args, 2, "tilemap_set_at_pixel", c)) return;
    ClampCell(c);
    const uint32_t data = static_cast<uint32_t>(KTGetInt32(args, 1));
    // The tile set can be used directly because CellAtPixel returns false when there is none. A
    // refused index leaves the cell as it was and the result false.
    if (!IndexFits(c.map, c.tileset, data)) {
        Console("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    c.map->m_pCells[int64_t(c.row) * c.map->m_width + c.column] = data;
    Bool(result, true);
}

LAYER_BUILTIN(F_TilemapGetCellXAtPixel)
{
    Real(result, -1);
    if (!ArgCount(argc, 3, "tilemap_get_cell_x_at_pixel")) return;
    PixelCell c;
    // The column goes out as CellAtPixel computed it, without ClampCell; no cell is read here. A
    // point outside the map leaves -1.
    if (CellAtPixel(args, 1, "tilemap_get_cell_x_at_pixel", c)) Real(result, c.column);
}

LAYER_BUILTIN(F_TilemapGetCellYAtPixel)
{
    Real(result, -1);
    if (!ArgCount(argc, 3, "tilemap_get_cell_y_at_pixel")) return;
    PixelCell c;
    if (CellAtPixel(args, 1, "tilemap_get_cell_y_at_pixel", c)) Real(result, c.row);
}

LAYER_BUILTIN(F_DrawTilemap)
{
    Real(result, -1);
    if (!ArgCount(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* m = Map(args);
    if (m == nullptr) {
        Console("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (m->m_pCells == nullptr) {
        ErrorText("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // The map is drawn at the position given in the arguments, not at its own m_x and m_y, and no
    // layer is passed. The depth comes from the calling instance, or is 0 when there is none.
    Tilemap_Draw(Graphics_CurrentCullRect(), nullptr, m, KTGetFloat(args, 1), KTGetFloat(args, 2),
                 self != nullptr ? self->m_depth : 0.0f);
}

LAYER_BUILTIN(F_DrawTile)
{
    Real(result, -1);
    if (!ArgCount(argc, 5, "draw_tile")) return;
    CBackground* tileset = Background_Get(KTGetInt32(args, 0));
    if (tileset == nullptr) {
        Console("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(KTGetInt32(args, 1));
    // No map is involved, so neither a map mask nor the global mask applies to this check, unlike
    // in IndexFits. Only the index is compared; the flag bits are passed on to Tile_Draw within
    // data.
    if ((data & kTileIndexMask) >= static_cast<uint32_t>(tileset->m_tileCount)) {
        Console("draw_tile() - tile index outside tile set count\n");
        return;
    }
    Tile_Draw(Graphics_CurrentCullRect(), tileset, data, KTGetInt32(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
              self != nullptr ? self->m_depth : 0.0f);
}

// ---- the tile data word ------------------------------------------------------

// The word argument is read as int32 and a word result is returned signed.
void Word(RValue& result, uint32_t word) { Real(result, static_cast<int32_t>(word)); }

LAYER_BUILTIN(F_TileSetEmpty)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "tile_set_empty")) return;
    // Clears the index and keeps bits 19 to 31, flags included: 0x10000005 becomes 0x10000000. The
    // result is a new word; no map is touched until the script writes it with a function such as
    // tilemap_set.
    Word(result, static_cast<uint32_t>(KTGetInt32(args, 0)) & 0xFFF80000u);
}

// Clears the old index and puts the new one in its place: word 0x10000005 with index 7 gives
// 0x10000007, so the mirror flag survives.
LAYER_BUILTIN(F_TileSetIndex)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "tile_set_index")) return;
    // The index is not masked: bits above 18 in it reach the flag bits.
    Word(result,
         (static_cast<uint32_t>(KTGetInt32(args, 0)) & 0xFFF80000u) | static_cast<uint32_t>(KTGetInt32(args, 1)));
}

void SetBit(RValue& result, int argc, RValue* args, const char* name, uint32_t bit)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, name)) return;
    uint32_t word = static_cast<uint32_t>(KTGetInt32(args, 0));
    // The switch argument is compared as a real, so 1 sets the bit while 0 and exactly 0.5 clear
    // it. Setting mirror on word 5 gives 0x10000005, and clearing it gives 5 again. The other bits
    // are left alone.
    word = KTGetReal(args, 1) > 0.5 ? word | bit : word & ~bit;
    Word(result, word);
}
LAYER_BUILTIN(F_TileSetMirror) { SetBit(result, argc, args, "tile_set_mirror", kTileMirror); }
LAYER_BUILTIN(F_TileSetFlip) { SetBit(result, argc, args, "tile_set_flip", kTileFlip); }
LAYER_BUILTIN(F_TileSetRotate) { SetBit(result, argc, args, "tile_set_rotate", kTileRotate); }

// The getters name themselves with "tilemap_" in front when miscounted.
bool GetterCount(int argc, const char* name) { return ArgCount(argc, 1, (std::string("tilemap_") + name).c_str()); }
// Reads the word as int32, so a negative number from Word turns back into the same 32 bits.
// Callers evaluate it only after GetterCount has confirmed that the argument is there.
uint32_t WordArg(const RValue* args) { return static_cast<uint32_t>(KTGetInt32(args, 0)); }

LAYER_BUILTIN(F_TileGetIndex)
{
    Real(result, -1);
    // After masking, the value lies between 0 and 524287, so -1 can only mean a wrong argument
    // count.
    if (GetterCount(argc, "tile_get_index")) Real(result, WordArg(args) & kTileIndexMask);
}
LAYER_BUILTIN(F_TileGetEmpty)
{
    Real(result, -1);
    // Only the index counts: a word with index 0 is empty even with flags set, so 0x10000000 gives
    // 1.
    if (GetterCount(argc, "tile_get_empty")) Real(result, (WordArg(args) & kTileIndexMask) == 0 ? 1 : 0);
}
LAYER_BUILTIN(F_TileGetMirror)
{
    Real(result, -1);
    if (GetterCount(argc, "tile_get_mirror")) Real(result, (WordArg(args) & kTileMirror) != 0 ? 1 : 0);
}
LAYER_BUILTIN(F_TileGetFlip)
{
    Real(result, -1);
    if (GetterCount(argc, "tile_get_flip")) Real(result, (WordArg(args) & kTileFlip) != 0 ? 1 : 0);
}
LAYER_BUILTIN(F_TileGetRotate)
{
    Real(result, -1);
    if (GetterCount(argc, "tile_get_rotate")) Real(result, (WordArg(args) & kTileRotate) != 0 ? 1 : 0);
}

// The file's rows, split by the compiler into the parts of its table.
constexpr auto kRowList = [] {
    // Each row ties a script name to its function, and to_array takes the count from the list, so
    // a new built-in needs just its function and a row. The three tileset_ rows use the background
    // functions, as a tile set here is a CBackground.
    return std::to_array<layerfn::RowSource>({
        {"layer_tilemap_get_id", F_LayerTilemapGetId},
        {"layer_tilemap_exists", F_LayerTilemapExists},
        {"layer_tilemap_create", F_LayerTilemapCreate},
        {"layer_tilemap_destroy", F_LayerTilemapDestroy},
        {"tilemap_tileset", F_TilemapTileset},
        {"tilemap_x", F_TilemapX},
        {"tilemap_y", F_TilemapY},
        {"tilemap_set", F_TilemapSet},
        {"tilemap_set_at_pixel", F_TilemapSetAtPixel},
        {"tileset_get_texture", F_BackgroundGetTexture},
        {"tileset_get_uvs", F_BackgroundGetUVs},
        {"tileset_get_name", F_BackgroundGetName},
        {"tilemap_get_tileset", F_TilemapGetTileset},
        {"tilemap_get_tile_width", F_TilemapGetTileWidth},
        {"tilemap_get_tile_height", F_TilemapGetTileHeight},
        {"tilemap_get_width", F_TilemapGetWidth},
        {"tilemap_get_height", F_TilemapGetHeight},
        {"tilemap_set_width", F_TilemapSetWidth},
        {"tilemap_set_height", F_TilemapSetHeight},
        {"tilemap_get_x", F_TilemapGetX},
        {"tilemap_get_y", F_TilemapGetY},
        {"tilemap_get", F_TilemapGet},
        {"tilemap_get_at_pixel", F_TilemapGetAtPixel},
        {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel},
        {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel},
        {"tilemap_clear", F_TilemapClear},
        {"draw_tilemap", F_DrawTilemap},
        {"draw_tile", F_DrawTile},
        {"tilemap_set_global_mask", F_TilemapSetGlobalMask},
        {"tilemap_get_global_mask", F_TilemapGetGlobalMask},
        {"tilemap_set_mask", F_TilemapSetMask},
        {"tilemap_get_mask", F_TilemapGetMask},
        {"tilemap_get_frame", F_TilemapGetFrame},
        {"tile_set_empty", F_TileSetEmpty},
        {"tile_set_index", F_TileSetIndex},
        {"tile_set_flip", F_TileSetFlip},
        {"tile_set_mirror", F_TileSetMirror},
        {"tile_set_rotate", F_TileSetRotate},
        {"tile_get_empty", F_TileGetEmpty},
        {"tile_get_index", F_TileGetIndex},
        {"tile_get_flip", F_TileGetFlip},
        {"tile_get_mirror", F_TileGetMirror},
        {"tile_get_rotate", F_TileGetRotate},
    });
};
using Rows = layerfn::TableParts<decltype(kRowList)>;

}  // namespace

// The functions above sit in an unnamed namespace, so other source files reach them only through
// the table returned here.
LayerBuiltinTable TilemapFunctions_Rows() { return Rows::Table(); }
