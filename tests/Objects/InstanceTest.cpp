// Instances: defaults, object binding, the depth list, an object's instance
// list, deactivation and the id table.
#include "ObjectsFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using InstanceTest = ObjectsFixture;

TEST_F(InstanceTest, NewInstanceDefaults)
{
    CInstance* i = Spawn(-1);
    EXPECT_EQ(i->m_objectIndex, 0) << "object index -1 is stored as 0";
    EXPECT_EQ(i->GravityDirection(), 270.0f);
    EXPECT_EQ(i->m_imageXScale, 1.0f);
    EXPECT_EQ(i->m_imageYScale, 1.0f);
    EXPECT_EQ(i->m_imageAlpha, 1.0f);
    EXPECT_EQ(i->m_imageBlend, 0xFFFFFFu);
    for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        EXPECT_EQ(i->GetAlarm(a), -1);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->m_layerId, -1);
    EXPECT_EQ(i->PathTimeline(), nullptr);
    EXPECT_EQ(i->m_x, 10.0f);
    EXPECT_EQ(i->m_xprevious, 10.0f);
    EXPECT_EQ(i->m_ystart, 20.0f);
    EXPECT_EQ(i->m_kind, OBJECT_KIND_INSTANCE);
    EXPECT_GE(i->m_tableIndex, 0);
}

TEST_F(InstanceTest, ObjectBindingTakesFlagsAndJoinsTheLists)
{
    int parent = AddObject();
    int child = AddObject(parent);
    CObject* c = Object_Get(child);
    c->m_flags = kObjSolid | kObjPersistent;
    c->m_depth = -7;
    c->m_maskIndex = 3;
    CInstance* i = Spawn(child);
    EXPECT_TRUE(i->m_flags & INSTANCE_SOLID);
    EXPECT_TRUE(i->m_flags & INSTANCE_PERSISTENT);
    EXPECT_FALSE(i->m_flags & INSTANCE_VISIBLE);
    EXPECT_EQ(i->m_maskIndex, 3);
    EXPECT_EQ(c->m_instances.count, 1);
    EXPECT_EQ(Object_Get(parent)->AllInstances().count, 1);

    // An object change waits in the pending list until it is applied.
    i->ChangeObject(parent);
    EXPECT_TRUE(Instance_State.changeObject.Contains(i));
    EXPECT_EQ(c->m_instances.count, 1);
    i->ApplyObjectChange();
    EXPECT_EQ(c->m_instances.count, 0);
    EXPECT_EQ(Object_Get(parent)->m_instances.count, 1);

    // Deleting the instance leaves no trace in the lists or the object table.
    int index = i->m_tableIndex;
    m_instances.clear();
    m_room->m_Active.Remove(i);
    InstanceIdTable_Delete(i->m_id);
    delete i;
    EXPECT_EQ(Object_Get(parent)->m_instances.count, 0);
    EXPECT_EQ(Object_Get(parent)->AllInstances().count, 0);
    EXPECT_EQ(g_ObjectTable.entries[index], nullptr);
    EXPECT_FALSE(Instance_State.changeObject.Contains(i));
}

// An object with no child keeps one list for both; gaining a child while it has
// instances must leave its own instances in its list of all, the child's
// instances then joining that list alone.
TEST_F(InstanceTest, ObjectThatGainsAChildKeepsItsInstancesInBothLists)
{
    const int parent = AddObject();
    CObject* p = Object_Get(parent);
    CInstance* a = Spawn(parent);
    CInstance* b = Spawn(parent);
    EXPECT_EQ(&p->AllInstances(), &p->m_instances);

    const int child = AddObject(parent);
    CInstance* c = Spawn(child);
    CInstance* d = Spawn(parent);
    auto order = [](const ObjectInstanceList& list) {
        std::vector<CInstance*> out;
        for (ObjectInstanceNode* n = list.first; n != nullptr; n = n->next)
            out.push_back(n->instance);
        return out;
    };
    EXPECT_EQ(order(p->m_instances), (std::vector<CInstance*>{a, b, d}));
    EXPECT_EQ(order(p->AllInstances()), (std::vector<CInstance*>{a, b, c, d}));
    EXPECT_EQ(order(Object_Get(child)->AllInstances()), (std::vector<CInstance*>{c}));

    p->RemoveInstance(a);
    Object_Get(child)->RemoveInstance(c);
    EXPECT_EQ(order(p->m_instances), (std::vector<CInstance*>{b, d}));
    EXPECT_EQ(order(p->AllInstances()), (std::vector<CInstance*>{b, d}));
    p->AddInstance(a);
    Object_Get(child)->AddInstance(c);
    EXPECT_EQ(order(p->AllInstances()), (std::vector<CInstance*>{b, d, a, c}));
}

