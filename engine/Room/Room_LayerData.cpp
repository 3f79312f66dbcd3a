// Layers from the ROOM chunk, their copies at room start, binding at room start,
// release at room end and the per-frame scrolling and animation.
#include "Background/Background_Main.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Room/Room_Read.h"
#include "Run/TimingSource.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Cleared by the first Room_BuildLayers call that has layers to read, in whatever mode, so
// Layer_InitPools runs once and before that function takes a layer or an element from a pool.
bool g_FirstBuild = true;

// A layer record's kind, and the fields of the records that more than one
// reader looks at (offsets from the record's start).
enum RecordLayerKind : int32_t
{
    // These numbers are compared directly with the kind field of a layer record, so they have to
    // stay as the file stores them. Room_BuildLayers accepts a kind outside the four and makes a
    // layer without elements for it.
    kRecordBackground = 1,
    kRecordInstances = 2,
    kRecordAssets = 3,
    kRecordTilemap = 4,
};
constexpr uint64_t kLayerKind = 0x08;
constexpr uint64_t kBackgroundFields = 0x24;  // visible, foreground, sprite, ...
// This is the third field from kBackgroundFields, 0x24 + 8 = 0x2C, the one BuildBackground reads
// as f[2]. The two have to agree, or Room_DataArt would collect a different index from the one the
// layer draws with.
constexpr uint64_t kBackgroundSprite = kBackgroundFields + 2 * 4;
// The field holds a file offset to the list, not the list itself; ReadList follows it.
constexpr uint64_t kAssetTiles = 0x24;    // the asset layer's list of tile records
constexpr uint64_t kAssetSprites = 0x28;  // and of sprite records
constexpr uint64_t kSpriteRecordSprite = 0x04;
constexpr uint64_t kTilemapTileset = 0x24;

// One pass over a room record's layers: a check that makes nothing, or the
// making of the layers of a loaded room or of a running copy.
struct LayerBuild
{
    CRoom* room;
    GameDataView& v;
    LayerBuildMode mode;
    // Starts at the caller's firstElementId and goes up by one for each element built. In a check
    // the value is not used for anything, so BuildInstances leaves it alone there.
    int nextElementId;
    int elements = 0;                     // element ids handed out (or, when checking, that would be)
    int instanceElements = 0;             // of those, the instance elements
    std::vector<CLayerElement*> pending;  // the layer's elements, in the order they were made

    bool Checking() const { return mode == LayerBuildMode::Check; }
    // The count and the next id advance together, so with a first id of 100 the third element
    // built gets 102 and leaves elements at 3. A check calls this for the count alone.
    int TakeId()
    {
        ++elements;
        return nextElementId++;
    }
    // Ids are handed out here, in record order, before any linking. A loaded room and a running
    // copy built from the same record with the same first id therefore give the same element the
    // same id, though their lists run in opposite directions.
    void Add(CLayerElement* e)
    {
        e->m_id = TakeId();
        pending.push_back(e);
    }
    // A loaded room's layer links its elements as they were made, each at the
    // head; a running copy has them the other way round, as a copy of that
    // layer made element by element would (the same order and the same id maps).
    void LinkPending(CLayer* layer)
    {
        // With A, B and C made in that order and each linked at the head, the loaded room's list
        // reads C, B, A. The running copy links C first and A last, so its list reads A, B, C.
        if (mode == LayerBuildMode::RunningCopy)
            for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                Layer_LinkElement(room, layer, *it, false);
        else
            for (CLayerElement* e : pending)
                Layer_LinkElement(room, layer, e, false);
        // The vector is shared by the layers of one build, so it has to be empty before the next
        // layer starts; otherwise this layer's elements would be linked a second time, into that
        // layer.
        pending.clear();
    }
};

// Returns false without making anything when the fields do not lie inside the data. The bounds
// test comes before the mode test, so a check refuses just the records a build would refuse.
bool BuildBackground(LayerBuild& b, CLayer* layer, uint64_t r)
{
    GameDataView& v = b.v;
    // Seven fields from kBackgroundFields on, then the image index, speed and speed type.
    if (!v.Has(r + kBackgroundFields, 10 * 4)) return false;
    if (b.Checking()) {
        b.TakeId();
        return true;
    }
    // Reads the seven fields from 0x24 to 0x3F. The Has test above covers 40 bytes, up to 0x4B,
    // which takes in the three reads after the loop as well.
    int32_t f[7];
    for (int k = 0; k < 7; ++k)
        f[k] = v.I32In(r + kBackgroundFields + uint64_t(k) * 4);
    const float imageIndex = v.F32In(r + 0x40), imageSpeed = v.F32In(r + 0x44);
    const int32_t speedType = v.I32In(r + 0x48);
    auto* e = static_cast<CLayerBackgroundElement*>(LayerElement_NewFromPool(eLayerElementType_Background));
    LayerBackground* bg = LayerBackground_New();
    bg->stretch = false;
    bg->xscale = 1.0f;
    bg->yscale = 1.0f;
    bg->visible = f[0] != 0;
    bg->foreground = f[1] != 0;
    bg->spriteIndex = f[2];
    bg->htiled = f[3] != 0;
    bg->vtiled = f[4] != 0;
    bg->stretch = f[5] != 0;
    const uint32_t colour = static_cast<uint32_t>(f[6]);
    // The top byte of the packed colour is the alpha and the low three bytes are the blend:
    // 0x80FFFFFF gives a blend of 0xFFFFFF and an alpha of 128 / 255, about 0.5.
    bg->blend = static_cast<int32_t>(colour & 0xFFFFFF);
    bg->alpha = static_cast<float>(colour >> 24) / 255.0f;
    bg->imageIndex = imageIndex;
    bg->imageSpeed = imageSpeed;
    bg->speedType = speedType;
    e->m_pBackground = bg;
    e->m_pName = layer->m_pName;
    b.Add(e);
    return true;
}

