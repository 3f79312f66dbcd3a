// The instance's part of a saved game: every field through the buffer's typed
// access, then the instance variables in the value binary form.
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Object/Object_Main.h"

#include <cstdint>
#include <deque>
#include <iterator>

namespace {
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

// Every flag bit an instance has; a saved word with others set is damaged.
constexpr uint32_t kKnownFlags = 0xFFFF;
// Bits that say where the live instance is entered (a layer element, the
// collision tree): they belong to the live instance, never to a save.
constexpr uint32_t kLiveFlags = INSTANCE_ON_LAYER | INSTANCE_IN_TREE;

// A whole saved record, read before any of it is applied.
struct SavedInstance
{
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t objectIndex = 0;
    int32_t spriteIndex = 0;
    float image[6] = {};  // index, speed, x scale, y scale, angle, alpha
    uint32_t blend = 0;
    int32_t maskIndex = 0;
    float depth = 0.0f;
    float motion[13] = {};  // x, y, start, previous, direction, speed, friction, gravity, speeds
    int32_t bbox[4] = {};   // left, right, top, bottom
    int32_t persistent = 0;
    int32_t alarms[INSTANCE_ALARM_COUNT] = {};
    bool hasPathTimeline = false;
    PathTimelineState pathTimeline;
    int32_t layerId = 0;
    bool hasVariables = false;
    int32_t variableCount = 0;
    std::deque<RValue> variables;  // a deque: values never move while arrays name them as owners

    SavedInstance() = default;
    SavedInstance(const SavedInstance&) = delete;
    SavedInstance& operator=(const SavedInstance&) = delete;
    ~SavedInstance()
    {
        for (RValue& v : variables)
            RValue_Free(&v);
    }

    bool Read(IBuffer* buffer, bool withVariables);
};

bool SavedInstance::Read(IBuffer* buffer, bool withVariables)
{
    if (!ReadS32(buffer, &id) || !ReadU32(buffer, &flags) || !ReadS32(buffer, &objectIndex) ||
        !ReadS32(buffer, &spriteIndex))
        return false;
    for (float& f : image)
        if (!ReadF32(buffer, &f)) return false;
    if (!ReadU32(buffer, &blend) || !ReadS32(buffer, &maskIndex) || !ReadF32(buffer, &depth)) return false;
    for (float& f : motion)
        if (!ReadF32(buffer, &f)) return false;
    for (int32_t& edge : bbox)
        if (!ReadS32(buffer, &edge)) return false;
    if (!ReadS32(buffer, &persistent)) return false;
    for (int32_t& alarm : alarms)
        if (!ReadS32(buffer, &alarm)) return false;
    int32_t present = 0;
    if (!ReadS32(buffer, &present)) return false;
    hasPathTimeline = present != 0;
    if (hasPathTimeline) {
        PathTimelineState& p = pathTimeline;
        int32_t pathIndex = -1;
        bool ok = ReadS32(buffer, &pathIndex) && ReadF32(buffer, &p.pathPosition) &&
                  ReadF32(buffer, &p.pathPositionPrevious) && ReadF32(buffer, &p.pathSpeed) &&
                  ReadF32(buffer, &p.pathScale) && ReadF32(buffer, &p.pathOrientation) &&
                  ReadS32(buffer, &p.pathEndAction) && ReadF32(buffer, &p.pathXStart) &&
                  ReadF32(buffer, &p.pathYStart) && ReadS32(buffer, &p.timelineIndex) &&
                  ReadF32(buffer, &p.timelinePrevPosition) && ReadF32(buffer, &p.timelinePosition) &&
                  ReadF32(buffer, &p.timelineSpeed);
        if (!ok) return false;
        p.pathIndex = pathIndex;
        p.pathPosition = Clamp01(p.pathPosition);
        p.pathPositionPrevious = Clamp01(p.pathPositionPrevious);
    }
    if (!ReadS32(buffer, &layerId)) return false;
    hasVariables = withVariables;
    if (!withVariables) return true;
    if (!ReadS32(buffer, &variableCount) || variableCount < 0) return false;
    // Each value is read before the next cell is made: a count the data does
    // not back stops at the first value that is missing.
    for (int32_t i = 0; i < variableCount; ++i) {
        variables.emplace_back();
        RValue_InitUnset(&variables.back());
        if (!RValue_Deserialise(&variables.back(), buffer)) return false;
    }
    return true;
}
}  // namespace

