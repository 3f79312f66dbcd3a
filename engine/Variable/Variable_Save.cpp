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

// Values read ahead of applying them; whatever was not applied is released.
// A deque, so that no value moves while an array names it as its owner.
struct Staged
{
    std::deque<RValue> cells;
    ~Staged()
    {
        for (RValue& v : cells)
            RValue_Free(&v);
    }
};
}  // namespace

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

bool Variable_LoadGlobals(IBuffer* buffer)
{
    int32_t count = 0;
    if (!IBuffer_ReadInt32(buffer, &count)) return false;
    // Values of another game's globals would land in the wrong variables.
    if (count != CurrentGlobalCount()) {
        Error_Runtime("Save game format has changed");
        return false;
    }
    // Every value and flag is read before any global changes: a block that
    // fails part way leaves the game's globals as they were.
    Staged values;
    for (int32_t i = 0; i < count; ++i) {
        values.cells.emplace_back();
        if (!RValue_Deserialise(&values.cells.back(), buffer)) return false;
    }

    int32_t flagCount = 0;
    if (!IBuffer_ReadInt32(buffer, &flagCount)) return false;
    // Every flag belongs to a variable id, so no more flags than ids can exist.
    if (flagCount < 0 || flagCount > INT32_MAX - VARIABLE_SLOT_BASE) return false;
    // The flags are gathered as they arrive and replace the array only once all
    // of them were read: a length the data does not back changes nothing.
    std::vector<uint8_t> flags;
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t flag = 0;
        if (!IBuffer_ReadInt32(buffer, &flag)) return false;
        flags.push_back(flag > 0 ? 1 : 0);  // the truth value of the stored number
    }
    for (int32_t i = 0; i < count; ++i)
        RValue_MoveInto(g_pGlobal->GetSlotPtr(i), &values.cells[size_t(i)]);
    Variable_ResizeGlobalFlags(flagCount);
    for (int32_t i = 0; i < flagCount; ++i)
        if (flags[size_t(i)]) Variable_SetGlobalFlag(VARIABLE_SLOT_BASE + i, true);
    return true;
}
