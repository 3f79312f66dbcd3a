// Script objects: slots, member maps, the add family, the object table and the pools.
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Runner/Runner_Reset.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// A fresh cell takes the kind its object was set up with, not one fixed value: a CInstance hands
// out Unset, while a struct allocated with KTOBJECT_KIND_UNDEFINED hands out Undefined. Both
// halves matter, because code that tests for "never assigned" sees a different kind on each.
TEST(ObjectSlots, NewSlotReadsAsTheObjectsDefaultKind)
{
    Code_Variable_Init(0, 4);
    CInstance instance(0, 0, 100001, -1, false);
    RValue* cell = instance.GetOrCreateSlot(7);
    EXPECT_EQ(cell->Kind(), RValueKind::Unset);
    EXPECT_EQ(instance.GetSlotPtr(7), cell) << "the same id finds the same cell";

    KTObjectBase* s = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNDEFINED, false);
    EXPECT_EQ(s->GetOrCreateSlotFast(3)->Kind(), RValueKind::Undefined);
    EXPECT_EQ(s->m_kind, OBJECT_KIND_STRUCT);
    EXPECT_EQ(s->m_flags, KTOBJECT_FLAG_EXTENSIBLE);
}

TEST(ObjectSlots, CellPointersSurviveMapGrowth)
{
    // The capacity is 0, so every id below lands in the member map and the count at the end is
    // exact: id 0 plus ids 1 to 999 make 1000.
    KTObjectBase* s = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    RValue* first = s->GetOrCreateSlotFast(0);
    first->kind = uint32_t(RValueKind::Number);
    first->val = 42.0;
    // Filling the map forces it to grow while first is still held. The cell must keep its address
    // and value, since callers keep such pointers across later inserts.
    for (int id = 1; id < 1000; ++id)
        s->GetOrCreateSlotFast(id)->val = id;
    EXPECT_EQ(s->GetOrCreateSlotFast(0), first);
    EXPECT_EQ(first->val, 42.0);
    EXPECT_EQ(s->Members()->Count(), 1000);
    // Remove returns non-null when it found the entry. After that, id 500 must be missing while id
    // 999, added later, is still found.
    EXPECT_EQ(s->Members()->Remove(500) != nullptr, true);
    EXPECT_EQ(s->FindSlot(500), nullptr);
    EXPECT_EQ(s->FindSlot(999)->val, 999.0) << "backward shift keeps later entries reachable";
}

TEST(ObjectSlots, AddFamilyStoresKindsAndHonoursExtensibility)
{
    Code_Variable_Init(0, 0);
    KTObjectBase* s = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    // The last argument is the flag word stored in the cell. There is no separate integer kind
    // here: 3 is kept as the Number 3.0.
    s->AddInt("three", 3, 7);
    RValue* v = s->FindMember("three");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Kind(), RValueKind::Number);
    EXPECT_EQ(v->val, 3.0);
    EXPECT_EQ(v->flags, 7u);
    s->AddBool("yes", true, 1);
    EXPECT_EQ(s->FindMember("yes")->Kind(), RValueKind::Bool);
    s->AddString("text", "hello", 7);
    EXPECT_STREQ(RValue_StringPtr(s->FindMember("text")), "hello");
    s->AddString("text", "again", 7);  // the old string is released, not leaked
    EXPECT_STREQ(RValue_StringPtr(s->FindMember("text")), "again");

    EXPECT_TRUE(s->HasMember("three"));
    s->GetOrCreateMemberByName("never");  // a cell exists but was never assigned
    EXPECT_FALSE(s->HasMember("never"));
    EXPECT_FALSE(s->HasMember("no such name"));

    // With the extensible bit cleared no new member may appear. AddReal then returns 5, the same
    // value that was passed as flags, and leaves no member behind.
    s->m_flags &= ~KTOBJECT_FLAG_EXTENSIBLE;
    EXPECT_EQ(s->AddReal("refused", 1.0, 5), 5u);
    EXPECT_FALSE(s->HasMember("refused"));
}

TEST(ObjectSlots, CopyMembersFromReplacesAndReleasesTheOldMap)
{
    Code_Variable_Init(0, 0);
    KTObjectBase* a = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    KTObjectBase* b = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    a->AddString("name", "from a", 7);
    a->AddReal("n", 1.5, 3);
    b->AddString("old", "only in b", 7);
    // The copy replaces b's whole map instead of merging into it, so "old" disappears. Flags
    // travel with the values: "n" keeps its 3.
    b->CopyMembersFrom(a);
    EXPECT_FALSE(b->HasMember("old")) << "the replaced map is gone";
    EXPECT_STREQ(RValue_StringPtr(b->FindMember("name")), "from a");
    EXPECT_EQ(b->FindMember("n")->flags, 3u);
    // Both own their string reference: changing one leaves the other.
    a->AddString("name", "changed", 7);
    EXPECT_STREQ(RValue_StringPtr(b->FindMember("name")), "from a");
}

