// The legacy tile built-ins: tiles of the running room's tile array addressed
// by id, and the tiles of one depth treated as a layer.
#include "Background/Background_Main.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <vector>

namespace {

// The tile of argument 0's id in the running room, or null after "Tile does not exist.".
RoomTile* TileArg(const RValue* args)
{
    // No running room gives index -1, the same as an id that no tile has, so both end in the one
    // error message and a null return.
    CRoom* room = Run_Room;
    const int index = room != nullptr ? room->FindTile(KTGetInt32(args, 0)) : -1;
    if (index < 0) {
        Error_ReportRuntime("Tile does not exist.", false);
        return nullptr;
    }
    // The pointer goes into the room's own tile array, so a write through it changes the room
    // directly, and subtracting the array's base gives the index back, as F_TileDelete does.
    return &room->m_pTiles[index];
}

// Turns result into a script array in which element i holds ids[i] as a real. An empty list stores
// no element.
void IdArray(RValue& result, const std::vector<int32_t>& ids)
{
    result.kind = static_cast<uint32_t>(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // The highest index is written first: three ids go to elements 2, 1, 0, so no write lands
    // beyond the ones before it.
    for (int i = static_cast<int>(ids.size()) - 1; i >= 0; --i) {
        const RValue v = RValue_Real(ids[size_t(i)]);
        RValue_ArraySetElement(&result, &v, i);
    }
}

BUILTIN(F_TileAdd)
{
    // -1 is stored before the checks, so both early returns hand the script -1.
    Result_Real(result, -1);
    // This check comes before the one for the room, so a missing background is reported even when
    // no room is running, while a missing room is passed over silently.
    if (!Background_Exists(KTGetInt32(args, 0))) {
        Error_ReportRuntime("Background does not exist.", false);
        return;
    }
    if (Run_Room == nullptr) return;
    // Only the fields that come from arguments are filled in below; scale, blend, alpha and
    // visibility keep what a new RoomTile starts with.
    RoomTile t;
    t.background = KTGetInt32(args, 0);
    t.left = KTGetInt32(args, 1);
    t.top = KTGetInt32(args, 2);
    t.width = KTGetInt32(args, 3);
    t.height = KTGetInt32(args, 4);
    t.x = KTGetFloat(args, 5);
    t.y = KTGetFloat(args, 6);
    t.depth = KTGetFloat(args, 7);
    const int index = Run_Room->AddTile(t);
    // AddTile returns a position in the array, but scripts address tiles by id, so the id is read
    // from the stored entry and not from t.
    Result_Real(result, Run_Room->m_pTiles[index].id);
}

BUILTIN(F_TileDelete)
{
    // DeleteTileAt wants an index, which is the distance of the tile from the start of the array.
    // For an unknown id TileArg has already reported the error and nothing is deleted.
    if (RoomTile* t = TileArg(args)) Run_Room->DeleteTileAt(static_cast<int>(t - Run_Room->m_pTiles));
}

BUILTIN(F_TileExists)
{
    // Calls FindTile itself and not through TileArg, because asking about a missing tile is a
    // normal question here: it gives 0 and reports no error.
    Result_Real(result, Run_Room != nullptr && Run_Room->FindTile(KTGetInt32(args, 0)) >= 0 ? 1 : 0);
}

BUILTIN(F_TileGetCount) { Result_Real(result, Run_Room != nullptr ? Run_Room->TileCount() : 0); }

BUILTIN(F_TileGetId)
{
    const int index = KTGetInt32(args, 0);
    // The argument is a position in the tile array, not an id. With three tiles, 0 to 2 give an
    // id, while 3 or -1 gives -1 without an error.
    const bool inside = Run_Room != nullptr && index >= 0 && index < Run_Room->TileCount();
    Result_Real(result, inside ? Run_Room->m_pTiles[index].id : -1);
}

BUILTIN(F_TileGetIds)
{
    // With no room or no tiles the function leaves result untouched, so no array is made. This
    // comes before the count check, so surplus arguments go unreported in that case.
    if (Run_Room == nullptr || Run_Room->TileCount() == 0) return;
    if (argc != 0) {
        Error_ReportRuntime("Incorrect argument count", false);
        return;
    }
    std::vector<int32_t> ids;
    for (int i = 0; i < Run_Room->TileCount(); ++i)
        ids.push_back(Run_Room->m_pTiles[i].id);
    IdArray(result, ids);
}

BUILTIN(F_TileGetIdsAtDepth)
{
    if (Run_Room == nullptr || Run_Room->TileCount() == 0) return;
    const float depth = KTGetFloat(args, 0);
    std::vector<int32_t> ids;
    // Depths must be exactly equal, with no tolerance: asking for 100 skips a tile at 100.5.
    for (int i = 0; i < Run_Room->TileCount(); ++i)
        if (Run_Room->m_pTiles[i].depth == depth) ids.push_back(Run_Room->m_pTiles[i].id);
    // When the room has tiles but none at this depth, the script gets a one-element array holding
    // 0, not an empty one.
    if (ids.empty()) ids.push_back(0);
    IdArray(result, ids);
}

// Getters give 0 for a missing tile.
#define TILE_GETTER(fn, value)                                                                                         \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        const RoomTile* t = TileArg(args);                                                                             \
        Result_Real(result, t != nullptr ? double(value) : 0.0);                                                       \
    }
// The second macro argument is pasted into the function body, which is why it can name the local
// t; it is evaluated only when t is not null. A missing tile is also reported by TileArg, and its
// 0 looks the same as a real value of 0.
TILE_GETTER(F_TileGetX, t->x)
TILE_GETTER(F_TileGetY, t->y)
TILE_GETTER(F_TileGetLeft, t->left)
TILE_GETTER(F_TileGetTop, t->top)
TILE_GETTER(F_TileGetWidth, t->width)
TILE_GETTER(F_TileGetHeight, t->height)
TILE_GETTER(F_TileGetBackground, t->background)
TILE_GETTER(F_TileGetDepth, t->depth)
TILE_GETTER(F_TileGetXscale, t->xscale)
TILE_GETTER(F_TileGetYscale, t->yscale)
TILE_GETTER(F_TileGetBlend, t->blend)
TILE_GETTER(F_TileGetAlpha, t->alpha)
TILE_GETTER(F_TileGetVisible, t->visible ? 1 : 0)

BUILTIN(F_TileSetPosition)
{
    // The setters share this shape: argument 0 finds the tile, the new values start at argument 1,
    // and an unknown id is reported and changes nothing.
    if (RoomTile* t = TileArg(args)) {
        t->x = KTGetFloat(args, 1);
        t->y = KTGetFloat(args, 2);
    }
}
BUILTIN(F_TileSetRegion)
{
    // The four values come in the same order as in tile_add, but one argument further on, as the
    // id takes argument 0. All four are replaced together.
    if (RoomTile* t = TileArg(args)) {
        t->left = KTGetInt32(args, 1);
        t->top = KTGetInt32(args, 2);
        t->width = KTGetInt32(args, 3);
        t->height = KTGetInt32(args, 4);
    }
}
BUILTIN(F_TileSetBackground)
{
    if (RoomTile* t = TileArg(args)) t->background = KTGetInt32(args, 1);
}
BUILTIN(F_TileSetDepth)
{
    if (RoomTile* t = TileArg(args)) t->depth = KTGetFloat(args, 1);
}
BUILTIN(F_TileSetScale)
{
    if (RoomTile* t = TileArg(args)) {
        t->xscale = KTGetFloat(args, 1);
        t->yscale = KTGetFloat(args, 2);
    }
}
BUILTIN(F_TileSetBlend)
{
    if (RoomTile* t = TileArg(args)) t->blend = KTGetInt32(args, 1);
}
BUILTIN(F_TileSetAlpha)
{
    if (RoomTile* t = TileArg(args)) t->alpha = KTGetFloat(args, 1);
}
BUILTIN(F_TileSetVisible)
{
    // Stored as a truth value; tile_get_visible gives it back as 1 or 0.
    if (RoomTile* t = TileArg(args)) t->visible = KTGetBool(args, 1);
}

BUILTIN(F_TileLayerFind)
{
    // Stays -1 when there is no room or no tile is found, and unlike the getters by id this miss
    // is not an error.
    int id = -1;
    if (Run_Room != nullptr) {
        const int index = Run_Room->FindTileAtPoint(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2));
        if (index >= 0) id = Run_Room->m_pTiles[index].id;
    }
    Result_Real(result, id);
}
BUILTIN(F_TileLayerDelete)
{
    // The layer built-ins pass their arguments to the room and do not go through TileArg, so "Tile
    // does not exist." is not raised from here; without a running room they do nothing.
    if (Run_Room != nullptr) Run_Room->DeleteTileLayer(KTGetFloat(args, 0));
}
BUILTIN(F_TileLayerDeleteAt)
{
    if (Run_Room != nullptr)
        Run_Room->DeleteTilesAtPoint(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2));
}
BUILTIN(F_TileLayerDepth)
{
    if (Run_Room != nullptr) Run_Room->SetTileLayerDepth(KTGetFloat(args, 0), KTGetFloat(args, 1));
}
BUILTIN(F_TileLayerHide)
{
    if (Run_Room != nullptr) Run_Room->HideTileLayer(KTGetFloat(args, 0));
}
BUILTIN(F_TileLayerShow)
{
    if (Run_Room != nullptr) Run_Room->ShowTileLayer(KTGetFloat(args, 0));
}
BUILTIN(F_TileLayerShift)
{
    if (Run_Room != nullptr) Run_Room->ShiftTileLayer(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2));
}

}  // namespace

