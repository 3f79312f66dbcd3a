// The collision tree, its refresh and event lists, and the collision-event pass.
#include "Collision/Collision_Tree.h"

#include "Code/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Main.h"

#include <memory>
#include <vector>

// Finds instances that collide and runs their collision events, through an R-tree when the option
// or the newer model asks for it, and otherwise by walking the instance lists of each pair of
// objects. A moved instance is linked into a refresh list, an event list or both. The tree pass
// flushes the first, searches the tree around each instance of the second and gathers candidate
// pairs; events run after the searches, because they may move instances and so change the tree.
// INSTANCE_IN_TREE tells the update code whether an old entry has to come out first.
CollisionStats Collision_Stats;

namespace {

// An instance has one link for each list. The argument of CollisionLinks and FindCollisionLinks
// picks it: true for the refresh list, false for the event list.
struct CollisionTreeState
{
    std::unique_ptr<RTree> tree;
    // Heads of the two intrusive lists (circular; a linked instance's link
    // points back at its instance through `list`).
    CInstanceLink refreshHead;
    CInstanceLink eventHead;
    // Set by a query on target -3; cleared by a rebuild that clears the object marks and by
    // Collision_Reset.
    bool keepAll = false;
    // Stamped on an instance once its search is done, so a later search in the same pass skips it.
    // In pass 7, A finds B and is stamped 7; when B's search finds A, the pair is not recorded
    // again.
    int passNumber = 0;
    std::vector<std::pair<CInstance*, CInstance*>> pairs;
};
CollisionTreeState s;

// The ceiling for one block, not the first allocation: RTree starts with 8 nodes and doubles up to
// this.
constexpr int kNodesPerBlock = 1024;

// Makes the tree on first use, so an insertion after CollisionTree_Delete starts an empty one. The
// reference is dead once the tree is deleted, reset or rebuilt.
RTree& Tree()
{
    if (!s.tree) s.tree = std::make_unique<RTree>(kNodesPerBlock);
    return *s.tree;
}

// An instance's links live in its rare record: null when it has none.
void Unlink(CInstanceLink* link)
{
    if (link == nullptr || !link->IsLinked()) return;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = link;
    link->list = nullptr;
}

// Unlinking first keeps an instance in a list at most once: marking A, B, then A again leaves A, B
// with A in front.
void PushFront(CInstanceLink& head, CInstanceLink& link, CInstance* instance)
{
    Unlink(&link);
    link.next = head.next;
    link.prev = &head;
    head.next->prev = &link;
    head.next = &link;
    link.list = instance;
}

// Null when the list is empty. Loops that drain a list through this must unlink the instance in
// each round, or they get the same one again.
CInstance* Front(CInstanceLink& head)
{
    return head.next != &head ? static_cast<CInstance*>(head.next->list) : nullptr;
}

bool Inactive(const CInstance* i) { return (i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0; }

// An object without kObjCollisions keeps its instances out whatever else is set. With it, one
// further reason is enough: the all-objects mark, a mark on the object, or a solid instance.
bool BelongsInTree(const CInstance* i)
{
    if (Inactive(i) || i->m_pObject == nullptr) return false;
    const int flags = i->m_pObject->m_flags;
    if ((flags & kObjCollisions) == 0) return false;
    return s.keepAll || (flags & (kObjCollisionPair | kObjInCollisionTree)) != 0 || (i->m_flags & INSTANCE_SOLID);
}

// A box may have its edges swapped: left 20 and right 5 become minX 5 and maxX 20. The overlap
// test relies on min not exceeding max.
RTreeRect Normalise(const InstanceBBox& b)
{
    return RTreeRect{std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
                     std::max(b.top, b.bottom)};
}

// Removes an entry; a box that changed since the insertion is found by searching the whole tree.
void RemoveEntry(CInstance* i, const RTreeRect& rect)
{
    RTree& tree = Tree();
    // Remove answers true when it found nothing, so the second call runs only after a miss. The
    // root's cover overlaps each branch, which leaves no leaf out of that search.
    if (tree.Remove(rect, i)) tree.Remove(tree.RootCover(), i);
}

// Enters an instance a query needs: its box brought up to date without the
// refresh rules, then inserted.
void Enter(CInstance* i)
{
    if (i->m_flags & INSTANCE_BBOX_DIRTY) i->ComputeBoundingBox(false);
    // Insert does not look for duplicates, so callers must first check that INSTANCE_IN_TREE is
    // clear.
    Tree().Insert(Normalise(i->m_bbox), i);
    i->m_flags |= INSTANCE_IN_TREE;
}

bool PairCallback(CInstance* found, void* user)
{
    auto* query = static_cast<CInstance*>(user);
    ++Collision_Stats.candidates;
    if (found == query || found->m_collisionPassWord == s.passNumber) return true;
    CObject* q = query->m_pObject;
    CObject* f = found->m_pObject;
    if (q == nullptr || f == nullptr) return true;
    // One side with a collision event for the other's object is enough. The pair is only noted
    // here, as running events now could change the tree under the search.
    if (q->FindEvent(ev_collision, found->m_objectIndex) || f->FindEvent(ev_collision, query->m_objectIndex))
        s.pairs.emplace_back(query, found);
    return true;
}

void MoveBack(CInstance* i)
{
    i->SetPosition(i->m_xprevious, i->m_yprevious);
    // The path goes back too; otherwise UpdatePath in Resolve would advance from the later
    // position and the instance would skip part of its path.
    if (i->PathTimeline() != nullptr) i->PathTimeline()->pathPosition = i->PathTimeline()->pathPositionPrevious;
}

// Steps 3 to 5 of a colliding pair: solid instances go back, both get the
// event, and solid ones move on and go back again when they still collide.
void Resolve(CInstance* a, CInstance* b)
{
    // Example without a path: a has x 100, xprevious 96 and hspeed 4 against a solid b. It goes
    // back to 96 and the events run. If they set hspeed to 0 it stays at 96; if not, it moves to
    // 100 and, when it still collides, returns to 96.
    const bool solid = ((a->m_flags | b->m_flags) & INSTANCE_SOLID) != 0;
    if (solid) {
        MoveBack(a);
        MoveBack(b);
    }
    PerformEventInstance(a, b, ev_collision, b->m_objectIndex);
    PerformEventInstance(b, a, ev_collision, a->m_objectIndex);
    if (!solid) return;
    a->UpdatePath();
    b->UpdatePath();
    a->SetPosition(a->m_x + a->m_hspeed, a->m_y + a->m_vspeed);
    b->SetPosition(b->m_x + b->m_hspeed, b->m_y + b->m_vspeed);
    if (a->Collision(b, true)) {
        MoveBack(a);
        MoveBack(b);
    }
}

void HandlePair(CInstance* a, CInstance* b)
{
    // The tree compared boxes only, and events of earlier pairs may have moved or deactivated
    // either instance, so the pair is tested afresh.
    if (!a->Collision(b, true) || ((a->m_flags | b->m_flags) & INSTANCE_DEACTIVATED)) return;
    ++Collision_Stats.pairs;
    // Queues b for the next pass, so a lasting overlap is tested again even if b stays still.
    // Doing it before the events lets a CollisionTree_RemoveInstance call made during them unlink
    // b again.
    CollisionTree_QueueForEvents(b);
    Resolve(a, b);
}

void TreePass()
{
    s.pairs.clear();
    std::vector<CInstance*> keep;
    if (s.tree) {
        CollisionTree_FlushDirty();
        while (CInstance* i = Front(s.eventHead)) {
            if (Inactive(i)) {
                Unlink(i->FindCollisionLinks(false));
                continue;
            }
            s.tree->Search(Normalise(i->m_bbox), nullptr, PairCallback, i);
            Unlink(i->FindCollisionLinks(false));
            // A precise instance with several frames may start to collide by
            // animating alone, so it is tested again next frame.
            const CSprite* sprite = Sprite_Get(i->MaskSpriteIndex());
            if ((i->m_flags & INSTANCE_PRECISE) && sprite != nullptr && sprite->m_frameCount > 1) keep.push_back(i);
            i->m_collisionPassWord = s.passNumber;
        }
    }
    // The stamps set above stop matching from here on, so the next pass can pair these instances
    // again.
    ++s.passNumber;
    // Without a tree the loop above did not run; this drops what was queued, so it does not pile
    // up. The kept instances are linked again only afterwards, as linking them inside a draining
    // loop would keep it from ending.
    while (CInstance* i = Front(s.eventHead))
        Unlink(i->FindCollisionLinks(false));
    for (CInstance* i : keep)
        PushFront(s.eventHead, i->CollisionLinks(false), i);
    // Events may queue more pairs' instances but never add to this buffer.
    const std::vector<std::pair<CInstance*, CInstance*>> pairs = std::move(s.pairs);
    s.pairs.clear();
    for (const auto& [a, b] : pairs)
        HandlePair(a, b);
}

void ListPass()
{
    for (int k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& pair = g_CollisionPairs[k];
        if (!pair.flag) continue;
        CObject* oi = Object_Get(pair.i);
        CObject* oj = Object_Get(pair.j);
        if (oi == nullptr || oj == nullptr || oi->AllInstances().first == nullptr) continue;
        // Instances made during the pass have a later stamp and wait for the next one.
        const uint64_t stamp = Instance_State.collisionPassCounter++;
        for (ObjectInstanceNode* na = oi->AllInstances().first; na != nullptr; na = na->next) {
            CInstance* a = na->instance;
            if (a == nullptr || Inactive(a) || a->m_collisionStamp > stamp) continue;
            for (ObjectInstanceNode* nb = oj->AllInstances().first; nb != nullptr; nb = nb->next) {
                CInstance* b = nb->instance;
                // a is checked again for each b, because the events of the previous b may have
                // destroyed or deactivated it.
                if (b == nullptr || Inactive(b) || b->m_collisionStamp > stamp || Inactive(a)) continue;
                if (a->Collision(b, true)) {
                    ++Collision_Stats.pairs;
                    Resolve(a, b);
                }
            }
        }
    }
}

}  // namespace

bool CollisionTree_Enabled() { return g_GameInfo.newerModel || Options_Get(OPT_COLLISION_TREE); }

RTree* CollisionTree_Get() { return s.tree.get(); }

RTreeRect CollisionTree_RectOf(const CInstance* instance) { return Normalise(instance->m_bbox); }

bool CollisionTree_KeepsAllInstances() { return s.keepAll; }

// Computes no box, so several moves between two flushes cost one recomputation. A solid instance
// whose object is in no collision pair is refreshed but not queued for events.
void CollisionTree_MarkDirty(CInstance* instance)
{
    if (!CollisionTree_Enabled() || instance->m_pObject == nullptr) return;
    if ((instance->m_pObject->m_flags & (kObjCollisionPair | kObjInCollisionTree)) ||
        (instance->m_flags & INSTANCE_SOLID))
        PushFront(s.refreshHead, instance->CollisionLinks(true), instance);
    CollisionTree_QueueForEvents(instance);
}

void CollisionTree_QueueForEvents(CInstance* instance)
{
    if (!CollisionTree_Enabled() || instance->m_pObject == nullptr) return;
    if (instance->m_pObject->m_flags & kObjCollisionPair)
        PushFront(s.eventHead, instance->CollisionLinks(false), instance);
}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    // Entries and links go whatever the option says now: it may have been on
    // when they were made.
    if (s.tree && (instance->m_flags & INSTANCE_IN_TREE)) RemoveEntry(instance, Normalise(instance->m_bbox));
    // Cleared even when there is no tree, since CollisionTree_Delete leaves the flag on the
    // instances.
    instance->m_flags &= ~INSTANCE_IN_TREE;
    Unlink(instance->FindCollisionLinks(true));
    Unlink(instance->FindCollisionLinks(false));
}

