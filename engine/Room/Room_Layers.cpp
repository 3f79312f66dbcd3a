/*
 * Keeps a room's layers in a linked list of ascending depth, and the elements of a layer in a list
 * of its own, with active instances at the head and deactivated ones at the tail. The room's
 * lookups lead from layer, element and instance ids to the same records, so linking and removal
 * have to change list, counts and lookups together. Records come from pools and are reused after
 * they are given back, so a pointer to a removed layer or element must be dropped. An instance on
 * a layer carries the layer's id and a flag that must agree with its element.
 */
#include "Room/Room_Layers.h"

#include "Base/Common.h"
#include "Code/Code_GC.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Function/Function_Game.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <type_traits>
#include <vector>

int32_t g_TilemapGlobalMask = 0x7FFFFFFF;
bool g_LayerForceDrawDepth = false;
int32_t g_LayerForcedDepth = 0;

namespace {

// Records of one kind: those given back wait on a free list, and fresh ones are
// handed out in turn from the newest block. Blocks double each time the pool
// runs dry, up to kMaxBlock records, so that a room of many instances does not
// leave a block nearly its own size unused; a room that knows how many it needs
// reserves them as one block of exactly that size. Blocks go back to the memory
// manager only when the process ends. A record is made when it is first handed
// out, so the pages of a block that a game never reaches stay untouched.
template <typename T> class RecordPool
{
    // Blocks are released as raw memory, so a record that held a string or vector would leak it.
    static_assert(std::is_trivially_destructible_v<T>, "a block is let go without destroying its records");

public:
    // A growth of 0 marks a pool that has had no block yet, so a second call changes nothing.
    // Prefill(32) makes 32 records and sets the next block to 64; Prefill(1024) stays at 1024
    // because of the cap.
    void Prefill(int count)
    {
        if (m_growth == 0) {
            m_growth = count;
            AddBlock(count);
            m_growth = std::min(m_growth * 2, kMaxBlock);
        }
    }
    // Makes sure that `count` records can be taken without another block.
    void Reserve(int count)
    {
        // Only the shortfall is allocated: with 256 records free, Reserve(1000) adds a block of
        // 744. The growth step is left as it was.
        const int have = FreeCount();
        if (count > have) AddBlock(count - have);
    }
    // Records given back go out first, the latest one first. Both sources yield a record in its
    // default state: Give resets the returned ones, and a fresh one is value-initialised here.
    T* Take()
    {
        if (!m_free.empty()) {
            T* r = m_free.back();
            m_free.pop_back();
            return r;
        }
        if (m_fresh == m_freshEnd) {
            if (m_growth == 0) m_growth = 32;
            AddBlock(m_growth);
            m_growth = std::min(m_growth * 2, kMaxBlock);
        }
        return new (m_fresh++) T{};
    }
    // The reset wipes the record's pointers, so whatever the record owns must be freed before this
    // call. The record must not be used afterwards, since the next Take hands it out again.
    void Give(T* r)
    {
        *r = T{};
        m_free.push_back(r);
    }
    // Counts both sources that Take draws on: the free list and the part of the newest block not
    // handed out yet.
    int FreeCount() const { return static_cast<int>(m_free.size() + static_cast<size_t>(m_freshEnd - m_fresh)); }

private:
    // There is a single fresh range, so the rest of the old block has to be made into records and
    // put on the free list before the range moves to the new block; otherwise those records would
    // be lost.
    void AddBlock(int count)
    {
        // What is left of the block handed out so far stays available.
        for (; m_fresh != m_freshEnd; ++m_fresh)
            m_free.push_back(new (m_fresh) T{});
        // Raw memory without constructors; a record begins its life in Take or in the loop above.
        auto* block = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(count)));
        m_blocks.emplace_back(block);
        m_fresh = block;
        m_freshEnd = m_fresh + count;
    }
    // Pairs with the plain operator new in AddBlock. A normal delete would be wrong here, because
    // it would destroy a single T and some records may never have been constructed.
    struct FreeBlock
    {
        void operator()(T* block) const { ::operator delete(block); }
    };
    static constexpr int kMaxBlock = 1024;
    std::vector<T*> m_free;
    std::vector<std::unique_ptr<T, FreeBlock>> m_blocks;
    T* m_fresh = nullptr;
    T* m_freshEnd = nullptr;
    int m_growth = 0;
};

struct Pools
{
    RecordPool<CLayer> layers;
    RecordPool<CLayerBackgroundElement> backgrounds;
    RecordPool<CLayerInstanceElement> instances;
    RecordPool<CLayerOldTilemapElement> oldTilemaps;
    RecordPool<CLayerSpriteElement> sprites;
    RecordPool<CLayerTilemapElement> tilemaps;
    RecordPool<CLayerParticleElement> particles;
    RecordPool<CLayerTileElement> tiles;
    RecordPool<TileBlock> blocks;
};

// A local static is built at its first use, so the pools are ready even when another file's static
// initialiser reaches them before this file's own globals are set up.
Pools& ThePools()
{
    static Pools pools;
    return pools;
}

bool g_PoolsInitialised = false;
// Highest layer id reported through Layer_NoteDataLayerId. It only grows, so runtime ids stay
// above the ids of data seen so far.
int g_HighestDataLayerId = 0;
int g_LastRuntimeLayerId = 0;
int g_ElementIdCounter = 0;
// -1 means that no target is chosen and the running room is used.
int g_TargetRoom = -1;
CInstance* g_LayerScriptInstance = nullptr;

