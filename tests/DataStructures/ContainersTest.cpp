// Stacks, queues (with their compaction) and priority queues.
#include "DsFixture.h"
#include "Support/Support_Data_Structures.h"

namespace {

using Containers = DsFixture;

// Arguments are pushed from left to right, so the last one ends on top: pushing 1, 2, 3 pops 3,
// then 2, and leaves 1 as the only value.
TEST_F(Containers, StackPushesInArgumentOrder)
{
    const double s = Real("ds_stack_create", {});
    Call("ds_stack_push", {Num(s), Num(1), Num(2), Num(3)});
    EXPECT_EQ(Real("ds_stack_pop", {Num(s)}), 3);
    EXPECT_EQ(Real("ds_stack_pop", {Num(s)}), 2);
    EXPECT_EQ(Real("ds_stack_top", {Num(s)}), 1);
    EXPECT_EQ(Real("ds_stack_size", {Num(s)}), 1);
    Call("ds_stack_pop", {Num(s)});
    // The built-in answers undefined for an empty stack, while the direct call on the next line
    // returns a pointer to a number.
    EXPECT_EQ(Get("ds_stack_pop", {Num(s)}), "undefined");
    EXPECT_EQ(Direct_DsStackPop(int(s))->val, 0);  // the shared 0 when empty
    // An id without a value is an error for a stack, unlike ds_queue_enqueue, which accepts it
    // silently.
    Call("ds_stack_push", {Num(s)});
    EXPECT_EQ(TakeError(), "Data structure with index does not exist.");
    // The direct push takes the id as its first value, so the count of 2 means one value pushed.
    RValue values[2] = {RValue_Real(s), RValue_Real(8)};
    Direct_DsStackPush(2, values);
    EXPECT_EQ(Direct_DsStackPop(int(s))->val, 8);
}

// Dequeues of a 40-value queue: after which dequeue the queue compacts, and
// what head and tail are then.
TEST_F(Containers, QueueCompactsPastSixteenTakenSlots)
{
    CDS_Queue q;
    for (int i = 1; i <= 40; ++i) {
        const RValue v = RValue_Real(i);
        q.Enqueue(&v);
    }
    struct Row
    {
        int dequeue, head, tail;
    };
    std::vector<Row> compactions;
    for (int n = 1; n <= 40; ++n) {
        const int before = q.HeadIndex();
        ASSERT_EQ(q.Dequeue()->val, n);
        // The head index normally moves up with each dequeue, so a drop means the remaining values
        // were moved to the front.
        if (q.HeadIndex() < before) compactions.push_back({n, q.HeadIndex(), q.TailIndex()});
        // Read right after the first compaction: the move must not lose or reorder the values
        // still waiting.
        if (n == 21) {
            EXPECT_EQ(q.Head()->val, 22);
        }
    }
    // After dequeue 21, 40 - 21 = 19 values remain, which is the new tail. Another 17 dequeues
    // bring the next compaction at 38, with 2 values left.
    ASSERT_EQ(compactions.size(), 2u);
    EXPECT_EQ(compactions[0].dequeue, 21);
    EXPECT_EQ(compactions[0].tail, 19);
    EXPECT_EQ(compactions[1].dequeue, 38);
    EXPECT_EQ(compactions[1].tail, 2);
    EXPECT_EQ(q.Dequeue(), nullptr);
    EXPECT_EQ(q.Tail(), nullptr);
}

TEST_F(Containers, QueueBuiltins)
{
    const double q = Real("ds_queue_create", {});
    Call("ds_queue_enqueue", {Num(q), Str("a"), Str("b"), Str("c")});
    EXPECT_EQ(Get("ds_queue_head", {Num(q)}), "\"a\"");
    EXPECT_EQ(Get("ds_queue_tail", {Num(q)}), "\"c\"");
    EXPECT_EQ(Real("ds_queue_size", {Num(q)}), 3);
    Call("ds_queue_enqueue", {Num(q)});
    EXPECT_EQ(TakeError(), "");  // only the id: silent
    EXPECT_EQ(Get("ds_queue_dequeue", {Num(q)}), "\"a\"");
    // "a" is already gone when the copy is made, so the copy holds "b" and "c" and starts at "b".
    const double copy = Real("ds_queue_create", {});
    Call("ds_queue_copy", {Num(copy), Num(q)});
    EXPECT_EQ(DS_QueueSizeById(int(copy)), 2);
    RValue out = RValue_Undefined();
    DS_QueueDequeueById(int(copy), &out);
    EXPECT_EQ(Take(out), "\"b\"");
    Call("ds_queue_clear", {Num(q)});
    EXPECT_EQ(Real("ds_queue_empty", {Num(q)}), 1);
    Call("ds_queue_enqueue", {Num(q), Num(5)});
    EXPECT_EQ(Real("ds_queue_head", {Num(q)}), 5);
}

// "b" and "c" tie at 9, and the one added first is found and deleted first.
TEST_F(Containers, PriorityTakesTheFirstOfEqualPriorities)
{
    const double p = Real("ds_priority_create", {});
    Call("ds_priority_add", {Num(p), Str("a"), Num(5)});
    Call("ds_priority_add", {Num(p), Str("b"), Num(9)});
    Call("ds_priority_add", {Num(p), Str("c"), Num(9)});
    EXPECT_EQ(Get("ds_priority_find_max", {Num(p)}), "\"b\"");
    EXPECT_EQ(Get("ds_priority_delete_max", {Num(p)}), "\"b\"");
    EXPECT_EQ(Get("ds_priority_find_max", {Num(p)}), "\"c\"");
    EXPECT_EQ(Get("ds_priority_find_min", {Num(p)}), "\"a\"");
    // Changing the priority of a value that is not queued neither adds it nor reports an error.
    Call("ds_priority_change_priority", {Num(p), Str("zz"), Num(100)});
    EXPECT_EQ(Get("ds_priority_find_priority", {Num(p), Str("zz")}), "undefined");
    Call("ds_priority_change_priority", {Num(p), Str("a"), Num(100)});
    EXPECT_EQ(Get("ds_priority_find_max", {Num(p)}), "\"a\"");
    Call("ds_priority_delete_value", {Num(p), Str("a")});
    EXPECT_EQ(Real("ds_priority_size", {Num(p)}), 1);
    Call("ds_priority_clear", {Num(p)});
    EXPECT_EQ(Get("ds_priority_delete_max", {Num(p)}), "undefined");
    EXPECT_EQ(TakeError(), "");
    // On the class itself, DeleteMin of an empty queue writes 0, where the built-in above answers
    // undefined.
    CDS_Priority empty;
    RValue out = RValue_Undefined();
    empty.DeleteMin(&out);
    EXPECT_EQ(Take(out), "0");

    // Texts as priorities order as texts.
    Call("ds_priority_add", {Num(p), Num(1), Str("b")});
    Call("ds_priority_add", {Num(p), Num(2), Str("a")});
    // "a" sorts before "b", so the value 2 is the minimum although it was added second.
    EXPECT_EQ(Real("ds_priority_find_min", {Num(p)}), 2);
}

}  // namespace
