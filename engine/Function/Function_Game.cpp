// The game family (InitFunctions_Game): the argument layer over the command
// cores of Run_Command, the motion planners and the instance machinery.
#include "Function/Function_Game.h"

#include "Base/Common.h"
#include "Base/Globals.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_GameSave.h"
#include "Sprite/Sprite_Main.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Script-facing layer for movement, path planning, collision queries, instance lifetime,
// activation, room changes and shape tests. A builtin here typically reads its arguments by
// position, turns self and other into ids where the command needs it, calls a command or planner,
// and writes a number, Bool or instance into result. Destroying and deactivating mark flags at
// once while the room's lists change later, so loops over instances test the flags through Live
// rather than trusting list membership. InitFunctions_Game must run before scripts can reach any
// of this by name, and the argument counts given there must cover the indexes the bodies read.
constexpr int kNoInstance = -4;

void Number(RValue& result, double v) { Result_Real(result, v); }

// An instance answer: its id, or the instance itself as an Object value when
// the game uses the object runtime; none is -4.
void InstanceResult(RValue& result, CInstance* i, bool asObject)
{
    // Only instance_find and the create functions ask for the object form. The collision, place,
    // position and nearest queries pass false, so they answer a plain id even when the object
    // runtime is on.
    if (i != nullptr && asObject && GameInfo_ObjectRuntime()) {
        result.pObj = i;
        result.flags = 0;
        result.kind = uint32_t(RValueKind::Object);
        return;
    }
    Number(result, i != nullptr ? i->m_id : kNoInstance);
}

// Self (-1) and other (-2) stand for their instance ids.
int Target(CInstance* self, CInstance* other, int target)
{
    // A missing self or other becomes -4, so the command is asked about no instance instead of
    // receiving the raw -1 or -2.
    if (target == -1) return self != nullptr ? self->m_id : kNoInstance;
    if (target == -2) return other != nullptr ? other->m_id : kNoInstance;
    return target;
}

// Null counts as not live, so callers pass self, other or an iterator result unchecked.
// Deactivated instances fail the test just as destroyed ones do, even while they are still linked
// in the active list.
bool Live(const CInstance* i)
{
    return i != nullptr && (i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// ---- Motion --------------------------------------------------------------------------

BUILTIN(F_MoveRandom)
{
    if (self == nullptr || Run_Room == nullptr) return;
    const float hsnap = KTGetFloat(args, 0), vsnap = KTGetFloat(args, 1);
    const int w = Run_Room->m_width, h = Run_Room->m_height;
    int x1 = 0, x2 = w, y1 = 0, y2 = h;
    // With a mask, the range is narrowed so the whole bounding box lands in the room, not just the
    // origin. In a room 640 wide, a box from 8 left of m_x to 7 right of it gives x1 = 8 and x2 =
    // 633. Without a mask the range is the room itself.
    if (Sprite_Exists(self->MaskSpriteIndex())) {
        self->RefreshBoundingBox();
        const InstanceBBox& b = self->m_bbox;
        x1 = int(std::nearbyint(self->m_x - float(b.left)));
        x2 = int(std::nearbyint(float(w) + self->m_x - float(b.right)));
        y1 = int(std::nearbyint(self->m_y - float(b.top)));
        y2 = int(std::nearbyint(float(h) + self->m_y - float(b.bottom)));
    }
    // Tries at most 100 random places and takes the first free one. In a crowded room all tries
    // can fail, and then the instance stays where it was.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The offset is added in 64 bits so that a start and an offset near the limits of int
        // cannot overflow before the conversion to float.
        float nx = float(int64_t(x1) + int64_t(Random_Int(x2 - x1)));
        float ny = float(int64_t(y1) + int64_t(Random_Int(y2 - y1)));
        // Snapping rounds down to the grid: with hsnap 16, 45 becomes 32. A zero or negative snap
        // leaves that axis alone, which also avoids a division by zero. It happens before the free
        // test, so the tested place is the one actually used.
        if (hsnap > 0.0f) nx = std::floor(nx / hsnap) * hsnap;
        if (vsnap > 0.0f) ny = std::floor(ny / vsnap) * vsnap;
        if (Command_PlaceFree(self, nx, ny)) {
            self->SetPosition(nx, ny);
            return;
        }
    }
}

BUILTIN(F_PlaceFree) { Number(result, Command_PlaceFree(self, KTGetFloat(args, 0), KTGetFloat(args, 1)) ? 1 : 0); }

BUILTIN(F_PlaceEmpty)
{
    // The target argument is optional. Without it the query uses -3, the value that
    // instance_activate_object treats as every instance.
    const int target = argc > 2 ? KTGetInt32(args, 2) : -3;
    Number(result, Command_PlaceEmpty(self, KTGetFloat(args, 0), KTGetFloat(args, 1), target) ? 1 : 0);
}

BUILTIN(F_PlaceMeeting)
{
    // Written first so that the early return for -4 still answers 0.
    Number(result, 0);
    int target = KTGetInt32(args, 2);
    if (target == kNoInstance) return;
    // Self and other are resolved by hand here. Unlike Target, a missing self or other leaves the
    // raw -1 or -2 for the command to handle.
    if (target == -1 && self != nullptr) target = self->m_id;
    if (target == -2 && other != nullptr) target = other->m_id;
    Number(result, Command_PlaceMeeting(self, target, KTGetFloat(args, 0), KTGetFloat(args, 1)) ? 1 : 0);
}

BUILTIN(F_PlaceSnapped)
{
    Number(result, 0);
    if (self == nullptr) return;
    const double hsnap = KTGetReal(args, 0), vsnap = KTGetReal(args, 1);
    if (hsnap > 0.0) {
        // Compares with the nearest multiple, not the one below, so a tiny error on either side
        // passes. With hsnap 16, both 47.9995 and 48.0005 give k = 3 and are off by 0.0005, while
        // 50 is off by 2 and answers 0.
        const double k = std::nearbyint(double(self->m_x) / hsnap);
        if (std::fabs(double(self->m_x) - k * hsnap) >= 0.001) return;
    }
    // A snap of zero or less skips its axis, so if both are zero the instance counts as snapped
    // wherever it stands.
    if (vsnap > 0.0) {
        const double k = std::nearbyint(double(self->m_y) / vsnap);
        if (std::fabs(double(self->m_y) - k * vsnap) >= 0.001) return;
    }
    Number(result, 1);
}

BUILTIN(F_MoveSnap) { Command_MoveSnap(self, KTGetFloat(args, 0), KTGetFloat(args, 1)); }
BUILTIN(F_MoveTowardsPoint)
{
    Command_MoveTowardsPoint(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2));
}

BUILTIN(F_MoveContact)
{
    if (self == nullptr) return;
    const float direction = KTGetFloat(args, 0);
    // The starting place decides the move: a free instance is moved up to contact, while one that
    // already overlaps is moved outside instead. Both branches pass false, the same choice as the
    // solid forms below.
    if (Command_PlaceFree(self, self->m_x, self->m_y))
        Command_MoveContact(self, direction, -1.0f, false);
    else
        Command_MoveOutside(self, direction, -1.0f, false);
}

// The final flag is what separates the solid forms (false) from the all forms (true), here and in
// the outside and bounce wrappers that follow.
BUILTIN(F_MoveContactSolid) { Command_MoveContact(self, KTGetFloat(args, 0), KTGetFloat(args, 1), false); }
BUILTIN(F_MoveContactAll) { Command_MoveContact(self, KTGetFloat(args, 0), KTGetFloat(args, 1), true); }
BUILTIN(F_MoveOutsideSolid) { Command_MoveOutside(self, KTGetFloat(args, 0), KTGetFloat(args, 1), false); }
BUILTIN(F_MoveOutsideAll) { Command_MoveOutside(self, KTGetFloat(args, 0), KTGetFloat(args, 1), true); }
BUILTIN(F_MoveBounceSolid) { Command_MoveBounce(self, KTGetBool(args, 0), false); }
BUILTIN(F_MoveBounceAll) { Command_MoveBounce(self, KTGetBool(args, 0), true); }

