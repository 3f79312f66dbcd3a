// Layers, layer elements, their pools and id maps, and binding instances.
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "RoomsFixture.h"
#include "Run/TimingSource.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Debug console text since the test began. Nothing takes it out during a test, so it is searched
// for a message and not compared whole.
std::string g_debugText;
void Tap(const tagIConsole* console, const char* text, void*)
{
    // Other consoles are ignored, so a message found in the text is known to come from the debug
    // console.
    if (console == g_pDebugConsole) g_debugText += text;
}

// Gives each test an empty room that is passed to the layer functions by hand. It is not made the
// running room, so a test that needs Run_Room sets that itself.
class LayerTest : public RoomsTest
{
protected:
    void SetUp() override
    {
        RoomsTest::SetUp();
        room = new CRoom();
        g_debugText.clear();
        Console_SetTap(Tap, nullptr);
    }
    void TearDown() override
    {
        // The teardown runs in the reverse order of SetUp: the tap goes first, then the room's
        // contents and the room, and the base fixture last, so the room is cleared while the base
        // set-up still stands.
        Console_SetTap(nullptr, nullptr);
        room->Clear();
        delete room;
        RoomsTest::TearDown();
    }
    // Follows the forward links from the head, so it shows the real order of the list. It says
    // nothing about the tail pointer, which needs its own check.
    std::vector<int> Depths() const
    {
        std::vector<int> d;
        for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
            d.push_back(l->m_depth);
        return d;
    }
    // Makes an instance the room and the id table both know, but puts it on no layer. Joining a
    // layer is what the tests examine, so they do that themselves.
    CInstance* NewInstance(int id, float depth)
    {
        auto* i = new CInstance(0.0f, 0.0f, id, 0, false);
        // The depth is set before the insertion, because the active list is placed by it.
        i->m_depth = depth;
        room->m_Active.InsertByDepth(i);
        InstanceIdTable_Insert(id, i);
        return i;
    }
    CRoom* room = nullptr;
};

}  // namespace

// This is a plain TEST without the fixture, so no fixture set-up runs just before it that could
// have filled the pools.
TEST(LayerPools, ReadyBeforeAnyDataBringsLayers)
{
    // No room has been loaded in this process: the pools are already filled.
    EXPECT_TRUE(Layer_PoolsInitialised());
    // The counts are lower bounds, since other tests in the same process may already have made the
    // pools grow.
    EXPECT_GE(Layer_PoolFreeCount(0), 32);
    EXPECT_GE(Layer_PoolFreeCount(eLayerElementType_Instance), 256);
    EXPECT_GE(Layer_PoolFreeCount(eLayerElementType_Tile), 1024);
    EXPECT_GE(Layer_PoolFreeCount(8), 32);
    CRoom room;
    CLayer* layer = Layer_Create(&room, 10, "made early");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(Layer_FindById(&room, layer->m_id), layer);
}

// Records are made as they are handed out: from the block in use, from what
// was left of it when a reservation added a block, and from the new block.
TEST(LayerPools, RecordsHandedOutAreFreshAndDistinctWhicheverBlockTheyComeFrom)
{
    const int type = eLayerElementType_Instance;
    // Taking one record first makes sure the block in use is already partly handed out when the
    // reservation comes.
    std::vector<CLayerElement*> taken{LayerElement_NewFromPool(type)};
    // Forty more than are free, so the records at hand can't satisfy the reservation and the pool
    // has to add a block while some of the old one is still unused.
    const int reserve = Layer_PoolFreeCount(type) + 40;
    LayerElement_ReserveInstanceElements(reserve);
    // With ten more than the reserved number, the loop uses up what was left of the old block and
    // all that the reservation promised, and then goes on past it.
    for (int i = 0; i < reserve + 10; ++i)
        taken.push_back(LayerElement_NewFromPool(type));
    // Sorting puts equal pointers next to each other, so adjacent_find detects a record given out
    // twice. A copy is sorted, and taken keeps the order of handing out.
    std::vector<CLayerElement*> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a record handed out twice";
    // A fresh record belongs to no layer and has no id yet. Its links and instance are null, so
    // code that adds it need not clear anything first.
    for (CLayerElement* e : taken) {
        const auto* ie = static_cast<CLayerInstanceElement*>(e);
        ASSERT_EQ(e->m_type, type);
        EXPECT_EQ(e->m_id, -1);
        EXPECT_EQ(e->m_pLayer, nullptr);
        EXPECT_EQ(e->m_pNext, nullptr);
        EXPECT_FALSE(e->m_bRuntimeDataInitialised);
        EXPECT_EQ(ie->m_instanceID, -1);
        EXPECT_EQ(ie->m_pInstance, nullptr);
    }
    for (CLayerElement* e : taken)
        LayerElement_ReturnToPool(e);
}

