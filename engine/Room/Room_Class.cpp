#include "Room/Room_Class.h"
#include "Physics/Physics.h"

#include "Background/Background_Main.h"
#include "Base/Common.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_Support.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Room/Room_Read.h"
#include "host/os/System.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

int g_LastInstanceId = 100000;
int g_LastTileId = 10000000;

// Size of a stored room record: 88 bytes of fields and two list pointers.
constexpr size_t kBlankRecordFields = 88;
constexpr uint32_t kRecSpeed = 0x10;
constexpr uint32_t kRecInstances = 0x30;
constexpr uint32_t kRecTiles = 0x34;

// A one-block list: the header, count pointers and count records. The records
// are copies of source's (none when source is null).
template <typename T> RoomRecordList<T>* MakeList(int count, T* const* source)
{
    if (count < 0) count = 0;
    size_t bytes =
        sizeof(RoomRecordList<T>) + sizeof(T*) * static_cast<size_t>(count) + sizeof(T) * static_cast<size_t>(count);
    void* block = std::calloc(1, bytes);
    if (block == nullptr) std::abort();
    auto* list = static_cast<RoomRecordList<T>*>(block);
    list->count = count;
    list->items = reinterpret_cast<T**>(static_cast<uint8_t*>(block) + sizeof(RoomRecordList<T>));
    T* records =
        reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(list->items) + sizeof(T*) * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        list->items[i] = &records[i];
        if (source != nullptr && source[i] != nullptr) records[i] = *source[i];
    }
    return list;
}

// A one-block list with room for one more record appended to source's.
template <typename T> RoomRecordList<T>* AppendToList(const RoomRecordList<T>* source, const T& record)
{
    int count = source != nullptr ? source->count : 0;
    RoomRecordList<T>* list = MakeList<T>(count + 1, nullptr);
    for (int i = 0; i < count; ++i)
        *list->items[i] = *source->items[i];
    *list->items[count] = record;
    return list;
}

// Takes the instance out of the id table when the table holds this very
// instance under its id (a room that was left keeps instances the table
// no longer knows, and another instance may use the same id meanwhile).
void ForgetId(CInstance* instance)
{
    if (InstanceIdTable_Find(instance->m_id) == instance) InstanceIdTable_Delete(instance->m_id);
}

void RemoveFromFrameLists(CInstance* instance)
{
    Instance_State.activateDeactivate.Remove(instance);
    Instance_State.changeDepth.Remove(instance);
    Instance_State.changeObject.Remove(instance);
}

void ObjectMarkTreeFromAncestors(CInstance* instance)
{
    CObject* object = instance->m_pObject;
    if (object == nullptr || (object->m_flags & (kObjCollisionPair | kObjInCollisionTree)) != 0) return;
    for (CObject* p = object->m_parent; p != nullptr && p != object; p = p->m_parent)
        if ((p->m_flags & (kObjCollisionPair | kObjInCollisionTree)) != 0) {
            object->m_flags |= kObjInCollisionTree;
            return;
        }
}

// Sets the simple-drawing flag exactly when scales are 1, angle 0, blend white and alpha 1.
void SetSimpleDrawFlag(CInstance* instance)
{
    bool simple = instance->m_imageXScale == 1.0f && instance->m_imageYScale == 1.0f &&
                  instance->m_imageAngle == 0.0f && (instance->m_imageBlend & 0xFFFFFF) == 0xFFFFFF &&
                  instance->m_imageAlpha == 1.0f;
    if (simple)
        instance->m_flags |= INSTANCE_SIMPLE_DRAW;
    else
        instance->m_flags &= ~INSTANCE_SIMPLE_DRAW;
}

// Unlinks an instance from a list without any bookkeeping of the list order.
void UnlinkFrom(InstanceList& list, CInstance* instance) { list.Remove(instance); }

bool ListHolds(const InstanceList& list, const CInstance* instance)
{
    for (CInstance* i = list.head; i != nullptr; i = i->m_pNext)
        if (i == instance) return true;
    return false;
}

RoomTile TileFromRecord(const RoomTileData& d)
{
    RoomTile t;
    t.x = static_cast<float>(d.x);
    t.y = static_cast<float>(d.y);
    t.background = d.background;
    t.left = d.left;
    t.top = d.top;
    t.width = d.width;
    t.height = d.height;
    t.depth = static_cast<float>(d.depth);
    t.id = d.id;
    t.xscale = d.xscale;
    t.yscale = d.yscale;
    t.blend = static_cast<int32_t>(d.colour & 0xFFFFFF);
    t.alpha = static_cast<float>(d.colour >> 24) / 255.0f;
    t.visible = true;
    return t;
}

constexpr size_t kInstanceCreation = offsetof(RoomInstanceData, creationCode);
constexpr size_t kInstancePreCreation = offsetof(RoomInstanceData, preCreateCode);
constexpr size_t kInstanceObject = offsetof(RoomInstanceData, objectIndex);

#if defined(__SSE2__)
// The walks below read records that nothing has read before, from pages of
// the game data that are cold in every cache, and the processor's own
// prefetching stops at each page's end: the records this many items ahead are
// asked for early. Measured on the sample game's rooms, this more than halves
// the walk.
constexpr uint32_t kPrefetchAhead = 32;

// Asks for the line at p. Written out, as the compiler keeps only one of a
// loop of prefetch builtins (they have no effect it must keep).
inline void PrefetchLine(uintptr_t p)
{
    __asm__ volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(p)));
}

// Asks for the lines of the fields the walks read of the N records from item
// k on. Records stored one after another (as the data file writer lays them
// out) are asked for a line at a time; others one by one, when their offsets
// lie where a record may (offsets not yet checked).
template <uint32_t N> inline void PrefetchInstanceRecords(const uint8_t* gameData, uint32_t last, const uint8_t* item,
                                                          uint32_t k)
{
    // The lines from the first record's first field read to the last one's last field.
    constexpr uint32_t kSpan = (N - 1) * sizeof(RoomInstanceData) + (kInstancePreCreation - kInstanceObject);
    constexpr uint32_t kLines = (kSpan + 63) / 64 + 1;
    uint32_t first, end;
    std::memcpy(&first, item + uint64_t(k) * 4, 4);
    std::memcpy(&end, item + uint64_t(k + N - 1) * 4, 4);
    if (first <= last && end <= last && end - first == (N - 1) * sizeof(RoomInstanceData)) {
        const uintptr_t from = reinterpret_cast<uintptr_t>(gameData + first + kInstanceObject) & ~uintptr_t(63);
        for (uint32_t line = 0; line < kLines; ++line)
            PrefetchLine(from + 64 * line);
        return;
    }
    for (uint32_t j = 0; j < N; ++j) {
        uint32_t off;
        std::memcpy(&off, item + uint64_t(k + j) * 4, 4);
        if (off > last) continue;
        PrefetchLine(reinterpret_cast<uintptr_t>(gameData + off + kInstanceObject));
        PrefetchLine(reinterpret_cast<uintptr_t>(gameData + off + kInstancePreCreation));
    }
}
#endif

