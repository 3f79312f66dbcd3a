/*
 * Fills the engine's process-wide state with a small invented game and writes that state out as
 * text, so that two texts can be compared to find what changed between them. Build takes down its
 * own earlier scene through Destroy, then sets up the tables, the globals and counters, and at
 * last a current room and a stored one with their layers and instances. Describe walks the same
 * state down to single fields and evens out bookkeeping such as the order of instance elements.
 * Destroy empties the shared state again and acts only after a Build.
 */
#include "support/SaveScene.h"

#include "Base/Common.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Internal.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// ARRAY_INDEX_NONE addresses the slot itself and not an element of an array in it. The temporary
// value is freed once the slot has the string.
void SetText(RValue* slot, const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    RValue_SetElement(slot, &v, ARRAY_INDEX_NONE);
    RValue_Free(&v);
}

// The kind goes in front, so a real 3 and a 32-bit integer 3 give different texts. Unset and
// undefined values give the kind alone.
std::string ValueText(const RValue* v)
{
    if (v->Kind() == RValueKind::Unset || v->Kind() == RValueKind::Undefined) return RValue_KindName(v);
    char* cursor = nullptr;
    char* start = nullptr;
    int capacity = 0;
    // Allocates the buffer as needed and moves cursor to the end of the text, so the length is
    // cursor - start. The buffer is this function's to free; a null start gives an empty text.
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string s = start != nullptr ? std::string(start, size_t(cursor - start)) : std::string();
    MemoryManager::Free(start);
    return std::string(RValue_KindName(v)) + ":" + s;
}

// An instance with its variables and fields away from their defaults.
void Dress(CInstance* i, int n)
{
    // For n = 2 this gives image index 3.5, direction 90, an alarm of 32, the real 2.5 in slot 0,
    // "instance 2" in slot 1 and, in slot 2, an array with 3 at index 4. The instance needs at
    // least three slots.
    i->m_imageIndex = 1.5f + float(n);
    i->m_imageXScale = -1.0f;
    i->m_imageBlend = 0x102030u + uint32_t(n);
    i->m_speed = 2.0f;
    i->m_direction = 45.0f * float(n);
    // The remainder keeps a large n, such as the 99 used by Build, inside the alarm array.
    i->SetAlarm(n % INSTANCE_ALARM_COUNT, 30 + n);
    *i->GetSlotPtr(0) = RValue_Real(n * 1.25);
    SetText(i->GetSlotPtr(1), ("instance " + std::to_string(n)).c_str());
    RValue three = RValue_Int32(3);
    RValue_ArraySetElement(i->GetSlotPtr(2), &three, 4);
}

void Put(std::ostringstream& out, const char* name, double v) { out << name << "=" << v << " "; }

void DescribeInstance(std::ostringstream& out, CInstance* i)
{
    // A stale box is computed first, so the edges printed are current. The dirty flag and the tree
    // flag are masked out below, since they tell how far the engine's upkeep has come and not what
    // the instance holds.
    if ((i->m_flags & INSTANCE_BBOX_DIRTY) != 0) i->ComputeBoundingBox();
    out << "  instance " << i->m_id << " object " << i->m_objectIndex << " flags "
        << (i->m_flags & ~(INSTANCE_IN_TREE | INSTANCE_BBOX_DIRTY)) << " registered "
        << (InstanceIdTable_Find(i->m_id) == i) << " ";
    // The text gives these values without names, so a difference has to be traced back by counting
    // along this list.
    const double fields[] = {double(i->m_spriteIndex),
                             i->m_imageIndex,
                             i->m_imageSpeed,
                             i->m_imageXScale,
                             i->m_imageYScale,
                             i->m_imageAngle,
                             i->m_imageAlpha,
                             double(i->m_imageBlend),
                             double(i->m_maskIndex),
                             i->m_depth,
                             i->m_x,
                             i->m_y,
                             i->m_xstart,
                             i->m_ystart,
                             i->m_xprevious,
                             i->m_yprevious,
                             i->m_direction,
                             i->m_speed,
                             i->Friction(),
                             i->GravityDirection(),
                             i->Gravity(),
                             i->m_hspeed,
                             i->m_vspeed,
                             double(i->m_bbox.left),
                             double(i->m_bbox.top),
                             double(i->m_bbox.right),
                             double(i->m_bbox.bottom),
                             double(i->m_layerId)};
    for (double f : fields)
        out << f << ",";
    for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        out << i->GetAlarm(a) << ";";
    for (int s = 0; s < i->m_slotCount; ++s)
        out << " [" << ValueText(i->GetSlotPtr(s)) << "]";
    out << "\n";
}

