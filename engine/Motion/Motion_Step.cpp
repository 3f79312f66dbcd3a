// The step planners: linear and potential-field steps, and the paths built by
// simulating them. The planners that build paths put the instance back where
// it stood, whether they succeed or not.
#include "Code/Instance.h"
#include "Motion/Motion_Grid.h"
#include "Path/Path_Class.h"
#include "Run/Run_Command.h"

#include <algorithm>
#include <cmath>

namespace {

// Factor for turning degrees into radians and back; directions in this code are in degrees.
constexpr float kPi = 3.1415927f;

// Puts an instance's position and direction back when it leaves scope.
struct KeepPlace
{
    CInstance* self;
    float x, y, direction;
    explicit KeepPlace(CInstance* s) : self(s), x(s->m_x), y(s->m_y), direction(s->m_direction) {}
    ~KeepPlace()
    {
        self->SetPosition(x, y);
        self->SetDirection(direction);
    }
};

// Brings an angle into one turn. fmod keeps the sign of its first operand, so a negative rest gets
// 360 added: -30 gives 330, and 725 gives 5.
float Normalise(float a)
{
    float r = std::fmod(a, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r;
}

// Tries one candidate direction for Motion_PotentialStep. The instance turns and moves only when
// the turn is small enough and both tested places are free; on false it is left exactly as it was,
// so the caller can try the next candidate.
bool TryDirection(float direction, CInstance* self, float step, int obstacle, bool checkAll)
{
    float turn = std::fabs(Normalise(self->m_direction) - Normalise(direction));
    // Takes the shorter way round: from 350 to 10 the difference is 340, which becomes a turn of
    // 20.
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > Motion_Potential.maxTurn) return false;
    const float r = direction * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    // The farther place is tested first, so the instance turns off before it touches an obstacle.
    // With a lookAhead of 3 and a step of 4 it lies 12 away. y is subtracted because it grows
    // downward while directions run counterclockwise.
    const float ahead = Motion_Potential.lookAhead * step;
    if (!Motion_IsFree(self, self->m_x + c * ahead, self->m_y - s * ahead, obstacle, checkAll)) return false;
    const float nx = self->m_x + c * step, ny = self->m_y - s * step;
    if (!Motion_IsFree(self, nx, ny, obstacle, checkAll)) return false;
    self->SetDirection(direction);
    self->SetPosition(nx, ny);
    return true;
}

}  // namespace

// Direction in degrees from the first point to the second, counterclockwise with 0 to the right.
// atan2 sees y growing downward, so its sign is turned: dx 1, dy -1 gives -45 and returns 45,
// while dx 1, dy 1 returns 315. Two equal points give 0.
float Motion_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * 180.0f / kPi;
    return a <= 0.0f ? -a : 360.0f - a;
}

bool Motion_IsFree(CInstance* instance, float x, float y, int obstacle, bool checkAll)
{
    // checkAll matters only for -3, where it picks between the two place tests; with an object
    // index it is ignored.
    if (obstacle == -3) return checkAll ? Command_PlaceEmpty(instance, x, y, -3) : Command_PlaceFree(instance, x, y);
    return !Command_PlaceMeeting(instance, obstacle, x, y);
}

void Motion_PotentialSettings(float maxTurn, float increment, float lookAhead, bool onTheSpot)
{
    Motion_Potential.maxTurn = std::max(maxTurn, 1.0f);
    // The lower limit of 1 also keeps the search loop in Motion_PotentialStep advancing.
    Motion_Potential.increment = std::max(increment, 1.0f);
    Motion_Potential.lookAhead = std::max(lookAhead, 1.0f);
    Motion_Potential.onTheSpot = onTheSpot;
}