// The pools are filled before the first layer operation of any kind.
struct PoolsAtStart
{
    PoolsAtStart() { Layer_InitPools(); }
} g_PoolsAtStart;

// Frees only a name the layer owns, one made by Text_Copy; any other name belongs to someone else
// and is just forgotten. Clearing both fields makes a second call harmless.
void FreeLayerName(CLayer* layer)
{
    if (layer->m_nameOwned) std::free(const_cast<char*>(layer->m_pName));
    layer->m_pName = nullptr;
    layer->m_nameOwned = false;
}

// False for an instance element that has no instance bound to it yet, as well as for the other
// kinds. InstanceBoundAndDeactivated answers false for it too, so the two are not opposites.
bool InstanceBoundAndActive(const CLayerElement* e)
{
    if (e->m_type != eLayerElementType_Instance) return false;
    const auto* ie = static_cast<const CLayerInstanceElement*>(e);
    return ie->m_pInstance != nullptr && (ie->m_pInstance->m_flags & INSTANCE_DEACTIVATED) == 0;
}

bool InstanceBoundAndDeactivated(const CLayerElement* e)
{
    if (e->m_type != eLayerElementType_Instance) return false;
    const auto* ie = static_cast<const CLayerInstanceElement*>(e);
    return ie->m_pInstance != nullptr && (ie->m_pInstance->m_flags & INSTANCE_DEACTIVATED) != 0;
}

// The kinds counted in m_animatedElementCount. Insertion and unlinking both ask this, so an
// element's m_type must not change while it is in a list, or the count would drift.
bool AnimatedElement(const CLayerElement* e)
{
    return e->m_type == eLayerElementType_Background || e->m_type == eLayerElementType_Sprite ||
           e->m_type == eLayerElementType_Tilemap;
}

// A null `after` puts the element at the head; in an empty list it becomes head and tail at once.
// The element must not be in a list already. Only the links and the two counts change here:
// m_pLayer and the lookups are the caller's part.
void InsertElementAfter(CLayer* layer, CLayerElement* after, CLayerElement* e)
{
    if (after == nullptr) {
        e->m_pPrev = nullptr;
        e->m_pNext = layer->m_pElementsHead;
        if (layer->m_pElementsHead != nullptr)
            layer->m_pElementsHead->m_pPrev = e;
        else
            layer->m_pElementsTail = e;
        layer->m_pElementsHead = e;
    } else {
        e->m_pPrev = after;
        e->m_pNext = after->m_pNext;
        if (after->m_pNext != nullptr)
            after->m_pNext->m_pPrev = e;
        else
            layer->m_pElementsTail = e;
        after->m_pNext = e;
    }
    ++layer->m_elementCount;
    if (AnimatedElement(e)) ++layer->m_animatedElementCount;
}

// In an empty layer the tail is null, which InsertElementAfter takes as an insertion at the head,
// so no separate case is needed.
void AppendElement(CLayer* layer, CLayerElement* e) { InsertElementAfter(layer, layer->m_pElementsTail, e); }

// Room layer list.
void UnlinkLayer(CRoom* room, CLayer* layer)
{
    if (layer->m_pPrev != nullptr)
        layer->m_pPrev->m_pNext = layer->m_pNext;
    else if (room->m_pLayersHead == layer)
        room->m_pLayersHead = layer->m_pNext;
    if (layer->m_pNext != nullptr)
        layer->m_pNext->m_pPrev = layer->m_pPrev;
    else if (room->m_pLayersTail == layer)
        room->m_pLayersTail = layer->m_pPrev;
    layer->m_pNext = layer->m_pPrev = nullptr;
    --room->m_layerCount;
}

// Links the layer after the given one, or at the head when `after` is null. It does not look at
// depths, so the caller has to pick a place that keeps the list ascending.
void InsertLayerAfter(CRoom* room, CLayer* after, CLayer* layer)
{
    if (after == nullptr) {
        layer->m_pPrev = nullptr;
        layer->m_pNext = room->m_pLayersHead;
        if (room->m_pLayersHead != nullptr)
            room->m_pLayersHead->m_pPrev = layer;
        else
            room->m_pLayersTail = layer;
        room->m_pLayersHead = layer;
    } else {
        layer->m_pPrev = after;
        layer->m_pNext = after->m_pNext;
        if (after->m_pNext != nullptr)
            after->m_pNext->m_pPrev = layer;
        else
            room->m_pLayersTail = layer;
        after->m_pNext = layer;
    }
    ++room->m_layerCount;
}

// When `before` is the head its m_pPrev is null, and the layer becomes the new head.
void InsertLayerBefore(CRoom* room, CLayer* before, CLayer* layer) { InsertLayerAfter(room, before->m_pPrev, layer); }

// Needed before a record goes back to its pool: Layer_FindElementById compares the id inside the
// cached record, and that record may soon be reset or belong to another element.
void ForgetCachedElement(CRoom* room, CLayerElement* e)
{
    if (room->m_pLastElementLookedUp == e) room->m_pLastElementLookedUp = nullptr;
}

