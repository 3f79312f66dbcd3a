// Loading ROOM records, the room table and the room order.
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Graphics/Graphics_Support.h"
#include "RoomsFixture.h"

#include <cstring>

// Builds ROOM chunks with the data writer, passes them to Room_LoadChunk through the fixture, and
// checks the CRoom objects the table then hands out. The first tests cover slots, flags, physics,
// stored records and reserved cameras. The next ones cover the room order, which is set directly
// or read from a header, without any ROOM chunk. The last ones add, duplicate and assign rooms and
// start working rooms with CopyFrom. Loaded rooms keep pointers into image.bytes, so the tests
// that patch those bytes call Room_FreeAll before they restore them.
TEST_F(RoomsTest, TableWithAnEmptySlot)
{
    datawin::Room empty;
    empty.empty = true;
    ASSERT_TRUE(LoadRooms({NamedRoom("rm_a"), empty, NamedRoom("rm_c")}));
    // The empty slot still counts and keeps its index, so rm_c stays at 2. An empty slot and an
    // index past the end behave alike by name: both give the "<undefined>" text, not null, while
    // Room_Get gives nullptr.
    EXPECT_EQ(Room_Count(), 3);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Get(1), nullptr);
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(2), "rm_c");
    EXPECT_STREQ(Room_GetName(7), "<undefined>");
    EXPECT_EQ(Room_Get(-1), nullptr);
    EXPECT_STREQ(Room_Get(0)->m_pCaption, "rm_a caption");
    // Names compare exactly, case included.
    EXPECT_EQ(Room_FindByName("rm_c"), 2);
    EXPECT_EQ(Room_FindByName("RM_C"), -1);
    EXPECT_EQ(Room_FindByName(nullptr), -1);
}

TEST_F(RoomsTest, FlagsSelectViewsDisplayBufferAndLayers)
{
    datawin::Room a = NamedRoom("a");  // 0x00020001
    a.enableViews = true;
    // The layer level sits in the upper half of the flags word: 2 gives 0x00020000, and the views
    // bit adds 1. For b, level 1 gives 0x00010000, views add 1 and keepDisplayBuffer adds 4, which
    // makes 0x00010005.
    a.layerLevel = 2;
    datawin::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 3;
    a.layers = {layer};
    datawin::Room b = NamedRoom("b");  // 0x00010005: the layers list is ignored
    b.enableViews = true;
    b.keepDisplayBuffer = true;
    b.layerLevel = 1;
    b.layers = {layer};
    ASSERT_TRUE(LoadRooms({a, b}));
    CRoom* ra = Room_Get(0);
    CRoom* rb = Room_Get(1);
    EXPECT_TRUE(ra->m_enableViews);
    // The loaded field has the opposite sense of the written one: keepDisplayBuffer left unset
    // loads as clear = true, and b, which sets it, loads as false.
    EXPECT_TRUE(ra->m_clearDisplayBuffer);
    EXPECT_EQ(ra->m_layerCount, 1);
    EXPECT_TRUE(rb->m_enableViews);
    EXPECT_FALSE(rb->m_clearDisplayBuffer);
    // Both rooms carry the same layer in their data, so the difference between 1 and 0 comes from
    // the layer level alone.
    EXPECT_EQ(rb->m_layerCount, 0);
}

TEST_F(RoomsTest, PhysicsFieldsFollowTheHeaderFormat)
{
    datawin::Room r = NamedRoom("phys");
    r.physics = true;
    r.gravityX = -2.5f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.05f;
    ASSERT_TRUE(LoadRooms({r}));
    CRoom* room = Room_Get(0);
    EXPECT_TRUE(room->m_physicsWorld);
    // Gravity loses its fraction towards zero: -2.5 becomes -2, where rounding down would give -3,
    // and 9.8 becomes 9. The pixel scale below keeps its fraction.
    EXPECT_EQ(room->m_physicsGravityX, -2);
    EXPECT_EQ(room->m_physicsGravityY, 9);
    EXPECT_FLOAT_EQ(room->m_physicsPixelsToMeters, 0.05f);

    // The version passed to LoadRooms only shapes the written image. Room_LoadChunk takes no
    // version argument, so the global has to be set to the same format before the load. In format
    // 5 the physics fields stay off and zero although r still sets them.
    g_GameInfo.version = 5;
    ASSERT_TRUE(LoadRooms({r}, 5));
    EXPECT_FALSE(Room_Get(0)->m_physicsWorld);
    EXPECT_EQ(Room_Get(0)->m_physicsGravityY, 0);
}

