// Builders for the OBJT (objects with their event handlers) and TMLN
// (timelines with their moments) chunks.
#pragma once

#include "tools/datawin/DataWin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

// One handler: event type, subtype and the code index its action runs.
struct ObjectEvent
{
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t codeIndex = -1;
};

// One object. An empty slot is written for `empty` (no record, no object).
struct Object
{
    bool empty = false;
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    std::vector<ObjectEvent> events;
    // Physics (format 6 and later).
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> points;
};

// OBJT for header format `version` (the physics block from 6, friction, awake
// and kinematic from 9). Event lists are written for types 0 to 14.
Chunk& AddObjects(DataWin& w, const std::vector<Object>& objects, uint8_t version = 15);

struct Moment
{
    int32_t step = 0;
    int32_t codeIndex = -1;
};

struct Timeline
{
    bool empty = false;
    std::string name;
    std::vector<Moment> moments;  // ascending steps
};

Chunk& AddTimelines(DataWin& w, const std::vector<Timeline>& timelines);

}  // namespace datawin
