// The saved-game forms of an instance and of the global variables: round trips,
// the mismatch reports, and damaged data that must stop cleanly.
#include "Code/Code_GC.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Objects/ObjectsFixture.h"
#include "support/MemoryBuffer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// The caller owns the result: the tests free it with RValue_Free once it has been stored in a
// slot, and the slot still reads "hello" or "saved" afterwards, so storing keeps the text alive on
// its own.
RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

// RValue_AppendText allocates the buffer and moves the cursor to one past the last character, so
// the length is cursor minus start and no terminator is needed. The buffer belongs to
// MemoryManager and is freed here, after the copy into the std::string. A start still null means
// nothing was written and gives an empty string.
std::string Text(const RValue* v)
{
    char* cursor = nullptr;
    char* start = nullptr;
    int capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string s = start != nullptr ? std::string(start, size_t(cursor - start)) : std::string();
    MemoryManager::Free(start);
    return s;
}

// Reads from the raw bytes, not through the buffer's read position, so a layout check does not
// disturb a later Deserialise. The four bytes from offset on must exist. The copy through memcpy
// works at unaligned offsets too.
int32_t WordAt(const MemoryBuffer& b, size_t offset)
{
    int32_t x;
    std::memcpy(&x, &b.Bytes()[offset], 4);
    return x;
}

float FloatAt(const MemoryBuffer& b, size_t offset)
{
    float x;
    std::memcpy(&x, &b.Bytes()[offset], 4);
    return x;
}

// Lays the words out in the machine's own byte order, the same order in which WordAt reads them
// back.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// Keeps the first n bytes; n must not exceed the buffer's size. With n equal to a field's offset,
// the result ends just before that field.
std::vector<uint8_t> Prefix(const MemoryBuffer& b, size_t n)
{
    return std::vector<uint8_t>(b.Bytes().begin(), b.Bytes().begin() + long(n));
}

// Collects the debug console's text in m_debug, so a test can require a certain warning or require
// silence, and removes the global object that some of the tests create.
class SaveTest : public ObjectsFixture
{
protected:
    void SetUp() override
    {
        ObjectsFixture::SetUp();
        Console_SetTap(&SaveTest::Tap, this);
    }

    void TearDown() override
    {
        // The tap goes first because it holds a pointer to this fixture, which must not be written
        // to once the test is over.
        Console_SetTap(nullptr, nullptr);
        if (g_pGlobal != nullptr) {
            // The remembered set and the object table refer to the global object by address, so
            // both entries are removed before the delete. Clearing g_pGlobal comes last, since the
            // lines above still use it.
            GC_RememberedSet_Remove(GC_GENERATIONS - 1, g_pGlobal);
            ObjectTable_Remove(g_pGlobal);
            delete g_pGlobal;
            GlobalObject_Clear();
        }
        g_GlobalVariableCount = 0;
        ObjectsFixture::TearDown();
    }

    // Static because the console takes a plain function; the fixture comes back through the user
    // pointer given in SetUp. Text for other consoles is dropped, so m_debug can be compared
    // exactly.
    static void Tap(const tagIConsole* console, const char* text, void* user)
    {
        if (console == g_pDebugConsole) static_cast<SaveTest*>(user)->m_debug += text;
    }

    // An instance as a room load makes one before reading it back.
    CInstance* Blank(int objectIndex)
    {
        // The instance starts with id 0 and is in no object's list, so a test can tell from the id
        // and the list count whether a load was applied.
        auto* i = new CInstance(0.0f, 0.0f, 0, objectIndex, false);
        m_instances.push_back(i);
        return i;
    }