// Cells not owned by the element are left for their owner; only the pointer is dropped. The width
// and height are not touched.
void FreeTilemapCells(CLayerTilemapElement* t)
{
    if (t->m_cellsOwned) std::free(t->m_pCells);
    t->m_pCells = nullptr;
    t->m_cellsOwned = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools

void Layer_InitPools()
{
    // Filling happens once per process, while the lines after this block run at every call, so
    // calling again resets the script instance and the tile mask without touching records in use.
    if (!g_PoolsInitialised) {
        Pools& p = ThePools();
        p.layers.Prefill(32);
        p.backgrounds.Prefill(32);
        p.instances.Prefill(256);
        p.oldTilemaps.Prefill(32);
        p.sprites.Prefill(64);
        p.tilemaps.Prefill(32);
        p.particles.Prefill(32);
        p.tiles.Prefill(1024);
        p.blocks.Prefill(32);
        g_PoolsInitialised = true;
    }
    Layer_DeleteScriptInstance();
    g_TilemapGlobalMask = 0x7FFFFFFF;
}

bool Layer_PoolsInitialised() { return g_PoolsInitialised; }

CLayer* Layer_NewFromPool() { return ThePools().layers.Take(); }

// The name is freed first because Give overwrites the record, and the pointer to the text would be
// lost with it. The layer must already be out of the room's list and lookup.
void Layer_ReturnToPool(CLayer* layer)
{
    if (layer == nullptr) return;
    FreeLayerName(layer);
    ThePools().layers.Give(layer);
}

// Lets a caller that knows its number of instances get the missing records in one block instead of
// several growing ones. Zero or a negative count does nothing.
void LayerElement_ReserveInstanceElements(int count)
{
    if (count > 0) ThePools().instances.Reserve(count);
}

// The element comes without an id, layer or links; Layer_AddElement supplies these, or the caller
// sets the id itself and uses Layer_LinkElement. An unknown type gives null and takes no record.
CLayerElement* LayerElement_NewFromPool(int type)
{
    Pools& p = ThePools();
    CLayerElement* e = nullptr;
    switch (type) {
    case eLayerElementType_Background:
        e = p.backgrounds.Take();
        break;
    case eLayerElementType_Instance:
        e = p.instances.Take();
        break;
    case eLayerElementType_OldTilemap:
        e = p.oldTilemaps.Take();
        break;
    case eLayerElementType_Sprite:
        e = p.sprites.Take();
        break;
    case eLayerElementType_Tilemap:
        e = p.tilemaps.Take();
        break;
    case eLayerElementType_ParticleSystem:
        e = p.particles.Take();
        break;
    case eLayerElementType_Tile:
        e = p.tiles.Take();
        break;
    default:
        return nullptr;
    }
    // Set on every record, since a reused one was reset to defaults and the type later decides
    // which pool it returns to.
    e->m_type = type;
    return e;
}

// The type picks the pool, so it must still be the one set by LayerElement_NewFromPool. Only the
// record is given back: memory it owns, its links and its lookup entries must be dealt with
// before, as Layer_RemoveElement does.
void LayerElement_ReturnToPool(CLayerElement* e)
{
    if (e == nullptr) return;
    Pools& p = ThePools();
    switch (e->m_type) {
    case eLayerElementType_Background:
        p.backgrounds.Give(static_cast<CLayerBackgroundElement*>(e));
        break;
    case eLayerElementType_Instance:
        p.instances.Give(static_cast<CLayerInstanceElement*>(e));
        break;
    case eLayerElementType_OldTilemap:
        p.oldTilemaps.Give(static_cast<CLayerOldTilemapElement*>(e));
        break;
    case eLayerElementType_Sprite:
        p.sprites.Give(static_cast<CLayerSpriteElement*>(e));
        break;
    case eLayerElementType_Tilemap:
        p.tilemaps.Give(static_cast<CLayerTilemapElement*>(e));
        break;
    case eLayerElementType_ParticleSystem:
        p.particles.Give(static_cast<CLayerParticleElement*>(e));
        break;
    case eLayerElementType_Tile:
        p.tiles.Give(static_cast<CLayerTileElement*>(e));
        break;
    default:
        break;
    }
}

// Zeroed memory from calloc, which Layer_RemoveElement releases with std::free; it does not come
// from a pool. It does not return null, as running out of memory ends the process.
LayerBackground* LayerBackground_New()
{
    auto* b = static_cast<LayerBackground*>(std::calloc(1, sizeof(LayerBackground)));
    if (b == nullptr) std::abort();
    return b;
}

TileBlock* TileBlock_NewFromPool() { return ThePools().blocks.Take(); }
void TileBlock_ReturnToPool(TileBlock* block)
{
    if (block != nullptr) ThePools().blocks.Give(block);
}

// Besides the element types, 0 asks for the layer pool and 8 for the tile block pool. An unknown
// type counts as 0 free records.
int Layer_PoolFreeCount(int type)
{
    Pools& p = ThePools();
    switch (type) {
    case 0:
        return p.layers.FreeCount();
    case eLayerElementType_Background:
        return p.backgrounds.FreeCount();
    case eLayerElementType_Instance:
        return p.instances.FreeCount();
    case eLayerElementType_OldTilemap:
        return p.oldTilemaps.FreeCount();
    case eLayerElementType_Sprite:
        return p.sprites.FreeCount();
    case eLayerElementType_Tilemap:
        return p.tilemaps.FreeCount();
    case eLayerElementType_ParticleSystem:
        return p.particles.FreeCount();
    case eLayerElementType_Tile:
        return p.tiles.FreeCount();
    case 8:
        return p.blocks.FreeCount();
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Module values

CInstance* Layer_GetScriptInstance() { return g_LayerScriptInstance; }

// Creates the instance on the first call and keeps it for later ones. The collector is told about
// it at once, and Layer_DeleteScriptInstance withdraws it again.
void Layer_EnsureScriptInstance()
{
    if (g_LayerScriptInstance == nullptr) {
        g_LayerScriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
        GC_SetLayerDummy(g_LayerScriptInstance);
    }
}

void Layer_DeleteScriptInstance()
{
    // The collector lets go of the instance before it is deleted, so it is not left with a pointer
    // to freed memory. With no instance present the delete does nothing.
    GC_SetLayerDummy(nullptr);
    delete g_LayerScriptInstance;
    g_LayerScriptInstance = nullptr;
}

void Layer_NoteDataLayerId(int id)
{
    if (id > g_HighestDataLayerId) g_HighestDataLayerId = id;
}

// One above both the highest data id and the last id given out here. With data ids up to 40 the
// first results are 41 and 42; if a room with id 100 in its data is noted next, the following
// result is 101.
int Layer_NextRuntimeId()
{
    int id = (g_HighestDataLayerId > g_LastRuntimeLayerId ? g_HighestDataLayerId : g_LastRuntimeLayerId) + 1;
    g_LastRuntimeLayerId = id;
    return id;
}

int Layer_NextElementId() { return g_ElementIdCounter++; }

// Sets aside a run of consecutive ids and returns the first: at a counter of 10, asking for 5
// returns 10, and the next element gets 15. A count of 0 or less reserves nothing and returns the
// id that the next element will get.
int Layer_ReserveElementIds(int count)
{
    const int first = g_ElementIdCounter;
    if (count > 0) g_ElementIdCounter += count;
    return first;
}

void Layer_SetTargetRoom(int roomIndex) { g_TargetRoom = roomIndex; }
int Layer_GetTargetRoomIndex() { return g_TargetRoom; }

// A target index that no longer gives a room falls back to the running room, so the result is null
// only when that one is null too.
CRoom* Layer_GetTargetRoom()
{
    if (g_TargetRoom == -1) return Run_Room;
    CRoom* room = Room_Get(g_TargetRoom);
    return room != nullptr ? room : Run_Room;
}

void Layer_ResetRoomState() {}

// ---------------------------------------------------------------------------
// Layers

void Layer_InsertSorted(CRoom* room, CLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    CLayer* at = room->m_pLayersHead;
    while (at != nullptr && at->m_depth <= layer->m_depth)
        at = at->m_pNext;
    if (at == nullptr)
        InsertLayerAfter(room, room->m_pLayersTail, layer);
    else
        InsertLayerBefore(room, at, layer);
    room->m_LayerLookup.Insert(layer->m_id, layer);
}

// The layer keeps its own copy of the name, so the caller's text may go away afterwards. A null
// name leaves it unnamed, and Layer_FindByName then skips it.
CLayer* Layer_Create(CRoom* room, int depth, const char* name)
{
    if (room == nullptr) return nullptr;
    CLayer* layer = Layer_NewFromPool();
    layer->m_id = Layer_NextRuntimeId();
    layer->m_depth = depth;
    if (name != nullptr) {
        layer->m_pName = Text_Copy(name);
        layer->m_nameOwned = true;
    }
    Layer_InsertSorted(room, layer);
    return layer;
}

// A dynamic layer has no name and lives for its contents: taking the last instance off it destroys
// it, and Layer_RemoveElementById does the same when asked to.
CLayer* Layer_CreateDynamic(CRoom* room, int depth)
{
    if (room == nullptr) return nullptr;
    CLayer* layer = Layer_NewFromPool();
    layer->m_id = Layer_NextRuntimeId();
    layer->m_depth = depth;
    layer->m_dynamic = true;
    Layer_InsertSorted(room, layer);
    return layer;
}

CLayer* Layer_FindById(CRoom* room, int id)
{
    if (room == nullptr) return nullptr;
    return room->m_LayerLookup.Find(id);
}

CLayer* Layer_FindByName(CRoom* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        if (l->m_pName != nullptr && strcasecmp(l->m_pName, name) == 0) return l;
    return nullptr;
}

// Returns the first match in list order. With dynamicOnly set, other layers at that depth are
// passed over.
CLayer* Layer_FindByDepth(CRoom* room, int depth, bool dynamicOnly)
{
    if (room == nullptr) return nullptr;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext) {
        // The list ascends, so no match can follow a greater depth.
        if (l->m_depth > depth) break;
        if (l->m_depth == depth && (!dynamicOnly || l->m_dynamic)) return l;
    }
    return nullptr;
}

void Layer_SetName(CLayer* layer, const char* name)
{
    if (layer == nullptr) return;
    FreeLayerName(layer);
    if (name != nullptr) {
        layer->m_pName = Text_Copy(name);
        layer->m_nameOwned = true;
    }
}

// Moves the layer to its new place in the list and keeps its id, so the lookup needs no change
// unless the layer is merged. With `merge`, a dynamic layer that moves to a greater depth can
// dissolve into a dynamic layer already there. The layer is then back in the pool, and the caller
// must not use its pointer again.
void Layer_SetDepth(CRoom* room, CLayer* layer, int depth, bool merge)
{
    if (room == nullptr || layer == nullptr || layer->m_depth == depth) return;
    const int old = layer->m_depth;
    layer->m_depth = depth;
    // Towards a smaller depth the layer goes right behind the nearest one that is strictly
    // smaller, hence ahead of layers with the same depth. In 0, 50, 100, setting the last to 50
    // puts it between 0 and the old 50. No merge is tried in this direction.
    if (depth < old) {
        CLayer* p = layer->m_pPrev;
        while (p != nullptr && !(p->m_depth < depth))
            p = p->m_pPrev;
        if (p != nullptr) {
            // Already in the right place, so the new depth value is enough.
            if (layer->m_pPrev == p) return;
            UnlinkLayer(room, layer);
            InsertLayerAfter(room, p, layer);
        } else {
            UnlinkLayer(room, layer);
            InsertLayerAfter(room, nullptr, layer);
        }
        return;
    }
    // Towards a greater depth the layer stops before the first one that is greater, hence behind
    // its equals. On the way, the first dynamic layer of exactly this depth takes the elements if
    // merging is allowed.
    for (CLayer* n = layer->m_pNext; n != nullptr; n = n->m_pNext) {
        if (n->m_depth > depth) {
            if (layer->m_pNext == n) return;
            UnlinkLayer(room, layer);
            InsertLayerBefore(room, n, layer);
            return;
        }
        if (n->m_depth == depth && merge && n->m_dynamic && layer->m_dynamic) {
            // Merge: every element moves to the end of that layer.
            for (CLayerElement* e = layer->m_pElementsHead; e != nullptr;) {
                // Read before AppendElement, which overwrites the element's links. The element
                // lookups need no update because the records themselves stay the same.
                CLayerElement* next = e->m_pNext;
                e->m_pLayer = n;
                if (e->m_type == eLayerElementType_Instance) {
                    auto* ie = static_cast<CLayerInstanceElement*>(e);
                    // The instance must name the surviving layer, as this layer's id is about to
                    // leave the lookup.
                    if (ie->m_pInstance != nullptr) ie->m_pInstance->m_layerId = n->m_id;
                }
                AppendElement(n, e);
                e = next;
            }
            // The elements now hang in the other list, so this one is emptied by hand instead of
            // unlinking them one at a time.
            layer->m_pElementsHead = layer->m_pElementsTail = nullptr;
            layer->m_elementCount = 0;
            layer->m_animatedElementCount = 0;
            // Appending may have put active instances behind deactivated ones of the receiving
            // layer, so the deactivated ones are moved to the end again.
            Layer_SortDeactivatedToTail(n);
            UnlinkLayer(room, layer);
            room->m_LayerLookup.Remove(layer->m_id);
            Layer_ReturnToPool(layer);
            return;
        }
    }
    // No layer is deeper, so this one goes last. Unlinking comes first: if the layer is the tail
    // itself, m_pLayersTail then names its predecessor, or is null when it was alone and it
    // becomes the head again.
    UnlinkLayer(room, layer);
    InsertLayerAfter(room, room->m_pLayersTail, layer);
}

// Removes the layer with its elements and destroys the instances on it. An unknown id is ignored.
void Layer_Destroy(CRoom* room, int layerId)
{
    if (room == nullptr) return;
    CLayer* layer = room->m_LayerLookup.Find(layerId);
    if (layer == nullptr || layer->m_beingDestroyed) return;
    // Makes a nested call for the same layer return at once while its elements are being removed.
    // The pool's reset clears the mark before the record is used again.
    layer->m_beingDestroyed = true;
    while (layer->m_pElementsHead != nullptr)
        Layer_RemoveElement(room, layer, layer->m_pElementsHead, true);
    UnlinkLayer(room, layer);
    room->m_LayerLookup.Remove(layer->m_id);
    Layer_ReturnToPool(layer);
}

// Unlike Layer_Destroy this leaves the instances themselves alive. Layer ids are not removed one
// at a time, because the storage of all three lookups is released at the end.
void Layer_DestroyAll(CRoom* room)
{
    if (room == nullptr) return;
    while (CLayer* layer = room->m_pLayersHead) {
        while (layer->m_pElementsHead != nullptr)
            Layer_RemoveElement(room, layer, layer->m_pElementsHead, false);
        UnlinkLayer(room, layer);
        Layer_ReturnToPool(layer);
    }
    room->m_pLayersHead = room->m_pLayersTail = nullptr;
    room->m_layerCount = 0;
    room->m_LayerLookup.FreeStorage();
    room->m_ElementLookup.FreeStorage();
    room->m_InstanceElementLookup.FreeStorage();
    room->m_pLastElementLookedUp = nullptr;
}

// ---------------------------------------------------------------------------
// Elements

void Layer_UnlinkElement(CLayer* layer, CLayerElement* e)
{
    if (layer == nullptr || e == nullptr) return;
    if (e->m_pPrev != nullptr)
        e->m_pPrev->m_pNext = e->m_pNext;
    else if (layer->m_pElementsHead == e)
        layer->m_pElementsHead = e->m_pNext;
    if (e->m_pNext != nullptr)
        e->m_pNext->m_pPrev = e->m_pPrev;
    else if (layer->m_pElementsTail == e)
        layer->m_pElementsTail = e->m_pPrev;
    e->m_pNext = e->m_pPrev = nullptr;
    --layer->m_elementCount;
    if (AnimatedElement(e)) --layer->m_animatedElementCount;
}

// Places an element and enters it in the lookups; its id, and for an instance element its
// m_instanceID, must be set before. atTail is for deactivated instances. Otherwise an instance
// goes to the head, and another kind goes behind the leading run of active instances.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    if (atTail)
        AppendElement(layer, element);
    else if (element->m_type == eLayerElementType_Instance)
        InsertElementAfter(layer, nullptr, element);
    else {
        // In a list of two active instances and a sprite, a new element goes after the second
        // instance and before the sprite. If the head is not an active instance, `last` stays null
        // and the element becomes the head.
        CLayerElement* last = nullptr;
        for (CLayerElement* e = layer->m_pElementsHead; e != nullptr && InstanceBoundAndActive(e); e = e->m_pNext)
            last = e;
        InsertElementAfter(layer, last, element);
    }
    element->m_pLayer = layer;
    room->m_ElementLookup.Insert(element->m_id, element);
    if (element->m_type == eLayerElementType_Instance)
        room->m_InstanceElementLookup.Insert(static_cast<CLayerInstanceElement*>(element)->m_instanceID, element);
}

// Gives the element a new id, replacing any it had, and returns it; -1 means that an argument was
// null and nothing was linked. Setup runs last, when the element can already be found by id and
// has its layer.
int Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool setup)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    element->m_id = Layer_NextElementId();
    Layer_LinkElement(room, layer, element, false);
    if (setup) LayerElement_Setup(room, layer, element);
    return element->m_id;
}