TEST_F(RoomsTest, BackgroundsViewsAndStoredRecords)
{
    datawin::Room r = NamedRoom("full");
    r.width = 1024;
    r.speed = 50;
    r.persistent = true;
    r.colour = 0x112233;
    r.backgrounds[2].visible = true;
    r.backgrounds[2].index = 4;
    r.backgrounds[2].x = 12;
    r.backgrounds[2].hspeed = -3;
    r.backgrounds[2].stretch = true;  // no such background: the scales stay 1
    r.views[1].visible = true;
    r.views[1].viewW = 320;
    r.views[1].portH = 240;
    r.views[1].object = 7;
    // The second record has object -1. It is still stored and counted at load; only starting a
    // room from the list leaves such records out.
    r.instances = {{10, 20, 0, 100001, -1}, {30, 40, -1, 100002, -1}};
    r.tiles = {datawin::RoomTileRecord{}, datawin::RoomTileRecord{}};
    ASSERT_TRUE(LoadRooms({r}));
    CRoom* room = Room_Get(0);
    EXPECT_EQ(room->m_width, 1024);
    EXPECT_EQ(room->m_speed, 50);
    EXPECT_TRUE(room->m_persistent);
    EXPECT_EQ(room->m_colour, 0x112233);
    const RoomBackground& b = *room->m_pBackgrounds[2];
    EXPECT_TRUE(b.visible);
    EXPECT_EQ(b.index, 4);
    EXPECT_FLOAT_EQ(b.x, 12.0f);
    EXPECT_FLOAT_EQ(b.hspeed, -3.0f);
    EXPECT_FLOAT_EQ(b.xscale, 1.0f);
    EXPECT_EQ(b.blend, 0xFFFFFF);
    const RoomView& v = *room->m_pViews[1];
    EXPECT_TRUE(v.visible);
    EXPECT_FLOAT_EQ(v.viewW, 320.0f);
    EXPECT_EQ(v.portH, 240);
    EXPECT_EQ(v.followObject, 7);
    // An ASSERT, because the checks after it read through this pointer.
    ASSERT_NE(room->m_pStoredInstances, nullptr);
    EXPECT_EQ(room->m_pStoredInstances->count, 2);
    // The stored records point into the loaded data.
    EXPECT_GE(reinterpret_cast<uint8_t*>(room->m_pStoredInstances->items[0]), image.bytes.data());
    EXPECT_LT(reinterpret_cast<uint8_t*>(room->m_pStoredInstances->items[0]), image.bytes.data() + image.bytes.size());
    EXPECT_EQ(room->m_pStoredInstances->items[1]->id, 100002);
    EXPECT_EQ(room->m_tileCount, 2);
}

TEST_F(RoomsTest, EmptyInstanceListIsNullAndZeroedInTheData)
{
    ASSERT_TRUE(LoadRooms({NamedRoom("none")}));
    CRoom* room = Room_Get(0);
    EXPECT_EQ(room->m_pStoredInstances, nullptr);
    uint32_t field;
    // Offset 0x30 of a room record holds the offset of its instance list. Loading an empty list
    // has to leave 0 in that word of the image as well as a null pointer in the room.
    std::memcpy(&field, room->m_pStoredRecord + 0x30, 4);
    EXPECT_EQ(field, 0u);
}

