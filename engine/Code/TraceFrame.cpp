/*
 * Defines the head of the trace-frame chain, which starts out empty.
 */
#include "Code/TraceFrame.h"

TraceFrame* g_pTraceHead = nullptr;
