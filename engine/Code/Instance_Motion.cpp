// Instance properties and motion: the setters that keep speed, direction and
// the two speed components consistent and mark the bounding box out of date,
// friction and gravity, and following a path.
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Sprite/Sprite_Main.h"

#include <cmath>

namespace {

// Keeps motion in two forms, direction with speed and hspeed with vspeed, and rederives one
// whenever the other changes. Setters of the first form go through ComputeComponents, setters of
// the second through ComputeDirectionSpeed; both end in MarkMoved, which leaves the box to be
// recomputed on demand. Angles are degrees counterclockwise with y pointing down, so upward motion
// has a negative vspeed. StartPath records an anchor and a position from 0 to 1, and UpdatePath
// advances that position and places the instance itself.
constexpr float kPi = 3.1415927f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// A value within 0.0001 of a whole number becomes that number (ties to even).
float Snap(float v)
{
    const float r = std::nearbyint(v);
    // Removes trigonometric residue: the cosine of 90 degrees is a tiny nonzero number in floats,
    // and without this a vertical mover would drift sideways.
    return std::fabs(v - r) < 0.0001f ? r : v;
}

void MarkMoved(CInstance* i)
{
    i->m_flags |= INSTANCE_BBOX_DIRTY;
    CollisionTree_MarkDirty(i);
}

}  // namespace

void CInstance::SetPosition(float x, float y)
{
    // A skeleton instance is marked even when it stays put, because its box depends on the pose as
    // well as the position.
    if (Skeleton() == nullptr && x == m_x && y == m_y) return;
    m_x = x;
    m_y = y;
    MarkMoved(this);
}

void CInstance::SetDirection(float direction)
{
    // fmod keeps the sign: 450 becomes 90, but -90 stays -90.
    m_direction = std::fmod(direction, 360.0f);
    ComputeComponents();
}

// A negative speed is kept and moves the instance against its direction. Setting 0 clears the
// components but leaves the direction for later.
void CInstance::SetSpeed(float speed)
{
    if (speed == m_speed) return;
    m_speed = speed;
    ComputeComponents();
}

// Stores the component exactly as given and rederives the rest, so the speed comes out
// non-negative. Stopping both components this way resets the direction to 0.
void CInstance::SetHSpeed(float hspeed)
{
    if (hspeed == m_hspeed) return;
    m_hspeed = hspeed;
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float vspeed)
{
    if (vspeed == m_vspeed) return;
    m_vspeed = vspeed;
    ComputeDirectionSpeed();
}

// Adds a vector to the current motion. Moving right at 3 and adding 4 at direction 90 gives
// components 3 and -4, hence speed 5 and a direction of about 53.13.
void CInstance::AddMotion(float direction, float speed)
{
    const float r = Radians(direction);
    m_hspeed += std::cos(r) * speed;
    m_vspeed -= std::sin(r) * speed;
    ComputeDirectionSpeed();
}

void CInstance::ComputeComponents()
{
    const float r = Radians(m_direction);
    m_hspeed = Snap(std::cos(r) * m_speed);
    m_vspeed = Snap(-(std::sin(r) * m_speed));
    MarkMoved(this);
}

void CInstance::ComputeDirectionSpeed()
{
    float direction;
    // Straight up, straight down and standing still get exact angles without going through atan2.
    if (m_hspeed == 0.0f) {
        direction = m_vspeed > 0.0f ? 270.0f : (m_vspeed < 0.0f ? 90.0f : 0.0f);
    } else {
        const float a = std::atan2(m_vspeed, m_hspeed) * 180.0f / kPi;
        // atan2 measures downward as positive, so the sign is flipped and the result brought into
        // 0..360: components (3,3) give 45 and become 315.
        direction = a <= 0.0f ? -a : 360.0f - a;
    }
    // Snapping can turn 359.99995 into 360, so the wrap to 0 has to come after it.
    m_direction = std::fmod(Snap(direction), 360.0f);
    m_speed = Snap(std::sqrt(m_hspeed * m_hspeed + m_vspeed * m_vspeed));
    MarkMoved(this);
}

void CInstance::SetSpriteIndex(int spriteIndex)
{
    if (spriteIndex == m_spriteIndex) return;
    m_spriteIndex = spriteIndex;
    const int32_t frames = Sprite_Exists(spriteIndex) ? Sprite_GetFrameCount(spriteIndex) : 0;
    // The fraction is ignored: with 4 frames, 3.9 is kept and 4.0 goes back to 0. A missing sprite
    // counts as 0 frames, which resets any index that is not negative.
    if (int64_t(m_imageIndex) >= frames) m_imageIndex = 0.0f;
    MarkMoved(this);
}

