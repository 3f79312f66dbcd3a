// Layers and layer elements of rooms in the newer model: the records and
// their pools, the room's id maps, creating, finding, moving and destroying
// layers and elements, and binding every instance to an instance element.
#pragma once

#include "Room/Room_Class.h"

#include <cstdint>
#include <vector>

class CInstance;
class IBuffer;

enum LayerElementType : int32_t
{
    eLayerElementType_Undefined = 0,
    eLayerElementType_Background = 1,
    eLayerElementType_Instance = 2,
    eLayerElementType_OldTilemap = 3,
    eLayerElementType_Sprite = 4,
    eLayerElementType_Tilemap = 5,
    eLayerElementType_ParticleSystem = 6,
    eLayerElementType_Tile = 7,
};

struct CLayer;

struct CLayerElement
{
    int32_t m_type = eLayerElementType_Undefined;
    int32_t m_id = -1;
    CLayer* m_pLayer = nullptr;
    CLayerElement* m_pNext = nullptr;
    CLayerElement* m_pPrev = nullptr;
    // Last, so that a kind's first small field shares its tail padding: an
    // instance element, the most numerous kind, then fits in 48 bytes.
    bool m_bRuntimeDataInitialised = false;  // the kind-specific set-up has run
};

// Every kind but the instance element, which never has a name, carries one
// (null when it has none; never owned by the element).
struct CLayerNamedElement : CLayerElement
{
    const char* m_pName = nullptr;
};

// The element's name, or null (an instance element has none).
inline const char* LayerElement_Name(const CLayerElement* e)
{
    return e->m_type == eLayerElementType_Instance ? nullptr : static_cast<const CLayerNamedElement*>(e)->m_pName;
}
// Names an element of a kind that carries a name; an instance element stays without.
inline void LayerElement_SetName(CLayerElement* e, const char* name)
{
    if (e->m_type != eLayerElementType_Instance) static_cast<CLayerNamedElement*>(e)->m_pName = name;
}

struct LayerBackground
{
    bool visible;
    bool foreground;
    int32_t spriteIndex;
    bool htiled;
    bool vtiled;
    float xscale;
    float yscale;
    bool stretch;
    int32_t blend;
    float alpha;
    float imageIndex;
    float imageSpeed;
    int32_t speedType;
};

struct CLayerBackgroundElement : CLayerNamedElement
{
    LayerBackground* m_pBackground = nullptr;
};

struct CLayerInstanceElement : CLayerElement
{
    int32_t m_instanceID = -1;
    CInstance* m_pInstance = nullptr;
};
static_assert(sizeof(CLayerInstanceElement) <= 48, "one instance element for each instance of a room");

// 32 legacy tiles of a legacy tile list element.
struct TileBlock
{
    RoomTile tiles[32];
    int32_t count = 0;
    TileBlock* m_pNext = nullptr;
    TileBlock* m_pPrev = nullptr;
};

struct CLayerOldTilemapElement : CLayerNamedElement
{
    RoomTileList* m_pStoredTiles = nullptr;
    bool m_storedTilesOwned = false;
    int32_t m_tileCount = 0;
    TileBlock* m_pBlocksHead = nullptr;
    TileBlock* m_pBlocksTail = nullptr;
    int32_t m_blockCount = 0;
    int32_t m_blockDeleteMode = 1;
};

struct CLayerSpriteElement : CLayerNamedElement
{
    int32_t m_spriteIndex = -1;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    int32_t m_speedType = 0;
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_angle = 0.0f;
    int32_t m_blend = static_cast<int32_t>(0xFFFFFFFF);
    float m_alpha = 1.0f;
    float m_x = 0.0f, m_y = 0.0f;
};

struct CLayerTilemapElement : CLayerNamedElement
{
    int32_t m_tileset = -1;
    float m_x = 0.0f, m_y = 0.0f;
    int32_t m_width = 0, m_height = 0;
    float m_animationPosition = 0.0f;
    uint32_t* m_pCells = nullptr;  // width x height words, row by row
    bool m_cellsOwned = false;     // else shared with the game data
    int32_t m_mask = 0x7FFFFFFF;
};

