// Lists and maps: growth, edges of every position, order, and the map's
// bucket order and key identity.
#include "DsFixture.h"
#include "Room/Room_Class.h"
#include "Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using ListMap = DsFixture;

TEST_F(ListMap, ListCapacityGrowsBySixteenThenAnEighth)
{
    CDS_List list;
    for (int i = 0; i < 129; ++i) {
        const RValue v = RValue_Real(i);
        list.Add(&v);
    }
    EXPECT_EQ(list.Capacity(), 144);
    for (int i = 129; i < 145; ++i) {
        const RValue v = RValue_Real(i);
        list.Add(&v);
    }
    EXPECT_EQ(list.Capacity(), 162);
}

TEST_F(ListMap, PositionsOutsideTheListDoNothing)
{
    const double l = Real("ds_list_create", {});
    Call("ds_list_add", {Num(l), Str("a"), Str("b"), Str("c")});
    Call("ds_list_insert", {Num(l), Num(3), Str("d")});  // at count: appends
    Call("ds_list_insert", {Num(l), Num(5), Str("x")});
    Call("ds_list_insert", {Num(l), Num(-1), Str("x")});
    Call("ds_list_delete", {Num(l), Num(4)});
    Call("ds_list_replace", {Num(l), Num(4), Str("x")});
    Call("ds_list_delete", {Num(l), Num(0)});
    std::string all;
    for (int i = 0; i < 4; ++i)
        all += Get("ds_list_find_value", {Num(l), Num(i)});
    EXPECT_EQ(all, "\"b\"\"c\"\"d\"undefined");
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ListMap, SetPastTheEnd)
{
    const double l = Real("ds_list_create", {});
    auto values = [&] {
        std::string s;
        for (int i = 0; i < Real("ds_list_size", {Num(l)}); ++i)
            s += Get("ds_list_find_value", {Num(l), Num(i)}) + " ";
        return s;
    };
    Call("ds_list_set", {Num(l), Num(5), Str("v")});
    EXPECT_EQ(values(), "0 0 0 0 0 \"v\" ");
    // After deletions the vacated slots read 0, not the bits of what moved.
    Call("ds_list_clear", {Num(l)});
    Call("ds_list_add", {Num(l), Str("a"), Str("b"), Str("c")});
    Call("ds_list_delete", {Num(l), Num(0)});
    Call("ds_list_delete", {Num(l), Num(0)});
    Call("ds_list_delete", {Num(l), Num(0)});
    Call("ds_list_set", {Num(l), Num(3), Num(7)});
    EXPECT_EQ(values(), "0 0 0 7 ");
    // After a clear the old elements' slots read undefined.
    Call("ds_list_clear", {Num(l)});
    Call("ds_list_set", {Num(l), Num(4), Num(9)});
    EXPECT_EQ(values(), "undefined undefined undefined undefined 9 ");

    Call("ds_list_set", {Num(l), Num(-1), Num(9)});
    EXPECT_EQ(TakeOutput(), "LIST 0 index is negative (-1)\n");
    Call("ds_list_set", {Num(l), Num(2e9), Num(9)});  // refused, not gigabytes
    EXPECT_EQ(TakeError(), "DS_LIST index is too large");
    EXPECT_EQ(Real("ds_list_size", {Num(l)}), 5);
    EXPECT_EQ(Get("ds_list_set_post", {Num(l), Num(4), Num(10)}), "9");
    EXPECT_EQ(Get("ds_list_set_pre", {Num(l), Num(4), Num(11)}), "11");
}

TEST_F(ListMap, SortKeepsOrderOfEqualsAscendingAndReversesThemDescending)
{
    CDS_List list;
    // Equal numbers told apart by the Int32 kind of the second one.
    const RValue three = RValue_Real(3), one = RValue_Real(1), two = RValue_Real(2), oneB = RValue_Int32(1);
    for (const RValue* v : {&three, &one, &two, &oneB})
        list.Add(v);
    list.Sort(true);
    EXPECT_EQ(list.GetElement(0)->Kind(), RValueKind::Number);
    EXPECT_EQ(list.GetElement(1)->Kind(), RValueKind::Int32);
    EXPECT_EQ(list.GetElement(3)->val, 3);
    list.Sort(false);
    EXPECT_EQ(list.GetElement(0)->val, 3);
    EXPECT_EQ(list.GetElement(2)->Kind(), RValueKind::Int32);
    EXPECT_EQ(list.GetElement(3)->Kind(), RValueKind::Number);
}

