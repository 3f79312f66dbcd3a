// The module's entry point: the table of its services (see PhysicsModule.h).
#include "Physics/Physics.h"
#include "Physics/PhysicsModule.h"

// Hands out one table of the physics services, built on the first call and shared by later ones.
extern "C" const PhysicsModuleTable* velocara_physics_module()
{
    static const PhysicsModuleTable table = [] {
        PhysicsModuleTable t{};
        t.version = kPhysicsModuleVersion;
        // Also writes builtinCount through the pointer; the executable refuses the table if that
        // count differs from its own.
        t.builtins = Physics_BuiltinRoutines(&t.builtinCount);
        t.destroyInstanceBody = Physics_DestroyInstanceBody;
        t.createInstanceBody = Physics_CreateInstanceBody;
        t.roomCreateWorld = Physics_RoomCreateWorld;
        t.roomDeleteWorld = Physics_RoomDeleteWorld;
        t.updateRoom = Physics_UpdateRoom;
        t.getInstanceProperty = Physics_GetInstanceProperty;
        t.setInstanceProperty = Physics_SetInstanceProperty;
        t.shutdown = Physics_Shutdown;
        return t;
    }();
    return &table;
}