struct CLayerParticleElement : CLayerNamedElement
{
    int32_t m_systemIndex = -1;
};

struct CLayerTileElement : CLayerNamedElement
{
    bool m_visible = false;
    int32_t m_spriteIndex = -1;
    float m_x = 0.0f, m_y = 0.0f;
    int32_t m_width = 0, m_height = 0;
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_reserved = 0.0f;
    int32_t m_blend = static_cast<int32_t>(0xFFFFFFFF);
    float m_alpha = 1.0f;
    int32_t m_left = 0, m_top = 0;
};

struct CLayer
{
    int32_t m_id = -1;
    int32_t m_depth = 0;
    float m_xoffset = 0.0f, m_yoffset = 0.0f;
    float m_hspeed = 0.0f, m_vspeed = 0.0f;
    bool m_visible = true;
    bool m_beingDestroyed = false;
    bool m_dynamic = false;
    const char* m_pName = nullptr;
    bool m_nameOwned = false;  // a copy of the layer's own (else shared with the game data)
    int32_t m_beginScript = -1;
    int32_t m_endScript = -1;
    int32_t m_shader = -1;
    CLayerElement* m_pElementsHead = nullptr;
    CLayerElement* m_pElementsTail = nullptr;
    int32_t m_elementCount = 0;
    // Of those, the backgrounds, sprites and tile maps, whose images the frame
    // advances: a layer of instances alone is not walked each frame.
    int32_t m_animatedElementCount = 0;
    int32_t m_elementDeleteMode = 1;
    CLayer* m_pNext = nullptr;
    CLayer* m_pPrev = nullptr;

    // The layer's part of a saved game (Room_Save.cpp): its fields, then its
    // background, tile-map, sprite and tile elements.
    void Serialise(IBuffer* buffer) const;
    // Reads one layer whole and then enters it in the room with new element
    // ids; null (the room unchanged) when the data is damaged or the room
    // already has a layer of that id.
    static CLayer* Deserialise(IBuffer* buffer, CRoom* room);
};

// Pools. Ready from process start; Layer_InitPools also runs on the first layer build.
void Layer_InitPools();
bool Layer_PoolsInitialised();
CLayer* Layer_NewFromPool();
void Layer_ReturnToPool(CLayer* layer);
CLayerElement* LayerElement_NewFromPool(int type);
// Makes room in the pool for `count` instance elements in one block, so a room
// placing that many takes them without blocks grown past its need.
void LayerElement_ReserveInstanceElements(int count);
void LayerElement_ReturnToPool(CLayerElement* element);
LayerBackground* LayerBackground_New();
TileBlock* TileBlock_NewFromPool();
void TileBlock_ReturnToPool(TileBlock* block);
// Number of free records a pool holds now (diagnostics and tests).
int Layer_PoolFreeCount(int type);  // 0 = layers, 1..7 element kinds, 8 = tile blocks

// Layers.
CLayer* Layer_Create(CRoom* room, int depth, const char* name);
CLayer* Layer_CreateDynamic(CRoom* room, int depth);
void Layer_InsertSorted(CRoom* room, CLayer* layer);
CLayer* Layer_FindById(CRoom* room, int id);
CLayer* Layer_FindByName(CRoom* room, const char* name);
CLayer* Layer_FindByDepth(CRoom* room, int depth, bool dynamicOnly);
CRoom* Layer_GetTargetRoom();
void Layer_SetTargetRoom(int roomIndex);  // -1: the current room
int Layer_GetTargetRoomIndex();
void Layer_SetName(CLayer* layer, const char* name);
void Layer_SetDepth(CRoom* room, CLayer* layer, int depth, bool merge);
void Layer_Destroy(CRoom* room, int layerId);
void Layer_DestroyAll(CRoom* room);
void Layer_ResetRoomState();
// The highest layer id read from the data, and the run-time id source.
void Layer_NoteDataLayerId(int id);
int Layer_NextRuntimeId();