BUILTIN(F_MoveWrap)
{
    if (self == nullptr || Run_Room == nullptr) return;
    const bool hor = KTGetBool(args, 0), vert = KTGetBool(args, 1);
    const float m = KTGetFloat(args, 2);
    const float w = float(Run_Room->m_width), h = float(Run_Room->m_height);
    if (hor) {
        // The shift is the room width plus the margin on both sides. With w = 640 and m = 32, x =
        // -40 becomes 664, which is still below the far limit of 672, so the next test does not
        // send it straight back. An instance exactly on the margin is not moved.
        if (self->m_x < -m) self->SetPosition(self->m_x + w + 2.0f * m, self->m_y);
        if (self->m_x > w + m) self->SetPosition(self->m_x - w - 2.0f * m, self->m_y);
    }
    // Vertical wrapping works the same way on its own axis and keeps whatever x the horizontal
    // step has just set, so an instance past a corner wraps on both axes in one call.
    if (vert) {
        if (self->m_y < -m) self->SetPosition(self->m_x, self->m_y + h + 2.0f * m);
        if (self->m_y > h + m) self->SetPosition(self->m_x, self->m_y - h - 2.0f * m);
    }
}

BUILTIN(F_MotionSet)
{
    if (self == nullptr) return;
    self->SetDirection(KTGetFloat(args, 0));
    self->SetSpeed(KTGetFloat(args, 1));
}

BUILTIN(F_MotionAdd)
{
    if (self != nullptr) self->AddMotion(KTGetFloat(args, 0), KTGetFloat(args, 1));
}

BUILTIN(F_DistanceToPoint)
{
    Number(result, 0);
    if (self == nullptr) return;
    const double x = KTGetReal(args, 0), y = KTGetReal(args, 1);
    // The box is cached on the instance, so it must be refreshed before its edges are read, or the
    // distance would be measured from an earlier position.
    self->RefreshBoundingBox();
    const InstanceBBox& b = self->m_bbox;
    // Each axis holds the gap to the nearer edge, or 0 when the point lies within that span, so a
    // point inside the box answers 0. For a box from 10 to 20 on both axes, the point (23, 24)
    // gives gaps of 3 and 4, a distance of 5.
    double dx = 0.0, dy = 0.0;
    if (x < b.left) dx = b.left - x;
    if (x > b.right) dx = x - b.right;
    if (y < b.top) dy = b.top - y;
    if (y > b.bottom) dy = y - b.bottom;
    Number(result, std::sqrt(dx * dx + dy * dy));
}

BUILTIN(F_DistanceToObject)
{
    Number(result, 1000000);
    if (self == nullptr) return;
    // One million is both the answer when no live target exists and an upper limit, because min
    // never lets a larger distance through.
    float best = 1000000.0f;
    const int target = KTGetInt32(args, 0);
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current();) {
        it.Next();
        if (!Live(i)) continue;
        float d = 1000000.0f;
        // Self keeps the distance of 1000000, so an instance asking about its own object measures
        // to the others and does not get 0 for itself.
        if (i != self) {
            i->RefreshBoundingBox();
            self->RefreshBoundingBox();
            const InstanceBBox &a = self->m_bbox, &b = i->m_bbox;
            // Gaps are signed and taken in 64 bits, since the difference of two int edges may not
            // fit in an int. If a.right is 20 and b.left is 25, dx is 5; if the boxes overlap on
            // an axis, that gap stays 0. The sign vanishes when squared.
            int64_t dx = 0, dy = 0;
            if (b.left > a.right) dx = int64_t(b.left) - a.right;
            if (b.right < a.left) dx = int64_t(b.right) - a.left;
            if (b.top > a.bottom) dy = int64_t(b.top) - a.bottom;
            if (b.bottom < a.top) dy = int64_t(b.bottom) - a.top;
            // Boxes at the two ends of int are 2^32 apart: squared in doubles.
            d = float(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
        }
        best = std::min(best, d);
    }
    Number(result, best);
}

BUILTIN(F_PathStart)
{
    if (self == nullptr) return;
    // The script order differs from that of StartPath: the fourth script argument is passed
    // inverted as the fifth parameter, and the third script argument goes last.
    self->StartPath(KTGetInt32(args, 0), KTGetFloat(args, 1), 1.0f, 0.0f, !KTGetBool(args, 3), KTGetInt32(args, 2));
}

BUILTIN(F_PathEnd)
{
    // Ending a path is starting path index -1 with zero speed, so both builtins go through the
    // same instance method.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// ---- Motion planning --------------------------------------------------------------------

CPath* PlanPath(int index)
{
    // Shared by the planners that write into a path. It reports a bad index and returns null, and
    // the caller must then return before planning, because the planners are handed the path
    // pointer directly.
    CPath* path = Path_Get(index);
    if (path == nullptr) Error_ReportRuntime("Trying to assign to a non-existing path.", false);
    return path;
}

BUILTIN(F_MpLinearStep)
{
    // The plain planner forms search against target -3 and let the script choose the last flag.
    // The object forms pass the script's target and fix that flag at true. The same split runs
    // through the linear and potential steps and paths below.
    Number(result, Motion_LinearStep(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), -3,
                                     KTGetBool(args, 3)));
}
BUILTIN(F_MpLinearStepObject)
{
    Number(result, Motion_LinearStep(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2),
                                     KTGetInt32(args, 3), true));
}
BUILTIN(F_MpLinearPath)
{
    CPath* path = PlanPath(KTGetInt32(args, 0));
    // On a bad path the builtin leaves without writing result, so the value it had on entry is
    // kept. F_MpGridPath differs by storing 0 first.
    if (path == nullptr) return;
    Number(result, Motion_LinearPath(self, path, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), -3,
                                     KTGetBool(args, 4)));
}
BUILTIN(F_MpLinearPathObject)
{
    CPath* path = PlanPath(KTGetInt32(args, 0));
    if (path == nullptr) return;
    Number(result, Motion_LinearPath(self, path, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3),
                                     KTGetInt32(args, 4), true));
}
BUILTIN(F_MpPotentialSettings)
{
    Motion_PotentialSettings(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetBool(args, 3));
}
BUILTIN(F_MpPotentialStep)
{
    Number(result, Motion_PotentialStep(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), -3,
                                        KTGetBool(args, 3)));
}
BUILTIN(F_MpPotentialStepObject)
{
    Number(result, Motion_PotentialStep(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2),
                                        KTGetInt32(args, 3), true));
}
BUILTIN(F_MpPotentialPath)
{
    CPath* path = PlanPath(KTGetInt32(args, 0));
    if (path == nullptr) return;
    Number(result, Motion_PotentialPath(self, path, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3),
                                        KTGetFloat(args, 4), -3, KTGetBool(args, 5)));
}
BUILTIN(F_MpPotentialPathObject)
{
    CPath* path = PlanPath(KTGetInt32(args, 0));
    if (path == nullptr) return;
    Number(result, Motion_PotentialPath(self, path, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3),
                                        KTGetFloat(args, 4), KTGetInt32(args, 5), true));
}

