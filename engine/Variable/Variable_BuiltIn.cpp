// The built-in variable table and the common road to every variable by id.
#include "Variable/Variable_BuiltIn.h"

#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Support/Support_NameMap.h"
#include "Variable/Variable_Target.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

BuiltinVariableRow g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
int g_BuiltinVariableCount = 0;
int g_BuiltinVariableFirstGlobal = 0;

namespace {
// Name -> row. Names are compared as texts, so two names whose hashes happen
// to agree never stand for one another.
NameMap<int>* g_NameIndex = nullptr;

char* CopyName(const char* name)
{
    size_t n = std::strlen(name);
    char* c = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(c, name, n + 1);
    return c;
}
}  // namespace

void Variable_BuiltIn_Init()
{
    delete g_NameIndex;
    g_NameIndex = new NameMap<int>();
    g_NameIndex->reserve(128);
    for (BuiltinVariableRow& row : g_BuiltinVariables) {
        std::free(row.name);
        row = BuiltinVariableRow{};
    }
    g_BuiltinVariableCount = 0;
    Variable_BuiltIn_RegisterInstanceVariables();
    Variable_BuiltIn_RegisterGlobalVariables();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (g_BuiltinVariableCount >= BUILTIN_VARIABLE_MAX) {
        g_pDebugConsole->Output("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    if (g_NameIndex == nullptr) {
        g_NameIndex = new NameMap<int>();
        g_NameIndex->reserve(128);
    }
    BuiltinVariableRow& row = g_BuiltinVariables[g_BuiltinVariableCount];
    std::free(row.name);
    row.name = CopyName(name);
    row.getter = getter;
    row.setter = setter;
    row.canSet = setter != nullptr;
    (*g_NameIndex)[name] = g_BuiltinVariableCount;
    ++g_BuiltinVariableCount;
}

int Variable_BuiltIn_Find(const char* name)
{
    if (g_NameIndex == nullptr || name == nullptr) return -1;
    auto it = g_NameIndex->find(std::string_view(name));
    return it == g_NameIndex->end() ? -1 : it->second;
}

const char* Variable_BuiltIn_GetName(int id)
{
    if (id < 0 || id >= g_BuiltinVariableCount) return "<unknown built-in variable>";
    return g_BuiltinVariables[id].name;
}

bool Variable_IsBuiltinGlobalName(const char* name)
{
    int row = Variable_BuiltIn_Find(name);
    return row >= g_BuiltinVariableFirstGlobal && row >= 0;
}

bool Variable_GetValue(CInstance* self, int id, int arrayIndex, RValue* out)
{
    out->kind = uint32_t(RValueKind::Unset);
    if ((unsigned)id < (unsigned)BUILTIN_VARIABLE_ID_LIMIT) {
        // Ids come from the table itself; a stray one past the rows reads nothing.
        if (id >= g_BuiltinVariableCount || g_BuiltinVariables[id].getter == nullptr) return false;
        return g_BuiltinVariables[id].getter(self, arrayIndex, out);
    }
    KTObjectBase* object = reinterpret_cast<KTObjectBase*>(self);  // self may be any script object
    if (object == nullptr || object->m_slotCount == 0) return false;
    RValue* slot = object->GetSlotPtr(id - VARIABLE_SLOT_BASE);
    if (slot == nullptr) return false;
    return RValue_GetElement(out, slot, arrayIndex);
}

bool Variable_SetValue(CInstance* self, int id, int arrayIndex, RValue* value)
{
    if (id < BUILTIN_VARIABLE_ID_LIMIT) {
        if (id < 0 || id >= g_BuiltinVariableCount) return false;
        const BuiltinVariableRow& row = g_BuiltinVariables[id];
        if (!row.canSet || row.setter == nullptr) return false;
        return row.setter(self, arrayIndex, value);
    }
    KTObjectBase* object = reinterpret_cast<KTObjectBase*>(self);  // self may be any script object
    if (object == nullptr || object->m_slotCount == 0) return true;
    RValue* slot = object->GetSlotPtr(id - VARIABLE_SLOT_BASE);
    if (slot == nullptr) return true;
    RValue_SetElement(slot, value, arrayIndex);
    return true;
}

void Variable_FreeTables()
{
    for (BuiltinVariableRow& row : g_BuiltinVariables) {
        std::free(row.name);
        row = BuiltinVariableRow{};
    }
    g_BuiltinVariableCount = 0;
    g_BuiltinVariableFirstGlobal = 0;
    delete g_NameIndex;
    g_NameIndex = nullptr;
    Variable_FreeGlobalFlags();
}
