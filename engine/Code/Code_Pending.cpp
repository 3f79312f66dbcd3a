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