void CInstance::SetMaskIndex(int maskIndex)
{
    if (maskIndex == m_maskIndex) return;
    m_maskIndex = maskIndex;
    MarkMoved(this);
}

void CInstance::SetImageXScale(float scale)
{
    if (scale == m_imageXScale) return;
    m_imageXScale = scale;
    UpdateSimpleDraw();
    MarkMoved(this);
}

void CInstance::SetImageYScale(float scale)
{
    if (scale == m_imageYScale) return;
    m_imageYScale = scale;
    UpdateSimpleDraw();
    MarkMoved(this);
}

void CInstance::SetImageAngle(float angle)
{
    if (angle == m_imageAngle) return;
    // Stored without wrapping, so 360 is not 0 and ComputeBoundingBox takes its rotated branch.
    m_imageAngle = angle;
    UpdateSimpleDraw();
    MarkMoved(this);
}

// Skeleton sprites have no runtime here, so the stored index always holds.
float CInstance::GetImageIndex() { return m_imageIndex; }

int CInstance::GetImageNumber() { return Sprite_Exists(m_spriteIndex) ? Sprite_GetFrameCount(m_spriteIndex) : 0; }

void CInstance::ApplyFrictionGravity()
{
    // Without the rare record there is neither friction nor gravity.
    if (m_pRare == nullptr) return;
    const float friction = m_pRare->friction;
    if (friction != 0.0f && m_speed != 0.0f) {
        // Friction pulls the speed toward 0 from either sign: -3 with friction 1 becomes -2.
        // Negative friction speeds the instance up.
        const float s = m_speed > 0.0f ? m_speed - friction : m_speed + friction;
        // Friction that would carry the speed past 0 stops it instead: 0.5 less 2 gives 0, not
        // -1.5.
        if ((m_speed > 0.0f && s < 0.0f) || (m_speed < 0.0f && s > 0.0f)) {
            m_speed = 0.0f;
            ComputeComponents();
        } else if (s != m_speed) {
            m_speed = s;
            ComputeComponents();
        }
    }
    // Comes after friction because it adds to the components that friction has just updated.
    const float gravity = m_pRare->gravity;
    if (gravity != 0.0f) {
        const float r = Radians(m_pRare->gravityDirection);
        m_hspeed += std::cos(r) * gravity;
        m_vspeed -= std::sin(r) * gravity;
        ComputeDirectionSpeed();
    }
}

void CInstance::StartPath(int path, float speed, float scale, float orientation, bool relative, int endAction)
{
    PathTimelineState* pt = GetPathTimeline();
    pt->pathIndex = path;
    // A negative index just ends path following; the other path fields keep their values.
    if (path < 0) return;
    const CPath* p = Path_Get(path);
    // UpdatePath divides by the length, so an empty path is refused; the negated comparison also
    // catches NaN.
    if (p == nullptr || !(p->GetLength() > 0.0f)) {
        pt->pathIndex = -1;
        return;
    }
    pt->pathSpeed = speed;
    // Travelling backwards starts from the far end.
    pt->pathPosition = speed >= 0.0f ? 0.0f : 1.0f;
    pt->pathPositionPrevious = pt->pathPosition;
    pt->pathScale = scale;
    if (scale < 0.0f) {
        pt->pathIndex = -1;
        return;
    }
    pt->pathOrientation = orientation;
    pt->pathEndAction = endAction;
    if (relative) {
        pt->pathXStart = m_x;
        pt->pathYStart = m_y;
    } else {
        float x, y, s;
        p->GetPosition(pt->pathPosition, &x, &y, &s);
        SetPosition(x, y);
        // The anchor is the path's own start even when the instance begins at its end, since
        // UpdatePath measures offsets from position 0.
        p->GetPosition(0.0f, &pt->pathXStart, &pt->pathYStart, &s);
    }
}