// With `dynamic` set only dynamic layers are considered, and one is created if the depth has none.
// Without it any layer of that depth will do, and a missing one gives -1 with the element still in
// the caller's hands.
int Layer_AddElementAtDepth(CRoom* room, int depth, CLayerElement* element, bool setup, bool dynamic)
{
    if (room == nullptr || element == nullptr) return -1;
    CLayer* layer = Layer_FindByDepth(room, depth, dynamic);
    if (layer == nullptr) {
        if (!dynamic) return -1;
        layer = Layer_CreateDynamic(room, depth);
    }
    return Layer_AddElement(room, layer, element, setup);
}

CLayerElement* Layer_FindElementById(CRoom* room, int id, CLayer** outLayer)
{
    if (outLayer != nullptr) *outLayer = nullptr;
    if (room == nullptr) return nullptr;
    // Repeated lookups of the same id are answered from the last result. A failed search stores
    // null, so it is repeated the next time.
    CLayerElement* e = room->m_pLastElementLookedUp;
    if (e == nullptr || e->m_id != id) {
        e = room->m_ElementLookup.Find(id);
        room->m_pLastElementLookedUp = e;
    }
    if (e != nullptr && outLayer != nullptr) *outLayer = e->m_pLayer;
    return e;
}

// Walks the layer's own list, so an element with this id on another layer is not found.
CLayerElement* Layer_FindElementInLayerById(CLayer* layer, int id)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext)
        if (e->m_id == id) return e;
    return nullptr;
}