void CollisionTree_Update(CInstance* instance, const InstanceBBox& oldBox)
{
    if (!CollisionTree_Enabled()) return;
    const bool entered = (instance->m_flags & INSTANCE_IN_TREE) != 0;
    if (!entered && Inactive(instance)) return;
    if (!BelongsInTree(instance)) return;
    RTree& tree = Tree();
    const RTreeRect now = Normalise(instance->m_bbox);
    const RTreeRect old = Normalise(oldBox);
    if (entered && now == old) return;
    // The entry lies under branches covering the old box, so that is where to look. A box moving
    // from 0..15 to 40..55 is removed by 0..15 and inserted at 40..55.
    if (entered) RemoveEntry(instance, old);
    tree.Insert(now, instance);
    instance->m_flags |= INSTANCE_IN_TREE;
}

void CollisionTree_AddInstance(CInstance* instance)
{
    if (!CollisionTree_Enabled()) return;
    // Called for its side effect: TreePass searches only when a tree exists.
    Tree();
    instance->ComputeBoundingBox(true);
    CollisionTree_QueueForEvents(instance);
}

void CollisionTree_FlushDirty()
{
    while (CInstance* i = Front(s.refreshHead)) {
        // Unlinked before the box is computed, also when inactive, so the loop moves on.
        Unlink(i->FindCollisionLinks(true));
        if (!Inactive(i)) i->ComputeBoundingBox(true);
    }
}