    // A source instance with every saved field away from its default.
    CInstance* Saved(int objectIndex)
    {
        CInstance* s = Spawn(objectIndex);
        // The id table is keyed by id: the entry must be removed under the old id before m_id
        // changes, then added again under the new one. The id is fixed, so a test should call this
        // once.
        InstanceIdTable_Delete(s->m_id);
        s->m_id = 123456;
        InstanceIdTable_Insert(s->m_id, s);
        s->m_spriteIndex = 7;
        s->m_imageIndex = 2.5f;
        s->m_imageSpeed = 0.25f;
        s->m_imageXScale = -2.0f;
        s->m_imageYScale = 3.0f;
        s->m_imageAngle = 45.0f;
        s->m_imageAlpha = 0.5f;
        s->m_imageBlend = 0x123456;
        s->m_maskIndex = 4;
        s->m_depth = -30.0f;
        s->m_x = 11.5f, s->m_y = 12.5f, s->m_xstart = 1.0f, s->m_ystart = 2.0f;
        s->m_xprevious = 3.0f, s->m_yprevious = 4.0f, s->m_direction = 90.0f, s->m_speed = 5.0f;
        s->SetFriction(0.125f);
        s->SetGravityDirection(180.0f);
        s->SetGravity(0.5f);
        s->m_hspeed = -1.5f, s->m_vspeed = 2.25f;
        s->m_bbox = InstanceBBox{10, 20, 30, 40};
        // Each alarm gets its own value, -1 for alarm 0, 9 for alarm 1, up to 109 for alarm 11, so
        // a shifted or swapped alarm shows.
        for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a)
            s->SetAlarm(a, a * 10 - 1);
        // GetPathTimeline makes the record if the instance has none, while PathTimeline only
        // returns what is there and can be null.
        PathTimelineState* p = s->GetPathTimeline();
        *p = PathTimelineState{3, 0.5f, 0.25f, 4.0f, 2.0f, 30.0f, 2, 100.0f, 200.0f, 6, 7.0f, 8.0f, 0.5f};
        s->m_layerId = 42;
        // Not visible although the object is, solid although it is not; the bounding box is current.
        s->m_flags = (s->m_flags & ~(INSTANCE_VISIBLE | INSTANCE_BBOX_DIRTY)) | INSTANCE_SOLID | INSTANCE_PERSISTENT |
                     INSTANCE_TIMELINE_RUNNING | INSTANCE_ON_LAYER;

        // The slots from here on hold one value of each kind: number, text, array, 64-bit integer
        // and undefined. Slots 4, 6 and 7 are left unassigned on purpose, so that the unset kind
        // is saved as well.
        RValue n = RValue_Real(-8.5);
        *s->GetSlotPtr(0) = n;
        RValue text = Str("hello");
        // ARRAY_INDEX_NONE stores into the slot itself; an index such as the 0 used below makes
        // the slot an array and stores into an element.
        RValue_SetElement(s->GetSlotPtr(1), &text, ARRAY_INDEX_NONE);
        RValue_Free(&text);
        // An array index is row * 32000 + column: 0 and 1 are the first two cells of row 0, and
        // 32000 is column 0 of row 1. The saved array therefore has two rows of different length.
        RValue* arr = s->GetSlotPtr(2);
        RValue word = Str("row");
        RValue_SetElement(arr, &word, 0);
        RValue_Free(&word);
        *RValue_ArrayElementForWrite(arr, 1) = RValue_Int32(5);
        *RValue_ArrayElementForWrite(arr, 32000) = RValue_Bool(true);
        *s->GetSlotPtr(3) = RValue_Int64(int64_t(1) << 40);
        *s->GetSlotPtr(5) = RValue_Undefined();
        return s;
    }

    std::string m_debug;
};