TEST_F(ListMap, ListBuiltinsAddInArgumentOrderAndNeedAValue)
{
    const double l = Real("ds_list_create", {});
    Call("ds_list_add", {Num(l), Num(1), Num(2), Num(3)});
    EXPECT_EQ(Real("ds_list_size", {Num(l)}), 3);
    EXPECT_EQ(Real("ds_list_find_value", {Num(l), Num(2)}), 3);
    Call("ds_list_add", {Num(l)});
    EXPECT_EQ(TakeError(), "Data structure with index does not exist.");
    EXPECT_EQ(Real("ds_list_empty", {Num(l)}), 0);
    const double copy = Real("ds_list_create", {});
    Call("ds_list_copy", {Num(copy), Num(l)});
    EXPECT_EQ(Real("ds_list_find_index", {Num(copy), Num(2)}), 1);
    Call("ds_list_shuffle", {Num(copy)});
    Call("ds_list_sort", {Num(copy), Num(1)});
    EXPECT_EQ(Real("ds_list_find_value", {Num(copy), Num(0)}), 1);
}

// Two different texts whose CRC-32 is the same: one map hash.
constexpr const char* kCollideA = "uejgtcuo";
constexpr const char* kCollideB = "iiwucoup";

TEST_F(ListMap, KeysAreFoundByHashAndValue)
{
    CDS_Map map;
    RValue n3 = RValue_Real(3), i3 = RValue_Int64(3), s3 = Str("3"), v = RValue_Real(1);
    EXPECT_TRUE(map.Add(&n3, &v));
    EXPECT_FALSE(map.Add(&i3, &v));  // the same key
    EXPECT_TRUE(map.Add(&s3, &v));   // another key
    EXPECT_EQ(map.Size(), 2);
    RValue w = RValue_Real(2);
    EXPECT_FALSE(map.Replace(&w, &w));  // absent: added, answers false
    EXPECT_TRUE(map.Replace(&w, &v));
    EXPECT_EQ(map.Find(&w)->m_value.val, 1);
    RValue_Free(&s3);

    RValue a = Str(kCollideA), b = Str(kCollideB);
    ASSERT_EQ(DS_HashKey(&a), DS_HashKey(&b));
    CDS_Map one(1);
    one.Add(&a, &v);
    EXPECT_FALSE(one.Delete(&b));  // absent, though its hash is present
    EXPECT_EQ(one.Size(), 1);
    one.Add(&b, &w);
    EXPECT_TRUE(one.Delete(&b));  // the entry of b goes, not the first with its hash
    ASSERT_NE(one.Find(&a), nullptr);
    EXPECT_EQ(one.Find(&b), nullptr);
    RValue_Free(&a);
    RValue_Free(&b);
}

TEST_F(ListMap, BucketOrderIsTheOrderOfWalksAndText)
{
    // Number keys whose hashes fall in buckets 7 and 3 of 256.
    RValue in7 = RValue_Undefined(), in3 = RValue_Undefined();
    for (int i = 0; in7.Kind() == RValueKind::Undefined || in3.Kind() == RValueKind::Undefined; ++i) {
        const RValue k = RValue_Real(i);
        if ((DS_HashKey(&k) & 255) == 7 && in7.Kind() == RValueKind::Undefined) in7 = k;
        if ((DS_HashKey(&k) & 255) == 3 && in3.Kind() == RValueKind::Undefined) in3 = k;
    }
    CDS_Map map;
    EXPECT_EQ(map.FindFirst(), nullptr);
    map.Add(&in7, &in7);
    map.Add(&in3, &in3);
    EXPECT_EQ(map.FindFirst()->m_key.val, in3.val);
    EXPECT_EQ(map.FindLast()->m_key.val, in7.val);
    EXPECT_EQ(map.FindNext(&in3)->m_key.val, in7.val);
    EXPECT_EQ(map.FindNext(&in7), nullptr);
    EXPECT_EQ(map.FindPrevious(&in3), nullptr);
    RValue absent = RValue_Real(-1);
    EXPECT_EQ(map.FindNext(&absent), nullptr);
}

TEST_F(ListMap, BucketCountsAreKeptAndRoundedUpToAPowerOfTwo)
{
    struct Case
    {
        int asked, buckets;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {16, 16}, {17, 32}, {1000, 1024}, {1 << 30, 1 << 20}};
    for (const Case& c : cases) {
        CDS_Map map(c.asked);
        const RValue k = RValue_Real(c.asked), v = RValue_Real(1);
        map.Add(&k, &v);
        EXPECT_NE(map.Find(&k), nullptr);
        map.Clear();
        EXPECT_EQ(map.BucketCount(), c.buckets) << c.asked;
    }
}