// The number that ends each row matches the arguments its function reads, the id included:
// tile_set_region has 5, for the id and four region values. Keep the two in step when a function
// starts to read another argument.
void Tile_RegisterBuiltins()
{
    FUNCTION_REGISTER("tile_add", F_TileAdd, 8);
    FUNCTION_REGISTER("tile_delete", F_TileDelete, 1);
    FUNCTION_REGISTER("tile_exists", F_TileExists, 1);
    FUNCTION_REGISTER("tile_get_count", F_TileGetCount, 0);
    FUNCTION_REGISTER("tile_get_id", F_TileGetId, 1);
    // Reads no argument: a call with some reports the count itself.
    Function_Register(NameKey("tile_get_ids"), F_TileGetIds, 0);
    FUNCTION_REGISTER("tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1);
    FUNCTION_REGISTER("tile_get_x", F_TileGetX, 1);
    FUNCTION_REGISTER("tile_get_y", F_TileGetY, 1);
    FUNCTION_REGISTER("tile_get_left", F_TileGetLeft, 1);
    FUNCTION_REGISTER("tile_get_top", F_TileGetTop, 1);
    FUNCTION_REGISTER("tile_get_width", F_TileGetWidth, 1);
    FUNCTION_REGISTER("tile_get_height", F_TileGetHeight, 1);
    FUNCTION_REGISTER("tile_get_depth", F_TileGetDepth, 1);
    FUNCTION_REGISTER("tile_get_visible", F_TileGetVisible, 1);
    FUNCTION_REGISTER("tile_get_xscale", F_TileGetXscale, 1);
    FUNCTION_REGISTER("tile_get_yscale", F_TileGetYscale, 1);
    FUNCTION_REGISTER("tile_get_background", F_TileGetBackground, 1);
    FUNCTION_REGISTER("tile_get_blend", F_TileGetBlend, 1);
    FUNCTION_REGISTER("tile_get_alpha", F_TileGetAlpha, 1);
    FUNCTION_REGISTER("tile_set_position", F_TileSetPosition, 3);
    FUNCTION_REGISTER("tile_set_region", F_TileSetRegion, 5);
    FUNCTION_REGISTER("tile_set_background", F_TileSetBackground, 2);
    FUNCTION_REGISTER("tile_set_visible", F_TileSetVisible, 2);
    FUNCTION_REGISTER("tile_set_depth", F_TileSetDepth, 2);
    FUNCTION_REGISTER("tile_set_scale", F_TileSetScale, 3);
    FUNCTION_REGISTER("tile_set_blend", F_TileSetBlend, 2);
    FUNCTION_REGISTER("tile_set_alpha", F_TileSetAlpha, 2);
    FUNCTION_REGISTER("tile_layer_hide", F_TileLayerHide, 1);
    FUNCTION_REGISTER("tile_layer_show", F_TileLayerShow, 1);
    FUNCTION_REGISTER("tile_layer_delete", F_TileLayerDelete, 1);
    FUNCTION_REGISTER("tile_layer_shift", F_TileLayerShift, 3);
    FUNCTION_REGISTER("tile_layer_find", F_TileLayerFind, 3);
    FUNCTION_REGISTER("tile_layer_delete_at", F_TileLayerDeleteAt, 3);
    FUNCTION_REGISTER("tile_layer_depth", F_TileLayerDepth, 2);
}
