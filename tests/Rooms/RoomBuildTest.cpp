// Rooms of the data file made on first need: the ids kept at load, the running
// copy made straight from the record, and damage still found at load.
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "RoomsFixture.h"

#include <set>
#include <sstream>

namespace {

// A room with every kind of layer: instances, assets (a tile and a sprite), a
// tile map and a background, two of them at the same depth, and a legacy tile.
datawin::Room FullRoom(const std::string& name, int32_t firstId)
{
    datawin::Room r = NamedRoom(name);
    for (int k = 0; k < 3; ++k) {
        datawin::RoomInstance inst{10 * k, 20 * k, k == 2 ? -1 : 0, firstId + k};
        // The first with creation code only, the second with none, the last with both.
        if (k != 1) inst.creationCode = k;
        if (k == 2) inst.preCreateCode = 5;
        r.instances.push_back(inst);
    }
    datawin::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.depth = 0;
    instances.instances = {firstId, firstId + 1, firstId + 2};
    datawin::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 2;
    assets.kind = datawin::kLayerAssets;
    assets.depth = 0;
    assets.assetTiles = {datawin::RoomTileRecord{1, 2, 3, 0, 0, 16, 16, 0, 0, 1.0f, 1.0f, 0xFFFFFFFF}};
    datawin::LayerSprite sprite;
    sprite.name = "spr";
    sprite.sprite = 4;
    assets.sprites = {sprite};
    datawin::RoomLayer tiles;
    tiles.name = "Tiles";
    tiles.id = 3;
    tiles.kind = datawin::kLayerTiles;
    tiles.depth = 100;
    tiles.tilesWide = 2;
    tiles.tilesHigh = 2;
    tiles.cells = {1, 2, 3, 4};
    datawin::RoomLayer back;
    back.name = "Back";
    back.id = 4;
    back.kind = datawin::kLayerBackground;
    back.depth = 200;
    r.layers = {instances, assets, tiles, back};
    r.tiles = {datawin::RoomTileRecord{5, 6, 1, 0, 0, 16, 16, 100, 10000001, 1.0f, 1.0f, 0x40102030}};
    return r;
}

std::set<int> ElementIds(CRoom* room)
{
    std::set<int> ids;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext)
            ids.insert(e->m_id);
    return ids;
}

// Everything a running room starts with, in its order.
std::string Describe(CRoom* room)
{
    std::ostringstream out;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext) {
        out << "layer " << l->m_id << " " << l->m_depth << " " << l->m_pName << " " << l->m_elementCount << " "
            << l->m_animatedElementCount << " found=" << (Layer_FindById(room, l->m_id) == l) << ":";
        for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext) {
            out << " [" << e->m_type << " " << e->m_id << " "
                << (LayerElement_Name(e) != nullptr ? LayerElement_Name(e) : "-")
                << " found=" << (Layer_FindElementById(room, e->m_id, nullptr) == e);
            if (e->m_type == eLayerElementType_Instance)
                out << " inst=" << static_cast<CLayerInstanceElement*>(e)->m_instanceID;
            if (e->m_type == eLayerElementType_Tilemap) {
                auto* t = static_cast<CLayerTilemapElement*>(e);
                out << " owned=" << t->m_cellsOwned << " " << t->m_width << "x" << t->m_height << " cells=";
                for (int i = 0; i < t->m_width * t->m_height; ++i)
                    out << t->m_pCells[i] << ",";
            }
            out << "]";
        }
        out << "\n";
    }
    out << "start:";
    for (int k = 0; k < room->m_startInstanceCount; ++k) {
        CInstance* inst = InstanceIdTable_Find(room->m_pStartInstanceIds[k]);
        out << " " << room->m_pStartInstanceIds[k] << "@" << (inst != nullptr ? inst->m_layerId : -9);
    }
    out << "\ntiles: " << room->m_tileCount;
    for (int k = 0; k < room->TileCount(); ++k)
        out << " " << room->m_pTiles[k].id << "/" << room->m_pTiles[k].x;
    return out.str();
}

}  // namespace