TEST(LayerPools, GrowByDoublingWhenEmpty)
{
    const int free = Layer_PoolFreeCount(eLayerElementType_ParticleSystem);
    std::vector<CLayerElement*> taken;
    // One record more than are free: the last take finds the pool empty and forces it to grow.
    // Since growing adds more than the one record needed, some must be free afterwards.
    for (int i = 0; i < free + 1; ++i)
        taken.push_back(LayerElement_NewFromPool(eLayerElementType_ParticleSystem));
    EXPECT_GT(Layer_PoolFreeCount(eLayerElementType_ParticleSystem), 0);
    for (CLayerElement* e : taken) {
        // The field is given a value other than its default before the record goes back. Without
        // this, the later check for -1 would pass even if a reused record kept its old contents.
        static_cast<CLayerParticleElement*>(e)->m_systemIndex = 5;
        LayerElement_ReturnToPool(e);
    }
    // A record comes back with its kind's defaults.
    auto* again = static_cast<CLayerParticleElement*>(LayerElement_NewFromPool(eLayerElementType_ParticleSystem));
    EXPECT_EQ(again->m_systemIndex, -1);
    EXPECT_EQ(again->m_id, -1);
    LayerElement_ReturnToPool(again);

    // Doubling stops at blocks of 1,024 records: a room of thousands of
    // instances leaves fewer than that unused.
    std::vector<CLayerElement*> instances;
    // The highest free count seen after a take. It is sampled on every step because the count
    // peaks just after a block is added and then falls. With doubling that never stopped, 9,000
    // records would call for blocks far longer than 1,024, and the peak would show it.
    int most = 0;
    for (int i = 0; i < 9000; ++i) {
        instances.push_back(LayerElement_NewFromPool(eLayerElementType_Instance));
        most = std::max(most, Layer_PoolFreeCount(eLayerElementType_Instance));
    }
    EXPECT_LE(most, 1024);
    for (CLayerElement* e : instances)
        LayerElement_ReturnToPool(e);
}

TEST_F(LayerTest, LayersStayInIncreasingDepthWithEqualDepthsInCreationOrder)
{
    CLayer* a = Layer_Create(room, 100, "a");
    CLayer* b = Layer_Create(room, 100, "b");
    Layer_Create(room, 50, "front");
    Layer_Create(room, 150, "back");
    // The fourth argument-free walk sees depth order, not creation order: 50 was made third and
    // comes first. The two layers at 100 keep a before b because a new layer goes behind those of
    // equal depth.
    EXPECT_EQ(Depths(), (std::vector<int>{50, 100, 100, 150}));
    EXPECT_EQ(a->m_pNext, b);
    EXPECT_EQ(Layer_FindByName(room, "B"), b);
    // A null name is allowed and matches nothing.
    EXPECT_EQ(Layer_FindByName(room, nullptr), nullptr);
    // Of two layers at the same depth, the first in the list is found. With true as the last
    // argument, just dynamic layers qualify, and there are none here. Depth 75 lies between two
    // layers and finds neither, as the match is exact.
    EXPECT_EQ(Layer_FindByDepth(room, 100, false), a);
    EXPECT_EQ(Layer_FindByDepth(room, 100, true), nullptr);
    EXPECT_EQ(Layer_FindByDepth(room, 75, false), nullptr);
}