// Compares without regard to case; elements that have no name are skipped, and the first match in
// list order wins.
CLayerElement* Layer_FindElementInLayerByName(CLayer* layer, const char* name)
{
    if (layer == nullptr || name == nullptr) return nullptr;
    for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext)
        if (const char* own = LayerElement_Name(e); own != nullptr && strcasecmp(own, name) == 0) return e;
    return nullptr;
}

// The element keeps its id and record. The layer it leaves stays in the room even when it is
// dynamic and now empty. Moving to the layer it is already on does nothing.
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* layer)
{
    if (room == nullptr || element == nullptr || layer == nullptr || element->m_pLayer == layer) return;
    Layer_UnlinkElement(element->m_pLayer, element);
    if (element->m_type == eLayerElementType_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // Set before Layer_UpdateInstanceElement below, which finds the layer through this id.
        if (ie->m_pInstance != nullptr) ie->m_pInstance->m_layerId = layer->m_id;
    }
    Layer_LinkElement(room, layer, element, false);
    if (element->m_type == eLayerElementType_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // Layer_LinkElement has put the instance at the head; this sends it to the tail if it is
        // deactivated.
        if (ie->m_pInstance != nullptr) Layer_UpdateInstanceElement(room, ie->m_pInstance);
    }
}

// Takes an element out for good: out of the lookups, then its owned memory, then the list, then
// back to the pool. The record's type is read at each of the later stages, so it has to stay
// intact until the end. destroyInstances decides whether the instance of an instance element goes
// too.
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstances)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    // Done first so that a search by id made during the rest of the removal no longer finds the
    // element.
    room->m_ElementLookup.Remove(element->m_id);
    ForgetCachedElement(room, element);
    // The instance id is kept across the reset for the destroy below.
    const int instanceId =
        element->m_type == eLayerElementType_Instance ? static_cast<CLayerInstanceElement*>(element)->m_instanceID : -1;
    LayerElement_Reset(element);
    switch (element->m_type) {
    case eLayerElementType_Background: {
        auto* b = static_cast<CLayerBackgroundElement*>(element);
        std::free(b->m_pBackground);
        b->m_pBackground = nullptr;
        break;
    }
    case eLayerElementType_Instance:
        room->m_InstanceElementLookup.Remove(instanceId);
        if (destroyInstances && instanceId != -14) Instance_DestroyMatching(nullptr, nullptr, instanceId, true);
        break;
    case eLayerElementType_OldTilemap: {
        auto* t = static_cast<CLayerOldTilemapElement*>(element);
        // Stored tiles that the element does not own are only forgotten, not freed.
        if (t->m_storedTilesOwned) RoomRecordList_Free(t->m_pStoredTiles);
        t->m_pStoredTiles = nullptr;
        break;
    }
    case eLayerElementType_Tilemap:
        FreeTilemapCells(static_cast<CLayerTilemapElement*>(element));
        break;
    default:
        break;
    }
    // Has to come before the return to the pool, whose reset would wipe the links and the type
    // that the counts depend on.
    Layer_UnlinkElement(layer, element);
    LayerElement_ReturnToPool(element);
}

