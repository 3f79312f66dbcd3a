// The command cores of the instance, collision, motion and room built-ins.
#include "Run/Run_Command.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "IO/LoadSave.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Main.h"

#include "host/zip/Zip.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Single-precision pi for the degree-to-radian conversions in the motion commands, so that the
// angles stay float all the way.
constexpr float kPi = 3.1415927f;

// Null counts as not live, so the result of a lookup can be passed in unchecked. Instance_Destroy
// sets INSTANCE_DESTROYED while the instance may still be linked in the lists, and this test is
// what hides it from queries from then on.
bool Live(const CInstance* i)
{
    return i != nullptr && (i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// Whether the instance belongs to a target (-3, an object with descendants, an id).
bool MatchesTarget(const CInstance* i, int target)
{
    // The order of the tests gives the target's meaning: -3 takes everything, numbers from 100000
    // up are instance ids and match exactly, the rest are object indexes. The instance's own index
    // is compared first; m_pObject is needed just for the climb to ancestors and may be null.
    if (target == -3) return true;
    if (target >= 100000) return i->m_id == target;
    if (i->m_objectIndex == target) return true;
    return i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(target);
}

// Calls fn for each live instance of the target until it answers false.
template <typename Fn> void ForEachTarget(int target, Fn&& fn)
{
    // This walk sees the active list alone. The next pointer is read before fn runs, because fn
    // may destroy or change the instance and so run its events; the same holds for the object walk
    // below.
    if (target == -3) {
        if (Run_Room == nullptr) return;
        for (CInstance* i = Run_Room->m_Active.head; i != nullptr;) {
            CInstance* next = i->m_pNext;
            if (Live(i) && !fn(i)) return;
            i = next;
        }
    } else if (target >= 100000) {
        // An id names at most one instance, so fn's answer has nothing to stop and is dropped. An
        // id that is not found gives null, which Live turns away.
        CInstance* i = Instance_Find(target);
        if (Live(i)) fn(i);
    } else if (CObject* o = Object_Get(target)) {
        for (ObjectInstanceNode* n = o->AllInstances().first; n != nullptr;) {
            ObjectInstanceNode* next = n->next;
            if (Live(n->instance) && !fn(n->instance)) return;
            n = next;
        }
    }
}

// What the tree search callbacks share (one query at a time).
struct TreeQuery
{
    // The shape picks the test in QueryCallback. Rectangle and Line use the coordinates x1 to y2;
    // Place, Empty and Free test against self where it stands, so self must already be in its
    // trial position when the search starts.
    enum Shape
    {
        Rectangle,
        Line,
        Place,
        Empty,
        Free
    };
    Shape shape = Rectangle;
    CInstance* self = nullptr;
    int target = -3;
    bool precise = false;
    bool notMe = false;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Results leave by one of three ways: with a list, hits are appended to it; without one, the
    // first hit goes to found; Empty and Free use neither and clear free on the first hit.
    InstanceList_Out* list = nullptr;
    CInstance* found = nullptr;
    bool free = true;
};

// The tree offers candidates by their boxes and this function makes the exact test. Answering true
// goes on with the search, false ends it, so a miss answers true and a hit that settles the query
// answers false.
bool QueryCallback(CInstance* i, void* user)
{
    TreeQuery& q = *static_cast<TreeQuery*>(user);
    if (!Live(i)) return true;
    switch (q.shape) {
    case TreeQuery::Rectangle:
    case TreeQuery::Line: {
        // A notMe query leaves out self by pointer. Without notMe, self can be among the hits.
        if (!MatchesTarget(i, q.target) || (q.notMe && i == q.self)) return true;
        const bool hit = q.shape == TreeQuery::Rectangle ? i->CollisionRectangle(q.x1, q.y1, q.x2, q.y2, q.precise)
                                                         : i->CollisionLine(q.x1, q.y1, q.x2, q.y2, q.precise);
        if (!hit) return true;
        break;
    }
    case TreeQuery::Place:
        if (!MatchesTarget(i, q.target) || i == q.self || !i->Collision(q.self, true)) return true;
        break;
    case TreeQuery::Empty:
        if (!MatchesTarget(i, q.target) || i->m_id == q.self->m_id || !i->Collision(q.self, true)) return true;
        q.free = false;
        return false;
    case TreeQuery::Free:
        // The target plays no part here: an instance blocks when it is solid, whatever its object,
        // which is why Command_PlaceFree leaves q.target at its default.
        if ((i->m_flags & INSTANCE_SOLID) == 0 || i->m_id == q.self->m_id || !i->Collision(q.self, true)) return true;
        q.free = false;
        return false;
    }
    // A list wants all the hits, so the search goes on after each one and found stays null.
    if (q.list != nullptr) {
        q.list->push_back(i);
        return true;
    }
    q.found = i;
    return false;
}

RTree& TreeForQuery()
{
    // A query may come before any instance made the tree.
    if (CollisionTree_Get() == nullptr) CollisionTree_Reset();
    return *CollisionTree_Get();
}

// The walked form of the shape queries.
template <typename Test>
CInstance* WalkQuery(CInstance* self, int target, bool notMe, InstanceList_Out* list, Test&& test)
{
    // With a list this stays null to the end, as each hit is appended and the walk continues.
    // Callers must then read the list and not the returned pointer.
    CInstance* found = nullptr;
    ForEachTarget(target, [&](CInstance* i) {
        if (notMe && i == self) return true;
        if (!test(i)) return true;
        if (list != nullptr) {
            list->push_back(i);
            return true;
        }
        found = i;
        return false;
    });
    return found;
}

// Shared by the rectangle and line queries. The prepared mode chooses the way: -1 ends with no
// result, 1 searches the tree, anything else walks the target's instances with the same shape
// test. Both ways return null when a list is given.
CInstance* ShapeQuery(TreeQuery::Shape shape, CInstance* self, float x1, float y1, float x2, float y2, int target,
                      bool precise, bool notMe, InstanceList_Out* list)
{
    const int mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == -1) return nullptr;
    // The query asks for self by id and leaves self out at the same time, so nothing can match.
    if (notMe && self != nullptr && target >= 100000 && target == self->m_id) return nullptr;
    if (mode == 1) {
        // Boxes waiting for their refresh are brought into the tree first; a search over old
        // entries could miss an instance that has moved.
        CollisionTree_FlushDirty();
        TreeQuery q;
        q.shape = shape;
        q.self = self;
        q.target = target;
        q.precise = precise;
        q.notMe = notMe;
        q.x1 = x1;
        q.y1 = y1;
        q.x2 = x2;
        q.y2 = y2;
        q.list = list;
        RTree& tree = TreeForQuery();
        if (shape == TreeQuery::Rectangle) {
            // The corners may come in any order, so they are sorted for the tree: x1 = 50 and x2 =
            // 10 give minX 10 and maxX 50. The exact test in the callback still gets the caller's
            // own float values.
            const RTreeRect r{int32_t(std::min(x1, x2)), int32_t(std::min(y1, y2)), int32_t(std::max(x1, x2)),
                              int32_t(std::max(y1, y2))};
            tree.Search(r, nullptr, QueryCallback, &q);
        } else {
            tree.SearchLine(int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2), QueryCallback, &q);
        }
        return list != nullptr ? nullptr : q.found;
    }
    return WalkQuery(self, target, notMe, list, [&](CInstance* i) {
        return shape == TreeQuery::Rectangle ? i->CollisionRectangle(x1, y1, x2, y2, precise)
                                             : i->CollisionLine(x1, y1, x2, y2, precise);
    });
}