TEST_F(LayerTest, RuntimeLayerIdsFollowTheHighestIdOfTheData)
{
    datawin::Room r = NamedRoom("ids");
    datawin::RoomLayer l;
    l.name = "Data";
    l.id = 17;
    r.layers = {l};
    ASSERT_TRUE(LoadRooms({r}));
    // The data used id 17, so 18 is the least this may be. It can be higher, because the counter
    // is shared and earlier tests may have moved it on. The later ids are therefore compared with
    // this one.
    const int first = Layer_Create(room, 0, "x")->m_id;
    const int second = Layer_CreateDynamic(room, 0)->m_id;
    EXPECT_GE(first, 18);
    EXPECT_EQ(second, first + 1);
    // Another room does not restart the count.
    CRoom other;
    // The counter is shared by all rooms and by both ways of making a layer, so this id follows
    // the dynamic layer's. A null name is accepted.
    EXPECT_EQ(Layer_Create(&other, 0, nullptr)->m_id, second + 1);
}

TEST_F(LayerTest, AddElementAtDepthMakesADynamicLayerOnlyWhenAsked)
{
    CLayerElement* e = LayerElement_NewFromPool(eLayerElementType_Sprite);
    // With the last argument false and no layer at depth 40, nothing is made and -1 comes back.
    // The element stays with the caller, so the same one can be offered again.
    EXPECT_EQ(Layer_AddElementAtDepth(room, 40, e, false, false), -1);
    // The value returned is the id of the element, not of the layer. The layer is obtained through
    // the lookup's third argument.
    const int id = Layer_AddElementAtDepth(room, 40, e, false, true);
    ASSERT_GE(id, 0);
    CLayer* layer = nullptr;
    EXPECT_EQ(Layer_FindElementById(room, id, &layer), e);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->m_dynamic);
    EXPECT_EQ(layer->m_depth, 40);
    // Removing the last element of a dynamic layer by id takes the layer too.
    Layer_RemoveElementById(room, id, true, false);
    EXPECT_EQ(Layer_FindElementById(room, id, nullptr), nullptr);
    // The element lookup would fail even if an empty layer remained, so the layer count is what
    // shows that the layer went as well.
    EXPECT_EQ(room->m_layerCount, 0);
}

TEST_F(LayerTest, InstancesBindToLayersAndDynamicLayersGoWithTheirLastInstance)
{
    CInstance* a = NewInstance(100001, 50.0f);
    // The layer is chosen by the instance's depth. None exists at 50, so a dynamic one is made
    // there.
    Layer_AddInstance(room, a);
    EXPECT_NE(a->m_flags & INSTANCE_ON_LAYER, 0u);
    CLayer* dyn = Layer_FindById(room, a->m_layerId);
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->m_dynamic);
    EXPECT_EQ(dyn->m_depth, 50);
    EXPECT_EQ(Layer_FindLayerOfInstance(room, 100001), dyn->m_id);

    // A second layer refuses an instance already on one.
    CLayer* named = Layer_Create(room, 10, "named");
    // The call is refused without moving the instance. It has to leave its present layer first,
    // which is what the removal below does.
    Layer_AddInstanceToLayer(room, named, a);
    EXPECT_EQ(a->m_layerId, dyn->m_id);

    Layer_RemoveInstance(room, a);
    EXPECT_EQ(a->m_flags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(a->m_layerId, -1);
    EXPECT_EQ(Layer_FindById(room, dyn->m_id), nullptr);

    // A layer that is not dynamic stays when its last instance leaves.
    Layer_AddInstanceToLayer(room, named, a);
    EXPECT_EQ(a->m_layerId, named->m_id);
    // Joining a layer gives the instance the layer's depth: it was at 50 and is now at 10.
    EXPECT_FLOAT_EQ(a->m_depth, 10.0f);
    Layer_RemoveInstance(room, a);
    EXPECT_EQ(Layer_FindById(room, named->m_id), named);

    // Removing through a layer that does not hold the instance changes nothing.
    Layer_AddInstanceToLayer(room, named, a);
    CLayer* other = Layer_Create(room, 20, "other");
    // The layer named in the call is not the one holding the instance. The binding stays as it
    // was, and the mismatch is reported on the debug console.
    Layer_RemoveInstanceFromLayer(room, other, a);
    EXPECT_EQ(a->m_layerId, named->m_id);
    EXPECT_NE(g_debugText.find("Layer system integrity compromised, instance 100001 not on layer"), std::string::npos);
}