// Returns true on a step that finishes at either end with a nonzero path speed, and false when
// there is no usable path.
bool CInstance::UpdatePath()
{
    PathTimelineState* pt = PathTimeline();
    if (pt == nullptr) return false;
    const CPath* path = Path_Get(pt->pathIndex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;

    const float theta = Radians(pt->pathOrientation);
    const float c = std::cos(theta), s = std::sin(theta);
    const float scale = pt->pathScale;
    float px, py, factor;
    path->GetPosition(pt->pathPosition, &px, &py, &factor);
    // A path scaled to nothing has no length to travel: the instance stays at
    // the start instead of dividing by zero into a position that is not a number.
    float advance = 0.0f;
    // Converts a distance into a fraction of the path. Speed 4 with factor 100, scale 1 and length
    // 200 advances 0.02; twice the scale halves that.
    if (scale != 0.0f) advance = pt->pathSpeed * factor / (scale * 100.0f) / path->GetLength();
    if (!std::isfinite(advance)) advance = 0.0f;
    float position = pt->pathPosition + advance;
    // Overshoot is dropped, not carried into the next lap: 0.99 + 0.02 becomes 1.
    position = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);

    bool reachedEnd = false;
    if (position >= 1.0f || position <= 0.0f) {
        reachedEnd = pt->pathSpeed != 0.0f;
        // The direction of travel matters here, so standing at 0 while moving forward is not an
        // arrival at the start.
        const bool atStart = position < 0.0f || (position == 0.0f && pt->pathSpeed < 0.0f);
        const bool atEnd = position > 1.0f || (position == 1.0f && pt->pathSpeed > 0.0f);
        switch (pt->pathEndAction) {
        case 0:
            if (atStart) {
                position = 0.0f;
                // Only later steps are stopped; this one still places the instance at the end
                // point.
                pt->pathIndex = -1;
            } else if (atEnd) {
                position = 1.0f;
                pt->pathIndex = -1;
            }
            break;
        case 1:
            if (atStart)
                position += 1.0f;
            else if (atEnd)
                position -= 1.0f;
            break;
        case 2: {
            float x0, y0, x1, y1, sp;
            path->GetPosition(0.0f, &x0, &y0, &sp);
            path->GetPosition(1.0f, &x1, &y1, &sp);
            const float dx = x1 - x0, dy = y1 - y0;
            // The offset from start to end, turned and scaled like the final position. Moving the
            // anchor by it lets the next lap begin where this one ended: a path from (0,0) to
            // (100,0) shifts the anchor by 100, so the jump from 1 to 0 does not show.
            const float e = (c * dx + s * dy) * scale;
            const float m = (c * dy - s * dx) * scale;
            if (atStart) {
                position += 1.0f;
                pt->pathXStart -= e;
                pt->pathYStart -= m;
            } else if (atEnd) {
                position -= 1.0f;
                pt->pathXStart += e;
                pt->pathYStart += m;
            }
            break;
        }
        case 3:
            if (atStart) {
                position = -position;
                // The sign is stored, so the following steps travel the other way.
                pt->pathSpeed = std::fabs(pt->pathSpeed);
            } else if (atEnd) {
                position = 2.0f - position;
                pt->pathSpeed = -std::fabs(pt->pathSpeed);
            }
            break;
        default:
            // Other end actions finish at the path's end, whichever end was reached.
            position = 1.0f;
            pt->pathIndex = -1;
            break;
        }
    }
    pt->pathPosition = position;

    float x0, y0, sp;
    path->GetPosition(0.0f, &x0, &y0, &sp);
    path->GetPosition(position, &px, &py, &sp);
    px -= x0;
    py -= y0;
    // The offset from the path's start is rotated by the orientation, scaled and added to the
    // anchor. At 90 degrees an offset of (10,0) becomes (0,-10).
    const float nx = (c * px + s * py) * scale + pt->pathXStart;
    const float ny = (c * py - s * px) * scale + pt->pathYStart;
    // The displacement is stored briefly as motion so that the direction faces along the path. It
    // needs the old position, so SetPosition comes last.
    if (nx - m_x != m_hspeed) {
        m_hspeed = nx - m_x;
        ComputeDirectionSpeed();
    }
    if (ny - m_y != m_vspeed) {
        m_vspeed = ny - m_y;
        ComputeDirectionSpeed();
    }
    // Clears the borrowed speed, so that it cannot carry the instance further; ComputeComponents
    // zeroes both components and keeps the direction.
    if (m_speed != 0.0f) {
        m_speed = 0.0f;
        ComputeComponents();
    }
    SetPosition(nx, ny);
    return reachedEnd;
}