TEST_F(RoomsTest, MalformedChunksFailWithoutCrashing)
{
    datawin::Room r = NamedRoom("bad");
    // One instance is enough to give the record a list whose count and first offset can be damaged
    // below.
    r.instances = {{1, 2, 0, 100001}};
    datawin::DataWin w;
    datawin::AddRooms(w, {r});
    // The image is built without being loaded, because the offsets of the words to damage must
    // first be read from an intact copy.
    image.Build(w);
    const uint32_t payload = image.PayloadOf("ROOM");
    // The chunk starts with the room count, followed by one offset per room. These offsets count
    // from the start of the file, not of the chunk, so roomAt indexes image.bytes directly.
    const uint32_t roomAt = datawin::ReadU32(image.bytes, payload + 4);
    // A case overwrites one 32-bit word at an absolute position in the image. An instance list is
    // a count followed by record offsets, so list + 4 holds the first record's offset, and adding
    // 2 to that value breaks its alignment while it still points inside the file.
    struct Case
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {"count beyond the chunk", payload, 0x10000000},
        {"record offset outside the file", payload + 4, 0xFFFFFFF0},
        {"name string outside the file", roomAt + 0x00, 0x7FFFFFFF},
        {"views list outside the file", roomAt + 0x2C, 0xFFFFFF00},
        {"instances list count too large", datawin::ReadU32(image.bytes, roomAt + 0x30), 0x40000000},
        {"misaligned instance record", datawin::ReadU32(image.bytes, roomAt + 0x30) + 4,
         datawin::ReadU32(image.bytes, datawin::ReadU32(image.bytes, roomAt + 0x30) + 4) + 2},
    };
    const std::vector<uint8_t> good = image.bytes;
    for (const Case& c : cases) {
        // Starting again from the intact bytes keeps each case to a single defect; otherwise an
        // earlier one could cause the refusal.
        image.bytes = good;
        datawin::WriteU32(image.bytes, c.offset, c.value);
        EXPECT_FALSE(image.Load("ROOM", Room_LoadChunk)) << c.what;
        // A refused load may leave part of the table behind, so it is dropped before the bytes are
        // replaced for the next case.
        Room_FreeAll();
    }
}

// The instance records are walked several at a time: every record counts,
// wherever it falls in a step, and a bad offset anywhere refuses the room.
TEST_F(RoomsTest, EveryInstanceRecordIsCheckedAndCountedAtLoad)
{
    datawin::Room r = NamedRoom("many");
    int codeFields = 0;
    // 21 is 16 + 4 + 1, so a walk in steps of 2, 4, 8 or 16 leaves records over for its tail.
    for (int k = 0; k < 21; ++k) {
        datawin::RoomInstance d;
        d.id = 100001 + k;
        d.object = k == 13 ? 40 : k % 7;
        // Creation code goes to the 7 multiples of 3 from 0 to 18 and pre-create code to the 5
        // multiples of 5 from 0 to 20, so codeFields ends at 12. Record 0 has both, and its
        // creation code 0 counts as code: only -1 means none.
        d.creationCode = k % 3 == 0 ? k : -1;
        d.preCreateCode = k % 5 == 0 ? 100 + k : -1;
        codeFields += (d.creationCode != -1) + (d.preCreateCode != -1);
        r.instances.push_back(d);
    }
    // Adding an entry of its own tells the test where the next free code slot is. A second probe
    // after the load must land exactly codeFields slots further on, which shows that the load took
    // one slot per code field.
    const int firstSlot = Code_AddEntry(-1, 0) + 1;
    ASSERT_TRUE(LoadRooms({r}));
    EXPECT_EQ(Code_AddEntry(-1, 0), firstSlot + codeFields);
    EXPECT_EQ(Room_Peek(0)->m_recordObjectBits, 40u);
    Room_FreeAll();

    const uint32_t payload = image.PayloadOf("ROOM");
    const uint32_t roomAt = datawin::ReadU32(image.bytes, payload + 4);
    const uint32_t list = datawin::ReadU32(image.bytes, roomAt + 0x30);
    const uint32_t size = static_cast<uint32_t>(image.bytes.size());
    const std::vector<uint8_t> good = image.bytes;
    // These records lie on both sides of the boundaries at 8 and 16, inside a step, and at the
    // very end of the 21.
    for (uint32_t k : {0u, 5u, 7u, 8u, 15u, 16u, 19u, 20u}) {
        const uint32_t item = list + 4 + 4 * k;
        // Read from the intact copy, since image.bytes may still hold the previous patch. The
        // third bad offset leaves only 44 to 47 bytes to the end of the file; its two low bits are
        // cleared so that it is refused for its length and not for its alignment.
        const uint32_t at = datawin::ReadU32(good, item);
        // Misaligned, past the end, and too near the end for a whole record.
        for (uint32_t bad : {at + 2, 0xFFFFFF00u, (size - 44) & ~3u}) {
            image.bytes = good;
            datawin::WriteU32(image.bytes, item, bad);
            EXPECT_FALSE(image.Load("ROOM", Room_LoadChunk)) << "record " << k << " at " << bad;
            Room_FreeAll();
        }
    }
}