TEST_F(LayerTest, DepthChangesMoveMergeOrRehomeTheInstance)
{
    CInstance* a = NewInstance(100001, 100.0f);
    Layer_AddInstance(room, a);
    const int layerA = a->m_layerId;
    // Alone on its dynamic layer and a small step: the layer moves.
    a->m_depth = 110.0f;
    // The caller changes the depth first and then reports it. For this step of 10, the layer
    // itself goes from 100 to 110 and keeps its id, so nothing has to be rebound.
    Layer_InstanceDepthChanged(room, a);
    EXPECT_EQ(a->m_layerId, layerA);
    EXPECT_EQ(Layer_FindById(room, layerA)->m_depth, 110);

    // Moving deeper onto an existing dynamic layer of that depth: the two merge.
    CInstance* b = NewInstance(100002, 95.0f);
    // No layer is at 95, so b gets a dynamic layer of its own. Its step to 110 lands on the depth
    // that layerA moved to above, which leads to the merge.
    Layer_AddInstance(room, b);
    const int layerB = b->m_layerId;
    ASSERT_NE(layerB, layerA);
    b->m_depth = 110.0f;
    Layer_InstanceDepthChanged(room, b);
    EXPECT_EQ(Layer_FindById(room, layerB), nullptr);
    EXPECT_EQ(b->m_layerId, layerA);
    EXPECT_EQ(Layer_FindById(room, layerA)->m_elementCount, 2);

    // A large step takes the instance to a dynamic layer at the new depth.
    a->m_depth = 140.0f;
    // The layer is shared with b by now, and a goes 30 deeper alone. The old layer stays at 110
    // for b, which is why the depths at the end are 110 and 140.
    Layer_InstanceDepthChanged(room, a);
    CLayer* now = Layer_FindById(room, a->m_layerId);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->m_depth, 140);
    EXPECT_NE(now->m_id, layerA);
    EXPECT_EQ(Depths(), (std::vector<int>{110, 140}));
}

TEST_F(LayerTest, SetDepthKeepsTheListSorted)
{
    CLayer* a = Layer_Create(room, 10, "a");
    CLayer* b = Layer_Create(room, 20, "b");
    CLayer* c = Layer_Create(room, 30, "c");
    // The list is a, b, c at 10, 20, 30. Moving c to 5 makes it the head, moving it to 20 puts it
    // behind b, and moving a to 99 makes a the tail. With false as the last argument, b and c stay
    // separate layers at the same depth.
    Layer_SetDepth(room, c, 5, false);
    EXPECT_EQ(room->m_pLayersHead, c);
    Layer_SetDepth(room, c, 20, false);  // after the layer of equal depth
    EXPECT_EQ(b->m_pNext, c);
    Layer_SetDepth(room, a, 99, false);
    EXPECT_EQ(room->m_pLayersTail, a);
    EXPECT_EQ(Depths(), (std::vector<int>{20, 20, 99}));
}

