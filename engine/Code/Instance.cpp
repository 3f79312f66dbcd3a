// Instances: construction, object binding, the id table, the depth list.
#include "Code/Instance.h"

InstancePendingList g_InstanceChangeDepth;
InstancePendingList g_InstanceChangeObject;
InstancePendingList g_InstanceActivateDeactive;
bool g_InstanceListChanged = false;
bool g_InstanceActiveListChanged = false;
uint64_t g_CollisionPassCounter = 0;
int64_t g_StepStamp = 0;

CInstance::CInstance(float x, float y, int id, int objectIndex, bool)
    : KTObjectBase(g_InstanceVariableCount, KTOBJECT_KIND_UNSET)
{
    m_kind = OBJECT_KIND_INSTANCE;
    m_id = id;
    m_objectIndex = objectIndex < 0 ? 0 : objectIndex;
    m_x = m_xstart = m_xprevious = x;
    m_y = m_ystart = m_yprevious = y;
    for (int& a : m_alarms) a = -1;
}
CInstance::~CInstance() {}
