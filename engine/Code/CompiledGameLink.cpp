// The compiled-game link record and the binding of its references by name.
#include "Code/CompiledGameLink.h"

#include "Code/Code_Function.h"
#include "Runner/Runner_FormLoaders.h"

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
    while (refs[rows]) ++rows;
    // The game's own variables: row i is slot i on instances and on the global object.
    for (int i = 0; i < instanceCount && i < rows; ++i) Pending_VariableDefine(refs[i]->name, -1, i);
    for (int i = 0; i < globalCount && i < rows; ++i) Pending_GlobalNameAdd(refs[i]->name);
    for (int i = 0; i < rows; ++i)
        if (refs[i]->id == -1) refs[i]->id = Pending_BuiltinVariableFind(refs[i]->name);
}

bool CompiledGameLink_Bind(CompiledGameLink* link, char* message, int messageSize)
{
    if (message && messageSize > 0) message[0] = 0;
    if (!link) return true;
    if (link->variableRefs)
        for (VariableRefEntry** row = link->variableRefs; *row; ++row)
            (*row)->id = Pending_VariableFindOrAdd((*row)->name);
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
    for (const CompiledFunctionEntry* row = link->functions; row->name || row->function || row->script; ++row) ++count;
    return count;
}

const CompiledFunctionEntry* CompiledGameLink_Function(const CompiledGameLink* link, int codeIndex)
{
    if (!link || !link->functions || codeIndex < 0 || codeIndex >= link->functionCount) return nullptr;
    return &link->functions[codeIndex];
}
