#include "Code/Code_Interface.h"

#include <cstdlib>
#include <cstring>

const BuiltinFunctionRow* g_pCurrentBuiltin = nullptr;

RValue& VM_CallBuiltin(CInstance*, CInstance*, RValue& result, int, int, RValue**) { return result; }
int With_Begin(WithIterator*, CInstance**, CInstance**, int) { return 0; }
bool With_Next(WithIterator*, CInstance**) { return false; }
void With_End(WithIterator*, CInstance**, CInstance**) {}
void Variable_GetTargetChecked(int, int, int, RValue*) {}
void RValue_SetStringRecord(RValue*, const RefString*) {}
void RefString_NewOfLength(RefString*, int) {}
void RefString_NewCopy(RefString*, const char*) {}
char* String_Duplicate(const char* text) { return text != nullptr ? strdup(text) : nullptr; }
void Code_FreeBlock(void* block) { free(block); }
KTObjectBase* RValue_MakeNewObject(RValue*) { return nullptr; }
CScriptRef* RValue_MakeNewScriptRef(RValue*) { return nullptr; }
KTObjectBase* VM_NewLocalsObject(int) { return nullptr; }
CInstance* Instance_Find(int) { return nullptr; }