TEST_F(SaveTest, InstanceRoundTripsFieldForField)
{
    CObject* object = Object_Get(AddObject());
    object->m_spriteIndex = 9;  // the loaded instance keeps its saved sprite, not the object's
    CInstance* src = Saved(object->m_index);
    src->m_flags |= INSTANCE_BBOX_DIRTY;  // recomputed (and cleared) before writing
    MemoryBuffer buffer;
    src->Serialise(&buffer);

    // The byte layout stored files rely on.
    EXPECT_EQ(WordAt(buffer, 0), 123456);
    EXPECT_EQ(uint32_t(WordAt(buffer, 4)) & INSTANCE_BBOX_DIRTY, 0u);
    EXPECT_EQ(WordAt(buffer, 8), object->m_index);
    EXPECT_EQ(WordAt(buffer, 12), 7);
    EXPECT_EQ(FloatAt(buffer, 16), 2.5f);
    // Six floats from the image index to the alpha, four bytes each, start at 16, which puts the
    // blend colour at 16 + 24 = 40.
    EXPECT_EQ(WordAt(buffer, 40), 0x123456);
    EXPECT_EQ(WordAt(buffer, 44), 4);
    EXPECT_EQ(FloatAt(buffer, 48), -30.0f);
    EXPECT_EQ(FloatAt(buffer, 52), 11.5f);
    // Fourteen floats run from the depth at 48 to the vertical speed, so the last one is at 48 +
    // 13 * 4 = 100 and the bounding box follows at 104.
    EXPECT_EQ(FloatAt(buffer, 100), 2.25f);
    // Recomputed: neither the sprite nor the mask exists, so the box is the one
    // pixel at the truncated position (11.5, 12.5).
    const int32_t box[] = {11, 11, 12, 12};  // left, right, top, bottom
    // The stream holds the box as left, right, top, bottom. The box 10, 20, 30, 40 set by Saved
    // must be gone, because the dirty flag forced a new one.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(WordAt(buffer, 104 + 4 * size_t(k)), box[k]) << k;
    EXPECT_EQ(WordAt(buffer, 120), 1);    // persistent
    EXPECT_EQ(WordAt(buffer, 124), -1);   // alarm 0
    // Twelve alarms of four bytes start at 124: alarm 11 is at 124 + 44 = 168 and holds 11 * 10 -
    // 1 = 109.
    EXPECT_EQ(WordAt(buffer, 168), 109);  // alarm 11
    EXPECT_EQ(WordAt(buffer, 172), 1);    // path and timeline record present
    EXPECT_EQ(WordAt(buffer, 176), 3);
    // The timeline index is the tenth of the record's thirteen fields: 176 + 9 * 4 = 212. The
    // record ends at 176 + 52 = 228, where the layer id starts.
    EXPECT_EQ(WordAt(buffer, 212), 6);   // timeline index
    EXPECT_EQ(WordAt(buffer, 228), 42);  // layer
    EXPECT_EQ(WordAt(buffer, 232), 8);   // instance-variable count
    // The count comes first, then the variables in slot order, each opening with a word for its
    // kind. Slot 0 holds -8.5, so the first kind is Number.
    EXPECT_EQ(WordAt(buffer, 236), int32_t(RValueKind::Number));

    // The blank instance belongs to a different object, so the load has to move it to the saved
    // object and not merely leave it where it was.
    CInstance* dst = Blank(AddObject());
    dst->m_imageIndex = 0.0f;
    ASSERT_TRUE(dst->Deserialise(&buffer, true));
    // The record is read to its last byte. A reader that stops early or late would put whatever
    // follows in a longer stream out of step.
    EXPECT_EQ(buffer.Position(), buffer.Size());
    EXPECT_TRUE(m_debug.empty()) << m_debug;

    EXPECT_EQ(dst->m_id, 123456);
    EXPECT_EQ(dst->m_objectIndex, object->m_index);
    EXPECT_EQ(dst->m_pObject, object);
    EXPECT_EQ(object->m_instances.count, 2);  // joined the object's list
    EXPECT_EQ(dst->m_spriteIndex, 7);
    // Every saved flag comes back except the layer binding and the collision-tree
    // entry, which are the live instance's own.
    EXPECT_EQ(dst->m_flags & ~INSTANCE_IN_TREE, src->m_flags & ~(INSTANCE_ON_LAYER | INSTANCE_IN_TREE));
    // Exact comparison is right here: the values are sums of powers of two, so they have exact
    // float forms, and saving must not round them.
    const float floats[][2] = {{dst->m_imageIndex, 2.5f},
                               {dst->m_imageSpeed, 0.25f},
                               {dst->m_imageXScale, -2.0f},
                               {dst->m_imageYScale, 3.0f},
                               {dst->m_imageAngle, 45.0f},
                               {dst->m_imageAlpha, 0.5f},
                               {dst->m_depth, -30.0f},
                               {dst->m_x, 11.5f},
                               {dst->m_y, 12.5f},
                               {dst->m_xstart, 1.0f},
                               {dst->m_ystart, 2.0f},
                               {dst->m_xprevious, 3.0f},
                               {dst->m_yprevious, 4.0f},
                               {dst->m_direction, 90.0f},
                               {dst->m_speed, 5.0f},
                               {dst->Friction(), 0.125f},
                               {dst->GravityDirection(), 180.0f},
                               {dst->Gravity(), 0.5f},
                               {dst->m_hspeed, -1.5f},
                               {dst->m_vspeed, 2.25f}};
    for (size_t k = 0; k < std::size(floats); ++k)
        EXPECT_EQ(floats[k][0], floats[k][1]) << "float field " << k;
    EXPECT_EQ(dst->m_imageBlend, 0x123456u);
    EXPECT_EQ(dst->m_maskIndex, 4);
    EXPECT_EQ(dst->m_bbox.left, 11);
    EXPECT_EQ(dst->m_bbox.top, 12);
    EXPECT_EQ(dst->m_bbox.right, 11);
    EXPECT_EQ(dst->m_bbox.bottom, 12);
    for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        EXPECT_EQ(dst->GetAlarm(a), a * 10 - 1);
    ASSERT_NE(dst->PathTimeline(), nullptr);
    // Comparing the raw record means a field added to PathTimelineState is checked here without a
    // change to this test.
    EXPECT_EQ(std::memcmp(dst->PathTimeline(), src->PathTimeline(), sizeof(PathTimelineState)), 0);
    // The layer id is taken from the save although the flag that says the instance is entered on a
    // layer is not.
    EXPECT_EQ(dst->m_layerId, 42);

    // Numbers print with two decimals. The array shows row 0 with "row" and 5, and row 1 with true
    // as 1. The integer is 1 << 40. The null entry stands for slot 4, whose kind is checked below.
    const char* texts[] = {"-8.50", "hello", "{ { row,5 }, { 1 },  }", "1099511627776", nullptr, "undefined"};
    for (int k = 0; k < 6; ++k) {
        if (texts[k] != nullptr) {
            EXPECT_EQ(Text(dst->GetSlotPtr(k)), texts[k]) << "variable " << k;
        }
    }
    // The array must name the loaded instance's own slot as its owner, not the source's slot or a
    // temporary used while reading.
    EXPECT_EQ(dst->GetSlotPtr(2)->pRefArray->m_pOwner, dst->GetSlotPtr(2));
    EXPECT_EQ(dst->GetSlotPtr(4)->Kind(), RValueKind::Unset);  // never assigned
    EXPECT_EQ(dst->GetSlotPtr(7)->Kind(), RValueKind::Unset);
}