// Whether a trial at (x, y) moves self (a skeleton's box may change in place).
bool TrialMoves(const CInstance* s, float x, float y)
{
    // A skeleton answers true even for its present position, so its box is computed again for the
    // test and put back afterwards.
    return s->Skeleton() != nullptr || x != s->m_x || y != s->m_y;
}

// Moves self for a test and back; the box is put back exactly as it was. The
// trial box is never entered in the collision tree nor queued for its refresh:
// the tree must keep the instance's real box, which it has again at the end.
// Like any move, the trial queues the instance for the collision events.
struct TrialMove
{
    CInstance* self;
    float x, y;
    InstanceBBox box;
    // Holds the state of the dirty bit alone. The trial's box computation may change that bit, and
    // the destructor has to bring it back together with the box it describes.
    uint32_t dirty;
    bool moved;
    TrialMove(CInstance* s, float nx, float ny)
        : self(s), x(s->m_x), y(s->m_y), box(s->m_bbox), dirty(s->m_flags & INSTANCE_BBOX_DIRTY),
          moved(TrialMoves(s, nx, ny))
    {
        // Without a move the object does nothing, here or in the destructor, and self keeps the
        // box and the dirty bit it came with. Callers therefore still refresh the box before they
        // read it.
        if (!moved) return;
        self->m_x = nx;
        self->m_y = ny;
        self->ComputeBoundingBox(false);
        CollisionTree_QueueForEvents(self);
    }
    ~TrialMove()
    {
        if (!moved) return;
        self->m_x = x;
        self->m_y = y;
        self->m_bbox = box;
        // One bit is replaced and the other flags stay as they are now, so that a flag set on self
        // during the trial is not lost.
        self->m_flags = (self->m_flags & ~INSTANCE_BBOX_DIRTY) | dirty;
    }
    // A copy would run the restoring destructor a second time and could put self back after it had
    // moved on.
    TrialMove(const TrialMove&) = delete;
    TrialMove& operator=(const TrialMove&) = delete;
};

// True when no instance of the target can meet self at (x, y), told without
// the trial: the trial box is the present one moved by the step, give or take
// a pixel for the rounding of its edges, so a target instance whose box keeps
// two pixels clear of the moved box cannot touch it. False when unsure (a box
// out of date, a skeleton's box, coordinates too large for that margin).
bool NoneNear(CInstance* self, float x, float y, int target)
{
    // The estimate shifts the present box, so a box that is out of date would make it meaningless.
    // The caller then falls back to the real trial.
    if (self->m_flags & INSTANCE_BBOX_DIRTY) return false;
    const CSprite* mask = Sprite_Get(self->MaskSpriteIndex());
    if (mask != nullptr && mask->m_kind == kSpriteSkeleton) return false;
    // Below 2^20 neighbouring floats are at most 1/16 apart, so rounding in the sums stays far
    // inside the two-pixel margin.
    constexpr double kLimit = 1 << 20;
    const InstanceBBox& b = self->m_bbox;
    for (const double v : {double(x), double(y), double(self->m_x), double(self->m_y), double(b.left), double(b.right),
                           double(b.top), double(b.bottom)})
        if (!(std::fabs(v) < kLimit)) return false;
    // Worked example: a box from 10 to 20 and a step of 5 to the right give left = 13 and right =
    // 27. An instance whose box starts at 28 is clear; one that starts at 27 counts as near and
    // sends the caller to the exact test.
    const double dx = double(x) - double(self->m_x), dy = double(y) - double(self->m_y);
    const double left = std::min(b.left, b.right) + dx - 2, right = std::max(b.left, b.right) + dx + 2;
    const double top = std::min(b.top, b.bottom) + dy - 2, bottom = std::max(b.top, b.bottom) + dy + 2;
    bool near = false;
    ForEachTarget(target, [&](CInstance* i) {
        if (i == self) return true;  // an instance never meets itself
        // The other instance may have moved since its box was last computed, and an old box could
        // wrongly rule it out.
        i->RefreshBoundingBox();
        const InstanceBBox& o = i->m_bbox;
        if (std::max(o.left, o.right) >= left && std::min(o.left, o.right) <= right &&
            std::max(o.top, o.bottom) >= top && std::min(o.top, o.bottom) <= bottom) {
            near = true;
            return false;
        }
        return true;
    });
    return !near;
}