BUILTIN(F_MpGridCreate)
{
    Number(result, MotionGrid_Create(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3),
                                     KTGetInt32(args, 4), KTGetInt32(args, 5)));
}
BUILTIN(F_MpGridDestroy) { MotionGrid_Destroy(KTGetInt32(args, 0)); }
BUILTIN(F_MpGridClearAll) { MotionGrid_ClearAll(KTGetInt32(args, 0)); }
BUILTIN(F_MpGridClearCell) { MotionGrid_ClearCell(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2)); }
BUILTIN(F_MpGridClearRectangle)
{
    MotionGrid_ClearRectangle(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3),
                              KTGetInt32(args, 4));
}
BUILTIN(F_MpGridAddCell) { MotionGrid_AddCell(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2)); }
BUILTIN(F_MpGridGetCell)
{
    Number(result, MotionGrid_GetCell(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2)));
}
BUILTIN(F_MpGridAddRectangle)
{
    MotionGrid_AddRectangle(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3),
                            KTGetInt32(args, 4));
}
BUILTIN(F_MpGridAddInstances)
{
    const int id = KTGetInt32(args, 0);
    const int target = KTGetInt32(args, 1);
    const bool precise = KTGetBool(args, 2);
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current();) {
        // Advancing comes before the instance is used, the pattern of the iterator loops here
        // whose body handles i. Deactivated and destroyed instances are then left out of the grid.
        it.Next();
        if (Live(i)) MotionGrid_AddInstance(id, i, precise);
    }
}
BUILTIN(F_MpGridPath)
{
    // Stored before the path lookup so that a missing path answers 0, the same as a search that
    // finds no route.
    Number(result, 0);
    // The grid is argument 0 and the path argument 1, whereas the linear and potential forms take
    // the path first.
    CPath* path = PlanPath(KTGetInt32(args, 1));
    if (path == nullptr) return;
    Number(result, MotionGrid_FindPath(KTGetInt32(args, 0), path, KTGetInt32(args, 2), KTGetInt32(args, 3),
                                       KTGetInt32(args, 4), KTGetInt32(args, 5), KTGetBool(args, 6))
                       ? 1
                       : 0);
}
BUILTIN(F_MpGridDraw) { MotionGrid_Draw(KTGetInt32(args, 0)); }
// Registered as taking one argument; the destination grid is the second.
BUILTIN(F_MpGridToDsGrid) { MotionGrid_ToDSGrid(KTGetInt32(args, 0), KTGetInt32(args, 1)); }

// ---- Collisions ----------------------------------------------------------------------------

BUILTIN(F_CollisionPoint)
{
    // Passing nullptr for the collector makes this the single-answer form: the instance the
    // command returns is the result. The list forms further down pass a collector and ignore the
    // return value.
    InstanceResult(result,
                   Command_CollisionPoint(self, KTGetFloat(args, 0), KTGetFloat(args, 1),
                                          Target(self, other, KTGetInt32(args, 2)), KTGetBool(args, 3),
                                          KTGetBool(args, 4), nullptr),
                   false);
}
BUILTIN(F_CollisionRectangle)
{
    InstanceResult(result,
                   Command_CollisionRectangle(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2),
                                              KTGetFloat(args, 3), Target(self, other, KTGetInt32(args, 4)),
                                              KTGetBool(args, 5), KTGetBool(args, 6), nullptr),
                   false);
}
BUILTIN(F_CollisionCircle)
{
    // A circle is handed over as the ellipse filling its square. Centre (100, 50) with radius 10
    // becomes the box from (90, 40) to (110, 60).
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1), r = KTGetFloat(args, 2);
    InstanceResult(result,
                   Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, Target(self, other, KTGetInt32(args, 3)),
                                            KTGetBool(args, 4), KTGetBool(args, 5), nullptr),
                   false);
}
BUILTIN(F_CollisionEllipse)
{
    InstanceResult(result,
                   Command_CollisionEllipse(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2),
                                            KTGetFloat(args, 3), Target(self, other, KTGetInt32(args, 4)),
                                            KTGetBool(args, 5), KTGetBool(args, 6), nullptr),
                   false);
}
BUILTIN(F_CollisionLine)
{
    InstanceResult(result,
                   Command_CollisionLine(self, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2),
                                         KTGetFloat(args, 3), Target(self, other, KTGetInt32(args, 4)),
                                         KTGetBool(args, 5), KTGetBool(args, 6), nullptr),
                   false);
}
BUILTIN(F_InstancePosition)
{
    InstanceResult(result,
                   Command_InstancePosition(KTGetFloat(args, 0), KTGetFloat(args, 1),
                                            Target(self, other, KTGetInt32(args, 2)), nullptr),
                   false);
}
BUILTIN(F_InstancePlace)
{
    InstanceResult(result,
                   Command_InstancePlace(self, KTGetFloat(args, 0), KTGetFloat(args, 1),
                                         Target(self, other, KTGetInt32(args, 2)), nullptr),
                   false);
}

// The list forms: every instance the query finds is appended to the ds_list
// as its id, nearest the reference point first when ordered; the result is
// how many were added. A missing list is reported and nothing else happens.
template <typename Query> void FillList(RValue& result, int listId, bool ordered, float rx, float ry, Query&& query)
{
    CDS_List* list = DS_FindList(listId);
    if (list == nullptr) return;
    // The query fills a separate collection first, so the hits can be sorted before any of them
    // reaches the script's list.
    InstanceList_Out found;
    query(&found);
    if (ordered) {
        std::vector<std::pair<float, CInstance*>> byDistance;
        byDistance.reserve(found.size());
        for (CInstance* i : found) {
            // Distance is measured to each instance's position, not to its bounding box or the
            // place where it was hit. The square root is left out because squared distances sort
            // in the same order.
            const float dx = i->m_x - rx, dy = i->m_y - ry;
            byDistance.emplace_back(dx * dx + dy * dy, i);
        }
        // The sort is not stable, so instances at equal distance may come out in either order and
        // scripts cannot count on it.
        std::sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < found.size(); ++k)
            found[k] = byDistance[k].second;
    }
    // Ids are added behind whatever the list already holds. It is not cleared first, so a reused
    // list keeps its earlier contents.
    for (CInstance* i : found) {
        const RValue id = RValue_Real(i->m_id);
        list->Add(&id);
    }
    // Counts only this query's hits, not the length of the list. With 3 old entries and 2 hits the
    // answer is 2 while the list holds 5. No hits answers 0.
    Number(result, double(found.size()));
}