bool CInstance::Serialise(IBuffer* buffer)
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

    for (float f : {m_x, m_y, m_xstart, m_ystart, m_xprevious, m_yprevious, m_direction, m_speed, Friction(),
                    GravityDirection(), Gravity(), float(m_hspeed), float(m_vspeed)})
        WriteF32(buffer, f);

    WriteS32(buffer, m_bbox.left);
    WriteS32(buffer, m_bbox.right);
    WriteS32(buffer, m_bbox.top);
    WriteS32(buffer, m_bbox.bottom);

    WriteS32(buffer, (m_flags & INSTANCE_PERSISTENT) ? 1 : 0);

    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k)
        WriteS32(buffer, GetAlarm(k));

    if (const PathTimelineState* p = PathTimeline()) {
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
    } else {
        WriteS32(buffer, 0);
    }

    WriteS32(buffer, m_layerId);

    if (m_slotCount != 0) {
        WriteS32(buffer, m_slotCount);
        // A variable never assigned is made here, Unset, and written as such.
        for (int i = 0; i < m_slotCount; ++i)
            if (!RValue_Serialise(GetSlotPtr(i), buffer)) return false;
    }
    return true;
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToObjectList)
{
    // The whole record is read and checked before any of it is applied: a
    // damaged or cut record leaves the instance as it was.
    SavedInstance saved;
    if (!saved.Read(buffer, m_slotCount != 0)) return false;

    const int objectIndex = saved.objectIndex == -1 ? 0 : saved.objectIndex;
    if (Object_Get(objectIndex) == nullptr) {
        Error_Runtime("Saved instance %d names object %d, which the game does not have", saved.id, saved.objectIndex);
        return false;
    }
    if ((saved.flags & ~kKnownFlags) != 0) {
        Error_Runtime("Saved instance %d has unknown flags 0x%x", saved.id, saved.flags);
        return false;
    }
    // Negative ids name self, other, all, noone and the like, never an instance.
    if (saved.id < 0) {
        Error_Runtime("Saved instance has the id %d, which no instance can have", saved.id);
        return false;
    }
    if (saved.hasVariables && saved.variableCount != g_InstanceVariableCount)
        g_pDebugConsole->Output("%s\n", INSTANCE_LOAD_MISMATCH_TEXT);

    // The id table follows the instance's id when it holds this instance.
    if (m_id != saved.id && InstanceIdTable_Find(m_id) == this) {
        InstanceIdTable_Delete(m_id);
        InstanceIdTable_Insert(saved.id, this);
    }
    m_id = saved.id;

    const bool deactivated = (saved.flags & INSTANCE_DEACTIVATED) != 0;
    // Binding to the object sets the visible, solid and persistent flags from the
    // object; the saved flags go on afterwards so what the game changed survives.
    SetObject(objectIndex, addToObjectList && !deactivated);
    const bool wasDeactivated = (m_flags & INSTANCE_DEACTIVATED) != 0;
    m_flags = (saved.flags & ~kLiveFlags & ~INSTANCE_DEACTIVATED) | (m_flags & kLiveFlags) |
              (wasDeactivated ? INSTANCE_DEACTIVATED : 0);
    // Through the setter, so the frame learns that the lists changed.
    SetDeactivated(deactivated);
    m_spriteIndex = saved.spriteIndex;

    m_imageIndex = saved.image[0];
    m_imageSpeed = saved.image[1];
    m_imageXScale = saved.image[2];
    m_imageYScale = saved.image[3];
    m_imageAngle = saved.image[4];
    m_imageAlpha = saved.image[5];
    m_imageBlend = saved.blend;
    m_maskIndex = saved.maskIndex;
    m_depth = saved.depth;

    // The speeds, gravity and friction keep the motion count as they are assigned.
    m_x = saved.motion[0];
    m_y = saved.motion[1];
    m_xstart = saved.motion[2];
    m_ystart = saved.motion[3];
    m_xprevious = saved.motion[4];
    m_yprevious = saved.motion[5];
    m_direction = saved.motion[6];
    m_speed = saved.motion[7];
    SetFriction(saved.motion[8]);
    SetGravityDirection(saved.motion[9]);
    SetGravity(saved.motion[10]);
    m_hspeed = saved.motion[11];
    m_vspeed = saved.motion[12];

    m_bbox.left = saved.bbox[0];
    m_bbox.right = saved.bbox[1];
    m_bbox.top = saved.bbox[2];
    m_bbox.bottom = saved.bbox[3];

    if (saved.persistent != 0)
        m_flags |= INSTANCE_PERSISTENT;
    else
        m_flags &= ~INSTANCE_PERSISTENT;

    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k)
        SetAlarm(k, saved.alarms[k]);

    if (saved.hasPathTimeline) {
        *GetPathTimeline() = saved.pathTimeline;
    } else {
        DropPathTimeline();
    }

    m_layerId = saved.layerId;

    for (size_t i = 0; i < saved.variables.size(); ++i)
        RValue_MoveInto(GetSlotPtr(int(i)), &saved.variables[i]);
    return true;
}