// The lists and the INSTANCE_IN_TREE flags stay. Until a rebuild clears the flags,
// CollisionTree_Update takes a flagged instance for entered and returns early if its box has not
// changed.
void CollisionTree_Delete() { s.tree.reset(); }

void CollisionTree_Reset()
{
    s.tree = std::make_unique<RTree>(kNodesPerBlock);
    while (CInstance* i = Front(s.refreshHead))
        Unlink(i->FindCollisionLinks(true));
    while (CInstance* i = Front(s.eventHead))
        Unlink(i->FindCollisionLinks(false));
}

void CollisionTree_Rebuild(int clearObjectMarks)
{
    s.tree = std::make_unique<RTree>(kNodesPerBlock);
    ++Collision_Stats.rebuilds;
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    // Comes before the loop, because MarkDirty and BelongsInTree read these marks to decide which
    // instances go back in.
    if (clearObjectMarks) {
        s.keepAll = false;
        Object_ForEach([](CObject* o) { o->m_flags &= ~kObjInCollisionTree; });
    }
    for (CInstance* i = room->m_Active.head; i != nullptr; i = i->m_pNext) {
        // The old entry went with the old tree. With the flag still set, an unchanged box would
        // count as up to date and not be inserted.
        i->m_flags &= ~INSTANCE_IN_TREE;
        i->m_flags |= INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(i);
        if (!Inactive(i) && i->m_pObject != nullptr && (i->m_pObject->m_flags & kObjCollisions))
            i->ComputeBoundingBox(true);
    }
    for (CInstance* i = room->m_Deactive.head; i != nullptr; i = i->m_pNext)
        i->m_flags &= ~INSTANCE_IN_TREE;
}