#if defined(__x86_64__)
// ScanInstanceRecords eight records a step, for processors with AVX2: the
// offsets are checked together and each field is gathered in one
// instruction. Adds to `none` and `highest` and leaves `i` at the first record
// it did not take; false at a step whose offsets fail (before any is read).
// `last` must be below 2^31, so that the offsets are valid gather indexes.
[[gnu::target("avx2")]] bool ScanInstanceRecordsWide(const uint8_t* gameData, uint32_t last, const uint8_t* item,
                                                      uint32_t count, uint32_t& i, int32_t& none, uint32_t& highest)
{
    const __m256i lastLanes = _mm256_set1_epi32(int32_t(last));
    const __m256i lowBits = _mm256_set1_epi32(3);
    const __m256i allOnes = _mm256_set1_epi32(-1);
    const auto* creation = reinterpret_cast<const int*>(gameData + kInstanceCreation);
    const auto* preCreation = reinterpret_cast<const int*>(gameData + kInstancePreCreation);
    const auto* objects = reinterpret_cast<const int*>(gameData + kInstanceObject);
    __m256i noneLanes = _mm256_setzero_si256();
    __m256i highestLanes = _mm256_setzero_si256();
    uint32_t k = i;
    for (; k + 8 <= count; k += 8) {
        if (k + kPrefetchAhead + 8 <= count) PrefetchInstanceRecords<8>(gameData, last, item, k + kPrefetchAhead);
        const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(item + uint64_t(k) * 4));
        const __m256i fits = _mm256_cmpeq_epi32(_mm256_max_epu32(offsets, lastLanes), lastLanes);
        const __m256i aligned = _mm256_cmpeq_epi32(_mm256_and_si256(offsets, lowBits), _mm256_setzero_si256());
        if (!_mm256_testc_si256(_mm256_and_si256(fits, aligned), allOnes)) return false;
        // A lane that compares equal is -1: subtracting it counts one.
        noneLanes = _mm256_sub_epi32(noneLanes,
                                     _mm256_cmpeq_epi32(_mm256_i32gather_epi32(creation, offsets, 1), allOnes));
        noneLanes = _mm256_sub_epi32(noneLanes,
                                     _mm256_cmpeq_epi32(_mm256_i32gather_epi32(preCreation, offsets, 1), allOnes));
        highestLanes = _mm256_max_epu32(highestLanes, _mm256_i32gather_epi32(objects, offsets, 1));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), noneLanes);
    for (uint32_t lane : lanes)
        none += int32_t(lane);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), highestLanes);
    for (uint32_t lane : lanes)
        highest = std::max(highest, lane);
    i = k;
    return true;
}
#endif

// Walks the item offsets of `count` stored instance records: each must be a
// multiple of 4 and at most `last` (the record then lies in the block). Counts
// the code fields that name no code (-1) and keeps the highest object index
// as unsigned. False at the first offset that fails; nothing is read from a
// record before its offset is checked.
bool ScanInstanceRecords(const uint8_t* gameData, uint32_t last, const uint8_t* item, uint32_t count, int32_t& noCode,
                         uint32_t& objectBits)
{
    auto load = [](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    uint32_t i = 0;
    int32_t none = 0;
    uint32_t highest = 0;
#if defined(__x86_64__)
    // The rooms hold thousands of records: where the processor can, they are
    // taken eight at a time, the rest as below.
    if (last <= uint32_t(INT32_MAX) && count >= 8 && host::Os_CpuHasAvx2() &&
        !ScanInstanceRecordsWide(gameData, last, item, count, i, none, highest))
        return false;
#endif
#if defined(__SSE2__)
    // Four records a step: their offsets are checked together, and their
    // fields gathered into lanes that are counted and compared together.
    const __m128i bias = _mm_set1_epi32(INT32_MIN);  // unsigned order through signed comparisons
    const __m128i lastBiased = _mm_set1_epi32(int32_t(last ^ 0x80000000u));
    const __m128i lowBits = _mm_set1_epi32(3);
    const __m128i noCodeMark = _mm_set1_epi32(-1);
    __m128i noneLanes = _mm_setzero_si128();
    __m128i highestBiased = bias;
    for (; i + 4 <= count; i += 4) {
        if (i + kPrefetchAhead + 4 <= count) PrefetchInstanceRecords<4>(gameData, last, item, i + kPrefetchAhead);
        const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(item + uint64_t(i) * 4));
        const __m128i past = _mm_cmpgt_epi32(_mm_xor_si128(offsets, bias), lastBiased);
        const __m128i bad = _mm_or_si128(past, _mm_and_si128(offsets, lowBits));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(bad, _mm_setzero_si128())) != 0xFFFF) return false;
        const uint8_t* d0 = gameData + uint32_t(load(item + uint64_t(i) * 4));
        const uint8_t* d1 = gameData + uint32_t(load(item + uint64_t(i) * 4 + 4));
        const uint8_t* d2 = gameData + uint32_t(load(item + uint64_t(i) * 4 + 8));
        const uint8_t* d3 = gameData + uint32_t(load(item + uint64_t(i) * 4 + 12));
        const __m128i creation = _mm_setr_epi32(load(d0 + kInstanceCreation), load(d1 + kInstanceCreation),
                                                load(d2 + kInstanceCreation), load(d3 + kInstanceCreation));
        const __m128i preCreation = _mm_setr_epi32(load(d0 + kInstancePreCreation), load(d1 + kInstancePreCreation),
                                                   load(d2 + kInstancePreCreation), load(d3 + kInstancePreCreation));
        const __m128i objects = _mm_setr_epi32(load(d0 + kInstanceObject), load(d1 + kInstanceObject),
                                               load(d2 + kInstanceObject), load(d3 + kInstanceObject));
        // A lane that compares equal is -1: subtracting it counts one.
        noneLanes = _mm_sub_epi32(noneLanes, _mm_cmpeq_epi32(creation, noCodeMark));
        noneLanes = _mm_sub_epi32(noneLanes, _mm_cmpeq_epi32(preCreation, noCodeMark));
        const __m128i objectsBiased = _mm_xor_si128(objects, bias);
        const __m128i higher = _mm_cmpgt_epi32(objectsBiased, highestBiased);
        highestBiased = _mm_or_si128(_mm_and_si128(higher, objectsBiased), _mm_andnot_si128(higher, highestBiased));
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), noneLanes);
    none += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), highestBiased);
    for (int32_t lane : lanes)
        highest = std::max(highest, uint32_t(lane) ^ 0x80000000u);