// Each view of each room (newer model) has a camera of its own, in room and
// view order, made from that view when first asked for.
TEST_F(RoomsTest, ViewCamerasAreReservedInRoomAndViewOrder)
{
    datawin::Room a = NamedRoom("a");
    a.views[1].viewW = 320;
    a.views[7].viewX = 16;
    a.views[7].object = 3;
    datawin::Room b = NamedRoom("b");
    b.views[0].viewH = 100;
    b.views[5].hborder = 7;
    ASSERT_TRUE(LoadRooms({a, b}));
    const CRoom* rooms[2] = {Room_Peek(0), Room_Peek(1)};
    // Later ids are compared with this one, so the test does not depend on the number at which the
    // camera manager starts.
    const int first = rooms[0]->m_pViews[0]->cameraId;
    ASSERT_GE(first, 0);
    for (int room = 0; room < 2; ++room) {
        for (int k = 0; k < 8; ++k) {
            const RoomView& view = *rooms[room]->m_pViews[k];
            // Eight ids per room, used or not: view 5 of room b has first + 8 + 5 = first + 13.
            EXPECT_EQ(view.cameraId, first + 8 * room + k) << room << "/" << k;
            // Asking for the camera is what makes it, so the checks below compare a camera just
            // filled from its view.
            const CCamera* camera = g_CameraManager.GetCamera(view.cameraId);
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera->m_viewX, view.viewX) << room << "/" << k;
            EXPECT_EQ(camera->m_viewW, view.viewW) << room << "/" << k;
            EXPECT_EQ(camera->m_viewH, view.viewH) << room << "/" << k;
            EXPECT_EQ(camera->m_borderX, float(view.hborder)) << room << "/" << k;
            EXPECT_EQ(camera->m_target, view.followObject) << room << "/" << k;
        }
    }
    // The loop only compares cameras with views and would also pass if both had lost a value.
    // These two lines tie the views to what was written.
    EXPECT_EQ(rooms[0]->m_pViews[7]->followObject, 3);
    EXPECT_EQ(rooms[1]->m_pViews[5]->hborder, 7);
}

TEST_F(RoomsTest, RoomOrderNextAndPrevious)
{
    const int32_t order[] = {3, 5, 7};
    // The arguments and results of Next and Previous are room indices, not positions: after room 3
    // comes room 5.
    RoomOrder_Set(order, 3);
    EXPECT_EQ(RoomOrder_First(), 3);
    EXPECT_EQ(RoomOrder_Last(), 7);
    EXPECT_EQ(RoomOrder_Next(3), 5);
    EXPECT_EQ(RoomOrder_Next(5), 7);
    EXPECT_EQ(RoomOrder_Next(7), -1);
    EXPECT_EQ(RoomOrder_Previous(7), 5);
    EXPECT_EQ(RoomOrder_Previous(5), 3);
    EXPECT_EQ(RoomOrder_Previous(3), -1);
    // A room outside the order has neither.
    EXPECT_EQ(RoomOrder_Next(9), -1);
    EXPECT_EQ(RoomOrder_Previous(9), -1);

    // Room 4 stands at positions 0 and 2, and the later one decides: its neighbours are 6 and 8.
    // Taking the first would give 6 as next and -1 as previous.
    const int32_t twice[] = {4, 6, 4, 8};
    RoomOrder_Set(twice, 4);
    EXPECT_EQ(RoomOrder_Next(4), 8);
    EXPECT_EQ(RoomOrder_Previous(4), 6);

    const int32_t one[] = {2};
    RoomOrder_Set(one, 1);
    EXPECT_EQ(RoomOrder_Next(2), -1);
    EXPECT_EQ(RoomOrder_Previous(2), -1);
}

TEST_F(RoomsTest, EmptyRoomOrderIsCheckedBeforeItIsRead)
{
    // With a null array and count 0, each query must answer -1 from the count alone, without
    // touching the array.
    RoomOrder_Set(nullptr, 0);
    EXPECT_EQ(RoomOrder_Count(), 0);
    EXPECT_EQ(RoomOrder_First(), -1);
    EXPECT_EQ(RoomOrder_Last(), -1);
    EXPECT_EQ(RoomOrder_Next(0), -1);
    EXPECT_EQ(RoomOrder_Previous(0), -1);
}