// The layer is taken from the element itself, so the caller needs only the id; an unknown id does
// nothing. A layer that is not dynamic stays even when it is empty.
void Layer_RemoveElementById(CRoom* room, int elementId, bool destroyEmptyDynamicLayer, bool destroyInstances)
{
    CLayer* layer = nullptr;
    CLayerElement* e = Layer_FindElementById(room, elementId, &layer);
    if (e == nullptr || layer == nullptr) return;
    Layer_RemoveElement(room, layer, e, destroyInstances);
    if (destroyEmptyDynamicLayer && layer->m_dynamic && layer->m_elementCount == 0) Layer_Destroy(room, layer->m_id);
}

CLayerParticleElement* LayerElement_NewParticleSystem()
{
    return static_cast<CLayerParticleElement*>(LayerElement_NewFromPool(eLayerElementType_ParticleSystem));
}

// Null means that the size was refused, since running out of memory ends the process instead. The
// cells start at 0 and are released with std::free.
uint32_t* Tilemap_AllocCells(int64_t width, int64_t height)
{
    // Each side is checked against the limit before the product is formed, so huge values are
    // refused without multiplying them.
    if (width <= 0 || height <= 0 || width > kTilemapMaxCells || height > kTilemapMaxCells ||
        width * height > kTilemapMaxCells)
        return nullptr;
    auto* cells = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width * height), sizeof(uint32_t)));
    if (cells == nullptr) std::abort();
    return cells;
}