#endif
    for (; i < count; ++i) {
        uint32_t off;
        std::memcpy(&off, item + uint64_t(i) * 4, 4);
        if (off > last || off % 4 != 0) return false;
        const uint8_t* d = gameData + off;
        none += (load(d + kInstanceCreation) == -1) + (load(d + kInstancePreCreation) == -1);
        highest = std::max(highest, uint32_t(load(d + kInstanceObject)));
    }
    noCode = none;
    objectBits = highest;
    return true;
}

}  // namespace

RoomTile RoomTile_FromRecord(const RoomTileData& record) { return TileFromRecord(record); }

bool Room_IsNewerModel() { return g_GameInfo.newerModel; }
void Room_SetLastInstanceId(int id) { g_LastInstanceId = id; }
void Room_SetLastTileId(int id) { g_LastTileId = id; }
int Room_GetLastInstanceId() { return g_LastInstanceId; }
int Room_GetLastTileId() { return g_LastTileId; }

RoomTileList* RoomTileList_Copy(const RoomTileList* source)
{
    return MakeList<RoomTileData>(source != nullptr ? source->count : 0, source != nullptr ? source->items : nullptr);
}

RoomInstanceList* RoomInstanceList_Copy(const RoomInstanceList* source)
{
    return MakeList<RoomInstanceData>(source != nullptr ? source->count : 0,
                                      source != nullptr ? source->items : nullptr);
}

void RoomRecordList_Free(void* list) { std::free(list); }

CRoom::CRoom() : CRoom(ForLoading::Tag)
{
    // A fresh room holds nothing to reset; like any room reset, it restarts the
    // collision tree.
    CollisionTree_Rebuild(1);
}

CRoom::CRoom(ForLoading)
{
    // The fields start at their defaults and the id maps make their storage on
    // the first insertion.
    for (int i = 0; i < 8; ++i) {
        m_pBackgrounds[i] = &m_ownBackgrounds[i];
        m_pViews[i] = &m_ownViews[i];
    }
}

CRoom::~CRoom()
{
    // A room deleted without Clear (shutdown) still lets go of everything it owns.
    Physics_RoomDeleteWorld(this);
    FreeOwnedData();
    if (m_nameOwned) std::free(const_cast<char*>(m_pName));
}

void CRoom::FreeOwnedData()
{
    // The pointer lists are always the room's own; the record only when owned
    // (otherwise it lies in the game data).
    if (m_ownsStoredData) {
        std::free(m_pStoredRecord);
        m_pStoredGameData = nullptr;
    }
    RoomRecordList_Free(m_pStoredInstances);
    RoomRecordList_Free(m_pStoredTiles);
    m_pStoredInstances = nullptr;
    m_pStoredTiles = nullptr;
    m_pStoredRecord = nullptr;
    m_ownsStoredData = false;
    m_buildPending = false;
    std::free(m_pCaption);
    std::free(m_pCreationCodeName);
    m_pCaption = nullptr;
    m_pCreationCodeName = nullptr;
    Reset();
    for (int i = 0; i < 8; ++i) {
        if (m_pBackgrounds[i] != &m_ownBackgrounds[i]) delete m_pBackgrounds[i];
        if (m_pViews[i] != &m_ownViews[i]) delete m_pViews[i];
        m_pBackgrounds[i] = nullptr;
        m_pViews[i] = nullptr;
    }
}

