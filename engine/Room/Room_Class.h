// The room record: a room asset as loaded (the master copy) or the working
// copy of the room being played, with its instance lists, legacy tiles,
// stored instance and tile records and its layers.
#pragma once

#include "Code/Code_ObjectPool.h"
#include "Code/Instance.h"
#include "Room/Room_IdMap.h"

#include <cstddef>
#include <cstdint>

class CCode;
class IBuffer;
class CPhysicsWorld;
struct CLayer;
struct CLayerElement;

// One legacy background slot.
struct RoomBackground
{
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileX = true, tileY = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

// One view slot.
struct RoomView
{
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewW = 640.0f, viewH = 480.0f;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    float angle = 0.0f;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t followObject = -1;
    int32_t reserved = -1;
    int32_t cameraId = -1;
};

// One legacy tile of a working room.
struct RoomTile
{
    float x = 0.0f, y = 0.0f;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// The 48-byte stored instance record, as in the ROOM chunk.
struct RoomInstanceData
{
    int32_t x;
    int32_t y;
    int32_t objectIndex;
    int32_t id;
    int32_t creationCode;  // code index in the file; a code-table slot once loaded
    float xscale;
    float yscale;
    float imageSpeed;
    int32_t imageIndex;
    uint32_t colour;
    float angle;
    int32_t preCreateCode;  // as creationCode
};
static_assert(sizeof(RoomInstanceData) == 48);

// The 48-byte stored tile record (also the tile record of asset layers).
struct RoomTileData
{
    int32_t x;
    int32_t y;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileData) == 48);

// A list of stored records: a count and that many record pointers. A private
// list is one block (this header, the pointers, then the records).
template <typename T> struct RoomRecordList
{
    int32_t count = 0;
    T** items = nullptr;
};
using RoomInstanceList = RoomRecordList<RoomInstanceData>;
using RoomTileList = RoomRecordList<RoomTileData>;

// The working tile that a stored tile record describes.
RoomTile RoomTile_FromRecord(const RoomTileData& record);

// Makes a one-block list holding copies of count records (count may be 0).
RoomTileList* RoomTileList_Copy(const RoomTileList* source);
RoomInstanceList* RoomInstanceList_Copy(const RoomInstanceList* source);
void RoomRecordList_Free(void* list);

struct CRoom
{
    OBJECTPOOL_CLASS_NEW(CRoom)
    CRoom();
    // A room about to be loaded from the game data: it leaves the collision
    // tree alone (a fresh room restarts it), as Room_LoadChunk restarts it once
    // for all the rooms it makes.
    enum class ForLoading
    {
        Tag
    };
    explicit CRoom(ForLoading);
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    void Reset();
    void Clear();
    // Frees the stored records, texts, backgrounds and views (destructor and Clear).
    void FreeOwnedData();
    void SetName(const char* name);
    // Loads the master copy of a room just made from a ROOM record (record
    // points into the game data).
    bool LoadFromChunk(uint8_t* record, uint8_t* gameData, uint32_t gameSize);
    void InitBlankData();
    void CopyFrom(CRoom* source, bool resetFirst, bool createInstances);

    // A room of the game data is loaded as its fields, backgrounds, views and
    // creation code, with its record checked whole and the element ids and
    // code slots that its making hands out kept aside; its stored instances,
    // stored tiles and layers are made from the record when first asked for
    // (Room_Get). Build makes them (true at once for a room already made);
    // false when the record is damaged.
    bool BuildPending() const { return m_buildPending; }
    bool Build();
    // Makes this fresh room the running copy of a loaded room still waiting
    // to be built, straight from its record: the same as copying the built
    // room with its instances, and the loaded room stays unbuilt.
    bool StartFromRecord(CRoom* master);
    // The stored instance records (from the record while the room waits).
    int StoredInstanceCount() const;
    const RoomInstanceData* StoredInstance(int k) const;
    // How many stored instances are of objects the game does not hold, and the
    // first such object (left alone when there is none). `heldBelow`: every
    // object index under it is held, so a room waiting to be built whose
    // record names only such objects is answered without walking its records.
    int CountMissingObjects(int* firstObject, int heldBelow = 0) const;

    int AddInstanceData(int x, int y, int objectIndex);
    int AddTileData(int background, int left, int top, int width, int height, int x, int y, int depth, float xscale,
                    float yscale, uint32_t colour);
    void ClearStoredTiles();

    CInstance* CreateInstance(float x, float y, int objectIndex);
    CInstance* CreateInstanceAtDepth(float x, float y, int objectIndex, int depth);
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int objectIndex);
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void DeleteInstance(CInstance* instance);
    void RemoveMarkedInstances();
    void ProcessActivations();
    void CleanUpPersistentInstances();
    void DeleteActiveInstances();
    void DeleteDeactivatedInstances();