TEST_F(RoomsTest, KeptIdsAreThoseOfTheLoadWhicheverRoomIsBuiltFirst)
{
    const int firstElement = Layer_NextElementId() + 1;
    const int firstSlot = Code_AddEntry(-1, 0) + 1;
    ASSERT_TRUE(LoadRooms({FullRoom("a", 100001), FullRoom("b", 100011)}));
    // Each room hands out seven element ids and a code slot for each code
    // field that names code (three of the six).
    EXPECT_EQ(Layer_NextElementId(), firstElement + 14);
    EXPECT_EQ(Code_AddEntry(-1, 0), firstSlot + 6);
    EXPECT_TRUE(Room_Peek(0)->BuildPending());
    EXPECT_TRUE(Room_Peek(1)->BuildPending());
    // Only what load reads is there before the room is built.
    EXPECT_EQ(Room_Peek(1)->m_layerCount, 0);
    EXPECT_EQ(Room_Peek(1)->StoredInstanceCount(), 3);
    EXPECT_EQ(Room_Peek(1)->StoredInstance(2)->id, 100013);

    CRoom* b = Room_Get(1);
    EXPECT_FALSE(b->BuildPending());
    EXPECT_TRUE(Room_Peek(0)->BuildPending());
    EXPECT_EQ(b->m_layerCount, 4);
    std::set<int> expected;
    for (int k = 7; k < 14; ++k)
        expected.insert(firstElement + k);
    EXPECT_EQ(ElementIds(b), expected);
    CRoom* a = Room_Get(0);
    expected.clear();
    for (int k = 0; k < 7; ++k)
        expected.insert(firstElement + k);
    EXPECT_EQ(ElementIds(a), expected);
    // Slots in record order; a field with no code keeps -1 and takes none.
    const int slots[3][2] = {{0, -1}, {-1, -1}, {1, 2}};
    for (int k = 0; k < 3; ++k) {
        for (int room = 0; room < 2; ++room) {
            const RoomInstanceData* d = (room == 0 ? a : b)->m_pStoredInstances->items[k];
            const int base = firstSlot + 3 * room;
            EXPECT_EQ(d->creationCode, slots[k][0] < 0 ? -1 : base + slots[k][0]) << room << "/" << k;
            EXPECT_EQ(d->preCreateCode, slots[k][1] < 0 ? -1 : base + slots[k][1]) << room << "/" << k;
        }
    }
    // Building again changes nothing; ids handed out later follow the kept ones.
    EXPECT_EQ(Room_Get(0), a);
    EXPECT_EQ(a->m_pStoredInstances->items[2]->creationCode, firstSlot + 1);
    EXPECT_EQ(Layer_NextElementId(), firstElement + 15);
}

TEST_F(RoomsTest, RunningCopyFromTheRecordIsTheCopyOfTheBuiltRoom)
{
    ASSERT_TRUE(LoadRooms({FullRoom("a", 100001)}));
    auto* fromRecord = new CRoom();
    ASSERT_TRUE(fromRecord->StartFromRecord(Room_Peek(0)));
    // The loaded room stays unbuilt: one copy of the per-instance structures.
    EXPECT_TRUE(Room_Peek(0)->BuildPending());
    const std::string started = Describe(fromRecord);
    // Painting the running copy's tile map leaves the data's cells as they were.
    for (CLayer* l = fromRecord->m_pLayersHead; l != nullptr; l = l->m_pNext)
        for (CLayerElement* e = l->m_pElementsHead; e != nullptr; e = e->m_pNext)
            if (e->m_type == eLayerElementType_Tilemap) static_cast<CLayerTilemapElement*>(e)->m_pCells[0] = 99;
    fromRecord->Clear();
    delete fromRecord;

    auto* copy = new CRoom();
    copy->CopyFrom(Room_Get(0), false, true);
    EXPECT_EQ(Describe(copy), started);
    EXPECT_NE(started.find("cells=1,2,3,4,"), std::string::npos) << started;
    EXPECT_NE(started.find("start: 100001@1 100002@1"), std::string::npos) << started;
    copy->Clear();
    delete copy;

    // A second start from the built room is the same again.
    auto* again = new CRoom();
    ASSERT_TRUE(again->StartFromRecord(Room_Get(0)));
    EXPECT_EQ(Describe(again), started);
    again->Clear();
    delete again;
}