// Elements.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail);
void Layer_UnlinkElement(CLayer* layer, CLayerElement* element);
int Layer_NextElementId();
// Keeps count element ids for a room built later and answers the first.
int Layer_ReserveElementIds(int count);
int Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool setup);
int Layer_AddElementAtDepth(CRoom* room, int depth, CLayerElement* element, bool setup, bool dynamic);
CLayerElement* Layer_FindElementById(CRoom* room, int id, CLayer** outLayer);
CLayerElement* Layer_FindElementInLayerById(CLayer* layer, int id);
CLayerElement* Layer_FindElementInLayerByName(CLayer* layer, const char* name);
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* layer);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstances);
void Layer_RemoveElementById(CRoom* room, int elementId, bool destroyEmptyDynamicLayer, bool destroyInstances);
CLayerParticleElement* LayerElement_NewParticleSystem();
// The largest tile map accepted, in cells.
constexpr int64_t kTilemapMaxCells = int64_t(1) << 24;
// Resizes a tile map; false (nothing changed) when the cell count is too large.
bool Tilemap_Resize(CLayerTilemapElement* element, int width, int height);
// A zero-filled cell array for width x height cells, or null for a size that is
// not positive or too large.
uint32_t* Tilemap_AllocCells(int64_t width, int64_t height);

// Instances.
void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int instanceId);
void Layer_UpdateInstanceElement(CRoom* room, CInstance* instance);
void Layer_SortDeactivatedToTail(CLayer* layer);
int Layer_FindLayerOfInstance(CRoom* room, int instanceId);
void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance);

// Module values read by drawing and the layer built-ins.
extern int32_t g_TilemapGlobalMask;
extern bool g_LayerForceDrawDepth;
extern int32_t g_LayerForcedDepth;
CInstance* Layer_GetScriptInstance();
void Layer_EnsureScriptInstance();
void Layer_DeleteScriptInstance();

// Enters the layer, element, tile-map and tile data built-ins in the function table.
void Layer_RegisterBuiltins();

// Layers from the data, at room start and at room end.
enum class LayerBuildMode
{
    Check,        // reads and checks everything building reads, makes nothing
    Master,       // the layers of the room as loaded
    RunningCopy,  // the layers of a running copy made straight from the data
};
// layersOffset: the offset of the room record's layers list (count and item
// offsets) in the game data; 0 for none. Element ids are handed out from
// firstElementId on, in the order of the data; *elementCount gets how many,
// *instanceElementCount how many of them are instance elements (either may be
// null). Checking also notes the data's layer ids. False when the data is damaged.
bool Room_BuildLayers(CRoom* room, uint32_t layersOffset, uint8_t* gameData, uint32_t gameSize, LayerBuildMode mode,
                      int firstElementId, int* elementCount, int* instanceElementCount);
void Room_CopyLayers(CRoom* room, CRoom* source);
void Room_BindLayerElements(CRoom* room);
void LayerElement_Setup(CRoom* room, CLayer* layer, CLayerElement* element);
void LayerElement_BindInstance(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
void LayerElement_BuildTiles(CRoom* room, CLayer* layer, CLayerOldTilemapElement* element);
void LayerElement_Reset(CLayerElement* element);
void LayerElement_UnbindInstance(CLayerInstanceElement* element);
void LayerElement_FreeTiles(CLayerOldTilemapElement* element);
void Room_ResetLayerElements(CRoom* room);
// The art a room shows by its data alone, before any of its code runs, appended
// to the lists: the sprites of its background layers, of its asset layers'
// sprites and tiles and of the objects it places, and the backgrounds of its
// tile maps and legacy background slots. A loaded room is read from its record
// (built or not); a room made at run time from its layers. Null adds nothing.
void Room_DataArt(const CRoom* room, std::vector<int32_t>& sprites, std::vector<int32_t>& backgrounds);