TEST_F(RoomsTest, RoomOrderPositionDependsOnTheHeaderFormat)
{
    // at is the byte offset of the room order in a header of that version. Versions 8 and 9 share
    // one position, as do 14 and 17.
    struct Case
    {
        uint8_t version;
        uint32_t at;
    } cases[] = {{7, 0x24},  {8, 0x64},  {9, 0x64},  {10, 0x68}, {11, 0x70},
                 {12, 0x78}, {13, 0x7C}, {14, 0x80}, {17, 0x80}};
    for (const Case& c : cases) {
        std::vector<uint8_t> header(c.at + 16, 0);
        header[1] = c.version;
        // The order is stored as a count followed by that many room indices: here two rooms, 11
        // and then 4.
        const int32_t words[] = {2, 11, 4};
        std::memcpy(header.data() + c.at, words, sizeof words);
        ASSERT_TRUE(RoomOrder_Read(header.data(), static_cast<uint32_t>(header.size()))) << int(c.version);
        EXPECT_EQ(RoomOrder_Count(), 2) << int(c.version);
        EXPECT_EQ(RoomOrder_First(), 11) << int(c.version);
        EXPECT_EQ(RoomOrder_Last(), 4) << int(c.version);
    }
    // A count that runs past the header is refused.
    std::vector<uint8_t> header(0x90, 0);
    header[1] = 14;
    // The order of a version 14 header starts at 0x80, so this 0x90 byte header has room for the
    // count and three entries, far from 1000.
    const int32_t huge = 1000;
    std::memcpy(header.data() + 0x80, &huge, 4);
    EXPECT_FALSE(RoomOrder_Read(header.data(), static_cast<uint32_t>(header.size())));
}

TEST_F(RoomsTest, AddAndDuplicateNameNewRooms)
{
    std::vector<datawin::Room> rooms;
    for (int i = 0; i < 12; ++i)
        rooms.push_back(NamedRoom(std::string("r").append(std::to_string(i))));
    ASSERT_TRUE(LoadRooms(rooms));
    // A new room is named after its index, here 12, and starts with the default size and speed
    // checked below.
    EXPECT_EQ(Room_Add(), 12);
    EXPECT_STREQ(Room_GetName(12), "__newroom12");
    EXPECT_EQ(Room_Get(12)->m_width, 640);
    EXPECT_EQ(Room_Get(12)->m_speed, 30);
    // The copy gets a generated name as well, not the name of its source. The two failed calls
    // after it add no slot, hence 12 + 2 = 14 rooms.
    EXPECT_EQ(Room_Duplicate(0), 13);
    EXPECT_STREQ(Room_GetName(13), "__newroom13");
    EXPECT_EQ(Room_Duplicate(99), -1);
    EXPECT_EQ(Room_Duplicate(-1), -1);
    EXPECT_EQ(Room_Count(), 14);
}