TEST_F(LayerTest, DeactivatedInstanceElementsStayAtTheTail)
{
    CLayer* layer = Layer_Create(room, 0, "mixed");
    CInstance* a = NewInstance(100001, 0.0f);
    CInstance* b = NewInstance(100002, 0.0f);
    Layer_AddInstanceToLayer(room, layer, a);
    Layer_AddInstanceToLayer(room, layer, b);
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
    // Speed type 1 counts in frames per update, so one update adds the 0.5 as it is.
    sprite->m_speedType = 1;
    sprite->m_imageSpeed = 0.5f;
    Layer_AddElement(room, layer, sprite, false);
    a->m_flags |= INSTANCE_DEACTIVATED;
    // The flag is set by hand, and this call then moves the element to suit it. The order goes
    // from a, b, sprite to b, sprite, a.
    Layer_UpdateInstanceElement(room, a);
    // Order: the active instance, the sprite, then the deactivated instance.
    ASSERT_EQ(layer->m_elementCount, 3);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->m_pElementsHead)->m_pInstance, b);
    EXPECT_EQ(layer->m_pElementsHead->m_pNext, sprite);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->m_pElementsTail)->m_pInstance, a);
    // The per-frame walk still reaches the sprite.
    room->UpdateLayers(60.0);
    EXPECT_FLOAT_EQ(sprite->m_imageIndex, 0.5f);
    a->m_flags &= ~INSTANCE_DEACTIVATED;
    Layer_UpdateInstanceElement(room, a);
    // Once active again, the element returns to the head of the list, in front of the instance
    // that stayed active.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->m_pElementsHead)->m_pInstance, a);
}

TEST_F(LayerTest, ElementsThatAdvanceAreCountedThroughMovesAndMerges)
{
    // The different depths, 110 and 95, put the two instances on separate dynamic layers, which
    // the test needs for the merge later.
    CInstance* a = NewInstance(100001, 110.0f);
    CInstance* b = NewInstance(100002, 95.0f);
    Layer_AddInstance(room, a);
    Layer_AddInstance(room, b);
    CLayer* layerA = Layer_FindById(room, a->m_layerId);
    CLayer* layerB = Layer_FindById(room, b->m_layerId);
    ASSERT_NE(layerA, layerB);
    // An instance element does not count as one that advances, so a layer holding instances alone
    // has a count of 0.
    EXPECT_EQ(layerA->m_animatedElementCount, 0);
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
    sprite->m_speedType = 1;
    sprite->m_imageSpeed = 0.25f;
    Layer_AddElement(room, layerB, sprite, false);
    EXPECT_EQ(layerB->m_animatedElementCount, 1);
    room->UpdateLayers(60.0);
    EXPECT_FLOAT_EQ(sprite->m_imageIndex, 0.25f);

    // Merged into the other dynamic layer, the sprite still advances there.
    Layer_SetDepth(room, layerB, 110, true);
    ASSERT_EQ(sprite->m_pLayer, layerA);
    // The three are both instances and the sprite. The count of advancing elements has to move
    // with them, or the sprite would stand still on its new layer. Going from 0.25 to 0.5 shows
    // that it does not.
    EXPECT_EQ(layerA->m_elementCount, 3);
    EXPECT_EQ(layerA->m_animatedElementCount, 1);
    room->UpdateLayers(60.0);
    EXPECT_FLOAT_EQ(sprite->m_imageIndex, 0.5f);

    Layer_RemoveElement(room, layerA, sprite, false);
    EXPECT_EQ(layerA->m_elementCount, 2);
    // Taking the sprite off lowers both counts, so the layer no longer claims to have something to
    // advance.
    EXPECT_EQ(layerA->m_animatedElementCount, 0);
}

TEST_F(LayerTest, LayersScrollEveryFrame)
{
    CLayer* layer = Layer_Create(room, 0, "sky");
    layer->m_hspeed = 1.5f;
    layer->m_vspeed = -2.0f;
    // The speeds are added once per update and are not scaled by the 60 passed in: four updates
    // give 4 * 1.5 = 6 and 4 * -2 = -8.
    for (int i = 0; i < 4; ++i)
        room->UpdateLayers(60.0);
    EXPECT_FLOAT_EQ(layer->m_xoffset, 6.0f);
    EXPECT_FLOAT_EQ(layer->m_yoffset, -8.0f);
}