void DescribeLayer(std::ostringstream& out, CLayer* l)
{
    out << " layer " << l->m_id << " '" << (l->m_pName ? l->m_pName : "") << "' ";
    Put(out, "depth", l->m_depth);
    Put(out, "x", l->m_xoffset);
    Put(out, "y", l->m_yoffset);
    Put(out, "hs", l->m_hspeed);
    Put(out, "vs", l->m_vspeed);
    Put(out, "visible", l->m_visible);
    Put(out, "dynamic", l->m_dynamic);
    Put(out, "begin", l->m_beginScript);
    Put(out, "end", l->m_endScript);
    Put(out, "shader", l->m_shader);
    out << "\n";
    // Instance ids are gathered here while the other elements print at once in list order, so a
    // change in the order of those does show in the text.
    std::vector<int> instances;
    for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext) {
        switch (e->m_type) {
        case eLayerElementType_Instance: {
            // An id is negated when its element is not bound to an instance: 100003 without one is
            // listed as -100003.
            const auto* ie = static_cast<CLayerInstanceElement*>(e);
            // Their order follows the order the instances are bound in, which a save does not keep.
            instances.push_back(ie->m_instanceID * (ie->m_pInstance != nullptr ? 1 : -1));
            break;
        }
        case eLayerElementType_Background: {
            const LayerBackground* b = static_cast<CLayerBackgroundElement*>(e)->m_pBackground;
            out << "  background " << b->visible << b->foreground << " " << b->spriteIndex << " " << b->htiled
                << b->vtiled << " " << b->xscale << " " << b->yscale << " " << b->stretch << " " << b->blend << " "
                << b->alpha << " " << b->imageIndex << " " << b->imageSpeed << " " << b->speedType << "\n";
            break;
        }
        case eLayerElementType_Tilemap: {
            const auto* m = static_cast<CLayerTilemapElement*>(e);
            out << "  tilemap '" << (m->m_pName ? m->m_pName : "") << "' " << m->m_tileset << " " << m->m_x << " "
                << m->m_y << " " << m->m_width << "x" << m->m_height << " " << m->m_animationPosition << " "
                << m->m_mask << " cells";
            // The product is taken in 64 bits so that a large map cannot overflow int; a map
            // without cells prints none.
            for (int64_t c = 0; m->m_pCells != nullptr && c < int64_t(m->m_width) * m->m_height; ++c)
                out << " " << m->m_pCells[c];
            out << "\n";
            break;
        }
        case eLayerElementType_Sprite: {
            const auto* s = static_cast<CLayerSpriteElement*>(e);
            out << "  sprite " << s->m_spriteIndex << " " << s->m_imageIndex << " " << s->m_imageSpeed << " "
                << s->m_speedType << " " << s->m_xscale << " " << s->m_yscale << " " << s->m_angle << " " << s->m_blend
                << " " << s->m_alpha << " " << s->m_x << " " << s->m_y << "\n";
            break;
        }
        case eLayerElementType_Tile: {
            const auto* t = static_cast<CLayerTileElement*>(e);
            out << "  tile " << t->m_visible << " " << t->m_spriteIndex << " " << t->m_x << " " << t->m_y << " "
                << t->m_width << " " << t->m_height << " " << t->m_xscale << " " << t->m_yscale << " " << t->m_reserved
                << " " << t->m_blend << " " << t->m_alpha << " " << t->m_left << " " << t->m_top << "\n";
            break;
        }
        default:
            out << "  kind " << e->m_type << "\n";
        }
    }
    std::sort(instances.begin(), instances.end());
    out << "  instance elements";
    for (int id : instances)
        out << " " << id;
    out << "\n";
}