TEST_F(SaveTest, LoadKeepsTheLiveLayerBindingAndClampsPathPositions)
{
    int objectIndex = AddObject();
    CInstance* src = Saved(objectIndex);
    src->PathTimeline()->pathPosition = 1.5f;  // out of range in the stored data
    src->PathTimeline()->pathPositionPrevious = -0.5f;
    // The source lacks the layer bit and the target has it, so finding it after the load proves
    // that it came from the target.
    src->m_flags &= ~INSTANCE_ON_LAYER;
    src->m_flags |= INSTANCE_DEACTIVATED;
    MemoryBuffer buffer;
    src->Serialise(&buffer);

    CInstance* dst = Blank(objectIndex);
    dst->m_flags |= INSTANCE_ON_LAYER;
    ASSERT_TRUE(dst->Deserialise(&buffer, true));
    EXPECT_TRUE(dst->m_flags & INSTANCE_ON_LAYER);
    EXPECT_TRUE(dst->m_flags & INSTANCE_DEACTIVATED);
    EXPECT_EQ(Object_Get(objectIndex)->m_instances.count, 1);  // a deactivated instance joins no list
    // The load brings the stored 1.5 down to 1 and raises the stored -0.5 to 0, the two ends of a
    // path.
    EXPECT_EQ(dst->PathTimeline()->pathPosition, 1.0f);
    EXPECT_EQ(dst->PathTimeline()->pathPositionPrevious, 0.0f);
}