// A change of parent moves the instances of the object and its descendants
// between the ancestors' lists of all: a list left holding them would keep a
// pointer to each after the instance is gone.
TEST_F(InstanceTest, ReparentingMovesInstancesBetweenTheAncestorsLists)
{
    const int grand = AddObject();
    const int parent = AddObject(grand);
    const int object = AddObject(parent);
    const int child = AddObject(object);
    CInstance* p = Spawn(parent);
    CInstance* a = Spawn(object);
    CInstance* c = Spawn(child);
    CInstance* g = Spawn(grand);
    auto all = [](int index) {
        std::vector<CInstance*> out;
        for (ObjectInstanceNode* n = Object_Get(index)->AllInstances().first; n != nullptr; n = n->next)
            out.push_back(n->instance);
        return out;
    };
    using List = std::vector<CInstance*>;
    EXPECT_EQ(all(grand), (List{p, a, c, g}));

    Object_Get(object)->Reparent(nullptr);
    EXPECT_EQ(all(grand), (List{p, g}));
    EXPECT_EQ(all(parent), (List{p}));
    EXPECT_EQ(all(object), (List{a, c}));
    EXPECT_EQ(Object_Get(parent)->m_children.count(object), 0u);

    Object_Get(object)->Reparent(Object_Get(grand));
    EXPECT_EQ(Object_Get(object)->m_parent, Object_Get(grand));
    EXPECT_EQ(all(grand), (List{p, g, a, c}));
    EXPECT_EQ(all(parent), (List{p}));
    // An instance that goes leaves no list holding it.
    Object_Get(child)->RemoveInstance(c);
    EXPECT_EQ(all(grand), (List{p, g, a}));
    EXPECT_EQ(all(object), (List{a}));
    Object_Get(child)->AddInstance(c);
}

TEST_F(InstanceTest, DepthListIsAscendingAndEqualDepthsKeepArrivalOrder)
{
    CInstance* a = Spawn(-1, 10);
    CInstance* b = Spawn(-1, 5);
    CInstance* c = Spawn(-1, 10);
    CInstance* d = Spawn(-1, -3);
    std::vector<CInstance*> order;
    for (CInstance* i = m_room->m_Active.head; i != nullptr; i = i->m_pNext)
        order.push_back(i);
    EXPECT_EQ(order, (std::vector<CInstance*>{d, b, a, c}));
    EXPECT_EQ(m_room->m_Active.tail, c);
    EXPECT_EQ(m_room->m_Active.count, 4);

    m_room->m_Active.Remove(d);
    m_room->m_Active.Remove(c);
    EXPECT_EQ(m_room->m_Active.head, b);
    EXPECT_EQ(m_room->m_Active.tail, a);
    EXPECT_EQ(m_room->m_Active.count, 2);
    EXPECT_EQ(c->m_pNext, nullptr);
    EXPECT_EQ(c->m_pPrev, nullptr);
}

// An object's instance list, front to back, and its tail, checked against the expected order.
void ExpectOrder(const ObjectInstanceList& list, const std::vector<CInstance*>& expected, const char* when)
{
    std::vector<CInstance*> forward;
    for (ObjectInstanceNode* n = list.first; n != nullptr; n = n->next)
        forward.push_back(n->instance);
    EXPECT_EQ(forward, expected) << when;
    EXPECT_EQ(list.last != nullptr ? list.last->instance : nullptr, expected.empty() ? nullptr : expected.back())
        << when;
    if (list.last != nullptr) {
        EXPECT_EQ(list.last->next, nullptr) << when;
    }
    EXPECT_EQ(list.count, static_cast<int>(expected.size())) << when;
}

