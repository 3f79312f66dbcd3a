// The collision tree and the per-frame collision-event pass, as instances, the
// room and the frame call them. The bodies in Collision_Pending.cpp do nothing
// until the tree is built; building it replaces that file, not these callers.
#pragma once

class CInstance;

// Marks the instance's tree entry for refresh at the next flush.
void CollisionTree_MarkDirty(CInstance* instance);
// Takes the instance out of the collision tree.
void CollisionTree_RemoveInstance(CInstance* instance);
// True while every object's instances are kept in the tree (the all-objects mark).
bool CollisionTree_KeepsAllInstances();
// Drops the tree and makes a fresh one (mode 1: empty).
void CollisionTree_Rebuild(int mode);
void CollisionTree_AddInstance(CInstance* instance);
// Deletes the tree (a mass deletion rebuilds it afterwards).
void CollisionTree_Delete();
// Deletes the tree and makes a new empty one.
void CollisionTree_Reset();

// The per-frame collision-event pass.
void Collision_ProcessEvents();
