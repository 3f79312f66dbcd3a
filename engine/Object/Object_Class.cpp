#include "Object/Object_Class.h"

#include <cstdlib>
#include <cstring>

#include "Object/Object_Event.h"
#include "Object/Object_Main.h"

void ObjectInstanceList::Append(CInstance* instance)
{
    auto* node = new ObjectInstanceNode;
    node->instance = instance;
    node->previous = last;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
}

bool ObjectInstanceList::Remove(CInstance* instance)
{
    for (ObjectInstanceNode* node = first; node != nullptr; node = node->next) {
        if (node->instance != instance)
            continue;
        if (node->previous != nullptr)
            node->previous->next = node->next;
        else
            first = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        else
            last = node->previous;
        delete node;
        --count;
        return true;
    }
    return false;
}

void ObjectInstanceList::Clear()
{
    ObjectInstanceNode* node = first;
    while (node != nullptr) {
        ObjectInstanceNode* next = node->next;
        delete node;
        node = next;
    }
    first = last = nullptr;
    count = 0;
}

CObject::CObject(int index) : m_index(index)
{
    m_events.reserve(8);
    m_children.reserve(4);
    Reset();
}

CObject::~CObject()
{
    Reset();
    delete[] m_physicsPoints;
}

void CObject::Reset()
{
    m_spriteIndex = -1;
    m_flags = kObjVisible | kObjCollisions;
    m_depth = 0;
    m_parentIndex = -1;
    m_parent = nullptr;
    m_maskIndex = -1;
    free(m_name);
    m_name = nullptr;
    m_instances.Clear();
    m_allInstances.Clear();
    // Own handlers belong to this object; inherited entries point at ancestors' records.
    for (auto& [key, ev] : m_events)
        if (ev != nullptr && ev->m_owner == m_index)
            delete ev;
    m_events.clear();
}

CEvent* CObject::FindEvent(int type, int subtype) const
{
    auto it = m_events.find(Event_Key(type, subtype));
    return it == m_events.end() ? nullptr : it->second;
}

CEvent* CObject::FindOwnEvent(int type, int subtype) const
{
    CEvent* ev = FindEvent(type, subtype);
    return (ev != nullptr && ev->m_owner == m_index) ? ev : nullptr;
}

void CObject::DropInherited()
{
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (it->second == nullptr || it->second->m_owner != m_index)
            it = m_events.erase(it);
        else
            ++it;
    }
}

bool CObject::IsDescendantOf(int index) const
{
    // Bounded by the object count so that a damaged parent chain cannot loop.
    int guard = Object_Count() + 1;
    int p = m_parentIndex;
    while (p >= 0 && guard-- > 0) {
        if (p == index)
            return true;
        CObject* parent = Object_Get(p);
        if (parent == nullptr)
            return false;
        p = parent->m_parentIndex;
    }
    return false;
}

void CObject::MarkInCollisionTree()
{
    m_flags |= kObjInCollisionTree;
    for (auto& [childIndex, child] : m_children)
        if (child != nullptr && (child->m_flags & (kObjCollisionPair | kObjInCollisionTree)) == 0)
            child->MarkInCollisionTree();
}

void CObject::AddInstance(CInstance* instance)
{
    m_instances.Append(instance);
    int guard = Object_Count() + 1;
    for (CObject* o = this; o != nullptr && guard-- > 0; o = o->m_parent)
        o->m_allInstances.Append(instance);
}

void CObject::RemoveInstance(CInstance* instance)
{
    m_instances.Remove(instance);
    int guard = Object_Count() + 1;
    for (CObject* o = this; o != nullptr && guard-- > 0; o = o->m_parent)
        o->m_allInstances.Remove(instance);
}

void CObject::SetName(const char* name)
{
    free(m_name);
    m_name = (name != nullptr && name[0] != '\0') ? strdup(name) : nullptr;
}

void CObject::TakeName(char* name)
{
    free(m_name);
    m_name = name;
}
