// The object, path, room, timeline, font and legacy sound families through
// the gateway on a running game: each family's main paths and the edge cases
// where a failure value, an error or a clamp decides the answer.
#include "Code/Code_Function.h"
#include "Code/RefArray.h"
#include "Font/Font_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "ResourceGame.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Timeline/Timeline_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <cmath>

namespace {

// A path with the points (x, y, speed 100) made through the built-ins.
int NewPath(std::initializer_list<std::pair<double, double>> points, bool closed)
{
    // The result comes back as a double, while the tests keep path indexes as int, so the cast
    // happens once here. This helper is a free function, so it names the fixture's calls in full.
    const int path = static_cast<int>(FunctionsFixture::Real("path_add", {}));
    FunctionsFixture::Call("path_set_closed", {RValue_Real(path), RValue_Real(closed ? 1 : 0)});
    // Points are appended in list order, so the pair at position n becomes point n. With speed 100
    // a path takes as many steps as it is pixels long, which the timing checks rely on.
    for (auto [x, y] : points)
        FunctionsFixture::Call("path_add_point", {RValue_Real(path), RValue_Real(x), RValue_Real(y), RValue_Real(100)});
    return path;
}

}  // namespace

// The steps build on one another: A goes under B, B under the shared object, then A is detached.
// Each refused change must leave the links of the step before, so the order of the calls matters.
TEST_F(ResourceGame, ObjectAncestryAndReparenting)
{
    const RValue a = Num(kObjA), b = Num(kObjB);
    EXPECT_EQ(Real("object_is_ancestor", {a, a}), 0);  // not its own ancestor
    Call("object_set_parent", {a, b});
    // Taking the error also clears it, so each later check sees only what was raised after the
    // previous one.
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Real("object_get_parent", {a}), kObjB);
    EXPECT_EQ(Real("object_is_ancestor", {a, b}), 1);
    EXPECT_EQ(Real("object_is_ancestor", {b, a}), 0);

    // B under A would close a loop: refused, both parents as they were.
    Call("object_set_parent", {b, a});
    EXPECT_EQ(TakeError(), "Creating a cycle in the parent relation.");
    EXPECT_EQ(Real("object_get_parent", {a}), kObjB);
    EXPECT_EQ(Real("object_get_parent", {b}), -1);
    // A parent that does not exist: refused, the old parent kept.
    Call("object_set_parent", {a, Num(40)});
    EXPECT_EQ(TakeError(), "Setting a non-existing parent.");
    EXPECT_EQ(Real("object_get_parent", {a}), kObjB);
    // A grandparent counts; a negative parent leaves none.
    Call("object_set_parent", {b, Num(kObjShared)});
    // The chain is now A, B, shared object, so the answer needs two links to be followed, not just
    // the direct parent.
    EXPECT_EQ(Real("object_is_ancestor", {a, Num(kObjShared)}), 1);
    Call("object_set_parent", {a, Num(-5)});
    // The getter reports -1 although -5 was given: a negative parent reads back as the one value
    // for no parent.
    EXPECT_EQ(Real("object_get_parent", {a}), -1);
    // The relation is held on both sides, as the child's parent pointer and the parent's map of
    // children. Both have to be undone, or B would go on listing A as its child; the count on B
    // checks the second half.
    EXPECT_EQ(Object_Get(kObjA)->m_parent, nullptr);
    // B is still under the shared object; A loses that ancestor only because its own link to B is
    // gone.
    EXPECT_EQ(Real("object_is_ancestor", {a, Num(kObjShared)}), 0);
    EXPECT_EQ(Object_Get(kObjB)->m_children.count(kObjA), 0u);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, ObjectPropertiesAddAndDelete)
{
    // Each getter is paired with its answer for an index that has no object: -1 where the result
    // is itself an index, 0 where it is a flag.
    struct Getter
    {
        const char* name;
        double missing;
    };
    // Only the first entry names its type. The element type of the list is deduced from it, and
    // the other braced entries are then converted to it.
    for (const Getter& g : {Getter{"object_get_sprite", -1},
                            {"object_get_mask", -1},
                            {"object_get_parent", -1},
                            {"object_get_solid", 0},
                            {"object_get_visible", 0},
                            {"object_get_persistent", 0},
                            {"object_get_physics", 0},
                            {"object_exists", 0}})
        EXPECT_EQ(Real(g.name, {Num(55)}), g.missing) << g.name;
    // An existing object returns its real sprite, so the -1 above is the answer for a missing
    // object and not a constant.
    EXPECT_EQ(Real("object_get_sprite", {Num(kObjA)}), kSprA);
    // Flags are bools here: 0.7 is true.
    Call("object_set_solid", {Num(kObjB), Num(0.7)});
    // Visible is turned off while solid and persistent are turned on, so a getter that read one of
    // the other two flags in its place would fail.
    Call("object_set_visible", {Num(kObjB), Num(0)});
    Call("object_set_persistent", {Num(kObjB), Num(1)});
    EXPECT_EQ(Real("object_get_solid", {Num(kObjB)}), 1);
    EXPECT_EQ(Real("object_get_visible", {Num(kObjB)}), 0);
    EXPECT_EQ(Real("object_get_persistent", {Num(kObjB)}), 1);
    Call("object_set_collisions", {Num(kObjB), Num(0)});
    // The collision flag is read straight from the object's flag word, as a single masked bit.
    EXPECT_EQ(Object_Get(kObjB)->m_flags & kObjCollisions, 0);
    Call("object_set_sprite", {Num(kObjB), Num(1234)});  // unchecked
    EXPECT_EQ(Real("object_get_sprite", {Num(kObjB)}), 1234);
    Call("object_set_mask", {Num(kObjB), Num(kSprShared)});
    EXPECT_EQ(Real("object_get_mask", {Num(kObjB)}), kSprShared);

    const double added = Real("object_add", {});
    EXPECT_EQ(Real("object_exists", {Num(added)}), 1);
    EXPECT_EQ(Text("object_get_name", {Num(added)}), "__newobject" + std::to_string(int(added)));
    // The first delete gives 1. The second, on the same index, gives 0 and raises the error, so an
    // index stops being valid as soon as its object is deleted.
    EXPECT_EQ(Real("object_delete", {Num(added)}), 1);
    EXPECT_EQ(Real("object_exists", {Num(added)}), 0);
    EXPECT_EQ(Real("object_delete", {Num(added)}), 0);
    EXPECT_EQ(TakeError(), "Trying to delete non-existing object.");
    // An event never added: clearing it does nothing.
    Call("object_event_clear", {Num(kObjA), Num(3), Num(0)});
    Call("object_event_add", {Num(kObjA), Num(3), Num(0), Num(0)});
    // The deprecated call writes a debug line and raises no error, which the empty error text
    // afterwards confirms.
    EXPECT_EQ(Debug(), "object_event_add :: deprecated function\n");
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, PathEditsClampAndSample)
{
    // An open path of two points 100 apart at full speed.
    const int open = NewPath({{0, 0}, {100, 0}}, false);
    EXPECT_EQ(Text("path_get_name", {Num(open)}), "__newpath" + std::to_string(open));
    EXPECT_EQ(Real("path_get_length", {Num(open)}), 100);
    // Length 100 at speed 100 takes 100 steps, and position 0.5 is reached after half of them, 50.
    EXPECT_EQ(Real("path_get_time", {Num(open), Num(1)}), 100);
    EXPECT_EQ(Real("path_get_time", {Num(open), Num(0.5)}), 50);
    EXPECT_EQ(Real("path_get_x", {Num(open), Num(0.25)}), 25);
    EXPECT_EQ(Real("path_get_x", {Num(open), Num(7)}), 100);  // positions clamp to 0..1
    // Closed, the same points come back to the start.
    const int closed = NewPath({{0, 0}, {100, 0}}, true);
    // Closing adds the way back from (100, 0) to (0, 0), so the length is 100 + 100 = 200 and the
    // time grows with it.
    EXPECT_EQ(Real("path_get_length", {Num(closed)}), 200);
    EXPECT_EQ(Real("path_get_time", {Num(closed), Num(1)}), 200);
    EXPECT_EQ(Real("path_get_closed", {Num(closed)}), 1);

    // Point indexes outside the points read the shared default point.
    for (double n : {-1.0, 2.0}) {
        // The valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside at either end.
        // An x of 0 would also fit point 0; the speed of 1, where the real points have 100, shows
        // that the default point was read.
        EXPECT_EQ(Real("path_get_point_x", {Num(open), Num(n)}), 0) << n;
        EXPECT_EQ(Real("path_get_point_speed", {Num(open), Num(n)}), 1) << n;
    }
    // The two settings treat a value out of range differently. Precision goes to the nearest end
    // of 0..8, so 12 becomes 8 and -3 becomes 0. Kind falls back to 0 for anything but a known
    // kind, so 2 becomes 0 and not 1.
    struct Clamp
    {
        const char* setter;
        const char* getter;
        double given, stored;
    };
    for (const Clamp& c : {Clamp{"path_set_precision", "path_get_precision", 12, 8},
                           {"path_set_precision", "path_get_precision", -3, 0},
                           {"path_set_precision", "path_get_precision", 5, 5},
                           {"path_set_kind", "path_get_kind", 2, 0},
                           {"path_set_kind", "path_get_kind", -1, 0},
                           {"path_set_kind", "path_get_kind", 1, 1}}) {
        Call(c.setter, {Num(open), Num(c.given)});
        EXPECT_EQ(Real(c.getter, {Num(open)}), c.stored) << c.setter << " " << c.given;
    }
    // The table's last entry left the kind at 1; it is set back before the points are edited.
    Call("path_set_kind", {Num(open), Num(0)});
    // Inserting at the count appends; past it, nothing.
    Call("path_insert_point", {Num(open), Num(2), Num(100), Num(50), Num(100)});
    Call("path_insert_point", {Num(open), Num(9), Num(7), Num(7), Num(100)});
    // Two points plus the insert at index 2 make three. The insert at index 9 adds no point and,
    // by the error check at the end, raises no error.
    EXPECT_EQ(Real("path_get_number", {Num(open)}), 3);
    EXPECT_EQ(Real("path_get_point_y", {Num(open), Num(2)}), 50);
    Call("path_delete_point", {Num(open), Num(2)});

    // A quarter turn about the centre of the points' box.
    const int turn = NewPath({{0, 0}, {10, 0}}, false);
    // The box runs from (0, 0) to (10, 0), so its centre is (5, 0). Point 0 lies 5 to the left and
    // turns to 5 below, (5, 5); point 1 turns from the right to 5 above, (5, -5). With y growing
    // downwards this is a counter-clockwise turn. The comparisons allow for rounding in the
    // rotation.
    Call("path_rotate", {Num(turn), Num(90)});
    EXPECT_NEAR(Real("path_get_point_x", {Num(turn), Num(0)}), 5, 1e-4);
    EXPECT_NEAR(Real("path_get_point_y", {Num(turn), Num(0)}), 5, 1e-4);
    EXPECT_NEAR(Real("path_get_point_x", {Num(turn), Num(1)}), 5, 1e-4);
    EXPECT_NEAR(Real("path_get_point_y", {Num(turn), Num(1)}), -5, 1e-4);

    // Missing paths: -1 (0 for the closed flag) and no error from getters.
    EXPECT_EQ(Real("path_get_length", {Num(99)}), -1);
    EXPECT_EQ(Real("path_get_closed", {Num(99)}), 0);
    EXPECT_EQ(Real("path_get_x", {Num(99), Num(0)}), -1);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, PathCopiesAndTheirErrors)
{
    const int a = NewPath({{0, 0}, {10, 0}}, false);
    const int b = NewPath({{20, 0}}, false);
    struct Case
    {
        const char* label;
        const char* builtin;
        std::vector<double> args;
        // NaN marks the cases whose return value is not compared. It has to be detected with
        // isnan, since NaN is unequal even to itself.
        double result;  // NaN: none
        const char* error;
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"duplicate of a missing path gives 0", "path_duplicate", {77}, 0, "Trying to duplicate non-existing path."},
        {"delete of a missing path", "path_delete", {77}, 0, "Trying to delete non-existing path."},
        {"append of a missing path", "path_append", {double(a), 77}, none, "Appending a non-existing path."},
        {"append to a missing path", "path_append", {77, double(a)}, none, "Appending to non-existing path."},
        {"assign to itself", "path_assign", {double(a), double(a)}, none, "Error assigning a path."},
        {"assign from a missing path", "path_assign", {double(a), 77}, none, "Error assigning a path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases take one or two arguments, so the list is built at run time instead of being
        // written as a braced call.
        ArgList list;
        for (double d : c.args)
            list.Add(Num(d));
        RValue r = FunctionsFixture::CallList(c.builtin, list);
        if (!std::isnan(c.result)) {
            EXPECT_EQ(r.val, c.result);
        }
        // The value is read before it is released; the test owns what the call returned, also in
        // the cases that do not look at it.
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), c.error);
    }
    EXPECT_EQ(Real("path_get_number", {Num(a)}), 2);  // unchanged by the refusals
    // Appending a path to itself doubles its points.
    Call("path_append", {Num(a), Num(b)});
    // Source and target are the same path here, so its points are read while the path grows. One
    // point becomes two, which also shows that the append stops at the original count.
    Call("path_append", {Num(b), Num(b)});
    EXPECT_EQ(Real("path_get_number", {Num(a)}), 3);
    EXPECT_EQ(Real("path_get_number", {Num(b)}), 2);
    const double copy = Real("path_duplicate", {Num(a)});
    // Point 2 is the one that came from b at x = 20, so the duplicate holds the appended points
    // too.
    EXPECT_EQ(Real("path_get_point_x", {Num(copy), Num(2)}), 20);
    Call("path_assign", {Num(b), Num(copy)});
    // Assigning replaces the points instead of adding them: b had 2 and the copy 3, and the result
    // is 3, not 5.
    EXPECT_EQ(Real("path_get_number", {Num(b)}), 3);
    EXPECT_EQ(Real("path_delete", {Num(copy)}), 1);
    EXPECT_EQ(Real("path_exists", {Num(copy)}), 0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, RoomDefinitionsChangeForTheirNextStart)
{
    // View numbers past 7, and missing rooms, read as nothing.
    for (auto [room, view] : {std::pair{kRoomA, 8}, {kRoomA, -1}, {99, 0}}) {
        RValue port = Call("room_get_viewport", {Num(room), Num(view)});
        // This check and the next stop the test on failure, because the lines after them go
        // through the array pointer and index five items.
        ASSERT_EQ(port.Kind(), RValueKind::Array);
        ASSERT_EQ(port.pRefArray->m_pRows[0].m_length, 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(port.pRefArray->m_pRows[0].m_pItems[i].val, 0) << room << " " << view;
        // Each pass receives an array of its own, so it is released inside the loop.
        RValue_Free(&port);
        EXPECT_EQ(Real("room_get_camera", {Num(room), Num(view)}), -1);
    }
    Call("room_set_viewport", {Num(kRoomA), Num(1), Num(1), Num(10), Num(20), Num(30), Num(40)});
    RValue port = Call("room_get_viewport", {Num(kRoomA), Num(1)});
    // The pointer leads into the array held by port, so the items must be read before port is
    // released below.
    const RValue* items = port.pRefArray->m_pRows[0].m_pItems;
    // The items follow the setter's arguments after the room and view: the visible flag, then 10,
    // 20, 30 and 40. Item 3 is therefore 30 and item 4 is 40.
    EXPECT_EQ(items[0].val, 1);
    EXPECT_EQ(items[3].val, 30);
    EXPECT_EQ(items[4].val, 40);
    RValue_Free(&port);
    Call("room_set_camera", {Num(kRoomA), Num(1), Num(4)});
    EXPECT_EQ(Real("room_get_camera", {Num(kRoomA), Num(1)}), 4);

    // Legacy tiles: the colour word carries the clamped alpha.
    CRoom* room = Room_Get(kRoomA);
    // The alpha fills the top byte over a white colour. 0.5 gives 127.5, cut to 0x7F; 2.0 is
    // clamped to 1 and gives 0xFF; -1.0 is clamped to 0 and gives 0x00.
    for (auto [alpha, colour] : {std::pair{0.5, 0x7FFFFFFFu}, {2.0, 0xFFFFFFFFu}, {-1.0, 0x00FFFFFFu}}) {
        const double id = Real("room_tile_add_ext", {Num(kRoomA), Num(kTileset), Num(0), Num(0), Num(16), Num(16),
                                                     Num(0), Num(0), Num(10), Num(1), Num(1), Num(alpha)});
        ASSERT_GT(id, 0) << alpha;
        const RoomTileList* tiles = room->m_pStoredTiles;
        // A new tile goes to the end of the stored list, so the last item is the one just added.
        EXPECT_EQ(tiles->items[tiles->count - 1]->colour, colour) << alpha;
    }
    // Both the room and the background are missing, and the background's error is the one raised.
    // With a valid background, the next call gives the same -1 for the missing room but no error.
    EXPECT_EQ(Real("room_tile_add", {Num(99), Num(77), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(TakeError(), "Background does not exist.");
    EXPECT_EQ(Real("room_tile_add", {Num(99), Num(kTileset), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0), Num(0)}),
              -1);
    EXPECT_EQ(TakeError(), "");
    Call("room_tile_clear", {Num(kRoomA)});
    EXPECT_EQ(room->m_pStoredTiles->count, 0);

    // Stored instances: positions truncated, clearing does nothing.
    const int stored = room->m_pStoredInstances != nullptr ? room->m_pStoredInstances->count : 0;
    EXPECT_GT(Real("room_instance_add", {Num(kRoomA), Num(10.9), Num(-3.7), Num(kObjB)}), 100000);
    ASSERT_EQ(room->m_pStoredInstances->count, stored + 1);
    // The count before the call is the index of the new record. Positions are cut toward zero:
    // 10.9 becomes 10 and -3.7 becomes -3, where rounding down would give -4.
    EXPECT_EQ(room->m_pStoredInstances->items[stored]->x, 10);
    EXPECT_EQ(room->m_pStoredInstances->items[stored]->y, -3);
    Call("room_instance_clear", {Num(kRoomA)});
    // Unlike the tile list, which its clear call emptied, the instance list keeps its count.
    EXPECT_EQ(room->m_pStoredInstances->count, stored + 1);
    EXPECT_EQ(Real("room_instance_add", {Num(99), Num(0), Num(0), Num(kObjB)}), -1);

    // The stored code text changes; the code that runs does not.
    CCode* code = room->m_pCreationCode;
    Call("room_set_code", {Num(kRoomA), Str("x = 1")});
    EXPECT_STREQ(room->m_pCreationCodeName, "x = 1");
    EXPECT_EQ(room->m_pCreationCode, code);
    Call("room_set_caption", {Num(kRoomA), Str("Caption")});
    EXPECT_STREQ(room->m_pCaption, "Caption");
    Call("room_set_width", {Num(kRoomA), Num(500)});
    Call("room_set_persistent", {Num(kRoomA), Num(1)});
    // The last argument is the switch for drawing the colour. The colour is stored even when the
    // switch is off.
    Call("room_set_background_colour", {Num(kRoomA), Num(0x123456), Num(0)});
    EXPECT_EQ(room->m_width, 500);
    EXPECT_TRUE(room->m_persistent);
    EXPECT_EQ(room->m_colour, 0x123456);
    EXPECT_FALSE(room->m_showColour);

    // New rooms and copies.
    const double added = Real("room_add", {});
    EXPECT_EQ(Text("room_get_name", {Num(added)}), "__newroom" + std::to_string(int(added)));
    const double copy = Real("room_duplicate", {Num(kRoomA)});
    // The copy has the width of 500 set above, so duplicating takes the room's definition as it
    // stands now, with its changes.
    EXPECT_EQ(Room_Get(int(copy))->m_width, 500);
    EXPECT_EQ(Real("room_duplicate", {Num(99)}), -1);
    Call("room_assign", {Num(added), Num(kRoomA)});
    EXPECT_EQ(Room_Get(int(added))->m_width, 500);
    Call("room_assign", {Num(99), Num(kRoomA)});
    // A missing target is refused with an error, whereas duplicating a missing room only gives -1.
    EXPECT_EQ(TakeError(), "Error assigning a room.");
    EXPECT_EQ(Real("room_exists", {Num(copy)}), 1);
    EXPECT_EQ(Real("room_exists", {Num(-1)}), 0);
}

TEST_F(ResourceGame, AssigningARoomMakesNoLiveInstances)
{
    // A room of the registry with a stored instance, copied over another twice:
    // the copies keep the stored record and make no instance, so none is left
    // behind when a copy is replaced (the shutdown would free it again).
    Call("room_instance_add", {Num(kRoomA), Num(5), Num(5), Num(kObjB)});
    for (int i = 0; i < 2; ++i) {
        Call("room_assign", {Num(kRoomBoth), Num(kRoomA)});
        EXPECT_EQ(TakeError(), "");
        EXPECT_EQ(Real("instance_number", {Num(kObjB)}), 0);
        const RoomInstanceList* stored = Room_Get(kRoomBoth)->m_pStoredInstances;
        ASSERT_NE(stored, nullptr);
        // The record added above is the last one in the list, whatever the source room already
        // stored before it.
        EXPECT_EQ(stored->items[stored->count - 1]->objectIndex, kObjB);
    }
    // The copy plays like the original: its stored instance appears when it starts.
    Call("room_goto", {Num(kRoomBoth)});
    // The room change is carried out as the game runs, so frames must pass before the instances
    // are counted.
    m_harness.RunFrames(2);
    // Exactly one instance: the second assignment replaced the first copy's records instead of
    // adding to them.
    EXPECT_EQ(Real("instance_number", {Num(kObjB)}), 1);
}

TEST_F(ResourceGame, TimelinesOfScriptMoments)
{
    const double t = Real("timeline_add", {});
    EXPECT_EQ(Text("timeline_get_name", {Num(t)}), "__newtimeline" + std::to_string(int(t)));
    // An empty timeline gives 0 for both its size and its last moment; -1 is kept for a timeline
    // that does not exist.
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 0);
    EXPECT_EQ(Real("timeline_max_moment", {Num(t)}), 0);
    // The later step is added first on purpose. The moments are kept in step order, so step 10
    // still ends up at index 0 and step 30 is the maximum.
    Call("timeline_moment_add_script", {Num(t), Num(30), Num(kScrArgs)});
    Call("timeline_moment_add_script", {Num(t), Num(10), Num(kScrArgs)});
    EXPECT_EQ(Real("timeline_max_moment", {Num(t)}), 30);
    // The same step again: one moment, running the second script.
    Call("timeline_moment_add_script", {Num(t), Num(10), Num(kScrBoth)});
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 2);
    CTimeLine* line = TimeLine_Get(int(t));
    // Index 0 is the moment at step 10. A script is stored as twice its index plus one, so script
    // 3 would be held as 7 and a script entry is always odd.
    EXPECT_EQ(line->GetMomentEvent(0), uintptr_t(kScrBoth) * 2 + 1);
    // A step without a moment: nothing changes.
    Call("timeline_moment_clear", {Num(t), Num(20)});
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 2);
    Call("timeline_moment_clear", {Num(t), Num(30)});
    // With step 30 gone, the maximum falls back to the remaining moment at step 10.
    EXPECT_EQ(Real("timeline_max_moment", {Num(t)}), 10);
    Call("timeline_moment_add", {Num(t), Num(5), Num(0)});
    EXPECT_EQ(Debug(), "timeline_moment_add :: deprecated function\n");
    Call("timeline_clear", {Num(t)});
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 0);
    // Missing timelines.
    EXPECT_EQ(Real("timeline_size", {Num(99)}), -1);
    EXPECT_EQ(Real("timeline_max_moment", {Num(99)}), -1);
    // The size and maximum getters stay silent for a missing timeline; only the delete that
    // follows raises an error.
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Real("timeline_delete", {Num(99)}), 0);
    EXPECT_EQ(TakeError(), "Trying to delete non-existing timeline.");
    EXPECT_EQ(Real("timeline_delete", {Num(t)}), 1);
    EXPECT_EQ(Real("timeline_exists", {Num(t)}), 0);
}

