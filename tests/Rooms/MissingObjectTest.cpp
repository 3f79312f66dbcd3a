// A room that places instances of objects the file does not hold is a damaged
// reference: the start-up says so once per such room, and the game still runs.
#include "support/Harness.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(MissingObject, EachRoomPlacingInstancesOfMissingObjectsIsReportedOnce)
{
    using namespace datawin;
    std::vector<Object> objects(1);
    objects[0].name = "o_real";
    objects[0].visible = false;
    Room damaged;
    damaged.name = "rm_damaged";
    PlaceInstance(damaged, 0, 0, 0, 100001);
    PlaceInstance(damaged, 7, 10, 0, 100002);
    PlaceInstance(damaged, 9, 20, 0, 100003);
    PlaceInstance(damaged, 7, 30, 0, 100004);
    // Runs of one object, missing and present, each instance counted.
    PlaceInstance(damaged, 7, 40, 0, 100010);
    PlaceInstance(damaged, 0, 50, 0, 100011);
    PlaceInstance(damaged, 0, 60, 0, 100012);
    PlaceInstance(damaged, 9, 70, 0, 100013);
    PlaceInstance(damaged, 9, 80, 0, 100014);
    Room whole;
    whole.name = "rm_whole";
    PlaceInstance(whole, 0, 0, 0, 100005);
    Room alsoDamaged;
    alsoDamaged.name = "rm_also";
    PlaceInstance(alsoDamaged, 3, 0, 0, 100006);

    Harness h;
    ASSERT_TRUE(h.StartGame(GameOfRooms("MissingObject", objects, {damaged, whole, alsoDamaged}))) << h.Output();
    h.RunFrames(2);
    const std::string out = h.Output();
    EXPECT_EQ(Count(out, "Room rm_damaged places 6 instance(s) of objects that do not exist (the first: object 7)"),
              1u)
        << out;
    EXPECT_EQ(Count(out, "Room rm_also places 1 instance(s) of objects that do not exist (the first: object 3)"), 1u)
        << out;
    EXPECT_EQ(Count(out, "rm_whole places"), 0u);
    EXPECT_EQ(h.Stop(), 0);
}

// An empty slot in the middle of the object list: a room placing only the
// objects after it holds nothing missing, and one placing the slot is reported.
TEST(MissingObject, AnEmptySlotInTheObjectListIsMissingAndTheObjectsAfterItAreNot)
{
    using namespace datawin;
    std::vector<Object> objects(3);
    objects[0].name = "o_first";
    objects[1].empty = true;
    objects[2].name = "o_after";
    for (Object& o : objects)
        o.visible = false;
    Room after;
    after.name = "rm_after";
    PlaceInstance(after, 2, 0, 0, 100001);
    PlaceInstance(after, 0, 10, 0, 100002);
    Room hole;
    hole.name = "rm_hole";
    PlaceInstance(hole, 2, 0, 0, 100003);
    PlaceInstance(hole, 1, 10, 0, 100004);

    Harness h;
    ASSERT_TRUE(h.StartGame(GameOfRooms("MissingSlot", objects, {after, hole}))) << h.Output();
    h.RunFrames(1);
    const std::string out = h.Output();
    EXPECT_EQ(Count(out, "rm_after places"), 0u) << out;
    EXPECT_EQ(Count(out, "Room rm_hole places 1 instance(s) of objects that do not exist (the first: object 1)"), 1u)
        << out;
    EXPECT_EQ(h.Stop(), 0);
}

}  // namespace
