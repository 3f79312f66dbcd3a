// Making, clearing and destroying particle systems, and in the newer model
// their place in the room's layers: the element each system keeps, depth
// changes applied between event groups, and the move of persistent systems
// from room to room by layer name.
#include "Particle/Particle_Internal.h"

#include "Graphics_API/TexturesM.h"
#include "Option/Option_Main.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"

#include <algorithm>

namespace {

bool Newer() { return g_GameInfo.newerModel; }

// The id is forgotten even when there is no room to remove from, so a second call does nothing.
// ParticleSystem_Destroy relies on that, as ParticleSystem_Clear may already have removed the
// element.
void RemoveElement(CParticleSystem& s)
{
    if (s.elementId == -1) return;
    if (Run_Room != nullptr) Layer_RemoveElementById(Run_Room, s.elementId, true, false);
    s.elementId = -1;
}

// A new element for the system, added to the current room at a depth; -1 (and
// nothing kept) when there is no room to add it to.
int32_t AddAtDepth(int32_t system, int32_t depth)
{
    if (Run_Room == nullptr) return -1;
    CLayerParticleElement* e = LayerElement_NewParticleSystem();
    e->m_systemIndex = system;
    const int32_t id = Layer_AddElementAtDepth(Run_Room, depth, e, true, true);
    if (id == -1) LayerElement_ReturnToPool(e);
    return id;
}

// The layer must belong to Run_Room, because the element is added to that room without a check.
// ParticleSystem_Create and ParticleSystem_SetLayer compare the rooms first, and
// ParticleSystem_RoomStartLayers takes the layer from Run_Room itself.
int32_t AddToLayer(int32_t system, CLayer* layer)
{
    CLayerParticleElement* e = LayerElement_NewParticleSystem();
    e->m_systemIndex = system;
    const int32_t id = Layer_AddElement(Run_Room, layer, e, true);
    if (id == -1) LayerElement_ReturnToPool(e);
    return id;
}

// Leaves elementId and destroyAtRoomEnd alone: ParticleSystem_Clear still needs the id afterwards
// to take the element out of the room.
void ResetSystem(CParticleSystem& s)
{
    s.particles.clear();
    s.particles.shrink_to_fit();
    s.emitters.clear();
    s.emitters.shrink_to_fit();
    s.oldestFirst = true;
    s.depth = 0;
    s.x = s.y = 0;
    s.automaticUpdate = true;
    s.automaticDraw = true;
}

}  // namespace

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    CLayer* layer = nullptr;
    if (Newer() && layerId != -1) {
        CRoom* target = Layer_GetTargetRoom();
        if (target == nullptr) return -1;
        layer = Layer_FindById(target, layerId);
        if (layer == nullptr) return -1;
        // A layer of a room that is not current: the system goes to the current room at depth 0.
        if (target != Run_Room) layer = nullptr;
    }

    auto& systems = Particle_State.systems;
    size_t slot = 0;
    // The lowest free slot is reused, so the index of a destroyed system can later name a new one.
    while (slot < systems.size() && systems[slot] != nullptr)
        ++slot;
    if (slot == systems.size()) systems.emplace_back();
    const int32_t index = int32_t(slot);

    int32_t elementId = -1;
    if (Newer()) {
        if (layer != nullptr) {
            elementId = AddToLayer(index, layer);
            if (elementId == -1) {
                // The slot is still null, so a last slot can be dropped without losing a system; a
                // free slot further down just stays free.
                if (slot + 1 == systems.size()) systems.pop_back();
                return -1;
            }
        } else {
            // A failure here does not stop the creation: the system is kept with element -1, and
            // ParticleSystem_RoomStartLayers tries again at the next room start.
            elementId = AddAtDepth(index, 0);
        }
    }
    systems[slot] = std::make_unique<CParticleSystem>();
    CParticleSystem& s = *systems[slot];
    ResetSystem(s);
    if (Newer()) {
        s.elementId = elementId;
        s.destroyAtRoomEnd = !persistent;
        if (layer != nullptr) s.depth = float(layer->m_depth);
    }
    return index;
}

// In the newer model the system also loses its element and is no longer destroyed at room end. It
// keeps its index, but has no element until a depth change, a layer change or a room start adds
// one.
void ParticleSystem_Clear(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ResetSystem(*s);
    if (Newer()) {
        RemoveElement(*s);
        s->destroyAtRoomEnd = false;
    }
}

void ParticleSystem_Destroy(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ParticleSystem_Clear(system);
    RemoveElement(*s);
    // The slot is emptied rather than erased, so the indices of the other systems stay the same.
    Particle_State.systems[size_t(system)].reset();
    auto& q = Particle_State.depthQueue;
    // A queued depth change left behind would be applied to whichever system takes this slot next.
    q.erase(std::remove(q.begin(), q.end(), system), q.end());
    if (system == Particle_State.effectBelow) Particle_State.effectBelow = -1;
    if (system == Particle_State.effectAbove) Particle_State.effectAbove = -1;
}