// Makes one element for each instance id in the record. It stores the id alone; the instance
// itself is looked up later, in LayerElement_BindInstance, because it need not exist yet.
bool BuildInstances(LayerBuild& b, uint64_t r)
{
    GameDataView& v = b.v;
    int32_t count = 0;
    // The count is signed in the record, so a negative one is refused before it is widened to 64
    // bits, where it would turn into a huge unsigned size.
    if (!v.I32(r + 0x24, count) || count < 0 || !v.Has(r + 0x28, uint64_t(count) * 4)) return false;
    b.instanceElements += count;
    if (b.Checking()) {
        // A check adds the whole count in one step. When building, Add counts each element through
        // TakeId instead, so adding the count there too would double it.
        b.elements += count;
        return true;
    }
    b.pending.reserve(b.pending.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        // The result can be ignored because the Has test above covered the whole id list.
        v.I32(r + 0x28 + uint64_t(i) * 4, id);
        auto* e = static_cast<CLayerInstanceElement*>(LayerElement_NewFromPool(eLayerElementType_Instance));
        e->m_instanceID = id;
        b.Add(e);
    }
    return true;
}

// A list at a file offset: count then item offsets; offset 0 is an empty list.
bool ReadList(GameDataView& v, uint64_t field, uint32_t& count, uint64_t& items)
{
    // The outputs are zeroed first, so an offset of 0 gives a true result with no items. On a
    // false result count may already hold the number read from the file, so callers must not use
    // it then.
    uint32_t off = 0;
    count = 0;
    items = 0;
    if (!v.U32(field, off)) return false;
    if (off == 0) return true;
    if (!v.U32(off, count) || !v.Has(uint64_t(off) + 4, uint64_t(count) * 4)) return false;
    items = uint64_t(off) + 4;
    return true;
}

// Makes the tile elements first and then the sprite elements, so the tiles take the lower ids. A
// bad item ends the pass with false; the elements made before it stay in pending, where the caller
// still links them.
bool BuildAssets(LayerBuild& b, uint64_t r)
{
    GameDataView& v = b.v;
    uint32_t count = 0;
    uint64_t items = 0;
    if (!ReadList(v, r + kAssetTiles, count, items)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The item offsets lie in the block: their list was checked whole.
        const uint32_t off = v.U32In(items + uint64_t(i) * 4);
        // The list check covered the offsets, not what they point to, so each tile record is
        // tested on its own before it is copied.
        if (!v.Has(off, sizeof(RoomTileData))) return false;
        if (b.Checking()) {
            b.TakeId();
            continue;
        }
        RoomTileData d;
        // The record is copied out rather than read through a cast pointer, since nothing here
        // requires its offset to be aligned for RoomTileData.
        std::memcpy(&d, v.base + off, sizeof d);
        auto* e = static_cast<CLayerTileElement*>(LayerElement_NewFromPool(eLayerElementType_Tile));
        e->m_spriteIndex = d.background;
        e->m_xscale = d.xscale;
        e->m_yscale = d.yscale;
        e->m_blend = static_cast<int32_t>(d.colour & 0xFFFFFF);
        e->m_alpha = static_cast<float>(d.colour >> 24) / 255.0f;
        e->m_x = static_cast<float>(d.x);
        e->m_y = static_cast<float>(d.y);
        e->m_left = d.left;
        e->m_top = d.top;
        e->m_width = d.width;
        e->m_height = d.height;
        e->m_reserved = 0.0f;
        e->m_visible = true;
        b.Add(e);
    }
    if (!ReadList(v, r + kAssetSprites, count, items)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t s = v.U32In(items + uint64_t(i) * 4);
        const char* name = nullptr;
        // The name, then ten fields from the sprite index on.
        if (!v.String(s, name) || !v.Has(s + kSpriteRecordSprite, 10 * 4)) return false;
        if (b.Checking()) {
            b.TakeId();
            continue;
        }
        const int32_t sprite = v.I32In(s + kSpriteRecordSprite), x = v.I32In(s + 0x08), y = v.I32In(s + 0x0C);
        const float xs = v.F32In(s + 0x10), ys = v.F32In(s + 0x14);
        const uint32_t colour = v.U32In(s + 0x18);
        const float imageSpeed = v.F32In(s + 0x1C);
        const int32_t speedType = v.I32In(s + 0x20);
        const float imageIndex = v.F32In(s + 0x24), angle = v.F32In(s + 0x28);
        auto* e = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
        e->m_spriteIndex = sprite;
        e->m_imageIndex = imageIndex;
        e->m_imageSpeed = imageSpeed;
        e->m_speedType = speedType;
        e->m_xscale = xs;
        e->m_yscale = ys;
        e->m_angle = angle;
        e->m_blend = static_cast<int32_t>(colour & 0xFFFFFF);
        e->m_alpha = static_cast<float>(colour >> 24) / 255.0f;
        e->m_x = static_cast<float>(x);
        e->m_y = static_cast<float>(y);
        e->m_pName = name;
        b.Add(e);
    }
    return true;
}

