// Stand-ins for runtime-core functions whose owners have not landed them yet.
// Each owner moves its function out of here (deleting the stand-in) when it lands.
#pragma once

struct KTObjectBase;

// The runtime error of compiled code and built-ins.
void Error_Runtime(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Collector write barrier and the top of its owner stack.
void GC_WriteBarrier(KTObjectBase* owner, KTObjectBase* target);
KTObjectBase* GCContext_Top();

// Name of the built-in the gateway is calling ("" when none).
extern const char* g_pPendingCurrentBuiltinName;