// Keeps the cells that lie in both sizes; added ones are 0. A width or height below 1 becomes 1.
// When the new size is refused the result is false and the map is unchanged, because the old cells
// are freed only after the copy.
bool Tilemap_Resize(CLayerTilemapElement* element, int width, int height)
{
    if (element == nullptr) return false;
    if (width == element->m_width && height == element->m_height) return true;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    uint32_t* cells = Tilemap_AllocCells(width, height);
    if (cells == nullptr) return false;
    if (element->m_pCells != nullptr) {
        const int rows = height < element->m_height ? height : element->m_height;
        const int cols = width < element->m_width ? width : element->m_width;
        // The two arrays have different row lengths, so a cell's index changes. Going from 4x3 to
        // 6x2 copies 2 rows of 4 columns, and the cell in row 1, column 2 moves from index 6 to
        // index 8.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                cells[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] =
                    element->m_pCells[static_cast<size_t>(r) * static_cast<size_t>(element->m_width) +
                                      static_cast<size_t>(c)];
    }
    FreeTilemapCells(element);
    element->m_pCells = cells;
    // From here on the map owns its cells, even if the earlier ones belonged to someone else.
    element->m_cellsOwned = true;
    element->m_width = width;
    element->m_height = height;
    return true;
}

// ---------------------------------------------------------------------------
// Instances

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->m_flags & INSTANCE_ON_LAYER) != 0) return;
    auto* found = static_cast<CLayerInstanceElement*>(room->m_InstanceElementLookup.Find(instance->m_id));
    CLayerInstanceElement* element = found;
    if (found != nullptr && found->m_pInstance != nullptr) {
        g_pDebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->m_id);
        return;
    }
    if (element == nullptr) {
        element = static_cast<CLayerInstanceElement*>(LayerElement_NewFromPool(eLayerElementType_Instance));
        element->m_id = Layer_NextElementId();
        element->m_instanceID = instance->m_id;
    }
    element->m_pInstance = instance;
    // Flag and layer id are set before the element is placed, because Layer_UpdateInstanceElement
    // returns early without the flag and looks the layer up by the id.
    instance->m_flags |= INSTANCE_ON_LAYER;
    instance->m_layerId = layer->m_id;
    // The layer's whole-number depth replaces the instance's own: an instance of depth 10.7 that
    // Layer_AddInstance put on layer 10 has depth 10 afterwards.
    instance->m_depth = static_cast<float>(layer->m_depth);
    element->m_bRuntimeDataInitialised = true;
    const bool deactivated = (instance->m_flags & INSTANCE_DEACTIVATED) != 0;
    // A new element is linked at the tail if deactivated and at the head if not. An existing one
    // is linked already and keeps its place, unless a deactivated instance has to move it to the
    // tail.
    if (found == nullptr)
        Layer_LinkElement(room, layer, element, deactivated);
    else if (deactivated)
        Layer_UpdateInstanceElement(room, instance);
}

// Uses the layer the instance names if the room has it. Otherwise the depth decides, cut towards
// zero (10.7 gives 10, -10.7 gives -10), among dynamic layers only, and one is created when none
// fits.
void Layer_AddInstance(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || (instance->m_flags & INSTANCE_ON_LAYER) != 0) return;
    if (!Room_IsNewerModel()) return;
    CLayer* layer = instance->m_layerId != -1 ? Layer_FindById(room, instance->m_layerId) : nullptr;
    if (layer == nullptr) {
        const int depth = static_cast<int>(std::trunc(instance->m_depth));
        layer = Layer_FindByDepth(room, depth, true);
        if (layer == nullptr) layer = Layer_CreateDynamic(room, depth);
    }
    Layer_AddInstanceToLayer(room, layer, instance);
}