// Makes the one element of a tile map layer. A loaded room's element points straight at the cells
// in the game data, so that data has to outlive it; a running copy gets its own cells.
bool BuildTilemap(LayerBuild& b, CLayer* layer, int layerId, uint64_t r)
{
    GameDataView& v = b.v;
    int32_t tileset = 0, width = 0, height = 0;
    if (!v.I32(r + kTilemapTileset, tileset) || !v.I32(r + 0x28, width) || !v.I32(r + 0x2C, height)) return false;
    // Sizes are checked in 64 bits: a size that is not positive, too large, or
    // whose cells do not lie inside the data is refused.
    const int64_t cells = int64_t(width) * int64_t(height);
    // Both sides are tested separately because two negative sizes give a positive product: -2 x -3
    // is 6. The limit is tested before the product is multiplied by 4, and the offset has to be a
    // multiple of 4 because the cells are used in place as 32-bit values.
    if (width <= 0 || height <= 0 || cells > kTilemapMaxCells || !v.Has(r + 0x30, uint64_t(cells) * 4) ||
        (r + 0x30) % 4 != 0) {
        g_pDebugConsole->Output("Tile map of layer %d has a bad size %d x %d\n", layerId, width, height);
        return false;
    }
    if (b.Checking()) {
        b.TakeId();
        return true;
    }
    auto* e = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
    e->m_tileset = tileset;
    uint32_t* dataCells = reinterpret_cast<uint32_t*>(v.base + r + 0x30);
    if (b.mode == LayerBuildMode::RunningCopy) {
        // The running copy paints its own cells; the data keeps the room's first state.
        if (uint32_t* own = Tilemap_AllocCells(width, height)) {
            std::memcpy(own, dataCells, sizeof(uint32_t) * static_cast<size_t>(cells));
            e->m_pCells = own;
            e->m_cellsOwned = true;
            e->m_width = width;
            e->m_height = height;
        }
    } else {
        e->m_width = width;
        e->m_height = height;
        e->m_pCells = dataCells;
        e->m_cellsOwned = false;
    }
    e->m_pName = layer->m_pName;
    b.Add(e);
    return true;
}

