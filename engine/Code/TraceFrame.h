// The call trace of compiled game code: every compiled function keeps one
// frame on its own stack for the length of its call.
#pragma once

#include <cstdint>

struct TraceFrame
{
    TraceFrame* pPrev;  // the enclosing frame, null at the outermost
    const char* pName;  // the function's own name (a built-in's for the interpreter)
    int32_t line;       // source line of the running statement, from 0; -1 unknown
};

// The innermost frame; null while no compiled code runs.
extern TraceFrame* g_pTraceHead;
