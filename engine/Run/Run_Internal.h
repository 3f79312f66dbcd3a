// State shared by the tick, the frame and the room changes.
#pragma once

#include "Run/Run.h"

#include <cstdint>
#include <vector>

struct InstanceList;

void Run_Tap(const char* phase);

struct RunRoomState
{
    int32_t index = -1;
    int32_t previousIndex = -1;
    std::vector<CRoom*> stored;       // kept copies of persistent rooms, by index
    std::vector<CInstance*> carried;  // persistent instances taken out of the last room
    std::vector<std::string> carriedLayers;
    std::vector<int32_t> particleDestroys;
    // The active list as the last prepare pass met it from the head: its
    // instances in order, and the object of each run of instances of one
    // object. It still holds while prepareList is the list walked and nothing
    // has raised Instance_State.listChanges since (see PrepareInstances);
    // prepareList is null when the walk could not keep it.
    std::vector<CInstance*> prepareOrder;
    std::vector<int> prepareObjects;
    const InstanceList* prepareList = nullptr;
    uint64_t prepareChanges = 0;
    int64_t lastFrameTime = 0;
    bool roomStarted = false;
};
extern RunRoomState Run_Rooms;

// Whether the current room (or its stand-in) exists and its speed.
bool Run_HasRoom();
// The older model's target: the room's speed, a non-positive speed first repaired to 1.
int32_t Run_RoomSpeedRepaired();