// The art a room shows by its data: read from the record whether or not the
// room is built yet, from the layers of a room made at run time.
TEST_F(RoomsTest, DataArtIsTheRecordsSpritesAndBackgroundsOnce)
{
    datawin::Room r = FullRoom("a", 100001);
    r.layers[2].tileset = 2;
    r.layers[3].bgSprite = 7;
    r.layers[1].sprites.push_back(r.layers[1].sprites[0]);  // the same sprite twice
    r.backgrounds[1].visible = true;
    r.backgrounds[1].index = 5;
    r.backgrounds[2].index = 6;  // a slot not shown
    ASSERT_TRUE(LoadRooms({r}));
    const std::vector<int32_t> sprites{3, 4, 7}, backgrounds{2, 5};
    for (const bool built : {false, true}) {
        std::vector<int32_t> s, b;
        Room_DataArt(built ? Room_Get(0) : Room_Peek(0), s, b);
        EXPECT_EQ(s, sprites) << built;
        EXPECT_EQ(b, backgrounds) << built;
    }

    auto* made = new CRoom();
    for (CRoom* none : {static_cast<CRoom*>(nullptr), made}) {
        std::vector<int32_t> s, b;
        Room_DataArt(none, s, b);
        EXPECT_TRUE(s.empty() && b.empty());
    }
    CLayer* layer = Layer_Create(made, 0, "Made");
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
    sprite->m_spriteIndex = 9;
    Layer_AddElement(made, layer, sprite, false);
    auto* map = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
    map->m_tileset = 1;
    Layer_AddElement(made, layer, map, false);
    std::vector<int32_t> s{4}, b;
    Room_DataArt(made, s, b);
    EXPECT_EQ(s, (std::vector<int32_t>{4, 9}));  // appended
    EXPECT_EQ(b, (std::vector<int32_t>{1}));
    made->Clear();
    delete made;
}

// A room's own background and view slots go with Clear; one the built-in
// variables make again afterwards is the room's to free, by Clear or by
// deleting the room (the sanitizer build's leak check sees one left behind).
TEST_F(RoomsTest, SlotsMadeAgainAfterAClearAreFreedWithTheRoom)
{
    auto* room = new CRoom();
    room->m_pViews[2]->viewX = 5.0f;
    room->Clear();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(room->m_pViews[i], nullptr);
        EXPECT_EQ(room->m_pBackgrounds[i], nullptr);
    }
    room->m_pViews[2] = new RoomView();
    room->m_pBackgrounds[6] = new RoomBackground();
    EXPECT_EQ(room->m_pViews[2]->viewX, 0.0f);
    room->Clear();
    EXPECT_EQ(room->m_pViews[2], nullptr);
    EXPECT_EQ(room->m_pBackgrounds[6], nullptr);
    room->m_pBackgrounds[6] = new RoomBackground();
    delete room;
}