    // The legacy tiles of the working room (ids from the room module's tile id
    // counter). Indexes outside the array are ignored; -1 when nothing matches.
    int AddTile(const RoomTile& tile);
    int FindTile(int id);
    void DeleteTileAt(int index);
    void DeleteTileLayer(float depth);
    void DeleteTilesAtPoint(float depth, float x, float y);
    int FindTileAtPoint(float depth, float x, float y);
    void SetTileLayerDepth(float depth, float newDepth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    // Deepest first, equal depths in their order (for drawing rooms without layers).
    void SortTilesByDepth();
    // The tiles in use (a master room counts stored tiles it holds no array for).
    int TileCount() const { return m_pTiles != nullptr ? m_tileCount : 0; }

    // Scrolls the layers and animates their elements; fps is the game's frame rate.
    void UpdateLayers();
    // Each legacy background moves by its speed (once a frame).
    void ScrollBackgrounds();
    void UpdateLayers(double fps);

    // The room's part of a saved game (Room_Save.cpp). Serialise is false when
    // an instance holds a value without a saved form. Deserialise reads into a
    // freshly made room; false when the data ends early or is damaged (the
    // caller deletes the room). With registerInstances the instances are also
    // entered in the instance-id table and bound to their layers.
    bool Serialise(IBuffer* buffer);
    bool Deserialise(IBuffer* buffer, bool registerInstances);

    // Fields, in the record's order.
    int32_t m_tileHint = -1;
    char* m_pCaption = nullptr;
    int32_t m_speed = 30;
    int32_t m_width = 640;
    int32_t m_height = 480;
    bool m_persistent = false;
    int32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    RoomBackground* m_pBackgrounds[8] = {};
    bool m_enableViews = false;
    bool m_clearViewBackgrounds = false;
    bool m_clearDisplayBuffer = false;
    RoomView* m_pViews[8] = {};
    char* m_pCreationCodeName = nullptr;
    CCode* m_pCreationCode = nullptr;
    bool m_physicsWorld = false;
    int32_t m_physicsGravityX = 0;
    int32_t m_physicsGravityY = 0;
    float m_physicsPixelsToMeters = 0.1f;
    InstanceList m_Active;
    InstanceList m_Deactive;  // in the order of deactivation
    int32_t m_deactiveDeleteMode = 1;
    int32_t* m_pStartInstanceIds = nullptr;
    int32_t m_startInstanceCount = 0;
    uint8_t* m_pStoredRecord = nullptr;
    uint8_t* m_pStoredGameData = nullptr;
    CPhysicsWorld* m_pPhysicsWorldObj = nullptr;
    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    RoomTile* m_pTiles = nullptr;
    RoomTileList* m_pStoredTiles = nullptr;
    RoomInstanceList* m_pStoredInstances = nullptr;
    const char* m_pName = nullptr;
    bool m_nameOwned = false;  // a copy of the room's own (else the text in the game data)
    bool m_ownsStoredData = false;
    // Layers in increasing depth.
    CLayer* m_pLayersHead = nullptr;
    CLayer* m_pLayersTail = nullptr;
    int32_t m_layerCount = 0;
    int32_t m_layerDeleteMode = 1;
    LayerIdMap<CLayer*> m_LayerLookup;
    LayerIdMap<CLayerElement*> m_ElementLookup;
    CLayerElement* m_pLastElementLookedUp = nullptr;
    LayerIdMap<CLayerElement*> m_InstanceElementLookup;

    // A loaded room waiting to be built: where its lists lie in the game data
    // (offsets of the first item offset) and the ids kept for it.
    bool m_buildPending = false;
    bool m_instanceCodesBound = false;  // the records' code fields hold code-table slots
    uint32_t m_storedGameSize = 0;
    uint32_t m_recordInstanceItems = 0;
    int32_t m_recordInstanceCount = 0;
    uint32_t m_recordObjectBits = 0;  // the highest object index the instance records name, as unsigned
    uint32_t m_recordTileItems = 0;
    int32_t m_recordTileCount = 0;
    uint32_t m_recordLayers = 0;
    int32_t m_firstElementId = 0;
    int32_t m_recordElementCount = 0;
    int32_t m_recordInstanceElementCount = 0;
    int32_t m_firstInstanceCodeSlot = 0;
    int32_t m_instanceCodeSlotCount = 0;  // the slots kept from m_firstInstanceCodeSlot on

private:
    void CopyFieldsFrom(CRoom* source);
    // Fresh id maps sized for the elements the record makes, so that they do
    // not grow (and hold the old and the new storage at once) while it is built.
    void InitLookupsForRecord(const CRoom* master);
    void CopyLiveInstancesFrom(CRoom* source);
    void AddStartInstance(const RoomInstanceData& d);
    void BindInstanceCodes();
    const uint8_t* RecordItem(uint32_t items, int k) const;

    // The records the background and view slots start with, held in the room
    // itself (a slot emptied by Clear and made again later is allocated).
    RoomBackground m_ownBackgrounds[8];
    RoomView m_ownViews[8];
};

// Whether the game uses the newer model (layers; from the game header).
bool Room_IsNewerModel();

// The two id counters of the room module.
void Room_SetLastInstanceId(int id);
void Room_SetLastTileId(int id);
int Room_GetLastInstanceId();
int Room_GetLastTileId();

// CRC-32 of the room module (reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, no final inversion), used for hashing by other subsystems.
// Its table is built by the compiler, so a hash is right at any time.
uint32_t Crc32_Buffer(const void* bytes, size_t length);
// 0xFFFFFFFF for a null text.
uint32_t Crc32_String(const char* text);
