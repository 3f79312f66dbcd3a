// Stand-ins for runtime-core functions whose owners have not landed them yet.
#include "Code/Code_Pending.h"

#include <cstdarg>
#include <cstdio>

#include "Debug/Console.h"

// Formats the message and writes it where the full report would end up; the
// report with its header, call stack and game-end request replaces this.
void Error_Runtime(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_pOutputConsole->Output("ERROR!!! :: %s\n", text);
}

void GC_WriteBarrier(KTObjectBase*, KTObjectBase*) {}

KTObjectBase* GCContext_Top() { return nullptr; }

const char* g_pPendingCurrentBuiltinName = "";
