// The collector: roots, the write barrier and generations, escalation, the
// collector thread, and a stress run that must never free a reachable object.
#include "Code/RefArray.h"
#include "Javascript/Javascript_Object.h"
#include "ObjectsFixture.h"

#include <string>
#include <vector>

namespace {
class CollectorTest : public ObjectsFixture
{
protected:
    void SetUp() override
    {
        ObjectsFixture::SetUp();
        GC_SetEnabled(true);
        m_global = GlobalObject_Create(8);
    }

    void TearDown() override
    {
        for (CInstance* i : m_instances) {
            m_room->m_Active.Remove(i);
            InstanceIdTable_Delete(i->m_id);
            delete i;
        }
        m_instances.clear();
        GC_Shutdown();
        KTObjectBase_FreePool();
        GC_SetEnabled(false);
        ObjectsFixture::TearDown();
    }

    static KTObjectBase* NewStruct() { return KTObjectBase_Alloc(0, KTOBJECT_KIND_UNDEFINED, false); }

    static void Link(KTObjectBase* owner, const char* name, KTObjectBase* target) { owner->AddObject(name, target, 7); }

    // Stores target at element index of owner's array member, as code storing into an array does.
    static void StoreInArray(KTObjectBase* owner, const char* name, int index, KTObjectBase* target)
    {
        GCContext_Push(owner);
        RValue* slot = owner->GetOrCreateMemberByName(name);
        RValue* element = RValue_ArrayElementForWrite(slot, index);
        RValue value;
        value.pObj = target;
        value.kind = uint32_t(RValueKind::Object);
        RValue_Free(element);
        new (element) RValue(value);
        GCContext_Pop();
    }

    static bool Registered(const KTObjectBase* o)
    {
        return o->m_tableIndex >= 0 && o->m_tableIndex < g_ObjectTable.capacity &&
               g_ObjectTable.entries[o->m_tableIndex] == o;
    }

    static void RunFrames(int n)
    {
        for (int f = 0; f < n; ++f)
            GC_FrameStep();
        GC_WaitForThread();
    }