void CRoom::Reset()
{
    m_tileHint = -1;
    m_pCaption = nullptr;
    m_speed = 30;
    m_width = 640;
    m_height = 480;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    for (int i = 0; i < 8; ++i) {
        if (m_pBackgrounds[i] != nullptr) *m_pBackgrounds[i] = RoomBackground();
        if (m_pViews[i] != nullptr) *m_pViews[i] = RoomView();
    }
    m_enableViews = false;
    m_clearViewBackgrounds = false;
    m_clearDisplayBuffer = false;
    m_pCreationCodeName = nullptr;
    m_pCreationCode = nullptr;
    m_physicsWorld = false;
    m_physicsGravityX = 0;
    m_physicsGravityY = 0;
    m_physicsPixelsToMeters = 0.1f;

    DeleteDeactivatedInstances();
    DeleteActiveInstances();
    std::free(m_pStartInstanceIds);
    m_pStartInstanceIds = nullptr;
    m_startInstanceCount = 0;
    std::free(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    m_tileHint = -1;
    Layer_DestroyAll(this);
    m_pLastElementLookedUp = nullptr;
    CollisionTree_Rebuild(1);
}

void CRoom::SetName(const char* name)
{
    char* copy = Text_Copy(name);
    if (m_nameOwned) std::free(const_cast<char*>(m_pName));
    m_pName = copy;
    m_nameOwned = true;
}

void CRoom::InitBlankData()
{
    // The record (88 bytes and two list pointers) doubles as the game data block.
    auto* record = static_cast<uint8_t*>(std::calloc(1, kBlankRecordFields + 2 * sizeof(void*)));
    if (record == nullptr) std::abort();
    int32_t speed = 30;
    std::memcpy(record + kRecSpeed, &speed, 4);
    m_pStoredRecord = record;
    m_pStoredGameData = record;
    m_ownsStoredData = true;
    m_pStoredTiles = MakeList<RoomTileData>(0, nullptr);
    m_pStoredInstances = nullptr;
}

int CRoom::AddInstanceData(int x, int y, int objectIndex)
{
    RoomInstanceData d{};
    d.x = x;
    d.y = y;
    d.objectIndex = objectIndex;
    d.id = ++g_LastInstanceId;
    // No code: a slot of -1 names nothing (slot 0 is another instance's code).
    d.creationCode = -1;
    d.preCreateCode = -1;
    d.xscale = 1.0f;
    d.yscale = 1.0f;
    d.imageSpeed = 1.0f;
    d.imageIndex = 0;
    d.colour = 0xFFFFFFFFu;
    d.angle = 0.0f;
    RoomInstanceList* list = AppendToList<RoomInstanceData>(m_pStoredInstances, d);
    RoomRecordList_Free(m_pStoredInstances);
    m_pStoredInstances = list;
    return d.id;
}

int CRoom::AddTileData(int background, int left, int top, int width, int height, int x, int y, int depth, float xscale,
                       float yscale, uint32_t colour)
{
    RoomTileData d{};
    d.x = x;
    d.y = y;
    d.background = background;
    d.left = left;
    d.top = top;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.id = ++g_LastTileId;
    d.xscale = xscale;
    d.yscale = yscale;
    d.colour = colour;
    RoomTileList* list = AppendToList<RoomTileData>(m_pStoredTiles, d);
    RoomRecordList_Free(m_pStoredTiles);
    m_pStoredTiles = list;
    return d.id;
}

void CRoom::ClearStoredTiles()
{
    RoomRecordList_Free(m_pStoredTiles);
    m_pStoredTiles = MakeList<RoomTileData>(0, nullptr);
}

bool CRoom::LoadFromChunk(uint8_t* record, uint8_t* gameData, uint32_t gameSize)
{
    // The room was just made, so it holds nothing and its fields have their
    // defaults; the id maps get storage when the room is built.
    m_buildPending = false;
    m_instanceCodesBound = false;
    m_recordInstanceItems = m_recordTileItems = m_recordLayers = 0;
    m_recordInstanceCount = m_recordTileCount = m_recordElementCount = m_recordInstanceElementCount = 0;

    GameDataView v(gameData, gameSize, "ROOM");
    if (!v.Contains(record) || !v.Has(v.OffsetOf(record), 0x58)) return false;
    const uint64_t r = v.OffsetOf(record);
    m_pStoredRecord = record;
    m_pStoredGameData = gameData;
    m_storedGameSize = gameSize;
    m_ownsStoredData = false;

    const char* name = nullptr;
    const char* caption = nullptr;
    int32_t width = 0, height = 0, speed = 0, persistent = 0, colour = 0, showColour = 0, code = 0, flags = 0;
    if (!v.String(r + 0x00, name) || !v.String(r + 0x04, caption) || !v.I32(r + 0x08, width) ||
        !v.I32(r + 0x0C, height) || !v.I32(r + 0x10, speed) || !v.I32(r + 0x14, persistent) ||
        !v.I32(r + 0x18, colour) || !v.I32(r + 0x1C, showColour) || !v.I32(r + 0x20, code) || !v.I32(r + 0x24, flags))
        return false;
    // The name is the text in the game data, which outlives the room (as
    // its records do), rather than a copy.
    if (m_nameOwned) std::free(const_cast<char*>(m_pName));
    m_pName = name != nullptr ? name : "";
    m_nameOwned = false;
    // An empty caption and the creation code's name (the file has none) stay
    // null, which every reader takes as the empty text, rather than each
    // taking a heap copy of "".
    m_pCaption = caption != nullptr && caption[0] != '\0' ? Text_Copy(caption) : nullptr;
    m_width = width;
    m_height = height;
    m_speed = speed;
    m_persistent = persistent != 0;
    m_colour = colour;
    m_showColour = showColour != 0;

    m_pCreationCodeName = nullptr;
    m_pCreationCode = code >= 0 ? Code_GetByIndex(Code_AddEntry(code, 0)) : nullptr;

    m_enableViews = (flags & 1) != 0;
    m_clearViewBackgrounds = (flags & 2) != 0;
    m_clearDisplayBuffer = (flags & 4) == 0;
    const int layerLevel = static_cast<int16_t>(static_cast<uint32_t>(flags) >> 16);

    if (g_GameInfo.version >= 6) {
        int32_t enabled = 0;
        float gx = 0.0f, gy = 0.0f, ppm = 0.0f;
        if (!v.I32(r + 0x38, enabled) || !v.F32(r + 0x4C, gx) || !v.F32(r + 0x50, gy) || !v.F32(r + 0x54, ppm))
            return false;
        m_physicsWorld = enabled != 0;
        // Truncated toward zero, with out-of-range values held at the int limits.
        auto toInt = [](float f) -> int32_t {
            if (!(f == f)) return 0;
            if (f >= 2147483647.0f) return INT32_MAX;
            if (f <= -2147483648.0f) return INT32_MIN;
            return static_cast<int32_t>(f);
        };
        m_physicsGravityX = toInt(gx);
        m_physicsGravityY = toInt(gy);
        m_physicsPixelsToMeters = ppm;
    }

    // A list field: the offset of a count and that many item offsets; at most
    // eight backgrounds and views are read, a list at offset 0 is empty.
    auto readList = [&](uint64_t field, uint32_t& count, uint64_t& items) -> bool {
        uint32_t off = 0;
        if (!v.U32(field, off)) return false;
        count = 0;
        items = 0;
        if (off == 0) return true;
        if (!v.U32(off, count) || !v.Has(uint64_t(off) + 4, uint64_t(count) * 4)) return false;
        items = uint64_t(off) + 4;
        return true;
    };

    uint32_t count = 0;
    uint64_t items = 0;
    if (!readList(r + 0x28, count, items)) return false;
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        // The item offsets lie in the block: their list was checked with its count.
        const uint32_t off = v.U32In(items + i * 4);
        int32_t f[10];
        if (!v.Has(off, sizeof f)) return false;
        std::memcpy(f, gameData + off, sizeof f);
        RoomBackground& b = *m_pBackgrounds[i];
        b.visible = f[0] != 0;
        b.foreground = f[1] != 0;
        b.index = f[2];
        b.x = static_cast<float>(f[3]);
        b.y = static_cast<float>(f[4]);
        b.tileX = f[5] != 0;
        b.tileY = f[6] != 0;
        b.hspeed = static_cast<float>(f[7]);
        b.vspeed = static_cast<float>(f[8]);
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        if (f[9] != 0 && Background_Exists(b.index)) {
            const CBackground* bg = Background_Get(b.index);
            if (bg->GetWidth() > 0) b.xscale = static_cast<float>(m_width) / static_cast<float>(bg->GetWidth());
            if (bg->GetHeight() > 0) b.yscale = static_cast<float>(m_height) / static_cast<float>(bg->GetHeight());
        }
    }

    if (!readList(r + 0x2C, count, items)) return false;
    // The views' cameras are reserved together, in view order, once the views
    // are read (and those read before a damaged one, as one by one would).
    CCameraManager::ReservedView cameras[8];
    int32_t cameraIds[8];
    uint32_t views = 0;
    auto reserveCameras = [&]() {
        if (!g_GameInfo.newerModel || views == 0) return;
        g_CameraManager.ReserveFromRoomViews(cameras, int(views), cameraIds);
        for (uint32_t k = 0; k < views; ++k)
            m_pViews[k]->cameraId = cameraIds[k];
    };
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        // The item offsets lie in the block: their list was checked with its count.
        const uint32_t off = v.U32In(items + i * 4);
        int32_t f[14];
        if (!v.Has(off, sizeof f)) {
            reserveCameras();
            return false;
        }
        std::memcpy(f, gameData + off, sizeof f);
        RoomView& w = *m_pViews[i];
        w.visible = f[0] != 0;
        w.viewX = static_cast<float>(f[1]);
        w.viewY = static_cast<float>(f[2]);
        w.viewW = static_cast<float>(f[3]);
        w.viewH = static_cast<float>(f[4]);
        w.portX = f[5];
        w.portY = f[6];
        w.portW = f[7];
        w.portH = f[8];
        w.angle = 0.0f;
        w.hborder = f[9];
        w.vborder = f[10];
        w.hspeed = f[11];
        w.vspeed = f[12];
        w.followObject = f[13];
        cameras[views++] = CCameraManager::ReservedView{w.viewX, w.viewY,   w.viewW,  w.viewH,       w.hborder,
                                                        w.vborder, w.hspeed, w.vspeed, w.followObject, true};
    }
    reserveCameras();

    // Stored instances, stored tiles and layers: checked whole now and made
    // when the room is first needed.
    uint32_t instOff = 0;
    if (!v.U32(r + kRecInstances, instOff)) return false;
    if (!readList(r + kRecInstances, count, items)) return false;
    if (count == 0 && instOff != 0) std::memset(record + kRecInstances, 0, 4);
    // The item offsets were checked with their list; each record must lie
    // whole in the block, at an offset a record can be read from in place. A
    // room holds thousands of records, so the walks below are kept short: an
    // offset past `last` leaves no room for its record.
    auto lastFor = [&](uint32_t bytes) { return gameSize >= bytes ? gameSize - bytes : 0u; };
    auto recordsFit = [&](uint64_t at, uint32_t n, uint32_t bytes) {
        if (n != 0 && gameSize < bytes) return false;
        const uint8_t* item = gameData + at;
        uint32_t highest = 0, bits = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t off;
            std::memcpy(&off, item + uint64_t(i) * 4, 4);
            highest = std::max(highest, off);
            bits |= off;
        }
        return bits % 4 == 0 && highest <= lastFor(bytes);
    };
    if (count != 0 && gameSize < sizeof(RoomInstanceData)) return false;
    // Only the code fields that name code take a slot of the code table: a
    // room of plain instances keeps none. The object indexes are kept as
    // their highest unsigned value, which is below an object count only when
    // every index is a held one's.
    int32_t noCode = 0;
    uint32_t objectBits = 0;
    if (!ScanInstanceRecords(gameData, lastFor(sizeof(RoomInstanceData)), gameData + items, count, noCode, objectBits))
        return false;
    const int32_t codeFields = int32_t(2 * count) - noCode;
    m_recordInstanceItems = static_cast<uint32_t>(items);
    m_recordInstanceCount = static_cast<int32_t>(count);
    m_recordObjectBits = objectBits;

    if (!readList(r + kRecTiles, count, items)) return false;
    if (!recordsFit(items, count, sizeof(RoomTileData))) return false;
    m_recordTileItems = static_cast<uint32_t>(items);
    m_recordTileCount = static_cast<int32_t>(count);

    int elementCount = 0, instanceElementCount = 0;
    if (layerLevel >= 2) {
        uint32_t layersOff = 0;
        if (!v.U32(r + 0x58, layersOff)) return false;
        if (layersOff != 0 && !Room_BuildLayers(this, layersOff, gameData, gameSize, LayerBuildMode::Check, 0,
                                                &elementCount, &instanceElementCount))
            return false;
        m_recordLayers = layersOff;
    }
    m_recordElementCount = elementCount;
    m_recordInstanceElementCount = instanceElementCount;

    // The code slots of the instances' creation and pre-creation code, in
    // turn, and the element ids follow the room's creation code and the rooms
    // before, as if the room had been made now.
    m_firstInstanceCodeSlot = Code_ReserveEntries(codeFields);
    m_instanceCodeSlotCount = codeFields;
    m_firstElementId = Layer_ReserveElementIds(elementCount);
    m_buildPending = true;
    return true;
}