TEST_F(RoomsTest, DamageInARoomNeverEnteredStillFailsTheLoad)
{
    datawin::Room good = NamedRoom("good");
    datawin::Room r = FullRoom("bad", 100001);
    datawin::DataWin w;
    datawin::AddRooms(w, {good, r});
    image.Build(w);
    const uint32_t payload = image.PayloadOf("ROOM");
    const uint32_t roomAt = datawin::ReadU32(image.bytes, payload + 8);
    const uint32_t layers = datawin::ReadU32(image.bytes, roomAt + 0x58);
    const uint32_t tiles = datawin::ReadU32(image.bytes, roomAt + 0x34);
    const uint32_t tileMapLayer = datawin::ReadU32(image.bytes, layers + 4 + 2 * 4);
    const uint32_t assetLayer = datawin::ReadU32(image.bytes, layers + 4 + 1 * 4);
    const uint32_t spriteList = datawin::ReadU32(image.bytes, assetLayer + 0x28);
    const uint32_t sprite = datawin::ReadU32(image.bytes, spriteList + 4);
    struct Case
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {"layers list count too large", layers, 0x40000000},
        {"layer record outside the file", layers + 4, 0xFFFFFFF0},
        {"instance layer count too large", datawin::ReadU32(image.bytes, layers + 4) + 0x24, 0x40000000},
        {"tile map wider than its cells", tileMapLayer + 0x28, 5000},
        {"sprite name outside the file", sprite, 0x7FFFFFFF},
        {"legacy tile record outside the file", tiles + 4, 0xFFFFFF00},
    };
    const std::vector<uint8_t> bytes = image.bytes;
    for (const Case& c : cases) {
        image.bytes = bytes;
        datawin::WriteU32(image.bytes, c.offset, c.value);
        EXPECT_FALSE(image.Load("ROOM", Room_LoadChunk)) << c.what;
        Room_FreeAll();
    }
    image.bytes = bytes;
    EXPECT_TRUE(image.Load("ROOM", Room_LoadChunk));
}

// Records are checked whole at load: a record that ends the data loads when
// every field is there and is refused when its last field is cut off.
TEST_F(RoomsTest, RecordsAtTheEndOfTheDataAreCheckedToTheirLastField)
{
    datawin::DataWin w;
    datawin::AddRooms(w, {FullRoom("end", 100001)});
    image.Build(w);
    const std::vector<uint8_t> good = image.bytes;
    const uint32_t payload = image.PayloadOf("ROOM");
    const uint32_t roomAt = datawin::ReadU32(good, payload + 4);
    const uint32_t layers = datawin::ReadU32(good, roomAt + 0x58);
    const uint32_t backLayer = datawin::ReadU32(good, layers + 4 + 3 * 4);
    const uint32_t assetLayer = datawin::ReadU32(good, layers + 4 + 1 * 4);
    const uint32_t spriteList = datawin::ReadU32(good, assetLayer + 0x28);
    struct Case
    {
        const char* what;
        uint32_t reference;  // where the record's offset is kept
        uint32_t record;
        uint32_t bytes;  // the whole record
        int32_t kind;    // a kind written into the moved layer record, or -1
    } cases[] = {
        {"layer of no known kind", layers + 4 + 3 * 4, backLayer, 0x24, 0},
        {"background layer", layers + 4 + 3 * 4, backLayer, 0x4C, -1},
        {"asset sprite", spriteList + 4, datawin::ReadU32(good, spriteList + 4), 0x2C, -1},
    };
    for (const Case& c : cases) {
        for (uint32_t cut : {0u, 4u}) {
            image.bytes = good;
            image.bytes.resize((image.bytes.size() + 3) & ~size_t(3), 0);
            const uint32_t at = static_cast<uint32_t>(image.bytes.size());
            image.bytes.insert(image.bytes.end(), good.begin() + c.record, good.begin() + c.record + c.bytes - cut);
            if (c.kind >= 0) datawin::WriteU32(image.bytes, at + 0x08, static_cast<uint32_t>(c.kind));
            datawin::WriteU32(image.bytes, c.reference, at);
            EXPECT_EQ(image.Load("ROOM", Room_LoadChunk), cut == 0) << c.what << ", " << cut << " bytes short";
            Room_FreeAll();
        }
    }
}
