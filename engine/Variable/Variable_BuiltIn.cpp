// The built-in variable table and the common road to every variable by id.
#include "Variable/Variable_BuiltIn.h"

#include "Code/Code_NameIndex.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Variable/Variable_Target.h"

#include <cstring>

BuiltinVariableRow g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
int g_BuiltinVariableCount = 0;
int g_BuiltinVariableFirstGlobal = 0;

namespace {
// Name -> row, pointing at the rows' names.
NameIndex g_NameIndex;

// The rows' own copies of their names.
NameText g_NameText;

void ClearRows()
{
    // Rows are only ever filled from the front, so those past the count are
    // still empty: clearing them too would fault in the whole table's pages
    // at the first start, where every row is already zero.
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        g_BuiltinVariables[i] = BuiltinVariableRow{};
    g_BuiltinVariableCount = 0;
    // Every start fills the index again to the same size: its slots stay.
    g_NameIndex.Empty();
    g_NameText.Clear();
}
}  // namespace

void Variable_BuiltIn_Init()
{
    ClearRows();
    g_NameIndex.Reserve(BUILTIN_VARIABLE_MAX);
    Variable_BuiltIn_RegisterInstanceVariables();
    Variable_BuiltIn_RegisterGlobalVariables();
}

namespace {
// Appends a row whose name is `name` itself (whose NameHash is `hash`).
void AddRow(const char* name, uint32_t hash, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    BuiltinVariableRow& row = g_BuiltinVariables[g_BuiltinVariableCount];
    row.name = name;
    row.getter = getter;
    row.setter = setter;
    row.canSet = setter != nullptr;
    g_NameIndex.Set(name, hash, g_BuiltinVariableCount);
    ++g_BuiltinVariableCount;
}

bool RoomForOne()
{
    if (g_BuiltinVariableCount < BUILTIN_VARIABLE_MAX) return true;
    g_pDebugConsole->Output("INTERNAL ERROR: Adding too many variables\n");
    return false;
}
}  // namespace

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (!RoomForOne()) return;
    const size_t length = std::strlen(name);
    AddRow(g_NameText.Copy(name, length), NameHash(name, length), getter, setter);
}

void Variable_BuiltIn_Add(NameKey name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (!RoomForOne()) return;
    AddRow(name.text, name.hash, getter, setter);
}

int Variable_BuiltIn_Find(const char* name) { return g_NameIndex.Find(name); }

int Variable_BuiltIn_Find(const char* name, uint32_t hash) { return g_NameIndex.Find(name, hash); }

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
    ClearRows();
    g_BuiltinVariableFirstGlobal = 0;
    Variable_FreeGlobalFlags();
}
