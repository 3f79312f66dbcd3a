// Script objects, slots, member maps, the object table and the free lists.
#include "Code/Code_Object.h"

ObjectTableState g_ObjectTable;
KTObjectBase* g_pGlobal = nullptr;
int g_InstanceVariableCount = 0;
int g_GlobalVariableCount = 0;

KTMemberMap::KTMemberMap(int) : m_elements(nullptr), m_curSize(0), m_numUsed(0), m_curMask(0), m_growThreshold(0) {}
KTMemberMap::~KTMemberMap() {}
RValue* KTMemberMap::Find(int) const { return nullptr; }
void KTMemberMap::Insert(int, RValue*) {}
RValue* KTMemberMap::Remove(int) { return nullptr; }
RValue* KTMemberMap::NextEntry(int*, int*) const { return nullptr; }

KTObjectBase::KTObjectBase(int slotCount, uint32_t defaultKind)
    : m_slotCount(slotCount), m_slotCapacity(slotCount), m_defaultKind(defaultKind)
{
}
KTObjectBase::~KTObjectBase() {}
RValue* KTObjectBase::GetOrCreateSlot(int) { return nullptr; }
RValue* KTObjectBase::GetOrCreateSlotFast(int) { return nullptr; }
RValue* KTObjectBase::GetSlotPtr(int) { return nullptr; }
RValue* KTObjectBase::FindSlot(int) { return nullptr; }
