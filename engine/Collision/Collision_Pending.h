// The collision tree's entry points that instances call until the tree exists.
#pragma once

class CInstance;

// Marks the instance's tree entry for refresh at the next flush.
void CollisionTree_MarkDirty(CInstance* instance);
// Takes the instance out of the collision tree.
void CollisionTree_RemoveInstance(CInstance* instance);
// True while every object's instances are kept in the tree (the all-objects mark).
bool CollisionTree_KeepsAllInstances();
