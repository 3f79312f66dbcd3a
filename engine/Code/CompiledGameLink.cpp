// The compiled-game link record and the binding of its references by name.
#include "Code/CompiledGameLink.h"

#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstdio>
#include <cstring>

namespace {
CompiledGameLinkSource g_Source = nullptr;
}

void CompiledGameLink_SetSource(CompiledGameLinkSource source) { g_Source = source; }
CompiledGameLinkSource CompiledGameLink_GetSource() { return g_Source; }

CompiledGameLink* CompiledGameLink_Fill(CompiledGameLink* link)
{
    std::memset(link, 0, sizeof *link);
    if (g_Source) g_Source(link);
    return link;
}

void CompiledGameLink_DefineVariables(CompiledGameLink* link, int globalCount, int instanceCount)
{
    if (!link || !link->variableRefs) return;
    VariableRefEntry** refs = link->variableRefs;
    int rows = 0;
    while (refs[rows])
        ++rows;
    // The game's own variables: row i is slot i on instances and on the global object.
    for (int i = 0; i < instanceCount && i < rows; ++i)
        Code_Variable_Define(refs[i]->name, VARSCOPE_SELF, i);
    for (int i = 0; i < globalCount && i < rows; ++i)
        Code_Variable_Define(refs[i]->name, VARSCOPE_GLOBAL, i);
    for (int i = 0; i < rows; ++i)
        if (refs[i]->id == -1) refs[i]->id = Variable_BuiltIn_Find(refs[i]->name);
}

bool CompiledGameLink_Bind(CompiledGameLink* link, char* message, int messageSize)
{
    if (message && messageSize > 0) message[0] = 0;
    if (!link) return true;
    if (link->variableRefs) {
        int rows = 0;
        while (link->variableRefs[rows])
            ++rows;
        Code_Variable_ReserveNames(rows);
        for (VariableRefEntry** row = link->variableRefs; *row; ++row)
            (*row)->id = Code_Variable_FindOrAddName((*row)->name);
    }
    if (link->builtinRefs) {
        for (BuiltinRefEntry** row = link->builtinRefs; *row; ++row) {
            int index = -1;
            // A call through an unresolved row would run whatever that index
            // is, so such a game is refused here.
            if (!(*row)->name || !Function_Find((*row)->name, &index) || index < 0) {
                if (message && messageSize > 0)
                    std::snprintf(message, size_t(messageSize), "Unable to find built-in function %s",
                                  (*row)->name ? (*row)->name : "(no name)");
                return false;
            }
            (*row)->index = index;
        }
    }
    return true;
}

int CompiledGameLink_CountFunctions(const CompiledGameLink* link)
{
    int count = 0;
    if (!link || !link->functions) return 0;
    for (const CompiledFunctionEntry* row = link->functions; row->name || row->function || row->script; ++row)
        ++count;
    return count;
}

const CompiledFunctionEntry* CompiledGameLink_Function(const CompiledGameLink* link, int codeIndex)
{
    if (!link || !link->functions || codeIndex < 0 || codeIndex >= link->functionCount) return nullptr;
    return &link->functions[codeIndex];
}