TEST_F(ResourceGame, FontSwitchesAndMissingFonts)
{
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 1);
    Call("font_add_enable_aa", {Num(0)});
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 0);
    // The switch is put back to its starting value, as is the texture size further down, so the
    // changes made here do not carry over.
    Call("font_add_enable_aa", {Num(1)});
    EXPECT_EQ(Real("font_get_dynamic_texture_size", {}), 1024);
    Call("font_set_dynamic_texture_size", {Num(512)});
    EXPECT_EQ(Real("font_get_dynamic_texture_size", {}), 512);
    RValue size;
    // The built-in variable must give the same size as the function. The read has to succeed
    // before the value is compared, hence the check that stops the test.
    ASSERT_TRUE(Variable_GetValue(nullptr, Variable_BuiltIn_Find("font_texture_page_size"), 0, &size));
    EXPECT_EQ(size.val, 512);
    Call("font_set_dynamic_texture_size", {Num(1024)});

    // Font 9 does not exist. The character range getters give -1, since 0 could be a real
    // character code; the others give 0.
    for (auto [getter, missing] : {std::pair{"font_get_size", 0.0},
                                   {"font_get_bold", 0.0},
                                   {"font_get_italic", 0.0},
                                   {"font_get_first", -1.0},
                                   {"font_get_last", -1.0},
                                   {"font_exists", 0.0}})
        EXPECT_EQ(Real(getter, {Num(9)}), missing) << getter;

    EXPECT_EQ(Real("font_add_sprite", {Num(99), Num(32), Num(1), Num(0)}), -1);
    EXPECT_EQ(TakeError(), "Trying to create font from non-existing sprite.");
    // Character 65 is A, so the sprite's two frames become A and B.
    const double font = Real("font_add_sprite", {Num(kSprA), Num(65), Num(1), Num(2)});
    EXPECT_EQ(Real("font_exists", {Num(font)}), 1);
    // The sprite's two frames are the font's glyphs, from the first character on.
    auto characters = [](double f) {
        // A missing font or one without characters gives an empty string, so a failure shows up as
        // a text mismatch and not as a read through null.
        const CFontTS* ts = Font_Get(int(f));
        return std::string(ts != nullptr && ts->m_pCharacters != nullptr ? ts->m_pCharacters : "");
    };
    EXPECT_EQ(characters(font), "AB");
    // Replacing from a missing sprite leaves the font as it was; a missing font makes none.
    EXPECT_EQ(Real("font_replace_sprite", {Num(font), Num(99), Num(48), Num(1), Num(0)}), 0);
    EXPECT_EQ(TakeError(), "Trying to replace font from non-existing sprite.");
    EXPECT_EQ(characters(font), "AB");
    // The sprite is valid here, so it is the missing font that causes the refusal. The check after
    // it shows that no font was made at that index either.
    EXPECT_EQ(Real("font_replace_sprite_ext", {Num(font + 5), Num(kSprA), Str("ab"), Num(1), Num(0)}), 0);
    EXPECT_EQ(TakeError(), "Trying to replace non-existing font.");
    EXPECT_EQ(Real("font_exists", {Num(font + 5)}), 0);
    EXPECT_EQ(Real("font_replace_sprite", {Num(font), Num(kSprA), Num(48), Num(1), Num(0)}), 1);
    // Character 48 is the digit 0, so the same two frames now stand for 0 and 1; the old A and B
    // are gone.
    EXPECT_EQ(characters(font), "01");
    EXPECT_EQ(Real("font_delete", {Num(font)}), 1);
    EXPECT_EQ(Real("font_delete", {Num(font)}), 0);
    EXPECT_EQ(TakeError(), "Trying to delete non-existing font.");
}

