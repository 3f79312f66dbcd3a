// The physics services of the executable (see PhysicsModule.h): rooms without
// a world and instances without a body are answered here; everything else is
// the module's, loaded on the first call that needs it. Only the executable
// has this layer; the tests link the physics code itself.
#include "Physics/Physics.h"
#include "Physics/PhysicsBuiltins.h"
#include "Physics/PhysicsModule.h"

#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Room/Room_Class.h"
#include "Runner/Main.h"
#include "host/dynlib/Dynlib.h"

#include <string>
#include <utility>

namespace {

#define PHYSICS_COUNT_ONE(name, routine, argc) +1
constexpr uint32_t kBuiltinCount = 0 PHYSICS_BUILTINS(PHYSICS_COUNT_ONE);
#undef PHYSICS_COUNT_ONE

const PhysicsModuleTable* g_module = nullptr;
// Why the module could not be loaded ("" before the first attempt): loading is
// tried once, and every later call that needs physics reports the same.
std::string g_loadError;

const PhysicsModuleTable* Load()
{
    if (g_module != nullptr) return g_module;
    if (g_loadError.empty()) {
        const std::string path = GetExecutableDirectory() + kPhysicsModuleFile;
        std::string error;
        void* library = host::Dynlib_Open(path.c_str(), &error);
        if (library != nullptr) {
            using Entry = const PhysicsModuleTable* (*)();
            auto entry = reinterpret_cast<Entry>(host::Dynlib_Symbol(library, PHYSICS_MODULE_ENTRY));
            const PhysicsModuleTable* table = entry != nullptr ? entry() : nullptr;
            if (table != nullptr && table->version == kPhysicsModuleVersion && table->builtinCount == kBuiltinCount) {
                // Kept to the end of the process: its bodies and tables live as long.
                g_module = table;
                return g_module;
            }
            host::Dynlib_Close(library);
            error = path + " is not the physics module of this program";
        }
        g_loadError = "Unable to load the physics module: " + error;
    }
    Error_Runtime("%s", g_loadError.c_str());
    return nullptr;
}

// A physics built-in: the module's routine of the same row.
template <uint32_t row> void Forward(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (const PhysicsModuleTable* m = Load()) m->builtins[row](result, self, other, argc, args);
}

template <uint32_t... rows> void RegisterAll(std::integer_sequence<uint32_t, rows...>)
{
    struct Row
    {
        NameKey name;
        int argc;
    };
#define PHYSICS_ROW(name, routine, argc) Row{name, argc},
    static constexpr Row kRows[] = {PHYSICS_BUILTINS(PHYSICS_ROW)};
#undef PHYSICS_ROW
    (Function_Register(kRows[rows].name, Forward<rows>, kRows[rows].argc), ...);
}

}  // namespace

void Physics_DestroyInstanceBody(CInstance* instance)
{
    // A body exists only once the module has made it.
    if (g_module != nullptr)
        g_module->destroyInstanceBody(instance);
    else
        instance->SetPhysicsObject(nullptr);
}

void Physics_CreateInstanceBody(CInstance* instance, CRoom* room)
{
    if (g_module != nullptr && Physics_RoomHasWorld(room)) g_module->createInstanceBody(instance, room);
}

void Physics_RoomCreateWorld(CRoom* room, CRoom* source)
{
    if (room == nullptr || room->m_pPhysicsWorldObj != nullptr) return;
    const bool copy = source != nullptr && source->m_pPhysicsWorldObj != nullptr;
    if (!copy && !room->m_physicsWorld) return;
    if (const PhysicsModuleTable* m = Load()) m->roomCreateWorld(room, source);
}

void Physics_RoomDeleteWorld(CRoom* room)
{
    if (g_module != nullptr && Physics_RoomHasWorld(room)) g_module->roomDeleteWorld(room);
}

bool Physics_UpdateRoom(CRoom* room, bool anyPath)
{
    return g_module != nullptr && Physics_RoomHasWorld(room) && g_module->updateRoom(room, anyPath);
}

void Physics_GetInstanceProperty(CInstance* instance, int row, int arrayIndex, RValue* out)
{
    if (g_module != nullptr && instance->PhysicsObject() != nullptr)
        g_module->getInstanceProperty(instance, row, arrayIndex, out);
}

bool Physics_SetInstanceProperty(CInstance* instance, int row, int arrayIndex, double value)
{
    return g_module != nullptr && instance->PhysicsObject() != nullptr &&
           g_module->setInstanceProperty(instance, row, arrayIndex, value);
}

void InitFunctions_Physics() { RegisterAll(std::make_integer_sequence<uint32_t, kBuiltinCount>()); }

void Physics_Shutdown()
{
    if (g_module != nullptr) g_module->shutdown();
}