TEST_F(LayerTest, TilemapResizeKeepsTheOverlapAndRefusesHugeSizes)
{
    auto* map = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
    ASSERT_TRUE(Tilemap_Resize(map, 4, 3));
    // Each value tells its row and column: 10 * r + c + 1 makes row 1 read 11, 12, 13, 14.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            map->m_pCells[r * 4 + c] = static_cast<uint32_t>(10 * r + c + 1);
    ASSERT_TRUE(Tilemap_Resize(map, 2, 5));
    // The row length shrinks from 4 to 2, so cells must be moved row by row. Copying the block as
    // it stands would begin 1, 2, 3, 4. The two added rows are filled with zeros.
    const uint32_t expected[] = {1, 2, 11, 12, 21, 22, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(map->m_pCells[i], expected[i]) << i;
    // A size of zero is raised to one cell in each direction, not refused.
    ASSERT_TRUE(Tilemap_Resize(map, 0, 0));
    EXPECT_EQ(map->m_width, 1);
    EXPECT_EQ(map->m_height, 1);
    // Sizes whose product overflows 32 bits, or is simply too large, change nothing.
    EXPECT_FALSE(Tilemap_Resize(map, 65536, 65536));
    EXPECT_FALSE(Tilemap_Resize(map, 0x7FFFFFFF, 2));
    EXPECT_EQ(map->m_width, 1);
    // The allocation function does not raise small sizes as the resize does: zero, negative and
    // huge sizes all give null. The width is passed in 64 bits, so 2^40 arrives whole.
    EXPECT_EQ(Tilemap_AllocCells(0, 5), nullptr);
    EXPECT_EQ(Tilemap_AllocCells(-3, 5), nullptr);
    EXPECT_EQ(Tilemap_AllocCells(int64_t(1) << 40, 1), nullptr);
    // Putting the element on a layer hands it to the room, whose clearing in TearDown then
    // disposes of it.
    Layer_AddElement(room, Layer_Create(room, 0, "tiles"), map, false);
}

TEST_F(LayerTest, LayersFromTheDataAndTheirWorkingCopies)
{
    datawin::Room r = NamedRoom("layers");
    r.instances = {{0, 0, 0, 100005}, {0, 0, 0, 100006}};
    datawin::RoomLayer bg;
    bg.name = "Background";
    bg.id = 4;
    bg.kind = datawin::kLayerBackground;
    bg.depth = 400;
    bg.bgColour = 0x80FF0000;
    bg.bgSprite = 3;
    datawin::RoomLayer inst;
    inst.name = "Instances";
    inst.id = 2;
    inst.depth = 100;
    inst.instances = {100005, 100006};
    datawin::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 3;
    assets.kind = datawin::kLayerAssets;
    assets.depth = 200;
    // One tile and, below it, one sprite, so this single layer must come out with two elements of
    // different kinds.
    assets.assetTiles = {datawin::RoomTileRecord{8, 9, 6, 1, 2, 16, 16}};
    datawin::LayerSprite s;
    s.name = "spr";
    s.sprite = 2;
    s.x = 5;
    s.colour = 0x40FFFFFF;
    assets.sprites = {s};
    datawin::RoomLayer tiles;
    tiles.name = "Tiles";
    tiles.id = 1;
    tiles.kind = datawin::kLayerTiles;
    tiles.depth = 300;
    tiles.tileset = 0;
    tiles.tilesWide = 3;
    tiles.tilesHigh = 2;
    tiles.cells = {1, 2, 3, 4, 5, 6};
    // The layers are given out of depth order, at 400, 100, 200, 300. Loading sorts them, which
    // makes the ids read 2, 3, 1, 4 in the list.
    r.layers = {bg, inst, assets, tiles};
    ASSERT_TRUE(LoadRooms({r}));

    CRoom* master = Room_Get(0);
    ASSERT_EQ(master->m_layerCount, 4);
    std::vector<int> ids;
    for (CLayer* l = master->m_pLayersHead; l != nullptr; l = l->m_pNext)
        ids.push_back(l->m_id);
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 1, 4}));
    auto* bgElem = static_cast<CLayerBackgroundElement*>(Layer_FindById(master, 4)->m_pElementsHead);
    ASSERT_EQ(bgElem->m_type, eLayerElementType_Background);
    // The colour 0x80FF0000 is split: the low 24 bits become the blend, 0xFF0000, and the top
    // byte, 0x80 or 128, becomes the alpha as 128 / 255.
    EXPECT_EQ(bgElem->m_pBackground->blend, 0xFF0000);
    EXPECT_NEAR(bgElem->m_pBackground->alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_FALSE(bgElem->m_pBackground->stretch);
    EXPECT_EQ(Layer_FindById(master, 2)->m_elementCount, 2);
    CLayer* assetLayer = Layer_FindById(master, 3);
    ASSERT_EQ(assetLayer->m_elementCount, 2);
    CLayerElement* map = Layer_FindById(master, 1)->m_pElementsHead;
    ASSERT_EQ(map->m_type, eLayerElementType_Tilemap);
    auto* masterMap = static_cast<CLayerTilemapElement*>(map);
    EXPECT_EQ(masterMap->m_width, 3);
    // The map is 3 x 2, so cell 5 is the last one and holds the last value given.
    EXPECT_EQ(masterMap->m_pCells[5], 6u);

    // Room start: a working copy with the same layer and element ids.
    Run_Room = new CRoom();
    Run_Room->CopyFrom(master, false, true);
    CLayer* copyInst = Layer_FindById(Run_Room, 2);
    ASSERT_NE(copyInst, nullptr);
    CInstance* i5 = InstanceIdTable_Find(100005);
    CInstance* i6 = InstanceIdTable_Find(100006);
    ASSERT_NE(i5, nullptr);
    ASSERT_NE(i6, nullptr);
    // The layer's elements name their instances by id, and after the copy both instances carry the
    // layer's id.
    EXPECT_EQ(i5->m_layerId, 2);
    EXPECT_EQ(i6->m_layerId, 2);
    auto* copyMap = static_cast<CLayerTilemapElement*>(Layer_FindById(Run_Room, 1)->m_pElementsHead);
    EXPECT_EQ(copyMap->m_id, masterMap->m_id);
    // The copy has cells of its own. If it shared them with the master room, tiles changed during
    // play would still be changed when the room is entered again.
    copyMap->m_pCells[0] = 99;
    EXPECT_EQ(masterMap->m_pCells[0], 1u);

    // An instance made by code lands on a dynamic layer at its depth.
    CInstance* extra = Run_Room->CreateInstanceAtDepth(0, 0, 0, 50);
    // The instance was made without a layer being named. Binding gives it one, and since no layer
    // lies at depth 50, a dynamic layer is made there.
    Room_BindLayerElements(Run_Room);
    CLayer* dyn = Layer_FindById(Run_Room, extra->m_layerId);
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->m_dynamic);
    EXPECT_EQ(dyn->m_depth, 50);

    // Room end: every element lets its instance go.
    Room_ResetLayerElements(Run_Room);
    EXPECT_EQ(i5->m_flags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(i5->m_layerId, -1);
}