void DescribeRoom(std::ostringstream& out, CRoom* r)
{
    out << "room '" << (r->m_pCaption ? r->m_pCaption : "") << "' " << r->m_width << "x" << r->m_height << " speed "
        << r->m_speed << " persistent " << r->m_persistent << " colour " << r->m_colour << " show " << r->m_showColour
        << " code '" << (r->m_pCreationCodeName ? r->m_pCreationCodeName : "") << "' views " << r->m_enableViews
        << "\n";
    for (const RoomBackground* b : r->m_pBackgrounds)
        out << " bg " << b->visible << b->foreground << " " << b->index << " " << b->x << "," << b->y << " " << b->tileX
            << b->tileY << " " << b->hspeed << "," << b->vspeed << " " << b->xscale << "," << b->yscale << " "
            << b->blend << " " << b->alpha << "\n";
    for (const RoomView* v : r->m_pViews)
        out << " view " << v->visible << " " << v->viewX << "," << v->viewY << "," << v->viewW << "," << v->viewH << " "
            << v->portX << "," << v->portY << "," << v->portW << "," << v->portH << " " << v->angle << " " << v->hborder
            << "," << v->vborder << "," << v->hspeed << "," << v->vspeed << "," << v->followObject << "," << v->reserved
            << "," << v->cameraId << "\n";
    for (int i = 0; i < r->TileCount(); ++i) {
        const RoomTile& t = r->m_pTiles[i];
        out << " legacy tile " << t.id << " " << t.x << "," << t.y << " " << t.background << " " << t.left << ","
            << t.top << "," << t.width << "," << t.height << " " << t.depth << " " << t.xscale << "," << t.yscale << " "
            << t.blend << " " << t.alpha << " " << t.visible << "\n";
    }
    for (CLayer* l = r->m_pLayersHead; l != nullptr; l = l->m_pNext)
        DescribeLayer(out, l);
    // The stored count and the walk along the list are both printed, so a count that has drifted
    // from its list can be seen.
    out << " active " << r->m_Active.count << "\n";
    for (CInstance* i = r->m_Active.head; i != nullptr; i = i->m_pNext)
        DescribeInstance(out, i);
    out << " deactivated " << r->m_Deactive.count << "\n";
    for (CInstance* i = r->m_Deactive.head; i != nullptr; i = i->m_pNext)
        DescribeInstance(out, i);
}

}  // namespace