// Returns whether the goal is within one step, not whether the instance moved: with a blocked goal
// in reach it stays put and still gets true. Going from (0, 0) to (30, 40) with step 10, the
// distance is 50 and the target is (6, 8).
bool Motion_LinearStep(CInstance* self, float xg, float yg, float step, int obstacle, bool checkAll)
{
    if (self == nullptr) return false;
    if (self->m_x == xg && self->m_y == yg) return true;
    const float dx = xg - self->m_x, dy = yg - self->m_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    float tx = xg, ty = yg;
    bool arrived = true;
    if (step < d) {
        tx = self->m_x + dx / d * step;
        ty = self->m_y + dy / d * step;
        arrived = false;
    }
    if (Motion_IsFree(self, tx, ty, obstacle, checkAll)) {
        // The direction is worked out from the old position, so it has to be set before the move.
        self->SetDirection(Motion_PointDirection(self->m_x, self->m_y, tx, ty));
        self->SetPosition(tx, ty);
    }
    return arrived;
}

bool Motion_LinearPath(CInstance* self, CPath* path, float xg, float yg, float step, int obstacle, bool checkAll)
{
    if (self == nullptr || path == nullptr || step <= 0.0f) return false;
    KeepPlace keep(self);
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    for (;;) {
        path->AddPoint(self->m_x, self->m_y, 100.0f);
        const float x = self->m_x, y = self->m_y;
        if (Motion_LinearStep(self, xg, yg, step, obstacle, checkAll)) break;
        // A step that changed nothing met an obstacle and would do the same again, so the loop
        // ends here instead of running forever. The points gathered so far stay in the path.
        if (self->m_x == x && self->m_y == y) return false;
    }
    path->AddPoint(xg, yg, 100.0f);
    return true;
}

bool Motion_PotentialStep(CInstance* self, float xg, float yg, float step, int obstacle, bool checkAll)
{
    if (self == nullptr) return false;
    if (self->m_x == xg && self->m_y == yg) return true;
    const float dx = xg - self->m_x, dy = yg - self->m_y;
    // In reach of the goal, the turn limit and the look-ahead no longer count. The result is true
    // even when the goal is blocked.
    if (step >= std::sqrt(dx * dx + dy * dy)) {
        if (Motion_IsFree(self, xg, yg, obstacle, checkAll)) {
            self->SetDirection(Motion_PointDirection(self->m_x, self->m_y, xg, yg));
            self->SetPosition(xg, yg);
        }
        return true;
    }
    const float d = Motion_PointDirection(self->m_x, self->m_y, xg, yg);
    const float increment = std::max(Motion_Potential.increment, 1.0f);
    // Candidates fan out from the direct line: with a goal direction of 90 and an increment of 10
    // they are 90, 80, 100, 70, 110 and so on. The first one that can be taken wins.
    for (float e = 0.0f; e < 180.0f; e += increment) {
        if (TryDirection(d - e, self, step, obstacle, checkAll)) return false;
        if (TryDirection(d + e, self, step, obstacle, checkAll)) return false;
    }
    // With no way out, turning on the spot brings other directions within maxTurn for the next
    // call.
    if (Motion_Potential.onTheSpot) self->SetDirection(self->m_direction + Motion_Potential.maxTurn);
    return false;
}

bool Motion_PotentialPath(CInstance* self, CPath* path, float xg, float yg, float step, float factor, int obstacle,
                          bool checkAll)
{
    if (self == nullptr || path == nullptr || factor < 1.0f || step <= 0.0f) return false;
    KeepPlace keep(self);
    const float dx = xg - self->m_x, dy = yg - self->m_y;
    // The longest path allowed: a goal 100 away with a factor of 4 gives up beyond 400.
    const float limit = std::sqrt(dx * dx + dy * dy) * factor;
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(self->m_x, self->m_y, 100.0f);
    float previous = path->GetLength();
    int stalled = 0;
    for (;;) {
        if (Motion_PotentialStep(self, xg, yg, step, obstacle, checkAll)) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        path->AddPoint(self->m_x, self->m_y, 100.0f);
        const float length = path->GetLength();
        if (length > limit) return false;
        if (length == previous) {
            // An unchanged length means the instance stood still, perhaps turning. That is allowed
            // 100 times in a row, enough for full turns at the default of 30 degrees; the next one
            // ends the search.
            if (++stalled > 100) return false;
        } else {
            stalled = 0;
        }
        previous = length;
    }
}