// *object is written only when the target gets as far as the object lookup; for -3, for targets
// from 100000 up and with the tree off it keeps the caller's value.
int CollisionTree_PrepareTarget(int target, CObject** object)
{
    if (target >= 100000 || !CollisionTree_Enabled()) return 2;
    if (target == -3) {
        if (!s.keepAll) {
            s.keepAll = true;
            Object_ForEach([](CObject* o) {
                if (o->m_flags & (kObjCollisionPair | kObjInCollisionTree)) return;
                o->m_flags |= kObjInCollisionTree;
                for (ObjectInstanceNode* n = o->m_instances.first; n != nullptr; n = n->next) {
                    CInstance* i = n->instance;
                    if (i == nullptr || (i->m_flags & (INSTANCE_IN_TREE | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)))
                        continue;
                    if (Sprite_Get(i->MaskSpriteIndex()) == nullptr) continue;
                    Enter(i);
                }
            });
        }
        return 1;
    }
    CObject* o = Object_Get(target);
    if (object != nullptr) *object = o;
    if (o == nullptr || o->AllInstances().count == 0) return -1;
    // With fewer instances than the tree has levels above its leaves, walking them is cheaper: 2
    // instances under a root at level 3 are walked. Without a tree the limit is 0 and this does
    // not apply.
    if (o->AllInstances().count < (s.tree ? s.tree->RootLevel() : 0)) return 2;
    if ((o->m_flags & (kObjCollisionPair | kObjInCollisionTree)) || s.keepAll) return 1;
    // The mark lets later moves refresh these instances through MarkDirty, so the loop below is
    // needed once until the marks are cleared.
    o->MarkInCollisionTree();
    for (ObjectInstanceNode* n = o->AllInstances().first; n != nullptr; n = n->next) {
        CInstance* i = n->instance;
        if (i == nullptr || (i->m_flags & (INSTANCE_IN_TREE | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) continue;
        Enter(i);
    }
    return 1;
}

void Collision_ProcessEvents()
{
    if (CollisionTree_Enabled())
        TreePass();
    else
        ListPass();
}

void Collision_Reset()
{
    // Called to empty both lists, which reaches into the queued instances, so they must still
    // exist. The fresh tree it makes is dropped right after.
    CollisionTree_Reset();
    s.tree.reset();
    s.keepAll = false;
    s.passNumber = 0;
    s.pairs.clear();
    Collision_Stats = CollisionStats{};
}