TEST_F(SaveTest, AnotherInstanceVariableCountWarnsAndReadsOn)
{
    int objectIndex = AddObject();
    CInstance* src = Saved(objectIndex);
    src->DropPathTimeline();
    MemoryBuffer buffer;
    src->Serialise(&buffer);
    EXPECT_EQ(WordAt(buffer, 172), 0);  // no path and timeline record

    // The count must change before Blank is called, so that the new instance has ten slots while
    // the record holds eight.
    g_InstanceVariableCount = 10;  // the running game has two more
    CInstance* dst = Blank(objectIndex);
    // The target is given a record of its own, so the null check below proves that a save without
    // one removes it.
    dst->GetPathTimeline();
    ASSERT_TRUE(dst->Deserialise(&buffer, false));
    EXPECT_EQ(m_debug, std::string(INSTANCE_LOAD_MISMATCH_TEXT) + "\n");
    EXPECT_EQ(dst->PathTimeline(), nullptr);
    EXPECT_EQ(Text(dst->GetSlotPtr(1)), "hello");
    // Slot 8 is the first one past the eight saved variables: the load has no value for it and
    // leaves it unset.
    EXPECT_EQ(dst->GetSlotPtr(8)->Kind(), RValueKind::Unset);
    EXPECT_EQ(Object_Get(objectIndex)->m_instances.count, 1);  // not asked to join
}

TEST_F(SaveTest, GlobalsRoundTripWithTheirFlags)
{
    GlobalObject_Create(3);
    RValue text = Str("saved");
    Variable_SetGlobalValue(VARIABLE_SLOT_BASE + 0, ARRAY_INDEX_NONE, &text);
    RValue_Free(&text);
    RValue n = RValue_Real(12.0);
    // Index 32001 is row 1, column 1. It reads back as an empty row 0 and a row 1 whose skipped
    // first cell is 0, followed by 12.
    Variable_SetGlobalValue(VARIABLE_SLOT_BASE + 2, 32001, &n);  // an array
    Variable_PrepareGlobalFlags();
    Variable_SetGlobalFlag(VARIABLE_SLOT_BASE + 1, true);
    // A flag's index is not bound by the number of globals: index 9999 needs 10000 flags while
    // there are three globals.
    Variable_SetGlobalFlag(VARIABLE_SLOT_BASE + 9999, true);

    MemoryBuffer buffer;
    Variable_SaveGlobals(&buffer);
    EXPECT_EQ(WordAt(buffer, 0), 3);

    // Values and flag count are changed after the save, so the checks below can pass only if the
    // load puts them back: global 1 must become unset again and the five flags must grow to 10000.
    RValue other = RValue_Real(1.0);
    for (int k = 0; k < 3; ++k)
        Variable_SetGlobalValue(VARIABLE_SLOT_BASE + k, ARRAY_INDEX_NONE, &other);
    Variable_ResizeGlobalFlags(5);

    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(buffer.Position(), buffer.Size());
    EXPECT_EQ(Text(g_pGlobal->GetSlotPtr(0)), "saved");
    EXPECT_EQ(g_pGlobal->GetSlotPtr(0)->flags, RVALUE_FLAGS_NEW_VARIABLE);  // the slot keeps its flags
    EXPECT_EQ(g_pGlobal->GetSlotPtr(1)->Kind(), RValueKind::Unset);
    EXPECT_EQ(Text(g_pGlobal->GetSlotPtr(2)), "{ {  }, { 0,12 },  }");
    EXPECT_EQ(Variable_GlobalFlagCount(), 10000);
    EXPECT_TRUE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 1));
    EXPECT_TRUE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 9999));
    EXPECT_FALSE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 0));

    // A save without flags frees them.
    Variable_FreeGlobalFlags();
    MemoryBuffer noFlags;
    Variable_SaveGlobals(&noFlags);
    // Flags exist again before the load, so a count of 0 afterwards comes from the load itself.
    Variable_PrepareGlobalFlags();
    ASSERT_TRUE(Variable_LoadGlobals(&noFlags));
    EXPECT_EQ(Variable_GlobalFlagCount(), 0);
}

