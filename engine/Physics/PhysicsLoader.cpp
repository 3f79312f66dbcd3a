// The physics services of the executable (see PhysicsModule.h): rooms without
// a world and instances without a body are answered here; everything else is
// the module's, loaded on the first call that needs it. Only the executable
// has this layer; the tests link the physics code itself.
#include "Physics/Physics.h"
#include "Physics/PhysicsBuiltins.h"
#include "Physics/PhysicsModule.h"

#include "Code/Code_Error.h"
#include "Code/Code_TextBlock.h"
#include "Code/Instance.h"
#include "Room/Room_Class.h"
#include "Runner/Main.h"
#include "host/dynlib/Dynlib.h"

#include <array>
#include <cstdint>
#include <iterator>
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

// The names of the built-ins in one block of texts, and each name's length and
// hash with its argument count: neither holds a pointer, so the loader writes
// nothing in them at start, as it would in a table of pointers to the names.
#define PHYSICS_NAME(name, routine, argc) name,
constexpr auto kNames = MakeTextBlock([] { return std::to_array<const char*>({PHYSICS_BUILTINS(PHYSICS_NAME)}); });
#undef PHYSICS_NAME

struct RowKey
{
    uint32_t length;
    uint32_t hash;
    int argc;
};
#define PHYSICS_KEY(name, routine, argc) RowKey{NameKey(name).length, NameKey(name).hash, argc},
constexpr RowKey kKeys[] = {PHYSICS_BUILTINS(PHYSICS_KEY)};
#undef PHYSICS_KEY
static_assert(std::size(kKeys) == kNames.size());

template <uint32_t... rows> void RegisterAll(std::integer_sequence<uint32_t, rows...>)
{
    (Function_Register(NameKey(kNames[rows], kKeys[rows].length, kKeys[rows].hash), Forward<rows>, kKeys[rows].argc),
     ...);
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
