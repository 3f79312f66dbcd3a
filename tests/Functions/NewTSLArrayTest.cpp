// The array literal of compiled code, "@@NewTSLArray@@", called through the
// gateway as compiled code calls it, and the rows of the internal functions.
#include "Code/RefArray.h"
#include "FunctionsFixture.h"
#include "Javascript/Javascript_Internal.h"
#include "Option/Option_Main.h"

namespace {

struct NewTSLArray : FunctionsFixture
{
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        JS_RegisterInternalFunctions();
    }
};

}  // namespace

TEST_F(NewTSLArray, ALiteralBecomesAOneRowArrayOfCopies)
{
    RValue text = Str("shared");
    RValue inner = RValue_Undefined();
    const RValue seven = RValue_Real(7);
    RValue_ArraySetElement(&inner, &seven, 0);

    std::vector<RValue> values(3);
    values[0] = RValue_Real(1.5);
    values[1] = text;  // a copy takes a reference
    values[2] = inner;
    RValue r = CallValues("@@NewTSLArray@@", values);

    ASSERT_EQ(r.Kind(), RValueKind::Array);
    ASSERT_NE(r.pRefArray, nullptr);
    EXPECT_EQ(r.pRefArray->m_pOwner, &r);  // the result may be written in place
    ASSERT_EQ(r.pRefArray->m_rowCount, 1);
    const RefArrayRow& row = r.pRefArray->m_pRows[0];
    ASSERT_EQ(row.m_length, 3);
    EXPECT_EQ(row.m_pItems[0].val, 1.5);
    EXPECT_STREQ(RValue_StringPtr(&row.m_pItems[1]), "shared");
    ASSERT_EQ(row.m_pItems[2].Kind(), RValueKind::Array);
    EXPECT_EQ(row.m_pItems[2].pRefArray, inner.pRefArray);  // arrays are held by reference
    // The caller's values were released after the call; the literal keeps its own references.
    RValue_Free(&text);
    RValue_Free(&inner);
    EXPECT_STREQ(RValue_StringPtr(&row.m_pItems[1]), "shared");
    EXPECT_EQ(row.m_pItems[2].pRefArray->m_pRows[0].m_pItems[0].val, 7);
    RValue_Free(&r);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(NewTSLArray, AnEmptyLiteralAndALongOne)
{
    RValue empty = Call("@@NewTSLArray@@", {});
    ASSERT_EQ(empty.Kind(), RValueKind::Array);
    EXPECT_EQ(empty.pRefArray->m_rowCount, 0);
    RValue_Free(&empty);

    // Elements past the row width go on to the next row, as their one-number address says.
    std::vector<RValue> values(ARRAY_ROW_STRIDE + 2);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = RValue_Real(double(i));
    RValue r = CallValues("@@NewTSLArray@@", values);
    ASSERT_EQ(r.pRefArray->m_rowCount, 2);
    EXPECT_EQ(r.pRefArray->m_pRows[0].m_length, ARRAY_ROW_STRIDE);
    EXPECT_EQ(r.pRefArray->m_pRows[1].m_length, 2);
    EXPECT_EQ(r.pRefArray->m_pRows[1].m_pItems[1].val, double(ARRAY_ROW_STRIDE + 1));
    RValue_Free(&r);
}

TEST_F(NewTSLArray, TheInternalRowsExistWithoutTheObjectRuntime)
{
    ASSERT_EQ(g_GameInfo.infoFlags & INFO_OBJECT_RUNTIME, 0u);
    int id = -1;
    EXPECT_TRUE(Function_Find("@@NewTSLArray@@", &id));
    int print = -1;
    int last = -1;
    EXPECT_TRUE(Function_Find("$PRINT", &print));
    EXPECT_TRUE(Function_Find("@@ForInIteratorDelete@@", &last));
    EXPECT_LT(print, id);
    EXPECT_LT(id, last);
    EXPECT_EQ(last - print, 25);  // the 26 rows in their fixed order
}

TEST_F(NewTSLArray, DeleteThroughTheGatewayLeavesTheCallersValueToTheCaller)
{
    // The gateway hands a routine the caller's values; the caller releases
    // them after the call, so the routine must not release them too.
    RValue held = RValue_Undefined();
    const RValue seven = RValue_Real(7);
    RValue_ArraySetElement(&held, &seven, 0);
    std::vector<RValue> values(1);
    values[0] = held;  // a second reference, which the call releases after it
    RValue r = CallValues("@@delete@@", values);
    RValue_Free(&r);
    ASSERT_EQ(held.Kind(), RValueKind::Array);
    EXPECT_EQ(held.pRefArray->m_refCount, 1);
    ASSERT_NE(RValue_ArrayElementPtr(&held, 0), nullptr);
    EXPECT_EQ(RValue_ArrayElementPtr(&held, 0)->val, 7.0);
    RValue_Free(&held);
}
