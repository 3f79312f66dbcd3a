// With-blocks in bytecode: the visiting order for one, two and many
// instances, all, noone, the early exit, and self and other restored after,
// also for a call that returns from inside one.
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "VMFixture.h"

namespace {

// order = order * 10 + tag for each instance visited; then the caller's tag.
const char* kProgram = R"(
.script visit args=1
  push.i 0
  conv.i.v
  pop.v.v global.order
  push.v arg.0
  conv.v.i
  pushenv end
body:
  push.v global.order
  push.i 10
  mul.i.v
  push.v self.tag
  add.v.v
  pop.v.v global.order
end:
  popenv body
  push.v global.order
  push.i 10
  mul.i.v
  push.v self.tag
  add.v.v
  ret.v

.script visit_break args=1
  push.i 0
  conv.i.v
  pop.v.v global.order
  push.v arg.0
  conv.v.i
  pushenv end2
body2:
  push.v self.tag
  pop.v.v global.order
  popenv.exit
  b after
end2:
  popenv body2
after:
  push.v global.order
  push.i 10
  mul.i.v
  push.v self.tag
  add.v.v
  ret.v

# self.tag read inside a with-block over one instance, returned from inside
# it; the caller reads its own tag after the call.
.script tag_inside_with args=1 flags=4
  push.v arg.0
  conv.v.i
  pushenv end5
body5:
  push.v self.tag
  ret.v
end5:
  popenv body5
  push.i 0
  conv.i.v
  ret.v

.script self_tag flags=4
  push.v self.tag
  ret.v

.script tags_around_calls args=1 flags=4
  push.v arg.0
  call tag_inside_with 1
  push.i 100
  mul.i.v
  call self_tag 0
  push.i 10
  mul.i.v
  add.v.v
  push.v self.tag
  add.v.v
  ret.v

.script with_global
  push.i -5
  pushenv end3
body3:
end3:
  popenv body3
  exit
)";

struct WithTest : VMFixture
{
    CRoom* room = nullptr;
    bool ownRoom = false;
    std::vector<CInstance*> made;
    CInstance* caller = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(Load(kProgram));
        if (Run_Room == nullptr) {
            room = new CRoom();
            Run_Room = room;
            ownRoom = true;
        } else {
            room = Run_Room;
        }
        caller = Make(-1, 9, false);
    }
    void TearDown() override
    {
        for (CInstance* i : made) {
            room->m_Active.Remove(i);
            InstanceIdTable_Delete(i->m_id);
            delete i;
        }
        if (ownRoom) {
            Run_Room = nullptr;
            delete room;
        }
        VMFixture::TearDown();
    }
    CInstance* Make(int object, int tag, bool inRoom = true)
    {
        auto* i = new CInstance(0, 0, 100010 + int(made.size()), object, object >= 0);
        *i->GetSlotPtr(Code_Variable_FindId("tag")) = RValue_Real(tag);
        InstanceIdTable_Insert(i->m_id, i);
        if (inRoom) room->m_Active.InsertByDepth(i);
        made.push_back(i);
        return i;
    }
};

}  // namespace

TEST_F(WithTest, VisitingOrderByCount)
{
    const int one = Object_Add(), two = Object_Add(), three = Object_Add();
    Make(one, 1);
    Make(two, 1);
    Make(two, 2);
    Make(three, 1);
    Make(three, 2);
    Make(three, 3);
    EXPECT_EQ(Run("visit", {RValue_Real(one)}, caller).val, 19);
    EXPECT_EQ(Run("visit", {RValue_Real(two)}, caller).val, 129);       // a then b
    EXPECT_EQ(Run("visit", {RValue_Real(three)}, caller).val, 3219);    // c, b, a
    EXPECT_EQ(Run("visit", {RValue_Real(-4)}, caller).val, 9);          // noone: nothing
    EXPECT_EQ(Run("visit", {RValue_Real(100013)}, caller).val, 29);     // one instance by id (tag 2)
    EXPECT_EQ(Run("visit", {RValue_Real(-1)}, caller).val, 99);         // self
    EXPECT_EQ(Run("visit", {RValue_Real(three + 50)}, caller).val, 9);  // no such object
    EXPECT_FALSE(Errored()) << LastError();
}

TEST_F(WithTest, AllVisitsTheRoomFromTheLastInstanceAndAnEarlyExitRestores)
{
    const int object = Object_Add();
    for (int tag = 1; tag <= 5; ++tag)
        Make(object, tag);
    EXPECT_EQ(Run("visit", {RValue_Real(-3)}, caller).val, 543219);
    // Leaving after the first visit frees the array and restores self.
    EXPECT_EQ(Run("visit_break", {RValue_Real(object)}, caller).val, 59);
    Run("with_global", {}, caller);
    EXPECT_EQ(LastError(), "Cannot use global in with statement");
}

TEST_F(WithTest, ACallThatReturnsFromInsideAWithBlockLeavesTheCallerItsOwnSelf)
{
    CInstance* visited = Make(-1, 7);
    // The with-block's tag, then the caller's through a call and directly;
    // the first run prepares the scripts it calls, the second enters them as
    // prepared code.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Run("tags_around_calls", {RValue_Real(visited->m_id)}, caller).val, 799) << run;
        EXPECT_FALSE(Errored()) << LastError();
    }
}
