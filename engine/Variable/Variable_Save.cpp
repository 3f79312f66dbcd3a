// The globals part of a saved game: every global value in the value binary form,
// then the global-variable flags, each number a signed 32-bit buffer value.
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/RValue.h"
#include "Variable/Variable_Target.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace {
// The number of global slots there are to save or fill.
int CurrentGlobalCount() { return g_pGlobal != nullptr ? g_GlobalVariableCount : 0; }
}  // namespace

SavedGlobals::~SavedGlobals()
{
    for (RValue& v : values)
        RValue_Free(&v);
}

bool Variable_SaveGlobals(IBuffer* buffer)
{
    const int count = CurrentGlobalCount();
    IBuffer_WriteInt32(buffer, count);
    for (int i = 0; i < count; ++i)
        if (!RValue_Serialise(g_pGlobal->GetSlotPtr(i), buffer)) return false;

    const int flagCount = Variable_GlobalFlagCount();
    IBuffer_WriteInt32(buffer, flagCount);
    for (int i = 0; i < flagCount; ++i)
        IBuffer_WriteInt32(buffer, Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + i) ? 1 : 0);
    return true;
}

bool Variable_ReadGlobals(IBuffer* buffer, SavedGlobals* out)
{
    int32_t count = 0;
    if (!IBuffer_ReadInt32(buffer, &count)) return false;
    // Values of another game's globals would land in the wrong variables.
    if (count != CurrentGlobalCount()) {
        Error_Runtime("Save game format has changed");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        out->values.emplace_back();
        if (!RValue_Deserialise(&out->values.back(), buffer)) return false;
    }

    int32_t flagCount = 0;
    if (!IBuffer_ReadInt32(buffer, &flagCount)) return false;
    // Every flag belongs to a variable id, so no more flags than ids can exist.
    if (flagCount < 0 || flagCount > INT32_MAX - VARIABLE_SLOT_BASE) return false;
    // Gathered as they arrive: a length the data does not back allocates nothing.
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t flag = 0;
        if (!IBuffer_ReadInt32(buffer, &flag)) return false;
        out->flags.push_back(flag > 0 ? 1 : 0);  // the truth value of the stored number
    }
    return true;
}

void Variable_ApplyGlobals(SavedGlobals* saved)
{
    const int count = static_cast<int>(saved->values.size());
    for (int i = 0; i < count && i < CurrentGlobalCount(); ++i)
        RValue_MoveInto(g_pGlobal->GetSlotPtr(i), &saved->values[size_t(i)]);
    const int flagCount = static_cast<int>(saved->flags.size());
    Variable_ResizeGlobalFlags(flagCount);
    for (int i = 0; i < flagCount; ++i)
        if (saved->flags[size_t(i)]) Variable_SetGlobalFlag(VARIABLE_SLOT_BASE + i, true);
}

bool Variable_LoadGlobals(IBuffer* buffer)
{
    // Every value and flag is read before any global changes: a block that
    // fails part way leaves the game's globals as they were.
    SavedGlobals saved;
    if (!Variable_ReadGlobals(buffer, &saved)) return false;
    Variable_ApplyGlobals(&saved);
    return true;
}
