// Instance properties and motion until the motion and bounding-box module
// exists: each setter stores its value and marks the bounding box out of date;
// no motion value is derived from another, no box is computed yet, and the
// frame's motion step (friction, gravity and paths) moves nothing.
#include "Code/Instance.h"
#include "Collision/Collision_Pending.h"

namespace {
void MarkBoxStale(CInstance* i)
{
    i->m_flags |= INSTANCE_BBOX_DIRTY;
    CollisionTree_MarkDirty(i);
}
}  // namespace

void CInstance::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
    MarkBoxStale(this);
}

void CInstance::SetHSpeed(float hspeed) { m_hspeed = hspeed; }
void CInstance::SetVSpeed(float vspeed) { m_vspeed = vspeed; }
void CInstance::SetDirection(float direction) { m_direction = direction; }
void CInstance::SetSpeed(float speed) { m_speed = speed; }

void CInstance::SetSpriteIndex(int spriteIndex)
{
    m_spriteIndex = spriteIndex;
    MarkBoxStale(this);
}

void CInstance::SetImageXScale(float scale)
{
    m_imageXScale = scale;
    UpdateSimpleDraw();
    MarkBoxStale(this);
}

void CInstance::SetImageYScale(float scale)
{
    m_imageYScale = scale;
    UpdateSimpleDraw();
    MarkBoxStale(this);
}

void CInstance::SetImageAngle(float angle)
{
    m_imageAngle = angle;
    UpdateSimpleDraw();
    MarkBoxStale(this);
}

float CInstance::GetImageIndex() { return m_imageIndex; }
int CInstance::GetImageNumber() { return 0; }
void CInstance::ComputeBoundingBox() { m_flags &= ~INSTANCE_BBOX_DIRTY; }
// Until masks exist the collision shape is the bounding box.
bool CInstance::CollisionPoint(float x, float y, bool)
{
    if (m_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox();
    return m_bbox.left <= x && x <= m_bbox.right && m_bbox.top <= y && y <= m_bbox.bottom;
}

void CInstance::ApplyFrictionGravity() {}
bool CInstance::UpdatePath() { return false; }