// True means the place is free. With all set, any live instance blocks; otherwise just the solid
// ones do. The contact, outside and bounce commands ask their questions through here.
bool Test(CInstance* self, float x, float y, bool all)
{
    return all ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
}

int Rounded(float v) { return std::isfinite(v) ? int(std::clamp(double(std::nearbyint(v)), -2.0e9, 2.0e9)) : 0; }

void ReportWithNumber(const char* text, double number, bool fatal)
{
    Error_ReportRuntime(Command_MessageWithNumber(text, number).c_str(), fatal);
}

// Pre-create, create and the created flag of a new instance.
CInstance* Created(CInstance* i)
{
    // Null passes straight through, so the create commands can hand over the room's result
    // unchecked.
    if (i == nullptr) return nullptr;
    PerformEventInstance(i, i, ev_pre_create, 0);
    PerformEventInstance(i, i, ev_create, 0);
    // The flag comes after both events, so code that runs inside pre-create or create still sees
    // the instance without it.
    i->m_flags |= INSTANCE_CREATED;
    return i;
}

// True for as long as Command_GameEnd is inside Script_RunGameEnd; Command_GameEndRunning reports
// it to others.
bool s_gameEndRunning = false;

}  // namespace

// The frame's pixels are read as red, green, blue, alpha, the PNG writer's own
// order, so no byte swap is needed; the image is saved opaque, as screen_save does.
bool Command_SaveScreenshot(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        Error_ReportRuntime("Trying to save screen to empty image file name.", false);
        return false;
    }
    int width = 0, height = 0;
    Window_GetBackBufferSize(width, height);
    if (width <= 0 || height <= 0) return false;
    std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(0, 0, width, height);
    // The writer takes width times height pixels from the buffer, so a buffer of any other size is
    // turned down before it is touched.
    if (pixels.size() != size_t(width) * size_t(height)) return false;
    Pixels_SetOpaque(pixels.data(), width, height);
    return write_png_file(fileName, pixels.data(), width, height);
}

std::string Command_MessageWithNumber(const char* text, double number)
{
    char digits[64];
    // Whole numbers print without a fraction or exponent: 42.0 gives "42", 2.5 gives "2.5" and
    // 1e15 gives "1e+15". The bound also keeps the cast inside long long, and NaN and the
    // infinities fail this test and go to %g.
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
    else
        std::snprintf(digits, sizeof digits, "%g", number);
    return std::string(text != nullptr ? text : "") + digits;
}