// Makes an unlinked copy for Room_CopyLayers, or returns null for a type it does not know, a
// background element with no background and an old tile map with neither stored tiles nor blocks.
// The caller skips a null, so the copied layer can have fewer elements than its source.
CLayerElement* CopyElement(const CLayerElement* s)
{
    CLayerElement* out = nullptr;
    switch (s->m_type) {
    case eLayerElementType_Background: {
        const auto* src = static_cast<const CLayerBackgroundElement*>(s);
        if (src->m_pBackground == nullptr) return nullptr;
        auto* e = static_cast<CLayerBackgroundElement*>(LayerElement_NewFromPool(s->m_type));
        // The copy gets a background record of its own, since UpdateLayers writes the image index
        // into it; with a shared record, animating one room would move the other's picture too.
        e->m_pBackground = LayerBackground_New();
        *e->m_pBackground = *src->m_pBackground;
        out = e;
        break;
    }
    case eLayerElementType_Instance: {
        auto* e = static_cast<CLayerInstanceElement*>(LayerElement_NewFromPool(s->m_type));
        // The pointer to the instance is not taken over. The copy finds its instance again by id
        // when it is set up.
        e->m_instanceID = static_cast<const CLayerInstanceElement*>(s)->m_instanceID;
        out = e;
        break;
    }
    case eLayerElementType_OldTilemap: {
        const auto* src = static_cast<const CLayerOldTilemapElement*>(s);
        if (src->m_pStoredTiles == nullptr && src->m_pBlocksHead == nullptr) return nullptr;
        auto* e = static_cast<CLayerOldTilemapElement*>(LayerElement_NewFromPool(s->m_type));
        if (src->m_pStoredTiles != nullptr) {
            // The stored list is duplicated and marked as owned, so the copy does not depend on
            // how long the source keeps its list.
            e->m_pStoredTiles = RoomTileList_Copy(src->m_pStoredTiles);
            e->m_storedTilesOwned = true;
        }
        e->m_tileCount = src->m_tileCount;
        // Blocks are appended at the tail, which keeps the tiles in their source order. They are
        // copied as they stand, so changes made to the source's tiles since they were built carry
        // over.
        for (const TileBlock* b = src->m_pBlocksHead; b != nullptr; b = b->m_pNext) {
            TileBlock* nb = TileBlock_NewFromPool();
            std::memcpy(static_cast<void*>(nb->tiles), b->tiles, sizeof nb->tiles);
            nb->count = b->count;
            nb->m_pPrev = e->m_pBlocksTail;
            nb->m_pNext = nullptr;
            if (e->m_pBlocksTail != nullptr)
                e->m_pBlocksTail->m_pNext = nb;
            else
                e->m_pBlocksHead = nb;
            e->m_pBlocksTail = nb;
            ++e->m_blockCount;
        }
        // With blocks already present, the mark makes LayerElement_Setup pass this element by.
        // Without it LayerElement_BuildTiles would append the stored tiles after the copied
        // blocks, and each would be there twice. A copy without blocks stays unmarked and is built
        // from its list.
        if (e->m_pBlocksHead != nullptr) e->m_bRuntimeDataInitialised = true;
        out = e;
        break;
    }
    case eLayerElementType_Sprite: {
        auto* e = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(s->m_type));
        *e = *static_cast<const CLayerSpriteElement*>(s);
        out = e;
        break;
    }
    case eLayerElementType_Tilemap: {
        const auto* src = static_cast<const CLayerTilemapElement*>(s);
        auto* e = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(s->m_type));
        e->m_tileset = src->m_tileset;
        e->m_x = src->m_x;
        e->m_y = src->m_y;
        e->m_animationPosition = src->m_animationPosition;
        // The size is taken over together with the cells, after the allocation has succeeded, so a
        // copy without cells does not get the source's dimensions.
        if (src->m_pCells != nullptr) {
            uint32_t* cells = Tilemap_AllocCells(src->m_width, src->m_height);
            if (cells != nullptr) {
                std::memcpy(cells, src->m_pCells,
                            sizeof(uint32_t) * static_cast<size_t>(src->m_width) * static_cast<size_t>(src->m_height));
                e->m_pCells = cells;
                e->m_cellsOwned = true;
                e->m_width = src->m_width;
                e->m_height = src->m_height;
            }
        }
        out = e;
        break;
    }
    case eLayerElementType_ParticleSystem: {
        auto* e = static_cast<CLayerParticleElement*>(LayerElement_NewFromPool(s->m_type));
        e->m_systemIndex = static_cast<const CLayerParticleElement*>(s)->m_systemIndex;
        out = e;
        break;
    }
    case eLayerElementType_Tile: {
        auto* e = static_cast<CLayerTileElement*>(LayerElement_NewFromPool(s->m_type));
        *e = *static_cast<const CLayerTileElement*>(s);
        out = e;
        break;
    }
    default:
        return nullptr;
    }
    // The header: same id and name; links and set-up start fresh (a copied
    // legacy tile list with blocks keeps its set-up mark).
    out->m_type = s->m_type;
    out->m_id = s->m_id;
    LayerElement_SetName(out, LayerElement_Name(s));
    // The sprite and tile cases assign the whole element, which brings along the source's layer
    // and list pointers. Left in place, they would tie the copy into the source layer's list.
    out->m_pLayer = nullptr;
    out->m_pNext = out->m_pPrev = nullptr;
    if (s->m_type != eLayerElementType_OldTilemap) out->m_bRuntimeDataInitialised = false;
    return out;
}

// Gives the length AdvanceImage wraps at. A missing sprite counts as 0 frames, and one of kind 2
// as a single frame without asking for its frame count.
int SpriteFrames(int sprite)
{
    if (!Sprite_Exists(sprite)) return 0;
    if (Sprite_GetKind(sprite) == 2) return 1;
    return Sprite_GetFrameCount(sprite);
}

// Speed type 1 adds the speed on each call; other types treat it as frames a second. A speed of 15
// at 60 fps adds 0.25, so with 4 frames an index of 3.9 goes to 4.15 and wraps to 0.15. At 0 fps
// such an index does not advance, which avoids the division. With 0 frames the wrap changes
// nothing.
void AdvanceImage(float& index, float speed, int speedType, int sprite, double fps)
{
    if (speedType == 1)
        index += speed;
    else if (fps != 0.0)
        index += static_cast<float>(speed / fps);
    const int n = SpriteFrames(sprite);
    const float fn = static_cast<float>(n);
    if (index >= fn)
        index -= fn;
    else if (index < 0.0f)
        index += fn;
}

}  // namespace

