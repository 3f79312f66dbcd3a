// The physics code and the rigid-body library are a module of their own
// (velocara_physics.so beside the executable), loaded the first time a game
// needs physics: most games never do, and the library with the shared C++
// runtime it needs would otherwise be mapped and relocated at every start.
// The executable keeps the services of Physics.h as a thin layer that answers
// the queries about rooms without a world and instances without a body by
// itself and calls the module for the rest, and registers the physics
// built-ins under their names, each loading the module on its first call.
//
// The module hands the executable one table; the module calls the engine's
// functions directly (the executable exports those it uses).
#pragma once

#include "Code/Code_Function.h"

#include <cstdint>

class CInstance;
struct CRoom;
struct RValue;

// Bumped whenever the table's layout changes: a module built from other
// sources than the executable is refused rather than called.
constexpr uint32_t kPhysicsModuleVersion = 1;

struct PhysicsModuleTable
{
    uint32_t version;
    uint32_t builtinCount;
    // The routines of the physics built-ins, in registration order.
    const BuiltinFunction* builtins;
    void (*destroyInstanceBody)(CInstance* instance);
    void (*createInstanceBody)(CInstance* instance, CRoom* room);
    void (*roomCreateWorld)(CRoom* room, CRoom* source);
    void (*roomDeleteWorld)(CRoom* room);
    bool (*updateRoom)(CRoom* room, bool anyPath);
    void (*getInstanceProperty)(CInstance* instance, int row, int arrayIndex, RValue* out);
    bool (*setInstanceProperty)(CInstance* instance, int row, int arrayIndex, double value);
    void (*shutdown)();
};

// The module's file name, looked for in the executable's folder.
constexpr const char* kPhysicsModuleFile = "velocara_physics.so";
// The module's one entry point (a C name, looked up by the executable).
#define PHYSICS_MODULE_ENTRY "velocara_physics_module"
extern "C" const PhysicsModuleTable* velocara_physics_module();

// The routines of the physics built-ins in registration order (Function_Physics.cpp).
const BuiltinFunction* Physics_BuiltinRoutines(uint32_t* count);