// Makes activeInstances + 3 instances on one layer and one more at a depth of its own. The tables
// and variable counts come first, as the rooms and instances made later draw on them. Of the four
// instance variables, Dress fills slots 0 to 2.
void SaveScene::Build(int activeInstances)
{
    Destroy();
    m_built = true;
    g_GameInfo.version = 15;
    g_GameInfo.newerModel = true;
    g_GameInfo.gameId = 4242;
    g_InstanceVariableCount = 4;
    Code_Variable_Init(4, 8);
    Variable_BuiltIn_Init();
    Object_Init();
    const int thing = Object_Add();
    const int other = Object_Add();
    Error_Reset();
    g_bGameRunning = true;
    g_bHeadless = true;

    GlobalObject_Create(3);
    *g_pGlobal->GetSlotPtr(0) = RValue_Real(7.5);
    SetText(g_pGlobal->GetSlotPtr(1), "global text");
    RValue word;
    RValue_MakeString(&word, "row");
    RValue_ArraySetElement(g_pGlobal->GetSlotPtr(2), &word, 2);
    RValue_Free(&word);

    g_GameState.score = 1234;
    g_GameState.lives = 3;
    g_GameState.health = 62.5;
    g_GameState.captionScore = "Points: ";
    g_GameState.captionLives = "Tries: ";
    g_GameState.captionHealth = "Energy: ";
    g_GameState.showLives = true;
    g_GameState.cursorSprite = 4;
    Run_Counters.frameCounter = 777;
    // The full table of on-screen keys, as the game holds it, with one key in use.
    VirtualKey_State.slots.assign(kVirtualKeySlots, VirtualKeySlot{});
    // Each slot carries its own position as its index. The key in use gets bit 0 of its flags set,
    // which is the bit Describe tests.
    for (int k = 0; k < kVirtualKeySlots; ++k)
        VirtualKey_State.slots[size_t(k)].index = int16_t(k);
    VirtualKey_State.slots[3].flags = 3;
    VirtualKey_State.slots[3].key = 'A';
    VirtualKey_State.slots[3].right = 64;
    // Set before anything is made, so that the ids given out start from the same numbers in each
    // Build and two scenes can be compared.
    Room_SetLastTileId(10000000);
    Room_SetLastInstanceId(100000);

    auto* current = new CRoom();
    auto* kept = new CRoom();
    Run_Rooms = RunRoomState{};
    // Slot 1 stays empty, which has Describe meet a slot with no room. Destroy deletes both rooms
    // through this list, so a room left out of it would not be freed.
    Run_Rooms.stored = {current, nullptr, kept};
    Run_Rooms.index = 0;
    Run_SetCurrentRoom(current);

    current->m_pCaption = Text_Copy("Level one");
    current->m_width = 1280;
    current->m_speed = 60;
    current->m_colour = 0x334455;
    current->m_pBackgrounds[1]->visible = true;
    current->m_pBackgrounds[1]->index = 2;
    current->m_pBackgrounds[1]->hspeed = 0.5f;
    current->m_enableViews = true;
    current->m_pViews[0]->visible = true;
    current->m_pViews[0]->viewX = 64.0f;
    current->m_pViews[0]->portW = 320;

    RoomTile tile;
    tile.background = 1;
    tile.width = tile.height = 16;
    for (int k = 0; k < 3; ++k) {
        tile.x = 16.0f * float(k);
        tile.depth = 1000.0f - float(k);
        current->AddTile(tile);
    }

    CLayer* back = Layer_Create(current, 100, "Back");
    auto* bg = static_cast<CLayerBackgroundElement*>(LayerElement_NewFromPool(eLayerElementType_Background));
    bg->m_pBackground = LayerBackground_New();
    bg->m_pBackground->visible = true;
    bg->m_pBackground->spriteIndex = 3;
    bg->m_pBackground->xscale = bg->m_pBackground->yscale = 2.0f;
    bg->m_pBackground->blend = 0xFFFFFF;
    bg->m_pBackground->alpha = 0.75f;
    Layer_AddElement(current, back, bg, true);

    CLayer* tiles = Layer_Create(current, 50, "Tiles");
    tiles->m_xoffset = 8.0f;
    tiles->m_vspeed = -0.5f;
    tiles->m_beginScript = 2;
    auto* map = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
    map->m_tileset = 1;
    map->m_width = 3;
    map->m_height = 2;
    map->m_pCells = Tilemap_AllocCells(3, 2);
    map->m_cellsOwned = true;
    // The cells hold 0, 5, 10, 15, 20 and 25, and the fifth also has high bits set, 0x30000014 in
    // all, so a copy that drops the upper bits gives a different text.
    for (int c = 0; c < 6; ++c)
        map->m_pCells[c] = uint32_t(c * 5) | (c == 4 ? 0x30000000u : 0u);
    map->m_mask = 0x7FFFFF00;
    // Borrows the layer's name instead of copying it, so the pointer is good only while the layer
    // keeps that name.
    map->m_pName = tiles->m_pName;
    Layer_AddElement(current, tiles, map, true);

    // Tiles made first: linking puts the newest element first, so the sprites
    // lead, which is the order a load restores kinds in.
    CLayer* assets = Layer_Create(current, 0, "Assets");
    // The finished list shows sprites 10 and 9, then the tiles with sprites 6 and 5, the reverse
    // of the order of making.
    for (int k = 0; k < 2; ++k) {
        auto* t = static_cast<CLayerTileElement*>(LayerElement_NewFromPool(eLayerElementType_Tile));
        t->m_visible = true;
        t->m_spriteIndex = 5 + k;
        t->m_x = 10.0f * float(k);
        t->m_width = t->m_height = 8;
        t->m_reserved = 0.25f;
        t->m_left = 4 * k;
        Layer_AddElement(current, assets, t, true);
    }
    for (int k = 0; k < 2; ++k) {
        auto* s = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
        s->m_spriteIndex = 9 + k;
        s->m_angle = 30.0f * float(k);
        s->m_x = 100.0f + float(k);
        // The value is past the largest int32_t, and the cast makes it -16711936.
        s->m_blend = int32_t(0xFF00FF00u);
        Layer_AddElement(current, assets, s, true);
    }

    CLayer* things = Layer_Create(current, -10, "Things");
    // Three more than asked for, so even 0 leaves the room a head to mark persistent and a tail to
    // deactivate. Even k takes the first object and odd k the second; instance 3 stands at (30,
    // 15).
    for (int k = 0; k < activeInstances + 3; ++k) {
        CInstance* i = current->CreateInstanceOnLayer(float(10 * k), float(5 * k), things, k % 2 ? other : thing);
        Dress(i, k);
    }
    // One persistent instance, and two deactivated ones (one on a dynamic layer of its own).
    current->m_Active.head->m_flags |= INSTANCE_PERSISTENT;
    CInstance* deep = current->CreateInstanceAtDepth(1.0f, 2.0f, other, 300);
    Dress(deep, 99);
    for (CInstance* i : {deep, current->m_Active.tail})
        i->SetDeactivated(true);
    // Carries out the deactivations marked above, so that the room's two lists are settled before
    // the scene is used.
    current->ProcessActivations();

    kept->m_pCaption = Text_Copy("Kept room");
    kept->m_persistent = true;
    CLayer* keptLayer = Layer_Create(kept, 5, "Kept");
    auto* keptSprite = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
    keptSprite->m_spriteIndex = 1;
    Layer_AddElement(kept, keptLayer, keptSprite, false);
    // Made by hand and not through the room, so its layer id and its place in the active list are
    // set here as well. The id lies 900 above the starting number set earlier, which keeps it
    // clear of the ids of a small scene.
    auto* resting = new CInstance(50.0f, 60.0f, 100900, thing, false);
    Dress(resting, 7);
    resting->m_layerId = keptLayer->m_id;
    kept->m_Active.InsertByDepth(resting);
}

