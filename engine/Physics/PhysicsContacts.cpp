// The contact stack: contacts copied during the step, then performed as
// collision events after it, last recorded first.
#include "Physics/Physics_Internal.h"

#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Object/Object_Event.h"

#include <algorithm>
#include <cstring>

void CPhysicsWorld::RecordContact(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    PhysicsWorldManifold m;
    m.pointCount = contact->GetManifold()->pointCount;
    m.normal = wm.normal;
    m.points[0] = wm.points[0];
    m.points[1] = wm.points[1];
    // The record of this pair, if any: found through the index rather than a
    // walk of the stack, which a pile of bodies makes thousands of records deep.
    const b2Fixture* low = std::min(a, b);
    const b2Fixture* high = std::max(a, b);
    // A new pair's record is the next on the stack.
    const int32_t found = contactIndex.FindOrInsert(low, high, contactCount);
    if (found >= 0) {
        PhysicsContactRecord& r = contacts[found];
        if (r.manifoldCount >= kPhysicsContactManifolds) {
            if (g_pDebugConsole != nullptr) g_pDebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        if (r.more < 0) {
            r.more = int32_t(contactOverflow.size());
            contactOverflow.resize(contactOverflow.size() + size_t(kPhysicsContactManifolds - 1));
        }
        contactOverflow[size_t(r.more + r.manifoldCount - 1)] = m;
        ++r.manifoldCount;
        return;
    }
    if (contactCount == contactCapacity) {
        // Doubled, so a pile's thousands of records are copied a few times, not once per ten.
        const int32_t capacity = std::max<int32_t>(16, contactCapacity * 2);
        auto* grown = new PhysicsContactRecord[size_t(capacity)];
        std::memcpy(static_cast<void*>(grown), contacts, sizeof(PhysicsContactRecord) * size_t(contactCount));
        delete[] contacts;
        contacts = grown;
        contactCapacity = capacity;
    }
    PhysicsContactRecord& r = contacts[contactCount++];
    r.manifoldCount = 1;
    r.more = -1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.first = m;
}

bool CPhysicsWorld::PopContact(PhysicsContactRecord& out)
{
    if (contactCount == 0) return false;
    out = contacts[--contactCount];
    // Nothing is recorded while the stack is emptied: the index goes at once.
    contactIndex.Clear();
    return true;
}

void CPhysicsWorld::DispatchContacts()
{
    PhysicsContactRecord record;
    // An event may end the room and its world: only when some world has ended
    // since the dispatch began is the list of live worlds searched for this one.
    const uint32_t ended = g_PhysicsWorldsEnded;
    const auto alive = [this, ended] { return g_PhysicsWorldsEnded == ended || Physics_WorldAlive(this); };
    // Every contact asks for two handlers, mostly of the same few pairs of objects.
    CollisionEventCache handlers;
    CollisionEventRun run;
    while (PopContact(record)) {
        if (record.fixtureA == nullptr || record.fixtureB == nullptr) continue;
        b2Body* ba = record.fixtureA->GetBody();
        b2Body* bb = record.fixtureB->GetBody();
        if (ba == nullptr || bb == nullptr) continue;
        CInstance* ia = Physics_BodyInstance(ba);
        CInstance* ib = Physics_BodyInstance(bb);
        currentContact = &record;
        if (ia != nullptr && ib != nullptr && !(ia->m_flags & INSTANCE_DESTROYED) &&
            !(ib->m_flags & INSTANCE_DESTROYED)) {
            // Each side's object is read as its event comes: the first may change either instance.
            const int objectB = ib->m_objectIndex;
            if (CEvent* ev = handlers.Find(ia->m_objectIndex, objectB)) {
                run.Perform(ia, ib, ev, objectB);
                if (!alive()) return;
            }
            const int objectA = ia->m_objectIndex;
            if (CEvent* ev = handlers.Find(ib->m_objectIndex, objectA)) {
                run.Perform(ib, ia, ev, objectA);
                if (!alive()) return;
            }
        }
        currentContact = nullptr;
    }
    contactOverflow.clear();
}

void CPhysicsWorld::ClearFixtureContacts(const b2Fixture* fixture)
{
    for (int32_t k = 0; k < contactCount; ++k) {
        if (contacts[k].fixtureA == fixture) contacts[k].fixtureA = nullptr;
        if (contacts[k].fixtureB == fixture) contacts[k].fixtureB = nullptr;
    }
    if (currentContact != nullptr) {
        auto* current = const_cast<PhysicsContactRecord*>(currentContact);
        if (current->fixtureA == fixture) current->fixtureA = nullptr;
        if (current->fixtureB == fixture) current->fixtureB = nullptr;
    }
}

namespace {

const PhysicsContactRecord* ContactFor(const CPhysicsWorld* w, CInstance* instance)
{
    const PhysicsContactRecord* r = w->currentContact;
    if (r == nullptr || r->fixtureA == nullptr || r->fixtureB == nullptr || instance == nullptr) return nullptr;
    auto* po = static_cast<CPhysicsObject*>(instance->PhysicsObject());
    if (po == nullptr || po->body == nullptr) return nullptr;
    if (r->fixtureA->GetBody() != po->body && r->fixtureB->GetBody() != po->body) return nullptr;
    return r;
}

const PhysicsWorldManifold* ManifoldOfPoint(const CPhysicsWorld* w, const PhysicsContactRecord* r, int32_t index,
                                            int& point)
{
    if (index < 0) return nullptr;
    int total = 0;
    for (int i = 0; i < r->manifoldCount; ++i) {
        const PhysicsWorldManifold& m = w->ContactManifold(*r, i);
        if (index < total + m.pointCount) {
            point = index - total;
            return &m;
        }
        total += m.pointCount;
    }
    return nullptr;
}

}  // namespace

int32_t CPhysicsWorld::GetContactPointCount(CInstance* instance) const
{
    const PhysicsContactRecord* r = ContactFor(this, instance);
    if (r == nullptr) return 0;
    int32_t n = 0;
    for (int i = 0; i < r->manifoldCount; ++i)
        n += ContactManifold(*r, i).pointCount;
    return n;
}

bool CPhysicsWorld::GetContactNormal(CInstance* instance, int32_t index, float& x, float& y) const
{
    const PhysicsContactRecord* r = ContactFor(this, instance);
    int point = 0;
    const PhysicsWorldManifold* m = r != nullptr ? ManifoldOfPoint(this, r, index, point) : nullptr;
    if (m == nullptr) return false;
    x = m->normal.x;
    y = m->normal.y;
    return true;
}

bool CPhysicsWorld::GetContactPoint(CInstance* instance, int32_t index, float& x, float& y) const
{
    const PhysicsContactRecord* r = ContactFor(this, instance);
    int point = 0;
    const PhysicsWorldManifold* m = r != nullptr ? ManifoldOfPoint(this, r, index, point) : nullptr;
    if (m == nullptr) return false;
    const float inv = 1.0f / scale;
    x = m->points[point].x * inv;
    y = m->points[point].y * inv;
    return true;
}