BUILTIN(F_CollisionPointList)
{
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1);
    // The list forms repeat the arguments of the single form and put the list index and the
    // ordered flag at the end. The remaining arguments are read inside the lambda, which runs only
    // once the list has been found.
    FillList(result, KTGetInt32(args, 5), KTGetBool(args, 6), x, y, [&](InstanceList_Out* out) {
        Command_CollisionPoint(self, x, y, Target(self, other, KTGetInt32(args, 2)), KTGetBool(args, 3),
                               KTGetBool(args, 4), out);
    });
}
BUILTIN(F_CollisionRectangleList)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    // The reference point for ordering is the centre of the rectangle: corners (0, 0) and (100,
    // 40) order by distance from (50, 20).
    FillList(result, KTGetInt32(args, 7), KTGetBool(args, 8), (x1 + x2) / 2, (y1 + y2) / 2, [&](InstanceList_Out* out) {
        Command_CollisionRectangle(self, x1, y1, x2, y2, Target(self, other, KTGetInt32(args, 4)), KTGetBool(args, 5),
                                   KTGetBool(args, 6), out);
    });
}
BUILTIN(F_CollisionCircleList)
{
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1), r = KTGetFloat(args, 2);
    FillList(result, KTGetInt32(args, 6), KTGetBool(args, 7), x, y, [&](InstanceList_Out* out) {
        Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, Target(self, other, KTGetInt32(args, 3)),
                                 KTGetBool(args, 4), KTGetBool(args, 5), out);
    });
}
BUILTIN(F_CollisionEllipseList)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    // The ellipse is given by its box, so its hits are ordered from the middle of that box, as for
    // the rectangle.
    FillList(result, KTGetInt32(args, 7), KTGetBool(args, 8), (x1 + x2) / 2, (y1 + y2) / 2, [&](InstanceList_Out* out) {
        Command_CollisionEllipse(self, x1, y1, x2, y2, Target(self, other, KTGetInt32(args, 4)), KTGetBool(args, 5),
                                 KTGetBool(args, 6), out);
    });
}
BUILTIN(F_CollisionLineList)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    // A line orders from its first end, not from its middle, so the hits come out roughly in the
    // order met when travelling from x1, y1.
    FillList(result, KTGetInt32(args, 7), KTGetBool(args, 8), x1, y1, [&](InstanceList_Out* out) {
        Command_CollisionLine(self, x1, y1, x2, y2, Target(self, other, KTGetInt32(args, 4)), KTGetBool(args, 5),
                              KTGetBool(args, 6), out);
    });
}
BUILTIN(F_InstancePositionList)
{
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1);
    FillList(result, KTGetInt32(args, 3), KTGetBool(args, 4), x, y, [&](InstanceList_Out* out) {
        Command_InstancePosition(x, y, Target(self, other, KTGetInt32(args, 2)), out);
    });
}
BUILTIN(F_InstancePlaceList)
{
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1);
    // Ordering uses the tested position, not where self stands now. The two differ whenever a
    // script looks ahead of its own movement.
    FillList(result, KTGetInt32(args, 3), KTGetBool(args, 4), x, y, [&](InstanceList_Out* out) {
        Command_InstancePlace(self, x, y, Target(self, other, KTGetInt32(args, 2)), out);
    });
}

BUILTIN(F_PositionEmpty)
{
    // The inverse of a meeting test against target -3: a hit on anything answers 0.
    Number(result, Command_PositionMeeting(KTGetFloat(args, 0), KTGetFloat(args, 1), -3) ? 0 : 1);
}

BUILTIN(F_PositionMeeting)
{
    const bool hit =
        Command_PositionMeeting(KTGetFloat(args, 0), KTGetFloat(args, 1), Target(self, other, KTGetInt32(args, 2)));
    // This one answers a Bool, unlike position_empty, which answers a number. The Bool still
    // carries its value as 1.0 or 0.0 in val, so val and kind must be set together.
    result.val = hit ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = uint32_t(RValueKind::Bool);
}

BUILTIN(F_PositionDestroy) { Command_PositionDestroy(KTGetFloat(args, 0), KTGetFloat(args, 1)); }
BUILTIN(F_PositionChange)
{
    Command_PositionChange(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetInt32(args, 2), KTGetBool(args, 3));
}

// ---- Instances --------------------------------------------------------------------------------

BUILTIN(F_InstanceFind)
{
    Number(result, kNoInstance);
    const int target = KTGetInt32(args, 0), n = KTGetInt32(args, 1);
    // Starts at -1 so that the first live instance becomes number 0. Dead and deactivated ones do
    // not use up a number: with A live, B destroyed and C live, n = 1 finds C. A negative or too
    // large n is never reached and leaves -4.
    int counter = -1;
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current();) {
        it.Next();
        if (!Live(i)) continue;
        if (++counter == n) {
            InstanceResult(result, i, true);
            return;
        }
    }
}

BUILTIN(F_InstanceExists) { Number(result, Direct_InstanceExistsObject(self, other, KTGetInt32(args, 0)) ? 1 : 0); }

BUILTIN(F_InstanceNumber)
{
    const int target = KTGetInt32(args, 0);
    // Self and other name a single instance, so the count is 1 or 0 and no search is needed. Other
    // targets go to the counting command.
    if (target == -1 || target == -2) {
        CInstance* i = target == -1 ? self : other;
        Number(result, Live(i) ? 1 : 0);
        return;
    }
    Number(result, Command_InstanceNumber(target));
}

BUILTIN(F_InstanceNearest)
{
    InstanceResult(
        result,
        Command_InstanceNearest(KTGetFloat(args, 0), KTGetFloat(args, 1), Target(self, other, KTGetInt32(args, 2))),
        false);
}
BUILTIN(F_InstanceFurthest)
{
    InstanceResult(
        result,
        Command_InstanceFurthest(KTGetFloat(args, 0), KTGetFloat(args, 1), Target(self, other, KTGetInt32(args, 2))),
        false);
}

BUILTIN(F_InstanceCreate)
{
    // The fallback when creation fails. It is -1 here and in the depth form, but -4 in the layer
    // form, so a script's failure check depends on which one it called.
    Number(result, -1);
    CInstance* i = Command_InstanceCreate(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetInt32(args, 2));
    if (i != nullptr) InstanceResult(result, i, true);
}

BUILTIN(F_InstanceCreateDepth)
{
    Number(result, -1);
    CInstance* i =
        Command_InstanceCreateDepth(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3));
    if (i != nullptr) InstanceResult(result, i, true);
}

BUILTIN(F_InstanceCreateLayer)
{
    Number(result, kNoInstance);
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1);
    const int object = KTGetInt32(args, 3);
    // The layer may be given by name or by number. The kind of the value decides which lookup
    // runs, so a number written as a string is treated as a name.
    CInstance* i = args[2].Kind() == RValueKind::String
                       ? Command_InstanceCreateLayerName(x, y, KTGetString(args, 2), object)
                       : Command_InstanceCreateLayer(x, y, KTGetInt32(args, 2), object);
    if (i != nullptr) InstanceResult(result, i, true);
}

BUILTIN(F_InstanceCopy)
{
    if (self == nullptr || Run_Room == nullptr) return;
    // Takes the next id after the room's last and records it at once, before the events below run,
    // so an instance they create from the same counter does not get this id too.
    const int id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    auto* copy = new CInstance(self->m_x, self->m_y, id, self->m_objectIndex, true);
    copy->CopyFrom(self, true);
    // Set again after CopyFrom, so that the copy keeps its own id whatever was taken over from
    // self.
    copy->m_id = id;
    // The copy has no layer and no tree entry of its own yet.
    copy->m_flags = (copy->m_flags & ~(INSTANCE_ON_LAYER | INSTANCE_IN_TREE)) | INSTANCE_BBOX_DIRTY;
    // The copy joins the room before its events run, so code in those events can already find it
    // there.
    Run_Room->AddInstance(copy);
    // The events are optional. When wanted, pre-create comes before create, the copy stands as
    // both self and other, and the created flag is set only after both have finished.
    if (KTGetBool(args, 0)) {
        PerformEventInstance(copy, copy, ev_pre_create, 0);
        PerformEventInstance(copy, copy, ev_create, 0);
        copy->m_flags |= INSTANCE_CREATED;
    }
    // The answer is always the numeric id, even with the object runtime on, where the create
    // functions would give the instance itself.
    Number(result, id);
}

BUILTIN(F_InstanceChange) { Command_InstanceChange(self, KTGetInt32(args, 0), KTGetBool(args, 1)); }

BUILTIN(F_InstanceDestroy) { Direct_InstanceDestroy(self, other, argc, args); }

BUILTIN(F_InstanceIdGet)
{
    Number(result, kNoInstance);
    const int n = KTGetInt32(args, 0);
    // The bounds check also covers an empty room, where count is 0 and every n is refused, leaving
    // -4.
    if (Run_Room == nullptr || n < 0 || n >= Run_Room->m_Active.count) return;
    CInstance* i = Run_Room->m_Active.head;
    // The list is linked, so reaching entry n takes n steps, and a script looping over all indexes
    // costs quadratic time. No flags are checked, so the index counts list entries, including
    // instances already marked destroyed or deactivated but not yet unlinked.
    for (int k = 0; k < n && i != nullptr; ++k)
        i = i->m_pNext;
    if (i != nullptr) Number(result, i->m_id);
}