// Lets go of users before what they use: the rooms with their instances, then the global object,
// then the object and variable tables. Without a Build before it, it returns at once, so a second
// call does nothing.
void SaveScene::Destroy()
{
    if (!m_built) return;
    m_built = false;
    Game_ResetSaveState();
    // No room may be current while the rooms are deleted, or Run_Room would point at freed memory.
    Run_SetCurrentRoom(nullptr);
    for (CRoom* room : Run_Rooms.stored)
        delete room;
    Run_Rooms = RunRoomState{};
    InstanceIdTable_Clear(1);
    Instance_State.changeDepth.Clear();
    Instance_State.activateDeactivate.Clear();
    Layer_DeleteScriptInstance();
    if (g_pGlobal != nullptr) {
        // Taken out of the remembered set and the object table before the delete, so that neither
        // is left holding a pointer to it.
        GC_RememberedSet_Remove(GC_GENERATIONS - 1, g_pGlobal);
        ObjectTable_Remove(g_pGlobal);
        delete g_pGlobal;
        GlobalObject_Clear();
    }
    g_GlobalVariableCount = 0;
    Object_Shutdown();
    Variable_FreeTables();
    Code_Variable_Free();
    g_GameState = GameStateValues{};
    VirtualKey_State.slots.clear();
    Run_Counters = RunCounters{};
    NewRoomCode = kRoomChangeNone;
    Error_Reset();
}

// Prints the shared state in a fixed order, so equal states give equal texts. It changes nothing
// itself except for bringing stale bounding boxes up to date.
std::string SaveScene::Describe()
{
    std::ostringstream out;
    // Nine significant digits are enough to tell any two different floats apart; the stream's
    // usual six would hide small changes.
    out.precision(9);
    out << "game " << g_GameInfo.gameId << " room " << Run_Rooms.index << " change " << NewRoomCode << " transition "
        << g_GameState.transitionKind << " score " << g_GameState.score << " " << g_GameState.showScore << " "
        << g_GameState.scoreCaptionChanged << " '" << g_GameState.captionScore << "' lives " << g_GameState.lives << " "
        << g_GameState.showLives << " '" << g_GameState.captionLives << "' health " << g_GameState.health << " "
        << g_GameState.showHealth << " '" << g_GameState.captionHealth << "' cursor " << g_GameState.cursorSprite
        << " frames " << Run_Counters.frameCounter << " draw " << g_GameState.drawingEnabled << "\n";
    out << "globals";
    for (int i = 0; g_pGlobal != nullptr && i < g_GlobalVariableCount; ++i)
        out << " [" << ValueText(g_pGlobal->GetSlotPtr(i)) << "]";
    out << " flags " << Variable_GlobalFlagCount() << "\n";
    out << "ids " << Room_GetLastInstanceId() << " " << Room_GetLastTileId() << " table " << InstanceIdTable_Count()
        << " current " << (Run_Room != nullptr) << "\n";
    // Indexes with no object are passed over. The count shows whether the instances are still
    // linked to their objects, apart from the rooms' own lists.
    for (int k = 0; k < Object_Count(); ++k)
        if (CObject* o = Object_Get(k)) out << "object " << k << " instances " << o->m_instances.count << "\n";
    for (size_t s = 0; s < Run_Rooms.stored.size(); ++s) {
        CRoom* r = Run_Rooms.stored[s];
        out << "slot " << s << (r == Run_Room ? " current" : "") << "\n";
        if (r != nullptr) DescribeRoom(out, r);
    }
    out << "virtual keys " << VirtualKey_State.slots.size();
    // Only slots with bit 0 set are listed, as Build sets it for slot 3; the others are covered by
    // the table size printed before them.
    for (const VirtualKeySlot& k : VirtualKey_State.slots)
        if ((k.flags & 1) != 0) out << " [" << k.index << " " << k.key << " " << k.right << "]";
    out << "\n";
    return out.str();
}