// ---- Collision queries ---------------------------------------------------------------

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int target, bool precise, bool notMe,
                                  InstanceList_Out* list)
{
    // This command and the ellipse one skip ShapeQuery, so they repeat its early way out for
    // self's own id. They test the target's instances one by one and do not use the tree.
    if (notMe && self != nullptr && target >= 100000 && target == self->m_id) return nullptr;
    return WalkQuery(self, target, notMe, list, [&](CInstance* i) { return i->CollisionPoint(x, y, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                    bool notMe, InstanceList_Out* list)
{
    if (notMe && self != nullptr && target >= 100000 && target == self->m_id) return nullptr;
    return WalkQuery(self, target, notMe, list,
                     [&](CInstance* i) { return i->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                      bool notMe, InstanceList_Out* list)
{
    return ShapeQuery(TreeQuery::Rectangle, self, x1, y1, x2, y2, target, precise, notMe, list);
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                 bool notMe, InstanceList_Out* list)
{
    return ShapeQuery(TreeQuery::Line, self, x1, y1, x2, y2, target, precise, notMe, list);
}

// ---- Placement --------------------------------------------------------------------------

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int target, InstanceList_Out* list)
{
    // There is no box to place without self, so the answer is no hit. Otherwise the mode decides:
    // a tree search with self in its trial position, or a walk that first tries to rule out a hit
    // without moving self at all.
    if (self == nullptr) return nullptr;
    const int mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == -1) return nullptr;
    if (mode == 1) {
        // The order matters: the tree and self's real box are brought up to date before the trial
        // starts, so that the refresh works on the real position and TrialMove saves a current box
        // to put back.
        CollisionTree_FlushDirty();
        self->RefreshBoundingBox();
        TreeQuery q;
        q.shape = TreeQuery::Place;
        q.self = self;
        q.target = target;
        q.list = list;
        {
            TrialMove move(self, x, y);
            // The search rectangle is read from self's box on the next line, so a box still marked
            // out of date has to be computed first.
            if (self->m_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(false);
            TreeForQuery().Search(CollisionTree_RectOf(self), nullptr, QueryCallback, &q);
        }
        return list != nullptr ? nullptr : q.found;
    }
    if (NoneNear(self, x, y, target)) {
        // As the trial would have, the move queues self for the collision events.
        if (TrialMoves(self, x, y)) CollisionTree_QueueForEvents(self);
        return nullptr;
    }
    CInstance* found = nullptr;
    {
        TrialMove move(self, x, y);
        // The trial must live through the whole walk, since each Collision test reads self's
        // position and box. The inner block then ends it before the function returns.
        found = WalkQuery(self, target, false, list, [&](CInstance* i) { return i->Collision(self, true); });
    }
    return list != nullptr ? nullptr : found;
}

// The target comes before x and y here but after them in Command_InstancePlace; take care when
// turning one call into the other.
bool Command_PlaceMeeting(CInstance* self, int target, float x, float y)
{
    return Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

// No self is involved, so nothing is left out: an instance that asks about its own position can
// get itself as the answer. The point test is the precise one.
CInstance* Command_InstancePosition(float x, float y, int target, InstanceList_Out* list)
{
    return WalkQuery(nullptr, target, false, list, [&](CInstance* i) { return i->CollisionPoint(x, y, true); });
}

bool Command_PositionMeeting(float x, float y, int target)
{
    return Command_InstancePosition(x, y, target, nullptr) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, float x, float y, int target)
{
    // Nothing to place means nothing in the way. Unlike Command_InstancePlace, a mode of -1 has no
    // early return here and takes the walk below.
    if (self == nullptr) return true;
    const int mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == 1) {
        CollisionTree_FlushDirty();
        TreeQuery q;
        q.shape = TreeQuery::Empty;
        q.self = self;
        q.target = target;
        TrialMove move(self, x, y);
        // An unmoved trial leaves the box as it was, perhaps out of date, and the search rectangle
        // comes from that box. The answer q.free is read before the trial's destructor puts self
        // back.
        self->RefreshBoundingBox();
        TreeForQuery().Search(CollisionTree_RectOf(self), nullptr, QueryCallback, &q);
        return q.free;
    }
    TrialMove move(self, x, y);
    bool free = true;
    ForEachTarget(target, [&](CInstance* i) {
        if (i == self || !i->Collision(self, true)) return true;
        free = false;
        return false;
    });
    return free;
}

bool Command_PlaceFree(CInstance* self, float x, float y)
{
    if (self == nullptr) return true;
    // No target is prepared because the question covers all instances; solidity does the
    // filtering, in QueryCallback on this way and in the lambda on the walk below.
    if (CollisionTree_Enabled()) {
        CollisionTree_FlushDirty();
        TreeQuery q;
        q.shape = TreeQuery::Free;
        q.self = self;
        TrialMove move(self, x, y);
        self->RefreshBoundingBox();
        TreeForQuery().Search(CollisionTree_RectOf(self), nullptr, QueryCallback, &q);
        return q.free;
    }
    TrialMove move(self, x, y);
    bool free = true;
    ForEachTarget(-3, [&](CInstance* i) {
        if ((i->m_flags & INSTANCE_SOLID) == 0 || i == self || !i->Collision(self, true)) return true;
        free = false;
        return false;
    });
    return free;
}

// ---- Counting and distance -----------------------------------------------------------------

int Command_InstanceNumber(int target)
{
    int n = 0;
    // Everything, or a single id, is counted by the walk alone; an id therefore gives 1 when the
    // instance is live and 0 otherwise.
    if (target == -3 || target >= 100000) {
        ForEachTarget(target, [&](CInstance*) {
            ++n;
            return true;
        });
        return n;
    }
    // An unknown object gives 0 before the pending lists are looked at. Those lists are matched on
    // the exact object index, without descendants, while the walk takes what the object's own
    // instance list holds.
    if (Object_Get(target) == nullptr) return 0;
    ForEachTarget(target, [&](CInstance*) {
        ++n;
        return true;
    });
    // Instances changed into the object or (de)activated this step are counted too.
    for (const InstancePendingList* list : {&Instance_State.changeObject, &Instance_State.activateDeactivate})
        for (int k = 0; k < list->count; ++k)
            if (list->items[k]->m_objectIndex == target && Live(list->items[k])) ++n;
    return n;
}

CInstance* Command_InstanceNearest(float x, float y, int target)
{
    // An id is turned away because nearest and furthest choose among several instances; the target
    // has to be -3 or an object.
    if (target >= 100000) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = FLT_MAX;
    ForEachTarget(target, [&](CInstance* i) {
        const float dx = i->m_x - x, dy = i->m_y - y;
        const float d = dy * dy + dx * dx;
        // Squared distances keep the order and need no root. The comparison is strict, so the
        // first one visited wins a tie: from (0, 0), instances at (3, 4) and (5, 0) both give 25
        // and the earlier stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
        return true;
    });
    return best;
}

CInstance* Command_InstanceFurthest(float x, float y, int target)
{
    if (target >= 100000) return nullptr;
    CInstance* best = nullptr;
    // Below any squared distance, so that an instance exactly on the point, at distance 0, can
    // still be chosen.
    float bestDistance = -1.0f;
    ForEachTarget(target, [&](CInstance* i) {
        const float dx = i->m_x - x, dy = i->m_y - y;
        const float d = dy * dy + dx * dx;
        if (d > bestDistance) {
            bestDistance = d;
            best = i;
        }
        return true;
    });
    return best;
}

// ---- Motion ---------------------------------------------------------------------------------

namespace {

// Where a contact move can still meet anything: the room's rectangle, the
// boxes of every other active instance and whatever the collision tree holds
// (the tree answers the tests, with or without a room). The mover goes in a
// straight line and each of its coordinates only ever moves one way, so once
// its box has passed this rectangle on a side it is heading away from, no
// later step can touch anything and the tests can stop.
struct ContactRegion
{
    // The rectangle starts inside out, so the first cover call sets all four sides. If nothing is
    // covered it stays that way and Passed is true at once for any real direction, which is right,
    // as there is nothing to meet.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    // Kept as offsets from the position, so that adding a later x or y gives the box there without
    // computing it again.
    double boxLeft, boxTop, boxRight, boxBottom;  // the mover's box, from its position

    ContactRegion(CInstance* self, CRoom* room)
    {
        const auto cover = [this](double l, double t, double r, double b) {
            left = std::min(left, l);
            top = std::min(top, t);
            right = std::max(right, r);
            bottom = std::max(bottom, b);
        };
        if (room != nullptr) {
            cover(0.0, 0.0, double(room->m_width), double(room->m_height));
            for (CInstance* i = room->m_Active.head; i != nullptr; i = i->m_pNext) {
                // The mover's own box must stay out, or the region would always reach as far as
                // the mover's starting place.
                if (i == self) continue;
                i->RefreshBoundingBox();
                cover(double(i->m_bbox.left), double(i->m_bbox.top), double(i->m_bbox.right), double(i->m_bbox.bottom));
            }
        }
        if (const RTree* tree = CollisionTree_Get(); tree != nullptr && tree->Count() > 0) {
            const RTreeRect r = tree->RootCover();
            cover(double(r.minX), double(r.minY), double(r.maxX), double(r.maxY));
        }
        self->RefreshBoundingBox();
        boxLeft = double(self->m_bbox.left) - self->m_x;
        boxTop = double(self->m_bbox.top) - self->m_y;
        boxRight = double(self->m_bbox.right) - self->m_x;
        boxBottom = double(self->m_bbox.bottom) - self->m_y;
    }

    // A margin of two pixels covers the rounding of a box to whole pixels.
    bool Passed(float x, float y, float dx, float dy) const
    {
        // Example: with the region's right side at 640 and boxLeft at -8, a mover going right has
        // passed once x - 8 is more than 642, that is beyond x = 650. Each axis is checked just on
        // the side the mover is heading for.
        constexpr double kMargin = 2.0;
        return ((dx > 0 && x + boxLeft > right + kMargin) || (dx < 0 && x + boxRight < left - kMargin) ||
                (dy > 0 && y + boxTop > bottom + kMargin) || (dy < 0 && y + boxBottom < top - kMargin));
    }
};

}  // namespace

namespace {

// Whether any other live instance's box touches rect: the tree's entries and
// the room's active instances, whichever the tests ask.
bool AnythingNear(CInstance* self, const RTreeRect& rect)
{
    struct Near
    {
        CInstance* self;
        bool found = false;
    } near{self};
    if (const RTree* tree = CollisionTree_Get(); tree != nullptr && tree->Count() > 0) {
        // Queued boxes go into the tree before the search, so that an instance that has just moved
        // is found where it is now.
        CollisionTree_FlushDirty();
        tree->Search(
            rect, nullptr,
            [](CInstance* i, void* user) {
                auto& n = *static_cast<Near*>(user);
                if (i == n.self || !Live(i)) return true;
                n.found = true;
                return false;
            },
            &near);
        if (near.found) return true;
    }
    // An empty answer from the tree does not settle it, as an active instance may be missing from
    // it; the walk over the room covers those. Without a room the tree's answer stands.
    if (Run_Room == nullptr) return false;
    for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext) {
        if (i == self || !Live(i)) continue;
        i->RefreshBoundingBox();
        const RTreeRect box{i->m_bbox.left, i->m_bbox.top, i->m_bbox.right, i->m_bbox.bottom};
        if (RTreeRect_Overlap(box, rect)) return true;
    }
    return false;
}

// Floor goes down for negative values too: -3.2 gives -4, where a plain cast would give -3. The
// clamp keeps huge coordinates and infinities inside int32_t before the conversion.
int32_t ClampedPixel(double v) { return int32_t(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)); }

}  // namespace

// Steps of one pixel along the direction, each tested, until one would meet
// something. Steps whose boxes, taken together, touch no other instance's box
// cannot meet anything: they are made without their tests, a run at a time
// (each run twice the one before, halved where a run would touch something),
// so a huge distance through empty space costs a few searches, not a test a
// pixel. The steps are the same float sums either way, and the way ends where
// adding a step no longer changes the position.
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    if (self == nullptr) return;
    // Zero or less means the default of 1000 steps. Small distances round first, so 0.4 gives 0
    // steps and self stays where it is.
    const int n = maxDistance <= 0.0f ? 1000 : Rounded(maxDistance);
    const float r = direction * kPi / 180.0f;
    // Room y grows downwards, hence the minus: direction 90 gives dy = -1, which is up.
    const float dx = std::cos(r), dy = -std::sin(r);
    // A direction that is no number has no way to go.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    // A mover that already touches something stays where it is; Command_MoveOutside is the one
    // that leads out of an overlap.
    if (!Test(self, self->m_x, self->m_y, all)) return;
    const ContactRegion region(self, Run_Room);
    constexpr double kMargin = 2.0;  // the rounding of a box to whole pixels
    float x = self->m_x, y = self->m_y;
    int k = 0;
    int run = 1;
    while (k < n) {
        if (region.Passed(x, y, dx, dy)) run = n - k;  // nothing is left to meet
        run = std::min(run, n - k);
        float ex = x, ey = y;
        int taken = 0;
        // Steps are added one by one and not multiplied out, to end on the same floats as single
        // steps would. The break catches coordinates too large for a step to count: 16777216 + 1
        // is 16777216 again as a float.
        for (; taken < run; ++taken) {
            const float nx = ex + dx, ny = ey + dy;
            if (nx == ex && ny == ey) break;
            ex = nx;
            ey = ny;
        }
        // Not even one step changes the position, so k would never grow and the loop would not
        // end.
        if (taken == 0) break;
        // Covers the mover's box from the first to the last position of the run. The extra 1.0 on
        // the right and bottom makes up for the floor in ClampedPixel, so rounding cannot shrink
        // the rectangle.
        const RTreeRect swept{ClampedPixel(std::min(x, ex) + region.boxLeft - kMargin),
                              ClampedPixel(std::min(y, ey) + region.boxTop - kMargin),
                              ClampedPixel(std::max(x, ex) + region.boxRight + kMargin + 1.0),
                              ClampedPixel(std::max(y, ey) + region.boxBottom + kMargin + 1.0)};
        if (region.Passed(x, y, dx, dy) || !AnythingNear(self, swept)) {
            x = ex;
            y = ey;
            k += taken;
            // The run ended early because a step no longer moved the position, so further runs
            // would get no farther.
            if (taken < run) break;
            // Clear runs grow 1, 2, 4, 8 and so on. The bound stops the doubling before it could
            // overflow int.
            run = run < (1 << 29) ? run * 2 : run;
            continue;
        }
        // The start has not moved, so a shorter run is tried from the same place. At k = 15, if
        // runs of 16 and 8 would touch something and 4 is clear, k becomes 19 and 8 is tried next.
        if (run > 1) {
            run /= 2;
            continue;
        }
        // A single step that may touch needs the real test. Clear runs have moved just the local x
        // and y, so self is first brought to the last good position; if the test fails, the return
        // leaves it exactly there.
        self->SetPosition(x, y);
        if (!Test(self, ex, ey, all)) return;
        x = ex;
        y = ey;
        ++k;
    }
    self->SetPosition(x, y);
}

void Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    if (self == nullptr) return;
    const int n = maxDistance <= 0.0f ? 1000 : Rounded(maxDistance);
    const float r = direction * kPi / 180.0f;
    const float dx = std::cos(r), dy = -std::sin(r);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    // The place is tested before each step, so an instance that is already free does not move. If
    // no free place turns up within n steps, self stays at the last one reached.
    for (int k = 0; k < n && !Test(self, self->m_x, self->m_y, all); ++k) {
        const float nx = self->m_x + dx, ny = self->m_y + dy;
        if (nx == self->m_x && ny == self->m_y) return;  // every later step would be the same
        self->SetPosition(nx, ny);
    }
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all)
{
    if (self == nullptr) return;
    bool stuck = false;
    if (!Test(self, self->m_x, self->m_y, all)) {
        // Overlapping at the start, self goes back to its previous position, and the bounce is
        // worked out from there.
        self->SetPosition(self->m_xprevious, self->m_yprevious);
        stuck = true;
    }
    if (advanced) {
        const float b = std::nearbyint(self->m_direction / 10.0f) * 10.0f;
        const float speed = self->m_speed;
        // Looks one whole step ahead: the place self would reach at its present speed in direction
        // a.
        auto free = [&](float a) {
            const float r = a * kPi / 180.0f;
            return Test(self, self->m_x + std::cos(r) * speed, self->m_y - std::sin(r) * speed, all);
        };
        // The search goes down from b in steps of 10 degrees, then up, and keeps the first free
        // angle on each side. If no angle is free, the far end of 350 degrees stands. The rounded
        // direction b is not itself probed.
        float a = b - 350.0f;
        for (int k = 1; k <= 35; ++k) {
            const float t = b - 10.0f * float(k);
            if (free(t)) {
                a = t;
                break;
            }
            stuck = true;
        }
        float c = b + 350.0f;
        for (int k = 1; k <= 35; ++k) {
            const float t = b + 10.0f * float(k);
            if (free(t)) {
                // Free on both sides without being stuck: touching nothing.
                if (!stuck) return;
                c = t;
                break;
            }
            stuck = true;
        }
        // Mirrors b about the surface between the two free angles. Heading 320 onto a flat floor,
        // the free angles are a = 180 and c = 360, so the result is 360 + 180 - 320 + 180 = 400,
        // the same heading as 40: the fall turns into a rise.
        self->SetDirection(c + a - b + 180.0f);
        return;
    }
    const float h = self->m_hspeed, v = self->m_vspeed;
    const bool hFree = Test(self, self->m_x + h, self->m_y, all);
    const bool vFree = Test(self, self->m_x, self->m_y + v, all);
    // The diagonal probe matters when both single axes are free: self then runs into an outer
    // corner, and both speeds turn round. If all three are free, nothing changes.
    const bool dFree = Test(self, self->m_x + h, self->m_y + v, all);
    if (!hFree) {
        self->SetHSpeed(-h);
        if (!vFree) self->SetVSpeed(-v);
    } else if (vFree) {
        if (!dFree) {
            self->SetHSpeed(-h);
            self->SetVSpeed(-v);
        }
    } else {
        self->SetVSpeed(-v);
    }
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    if (self == nullptr) return;
    // The whole way to the point is stored as a speed so that the direction can be derived from
    // it; its length is then replaced by the speed asked for.
    self->m_hspeed = x - self->m_x;
    self->m_vspeed = y - self->m_y;
    self->ComputeDirectionSpeed();
    // The speed setter acts only on a change; the direction just derived still needs it.
    self->m_speed = speed + 1.0f;
    self->SetSpeed(speed);
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap)
{
    if (self == nullptr) return;
    float x = self->m_x, y = self->m_y;
    // A spacing of zero or less leaves its axis alone. With a spacing of 16, x = 37 gives 2.3125,
    // rounds to 2 and lands on 32; x = 40 lies halfway and also goes to 32, as halves round to
    // even.
    if (hsnap > 0.0f) x = std::nearbyint(x / hsnap) * hsnap;
    if (vsnap > 0.0f) y = std::nearbyint(y / vsnap) * vsnap;
    self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical)
{
    if (self == nullptr || Run_Room == nullptr) return;
    int32_t width = 0, height = 0, ox = 0, oy = 0;
    // Without sprite measures the size stays 0 and the jump is just the room's size.
    float w = 0.0f, h = 0.0f;
    if (Sprite_GetMeasures(self->m_spriteIndex, &width, &height, &ox, &oy)) {
        w = float(width) * self->m_imageXScale;
        h = float(height) * self->m_imageYScale;
    }
    const float rw = float(Run_Room->m_width), rh = float(Run_Room->m_height);
    float x = self->m_x, y = self->m_y;
    if (horizontal) {
        // The jump needs a speed pointing outwards, so an instance coming in from outside is not
        // thrown back. In a room 640 wide with a sprite 32 wide, x = -3 moving left becomes 669,
        // and x = 642 moving right becomes -30.
        if (self->m_hspeed < 0.0f && x < 0.0f)
            x = rw + x + w;
        else if (self->m_hspeed > 0.0f && x >= rw)
            x = x - rw - w;
    }
    if (vertical) {
        if (self->m_vspeed < 0.0f && y < 0.0f)
            y = rh + y + h;
        else if (self->m_vspeed > 0.0f && y >= rh)
            y = y - rh - h;
    }
    self->SetPosition(x, y);
}

