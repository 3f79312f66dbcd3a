#include "Object/Object_Lists.h"

CollisionPair* g_CollisionPairs = nullptr;
int g_CollisionPairCount = 0;

const ObjectEventList* ObjectLists_Get(int, int) { return nullptr; }
void ObjectLists_Build() {}
void ObjectLists_Free() {}

CInstanceIterator::CInstanceIterator(int target, CInstance* self, CInstance*, bool includeDeactivated)
    : m_single(self), m_target(target), m_includeDeactivated(includeDeactivated)
{
}
CInstance* CInstanceIterator::Current() { return nullptr; }
void CInstanceIterator::Next() {}
