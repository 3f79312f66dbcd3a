// The instance's part of a saved game: every field through the buffer's typed
// access, then the instance variables in the value binary form.
#include <cstdint>

#include "Buffer/Buffer_Pending.h"
#include "Code/Code_Conversion.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/Console.h"

namespace
{
void WriteS32(IBuffer* buffer, int32_t n) { IBuffer_WriteInt32(buffer, n); }
void WriteU32(IBuffer* buffer, uint32_t n) { IBuffer_WriteNumber(buffer, eBuffer_U32, double(n)); }
void WriteF32(IBuffer* buffer, float f) { IBuffer_WriteNumber(buffer, eBuffer_F32, double(f)); }

bool ReadS32(IBuffer* buffer, int32_t* n) { return IBuffer_ReadInt32(buffer, n); }

bool ReadU32(IBuffer* buffer, uint32_t* n)
{
    int64_t x = 0;
    if (!IBuffer_ReadInt64(buffer, eBuffer_U32, &x)) return false;
    *n = uint32_t(x);
    return true;
}

bool ReadF32(IBuffer* buffer, float* f)
{
    double d = 0.0;
    if (!IBuffer_ReadNumber(buffer, eBuffer_F32, &d)) return false;
    *f = float(d);
    return true;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

void CInstance::Serialise(IBuffer* buffer)
{
    if (m_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox();

    WriteS32(buffer, m_id);
    WriteU32(buffer, m_flags);
    WriteS32(buffer, m_objectIndex);
    WriteS32(buffer, m_spriteIndex);

    for (float f : {m_imageIndex, m_imageSpeed, m_imageXScale, m_imageYScale, m_imageAngle, m_imageAlpha})
        WriteF32(buffer, f);
    WriteU32(buffer, m_imageBlend);

    WriteS32(buffer, m_maskIndex);
    WriteF32(buffer, m_depth);

    for (float f : {m_x, m_y, m_xstart, m_ystart, m_xprevious, m_yprevious, m_direction, m_speed, m_friction,
                    m_gravityDirection, m_gravity, m_hspeed, m_vspeed})
        WriteF32(buffer, f);

    WriteS32(buffer, m_bbox.left);
    WriteS32(buffer, m_bbox.right);
    WriteS32(buffer, m_bbox.top);
    WriteS32(buffer, m_bbox.bottom);

    WriteS32(buffer, (m_flags & INSTANCE_PERSISTENT) ? 1 : 0);

    for (int alarm : m_alarms) WriteS32(buffer, alarm);

    if (const PathTimelineState* p = m_pPathTimeline)
    {
        WriteS32(buffer, 1);
        WriteS32(buffer, p->pathIndex);
        WriteF32(buffer, p->pathPosition);
        WriteF32(buffer, p->pathPositionPrevious);
        WriteF32(buffer, p->pathSpeed);
        WriteF32(buffer, p->pathScale);
        WriteF32(buffer, p->pathOrientation);
        WriteS32(buffer, p->pathEndAction);
        WriteF32(buffer, p->pathXStart);
        WriteF32(buffer, p->pathYStart);
        WriteS32(buffer, p->timelineIndex);
        WriteF32(buffer, p->timelinePrevPosition);
        WriteF32(buffer, p->timelinePosition);
        WriteF32(buffer, p->timelineSpeed);
    }
    else
    {
        WriteS32(buffer, 0);
    }

    WriteS32(buffer, m_layerId);

    if (m_slotCount != 0)
    {
        WriteS32(buffer, m_slotCount);
        // A variable never assigned is made here, Unset, and written as such.
        for (int i = 0; i < m_slotCount; ++i) RValue_Serialise(GetSlotPtr(i), buffer);
    }
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToObjectList)
{
    int32_t id = 0;
    if (!ReadS32(buffer, &id)) return false;
    m_id = id;

    uint32_t flags = 0;
    int32_t objectIndex = 0;
    int32_t spriteIndex = 0;
    if (!ReadU32(buffer, &flags) || !ReadS32(buffer, &objectIndex) || !ReadS32(buffer, &spriteIndex)) return false;
    // Binding to the object sets the visible, solid and persistent flags from the
    // object; the saved flags go on afterwards so what the game changed survives.
    // The layer binding belongs to the live instance, not to the save.
    SetObject(objectIndex, addToObjectList && !(flags & INSTANCE_DEACTIVATED));
    m_flags = (flags & ~INSTANCE_ON_LAYER) | (m_flags & INSTANCE_ON_LAYER);
    m_framesAtLastRead = -1.0f;
    m_spriteIndex = spriteIndex;

    for (float* f : {&m_imageIndex, &m_imageSpeed, &m_imageXScale, &m_imageYScale, &m_imageAngle, &m_imageAlpha})
        if (!ReadF32(buffer, f)) return false;
    if (!ReadU32(buffer, &m_imageBlend)) return false;

    if (!ReadS32(buffer, &m_maskIndex) || !ReadF32(buffer, &m_depth)) return false;

    for (float* f : {&m_x, &m_y, &m_xstart, &m_ystart, &m_xprevious, &m_yprevious, &m_direction, &m_speed,
                     &m_friction, &m_gravityDirection, &m_gravity, &m_hspeed, &m_vspeed})
        if (!ReadF32(buffer, f)) return false;

    for (int* edge : {&m_bbox.left, &m_bbox.right, &m_bbox.top, &m_bbox.bottom})
        if (!ReadS32(buffer, edge)) return false;

    int32_t persistent = 0;
    if (!ReadS32(buffer, &persistent)) return false;
    if (persistent != 0)
        m_flags |= INSTANCE_PERSISTENT;
    else
        m_flags &= ~INSTANCE_PERSISTENT;

    for (int& alarm : m_alarms)
        if (!ReadS32(buffer, &alarm)) return false;

    int32_t hasPathTimeline = 0;
    if (!ReadS32(buffer, &hasPathTimeline)) return false;
    if (hasPathTimeline != 0)
    {
        PathTimelineState* p = GetPathTimeline();
        bool ok = ReadS32(buffer, &p->pathIndex) && ReadF32(buffer, &p->pathPosition) &&
                  ReadF32(buffer, &p->pathPositionPrevious) && ReadF32(buffer, &p->pathSpeed) &&
                  ReadF32(buffer, &p->pathScale) && ReadF32(buffer, &p->pathOrientation) &&
                  ReadS32(buffer, &p->pathEndAction) && ReadF32(buffer, &p->pathXStart) &&
                  ReadF32(buffer, &p->pathYStart) && ReadS32(buffer, &p->timelineIndex) &&
                  ReadF32(buffer, &p->timelinePrevPosition) && ReadF32(buffer, &p->timelinePosition) &&
                  ReadF32(buffer, &p->timelineSpeed);
        p->pathPosition = Clamp01(p->pathPosition);
        p->pathPositionPrevious = Clamp01(p->pathPositionPrevious);
        if (!ok) return false;
    }
    else
    {
        delete m_pPathTimeline;
        m_pPathTimeline = nullptr;
    }

    if (!ReadS32(buffer, &m_layerId)) return false;

    if (m_slotCount != 0)
    {
        int32_t count = 0;
        if (!ReadS32(buffer, &count)) return false;
        if (count != g_InstanceVariableCount) g_pDebugConsole->Output("%s\n", INSTANCE_LOAD_MISMATCH_TEXT);
        if (count < 0) return false;
        // Each value is read into its cell before the next cell is made: a count
        // the data does not back stops at the first value that is missing.
        for (int32_t i = 0; i < count; ++i)
            if (!RValue_Deserialise(GetSlotPtr(i), buffer)) return false;
    }
    return true;
}