TEST(ObjectInstanceListTest, KeepsOrderThroughRemovalsReusedNodesAndEmptying)
{
    // The list only compares the pointers it holds: stand-ins will do.
    alignas(64) static char records[40][64];
    auto at = [](int k) { return reinterpret_cast<CInstance*>(records[k]); };
    ObjectInstanceList list;
    std::vector<CInstance*> expected;
    for (int k = 0; k < 20; ++k) {  // over the first blocks' sizes
        list.Append(at(k));
        expected.push_back(at(k));
    }
    ExpectOrder(list, expected, "appended");

    for (int k : {0, 7, 8, 19, 12}) {  // the head, across a block's end, the tail
        EXPECT_TRUE(list.Remove(at(k)));
        expected.erase(std::find(expected.begin(), expected.end(), at(k)));
    }
    EXPECT_FALSE(list.Remove(at(0))) << "no longer held";
    ExpectOrder(list, expected, "removed");

    for (int k = 20; k < 30; ++k) {  // into removed nodes, then new ones
        list.Append(at(k));
        expected.push_back(at(k));
    }
    ExpectOrder(list, expected, "appended again");

    for (CInstance* i : std::vector<CInstance*>(expected))
        EXPECT_TRUE(list.Remove(i));
    ExpectOrder(list, {}, "emptied");
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);

    list.Append(at(30));
    list.Append(at(31));
    ExpectOrder(list, {at(30), at(31)}, "after emptying");
    list.Clear();
    ExpectOrder(list, {}, "cleared");
}

TEST_F(InstanceTest, DeactivationRaisesTheMarksOnlyOnChange)
{
    CInstance* i = Spawn(-1);
    Instance_State.listChanged = Instance_State.activeListChanged = false;
    i->SetDeactivated(true);
    EXPECT_TRUE(Instance_State.listChanged);
    EXPECT_TRUE(Instance_State.activeListChanged);
    EXPECT_TRUE(i->m_flags & INSTANCE_DEACTIVATED);
    Instance_State.listChanged = Instance_State.activeListChanged = false;
    i->SetDeactivated(true);
    EXPECT_FALSE(Instance_State.listChanged);
    EXPECT_FALSE(Instance_State.activeListChanged);
}

TEST_F(InstanceTest, IdTableFindsTheFirstInstanceWithAnId)
{
    CInstance* a = Spawn(-1);
    CInstance* b = Spawn(-1);
    EXPECT_EQ(InstanceIdTable_Find(a->m_id), a);
    EXPECT_EQ(InstanceIdTable_Find(b->m_id), b);
    EXPECT_EQ(InstanceIdTable_Find(a->m_id + 512 * 7), nullptr) << "same bucket, other id";
    EXPECT_TRUE(InstanceIdTable_Delete(a->m_id));
    EXPECT_FALSE(InstanceIdTable_Delete(a->m_id));
    EXPECT_EQ(InstanceIdTable_Find(a->m_id), nullptr);
}

TEST_F(InstanceTest, IdTableKeepsTheFirstOfAnIdThroughGrowthAndReuse)
{
    CInstance* a = Spawn(-1);
    CInstance* b = Spawn(-1);
    const int base = InstanceIdTable_Count();
    InstanceIdTable_Insert(7, a);
    InstanceIdTable_Insert(7, b);
    // Enough other ids to double the buckets several times, half of them gone
    // again and their nodes taken by new ones.
    for (int k = 0; k < 3000; ++k)
        InstanceIdTable_Insert(20000 + k, (k & 1) ? a : b);
    for (int k = 0; k < 3000; k += 2)
        ASSERT_TRUE(InstanceIdTable_Delete(20000 + k));
    for (int k = 0; k < 1500; ++k)
        InstanceIdTable_Insert(40000 + k, a);
    EXPECT_EQ(InstanceIdTable_Count(), base + 2 + 1500 + 1500);
    for (int k = 0; k < 3000; ++k)
        ASSERT_EQ(InstanceIdTable_Find(20000 + k), (k & 1) ? a : nullptr) << k;
    for (int k = 0; k < 1500; ++k)
        ASSERT_EQ(InstanceIdTable_Find(40000 + k), a) << k;

    int visited = 0;
    InstanceIdTable_ForEach([](CInstance*, void* seen) { ++*static_cast<int*>(seen); }, &visited);
    EXPECT_EQ(visited, InstanceIdTable_Count());

    // The first inserted answers for a repeated id, and a delete takes it first.
    EXPECT_EQ(InstanceIdTable_Find(7), a);
    EXPECT_TRUE(InstanceIdTable_Delete(7));
    EXPECT_EQ(InstanceIdTable_Find(7), b);
    EXPECT_TRUE(InstanceIdTable_Delete(7));
    EXPECT_EQ(InstanceIdTable_Find(7), nullptr);
    for (int k = 1; k < 3000; k += 2)
        ASSERT_TRUE(InstanceIdTable_Delete(20000 + k));
    for (int k = 0; k < 1500; ++k)
        ASSERT_TRUE(InstanceIdTable_Delete(40000 + k));
    EXPECT_EQ(InstanceIdTable_Count(), base);
    EXPECT_EQ(InstanceIdTable_Find(a->m_id), a);
    EXPECT_EQ(InstanceIdTable_Find(b->m_id), b);
}

