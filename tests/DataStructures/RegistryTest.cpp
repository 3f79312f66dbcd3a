// Ids and their reuse, ds_exists, the precision, the owning-mark cascade and
// its cycles, and the shutdown.
#include "DsFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Registry = DsFixture;

TEST_F(Registry, LowestFreeIdIsReusedPerKind)
{
    EXPECT_EQ(Real("ds_list_create", {}), 0);
    EXPECT_EQ(Real("ds_list_create", {}), 1);
    Call("ds_list_destroy", {Num(0)});
    EXPECT_EQ(DS_MapCreate(), 0);  // maps count apart from lists
    EXPECT_EQ(Real("ds_list_create", {}), 0);
    EXPECT_EQ(Real("ds_list_create", {}), 2);
    for (int i = 0; i < 20; ++i)
        Call("ds_stack_create", {});
    EXPECT_GE(DS_Registry.stacks.capacity, 20);
    EXPECT_EQ(DS_CountLists(), 3);
    EXPECT_EQ(DS_CountStacks(), 20);
}

TEST_F(Registry, LowestFreeIdHoldsOverManyIdsAndEveryKind)
{
    // Ids given back out of order come out again lowest first, then new ones
    // follow the highest ever given; queues and priorities keep the same rule.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(Real("ds_map_create", {}), i);
    for (int id : {4999, 17, 3000, 0, 1234})
        Call("ds_map_destroy", {Num(id)});
    for (int id : {0, 17, 1234, 3000, 4999, 5000, 5001})
        EXPECT_EQ(Real("ds_map_create", {}), id);
    EXPECT_LT(DS_Registry.maps.capacity, 5000 * 2);
    for (const char* kind : {"ds_queue", "ds_priority", "ds_stack"}) {
        const std::string create = std::string(kind) + "_create", destroy = std::string(kind) + "_destroy";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Real(create.c_str(), {}), i) << kind;
        Call(destroy.c_str(), {Num(2)});
        Call(destroy.c_str(), {Num(1)});
        Call(destroy.c_str(), {Num(1)});  // twice: reported, and 1 is free once only
        EXPECT_EQ(TakeError(), "Data structure with index does not exist.") << kind;
        EXPECT_EQ(Real(create.c_str(), {}), 1) << kind;
        EXPECT_EQ(Real(create.c_str(), {}), 2) << kind;
        EXPECT_EQ(Real(create.c_str(), {}), 4) << kind;
    }
}

TEST_F(Registry, LowestFreeIdHoldsAcrossTheFreeSetsWords)
{
    // Ids either side of 64 and 4,096 (a word and a word of words of the free
    // set), given back in any order and while higher ones are out.
    for (int i = 0; i < 9000; ++i)
        ASSERT_EQ(DS_MapCreate(), i);
    for (int id : {8191, 4096, 63, 4095, 8192, 64, 0})
        DS_MapDestroyById(id);
    for (int id : {0, 63, 64})
        EXPECT_EQ(DS_MapCreate(), id);
    DS_MapDestroyById(1);  // lower than what is left, given after the lowest was taken
    for (int id : {1, 4095, 4096, 8191, 8192, 9000, 9001})
        EXPECT_EQ(DS_MapCreate(), id);
    // Everything given back comes out again in order, then new ids follow.
    for (int id = 9001; id >= 0; --id)
        DS_MapDestroyById(id);
    for (int id = 0; id <= 9002; ++id)
        ASSERT_EQ(DS_MapCreate(), id);
}