TEST_F(ResourceGame, LegacySoundsFollowTheSoundSystemInUse)
{
    // The legacy table (empty in this game).
    EXPECT_EQ(Real("sound_exists", {Num(0)}), 0);
    EXPECT_EQ(Real("sound_get_kind", {Num(0)}), -1);
    EXPECT_EQ(Real("sound_get_preload", {Num(0)}), 0);
    // Replacing a missing sound gives 0 without an error, unlike deleting one, which raises an
    // error below.
    EXPECT_EQ(Real("sound_replace", {Num(0), Str("x.wav"), Num(0), Num(0)}), 0);
    EXPECT_EQ(TakeError(), "");
    for (const char* builtin : {"sound_delete", "audio_delete"}) {
        EXPECT_EQ(Real(builtin, {Num(3)}), 0);
        EXPECT_EQ(TakeError(), "Trying to delete non-existing sound.");
    }
    EXPECT_EQ(Real("sound_add", {Str("missing.wav"), Num(0), Num(0)}), -1);

    // With the audio engine, everything but the test and the name does nothing.
    g_Options.flags |= OPT_NEW_AUDIO;
    for (const char* builtin : {"sound_delete", "audio_delete"}) {
        // The raw value is taken instead of a number, because the kind of the result is what tells
        // the two sound systems apart: the same delete gave 0 and an error before.
        RValue r = Call(builtin, {Num(3)});
        EXPECT_EQ(r.Kind(), RValueKind::Undefined) << builtin;
        RValue_Free(&r);
    }
    RValue added = Call("sound_add", {Str("missing.wav"), Num(0), Num(0)});
    EXPECT_EQ(added.Kind(), RValueKind::Undefined);
    RValue_Free(&added);
    EXPECT_EQ(Text("sound_get_name", {Num(3)}), "<undefined>");
    EXPECT_EQ(Real("sound_get_kind", {Num(3)}), -1);
    // The options are global, so the flag is cleared again. Widening it before the complement
    // keeps the upper half of a 64-bit flag word; the complement of a 32-bit unsigned value would
    // clear those bits as well.
    g_Options.flags &= ~uint64_t(OPT_NEW_AUDIO);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ResourceGame, RowsFollowTheNewerModel)
{
    // This game uses the newer model: its rows are there, the older ones not.
    int index = -1;
    // The lookup needs somewhere to put the index, but only whether the name is found matters
    // here.
    for (const char* name : {"sprite_set_speed", "sprite_get_speed", "texture_is_ready", "texturegroup_get_fonts",
                             "room_set_viewport", "room_get_camera"})
        EXPECT_TRUE(Function_Find(name, &index)) << name;
    for (const char* name : {"object_get_depth", "object_set_depth", "room_set_view"})
        EXPECT_FALSE(Function_Find(name, &index)) << name;
}