// Walks the layer records in order, making a layer and its elements for each, or in Check mode
// just testing and counting. Returns false at the first record that does not fit the data. The
// layers made up to then stay in the room, so after a failed build the caller has to reset it.
bool Room_BuildLayers(CRoom* room, uint32_t layersOffset, uint8_t* gameData, uint32_t gameSize, LayerBuildMode mode,
                      int firstElementId, int* elementCount, int* instanceElementCount)
{
    // Zeroed before the early returns, so a caller gets valid counts for a room without layers
    // too.
    if (elementCount != nullptr) *elementCount = 0;
    if (instanceElementCount != nullptr) *instanceElementCount = 0;
    // A layer offset of 0 means there are no layers, which counts as success. A room may be null
    // in Check mode alone, where nothing is linked into it.
    if (layersOffset == 0 || (room == nullptr && mode != LayerBuildMode::Check)) return true;
    if (g_FirstBuild) {
        g_FirstBuild = false;
        Layer_InitPools();
    }
    GameDataView v(gameData, gameSize, "ROOM");
    const uint64_t listOff = layersOffset;
    uint32_t count = 0;
    if (!v.U32(listOff, count) || !v.Has(listOff + 4, uint64_t(count) * 4)) return false;
    LayerBuild b{room, v, mode, firstElementId, 0, 0, {}};
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        // The list was checked whole with its count.
        const uint64_t r = v.U32In(listOff + 4 + uint64_t(i) * 4);
        const char* name = nullptr;
        // The name, then eight fields: id, kind, depth, the offsets, the speeds and visible.
        if (!v.String(r, name) || !v.Has(r + 0x04, 8 * 4)) {
            ok = false;
            break;
        }
        const int32_t id = v.I32In(r + 0x04), kind = v.I32In(r + kLayerKind);
        CLayer* layer = nullptr;
        if (b.Checking()) {
            Layer_NoteDataLayerId(id);
        } else {
            layer = Layer_NewFromPool();
            layer->m_pName = name;
            // The name comes from the game data and is not copied, so the layer must not free it.
            layer->m_nameOwned = false;
            layer->m_id = id;
            layer->m_depth = v.I32In(r + 0x0C);
            layer->m_xoffset = v.F32In(r + 0x10);
            layer->m_yoffset = v.F32In(r + 0x14);
            layer->m_hspeed = v.F32In(r + 0x18);
            layer->m_vspeed = v.F32In(r + 0x1C);
            layer->m_visible = v.I32In(r + 0x20) != 0;
            layer->m_dynamic = false;
            // The layer joins the room first so that a failure part-way leaves every
            // record reachable for the room's reset.
            Layer_InsertSorted(room, layer);
        }
        switch (kind) {
        case kRecordBackground:
            ok = BuildBackground(b, layer, r);
            break;
        case kRecordInstances:
            ok = BuildInstances(b, r);
            break;
        case kRecordAssets:
            ok = BuildAssets(b, r);
            break;
        case kRecordTilemap:
            ok = BuildTilemap(b, layer, id, r);
            break;
        // An unknown kind leaves ok as it was, so the layer stays, empty, and the walk goes on.
        default:
            break;
        }
        // Elements made before a failure are linked too, so the room's reset frees them.
        if (layer != nullptr) b.LinkPending(layer);
    }
    // Written on failure as well, when the counts cover what was reached before the bad record.
    if (elementCount != nullptr) *elementCount = b.elements;
    if (instanceElementCount != nullptr) *instanceElementCount = b.instanceElements;
    return ok;
}