    KTObjectBase* m_global = nullptr;
};

TEST_F(CollectorTest, NothingHappensWithTheCollectorOff)
{
    GC_SetEnabled(false);
    KTObjectBase* lost = NewStruct();
    KTObjectBase* old = NewStruct();
    old->m_generation = 2;
    GC_WriteBarrier(old, lost);
    EXPECT_FALSE(GC_RememberedSet_Contains(0, lost));
    EXPECT_EQ(GCContext_Push(old), old);
    EXPECT_EQ(GCContext_Count(), 0);
    RunFrames(5);
    EXPECT_TRUE(Registered(lost));
    EXPECT_FALSE(GC_MarkAndSweep(nullptr));
    EXPECT_TRUE(Registered(lost));
    GC_SetEnabled(true);
}

TEST_F(CollectorTest, OwnerStackEdges)
{
    EXPECT_EQ(GCContext_Pop(), 0);
    EXPECT_EQ(GCContext_Top(), nullptr);
    KTObjectBase* a = NewStruct();
    GCContext_Push(a);
    {
        GCContext_Push(m_global);
        GCContext_PopScope pop;
        EXPECT_EQ(GCContext_Top(), m_global);
    }
    EXPECT_EQ(GCContext_Top(), a);
    EXPECT_EQ(GCContext_Pop(), 0);
}

TEST_F(CollectorTest, UnreachableStructsAreCollectedAndRecycled)
{
    KTObjectBase* garbage = NewStruct();
    garbage->AddString("text", "to be released", 7);
    KTObjectBase* cycleA = NewStruct();
    KTObjectBase* cycleB = NewStruct();
    Link(cycleA, "other", cycleB);
    Link(cycleB, "other", cycleA);
    RunFrames(1);
    EXPECT_FALSE(Registered(garbage));
    EXPECT_FALSE(Registered(cycleA));
    EXPECT_FALSE(Registered(cycleB));
    EXPECT_GE(KTObjectBase_PoolCount(), 3);
    KTObjectBase* again = NewStruct();
    EXPECT_EQ(again->Members(), nullptr) << "a recycled object starts empty";
}

// The scripting library tells an object's class by its name: an object the
// collector freed, on this thread or on its own, comes back from the pool
// without the name it had.
TEST_F(CollectorTest, ARecycledObjectForgetsItsClassName)
{
    for (bool threaded : {false, true}) {
        if (threaded) GC_StartThread();
        KTObjectBase* named = NewStruct();
        named->SetClassName("Array");
        RunFrames(1);
        ASSERT_FALSE(Registered(named)) << threaded;
        std::vector<KTObjectBase*> recycled;
        for (int i = KTObjectBase_PoolCount(); i > 0; --i)
            recycled.push_back(NewStruct());
        for (const KTObjectBase* o : recycled)
            EXPECT_EQ(o->ClassName(), nullptr) << (threaded ? "collector thread" : "this thread");
        RunFrames(1);
    }
}

TEST_F(CollectorTest, AStructHeldOnlyByTheGlobalObjectSurvives)
{
    KTObjectBase* kept = NewStruct();
    kept->AddReal("tag", 42.0, 7);
    Link(m_global, "kept", kept);
    EXPECT_TRUE(GC_RememberedSet_Contains(0, kept)) << "the barrier remembers the young target";
    RunFrames(50);
    ASSERT_TRUE(Registered(kept));
    EXPECT_EQ(kept->FindMember("tag")->val, 42.0);
    GC_CollectGeneration(3, GC_State.stepCounter++, true);
    GC_WaitForThread();
    EXPECT_TRUE(Registered(kept));
    EXPECT_FALSE(GC_MarkAndSweep(nullptr));
    EXPECT_TRUE(Registered(kept));
    EXPECT_FALSE(GC_MarkAndSweep(kept)) << "reachable";
}

TEST_F(CollectorTest, ObjectsInArraysAndInstancesStayAlive)
{
    CInstance* holder = Spawn(-1);
    KTObjectBase* inArray = NewStruct();
    KTObjectBase* onInstance = NewStruct();
    KTObjectBase* owner = NewStruct();
    Link(m_global, "owner", owner);
    StoreInArray(owner, "list", 5, inArray);
    Link(holder, "mine", onInstance);
    RunFrames(10);
    // An older owner storing a young object passes the barrier too.
    GC_CollectGeneration(2, GC_State.stepCounter++, true);
    GC_WaitForThread();
    KTObjectBase* late = NewStruct();
    StoreInArray(owner, "list", 6, late);
    RunFrames(3);
    EXPECT_TRUE(Registered(inArray));
    EXPECT_TRUE(Registered(onInstance));
    EXPECT_TRUE(Registered(late));
    EXPECT_TRUE(Registered(holder)) << "instances belong to their room";
}

TEST_F(CollectorTest, FewMarkedObjectsKeepCollectingGenerationZero)
{
    for (int i = 0; i < 100; ++i)
        Link(m_global, std::string("k").append(std::to_string(i)).c_str(), NewStruct());
    for (int f = 0; f < 10; ++f) {
        GC_FrameStep();
        EXPECT_EQ(GC_State.currentGeneration, 0);
    }
    GC_WaitForThread();
}

TEST_F(CollectorTest, PromotionMovesSurvivorsUpAndCompactsTheTable)
{
    std::vector<KTObjectBase*> dropped;
    for (int i = 0; i < 50; ++i)
        dropped.push_back(NewStruct());
    KTObjectBase* kept = NewStruct();
    Link(m_global, "kept", kept);
    int before = kept->m_tableIndex;
    GC_CollectGeneration(2, GC_State.stepCounter++, true);
    GC_WaitForThread();
    EXPECT_EQ(kept->m_generation, 1);
    EXPECT_LT(kept->m_tableIndex, before) << "moved into a lower free entry";
    EXPECT_TRUE(Registered(kept));
    EXPECT_TRUE(GC_RememberedSet_Contains(1, kept)) << "the remembered entry moved up with it";
}

// Builds and drops millions of structs, arrays and cycles over many frames while
// globals and an instance keep a changing set of graphs alive; every kept graph
// must stay intact and the table must stay bounded.
TEST_F(CollectorTest, StressNeverFreesReachableObjectsAndStaysBounded)
{
    GC_StartThread();
    CInstance* holder = Spawn(-1);
    constexpr int kKeep = 32;
    struct Kept
    {
        KTObjectBase* root = nullptr;
        KTObjectBase* child = nullptr;
        KTObjectBase* inArray = nullptr;
        double tag = 0;
    };
    std::vector<Kept> kept(kKeep + 1);
    double nextTag = 1;
    auto makeGraph = [&](Kept& k) {
        k.tag = nextTag++;
        k.root = NewStruct();
        k.child = NewStruct();
        k.inArray = NewStruct();
        k.root->AddReal("tag", k.tag, 7);
        k.child->AddReal("tag", -k.tag, 7);
        k.inArray->AddReal("tag", k.tag * 2, 7);
        Link(k.root, "child", k.child);
        Link(k.child, "parent", k.root);  // a cycle
        StoreInArray(k.root, "items", 3, k.inArray);
    };
    auto check = [&]() {
        for (const Kept& k : kept) {
            if (k.root == nullptr) continue;
            ASSERT_TRUE(Registered(k.root) && Registered(k.child) && Registered(k.inArray));
            ASSERT_EQ(k.root->FindMember("tag")->val, k.tag);
            ASSERT_EQ(k.child->FindMember("tag")->val, -k.tag);
            ASSERT_EQ(k.inArray->FindMember("tag")->val, k.tag * 2);
        }
    };

    constexpr int kFrames = 1500;
    constexpr int kGarbagePerFrame = 700;
    int peakCapacity = 0;
    long long made = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        // Garbage: chains with cycles, structs holding arrays of structs, strings.
        for (int g = 0; g < kGarbagePerFrame; g += 4) {
            KTObjectBase* a = NewStruct();
            KTObjectBase* b = NewStruct();
            KTObjectBase* c = NewStruct();
            KTObjectBase* d = NewStruct();
            Link(a, "next", b);
            Link(b, "next", a);
            StoreInArray(c, "items", 0, d);
            StoreInArray(c, "items", 1, a);
            d->AddString("text", "garbage", 7);
            made += 4;
        }
        // Replace one kept graph now and then: the old one becomes garbage of an older generation.
        if (frame % 3 == 0) {
            int slot = frame / 3 % kKeep;
            makeGraph(kept[(size_t)slot]);
            Link(m_global, ("keep" + std::to_string(slot)).c_str(), kept[(size_t)slot].root);
        }
        if (frame % 7 == 0) {
            makeGraph(kept[kKeep]);
            Link(holder, "keep", kept[kKeep].root);
        }
        // Sometimes a young object is stored into an object that has grown old.
        if (frame % 11 == 5 && kept[0].root != nullptr) {
            KTObjectBase* late = NewStruct();
            late->AddReal("tag", kept[0].tag * 2, 7);
            StoreInArray(kept[0].root, "items", 3, late);
            kept[0].inArray = late;
        }
        GC_FrameStep();
        if (frame % 150 == 0 || frame == kFrames - 1) {
            GC_WaitForThread();
            check();
            if (HasFatalFailure()) return;
        }
        if (g_ObjectTable.capacity > peakCapacity) peakCapacity = g_ObjectTable.capacity;
        // Now and then the whole graph is collected in one go.
        if (frame % 500 == 499) {
            GC_MarkAndSweep(nullptr);
            check();
            if (HasFatalFailure()) return;
        }
    }
    GC_WaitForThread();
    EXPECT_GE(made, 1000000);
    // Everything dropped was taken back: the live set is the kept graphs plus young garbage.
    EXPECT_LT(peakCapacity, 200000);
    GC_MarkAndSweep(nullptr);
    check();
    // Besides the kept graphs: the accessors of the built-in variables that instances share.
    EXPECT_LT(g_ObjectTable.count, kKeep * 4 + 100 + JS_SharedAccessorObjectCount());
    EXPECT_GT(GC_GetStats().batchesProcessed, 0);
}
}  // namespace