TEST_F(InstanceTest, RareFieldsCostAPlainInstanceNothingAndCopyBackToDefaults)
{
    CInstance* plain = Spawn(-1);
    plain->SetAlarm(2, -1);
    plain->SetPreviousObject(nullptr);
    plain->SetCreationCode(nullptr);
    plain->SetPhysicsObject(nullptr);
    plain->SetSkeleton(nullptr);
    plain->DropPathTimeline();
    plain->SetFriction(0.0f);
    plain->SetGravity(0.0f);
    plain->SetGravityDirection(270.0f);
    plain->ApplyFrictionGravity();
    EXPECT_FALSE(plain->CountDownAlarm(2));
    EXPECT_EQ(plain->m_pRare, nullptr);

    // A negative zero is not the default: it is kept, sign and all.
    CInstance* signedZero = Spawn(-1);
    signedZero->SetFriction(-0.0f);
    ASSERT_NE(signedZero->m_pRare, nullptr);
    EXPECT_TRUE(std::signbit(signedZero->Friction()));

    // An alarm counts down to its event once, then stays unset.
    CInstance* timed = Spawn(-1);
    timed->SetAlarm(4, 2);
    ASSERT_NE(timed->m_pRare, nullptr);
    EXPECT_FALSE(timed->CountDownAlarm(4));
    EXPECT_TRUE(timed->CountDownAlarm(4));
    EXPECT_FALSE(timed->CountDownAlarm(4));
    EXPECT_EQ(timed->GetAlarm(4), -1);

    // Copying a plain instance over one with alarms leaves none set.
    timed->SetAlarm(0, 9);
    timed->SetFriction(0.5f);
    timed->SetGravity(2.0f);
    timed->SetGravityDirection(90.0f);
    const int id = timed->m_id;
    timed->CopyFrom(plain, false);
    timed->m_id = id;  // the fixture deletes by the id it gave
    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k)
        EXPECT_EQ(timed->GetAlarm(k), -1) << k;
    EXPECT_EQ(timed->Friction(), 0.0f);
    EXPECT_EQ(timed->Gravity(), 0.0f);
    EXPECT_EQ(timed->GravityDirection(), 270.0f);
}

TEST_F(InstanceTest, IdTableClearEndsItsInstancesEveryWayAndTheirRecordsAreReused)
{
    // Delete (1) and destruct-then-free (3) both end the records the table
    // holds; an instance with a pending object change has its extra record too.
    const int object = AddObject();
    for (int mode : {1, 3}) {
        std::vector<CInstance*> made;
        for (int k = 0; k < 70; ++k) {  // more than one block of records
            auto* i = new CInstance(0.0f, 0.0f, 5000 + k, object, true);
            InstanceIdTable_Insert(i->m_id, i);
            made.push_back(i);
        }
        made[0]->ChangeObject(object);
        EXPECT_EQ(made[0]->PreviousObject(), Object_Get(object));
        InstanceIdTable_Clear(mode);
        EXPECT_EQ(InstanceIdTable_Count(), 0) << "mode " << mode;
        EXPECT_EQ(Object_Get(object)->m_instances.count, 0) << "mode " << mode;
        EXPECT_FALSE(Instance_State.changeObject.Contains(made[0]));
    }
    CInstance* again = Spawn(object);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % alignof(CInstance), 0u);
    EXPECT_EQ(again->PreviousObject(), nullptr);
}

TEST_F(InstanceTest, CopyFromCopiesStateAndMembers)
{
    CInstance* src = Spawn(-1, 4);
    src->m_x = 99.0f;
    src->SetAlarm(3, 17);
    src->SetPathSpeed(2.5f);
    src->AddReal("hp", 12.0, 7);
    CInstance* dst = Spawn(-1);
    int dstId = dst->m_id;
    dst->CopyFrom(src, false);
    EXPECT_EQ(dst->m_x, 99.0f);
    EXPECT_EQ(dst->GetAlarm(3), 17);
    ASSERT_NE(dst->PathTimeline(), nullptr);
    EXPECT_EQ(dst->PathTimeline()->pathSpeed, 2.5f);
    EXPECT_EQ(dst->FindMember("hp")->val, 12.0);
    EXPECT_NE(dst->FindMember("hp"), src->FindMember("hp")) << "members are copies";
    dst->m_id = dstId;  // the fixture deletes by the id it gave
}
}  // namespace
