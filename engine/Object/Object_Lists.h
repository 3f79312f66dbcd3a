// Per-event lists of objects, the colliding object pairs, and the iterator over
// the instances a target names.
#pragma once

#include <cstdint>

class CInstance;
class CObject;
struct ObjectInstanceNode;

struct ObjectEventList
{
    int capacity = 0;
    int* objects = nullptr;
    int count = 0;
    bool inBlock = false;  // objects lies in one of the blocks the lists share (not freed on its own)
};

constexpr int kObjectListTypes = 15;
constexpr int kObjectListSubtypes = 256;

// The list of objects that have (type, subtype), own or inherited; null outside the table.
const ObjectEventList* ObjectLists_Get(int type, int subtype);
void ObjectLists_Build();
void ObjectLists_Free();

struct CollisionPair
{
    int i;
    int j;
    CObject* objectI;
    CObject* objectJ;
    uint8_t flag;
};
extern CollisionPair* g_CollisionPairs;
extern int g_CollisionPairCount;

class CInstanceIterator
{
public:
    CInstanceIterator(int target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* Current();
    void Next();

private:
    ObjectInstanceNode* m_node = nullptr;
    CInstance* m_roomCursor = nullptr;
    CInstance* m_scanCursor = nullptr;
    CObject* m_object = nullptr;
    CInstance* m_single = nullptr;
    int m_target = 0;
    int m_stage = 0;
    int m_index = 0;
    bool m_includeDeactivated = false;
    bool m_scanStarted = false;
};