TEST_F(SaveTest, GlobalsOfAnotherGameAreRefused)
{
    GlobalObject_Create(3);
    MemoryBuffer buffer;
    Variable_SaveGlobals(&buffer);
    // A different number of globals is refused outright, whereas a different number of instance
    // variables only gives a warning and loads.
    g_GlobalVariableCount = 4;
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(LastError(), "Save game format has changed");
    EXPECT_EQ(buffer.Position(), 4u);  // nothing read past the count
}

TEST_F(SaveTest, DamagedInstanceRecordsStopAtTheFirstFailedRead)
{
    int objectIndex = AddObject();
    MemoryBuffer whole;
    Saved(objectIndex)->Serialise(&whole);

    // Every truncation fails, wherever it cuts (inside a string and an array too).
    for (size_t n = 0; n < whole.Size(); ++n) {
        // The loop stops one short of the full size, since the whole record would load. Each cut
        // gets a fresh blank instance, and errors are cleared so that one round does not leak into
        // the next.
        MemoryBuffer cut(Prefix(whole, n));
        EXPECT_FALSE(Blank(objectIndex)->Deserialise(&cut, false)) << "cut at " << n;
        ForgetErrors();
    }

    // The fixed part followed by a damaged variable block.
    const std::vector<uint8_t> fixed = Prefix(whole, 232);
    // Each tail breaks one rule. 67000 rows of 32000 make 2,144,000,000 cells, still below 2^31,
    // so the row count is refused for want of data and not for its size. A row of 32001 cells is
    // one longer than row * 32000 + column can address.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> tail;
    } cases[] = {
        {"negative variable count", Words({-1})},
        {"count the data does not back", Words({0x7FFFFFFF, 0, 0, 5})},
        {"array with a negative row count", Words({8, 2, -3})},
        {"array with an absurd row count", Words({8, 2, 0x7FFFFFFF})},
        {"array row count the data does not back", Words({8, 2, 67000, 32000, 0})},
        {"array row longer than an address allows", Words({8, 2, 1, 32001})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = fixed;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        MemoryBuffer damaged(bytes);
        EXPECT_FALSE(Blank(objectIndex)->Deserialise(&damaged, false)) << c.what;
        EXPECT_EQ(damaged.Position(), damaged.Size()) << c.what;
        ForgetErrors();
    }
}