// ---- Activation ---------------------------------------------------------------------------------

void SetActive(CInstance* i, bool active)
{
    // A destroyed instance can be neither woken nor put to sleep, so every activation builtin may
    // pass one without bringing it back.
    if (i == nullptr || (i->m_flags & INSTANCE_DESTROYED)) return;
    // Returns when the instance is already in the wanted state. For active = true with the flag
    // clear, the left side is true and equals active, so nothing is queued.
    if (((i->m_flags & INSTANCE_DEACTIVATED) == 0) == active) return;
    // The flag changes at once, so Live sees the new state within the same script call. The move
    // between the room's lists is only queued on the next line.
    i->SetDeactivated(!active);
    Instance_State.activateDeactivate.Add(i);
}

// Every instance of the room, active and deactivated (the lists change only at the deferred pass).
template <typename Fn> void ForEachRoomInstance(Fn&& fn)
{
    if (Run_Room == nullptr) return;
    // Takes a snapshot of both lists before fn runs. The destroyed test comes later, just before
    // each call, so an instance destroyed by an earlier call is still skipped.
    std::vector<CInstance*> all;
    for (CInstance* i = Run_Room->m_Active.head; i != nullptr; i = i->m_pNext)
        all.push_back(i);
    for (CInstance* i = Run_Room->m_Deactive.head; i != nullptr; i = i->m_pNext)
        all.push_back(i);
    for (CInstance* i : all)
        if ((i->m_flags & INSTANCE_DESTROYED) == 0) fn(i);
}

// A rectangle in room coordinates plus the side of it to act on: inside = true picks instances
// that touch it, false those wholly beyond it. It stays true unless ReadRegion is told to read the
// flag.
struct Region
{
    bool inside = true;
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Tells whether an instance lies wholly beyond the region. Deactivation tests the bounding box in
// all cases; activation uses the box only if a mask sprite exists and otherwise tests the position
// as a point. Comparisons are strict, so touching counts as in: with r.right = 100, a box whose
// left edge is 100 is not outside.
bool Outside(CInstance* i, const Region& r, bool activating)
{
    if (!activating || Sprite_Exists(i->MaskSpriteIndex())) {
        i->RefreshBoundingBox();
        const InstanceBBox& b = i->m_bbox;
        return r.bottom < float(b.top) || r.top > float(b.bottom) || r.right < float(b.left) || r.left > float(b.right);
    }
    return i->m_y > r.bottom || r.top > i->m_y || i->m_x > r.right || i->m_x < r.left;
}

Region ReadRegion(RValue* args, bool withInside)
{
    Region r;
    r.left = KTGetFloat(args, 0);
    r.top = KTGetFloat(args, 1);
    // Scripts give width and height, not the far corner: left 50 and width 100 give right = 150.
    // Left and top must therefore be read first.
    r.right = r.left + KTGetFloat(args, 2);
    r.bottom = r.top + KTGetFloat(args, 3);
    if (withInside) r.inside = KTGetBool(args, 4);
    return r;
}

BUILTIN(F_InstanceDeactivateAll)
{
    const bool notMe = KTGetBool(args, 0);
    ForEachRoomInstance([](CInstance* i) { SetActive(i, false); });
    // Self is put to sleep with the rest and then woken. This does not look at its earlier state,
    // so a self that was already deactivated is woken as well, unlike in the region forms.
    if (notMe && self != nullptr) SetActive(self, true);
}

BUILTIN(F_InstanceDeactivateObject)
{
    const int target = KTGetInt32(args, 0);
    // Targets are gathered first and deactivated in a second pass, so the flag changes cannot
    // affect what the iterator finds.
    std::vector<CInstance*> found;
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current();) {
        it.Next();
        if (Live(i)) found.push_back(i);
    }
    for (CInstance* i : found)
        SetActive(i, false);
}

BUILTIN(F_InstanceDeactivateRegion)
{
    const Region r = ReadRegion(args, true);
    const bool notMe = KTGetBool(args, 5);
    // Remembered before the sweep, because afterwards a self that was put to sleep here looks the
    // same as one that was asleep already. Only the former is woken again at the end.
    const bool selfWasLive = Live(self);
    ForEachRoomInstance([&](CInstance* i) {
        // Comparing with != handles both settings. With inside = true, an instance touching the
        // region gives false != true and is deactivated; with inside = false, one beyond the
        // region gives true != false and is deactivated.
        if (Live(i) && Outside(i, r, false) != r.inside) SetActive(i, false);
    });
    if (notMe && selfWasLive && !Live(self)) SetActive(self, true);
}

// Whether the instance is named by an array of ids and object indexes.
bool MatchesArray(const CInstance* i, const RValue* value)
{
    // Anything but a usable array matches nothing, so a script can pass a plain number where it
    // has no list to give.
    if (value->Kind() != RValueKind::Array || value->pRefArray == nullptr) return false;
    const RefArray* array = value->pRefArray;
    if (array->m_rowCount <= 0 || array->m_pRows == nullptr) return false;
    // Only the first row is searched; entries in further rows of a two-dimensional array have no
    // effect.
    const RefArrayRow& row = array->m_pRows[0];
    for (int k = 0; k < row.m_length; ++k) {
        const RValue& e = row.m_pItems[k];
        // Non-numeric entries such as strings are skipped and the search goes on, so one odd entry
        // does not spoil the rest of the array.
        if (e.Kind() != RValueKind::Number && e.Kind() != RValueKind::Int32 && e.Kind() != RValueKind::Int64 &&
            e.Kind() != RValueKind::Bool)
            continue;
        // One number can match in three ways: as the instance id, as its own object index, or as
        // an ancestor of its object. The existence check keeps ids, which name no object, out of
        // the ancestry test.
        const int v = RValue_ToInt32(&e);
        if (v == i->m_id || v == i->m_objectIndex) return true;
        if (Object_Exists(v) && i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(v)) return true;
    }
    return false;
}

BUILTIN(F_InstanceDeactivateRegionSpecial)
{
    const Region r = ReadRegion(args, true);
    const bool notMe = KTGetBool(args, 5);
    const bool selfWasLive = Live(self);
    ForEachRoomInstance([&](CInstance* i) {
        if (!Live(i)) return;
        // Argument 7 lists instances to deactivate wherever they are, and argument 6 those to
        // leave alone. Argument 7 is tested first, so an instance named in both is deactivated.
        // The region decides for the rest.
        if (MatchesArray(i, &args[7]))
            SetActive(i, false);
        else if (!MatchesArray(i, &args[6]) && Outside(i, r, false) != r.inside)
            SetActive(i, false);
    });
    if (notMe && selfWasLive && !Live(self)) SetActive(self, true);
}

BUILTIN(F_InstanceActivateAll)
{
    ForEachRoomInstance([](CInstance* i) { SetActive(i, true); });
}

BUILTIN(F_InstanceActivateObject)
{
    const int target = KTGetInt32(args, 0);
    // Self and other are single instances and are woken directly, since the match below
    // understands only -3, ids and object indexes.
    if (target == -1 || target == -2) {
        SetActive(target == -1 ? self : other, true);
        return;
    }
    ForEachRoomInstance([&](CInstance* i) {
        // Skips instances that are already active before the costlier match. Using
        // ForEachRoomInstance matters here, as it also walks the deactivated list where sleeping
        // instances are kept.
        if ((i->m_flags & INSTANCE_DEACTIVATED) == 0) return;
        // Values from 100000 up are taken as instance ids, lower ones as object indexes that also
        // match descendants. So 100012 wakes at most that one instance, while 5 wakes those of
        // object 5 and of the objects derived from it.
        const bool match =
            target == -3 ||
            (target >= 100000 ? i->m_id == target
                              : (i->m_objectIndex == target || (i->m_pObject && i->m_pObject->IsDescendantOf(target))));
        if (match) SetActive(i, true);
    });
}

