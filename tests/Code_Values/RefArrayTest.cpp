// Shared arrays: growth on write, the owner rule and the out-of-range record.
#include "Code/RefArray.h"

#include "ValueTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>

namespace {

double At(RValue* v, int index)
{
    RValue* e = RValue_ArrayElementPtr(v, index);
    return e ? e->val : -999.0;
}

TEST(RefArrayGrowth, WriteToNonArrayMakesOneRow)
{
    Held v(Str("was a string"));
    RValue* slot = RValue_ArrayElementForWrite(&v.v, 5);
    ASSERT_NE(slot, nullptr);
    *slot = RValue_Real(7);
    RefArray* a = v.v.pRefArray;
    ASSERT_EQ(v.v.Kind(), RValueKind::Array);
    EXPECT_EQ(v.v.flags, 0u);
    EXPECT_EQ(a->m_pOwner, &v.v);
    ASSERT_EQ(a->m_rowCount, 1);
    ASSERT_EQ(a->m_pRows[0].m_length, 6);
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(a->m_pRows[0].m_pItems[j].Kind(), RValueKind::Number);
        EXPECT_EQ(a->m_pRows[0].m_pItems[j].val, 0.0);
    }
    EXPECT_EQ(At(&v.v, 5), 7.0);
}

TEST(RefArrayGrowth, NewRowsAreEmptyAndReadsFailWithRecord)
{
    Held v;
    *RValue_ArrayElementForWrite(&v.v, 0) = RValue_Real(1);
    *RValue_ArrayElementForWrite(&v.v, 1) = RValue_Real(2);
    *RValue_ArrayElementForWrite(&v.v, 2) = RValue_Real(3);
    *RValue_ArrayElementForWrite(&v.v, 2 * 32000) = RValue_Real(4);
    ASSERT_EQ(v.v.pRefArray->m_rowCount, 3);
    EXPECT_EQ(v.v.pRefArray->m_pRows[1].m_length, 0);

    struct
    {
        int index;
        bool ok;
        int i, j, rows, rowLength;
    } cases[] = {
        {1 * 32000 + 0, false, 1, 0, 3, 0},  // the empty row in between
        {3, false, 0, 3, 3, 3},              // one past the row
        {-1, false, 0, -1, 3, 3},            // element -1 of row 0
        {3 * 32000, false, 3, 0, 3, -1},     // no such row
        {-32000, false, -1, 0, 3, -1},       // negative row
        {2 * 32000, true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ArrayIndexError = {};
        Held dest(Str("old"));
        dest.v.flags = 7;
        bool ok = RValue_GetElement(&dest.v, &v.v, c.index);
        EXPECT_EQ(ok, c.ok) << c.index;
        if (c.ok) {
            EXPECT_EQ(dest.v.val, 4.0);
            EXPECT_FALSE(ArrayIndexError.m_flag);
            continue;
        }
        EXPECT_TRUE(ArrayIndexError.m_flag) << c.index;
        EXPECT_EQ(ArrayIndexError.m_index1, c.i) << c.index;
        EXPECT_EQ(ArrayIndexError.m_index2, c.j) << c.index;
        EXPECT_EQ(ArrayIndexError.m_rowCount, c.rows) << c.index;
        EXPECT_EQ(ArrayIndexError.m_rowLength, c.rowLength) << c.index;
        EXPECT_EQ(dest.v.Kind(), RValueKind::Number) << c.index;
        EXPECT_EQ(dest.v.val, 0.0) << c.index;
        EXPECT_EQ(dest.v.flags, 7u) << c.index;
    }
}

TEST(RefArrayGrowth, NegativeIndexNeverWritesOrGrows)
{
    Held v;
    EXPECT_EQ(RValue_ArrayElementForWrite(&v.v, -1), nullptr);
    EXPECT_EQ(v.v.pRefArray->m_rowCount, 0);
    RValue one = RValue_Real(1);
    ArrayIndexError = {};
    RValue_ArraySetElement(&v.v, &one, -5);
    EXPECT_TRUE(ArrayIndexError.m_flag);
    EXPECT_EQ(ArrayIndexError.m_rowLength, -1);
    EXPECT_EQ(v.v.pRefArray->m_rowCount, 0);
}

TEST(RefArrayGrowth, SetElementOfItsOwnElementSurvivesGrowth)
{
    // Storing element 0 at an index that makes the row move must copy the element
    // before the move.
    Held v;
    Held s(Str("first"));
    RValue_SetElement(&v.v, &s.v, 0);
    RValue_SetElement(&v.v, RValue_ArrayElementPtr(&v.v, 0), 5000);
    EXPECT_STREQ(RValue_StringPtr(RValue_ArrayElementPtr(&v.v, 5000)), "first");
    EXPECT_EQ(s.v.pRefString->m_refCount, 3);
}

TEST(RefArrayGrowth, FillingOneAtATimeKeepsEveryValueAndMovesRarely)
{
    // Elements along a row and rows down an array, each written one past the
    // end: the length follows the writes exactly while the storage moves only
    // a few times, and a writer sharing the filled array still copies exactly.
    struct Case
    {
        const char* what;
        int32_t step;  // address distance of consecutive writes
        int count;
    };
    const Case cases[] = {{"elements", 1, 2000}, {"rows", ARRAY_ROW_STRIDE, 600}};
    for (const Case& c : cases) {
        Held v;
        int moves = 0;
        const void* storage = nullptr;
        for (int k = 0; k < c.count; ++k) {
            RValue* slot = RValue_ArrayElementForWrite(&v.v, k * c.step);
            ASSERT_NE(slot, nullptr) << c.what << k;
            EXPECT_EQ(slot->Kind(), RValueKind::Number) << c.what << k;
            EXPECT_EQ(slot->val, 0.0) << c.what << k;
            *slot = RValue_Real(k + 1);
            const RefArray* a = v.v.pRefArray;
            const void* now = c.step == 1 ? static_cast<const void*>(a->m_pRows[0].m_pItems) : a->m_pRows;
            if (now != storage) ++moves;
            storage = now;
            ASSERT_EQ(c.step == 1 ? a->m_pRows[0].m_length : a->m_rowCount, k + 1) << c.what;
        }
        EXPECT_LE(moves, 16) << c.what;
        for (int k = 0; k < c.count; ++k)
            ASSERT_EQ(At(&v.v, k * c.step), k + 1.0) << c.what << k;
        if (c.step != 1) {
            EXPECT_EQ(v.v.pRefArray->m_pRows[1].m_length, 1) << c.what;
        }

        Held b(RValue(v.v));
        *RValue_ArrayElementForWrite(&b.v, c.count * c.step) = RValue_Real(-1);  // b copies
        const RefArray* mine = v.v.pRefArray;
        const RefArray* theirs = b.v.pRefArray;
        ASSERT_NE(mine, theirs) << c.what;
        EXPECT_EQ(c.step == 1 ? mine->m_pRows[0].m_length : mine->m_rowCount, c.count) << c.what;
        EXPECT_EQ(c.step == 1 ? theirs->m_pRows[0].m_length : theirs->m_rowCount, c.count + 1) << c.what;
        EXPECT_EQ(At(&b.v, c.count * c.step), -1.0) << c.what;
        EXPECT_EQ(RValue_ArrayElementPtr(&v.v, c.count * c.step), nullptr) << c.what;
    }
}

TEST(RefArrayGrowth, RoomBeyondTheLengthNeverShows)
{
    // A row cut short (as a built-in empties one) keeps its storage: growing it
    // again must give cleared elements, not the values once there.
    Held v;
    for (int j = 0; j < 10; ++j)
        *RValue_ArrayElementForWrite(&v.v, j) = RValue_Real(5);
    RefArrayRow& row = v.v.pRefArray->m_pRows[0];
    row.m_length = 2;
    *RValue_ArrayElementForWrite(&v.v, 6) = RValue_Real(7);
    ASSERT_EQ(row.m_length, 7);
    const double expected[] = {5, 5, 0, 0, 0, 0, 7};
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(At(&v.v, j), expected[j]) << j;

    // A row built elsewhere with exactly its elements and no recorded room
    // grows from its length.
    Held w;
    RefArray* a = RefArray_Create(&w.v);
    w.v.kind = uint32_t(RValueKind::Array);
    w.v.pRefArray = a;
    a->m_pRows = static_cast<RefArrayRow*>(MEM_ALLOC_CLEAR(sizeof(RefArrayRow)));
    a->m_rowCount = 1;
    a->m_pRows[0].m_pItems = static_cast<RValue*>(MEM_ALLOC_CLEAR(sizeof(RValue) * 3));
    a->m_pRows[0].m_length = 3;
    for (int j = 0; j < 3; ++j)
        a->m_pRows[0].m_pItems[j] = RValue_Real(j + 1);
    *RValue_ArrayElementForWrite(&w.v, 40) = RValue_Real(9);
    *RValue_ArrayElementForWrite(&w.v, 32000) = RValue_Real(8);
    ASSERT_EQ(a->m_pRows[0].m_length, 41);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(At(&w.v, j), j + 1.0) << j;
    EXPECT_EQ(At(&w.v, 39), 0.0);
    EXPECT_EQ(At(&w.v, 40), 9.0);
    EXPECT_EQ(At(&w.v, 32000), 8.0);
}

// The copy-on-write table: who may write in place after b takes a's array.
enum class Share
{
    CopyConstruct,
    Assign
};
enum class Writer
{
    Owner,
    Other
};

struct CowCase
{
    const char* what;
    bool ownerless;  // the array has lost its owner before the sharing
    Share share;
    Writer writer;
    bool ownerSeesWrite;  // a sees the new value
    bool otherSeesWrite;  // b sees the new value
    bool writerCopied;    // the writer ended up with a private record
};

TEST(RefArrayOwnerRule, CopyOnWriteTable)
{
    const CowCase cases[] = {
        {"copy, owner writes in place", false, Share::CopyConstruct, Writer::Owner, true, true, false},
        {"copy, other writer copies", false, Share::CopyConstruct, Writer::Other, false, true, true},
        {"assign, owner writes in place", false, Share::Assign, Writer::Owner, true, true, false},
        {"assign, other writer copies", false, Share::Assign, Writer::Other, false, true, true},
        // Copy construction makes the source the owner of an ownerless array.
        {"ownerless copy, source becomes owner", true, Share::CopyConstruct, Writer::Owner, true, true, false},
        // An assignment marks it owned by no value: every writer copies.
        {"ownerless assign, a copies", true, Share::Assign, Writer::Owner, true, false, true},
        {"ownerless assign, b copies", true, Share::Assign, Writer::Other, false, true, true},
    };
    for (const CowCase& c : cases) {
        Held a;
        *RValue_ArrayElementForWrite(&a.v, 0) = RValue_Real(1);
        RefArray* shared = a.v.pRefArray;
        if (c.ownerless) shared->m_pOwner = nullptr;

        Held b;
        if (c.share == Share::CopyConstruct)
            new (&b.v) RValue(a.v);
        else
            b.v = a.v;
        ASSERT_EQ(b.v.pRefArray, shared) << c.what;
        ASSERT_EQ(shared->m_refCount, 2) << c.what;

        RValue* writer = c.writer == Writer::Owner ? &a.v : &b.v;
        *RValue_ArrayElementForWrite(writer, 0) = RValue_Real(2);

        EXPECT_EQ(At(&a.v, 0) == 2.0, c.ownerSeesWrite) << c.what;
        EXPECT_EQ(At(&b.v, 0) == 2.0, c.otherSeesWrite) << c.what;
        EXPECT_EQ(writer->pRefArray != shared, c.writerCopied) << c.what;
        if (c.writerCopied) {
            EXPECT_EQ(writer->pRefArray->m_pOwner, writer) << c.what;
            EXPECT_EQ(writer->pRefArray->m_refCount, 1) << c.what;
            EXPECT_EQ(shared->m_refCount, 1) << c.what;
        }
    }
}

TEST(RefArrayOwnerRule, SoleHolderWritesInPlaceWithoutBeingOwner)
{
    Held a;
    *RValue_ArrayElementForWrite(&a.v, 0) = RValue_Real(1);
    RefArray* rec = a.v.pRefArray;
    rec->m_pOwner = REFARRAY_OWNER_NOBODY;
    *RValue_ArrayElementForWrite(&a.v, 0) = RValue_Real(3);
    EXPECT_EQ(a.v.pRefArray, rec);
    EXPECT_EQ(At(&a.v, 0), 3.0);
}

TEST(RefArrayOwnerRule, CopyForWriterIsShallow)
{
    Held inner;
    *RValue_ArrayElementForWrite(&inner.v, 0) = RValue_Real(5);
    Held s(Str("shared"));
    Held a;
    RValue_SetElement(&a.v, &inner.v, 0);
    RValue_SetElement(&a.v, &s.v, 1);
    Held b(RValue(a.v));
    *RValue_ArrayElementForWrite(&b.v, 2) = RValue_Real(1);  // b copies
    ASSERT_NE(a.v.pRefArray, b.v.pRefArray);
    EXPECT_EQ(RValue_ArrayElementPtr(&b.v, 0)->pRefArray, inner.v.pRefArray);
    EXPECT_EQ(inner.v.pRefArray->m_refCount, 3);
    EXPECT_EQ(s.v.pRefString->m_refCount, 3);
}

TEST(RefArrayAccess, WholeValueAndNonArrayReads)
{
    ErrorCapture errors;
    Held a;
    *RValue_ArrayElementForWrite(&a.v, 0) = RValue_Real(1);
    Held dest;
    EXPECT_TRUE(RValue_GetElement(&dest.v, &a.v, ARRAY_INDEX_NONE));
    EXPECT_EQ(dest.v.pRefArray, a.v.pRefArray);
    EXPECT_EQ(a.v.pRefArray->m_refCount, 2);

    Held n(RValue_Real(4));
    Held out;
    EXPECT_TRUE(RValue_GetElement(&out.v, &n.v, 0));
    EXPECT_EQ(out.v.val, 4.0);
    EXPECT_TRUE(errors.Only("trying to index a variable which is not an array")) << errors.All();

    errors.Clear();
    RValue unset;
    EXPECT_EQ(RValue_ArrayElementPtr(&unset, 0), nullptr);
    EXPECT_TRUE(errors.Only("ARRAY argument is unset")) << errors.All();
    errors.Clear();
    EXPECT_EQ(RValue_ArrayElementPtr(&n.v, 0), nullptr);
    EXPECT_TRUE(errors.None());
}

TEST(RefArrayAccess, LastReleaseResetsElements)
{
    Held s(Str("x"));
    RValue a;
    RValue_SetElement(&a, &s.v, 0);
    RValue b(a);
    RValue_Free(&a);
    // Shared: the record stays for b, but a holds nothing any more, so an
    // assignment into a (or a second release) gives up no reference of b's.
    EXPECT_EQ(a.pRefArray, nullptr);
    EXPECT_EQ(b.pRefArray->m_refCount, 1);
    a = RValue_Real(1);
    RValue_Free(&a);
    ASSERT_EQ(b.pRefArray->m_refCount, 1);
    EXPECT_EQ(s.v.pRefString->m_refCount, 2);
    RValue_Free(&b);
    EXPECT_EQ(b.pRefArray, nullptr);  // last reference: the record is gone
    EXPECT_EQ(s.v.pRefString->m_refCount, 1);
}

TEST(RefArrayAccess, AnArrayNestedDeepIsFreedWithoutRunningOutOfStack)
{
    // Game code can wrap an array in another as often as it likes; the last
    // release of the outermost frees every level, and a release that recursed
    // once per level ran out of stack long before this depth.
    Held s(Str("innermost"));
    RValue v;
    RValue_InitUnset(&v);
    RValue_ArraySetElement(&v, &s.v, 0);
    for (int depth = 0; depth < 200000; ++depth) {
        RValue outer;
        RValue_InitUnset(&outer);
        RValue_ArraySetElement(&outer, &v, 0);
        RValue_Free(&v);
        std::memcpy(static_cast<void*>(&v), &outer, sizeof outer);
    }
    EXPECT_EQ(s.v.pRefString->m_refCount, 2);
    RValue_Free(&v);
    EXPECT_EQ(s.v.pRefString->m_refCount, 1);
}

}  // namespace