TEST_F(SaveTest, DamagedGlobalsStopAtTheFirstFailedRead)
{
    GlobalObject_Create(2);
    RValue text = Str("abc");
    Variable_SetGlobalValue(VARIABLE_SLOT_BASE + 1, ARRAY_INDEX_NONE, &text);
    RValue_Free(&text);
    // Three flags with the last one set are the state that the failed loads below must leave
    // alone.
    Variable_ResizeGlobalFlags(3);
    Variable_SetGlobalFlag(VARIABLE_SLOT_BASE + 2, true);
    MemoryBuffer whole;
    Variable_SaveGlobals(&whole);

    for (size_t n = 0; n < whole.Size(); ++n) {
        MemoryBuffer cut(Prefix(whole, n));
        EXPECT_FALSE(Variable_LoadGlobals(&cut)) << "cut at " << n;
        ForgetErrors();
    }
    // A flag block that does not load leaves the flags as they were.
    EXPECT_EQ(Variable_GlobalFlagCount(), 3);
    EXPECT_TRUE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 2));

    // The words are the global count, one word for each of the two unset values, then the flag
    // count. The last two flag counts differ by one and lie on either side of the highest allowed:
    // the smaller passes the range check and fails for lack of data, the larger fails the range
    // check.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"negative global count", Words({-2})},
        {"negative flag count", Words({2, 5, 5, -1})},
        {"flag count the data does not back", Words({2, 5, 5, 0x7FFFFFFF - 100000, 1, 0})},
        {"flag count past every variable id", Words({2, 5, 5, 0x7FFFFFFF - 99999})},
    };
    for (const Case& c : cases) {
        MemoryBuffer damaged(c.bytes);
        EXPECT_FALSE(Variable_LoadGlobals(&damaged)) << c.what;
        EXPECT_EQ(damaged.Position(), damaged.Size()) << c.what;
        EXPECT_EQ(Variable_GlobalFlagCount(), 3) << c.what;
        ForgetErrors();
    }
}
// A record is applied only once it was read whole and checked: a cut or damaged
// record, an unknown object or unknown flags leave the instance as it was, out
// of every object's list.
TEST_F(SaveTest, ARecordThatFailsChangesNothing)
{
    const int objectIndex = AddObject();
    MemoryBuffer whole;
    Saved(objectIndex)->Serialise(&whole);
    // Objects are added one after another, so an index 50 higher names none, even after the second
    // object is added below.
    const int32_t unknownObject = objectIndex + 50;
    std::vector<uint8_t> badObject = whole.Bytes();
    // The record starts with id, flags and object index, four bytes each; the three altered copies
    // change one of these at offsets 0, 4 and 8 and leave the rest valid.
    std::memcpy(&badObject[8], &unknownObject, 4);
    std::vector<uint8_t> badFlags = whole.Bytes();
    // A known flag is set next to the unknown one. The expected message, 0x10010, shows that the
    // whole word is reported and not just the unknown bit.
    const uint32_t flags = 0x10000u | INSTANCE_VISIBLE;
    std::memcpy(&badFlags[4], &flags, 4);
    const int32_t negativeId = -4;
    std::vector<uint8_t> badId = whole.Bytes();
    std::memcpy(&badId[0], &negativeId, 4);

    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"cut in the variables", Prefix(whole, whole.Size() - 3), ""},
        {"unknown object", badObject, "names object"},
        {"unknown flags", badFlags, "unknown flags 0x10010"},
        {"negative id", badId, "the id -4"},
    };
    // The target belongs to another object than the one saved, so a load applied too early would
    // show in its object index, its object pointer or the saved object's list.
    const int otherObject = AddObject();
    for (const auto& c : cases) {
        CInstance* dst = Blank(otherObject);
        const uint32_t flagsBefore = dst->m_flags;
        const int countBefore = Object_Get(objectIndex)->m_instances.count;
        MemoryBuffer damaged(c.bytes);
        EXPECT_FALSE(dst->Deserialise(&damaged, true)) << c.what;
        EXPECT_NE(LastError().find(c.error), std::string::npos) << c.what << ": " << LastError();
        EXPECT_EQ(dst->m_id, 0) << c.what;
        EXPECT_EQ(dst->m_flags, flagsBefore) << c.what;
        EXPECT_EQ(dst->m_objectIndex, otherObject) << c.what;
        EXPECT_EQ(dst->m_pObject, Object_Get(otherObject)) << c.what;
        EXPECT_EQ(Object_Get(objectIndex)->m_instances.count, countBefore) << c.what;
        // The text in slot 1 comes well before the cut, so finding it unset shows that variables
        // already read were not stored one by one.
        EXPECT_EQ(dst->GetSlotPtr(1)->Kind(), RValueKind::Unset) << c.what;
        ForgetErrors();
    }
}

