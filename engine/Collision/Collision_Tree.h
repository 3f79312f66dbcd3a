// The collision tree and the per-frame collision-event pass.
//
// With the collision-tree option on (always in the newer model) the instances
// that take part in collisions are kept in an R-tree of their bounding boxes.
// Moving an instance only marks it: its entry is recomputed at the next flush,
// which runs before each collision pass and each tree query. Otherwise
// collisions are found by walking the instances of each colliding object pair.
#pragma once

#include "Collision/RTree.h"

#include <cstdint>

class CInstance;
class CObject;
struct InstanceBBox;

// Whether the collision-tree option is on.
bool CollisionTree_Enabled();
// Marks the instance's tree entry for refresh at the next flush (and queues it for events).
void CollisionTree_MarkDirty(CInstance* instance);
// Queues the instance to be tested for collision events in the next pass.
void CollisionTree_QueueForEvents(CInstance* instance);
// Takes the instance out of the collision tree and out of both lists.
void CollisionTree_RemoveInstance(CInstance* instance);
// True while every object's instances are kept in the tree (the all-objects mark).
bool CollisionTree_KeepsAllInstances();
// Drops the tree and makes a fresh one holding the current room's instances;
// clearObjectMarks (non-zero) also clears every object's in-the-tree mark and
// the all-objects mark.
void CollisionTree_Rebuild(int clearObjectMarks);
// Enters a new instance: its box is computed and it is queued for events.
void CollisionTree_AddInstance(CInstance* instance);
// Brings one instance's entry up to date from its old box.
void CollisionTree_Update(CInstance* instance, const InstanceBBox& oldBox);
// Recomputes the entries of every instance marked since the last flush.
void CollisionTree_FlushDirty();
// Deletes the tree (a mass deletion rebuilds it afterwards).
void CollisionTree_Delete();
// Deletes the tree and makes a new empty one; empties both lists.
void CollisionTree_Reset();
// The tree (null when there is none).
RTree* CollisionTree_Get();
// The normalised tree rectangle of an instance's bounding box.
RTreeRect CollisionTree_RectOf(const CInstance* instance);

// Whether a query on target can use the tree, entering the target's instances
// when they are not there yet: 1 tree, 2 walk the lists, -1 nothing to find.
// For an object index, *object is set to it.
int CollisionTree_PrepareTarget(int target, CObject** object);

// The per-frame collision-event pass.
void Collision_ProcessEvents();

// Counters of the collision pass (candidates the tree gave, pairs handled) and
// of the tree's rebuilds.
struct CollisionStats
{
    int64_t candidates = 0;
    int64_t pairs = 0;
    int64_t rebuilds = 0;
};
extern CollisionStats Collision_Stats;

// Frees the tree and the lists' state (engine reset).
void Collision_Reset();