BUILTIN(F_InstanceActivateRegion)
{
    const Region r = ReadRegion(args, true);
    ForEachRoomInstance([&](CInstance* i) {
        // Passing true to Outside lets an instance without a mask sprite be judged by its
        // position. The != works as in the deactivating form.
        if ((i->m_flags & INSTANCE_DEACTIVATED) && Outside(i, r, true) != r.inside) SetActive(i, true);
    });
}

// ---- Rooms and the game ----------------------------------------------------------------------------

BUILTIN(F_RoomGoto) { Run_GotoRoom(KTGetInt32(args, 0)); }
BUILTIN(F_RoomGotoPrevious) { Run_GotoPreviousRoom(); }
BUILTIN(F_RoomGotoNext) { Run_GotoNextRoom(); }
BUILTIN(F_RoomRestart) { Run_RestartRoom(); }

BUILTIN(F_RoomNext)
{
    const int room = KTGetInt32(args, 0);
    Number(result, -1);
    // The last room and unknown indexes are filtered out before the order is consulted, leaving
    // -1. F_RoomPrevious mirrors this with the first room.
    if (Room_Exists(room) && room != RoomOrder_Last()) Number(result, RoomOrder_Next(room));
}

BUILTIN(F_RoomPrevious)
{
    const int room = KTGetInt32(args, 0);
    Number(result, -1);
    if (Room_Exists(room) && room != RoomOrder_First()) Number(result, RoomOrder_Previous(room));
}

BUILTIN(F_GameEnd) { Run_EndGameWithCode(argc, args); }
BUILTIN(F_GameRestart) { Run_RestartGame(); }

// Transitions do nothing: both functions accept their arguments, ignore them and answer -1.
BUILTIN(F_TransitionDefine) { Number(result, -1); }
BUILTIN(F_TransitionExists) { Number(result, -1); }

BUILTIN(F_Sleep)
{
    // Formed in 64 bits: a long sleep must not wrap into a negative (ignored) time.
    const int64_t us = int64_t(KTGetInt32(args, 0)) * 1000;
    // For example, 3000000 milliseconds is 3000000000 microseconds, beyond the 32-bit limit of
    // 2147483647.
    Timing_Sleep(us);
}

// ---- Shape tests ------------------------------------------------------------------------------------

BUILTIN(F_PointInRectangle)
{
    const float px = KTGetFloat(args, 0), py = KTGetFloat(args, 1);
    const float x1 = KTGetFloat(args, 2), y1 = KTGetFloat(args, 3), x2 = KTGetFloat(args, 4), y2 = KTGetFloat(args, 5);
    // All four edges count as inside. The corners are not reordered, so the first must be the
    // upper left one; with x1 greater than x2 no point can match.
    Number(result, x1 <= px && px <= x2 && y1 <= py && py <= y2 ? 1 : 0);
}

BUILTIN(F_PointInTriangle)
{
    Number(result,
           Math_PointInTriangle(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3),
                                KTGetFloat(args, 4), KTGetFloat(args, 5), KTGetFloat(args, 6), KTGetFloat(args, 7))
               ? 1
               : 0);
}

BUILTIN(F_PointInCircle)
{
    const float dx = KTGetFloat(args, 0) - KTGetFloat(args, 2), dy = KTGetFloat(args, 1) - KTGetFloat(args, 3);
    const float r = KTGetFloat(args, 4);
    // A point exactly on the rim counts as inside. A radius of 0 matches the centre alone, and a
    // negative one matches nothing.
    Number(result, std::sqrt(dx * dx + dy * dy) <= r ? 1 : 0);
}

// A rectangle whose first corner is the smaller on both axes. In and CornersIn depend on that
// order, so build it through Ordered when the corners come from a script.
struct Rect
{
    float x1, y1, x2, y2;
};

Rect Ordered(float x1, float y1, float x2, float y2)
{
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool In(const Rect& r, float x, float y) { return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2; }

// Counts how many corners of a lie in b, edges included. Because rectangles are convex, 4 means
// that a is wholly within b. A count of 0 does not prove them apart, since b may lie within a or
// the two may cross.
int CornersIn(const Rect& a, const Rect& b)
{
    return int(In(b, a.x1, a.y1)) + int(In(b, a.x2, a.y1)) + int(In(b, a.x2, a.y2)) + int(In(b, a.x1, a.y2));
}

BUILTIN(F_RectangleInRectangle)
{
    const Rect s = Ordered(KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3));
    const Rect d = Ordered(KTGetFloat(args, 4), KTGetFloat(args, 5), KTGetFloat(args, 6), KTGetFloat(args, 7));
    const int inside = CornersIn(s, d);
    // The answer is 1 only when the first rectangle lies wholly in the second. The reverse case,
    // the second within the first, falls through and answers 2 for a partial overlap.
    if (inside == 4) return Number(result, 1);
    if (inside > 0 || CornersIn(d, s) > 0) return Number(result, 2);
    // An edge of one spanning the other (a plus shape).
    const bool cross = (s.x1 <= d.x1 && s.x2 >= d.x2 && s.y1 >= d.y1 && s.y2 <= d.y2) ||
                       (d.x1 <= s.x1 && d.x2 >= s.x2 && d.y1 >= s.y1 && d.y2 <= s.y2);
    // Example of a cross: s from (0, 4) to (10, 6) and d from (4, 0) to (6, 10) have no corner in
    // each other, yet s spans d in x and d spans s in y, so the answer is 2.
    Number(result, cross ? 2 : 0);
}

BUILTIN(F_RectangleInCircle)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    const float cx = KTGetFloat(args, 4), cy = KTGetFloat(args, 5), r = KTGetFloat(args, 6);
    const float r2 = r * r;
    // Clamping the centre to the rectangle gives the rectangle's point nearest to it. For a square
    // from 0 to 10 and a circle at (13, 5) with radius 4, that is (10, 5), whose squared distance
    // 9 is within 16, so they touch. This needs x1 <= x2 and y1 <= y2, because the corners are not
    // reordered here.
    const float nx = std::max(x1, std::min(cx, x2)), ny = std::max(y1, std::min(cy, y2));
    const float ndx = nx - cx, ndy = ny - cy;
    if (ndx * ndx + ndy * ndy > r2) return Number(result, 0);
    auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
    // A circle is convex, so having all four corners in it puts the whole rectangle in it. In the
    // example above, corner (0, 0) is at squared distance 194, so the answer is 2.
    const bool all = within(x1, y1) && within(x2, y1) && within(x2, y2) && within(x1, y2);
    Number(result, all ? 1 : 2);
}