const uint8_t* CRoom::RecordItem(uint32_t items, int k) const
{
    uint32_t off = 0;
    std::memcpy(&off, m_pStoredGameData + items + uint64_t(k) * 4, 4);
    return m_pStoredGameData + off;
}

int CRoom::StoredInstanceCount() const
{
    if (m_buildPending) return m_recordInstanceCount;
    return m_pStoredInstances != nullptr ? m_pStoredInstances->count : 0;
}

const RoomInstanceData* CRoom::StoredInstance(int k) const
{
    if (k < 0 || k >= StoredInstanceCount()) return nullptr;
    if (m_buildPending) return reinterpret_cast<const RoomInstanceData*>(RecordItem(m_recordInstanceItems, k));
    return m_pStoredInstances->items[k];
}

int CRoom::CountMissingObjects(int* firstObject, int heldBelow) const
{
    if (m_buildPending && (m_recordInstanceCount == 0 || (heldBelow > 0 && m_recordObjectBits < uint32_t(heldBelow))))
        return 0;
    int missing = 0;
    // Rooms place runs of one object (a row of walls), whose answer is the one before.
    int lastObject = 0;
    bool lastExists = false, asked = false;
    auto check = [&](const RoomInstanceData* d) {
        if (d == nullptr) return;
        if (!asked || d->objectIndex != lastObject) {
            lastObject = d->objectIndex;
            lastExists = Object_Exists(lastObject);
            asked = true;
        }
        if (!lastExists && missing++ == 0) *firstObject = lastObject;
    };
    if (m_buildPending) {
        for (int k = 0; k < m_recordInstanceCount; ++k)
            check(reinterpret_cast<const RoomInstanceData*>(RecordItem(m_recordInstanceItems, k)));
    } else if (m_pStoredInstances != nullptr) {
        for (int k = 0; k < m_pStoredInstances->count; ++k)
            check(m_pStoredInstances->items[k]);
    }
    return missing;
}

