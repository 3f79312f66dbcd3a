// Collision-tree services the room calls; pending until the collision tree is built.
#pragma once

class CInstance;

// Drops the tree and makes a fresh one (mode 1: empty).
void CollisionTree_Rebuild(int mode);
void CollisionTree_AddInstance(CInstance* instance);
// Deletes the tree (a mass deletion rebuilds it afterwards).
void CollisionTree_Delete();

// The game's current frame rate for layer animation (the timing source's rate).
double Room_LayerFps();

// The per-frame collision-event pass.
void Collision_ProcessEvents();
// Deletes the tree and makes a new empty one.
void CollisionTree_Reset();