// The table's growth is seen from an empty table, whatever ran before in the process.
class ObjectTable : public ::testing::Test
{
protected:
    // The table is one global shared by the whole process, so it is reset on both sides: before,
    // to start the capacity checks from a known size, and after, so later tests do not inherit
    // these objects.
    void SetUp() override { Engine_Reset(); }
    void TearDown() override { Engine_Reset(); }
};

TEST_F(ObjectTable, GrowsByHalfAndReusesLowEntriesFirst)
{
    std::vector<KTObjectBase*> objects;
    // The 129th object no longer fits in 128 entries, so the table grows by half: 128 + 64 = 192.
    // Another 64 objects make 193, which overflows again: 192 + 96 = 288.
    for (int i = 0; i < 129; ++i)
        objects.push_back(KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false));
    EXPECT_EQ(g_ObjectTable.capacity, 192);
    for (int i = 0; i < 64; ++i)
        objects.push_back(KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false));
    EXPECT_EQ(g_ObjectTable.capacity, 288);
    EXPECT_EQ(g_ObjectTable.count, 193);

    // The object leaves the table before it is deleted, so no entry points at freed memory. Entry
    // 5 is then the lowest free one, and the next allocation takes it although higher entries are
    // free too.
    ObjectTable_Remove(objects[5]);
    EXPECT_EQ(objects[5]->m_tableIndex, -1);
    EXPECT_EQ(g_ObjectTable.count, 192);
    delete objects[5];
    KTObjectBase* again = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    EXPECT_EQ(again->m_tableIndex, 5);
}

TEST_F(ObjectTable, AFailedAddIsNotCounted)
{
    for (int i = 0; i < 128; ++i)
        KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    ASSERT_EQ(g_ObjectTable.capacity, 128);
    // A count that lags the entries leaves no free entry without growing.
    g_ObjectTable.count = 127;
    // Built directly, not through KTObjectBase_Alloc, so it has no entry yet. The count of 127 is
    // below the capacity of 128, so the add does not grow, finds no free entry and must return -1
    // with count and index unchanged.
    KTObjectBase extra(0, KTOBJECT_KIND_UNSET);
    EXPECT_EQ(ObjectTable_Add(&extra), -1);
    EXPECT_EQ(g_ObjectTable.count, 127);
    EXPECT_EQ(extra.m_tableIndex, -1);
}

TEST(ObjectPool, ReusedObjectTakesTheLargerCapacity)
{
    KTObjectBase* a = KTObjectBase_Alloc(4, KTOBJECT_KIND_UNDEFINED, true);
    a->SetClassName("Kept");
    a->Extra()->deleteProperty = [](KTObjectBase*, RValue*, const char*, bool) { return true; };
    a->Extra()->ownedBlock1 = std::malloc(16);
    // An object goes to the pool in this order: out of the table, members freed, then pushed. The
    // capacity is written by hand in between to choose what the pool believes it holds.
    ObjectTable_Remove(a);
    KTObjectBase::FreeMembers(a, nullptr);
    a->m_slotCapacity = 4;
    KTObjectBase_PushPool(a);
    // Asking for 10 slots when the pooled object records 4 must raise the capacity to 10 and set
    // up every slot, which is why the last one, index 9, is checked.
    KTObjectBase* b = KTObjectBase_Alloc(10, KTOBJECT_KIND_UNDEFINED, true);
    EXPECT_EQ(b, a);
    // The hooks and the name come back with the object; its own blocks were freed.
    EXPECT_STREQ(b->ClassName(), "Kept");
    EXPECT_NE(b->DeletePropertyHook(), nullptr);
    EXPECT_EQ(b->OwnedBlock1(), nullptr);
    EXPECT_EQ(b->m_slotCapacity, 10);
    EXPECT_EQ(b->m_slotCount, 10);
    EXPECT_EQ(b->m_slots[9].Kind(), RValueKind::Undefined);

    ObjectTable_Remove(b);
    KTObjectBase::FreeMembers(b, nullptr);
    b->m_slotCapacity = 20;
    KTObjectBase_PushPool(b);
    // The opposite case: the pooled capacity of 20 exceeds the 3 requested, so it stays 20 and
    // only the count becomes 3. Slot 7 lies past the count but inside the capacity, and must still
    // read as Unset.
    KTObjectBase* c = KTObjectBase_Alloc(3, KTOBJECT_KIND_UNSET, false);
    EXPECT_EQ(c->m_slotCapacity, 20);
    EXPECT_EQ(c->m_slotCount, 3);
    EXPECT_EQ(c->GetOrCreateSlot(7)->kind, KTOBJECT_KIND_UNSET);
    KTObjectBase_FreePool();
}
}  // namespace