BUILTIN(F_RectangleInTriangle)
{
    const float x1 = KTGetFloat(args, 0), y1 = KTGetFloat(args, 1), x2 = KTGetFloat(args, 2), y2 = KTGetFloat(args, 3);
    const float t[6] = {KTGetFloat(args, 4), KTGetFloat(args, 5), KTGetFloat(args, 6),
                        KTGetFloat(args, 7), KTGetFloat(args, 8), KTGetFloat(args, 9)};
    const float corners[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    int inside = 0;
    // Each corner found in the triangle adds 1. Four mean full containment, one to three a partial
    // overlap. With none the shapes may still cross, or the triangle may lie within the rectangle,
    // which the axis test below settles.
    for (int k = 0; k < 4; ++k)
        inside += Math_PointInTriangle(corners[2 * k], corners[2 * k + 1], t[0], t[1], t[2], t[3], t[4], t[5]);
    if (inside == 4) return Number(result, 1);
    if (inside > 0) return Number(result, 2);
    // Separating axes: x, y and the three edge normals.
    float axes[5][2] = {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}};
    for (int e = 0; e < 3; ++e) {
        // The modulo closes the triangle: for e = 2 the indexes 6 and 7 wrap to 0 and 1, giving
        // the edge from the third vertex back to the first.
        const float ex = t[(2 * e + 2) % 6] - t[2 * e], ey = t[(2 * e + 3) % 6] - t[2 * e + 1];
        // Turning the edge (ex, ey) by a right angle gives its normal. It need not be scaled to
        // unit length, because both shapes are projected on the same axis and only compared with
        // each other.
        axes[2 + e][0] = -ey;
        axes[2 + e][1] = ex;
    }
    for (const auto& a : axes) {
        // The ranges start inverted at infinity so that the first projected point sets both ends.
        float rmin = INFINITY, rmax = -INFINITY, tmin = INFINITY, tmax = -INFINITY;
        for (int k = 0; k < 4; ++k) {
            const float p = corners[2 * k] * a[0] + corners[2 * k + 1] * a[1];
            rmin = std::min(rmin, p);
            rmax = std::max(rmax, p);
        }
        for (int k = 0; k < 3; ++k) {
            const float p = t[2 * k] * a[0] + t[2 * k + 1] * a[1];
            tmin = std::min(tmin, p);
            tmax = std::max(tmax, p);
        }
        // Two convex shapes are apart if their projections fail to overlap on one of these axes.
        // Equality counts as apart, so shapes that merely touch answer 0. An edge of zero length
        // gives a zero axis on which everything projects to 0, so such a triangle answers 0 too.
        if (rmax <= tmin || rmin >= tmax) return Number(result, 0);
    }
    Number(result, 2);
}

}  // namespace

// Writes the point as a plus u times the side to c plus v times the side to b, and checks that
// both weights lie within the triangle. With a (0, 0), b (10, 0), c (0, 10) and point (2, 3), u is
// 0.3 and v is 0.2, which sum to 0.5, so it is inside. The winding order of the corners does not
// matter.
bool Math_PointInTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy)
{
    const float acx = cx - ax, acy = cy - ay, abx = bx - ax, aby = by - ay, apx = px - ax, apy = py - ay;
    const float bb = abx * abx + aby * aby, bc = abx * acx + aby * acy, cc = acx * acx + acy * acy;
    const float pc = apx * acx + apy * acy, pb = apx * abx + apy * aby;
    const float den = bb * cc - bc * bc;
    // Zero when the corners lie on one line or coincide. Such a triangle contains nothing, and
    // returning here avoids the division by zero.
    if (den == 0.0f) return false;
    const float inv = 1.0f / den;
    const float u = (bb * pc - pb * bc) * inv;
    const float v = (pb * cc - pc * bc) * inv;
    // The two sides meeting at a count as inside, but the side from b to c does not: with the
    // triangle above, (5, 5) gives u + v = 1 and fails. Triangles sharing an edge can therefore
    // disagree on its points, depending on their corner order.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

bool Direct_InstanceExistsObject(CInstance* self, CInstance* other, int target)
{
    // Stops at the first live match. A target whose instances are all destroyed or deactivated
    // answers false, even if they are still in the lists.
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next())
        if (Live(i)) return true;
    return false;
}

bool Direct_InstanceExistsId(CInstance* self, CInstance* other, int target)
{
    // Self and other are checked directly and need no search. Other targets exist when the
    // counting command finds at least one.
    if (target == -1) return Live(self);
    if (target == -2) return Live(other);
    return Command_InstanceNumber(target) != 0;
}

void Instance_DestroyMatching(CInstance* self, CInstance* other, int target, bool performEvents)
{
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current();) {
        // The iterator must move on before i is destroyed, as the events run below may change
        // instances. Instances destroyed by an earlier one's events are then caught by the live
        // test and are not destroyed twice.
        it.Next();
        if (!Live(i)) continue;
        if (performEvents) {
            Instance_Destroy(i);
        } else {
            // Without events the destroy step is skipped, but cleanup still runs so that the
            // instance can release what it holds. It runs before the flag is set, so the instance
            // still counts as live during its own cleanup.
            PerformEventInstance(i, i, ev_cleanup, 0);
            i->m_flags |= INSTANCE_DESTROYED;
            // The instance is only marked, not unlinked or freed here. This shared flag goes with
            // the mark to tell that the active list is affected.
            Instance_State.activeListChanged = true;
        }
    }
}

void Direct_InstanceDestroy(CInstance* self, CInstance* other, int argc, RValue* args)
{
    // With no arguments the caller destroys itself, and with one argument events are performed.
    // These defaults are why instance_destroy is registered for any argument count.
    const int target = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
    const bool perform = argc > 1 ? RValue_ToBool(&args[1]) : true;
    Instance_DestroyMatching(self, other, target, perform);
}

void Run_EndGameWithCode(int argc, RValue* args)
{
    // The code is written before the running check, so a second game_end
    // during the game-end pass still changes it.
    if (argc > 0 && args != nullptr) g_ExitCode = RValue_ToInt32(&args[0]);
    // A call made while the game is already ending updates the code above but does not start the
    // ending again.
    if (!Command_GameEndRunning()) Command_GameEnd();
}

void Direct_GameRestart() { Run_RestartGame(); }