TEST_F(LayerTest, TileLayersWithBadSizesAreRefused)
{
    struct Case
    {
        int32_t wide, high;
        // The cell counts keep other checks from hiding the one meant. For -1 x 4 and 4 x -2 they
        // match the size without its sign, so the sign must be tested. 65536 x 65536 wraps to 0 in
        // 32 bits. The last case has a valid size, but 8 x 8 needs 64 cells and 10 are given.
        size_t cells;
    } cases[] = {{0, 4, 0}, {-1, 4, 4}, {4, -2, 8}, {65536, 65536, 4}, {0x7FFFFFFF, 0x7FFFFFFF, 4}, {8, 8, 10}};
    for (const Case& c : cases) {
        datawin::Room r = NamedRoom("tiles");
        datawin::RoomLayer tiles;
        tiles.kind = datawin::kLayerTiles;
        tiles.tilesWide = c.wide;
        tiles.tilesHigh = c.high;
        tiles.cells.assign(c.cells, 1);
        r.layers = {tiles};
        EXPECT_FALSE(LoadRooms({r})) << c.wide << " x " << c.high;
        // Frees whatever a refused load left in the room table, so the next case starts empty.
        Room_FreeAll();
    }
}

TEST_F(LayerTest, TilemapAnimationFollowsTheTileSet)
{
    datawin::Background set;
    set.name = "tiles";
    set.tilesetFormat = 2;
    set.framesPerTile = 4;
    set.tileCount = 2;
    set.frameTime = 100000;
    // Two tiles with four frames each need eight entries.
    set.tileTable = {0, 1, 2, 3, 4, 5, 6, 7};
    datawin::DataWin w;
    datawin::AddBackgrounds(w, {set});
    GameImage bgImage;
    bgImage.Build(w);
    ASSERT_TRUE(bgImage.Load("BGND", Background_LoadChunk));
    auto* map = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
    map->m_tileset = 0;
    Layer_AddElement(room, Layer_Create(room, 0, "t"), map, false);
    // At 20 updates a second one update lasts 50,000 microseconds. That is half of the frame time
    // of 100,000, so the position moves by 0.5.
    room->UpdateLayers(20.0);
    EXPECT_FLOAT_EQ(map->m_animationPosition, 0.5f);
    for (int i = 0; i < 7; ++i)
        room->UpdateLayers(20.0);
    EXPECT_NEAR(map->m_animationPosition, 0.0f, 1e-5);  // 8 x 0.5 wraps at 4
    // The tile set belongs to the global background table and not to the room, so it is freed
    // here.
    Background_FreeAll();
}

