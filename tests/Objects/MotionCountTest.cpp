// The count of motion values the frame reads to skip its motion pass: every
// way a speed, gravity, friction or path index is written keeps it right, and
// the pass moves an instance again as soon as anything gives it motion.
#include "Objects/ObjectsFixture.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Run/Run.h"
#include "support/MemoryBuffer.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Checks a running count of nonzero motion values against the instance fields it summarises. The
// fixture records the global count before a test makes instances, and Recount adds up the same
// values from the instances in m_instances, so the two can be compared after each write. One test
// drives a table of writers over shared instances, including copies, restores and deletion. The
// other runs the motion pass itself and checks positions, since a count wrongly left at zero would
// make the pass skip a moving instance.
class MotionCountTest : public ObjectsFixture
{
protected:
    // The count over this test's instances, added up from their fields.
    int64_t Recount() const
    {
        int64_t n = 0;
        for (const CInstance* i : m_instances) {
            // Each nonzero component counts separately, so an instance with hspeed 2 and gravity
            // 0.5 adds two. NaN compares unequal to zero and counts; negative zero compares equal
            // and does not.
            for (float v : {float(i->m_hspeed), float(i->m_vspeed), float(i->Gravity()), float(i->Friction())})
                n += v != 0.0f ? 1 : 0;
            if (i->PathTimeline() != nullptr && i->PathTimeline()->pathIndex >= 0) ++n;
        }
        return n;
    }

    void SetUp() override
    {
        ObjectsFixture::SetUp();
        // The counter is global, so the tests compare its change since this point rather than its
        // absolute value.
        m_base = Instance_Counts.motionValues;
    }

    // The counter moved exactly as the instances' fields say.
    void ExpectCountMatches(const char* what) const
    {
        EXPECT_EQ(Instance_Counts.motionValues - m_base, Recount()) << what;
    }

    // An instance as a room load makes one before reading a record into it.
    CInstance* Blank(int objectIndex)
    {
        auto* i = new CInstance(0.0f, 0.0f, 0, objectIndex, false);
        // Listing the instance here makes Recount include it.
        m_instances.push_back(i);
        return i;
    }

    int64_t m_base = 0;
};