// Adds the sprite and background indices a room uses to the two lists, from its layers, its
// visible background slots and the objects of its stored instances. The lists are not cleared
// first, so calls for several rooms can build up one set; negative and repeated indices are
// dropped.
void Room_DataArt(const CRoom* room, std::vector<int32_t>& sprites, std::vector<int32_t>& backgrounds)
{
    if (room == nullptr) return;
    const auto add = [](std::vector<int32_t>& list, int32_t index) {
        if (index >= 0 && std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
    };
    if (room->m_recordLayers != 0 && room->m_pStoredGameData != nullptr) {
        // The record was checked whole at load; a read that fails still only ends the walk.
        GameDataView v(room->m_pStoredGameData, room->m_storedGameSize, "ROOM");
        uint32_t count = 0;
        const uint64_t list = room->m_recordLayers;
        // The count may have been read before the second test failed, so it is set back to 0 to
        // keep the loop from running on it.
        if (!v.U32(list, count) || !v.Has(list + 4, uint64_t(count) * 4)) count = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t off = 0;
            int32_t kind = 0, index = -1;
            if (!v.U32(list + 4 + uint64_t(i) * 4, off) || !v.I32(uint64_t(off) + kLayerKind, kind)) break;
            // The layer's offset is kept in r because off is reused below for the tile and sprite
            // items.
            const uint64_t r = off;
            if (kind == kRecordBackground && v.I32(r + kBackgroundSprite, index)) {
                add(sprites, index);
            } else if (kind == kRecordTilemap && v.I32(r + kTilemapTileset, index)) {
                add(backgrounds, index);
            } else if (kind == kRecordAssets) {
                uint32_t n = 0;
                uint64_t items = 0;
                if (ReadList(v, r + kAssetTiles, n, items))
                    for (uint32_t k = 0; k < n; ++k)
                        if (v.U32(items + uint64_t(k) * 4, off) &&
                            v.I32(uint64_t(off) + offsetof(RoomTileData, background), index))
                            add(sprites, index);
                if (ReadList(v, r + kAssetSprites, n, items))
                    for (uint32_t k = 0; k < n; ++k)
                        if (v.U32(items + uint64_t(k) * 4, off) && v.I32(uint64_t(off) + kSpriteRecordSprite, index))
                            add(sprites, index);
            }
        }
    } else {
        for (const CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext) {
            for (const CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext) {
                if (e->m_type == eLayerElementType_Background) {
                    const LayerBackground* b = static_cast<const CLayerBackgroundElement*>(e)->m_pBackground;
                    if (b != nullptr) add(sprites, b->spriteIndex);
                } else if (e->m_type == eLayerElementType_Sprite) {
                    add(sprites, static_cast<const CLayerSpriteElement*>(e)->m_spriteIndex);
                } else if (e->m_type == eLayerElementType_Tile) {
                    add(sprites, static_cast<const CLayerTileElement*>(e)->m_spriteIndex);
                } else if (e->m_type == eLayerElementType_Tilemap) {
                    add(backgrounds, static_cast<const CLayerTilemapElement*>(e)->m_tileset);
                }
            }
        }
    }
    for (const RoomBackground* slot : room->m_pBackgrounds)
        if (slot != nullptr && slot->visible) add(backgrounds, slot->index);
    // Rooms place runs of one object (a row of walls): each object is looked up once a run.
    int32_t last = -1;
    // For objects 5, 5, 5, 7, 5 the lookups are 5, 7 and 5 again; the repeated sprite is then
    // dropped by add. Starting from -1 also passes over leading instances with no object.
    for (int k = 0; k < room->StoredInstanceCount(); ++k) {
        const RoomInstanceData* d = room->StoredInstance(k);
        if (d == nullptr || d->objectIndex == last) continue;
        last = d->objectIndex;
        if (const CObject* object = Object_Get(last)) add(sprites, object->m_spriteIndex);
    }
}

// Replaces the room's layers with copies of the source's, keeping layer and element ids. The two
// must be different rooms, because the target's layers are destroyed before the source's are read.
void Room_CopyLayers(CRoom* room, CRoom* source)
{
    if (room == nullptr || source == nullptr) return;
    Layer_DestroyAll(room);
    room->m_LayerLookup.Init(128);
    room->m_ElementLookup.Init(128);
    room->m_InstanceElementLookup.Init(128);
    for (CLayer* s = source->m_pLayersHead; s != nullptr; s = s->m_pNext) {
        CLayer* layer = Layer_NewFromPool();
        layer->m_id = s->m_id;
        layer->m_depth = s->m_depth;
        layer->m_xoffset = s->m_xoffset;
        layer->m_yoffset = s->m_yoffset;
        layer->m_hspeed = s->m_hspeed;
        layer->m_vspeed = s->m_vspeed;
        layer->m_visible = s->m_visible;
        layer->m_beginScript = s->m_beginScript;
        layer->m_endScript = s->m_endScript;
        layer->m_shader = s->m_shader;
        layer->m_dynamic = false;
        // A script index of -1 means no script. The script instance is asked for as soon as a
        // copied layer has either script.
        if ((layer->m_beginScript != -1 || layer->m_endScript != -1)) Layer_EnsureScriptInstance();
        // An owned name is duplicated, since the source layer may free its own. A name that is not
        // owned is shared by pointer, and the copy is marked so that it will not free it.
        if (s->m_pName != nullptr && s->m_nameOwned) {
            Layer_SetName(layer, s->m_pName);
        } else {
            layer->m_pName = s->m_pName;
            layer->m_nameOwned = false;
        }
        for (CLayerElement* se = s->m_pElementsHead; se != nullptr; se = se->m_pNext) {
            CLayerElement* e = CopyElement(se);
            if (e == nullptr) continue;
            // A copy that took the source layer's name shares this layer's name instead.
            if (LayerElement_Name(se) == s->m_pName) LayerElement_SetName(e, layer->m_pName);
            // The source is walked from its head and each copy is linked at the head, so a source
            // list of C, B, A becomes A, B, C in the copy.
            Layer_LinkElement(room, layer, e, false);
        }
        // Layers are appended at the tail without sorting, because the source list already has the
        // order wanted.
        layer->m_pPrev = room->m_pLayersTail;
        layer->m_pNext = nullptr;
        if (room->m_pLayersTail != nullptr)
            room->m_pLayersTail->m_pNext = layer;
        else
            room->m_pLayersHead = layer;
        room->m_pLayersTail = layer;
        ++room->m_layerCount;
        room->m_LayerLookup.Insert(layer->m_id, layer);
    }
}