TEST_F(ListMap, MapsFromPairsKeepTheFirstOfARepeatedKey)
{
    const int id = DS_MapCreateFromPairs(3, "status", 1.0, static_cast<const char*>(nullptr), "status", 2.0,
                                         static_cast<const char*>(nullptr), "url", 0.0, "x");
    CDS_Map* map = DS_MapGetById(id);
    ASSERT_NE(map, nullptr);
    RValue status = Str("status"), url = Str("url");
    EXPECT_EQ(map->Find(&status)->m_value.val, 1);
    EXPECT_STREQ(RValue_StringPtr(&map->Find(&url)->m_value), "x");
    RValue_Free(&status);
    RValue_Free(&url);
    EXPECT_TRUE(DS_MapAddRealPair(id, "n", 5));
    EXPECT_FALSE(DS_MapAddRealPair(id + 1, "n", 5));
    EXPECT_EQ(map->Size(), 3);
}

TEST_F(ListMap, AssignCopiesEntriesAndSetReportsThePrevious)
{
    CDS_Map a, b(16);
    RValue k = Str("k"), v1 = RValue_Real(1), v2 = RValue_Real(2), out = RValue_Undefined();
    a.Set(&k, &v1, &out);
    EXPECT_EQ(out.val, 1);
    a.Set(&k, &v2, &out);
    EXPECT_EQ(out.val, 1);
    b.Assign(&a);
    EXPECT_EQ(b.Find(&k)->m_value.val, 2);
    EXPECT_EQ(b.BucketCount(), 16);
    RValue_Free(&k);
}

// Random adds, sets, deletes, unchecked inserts (the legacy text's repeated
// keys), clears and copies against a plain model of the table: buckets walked
// from 0 up, each in insertion order, the hash masked by the bucket count.
// Walks, finds and the text form must agree with the model at every step.
TEST_F(ListMap, BucketOrderAndFindsFollowTheTableModel)
{
    struct Entry
    {
        int key;  // 0..39 the number, 40..49 the text "k<n>", 50 and 51 the colliding texts
        double value;
        int32_t hash;
        int64_t seq;
    };
    auto makeKey = [](int k) {
        if (k < 40) return RValue_Real(k);
        if (k == 50) return Str(kCollideA);
        if (k == 51) return Str(kCollideB);
        return Str(("k" + std::to_string(k - 40)).c_str());
    };
    uint32_t seed = 12345;
    auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (const int buckets : {1, 4, 256}) {
        CDS_Map map(buckets);
        std::vector<Entry> model;
        int64_t seq = 0;
        for (int step = 0; step < 3000; ++step) {
            const int k = int(next(52));
            RValue key = makeKey(k);
            const RValue value = RValue_Real(step);
            const int32_t h = DS_HashKey(&key);
            auto found = model.end();
            // The first entry with the key in bucket order (all of one hash share a bucket).
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->key == k && (found == model.end() || it->seq < found->seq)) found = it;
            switch (next(buckets == 1 ? 6 : 5)) {
            case 0:
            case 1:
                EXPECT_EQ(map.Add(&key, &value), found == model.end());
                if (found == model.end()) model.push_back({k, value.val, h, seq++});
                break;
            case 2:
                map.Set(&key, &value);
                if (found != model.end())
                    found->value = value.val;
                else
                    model.push_back({k, value.val, h, seq++});
                break;
            case 3:
                EXPECT_EQ(map.Delete(&key), found != model.end());
                if (found != model.end()) model.erase(found);
                break;
            case 4:
                map.InsertUnchecked(&key, &value);
                model.push_back({k, value.val, h, seq++});
                break;
            default:
                if (next(20) == 0) {
                    map.Clear();
                    model.clear();
                }
                break;
            }
            std::stable_sort(model.begin(), model.end(), [&](const Entry& a, const Entry& b) {
                const int32_t ba = a.hash & (map.BucketCount() - 1), bb = b.hash & (map.BucketCount() - 1);
                return ba != bb ? ba < bb : a.seq < b.seq;
            });
            std::vector<double> walked, expected;
            map.ForEach([&](CDS_MapEntry* e) { walked.push_back(e->m_value.val); });
            for (const Entry& e : model)
                expected.push_back(e.value);
            ASSERT_EQ(walked, expected) << "buckets " << buckets << " step " << step;
            ASSERT_EQ(map.Size(), int(model.size()));
            CDS_MapEntry* f = map.Find(&key);
            auto first = std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.key == k; });
            ASSERT_EQ(f == nullptr, first == model.end());
            if (f != nullptr) {
                EXPECT_EQ(f->m_value.val, first->value);
            }
            RValue_Free(&key);
        }
        // A copy into a table of another size walks in its own bucket order;
        // one of the same size writes the same text.
        CDS_Map same(buckets), other(buckets == 1 ? 8 : 1);
        same.Assign(&map);
        other.Assign(&map);
        EXPECT_EQ(same.WriteToString(), map.WriteToString());
        EXPECT_EQ(other.Size(), map.Size());
    }
}