void CRoom::BindInstanceCodes()
{
    if (m_instanceCodesBound) return;
    m_instanceCodesBound = true;
    // The code fields that name code are rewritten in place to the slots kept
    // at load, in order; -1 (no code) stays, as a slot of -1 names nothing.
    int used = 0;
    auto bind = [&](int32_t& field) {
        if (field == -1) return;
        if (used >= m_instanceCodeSlotCount) {
            field = -1;  // more than were counted at load: the record changed since
            return;
        }
        const int slot = m_firstInstanceCodeSlot + used++;
        Code_FillEntry(slot, field, 0);
        field = slot;
    };
    for (int k = 0; k < m_recordInstanceCount; ++k) {
        auto* d = reinterpret_cast<RoomInstanceData*>(const_cast<uint8_t*>(RecordItem(m_recordInstanceItems, k)));
        bind(d->creationCode);
        bind(d->preCreateCode);
    }
}

void CRoom::InitLookupsForRecord(const CRoom* master)
{
    // Sized for the elements the record places, so building the room never
    // grows them; a room that makes more grows them then.
    auto capacityFor = [](int count) { return count < 128 ? 128 : count; };
    m_LayerLookup.Init(128);
    m_ElementLookup.Init(capacityFor(master->m_recordElementCount));
    m_InstanceElementLookup.Init(capacityFor(master->m_recordInstanceElementCount));
}

bool CRoom::Build()
{
    if (!m_buildPending) return true;
    m_buildPending = false;
    InitLookupsForRecord(this);
    LayerElement_ReserveInstanceElements(m_recordInstanceElementCount);
    BindInstanceCodes();

    // Stored instances: the room's own pointer list into the game data.
    RoomRecordList_Free(m_pStoredInstances);
    m_pStoredInstances = nullptr;
    const int count = m_recordInstanceCount;
    if (count > 0) {
        auto* block = static_cast<RoomInstanceList*>(
            std::calloc(1, sizeof(RoomInstanceList) + sizeof(void*) * static_cast<size_t>(count)));
        if (block == nullptr) std::abort();
        block->items =
            reinterpret_cast<RoomInstanceData**>(reinterpret_cast<uint8_t*>(block) + sizeof(RoomInstanceList));
        for (int i = 0; i < count; ++i)
            block->items[i] =
                reinterpret_cast<RoomInstanceData*>(const_cast<uint8_t*>(RecordItem(m_recordInstanceItems, i)));
        block->count = count;
        m_pStoredInstances = block;
    }

    RoomRecordList_Free(m_pStoredTiles);
    const int tiles = m_recordTileCount;
    auto* block = static_cast<RoomTileList*>(
        std::calloc(1, sizeof(RoomTileList) + sizeof(void*) * static_cast<size_t>(tiles > 0 ? tiles : 1)));
    if (block == nullptr) std::abort();
    block->items = reinterpret_cast<RoomTileData**>(reinterpret_cast<uint8_t*>(block) + sizeof(RoomTileList));
    for (int i = 0; i < tiles; ++i)
        block->items[i] = reinterpret_cast<RoomTileData*>(const_cast<uint8_t*>(RecordItem(m_recordTileItems, i)));
    block->count = tiles;
    m_pStoredTiles = block;
    m_tileCount = tiles;

    return Room_BuildLayers(this, m_recordLayers, m_pStoredGameData, m_storedGameSize, LayerBuildMode::Master,
                            m_firstElementId, nullptr, nullptr);
}

bool CRoom::StartFromRecord(CRoom* master)
{
    if (master == nullptr) return false;
    if (!master->m_buildPending) {
        CopyFrom(master, false, true);
        return true;
    }
    CopyFieldsFrom(master);
    Layer_DestroyAll(this);
    InitLookupsForRecord(master);
    const bool ok = Room_BuildLayers(this, master->m_recordLayers, master->m_pStoredGameData, master->m_storedGameSize,
                                     LayerBuildMode::RunningCopy, master->m_firstElementId, nullptr, nullptr);

    // The records stay the loaded room's: a running room never reads its own
    // list of them, so it keeps none.
    m_pStoredRecord = master->m_pStoredRecord;
    m_pStoredGameData = master->m_pStoredGameData;
    m_storedGameSize = master->m_storedGameSize;
    RoomRecordList_Free(m_pStoredInstances);
    m_pStoredInstances = nullptr;

    master->BindInstanceCodes();
    const int n = master->m_recordInstanceCount;
    std::free(m_pStartInstanceIds);
    m_pStartInstanceIds = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
    if (m_pStartInstanceIds == nullptr) std::abort();
    m_startInstanceCount = 0;
    for (int i = 0; i < n; ++i)
        AddStartInstance(
            *reinterpret_cast<const RoomInstanceData*>(master->RecordItem(master->m_recordInstanceItems, i)));

    std::free(m_pTiles);
    m_pTiles = nullptr;
    m_tileCapacity = 0;
    m_tileCount = master->m_recordTileCount;
    if (m_tileCount > 0) {
        m_pTiles = static_cast<RoomTile*>(std::calloc(static_cast<size_t>(m_tileCount), sizeof(RoomTile)));
        if (m_pTiles == nullptr) std::abort();
        m_tileCapacity = m_tileCount;
        for (int i = 0; i < m_tileCount; ++i)
            m_pTiles[i] = TileFromRecord(
                *reinterpret_cast<const RoomTileData*>(master->RecordItem(master->m_recordTileItems, i)));
    }

    CopyLiveInstancesFrom(master);
    return ok;
}

void CRoom::AddStartInstance(const RoomInstanceData& rec)
{
    const RoomInstanceData* d = &rec;
    if (d->objectIndex < 0) return;
    auto* inst = new CInstance(static_cast<float>(d->x), static_cast<float>(d->y), d->id, d->objectIndex, true);
    inst->SetCreationCode(d->creationCode >= 0 ? Code_GetByIndex(d->creationCode) : nullptr);
    inst->SetPreCreationCode(d->preCreateCode >= 0 ? Code_GetByIndex(d->preCreateCode) : nullptr);
    inst->m_imageXScale = d->xscale;
    inst->m_imageYScale = d->yscale;
    inst->m_imageSpeed = d->imageSpeed;
    inst->m_imageIndex = static_cast<float>(d->imageIndex);
    inst->m_imageBlend = d->colour & 0xFFFFFF;
    inst->m_imageAlpha = static_cast<float>(d->colour >> 24) / 255.0f;
    inst->m_imageAngle = d->angle;
    SetSimpleDrawFlag(inst);
    Object_EventState.currentObject = d->objectIndex;
    inst->CreatePhysicsBody(this);
    if (CLayer* layer = Layer_FindById(this, Layer_FindLayerOfInstance(this, d->id)))
        Layer_AddInstanceToLayer(this, layer, inst);
    m_Active.InsertByDepth(inst);
    InstanceIdTable_Insert(inst->m_id, inst);
    CollisionTree_AddInstance(inst);
    m_pStartInstanceIds[m_startInstanceCount++] = inst->m_id;
}