// Ties an element to its live instance and records the layer in the instance. If no instance has
// the id, the element stays unmarked, so a later set-up tries again.
void LayerElement_BindInstance(CRoom* room, CLayer* layer, CLayerInstanceElement* element)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    CInstance* inst = InstanceIdTable_Find(element->m_instanceID);
    if (inst == nullptr) return;
    // An instance belongs to one layer at a time, so its element on the layer it was on is removed
    // first. This has to come before m_layerId is overwritten below, since that field is what
    // leads to the old layer.
    if ((inst->m_flags & INSTANCE_ON_LAYER) != 0 && inst->m_layerId != -1) {
        CLayer* old = Layer_FindById(room, inst->m_layerId);
        if (old != nullptr) {
            for (CLayerElement* e = old->m_pElementsHead; e != nullptr; e = e->m_pNext) {
                if (e != element && e->m_type == eLayerElementType_Instance &&
                    static_cast<CLayerInstanceElement*>(e)->m_pInstance == inst) {
                    Layer_UnlinkElement(old, e);
                    room->m_ElementLookup.Remove(e->m_id);
                    // The room remembers the last element it looked up. Clearing it here keeps a
                    // later lookup from returning an element that has gone back to the pool.
                    if (room->m_pLastElementLookedUp == e) room->m_pLastElementLookedUp = nullptr;
                    LayerElement_ReturnToPool(e);
                    break;
                }
            }
        }
    }
    element->m_pInstance = inst;
    inst->m_flags |= INSTANCE_ON_LAYER;
    inst->m_layerId = layer->m_id;
    // Insert replaces an entry already under this instance id, so the map leads to the new element
    // without a separate removal.
    room->m_InstanceElementLookup.Insert(element->m_instanceID, element);
    element->m_bRuntimeDataInitialised = true;
}

// Turns the stored list into linked blocks of 32 tiles: 70 tiles make blocks of 32, 32 and 6. It
// appends to whatever blocks exist, so it must run on an element without any, which the set-up
// mark and LayerElement_FreeTiles see to.
void LayerElement_BuildTiles(CRoom* room, CLayer* layer, CLayerOldTilemapElement* element)
{
    (void)room;
    (void)layer;
    if (element == nullptr) return;
    const RoomTileList* list = element->m_pStoredTiles;
    const int count = list != nullptr ? list->count : 0;
    element->m_tileCount = count;
    TileBlock* block = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 32 == 0) {
            block = TileBlock_NewFromPool();
            block->m_pPrev = element->m_pBlocksTail;
            block->m_pNext = nullptr;
            if (element->m_pBlocksTail != nullptr)
                element->m_pBlocksTail->m_pNext = block;
            else
                element->m_pBlocksHead = block;
            element->m_pBlocksTail = block;
            ++element->m_blockCount;
        }
        // A null item becomes a default tile instead of being skipped, so tile i stays at place i
        // % 32 of block i / 32.
        block->tiles[i % 32] = list->items[i] != nullptr ? RoomTile_FromRecord(*list->items[i]) : RoomTile();
        ++block->count;
    }
    element->m_bRuntimeDataInitialised = true;
}

// Sets an element up once; the mark makes further calls do nothing until LayerElement_Reset clears
// it. Types outside 1 to 7 are left unmarked. Binding sets the mark itself, since it can fail to
// find the instance.
void LayerElement_Setup(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (element == nullptr || element->m_bRuntimeDataInitialised) return;
    if (element->m_type < 1 || element->m_type > 7) return;
    if (element->m_type == eLayerElementType_Instance)
        LayerElement_BindInstance(room, layer, static_cast<CLayerInstanceElement*>(element));
    else if (element->m_type == eLayerElementType_OldTilemap)
        LayerElement_BuildTiles(room, layer, static_cast<CLayerOldTilemapElement*>(element));
    else
        element->m_bRuntimeDataInitialised = true;
}