// Loading a registered instance moves its entry in the id table to the saved
// id; the bits that say where the live instance is entered (a layer element,
// the collision tree) stay the live instance's.
TEST_F(SaveTest, LoadedIdAndLiveFlagsStayConsistent)
{
    const int objectIndex = AddObject();
    CInstance* src = Saved(objectIndex);
    // Source and target hold opposite values of both bits, so copying either one from the record
    // would be caught.
    src->m_flags = (src->m_flags & ~INSTANCE_ON_LAYER) | INSTANCE_IN_TREE;
    MemoryBuffer buffer;
    src->Serialise(&buffer);
    // The source gives up id 123456 before the load, otherwise two live instances would claim the
    // same id.
    InstanceIdTable_Delete(src->m_id);
    src->m_id = 1;

    // Spawn enters the instance in the id table, unlike Blank, so the load has an entry to move:
    // the new id must find it and the old id must find nothing.
    CInstance* dst = Spawn(objectIndex);
    const int oldId = dst->m_id;
    dst->m_flags = (dst->m_flags & ~INSTANCE_IN_TREE) | INSTANCE_ON_LAYER;
    ASSERT_TRUE(dst->Deserialise(&buffer, false));
    EXPECT_EQ(dst->m_id, 123456);
    EXPECT_EQ(InstanceIdTable_Find(123456), dst);
    EXPECT_EQ(InstanceIdTable_Find(oldId), nullptr);
    EXPECT_FALSE(dst->m_flags & INSTANCE_IN_TREE);
    EXPECT_TRUE(dst->m_flags & INSTANCE_ON_LAYER);
}

// A value without a saved form is refused when it is written.
TEST_F(SaveTest, UnsaveableValuesAreRefusedOnWrite)
{
    CInstance* src = Saved(AddObject());
    // Slot 6 is one that Saved leaves unassigned. Only its kind is changed, with no iterator
    // behind it, so the refusal has to come from the kind alone.
    RValue* cell = src->GetSlotPtr(6);
    cell->v64 = 0;
    cell->kind = uint32_t(RValueKind::Iterator);
    MemoryBuffer buffer;
    EXPECT_FALSE(src->Serialise(&buffer));
    EXPECT_NE(m_debug.find("A value of kind iterator cannot be saved"), std::string::npos) << m_debug;

    GlobalObject_Create(2);
    g_pGlobal->GetSlotPtr(1)->kind = uint32_t(RValueKind::Vec3);
    MemoryBuffer globals;
    EXPECT_FALSE(Variable_SaveGlobals(&globals));
}

// Globals are replaced only once the whole block was read: a block that fails
// at global k leaves globals 0..k-1 as they were.
TEST_F(SaveTest, GlobalsThatFailPartWayChangeNothing)
{
    GlobalObject_Create(3);
    RValue saved = Str("saved");
    for (int k = 0; k < 3; ++k)
        Variable_SetGlobalValue(VARIABLE_SLOT_BASE + k, ARRAY_INDEX_NONE, &saved);
    RValue_Free(&saved);
    MemoryBuffer whole;
    Variable_SaveGlobals(&whole);

    RValue live = Str("live");
    for (int k = 0; k < 3; ++k)
        Variable_SetGlobalValue(VARIABLE_SLOT_BASE + k, ARRAY_INDEX_NONE, &live);
    RValue_Free(&live);
    // Cut inside the last global's text.
    const size_t cutAt = whole.Size() - 4 - 3;
    MemoryBuffer cut(Prefix(whole, cutAt));
    EXPECT_FALSE(Variable_LoadGlobals(&cut));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Text(g_pGlobal->GetSlotPtr(k)), "live") << k;
}
}  // namespace
