// The compiled-game link record and the binding of its references by name.
#include "Code/CompiledGameLink.h"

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

void CompiledGameLink_DefineVariables(CompiledGameLink*, int, int) {}
bool CompiledGameLink_Bind(CompiledGameLink*, char* message, int messageSize)
{
    if (message && messageSize > 0) message[0] = 0;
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