// Runs at room start in three steps: set up the elements the room already has, pass each instance
// of the id table to Layer_AddInstance, then sort. By the second step the instances placed by the
// room data already carry their layer id.
void Room_BindLayerElements(CRoom* room)
{
    if (room == nullptr || !Room_IsNewerModel()) return;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext) {
        CLayerElement* e = l->m_pElementsHead;
        while (e != nullptr) {
            CLayerElement* next = e->m_pNext;
            if (!e->m_bRuntimeDataInitialised) LayerElement_Setup(room, l, e);
            e = next;
        }
    }
    InstanceIdTable_ForEach([](CInstance* inst, void* user) { Layer_AddInstance(static_cast<CRoom*>(user), inst); },
                            room);
    // UpdateLayers stops walking a layer at its first deactivated instance, so those have to lie
    // behind the elements that animate. The sort comes last because the steps before it can still
    // add elements.
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        Layer_SortDeactivatedToTail(l);
}

// Looks the instance up by id again instead of following m_pInstance, so an instance that has
// already left the table is not touched.
void LayerElement_UnbindInstance(CLayerInstanceElement* element)
{
    if (element == nullptr) return;
    if (CInstance* inst = InstanceIdTable_Find(element->m_instanceID)) {
        inst->m_flags &= ~INSTANCE_ON_LAYER;
        inst->m_layerId = -1;
    }
    element->m_pInstance = nullptr;
}

// Frees the blocks but keeps the stored list, from which LayerElement_BuildTiles can make them
// again. The head moves on before each block goes back, as the block's link may not be read after
// that.
void LayerElement_FreeTiles(CLayerOldTilemapElement* element)
{
    if (element == nullptr) return;
    while (TileBlock* b = element->m_pBlocksHead) {
        element->m_pBlocksHead = b->m_pNext;
        TileBlock_ReturnToPool(b);
    }
    element->m_pBlocksTail = nullptr;
    element->m_blockCount = 0;
}

// Undoes LayerElement_Setup and clears the mark, so the next room start sets the element up
// afresh. The element stays in its layer and keeps its id.
void LayerElement_Reset(CLayerElement* element)
{
    if (element == nullptr) return;
    if (element->m_type == eLayerElementType_Instance)
        LayerElement_UnbindInstance(static_cast<CLayerInstanceElement*>(element));
    else if (element->m_type == eLayerElementType_OldTilemap)
        LayerElement_FreeTiles(static_cast<CLayerOldTilemapElement*>(element));
    element->m_bRuntimeDataInitialised = false;
}

void Room_ResetLayerElements(CRoom* room)
{
    if (room == nullptr) return;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext)
            LayerElement_Reset(e);
    Layer_DeleteScriptInstance();
}

void CRoom::UpdateLayers(double fps)
{
    if (!Room_IsNewerModel()) return;
    for (CLayer* l = m_pLayersHead; l != nullptr; l = l->m_pNext) {
        // The scroll speeds are added once a call and are not scaled by fps, so they are distances
        // a frame.
        l->m_xoffset += l->m_hspeed;
        l->m_yoffset += l->m_vspeed;
        // Instance elements need nothing here: only the walk's stop at the
        // first deactivated one, which matters only to elements that advance.
        if (l->m_animatedElementCount == 0) continue;
        for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext) {
            if (e->m_type == eLayerElementType_Background) {
                auto* b = static_cast<CLayerBackgroundElement*>(e)->m_pBackground;
                if (b != nullptr) AdvanceImage(b->imageIndex, b->imageSpeed, b->speedType, b->spriteIndex, fps);
            } else if (e->m_type == eLayerElementType_Sprite) {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                AdvanceImage(s->m_imageIndex, s->m_imageSpeed, s->m_speedType, s->m_spriteIndex, fps);
            } else if (e->m_type == eLayerElementType_Tilemap) {
                auto* t = static_cast<CLayerTilemapElement*>(e);
                const CBackground* set = Background_Get(t->m_tileset);
                // Both divisors are tested first. With a frame time of 100000 at 50 fps the
                // position gains 10 / 50 = 0.2 a call, so a tile frame lasts five calls. With 4
                // frames a tile, 4.1 then wraps to 0.1.
                if (set != nullptr && set->m_frameTime > 0 && fps != 0.0) {
                    t->m_animationPosition +=
                        static_cast<float>((1000000.0 / static_cast<double>(set->m_frameTime)) / fps);
                    if (set->m_framesPerTile > 0)
                        t->m_animationPosition =
                            std::fmod(t->m_animationPosition, static_cast<float>(set->m_framesPerTile));
                }
            } else if (e->m_type == eLayerElementType_Instance) {
                auto* ie = static_cast<CLayerInstanceElement*>(e);
                // Ends the walk of this layer, not of the room. It relies on deactivated instances
                // being kept at the tail, because a background, sprite or tile map behind one
                // would stop animating.
                if (ie->m_pInstance != nullptr && (ie->m_pInstance->m_flags & INSTANCE_DEACTIVATED) != 0) break;
            }
        }
    }
}

// Layer sprites and tiles animate by the game speed the timing source keeps,
// so a game that runs at 30 frames a second animates them at the same pace.
void CRoom::UpdateLayers() { UpdateLayers(g_GameTimer.GetFps()); }