TEST_F(RoomsTest, AddInstanceDataStoresNoCodeInBothCodeFields)
{
    ASSERT_TRUE(LoadRooms({NamedRoom("a")}));
    // New instance ids count on from this value, so the first one added is 100011.
    Room_SetLastInstanceId(100010);
    CRoom* room = Room_Get(0);
    EXPECT_EQ(room->AddInstanceData(5, 6, 0), 100011);
    EXPECT_EQ(room->AddInstanceData(7, 8, 0), 100012);
    ASSERT_NE(room->m_pStoredInstances, nullptr);
    ASSERT_EQ(room->m_pStoredInstances->count, 2);
    for (int i = 0; i < 2; ++i) {
        const RoomInstanceData* d = room->m_pStoredInstances->items[i];
        // Zero would not do for "no code", because 0 is a usable code index; the field has to be
        // negative.
        EXPECT_LT(d->creationCode, 0);
        EXPECT_LT(d->preCreateCode, 0);
        EXPECT_EQ(d->colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(d->imageSpeed, 1.0f);
    }
    // A room started from it runs no code for those instances.
    auto* working = new CRoom();
    working->CopyFrom(room, false, true);
    ASSERT_EQ(working->m_startInstanceCount, 2);
    for (CInstance* i = working->m_Active.head; i != nullptr; i = i->m_pNext) {
        EXPECT_EQ(i->CreationCode(), nullptr);
        EXPECT_EQ(i->PreCreationCode(), nullptr);
    }
    working->Clear();
    delete working;
}

TEST_F(RoomsTest, AssignCopiesTheStoredListAndFreesTheReplacedRoom)
{
    datawin::Room a = NamedRoom("a");
    a.instances = {{1, 2, 0, 100001}};
    ASSERT_TRUE(LoadRooms({a, NamedRoom("b")}));
    // The target comes first, then the source: slot 1 receives a copy of room 0.
    ASSERT_TRUE(Room_Assign(1, 0));
    CRoom* assigned = Room_Get(1);
    // Growing the source's list frees its old block; the assigned room keeps its own.
    Room_Get(0)->AddInstanceData(3, 4, 0);
    Room_Get(0)->AddInstanceData(5, 6, 0);
    ASSERT_NE(assigned->m_pStoredInstances, nullptr);
    EXPECT_EQ(assigned->m_pStoredInstances->count, 1);
    EXPECT_EQ(assigned->m_pStoredInstances->items[0]->x, 1);
    assigned->AddInstanceData(9, 9, 0);
    // Room 0 had one record and gained two. The record just added to the assigned room must not
    // show up here, so the lists are separate in both directions.
    EXPECT_EQ(Room_Get(0)->m_pStoredInstances->count, 3);
    // Assigning replaces the contents of a slot but keeps its name.
    EXPECT_STREQ(Room_GetName(1), "b");
    EXPECT_FALSE(Room_Assign(1, 5));
    EXPECT_FALSE(Room_Assign(-1, 0));
}

TEST_F(RoomsTest, CopyFromCreatesInstancesFromStoredRecords)
{
    datawin::Room r = NamedRoom("start");
    datawin::RoomInstance plain{10, 20, 0, 100001};
    datawin::RoomInstance tinted{30, 40, 0, 100002};
    // The top byte is the alpha and the rest the blend colour: 0x80 gives 128 / 255, about 0.5.
    // That is enough to take the instance off the simple drawing path, which the untinted one
    // keeps.
    tinted.colour = 0x80FFFFFF;
    datawin::RoomInstance none{0, 0, -1, 100003};
    r.instances = {plain, tinted, none};
    r.tiles = {datawin::RoomTileRecord{5, 6, 1, 0, 0, 16, 16, 100, 10000001, 1.0f, 1.0f, 0x40102030}};
    ASSERT_TRUE(LoadRooms({r}));
    auto* working = new CRoom();
    working->CopyFrom(Room_Get(0), false, true);
    // Three records, two instances: the one with object -1 is skipped and its id never reaches the
    // id table.
    ASSERT_EQ(working->m_startInstanceCount, 2);
    EXPECT_EQ(working->m_pStartInstanceIds[0], 100001);
    EXPECT_EQ(working->m_pStartInstanceIds[1], 100002);
    CInstance* first = InstanceIdTable_Find(100001);
    CInstance* second = InstanceIdTable_Find(100002);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(InstanceIdTable_Find(100003), nullptr);
    EXPECT_NE(first->m_flags & INSTANCE_SIMPLE_DRAW, 0u);
    EXPECT_EQ(second->m_flags & INSTANCE_SIMPLE_DRAW, 0u);
    EXPECT_NEAR(second->m_imageAlpha, 128.0f / 255.0f, 1e-6);
    ASSERT_EQ(working->m_tileCount, 1);
    EXPECT_FLOAT_EQ(working->m_pTiles[0].depth, 100.0f);
    // The tile colour 0x40102030 is split the same way: blend 0x102030, and alpha 0x40, which is
    // 64 / 255.
    EXPECT_EQ(working->m_pTiles[0].blend, 0x102030);
    EXPECT_NEAR(working->m_pTiles[0].alpha, 64.0f / 255.0f, 1e-6);
    working->Clear();
    delete working;
    // Clearing the room must also take its instances out of the global id table.
    EXPECT_EQ(InstanceIdTable_Find(100001), nullptr);
}