void CRoom::CopyFieldsFrom(CRoom* source)
{
    std::free(m_pCaption);
    m_pCaption = Text_Copy(source->m_pCaption);
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    std::free(m_pCreationCodeName);
    m_pCreationCodeName = Text_Copy(source->m_pCreationCodeName);
    m_pCreationCode = source->m_pCreationCode;
    m_physicsWorld = source->m_physicsWorld;
    m_physicsGravityX = source->m_physicsGravityX;
    m_physicsGravityY = source->m_physicsGravityY;
    m_physicsPixelsToMeters = source->m_physicsPixelsToMeters;
    Physics_RoomCreateWorld(this, source);

    for (int i = 0; i < 8; ++i)
        *m_pBackgrounds[i] = *source->m_pBackgrounds[i];
    m_enableViews = source->m_enableViews;
    m_clearViewBackgrounds = source->m_clearViewBackgrounds;
    m_clearDisplayBuffer = source->m_clearDisplayBuffer;
    for (int i = 0; i < 8; ++i)
        *m_pViews[i] = *source->m_pViews[i];
}

void CRoom::CopyFrom(CRoom* source, bool resetFirst, bool createInstances)
{
    if (resetFirst) Reset();
    if (source == nullptr) return;
    // A copy is made of the room whole.
    if (source->m_buildPending && !source->Build())
        g_pDebugConsole->Output("chunk ROOM: room %s is malformed\n",
                                source->m_pName != nullptr ? source->m_pName : "");

    CopyFieldsFrom(source);
    Room_CopyLayers(this, source);

    if (m_ownsStoredData) {
        // A private copy: a fresh record with the speed, and its own lists.
        std::free(m_pStoredRecord);
        RoomRecordList_Free(m_pStoredInstances);
        RoomRecordList_Free(m_pStoredTiles);
        auto* record = static_cast<uint8_t*>(std::calloc(1, kBlankRecordFields + 2 * sizeof(void*)));
        if (record == nullptr) std::abort();
        std::memcpy(record + kRecSpeed, &source->m_speed, 4);
        m_pStoredRecord = record;
        m_pStoredGameData = record;
        m_pStoredInstances =
            source->m_pStoredInstances != nullptr ? RoomInstanceList_Copy(source->m_pStoredInstances) : nullptr;
        m_pStoredTiles = RoomTileList_Copy(source->m_pStoredTiles);
        m_tileCount = m_pStoredTiles->count;
    } else {
        // Shared records; the pointer list itself is always this room's own, so a
        // later AddInstanceData on either room never frees the other's list.
        m_pStoredRecord = source->m_pStoredRecord;
        m_pStoredGameData = source->m_pStoredGameData;
        RoomRecordList_Free(m_pStoredInstances);
        m_pStoredInstances = nullptr;
        if (source->m_pStoredInstances != nullptr) {
            const RoomInstanceList* s = source->m_pStoredInstances;
            auto* block = static_cast<RoomInstanceList*>(std::calloc(
                1, sizeof(RoomInstanceList) + sizeof(void*) * static_cast<size_t>(s->count > 0 ? s->count : 1)));
            if (block == nullptr) std::abort();
            block->items =
                reinterpret_cast<RoomInstanceData**>(reinterpret_cast<uint8_t*>(block) + sizeof(RoomInstanceList));
            block->count = s->count;
            for (int i = 0; i < s->count; ++i)
                block->items[i] = s->items[i];
            m_pStoredInstances = block;
        }
    }

    if (createInstances && source->m_pStoredRecord != nullptr) {
        const RoomTileList* tiles = source->m_pStoredTiles;
        m_tileCount = tiles != nullptr ? tiles->count : 0;
        const RoomInstanceList* insts = source->m_pStoredInstances;
        const int n = insts != nullptr ? insts->count : 0;
        std::free(m_pStartInstanceIds);
        m_pStartInstanceIds = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
        if (m_pStartInstanceIds == nullptr) std::abort();
        m_startInstanceCount = 0;
        for (int i = 0; i < n; ++i)
            if (insts->items[i] != nullptr) AddStartInstance(*insts->items[i]);

        std::free(m_pTiles);
        m_pTiles = nullptr;
        m_tileCapacity = 0;
        if (m_tileCount > 0) {
            m_pTiles = static_cast<RoomTile*>(std::calloc(static_cast<size_t>(m_tileCount), sizeof(RoomTile)));
            if (m_pTiles == nullptr) std::abort();
            m_tileCapacity = m_tileCount;
            for (int i = 0; i < m_tileCount; ++i)
                m_pTiles[i] = tiles->items[i] != nullptr ? TileFromRecord(*tiles->items[i]) : RoomTile();
        }
    } else if (!m_ownsStoredData) {
        std::free(m_pTiles);
        m_pTiles = nullptr;
        m_tileCount = source->m_tileCount;
        m_tileCapacity = 0;
        if (source->m_pTiles != nullptr && source->m_tileCount > 0) {
            m_pTiles = static_cast<RoomTile*>(std::calloc(static_cast<size_t>(source->m_tileCount), sizeof(RoomTile)));
            if (m_pTiles == nullptr) std::abort();
            std::memcpy(static_cast<void*>(m_pTiles), source->m_pTiles,
                        sizeof(RoomTile) * static_cast<size_t>(source->m_tileCount));
            m_tileCapacity = source->m_tileCount;
        }
    }

    CopyLiveInstancesFrom(source);
}

void CRoom::CopyLiveInstancesFrom(CRoom* source)
{
    for (CInstance* s = source->m_Active.head; s != nullptr; s = s->m_pNext) {
        auto* inst = new CInstance(s->m_x, s->m_y, s->m_id, s->m_objectIndex, false);
        inst->CopyFrom(s, true);
        m_Active.InsertByDepth(inst);
        InstanceIdTable_Insert(inst->m_id, inst);
    }
    for (CInstance* s = source->m_Deactive.head; s != nullptr; s = s->m_pNext) {
        auto* inst = new CInstance(s->m_x, s->m_y, s->m_id, s->m_objectIndex, false);
        inst->CopyFrom(s, false);
        m_Deactive.Append(inst);
        InstanceIdTable_Insert(inst->m_id, inst);
    }
}