TEST_F(LayerTest, FrameUpdateAnimatesAtTheGameSpeed)
{
    // A sprite element playing 15 frames a second: one frame's update moves it
    // by 15 / the game speed, so a 30 fps game moves it twice as far per frame
    // as a 60 fps game.
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
    // Speed type 0 counts in frames per second, so the game speed matters here, unlike with type
    // 1, where the speed is added as it is.
    sprite->m_speedType = 0;
    sprite->m_imageSpeed = 15.0f;
    Layer_AddElement(room, Layer_Create(room, 0, "s"), sprite, false);
    // The game timer is global, so it is copied and put back at the end. The check in the loop is
    // an EXPECT, which carries on after a failure, so the restore is still reached.
    const CTimingSource saved = g_GameTimer;
    for (double fps : {30.0, 60.0, 15.0}) {
        SCOPED_TRACE(fps);
        g_GameTimer.SetFps(fps);
        sprite->m_imageIndex = 0.0f;
        // Without an argument the update takes the rate from g_GameTimer. The three rates give 15
        // / 30 = 0.5, 15 / 60 = 0.25 and 15 / 15 = 1.
        room->UpdateLayers();
        EXPECT_FLOAT_EQ(sprite->m_imageIndex, static_cast<float>(15.0 / fps));
    }
    g_GameTimer = saved;
}

TEST_F(LayerTest, DestroyingALayerRemovesEveryElement)
{
    CLayer* layer = Layer_Create(room, 0, "gone");
    // The id is kept because the layer must not be read once it is destroyed.
    const int layerId = layer->m_id;
    int ids[3];
    for (int& id : ids)
        id = Layer_AddElement(room, layer, LayerElement_NewFromPool(eLayerElementType_Tile), false);
    CInstance* a = NewInstance(100001, 0.0f);
    Layer_AddInstanceToLayer(room, layer, a);
    Layer_Destroy(room, layerId);
    EXPECT_EQ(Layer_FindById(room, layerId), nullptr);
    for (int id : ids)
        EXPECT_EQ(Layer_FindElementById(room, id, nullptr), nullptr);
    // The instance loses its place on the layer but lives on, which is why it can still be read
    // here.
    EXPECT_EQ(a->m_flags & INSTANCE_ON_LAYER, 0u);
    Layer_Destroy(room, layerId);  // a second destroy does nothing
    EXPECT_EQ(room->m_layerCount, 0);
}