// The key hash is the CRC-32 the rest of the engine takes (saved maps keep
// the bucket order it gives), for texts of every length and for numbers.
TEST_F(ListMap, KeyHashesAreTheEnginesCrc)
{
    std::string text;
    for (int length = 0; length <= 40; ++length) {
        RValue k = Str(text.c_str());
        EXPECT_EQ(uint32_t(DS_HashKey(&k)), Crc32_String(text.c_str())) << length;
        RValue_Free(&k);
        text += char('a' + (length * 7) % 26);
    }
    for (const double d : {0.0, -0.0, 1.0, -3.5, 1e300, 7e-310, std::numeric_limits<double>::infinity()}) {
        const RValue k = RValue_Real(d);
        EXPECT_EQ(uint32_t(DS_HashKey(&k)), Crc32_Buffer(&d, sizeof d)) << d;
    }
    const RValue i = RValue_Int64(3);
    const double three = 3;
    EXPECT_EQ(uint32_t(DS_HashKey(&i)), Crc32_Buffer(&three, sizeof three));
}

// A big map: every key found with its value, the walk in bucket order (each
// bucket in the order its keys came), entries staying where they are while
// the map grows, and the same after most keys are deleted again.
TEST_F(ListMap, BigMapsKeepOrderAndFindEveryKey)
{
    constexpr int kNumbers = 60000, kTexts = 6000;
    CDS_Map map(4096);
    // Values have no destructor: the vector is sized once and each key freed at the end.
    std::vector<RValue> keys(kNumbers + kTexts);
    for (int i = 0; i < kNumbers; ++i)
        keys[size_t(i)] = RValue_Real(i % 3 == 0 ? i * 7.0 : i * 0.25 - 9000);
    for (int i = 0; i < kTexts; ++i)
        RValue_SetString(&keys[size_t(kNumbers + i)], ("key" + std::to_string(i * 13)).c_str());
    const RValue& first = keys[0];
    const RValue v0 = RValue_Real(0);
    ASSERT_TRUE(map.Add(&first, &v0));
    const CDS_MapEntry* firstEntry = map.Find(&first);
    for (size_t i = 1; i < keys.size(); ++i) {
        const RValue v = RValue_Real(double(i));
        ASSERT_TRUE(map.Add(&keys[i], &v)) << i;
    }
    EXPECT_EQ(map.Find(&first), firstEntry);
    auto check = [&](const std::vector<bool>& live) {
        std::vector<size_t> expected;
        for (size_t i = 0; i < keys.size(); ++i)
            if (live[i]) expected.push_back(i);
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
            return (DS_HashKey(&keys[a]) & 4095) < (DS_HashKey(&keys[b]) & 4095);
        });
        std::vector<size_t> walked;
        map.ForEach([&](CDS_MapEntry* e) { walked.push_back(size_t(e->m_value.val)); });
        ASSERT_EQ(walked, expected);
        for (size_t i = 0; i < keys.size(); ++i) {
            const CDS_MapEntry* e = map.Find(&keys[i]);
            ASSERT_EQ(e != nullptr, bool(live[i])) << i;
            if (e != nullptr) {
                ASSERT_EQ(e->m_value.val, double(i));
            }
        }
    };
    std::vector<bool> live(keys.size(), true);
    check(live);
    for (size_t i = 0; i < keys.size(); ++i)
        if (i % 4 != 1) {
            ASSERT_TRUE(map.Delete(&keys[i]));
            live[i] = false;
        }
    EXPECT_EQ(map.Size(), int(keys.size() / 4));
    check(live);
    for (RValue& k : keys)
        RValue_Free(&k);
}

}  // namespace