TEST_F(MotionCountTest, EveryWriterKeepsTheCountRight)
{
    const int object = AddObject();
    const int path = Path_Add();
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(100, 0, 100);
    CInstance* a = Spawn(object);
    CInstance* b = Spawn(object);
    CInstance* c = Blank(object);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The steps run in order on the same instances, and later ones rely on the state earlier ones
    // leave.
    const struct
    {
        const char* what;
        std::function<void()> write;
    } steps[] = {
        {"fields written directly",
         [&] {
             a->m_hspeed = 2.0f;
             a->SetGravity(0.5f);
             a->SetFriction(nan);
         }},
        {"compound assignment",
         [&] {
             // Brings hspeed from 2 back to exactly 0 while vspeed becomes nonzero, so one value
             // leaves the count as another joins.
             a->m_hspeed -= 2.0f;
             a->m_vspeed += 1.0f;
         }},
        {"game code's variable writes",
         [&] {
             Write(b, "gravity", RValue_Real(0.25));
             Write(b, "friction", RValue_Real(0.1));
             Write(b, "hspeed", RValue_Real(3));
             Write(b, "vspeed", RValue_Real(-1));
         }},
        {"speed and direction through their setters",
         [&] {
             Write(b, "speed", RValue_Real(0));
             Write(a, "direction", RValue_Real(90));
             Write(a, "speed", RValue_Real(4));
         }},
        {"gravity, friction back to zero by game code",
         [&] {
             Write(b, "gravity", RValue_Real(0));
             Write(b, "friction", RValue_Real(-0.0));
         }},
        {"a path started, then stopped at its end",
         [&] {
             b->StartPath(path, 50, 1, 0, false, 0);
             EXPECT_GE(int(b->PathTimeline()->pathIndex), 0);
             // The bound of 100 steps keeps a path that never reports its end from hanging the
             // test.
             for (int step = 0; step < 100 && !b->UpdatePath(); ++step) {
             }
             EXPECT_EQ(b->PathTimeline()->pathIndex, -1);
         }},
        {"a path set by index", [&] { a->SetPathIndex(path); }},
        {"a copy of an instance", [&] { Blank(object)->CopyFrom(a, false); }},
        {"a saved instance restored over another",
         [&] {
             MemoryBuffer buffer;
             a->Serialise(&buffer);
             // The target already has motion, so the restore must take its old values out of the
             // count as well as add the new ones.
             c->m_vspeed = 7.0f;
             c->SetGravity(1.0f);
             ASSERT_TRUE(c->Deserialise(&buffer, false));
             EXPECT_EQ(c->m_vspeed, a->m_vspeed);
             EXPECT_NE(c->PathTimeline(), nullptr);
         }},
        {"a restore cut short leaves the instance as it was",
         [&] {
             MemoryBuffer whole;
             Blank(object)->Serialise(&whole);
             MemoryBuffer cut(std::vector<uint8_t>(whole.Bytes().begin(), whole.Bytes().end() - 8));
             EXPECT_FALSE(c->Deserialise(&cut, false));
             // The cut record came from a motionless instance, so a partly applied restore could
             // show up as a lost vspeed.
             EXPECT_EQ(c->m_vspeed, a->m_vspeed);
         }},
        {"a restore of a record without motion",
         [&] {
             MemoryBuffer buffer;
             Blank(object)->Serialise(&buffer);
             ASSERT_TRUE(c->Deserialise(&buffer, false));
             EXPECT_EQ(c->PathTimeline(), nullptr);
             EXPECT_EQ(c->m_vspeed, 0.0f);
         }},
        {"an instance deleted",
         [&] {
             CInstance* moving = Blank(object);
             moving->m_hspeed = 1.0f;
             moving->SetPathIndex(path);
             // Blank put this instance last in the list; it must leave before the delete, or
             // Recount would read freed memory.
             m_instances.pop_back();
             delete moving;
         }},
    };
    for (const auto& s : steps) {
        s.write();
        ExpectCountMatches(s.what);
    }
    Path_FreeAll();
}

TEST_F(MotionCountTest, TheMotionPassMovesWhateverWasGivenMotion)
{
    const int object = AddObject();
    CInstance* still = Spawn(object);
    CInstance* mover = Spawn(object);
    Run_UpdateMotion(false);
    EXPECT_EQ(mover->m_x, 10.0f);

    Write(mover, "hspeed", RValue_Real(2));
    Run_UpdateMotion(false);
    EXPECT_EQ(mover->m_x, 12.0f);
    EXPECT_EQ(still->m_x, 10.0f);

    // Restored from a save with motion, the still instance moves too (taken
    // out of the id table first: the record carries the mover's id).
    MemoryBuffer buffer;
    mover->Serialise(&buffer);
    InstanceIdTable_Delete(still->m_id);
    // Stopping the mover after saving leaves the restored instance as the only source of motion.
    Write(mover, "hspeed", RValue_Real(0));
    ASSERT_TRUE(still->Deserialise(&buffer, false));
    Run_UpdateMotion(false);
    // The record held x 12 and hspeed 2, so one pass gives 14.
    EXPECT_EQ(still->m_x, 14.0f);
    EXPECT_EQ(mover->m_x, 12.0f);

    // Gravity alone starts a fall.
    Write(still, "hspeed", RValue_Real(0));
    Write(mover, "gravity", RValue_Real(1));
    Run_UpdateMotion(false);
    // Gravity 1 in the default direction of 270 changes the speed before the move, taking y from
    // 20 to 21 in the same pass.
    EXPECT_EQ(mover->m_y, 21.0f);
    EXPECT_EQ(still->m_x, 14.0f);
}

}  // namespace