// Ties script names to the builtins above. The count given must cover the highest argument index
// the body reads: F_PointInRectangle reads indexes 0 to 5 and so is registered with 6. When a body
// starts reading a further argument, its count here must change with it.
void InitFunctions_Game()
{
    FUNCTION_REGISTER("move_random", F_MoveRandom, 2);
    FUNCTION_REGISTER("place_free", F_PlaceFree, 2);
    FUNCTION_REGISTER("place_empty", F_PlaceEmpty, 2);
    FUNCTION_REGISTER("place_meeting", F_PlaceMeeting, 3);
    FUNCTION_REGISTER("place_snapped", F_PlaceSnapped, 2);
    FUNCTION_REGISTER("move_snap", F_MoveSnap, 2);
    FUNCTION_REGISTER("move_towards_point", F_MoveTowardsPoint, 3);
    FUNCTION_REGISTER("move_contact", F_MoveContact, 1);
    FUNCTION_REGISTER("move_contact_solid", F_MoveContactSolid, 2);
    FUNCTION_REGISTER("move_contact_all", F_MoveContactAll, 2);
    FUNCTION_REGISTER("move_outside_solid", F_MoveOutsideSolid, 2);
    FUNCTION_REGISTER("move_outside_all", F_MoveOutsideAll, 2);
    // Shares its builtin with move_bounce_solid, so a change to F_MoveBounceSolid alters both
    // names.
    FUNCTION_REGISTER("move_bounce", F_MoveBounceSolid, 1);
    FUNCTION_REGISTER("move_bounce_solid", F_MoveBounceSolid, 1);
    FUNCTION_REGISTER("move_bounce_all", F_MoveBounceAll, 1);
    FUNCTION_REGISTER("move_wrap", F_MoveWrap, 3);
    FUNCTION_REGISTER("motion_set", F_MotionSet, 2);
    FUNCTION_REGISTER("motion_add", F_MotionAdd, 2);
    FUNCTION_REGISTER("distance_to_point", F_DistanceToPoint, 2);
    FUNCTION_REGISTER("distance_to_object", F_DistanceToObject, 1);
    FUNCTION_REGISTER("path_start", F_PathStart, 4);
    FUNCTION_REGISTER("path_end", F_PathEnd, 0);
    FUNCTION_REGISTER("mp_linear_step", F_MpLinearStep, 4);
    FUNCTION_REGISTER("mp_linear_path", F_MpLinearPath, 5);
    FUNCTION_REGISTER("mp_linear_step_object", F_MpLinearStepObject, 4);
    FUNCTION_REGISTER("mp_linear_path_object", F_MpLinearPathObject, 5);
    FUNCTION_REGISTER("mp_potential_settings", F_MpPotentialSettings, 4);
    FUNCTION_REGISTER("mp_potential_step", F_MpPotentialStep, 4);
    FUNCTION_REGISTER("mp_potential_path", F_MpPotentialPath, 6);
    FUNCTION_REGISTER("mp_potential_step_object", F_MpPotentialStepObject, 4);
    FUNCTION_REGISTER("mp_potential_path_object", F_MpPotentialPathObject, 6);
    FUNCTION_REGISTER("mp_grid_create", F_MpGridCreate, 6);
    FUNCTION_REGISTER("mp_grid_destroy", F_MpGridDestroy, 1);
    FUNCTION_REGISTER("mp_grid_clear_all", F_MpGridClearAll, 1);
    FUNCTION_REGISTER("mp_grid_clear_cell", F_MpGridClearCell, 3);
    FUNCTION_REGISTER("mp_grid_clear_rectangle", F_MpGridClearRectangle, 5);
    FUNCTION_REGISTER("mp_grid_add_cell", F_MpGridAddCell, 3);
    FUNCTION_REGISTER("mp_grid_get_cell", F_MpGridGetCell, 3);
    FUNCTION_REGISTER("mp_grid_add_rectangle", F_MpGridAddRectangle, 5);
    FUNCTION_REGISTER("mp_grid_add_instances", F_MpGridAddInstances, 3);
    FUNCTION_REGISTER("mp_grid_path", F_MpGridPath, 7);
    FUNCTION_REGISTER("mp_grid_draw", F_MpGridDraw, 1);
    // The thunk is built for two arguments because the body reads args[1], although the name is
    // registered with one.
    Function_Register(NameKey("mp_grid_to_ds_grid"), Function_PaddedThunk<F_MpGridToDsGrid, 2>, 1);
    FUNCTION_REGISTER("collision_point", F_CollisionPoint, 5);
    FUNCTION_REGISTER("collision_point_list", F_CollisionPointList, 7);
    FUNCTION_REGISTER("collision_rectangle", F_CollisionRectangle, 7);
    FUNCTION_REGISTER("collision_rectangle_list", F_CollisionRectangleList, 9);
    FUNCTION_REGISTER("collision_circle", F_CollisionCircle, 6);
    FUNCTION_REGISTER("collision_circle_list", F_CollisionCircleList, 8);
    FUNCTION_REGISTER("collision_ellipse", F_CollisionEllipse, 7);
    FUNCTION_REGISTER("collision_ellipse_list", F_CollisionEllipseList, 9);
    FUNCTION_REGISTER("collision_line", F_CollisionLine, 7);
    FUNCTION_REGISTER("collision_line_list", F_CollisionLineList, 9);
    FUNCTION_REGISTER("instance_find", F_InstanceFind, 2);
    FUNCTION_REGISTER("instance_exists", F_InstanceExists, 1);
    FUNCTION_REGISTER("instance_number", F_InstanceNumber, 1);
    FUNCTION_REGISTER("instance_position", F_InstancePosition, 3);
    FUNCTION_REGISTER("instance_position_list", F_InstancePositionList, 5);
    FUNCTION_REGISTER("instance_nearest", F_InstanceNearest, 3);
    FUNCTION_REGISTER("instance_furthest", F_InstanceFurthest, 3);
    FUNCTION_REGISTER("instance_place", F_InstancePlace, 3);
    FUNCTION_REGISTER("instance_place_list", F_InstancePlaceList, 5);
    // Registered only when newerModel is off. Otherwise scripts have the depth and layer forms,
    // and this name is not registered here.
    if (!g_GameInfo.newerModel) FUNCTION_REGISTER("instance_create", F_InstanceCreate, 3);
    FUNCTION_REGISTER("instance_create_depth", F_InstanceCreateDepth, 4);
    FUNCTION_REGISTER("instance_create_layer", F_InstanceCreateLayer, 4);
    FUNCTION_REGISTER("instance_copy", F_InstanceCopy, 1);
    FUNCTION_REGISTER("instance_change", F_InstanceChange, 2);
    FUNCTION_REGISTER_ANY("instance_destroy", F_InstanceDestroy);
    FUNCTION_REGISTER("position_empty", F_PositionEmpty, 2);
    FUNCTION_REGISTER("position_meeting", F_PositionMeeting, 3);
    FUNCTION_REGISTER("position_destroy", F_PositionDestroy, 2);
    FUNCTION_REGISTER("position_change", F_PositionChange, 4);
    FUNCTION_REGISTER("instance_id_get", F_InstanceIdGet, 1);
    FUNCTION_REGISTER("instance_deactivate_all", F_InstanceDeactivateAll, 1);
    FUNCTION_REGISTER("instance_deactivate_object", F_InstanceDeactivateObject, 1);
    FUNCTION_REGISTER("instance_deactivate_region", F_InstanceDeactivateRegion, 6);
    FUNCTION_REGISTER("instance_activate_all", F_InstanceActivateAll, 0);
    FUNCTION_REGISTER("instance_activate_object", F_InstanceActivateObject, 1);
    FUNCTION_REGISTER("instance_activate_region", F_InstanceActivateRegion, 5);
    FUNCTION_REGISTER("instance_deactivate_region_special", F_InstanceDeactivateRegionSpecial, 8);
    FUNCTION_REGISTER("room_goto", F_RoomGoto, 1);
    FUNCTION_REGISTER("room_goto_previous", F_RoomGotoPrevious, 0);
    FUNCTION_REGISTER("room_goto_next", F_RoomGotoNext, 0);
    FUNCTION_REGISTER("room_previous", F_RoomPrevious, 1);
    FUNCTION_REGISTER("room_next", F_RoomNext, 1);
    FUNCTION_REGISTER("room_restart", F_RoomRestart, 0);
    // Takes any argument count because the exit code is optional; without it g_ExitCode keeps its
    // present value.
    FUNCTION_REGISTER_ANY("game_end", F_GameEnd);
    FUNCTION_REGISTER("game_restart", F_GameRestart, 0);
    Function_Register(NameKey("game_load"), F_GameLoad, 1);
    Function_Register(NameKey("game_save"), F_GameSave, 1);
    Function_Register(NameKey("game_save_buffer"), F_GameSaveBuffer, 1);
    Function_Register(NameKey("game_load_buffer"), F_GameLoadBuffer, 1);
    FUNCTION_REGISTER("transition_define", F_TransitionDefine, 2);
    FUNCTION_REGISTER("transition_exists", F_TransitionExists, 1);
    FUNCTION_REGISTER("sleep", F_Sleep, 1);
    FUNCTION_REGISTER("point_in_rectangle", F_PointInRectangle, 6);
    FUNCTION_REGISTER("point_in_triangle", F_PointInTriangle, 8);
    FUNCTION_REGISTER("point_in_circle", F_PointInCircle, 5);
    FUNCTION_REGISTER("rectangle_in_rectangle", F_RectangleInRectangle, 8);
    FUNCTION_REGISTER("rectangle_in_triangle", F_RectangleInTriangle, 10);
    FUNCTION_REGISTER("rectangle_in_circle", F_RectangleInCircle, 7);
}
