// Makers of the compiled-code interface that the variable access needs before
// that interface provides them.
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/RValue.h"

CScriptRef* RValue_MakeNewScriptRef(RValue* value)
{
    CScriptRef* ref = new CScriptRef(g_InstanceVariableCount, KTOBJECT_KIND_UNSET);
    RValue_Free(value);
    value->v64 = 0;
    value->pObj = ref;
    value->flags = RVALUE_FLAGS_NEW_VARIABLE;
    value->kind = uint32_t(RValueKind::Object);
    return ref;
}

#include "Code/Code_Error.h"
#include "Code/RefArray.h"
#include "Object/Object_Main.h"
#include "Variable/Variable_Target.h"

void Variable_GetTargetChecked(int target, int varId, int arrayIndex, RValue* out)
{
    ArrayIndexError.m_flag = false;
    if (Variable_GetValueOfTarget(target, varId, arrayIndex, out)) return;
    if (ArrayIndexError.m_flag)
    {
        int limit1 = ArrayIndexError.m_rowCount;
        int limit2 = ArrayIndexError.m_rowLength;
        Error_Runtime("Variable Index [%d,%d] out of range [%d,%d] - %d.%d(%d,%d)", ArrayIndexError.m_index1,
                      ArrayIndexError.m_index2, limit1, limit2, target, varId, varId, arrayIndex);
    }
    else if (g_VariableNoInstanceFound)
    {
        Error_Runtime("Unable to find any instance for object index '%d' name '%s'", target, Object_GetName(target));
    }
    else
    {
        Error_Runtime("Variable Get %d (%d, %d)", target, varId, arrayIndex);
    }
}
