#include "Code/Code_Script.h"

CCode* g_pFirstCode = nullptr;
int g_TotalCodeBlocks = 0;
bool g_CodeRunningEnabled = true;
RValue* g_pArgumentValues = nullptr;
int g_ArgumentCount = 0;

VMBuffer::~VMBuffer() {}
CCode::CCode(int codeIndex, int flag) : m_kind(flag == 1 ? 2 : 1), m_codeIndex(codeIndex) {}
CCode::~CCode() {}
void CCode::Destroy() {}
int Code_AddEntry(int, int) { return -1; }
CCode* Code_GetByIndex(int) { return nullptr; }
bool Code_Execute(CInstance*, CInstance*, CCode*, RValue*, int) { return true; }
bool Code_ExecuteReportError(CInstance*, CInstance*, CCode*, RValue*, int) { return true; }
bool Code_ExecuteOrErrorText(CInstance*, CInstance*, CCode*, RValue*, int) { return true; }
void Code_FreeTable() {}
void Code_Finalize() {}
CScript::CScript(const char* name) : m_name(name) {}
CScript::~CScript() {}
bool CScript::LoadFromChunk(const uint8_t*) { return true; }
bool CScript::Compile() { return true; }
bool Script_LoadChunk(const uint8_t*, uint32_t) { return true; }
CScript* Script_Get(int) { return nullptr; }
bool Script_Exists(int) { return false; }
int Script_Count() { return 0; }
const char* Script_GetName(int) { return "<undefined>"; }
int Script_FindByName(const char*) { return -1; }
CScript* Script_FindCodeOwner(const char*) { return nullptr; }
void Script_FreeAll() {}
bool Script_Execute(int, CInstance*, CInstance*, int, RValue*, RValue*) { return false; }
bool Script_CallDirect(int, CInstance*, CInstance*, int, RValue*, RValue**) { return false; }
bool Script_Prepare() { return true; }
void Script_SetGlobalInitList(const uint8_t*, uint32_t) {}
void Script_SetGameEndList(const uint8_t*, uint32_t) {}
int Script_GlobalInitCount() { return 0; }
int Script_GameEndCount() { return 0; }
void Script_RunGameEnd() {}