// ---- Instances -------------------------------------------------------------------------------

CInstance* Command_InstanceCreate(float x, float y, int object)
{
    if (!Object_Exists(object)) {
        ReportWithNumber("Creating instance for non-existing object: ", object, false);
        return nullptr;
    }
    if (Run_Room == nullptr) return nullptr;
    return Created(Run_Room->CreateInstance(x, y, object));
}

CInstance* Command_InstanceCreateDepth(float x, float y, int depth, int object)
{
    if (!Object_Exists(object)) {
        ReportWithNumber("Creating instance for non-existing object: ", object, false);
        return nullptr;
    }
    if (Run_Room == nullptr) return nullptr;
    return Created(Run_Room->CreateInstanceAtDepth(x, y, object, depth));
}

CInstance* Command_InstanceCreateLayer(float x, float y, int layerId, int object)
{
    if (!Object_Exists(object)) {
        ReportWithNumber("Creating instance for non-existing object: ", object, false);
        return nullptr;
    }
    if (Run_Room == nullptr) return nullptr;
    CLayer* layer = Layer_FindById(Run_Room, layerId);
    // An unknown layer id leaves a console line and null, while the variant by name below raises a
    // runtime error for the same case.
    if (layer == nullptr) {
        g_pDebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return Created(Run_Room->CreateInstanceOnLayer(x, y, layer, object));
}

CInstance* Command_InstanceCreateLayerName(float x, float y, const char* layerName, int object)
{
    if (!Object_Exists(object)) {
        ReportWithNumber("Creating instance for non-existing object: ", object, false);
        return nullptr;
    }
    if (Run_Room == nullptr) return nullptr;
    CLayer* layer = Layer_FindByName(Run_Room, layerName != nullptr ? layerName : "");
    if (layer == nullptr) {
        Error_Runtime("instance_create_layer :: specified layer \"%s\" does not exist",
                      layerName != nullptr ? layerName : "");
        return nullptr;
    }
    return Created(Run_Room->CreateInstanceOnLayer(x, y, layer, object));
}

void Command_InstanceChange(CInstance* self, int object, bool performEvents)
{
    if (self == nullptr) return;
    if (!Object_Exists(object)) {
        ReportWithNumber("Asking to change into non-existing object: ", object, false);
        return;
    }
    // Changing into the same object does nothing at all, not even the events.
    if (self->m_objectIndex == object) return;
    // The old object's destroy and cleanup run before the switch, the new object's pre-create and
    // create after it. An instance already in Instance_Destroy has the flag set, so a change made
    // from its destroy event does not run those events again.
    if (performEvents && (self->m_flags & INSTANCE_DESTROY_PERFORMED) == 0) {
        PerformEventInstance(self, self, ev_destroy, 0);
        PerformEventInstance(self, self, ev_cleanup, 0);
    }
    self->ChangeObject(object);
    if (performEvents) {
        PerformEventInstance(self, self, ev_pre_create, 0);
        PerformEventInstance(self, self, ev_create, 0);
    }
}

void Command_PositionChange(float x, float y, int object, bool performEvents)
{
    // Checked once up front, so a bad object gives one message and not one for each instance under
    // the point.
    if (!Object_Exists(object)) {
        ReportWithNumber("Asking to change into non-existing object: ", object, false);
        return;
    }
    ForEachTarget(-3, [&](CInstance* i) {
        if (i->CollisionPoint(x, y, true)) Command_InstanceChange(i, object, performEvents);
        return true;
    });
}

void Instance_Destroy(CInstance* instance)
{
    if (instance == nullptr || (instance->m_flags & INSTANCE_DESTROY_PERFORMED)) return;
    // Set before the events, so a destroy event that destroys its own instance returns at the
    // check above and does not recurse.
    instance->m_flags |= INSTANCE_DESTROY_PERFORMED;
    PerformEventInstance(instance, instance, ev_destroy, 0);
    PerformEventInstance(instance, instance, ev_cleanup, 0);
    // Set after the events, so the instance still counts as live while its own destroy and cleanup
    // code runs. Nothing is freed here; the instance is marked and a changed flag is raised for
    // the list it belongs to.
    instance->m_flags |= INSTANCE_DESTROYED;
    if (instance->m_flags & INSTANCE_DEACTIVATED)
        Instance_State.listChanged = true;
    else
        Instance_State.activeListChanged = true;
}

void Command_PositionDestroy(float x, float y)
{
    ForEachTarget(-3, [&](CInstance* i) {
        if (i->CollisionPoint(x, y, true)) Instance_Destroy(i);
        return true;
    });
}

void Command_SetSprite(CInstance* self, int sprite)
{
    if (self == nullptr) return;
    if (Sprite_Exists(sprite))
        self->SetSpriteIndex(sprite);
    else
        ReportWithNumber("Setting instance to non-existing sprite: ", sprite, false);
}

// ---- Rooms and the game ------------------------------------------------------------------------

void Run_GotoRoom(int room)
{
    // The change is just recorded here; the main loop acts on it after the frame, so the calling
    // code runs on in the old room.
    NewRoomCode = room;
    g_GameState.transitionKind = 0;
    if (!Room_Exists(room)) {
        ReportWithNumber("Unexisting room number: ", room, true);
        // Has to follow the report and replace the number stored above, or the loop would be left
        // with a room that does not exist.
        NewRoomCode = kRoomChangeQuit;
    }
}

void Run_RestartRoom() { Run_GotoRoom(Run_GetRoomIndex()); }

void Run_GotoNextRoom()
{
    const int current = Run_GetRoomIndex();
    // The end of the room order is caught here, so RoomOrder_Next is not asked for a room after
    // the last one.
    if (current == RoomOrder_Last()) {
        Error_ReportRuntime("Moving to next room after the last room.", true);
        NewRoomCode = kRoomChangeQuit;
        return;
    }
    Run_GotoRoom(RoomOrder_Next(current));
}

void Run_GotoPreviousRoom()
{
    const int current = Run_GetRoomIndex();
    if (current == RoomOrder_First()) {
        Error_ReportRuntime("Moving to previous room before the first room.", true);
        NewRoomCode = kRoomChangeQuit;
        return;
    }
    Run_GotoRoom(RoomOrder_Previous(current));
}

void Run_RestartGame() { NewRoomCode = kRoomChangeRestart; }

void Command_GameEnd()
{
    s_gameEndRunning = true;
    // Runs before the code is set, so a room change asked for by the script is replaced by the end
    // of the game.
    Script_RunGameEnd();
    s_gameEndRunning = false;
    // A quit already asked for (a fatal error's abort) stays: it ends the game too.
    if (NewRoomCode != kRoomChangeQuit) NewRoomCode = kRoomChangeEndGame;
}

bool Command_GameEndRunning() { return s_gameEndRunning; }

void Command_Reset() { s_gameEndRunning = false; }

// ---- Unzip ---------------------------------------------------------------------------------------

bool Unzip_EntryNameIsSafe(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    // A drive letter ("C:...") names a place of its own on the system the archive came from.
    if (name[1] == ':') return false;
    const std::string text(name);
    size_t start = 0;
    // Both kinds of slash separate the parts, whatever the system. Just a whole part of ".." is
    // refused: "a/../b" fails, while "a..b/c" passes. An end at text.size() makes start one
    // larger, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

int Command_Unzip(const char* zipPath, const char* destination, std::vector<std::string>* names, UnzipWriter write,
                  void* user)
{
    // Entries larger than this are refused rather than allocated.
    constexpr zip_uint64_t kMaxEntry = 0x40000000u;
    // The archive is read whole through the save-area rules, so a link planted
    // in the save area cannot lead the open to an archive outside it; the
    // library then reads the bytes, never the path.
    std::vector<uint8_t> image;
    zip_t* archive = nullptr;
    if (zipPath != nullptr && LoadSave_ReadWholeFile(zipPath, image)) {
        zip_error_t error{};
        // The zero tells the library not to take over the bytes, and it does not copy them either,
        // so image must outlive the archive. It does, as the archive is closed before the function
        // returns.
        zip_source_t* source = host::zip_source_buffer_create(image.data(), image.size(), 0, &error);
        archive = source != nullptr ? host::zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        // A successful open hands the source to the archive, which frees it on close; after a
        // failed open it still belongs to this function.
        if (archive == nullptr && source != nullptr) host::zip_source_free(source);
    }
    if (archive == nullptr) {
        g_pDebugConsole->Output("Unable to open %s for decompression\n", zipPath != nullptr ? zipPath : "");
        return 0;
    }
    const std::string folder = destination != nullptr ? destination : "";
    const zip_int64_t count = host::zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = host::zip_get_name(archive, zip_uint64_t(i), 0);
        const std::string name = folder + "/" + (entry != nullptr ? entry : "");
        // Names are recorded before the checks below, so the list also holds folders, refused
        // entries and entries that fail to unpack.
        if (names != nullptr) names->push_back(name);
        if (entry == nullptr) continue;
        const size_t length = std::char_traits<char>::length(entry);
        if (length > 0 && (entry[length - 1] == '/' || entry[length - 1] == '\\')) continue;  // a folder
        if (!Unzip_EntryNameIsSafe(entry)) {
            g_pDebugConsole->Output("UNZIP: Refusing entry %s: its name leaves the target folder\n", entry);
            continue;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Archives made on Unix keep the file mode in the upper 16 bits. For attributes 0xA1FF0000
        // the shift gives 0xA1FF, whose type bits are 0xA000, a symbolic link.
        if (host::zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK) {
            g_pDebugConsole->Output("UNZIP: Refusing entry %s: it is a symbolic link\n", entry);
            continue;
        }
        zip_stat_t st;
        host::zip_stat_init(&st);
        // The buffer is allocated from the stated size, so an entry whose size is not known is
        // skipped.
        if (host::zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) continue;
        if (st.size > kMaxEntry) {
            g_pDebugConsole->Output("UNZIP: Refusing entry %s: too large\n", entry);
            continue;
        }
        std::vector<uint8_t> data(size_t(st.size));
        zip_file_t* file = host::zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (file == nullptr) continue;
        // An empty entry is not read, and goes on to be written as an empty file.
        const zip_int64_t got = data.empty() ? 0 : host::zip_fread(file, data.data(), data.size());
        host::zip_fclose(file);
        // A failed or short read writes nothing for this entry. The negative case is tested first,
        // because the cast would turn it into a huge number.
        if (got < 0 || zip_uint64_t(got) != st.size) {
            g_pDebugConsole->Output("read underflow detected\n");
            continue;
        }
        // The caller's writer takes over entirely when given; otherwise the data goes through the
        // save-area rules. A failed write is logged and the remaining entries are still unpacked.
        const bool written = write != nullptr ? write(name.c_str(), data.data(), data.size(), user)
                                              : LoadSave_WriteSaveFile(name.c_str(), data.data(), data.size());
        if (!written) g_pDebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    host::zip_close(archive);
    // The result is the number of entries in the archive, with folders, refused and failed ones
    // included, not the number of files written.
    return int(std::min<zip_int64_t>(count, INT32_MAX));
}