TEST_F(Registry, ExistsAnswersPerKindAndNeverReports)
{
    EXPECT_EQ(Real("ds_exists", {Num(0), Num(2)}), 0);
    Call("ds_list_create", {});
    EXPECT_EQ(Real("ds_exists", {Num(0), Num(2)}), 1);
    EXPECT_EQ(Real("ds_exists", {Num(0), Num(1)}), 0);  // no map 0
    EXPECT_EQ(Real("ds_exists", {Num(0), Num(7)}), 0);
    Call("ds_list_destroy", {Num(0)});
    EXPECT_EQ(Real("ds_exists", {Num(0), Num(2)}), 0);
    EXPECT_EQ(Real("ds_exists", {Num(-5), Num(2)}), 0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(Registry, PrecisionIsTheAbsoluteValueGiven)
{
    const double list = Real("ds_list_create", {});
    Call("ds_list_add", {Num(list), Num(0.3), Num(10)});
    EXPECT_EQ(Real("ds_list_find_index", {Num(list), Num(0.1 + 0.2)}), 0);
    EXPECT_EQ(Real("ds_list_find_index", {Num(list), Num(10.4)}), -1);
    Call("ds_set_precision", {Num(-0.5)});
    EXPECT_EQ(DS_Registry.precision, 0.5);
    EXPECT_EQ(Real("ds_list_find_index", {Num(list), Num(10.4)}), 1);
}

TEST_F(Registry, InvalidIdsReportAndLeaveDefaults)
{
    struct Case
    {
        const char* name;
        std::string result;
    } cases[] = {
        {"ds_list_size", "0"},          {"ds_list_empty", "undefined"},    {"ds_stack_size", "undefined"},
        {"ds_queue_size", "undefined"}, {"ds_priority_size", "undefined"}, {"ds_grid_width", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get(c.name, {Num(3)}), c.result) << c.name;
        EXPECT_EQ(TakeError(), "Data structure with index does not exist.") << c.name;
    }
    // A destroyed list is passed over silently; a destroyed stack reports.
    Call("ds_list_create", {});
    Call("ds_list_destroy", {Num(0)});
    Call("ds_list_destroy", {Num(0)});
    EXPECT_EQ(TakeError(), "");
    Call("ds_list_destroy", {Num(1)});
    EXPECT_EQ(TakeError(), "Data structure with index does not exist.");
    Call("ds_stack_create", {});
    Call("ds_stack_destroy", {Num(0)});
    Call("ds_stack_destroy", {Num(0)});
    EXPECT_EQ(TakeError(), "Data structure with index does not exist.");
}

// Clearing or destroying a list or map destroys what its elements own, down
// the whole tree; plain copies and deletions do not.
TEST_F(Registry, MarkCascade)
{
    const int inner = DS_MapCreate();
    const int list = DS_ListCreate();
    const int outer = DS_MapCreate();
    DS_ListAddMap(list, inner);  // the list owns map `inner`
    RValue key = Str("l"), value = RValue_Real(list);
    value.kind |= DS_MARK_LIST;  // map `outer` owns the list
    DS_MapGetById(outer)->Add(&key, &value);
    RValue_Free(&key);
    const int bystander = DS_MapCreate();

    EXPECT_EQ(DS_CountMaps(), 3);
    DS_MapDestroyById(outer);
    EXPECT_EQ(DS_CountMaps(), 1) << "outer, then list, then inner go";
    EXPECT_EQ(DS_CountLists(), 0);
    EXPECT_NE(DS_MapGetById(bystander), nullptr);

    // A mark naming a destroyed or unknown id is ignored.
    const int l2 = DS_ListCreate();
    DS_ListAddMap(l2, 99);
    DS_ListAddMap(l2, inner);  // destroyed above
    Call("ds_list_destroy", {Num(l2)});
    EXPECT_NE(DS_MapGetById(bystander), nullptr);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(Registry, FindValueDropsTheMarkAndMarksNeedAnElement)
{
    const double list = Real("ds_list_create", {});
    const double map = DS_MapCreate();
    Call("ds_list_add", {Num(list), Num(map)});
    EXPECT_EQ(Get("ds_list_mark_as_map", {Num(list), Num(0)}), "0");
    EXPECT_EQ(Get("ds_list_mark_as_map", {Num(list), Num(1)}), "-1");  // one past the end
    RValue r = Call("ds_list_find_value", {Num(list), Num(0)});
    EXPECT_EQ(r.kind, uint32_t(RValueKind::Number));  // no mark on the copy
    EXPECT_NE(DS_Registry.lists.Get(0)->GetElement(0)->kind & DS_MARK_MAP, 0u);
    Call("ds_list_delete", {Num(list), Num(0)});  // deleting an owner keeps the map
    EXPECT_NE(DS_MapGetById(0), nullptr);
}

// A list marked to own itself, or a pair owning each other, would be
// destroyed inside its own clear: such marks are refused, and cycles made by
// copying marked elements are cut when they are cleared.
TEST_F(Registry, OwnershipCyclesAreRefusedOrCut)
{
    const double a = Real("ds_list_create", {});
    const double b = Real("ds_list_create", {});
    Call("ds_list_add", {Num(a), Num(a)});
    EXPECT_EQ(Get("ds_list_mark_as_list", {Num(a), Num(0)}), "-1");
    EXPECT_NE(TakeError(), "");
    Call("ds_list_add", {Num(a), Num(b)});
    EXPECT_EQ(Get("ds_list_mark_as_list", {Num(a), Num(1)}), "1");  // a owns b
    Call("ds_list_add", {Num(b), Num(a)});
    EXPECT_EQ(Get("ds_list_mark_as_list", {Num(b), Num(0)}), "-1");  // b may not own a
    EXPECT_NE(TakeError(), "");

    // b copied into itself from a carries a's marks: b now "owns" b.
    Call("ds_list_copy", {Num(b), Num(a)});
    Call("ds_list_clear", {Num(b)});  // must not delete b inside its own clear
    EXPECT_EQ(Real("ds_list_size", {Num(b)}), 0);
    Call("ds_list_copy", {Num(b), Num(a)});
    Call("ds_list_destroy", {Num(a)});  // a destroys b, whose copy names b and a
    EXPECT_EQ(DS_CountLists(), 0);
}

TEST_F(Registry, DestroyAllEmptiesEveryKindAndIdsStartAgain)
{
    Call("ds_list_create", {});
    Call("ds_stack_create", {});
    Call("ds_queue_create", {});
    Call("ds_grid_create", {Num(2), Num(2)});
    Call("ds_priority_create", {});
    DS_MapCreate();
    DS_DestroyAll();
    for (int kind = 1; kind <= 6; ++kind)
        EXPECT_EQ(Real("ds_exists", {Num(0), Num(kind)}), 0) << kind;
    EXPECT_EQ(Real("ds_list_create", {}), 0);
    EXPECT_EQ(Real("ds_grid_create", {Num(1), Num(1)}), 0);
    EXPECT_EQ(DS_MapCreate(), 0);
}

TEST_F(Registry, EveryRowIsRegistered)
{
    // 130 rows in all; the 28 map rows come with the map family.
    int first = -1, last = -1;
    ASSERT_TRUE(Function_Find("ds_set_precision", &first));
    ASSERT_TRUE(Function_Find("ds_grid_read", &last));
    int maps = 0;
    for (int i = first; i <= last; ++i)
        maps += std::strncmp(Function_GetRow(i)->name, "ds_map_", 7) == 0;
    EXPECT_EQ(last - first + 1, 130 - 28 + maps);
}

// Every row called with its argument count of numbers, of texts, of
// pointers, and with no arguments at all: reports, never a crash.
TEST_F(Registry, EveryRowSurvivesAnyArguments)
{
    int first = -1, last = -1;
    ASSERT_TRUE(Function_Find("ds_set_precision", &first));
    ASSERT_TRUE(Function_Find("ds_grid_read", &last));
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back(Function_GetRow(i)->name);
    for (int round = 0; round < 4; ++round) {
        for (const std::string& name : names) {
            DS_ListCreate();
            DS_StackCreate();
            DS_GridCreate(2, 2);
            Call("ds_queue_create", {});
            Call("ds_priority_create", {});
            int index = -1;
            Function_Find(name.c_str(), &index);
            const int argc = round == 3 ? 0 : Function_GetRow(index)->argc < 0 ? 3 : Function_GetRow(index)->argc;
            ArgList list;
            for (int a = 0; a < argc; ++a)
                list.Add(round == 0   ? RValue_Real(a == 0 ? 0 : 1)
                         : round == 1 ? Str("0")
                                      : RValue_Ptr(reinterpret_cast<void*>(0x10)));
            RValue r = CallList(name.c_str(), list);
            RValue_Free(&r);
            ForgetErrors();
        }
    }
    DS_SetPrecision(0.00000001);
}

// While the collector's walk holds the lock, another thread's id allocation
// and release wait for it.
TEST_F(Registry, IdsAreTakenAndFreedUnderTheCollectorsLock)
{
    const int spare = DS_MapCreate();
    struct Case
    {
        const char* what;
        void (*op)(int spare);
    } cases[] = {
        {"list create", [](int) { DS_ListCreate(); }},
        {"map create", [](int) { DS_MapCreate(); }},
        {"grid create", [](int) { DS_GridCreate(2, 2); }},
        {"map destroy", [](int id) { DS_MapDestroyById(id); }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> done{false};
        DS_LockMutex();
        std::thread other([&] {
            c.op(spare);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load()) << c.what;
        DS_UnlockMutex();
        other.join();
        EXPECT_TRUE(done.load()) << c.what;
    }
    EXPECT_EQ(DS_MapGetById(spare), nullptr);
}

}  // namespace