void ParticleSystem_DestroyAll()
{
    // Going through ParticleSystem_Destroy first takes the elements out of the room; clearing the
    // table then makes indices start from 0 again.
    for (size_t k = 0; k < Particle_State.systems.size(); ++k)
        ParticleSystem_Destroy(int32_t(k));
    Particle_State.systems.clear();
    Particle_State.depthQueue.clear();
    Particle_State.effectBelow = Particle_State.effectAbove = -1;
}

void ParticleSystem_SetDepth(int32_t system, float depth)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    s->depth = depth;
    auto& q = Particle_State.depthQueue;
    // Queued once however often the depth changes before ParticleSystem_ApplyQueuedDepths runs;
    // the element then moves once, to the last depth set.
    if (std::find(q.begin(), q.end(), system) == q.end()) q.push_back(system);
}

void ParticleSystem_ApplyDepth(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !Newer()) return;
    RemoveElement(*s);
    // The fraction is dropped towards zero, so a depth of 10.7 puts the element at 10 and -10.7 at
    // -10.
    s->elementId = AddAtDepth(system, int32_t(s->depth));
}

void ParticleSystem_ApplyQueuedDepths()
{
    std::vector<int32_t> queue;
    queue.swap(Particle_State.depthQueue);
    for (int32_t system : queue)
        ParticleSystem_ApplyDepth(system);
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !Newer()) return;
    RemoveElement(*s);
    CRoom* target = Layer_GetTargetRoom();
    CLayer* layer = target != nullptr ? Layer_FindById(target, layerId) : nullptr;
    if (layer != nullptr && target == Run_Room) {
        s->depth = float(layer->m_depth);
        s->elementId = AddToLayer(system, layer);
    }
    // There is still no element when the layer was not found, belongs to another room or did not
    // take it; the system then goes into the current room by its own depth.
    if (s->elementId == -1) s->elementId = AddAtDepth(system, int32_t(s->depth));
}

int32_t ParticleSystem_GetLayer(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || s->elementId == -1 || Run_Room == nullptr) return -1;
    CLayer* layer = nullptr;
    if (Layer_FindElementById(Run_Room, s->elementId, &layer) == nullptr || layer == nullptr) return -1;
    return layer->m_id;
}

void ParticleSystem_RoomEnd()
{
    if (!Newer()) return;
    ParticleState& st = Particle_State;
    const size_t count = st.systems.size();
    st.layerNames.assign(count, std::string());
    st.layerNamed.assign(count, false);
    for (size_t k = 0; k < count; ++k) {
        CParticleSystem* s = st.systems[k].get();
        if (s == nullptr) continue;
        CLayer* layer = nullptr;
        if (s->elementId != -1 && Run_Room != nullptr) {
            // The layer has to be looked up before the element that leads to it is removed.
            Layer_FindElementById(Run_Room, s->elementId, &layer);
            Layer_RemoveElementById(Run_Room, s->elementId, false, false);
        }
        s->elementId = -1;
        if (s->destroyAtRoomEnd) {
            ParticleSystem_Destroy(int32_t(k));
            continue;
        }
        // A layer made at run time has no name to find again in the next room.
        if (layer != nullptr && !layer->m_dynamic && layer->m_pName != nullptr) {
            st.layerNames[k] = layer->m_pName;
            st.layerNamed[k] = true;
        }
    }
}

void ParticleSystem_RoomStartLayers()
{
    if (!Newer()) return;
    ParticleState& st = Particle_State;
    const size_t count = st.systems.size();
    // Systems created since the room end may have no entry yet; the added entries are unnamed, so
    // those systems are placed by depth.
    st.layerNames.resize(std::max(st.layerNames.size(), count));
    st.layerNamed.resize(std::max(st.layerNamed.size(), count), false);
    for (size_t k = 0; k < count; ++k) {
        CParticleSystem* s = st.systems[k].get();
        if (s == nullptr || s->elementId != -1 || Run_Room == nullptr) continue;
        if (st.layerNamed[k]) {
            CLayer* layer = Layer_FindByName(Run_Room, st.layerNames[k].c_str());
            if (layer == nullptr) layer = Layer_Create(Run_Room, int32_t(s->depth), st.layerNames[k].c_str());
            if (layer != nullptr) s->elementId = AddToLayer(int32_t(k), layer);
        }
        if (s->elementId == -1) s->elementId = AddAtDepth(int32_t(k), int32_t(s->depth));
    }
    st.layerNames.clear();
    st.layerNamed.clear();
}

void Particle_Reset()
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    Particle_State.layerNames.clear();
    Particle_State.layerNamed.clear();
}

void Particle_Shutdown()
{
    Particle_Reset();
    ParticleState& s = Particle_State;
    for (DeviceTexture*& t : s.shapeTextures) {
        if (t != nullptr) DeviceTexture_Free(t);
        t = nullptr;
    }
    // These entries come from the embedded images and were not made here, so they are forgotten,
    // not freed.
    for (TexturePageEntry*& e : s.shapeImages)
        e = nullptr;
    // The image module may still point into this vector, whose memory goes when the state is
    // replaced below, so it is detached first.
    if (!s.builtinTable.empty() && Textures_State.builtinTable == s.builtinTable.data())
        BuiltinImage_InitTable(nullptr, 0);
    s = ParticleState();
}