CInstance* CRoom::CreateInstance(float x, float y, int objectIndex)
{
    auto* inst = new CInstance(x, y, ++g_LastInstanceId, objectIndex, true);
    inst->CreatePhysicsBody(this);
    m_Active.InsertByDepth(inst);
    InstanceIdTable_Insert(inst->m_id, inst);
    if (Room_IsNewerModel()) Layer_AddInstance(this, inst);
    ObjectMarkTreeFromAncestors(inst);
    CollisionTree_AddInstance(inst);
    return inst;
}

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int objectIndex, int depth)
{
    auto* inst = new CInstance(x, y, ++g_LastInstanceId, objectIndex, true);
    inst->m_depth = static_cast<float>(depth);
    inst->CreatePhysicsBody(this);
    m_Active.InsertByDepth(inst);
    InstanceIdTable_Insert(inst->m_id, inst);
    if (Room_IsNewerModel()) Layer_AddInstance(this, inst);
    ObjectMarkTreeFromAncestors(inst);
    CollisionTree_AddInstance(inst);
    return inst;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int objectIndex)
{
    if (layer == nullptr) return nullptr;
    auto* inst = new CInstance(x, y, ++g_LastInstanceId, objectIndex, true);
    inst->m_depth = static_cast<float>(layer->m_depth);
    inst->CreatePhysicsBody(this);
    m_Active.InsertByDepth(inst);
    InstanceIdTable_Insert(inst->m_id, inst);
    Layer_AddInstanceToLayer(this, layer, inst);
    ObjectMarkTreeFromAncestors(inst);
    CollisionTree_AddInstance(inst);
    return inst;
}

void CRoom::AddInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    m_Active.InsertByDepth(instance);
    InstanceIdTable_Insert(instance->m_id, instance);
    if (Room_IsNewerModel()) Layer_AddInstance(this, instance);
    ObjectMarkTreeFromAncestors(instance);
    CollisionTree_AddInstance(instance);
}

void CRoom::RemoveInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    if (ListHolds(m_Active, instance))
        UnlinkFrom(m_Active, instance);
    else if (ListHolds(m_Deactive, instance))
        UnlinkFrom(m_Deactive, instance);
}

void CRoom::DeleteInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    Layer_RemoveInstance(this, instance);
    ForgetId(instance);
    if ((instance->m_flags & INSTANCE_DEACTIVATED) != 0)
        UnlinkFrom(m_Deactive, instance);
    else
        UnlinkFrom(m_Active, instance);
    RemoveFromFrameLists(instance);
    delete instance;
}

void CRoom::RemoveMarkedInstances()
{
    // No instance anywhere is marked: nothing in this room to sweep.
    if (Instance_Counts.markedDestroyed == 0) return;
    int marked = 0;
    for (CInstance* i = m_Active.head; i != nullptr; i = i->m_pNext)
        if ((i->m_flags & INSTANCE_DESTROYED) != 0) ++marked;
    if (marked == 0) return;
    const bool dropTree = marked > 250;
    if (dropTree) CollisionTree_Delete();
    CInstance* i = m_Active.head;
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        if ((i->m_flags & INSTANCE_DESTROYED) != 0) {
            Instance_State.activateDeactivate.Remove(i);
            DeleteInstance(i);
        }
        i = next;
    }
    if (dropTree) CollisionTree_Rebuild(1);
}

void CRoom::ProcessActivations()
{
    CInstance* i = m_Deactive.head;
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        if ((i->m_flags & INSTANCE_DEACTIVATED) == 0) {
            UnlinkFrom(m_Deactive, i);
            m_Active.InsertByDepth(i);
            if (i->m_pObject != nullptr) i->m_pObject->AddInstance(i);
            Layer_UpdateInstanceElement(this, i);
        }
        i = next;
    }
    i = m_Active.head;
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        if ((i->m_flags & INSTANCE_DEACTIVATED) != 0) {
            UnlinkFrom(m_Active, i);
            m_Deactive.Append(i);
            if (i->m_pObject != nullptr) i->m_pObject->RemoveInstance(i);
            Layer_UpdateInstanceElement(this, i);
        }
        i = next;
    }
}

void CRoom::Clear()
{
    CRoom* previous = Run_Room;
    Run_Room = this;
    if (Room_IsNewerModel()) {
        for (CInstance* i = m_Active.head; i != nullptr;) {
            CInstance* next = i->m_pNext;
            if ((i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) == 0)
                PerformEvent(i, i, i->m_objectIndex, ev_cleanup, 0);
            i = next;
        }
    }
    Physics_RoomDeleteWorld(this);
    FreeOwnedData();
    m_width = m_height = m_speed = 0;
    m_colour = 0;
    m_showColour = false;
    Run_Room = previous;
}

void CRoom::CleanUpPersistentInstances()
{
    for (CInstance* i = m_Active.head; i != nullptr;) {
        CInstance* next = i->m_pNext;
        if ((i->m_flags & INSTANCE_PERSISTENT) != 0) PerformEvent(i, i, i->m_objectIndex, ev_cleanup, 0);
        i = next;
    }
}

void CRoom::DeleteActiveInstances()
{
    while (CInstance* i = m_Active.head) {
        Layer_RemoveInstance(this, i);
        ForgetId(i);
        UnlinkFrom(m_Active, i);
        RemoveFromFrameLists(i);
        delete i;
    }
    m_Active = InstanceList{};
}

void CRoom::DeleteDeactivatedInstances()
{
    while (CInstance* i = m_Deactive.head) {
        Layer_RemoveInstance(this, i);
        ForgetId(i);
        UnlinkFrom(m_Deactive, i);
        delete i;
    }
    m_Deactive = InstanceList{};
}

// ---------------------------------------------------------------------------
// CRC-32

namespace {

constexpr uint32_t Crc32_Entry(uint32_t index)
{
    uint32_t c = index;
    for (int bit = 0; bit < 8; ++bit)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

// Built at compile time, and constant: it lies in read-only data, which the
// start neither writes nor copies.
struct Crc32Table
{
    uint32_t entries[256];
    constexpr Crc32Table() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i)
            entries[i] = Crc32_Entry(i);
    }
};
constexpr Crc32Table g_Crc32Table;

}  // namespace

uint32_t Crc32_Buffer(const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ g_Crc32Table.entries[(crc ^ p[i]) & 0xFF];
    return crc;
}

uint32_t Crc32_String(const char* text)
{
    if (text == nullptr) return 0xFFFFFFFFu;
    return Crc32_Buffer(text, strlen(text));
}