// If the named layer cannot be found, or there is no room, only the instance's own flag and layer
// id are cleared, so that it can be added again.
void Layer_RemoveInstance(CRoom* room, CInstance* instance)
{
    if (instance == nullptr || (instance->m_flags & INSTANCE_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    if (layer != nullptr)
        Layer_RemoveInstanceFromLayer(room, layer, instance);
    else {
        instance->m_layerId = -1;
        instance->m_flags &= ~INSTANCE_ON_LAYER;
    }
}

namespace {

// Takes the element of an instance id off the layer; true when it was there.
bool RemoveInstanceElement(CRoom* room, CLayer* layer, int instanceId, CInstance* instance)
{
    auto* e = static_cast<CLayerInstanceElement*>(room->m_InstanceElementLookup.Find(instanceId));
    if (e == nullptr || e->m_pLayer == nullptr) return false;
    if (e->m_pLayer != layer) {
        g_pDebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                                layer->m_id);
        return false;
    }
    room->m_ElementLookup.Remove(e->m_id);
    room->m_InstanceElementLookup.Remove(instanceId);
    // Lowers the element count, which the check for an emptied layer below relies on.
    Layer_UnlinkElement(layer, e);
    ForgetCachedElement(room, e);
    LayerElement_ReturnToPool(e);
    if (instance != nullptr) {
        instance->m_flags &= ~INSTANCE_ON_LAYER;
        instance->m_layerId = -1;
    }
    if (layer->m_dynamic && layer->m_elementCount == 0) Layer_Destroy(room, layer->m_id);
    return true;
}

}  // namespace

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->m_flags & INSTANCE_ON_LAYER) == 0) return;
    RemoveInstanceElement(room, layer, instance->m_id, instance);
}

// For callers that have no instance at hand: the element goes, but the instance's own flag and
// layer id are not changed.
void Layer_RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int instanceId)
{
    if (room == nullptr || layer == nullptr || instanceId == -1) return;
    RemoveInstanceElement(room, layer, instanceId, nullptr);
}

// To be called after an instance's deactivated flag changes: moves its element to the tail if
// deactivated and to the head if not. The element stays in the same layer, so its m_pLayer and the
// lookups remain right.
void Layer_UpdateInstanceElement(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !Room_IsNewerModel()) return;
    if ((instance->m_flags & INSTANCE_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    CLayerElement* e = room->m_InstanceElementLookup.Find(instance->m_id);
    if (layer == nullptr || e == nullptr || e->m_pLayer == nullptr) return;
    CLayer* holder = e->m_pLayer;
    Layer_UnlinkElement(holder, e);
    if ((instance->m_flags & INSTANCE_DEACTIVATED) != 0)
        AppendElement(holder, e);
    else
        InsertElementAfter(holder, nullptr, e);
}

void Layer_SortDeactivatedToTail(CLayer* layer)
{
    if (layer == nullptr) return;
    // Walk from the tail; each deactivated element found moves to the tail. The
    // walk stops at the elements it has already moved.
    int remaining = layer->m_elementCount;
    CLayerElement* e = layer->m_pElementsTail;
    // The elements are collected first and moved afterwards, so the walk does not run over links
    // that are being changed.
    std::vector<CLayerElement*> moved;
    while (e != nullptr && remaining-- > 0) {
        CLayerElement* prev = e->m_pPrev;
        if (InstanceBoundAndDeactivated(e)) moved.push_back(e);
        e = prev;
    }
    // Collected from the tail, they end up in reverse order: with d1 and d2 deactivated, the list
    // A, d1, B, d2 becomes A, B, d2, d1. The others keep their order.
    for (CLayerElement* m : moved) {
        Layer_UnlinkElement(layer, m);
        AppendElement(layer, m);
    }
}

// Answers from the element and not from the instance, so it also works for an element whose
// instance is not bound yet. -1 means on no layer.
int Layer_FindLayerOfInstance(CRoom* room, int instanceId)
{
    if (room == nullptr) return -1;
    CLayerElement* e = room->m_InstanceElementLookup.Find(instanceId);
    if (e == nullptr || e->m_pLayer == nullptr) return -1;
    return e->m_pLayer->m_id;
}

// Brings the layer in line with a depth that was just set on the instance. Depths are compared as
// whole numbers, so a change from 10 to 10.9 leaves it where it is.
void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || (instance->m_flags & INSTANCE_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    if (layer == nullptr) return;
    const int depth = static_cast<int>(std::trunc(instance->m_depth));
    if (layer->m_depth == depth) return;
    const float diff = std::fabs(instance->m_depth - static_cast<float>(layer->m_depth));
    // An instance alone on a dynamic layer takes the layer along for a change of less than 20,
    // which saves destroying one layer and creating another. From 100 to 105 the layer itself
    // moves to 105, or merges into a dynamic layer already there.
    if (diff < 20.0f && layer->m_dynamic && layer->m_elementCount == 1) {
        CLayerElement* own = room->m_InstanceElementLookup.Find(instance->m_id);
        if (layer->m_pElementsHead == own) {
            Layer_SetDepth(room, layer, depth, true);
            // The merged or moved layer now holds the instance.
            if (CLayerElement* e = room->m_InstanceElementLookup.Find(instance->m_id);
                e != nullptr && e->m_pLayer != nullptr)
                instance->m_layerId = e->m_pLayer->m_id;
        }
        return;
    }
    // In the other cases the instance changes layers. From 10 to 40.5 it leaves layer 10, which is
    // destroyed if it was dynamic and is now empty, and joins a dynamic layer of depth 40.
    Layer_RemoveInstance(room, instance);
    // Without a layer id, Layer_AddInstance has to choose by depth.
    instance->m_layerId = -1;
    Layer_AddInstance(room, instance);
}
