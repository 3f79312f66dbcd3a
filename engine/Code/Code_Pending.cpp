// Stand-ins for runtime-core functions whose owners have not landed them yet.
#include "Code/Code_Pending.h"

void GC_WriteBarrier(KTObjectBase*, KTObjectBase*) {}

KTObjectBase* GCContext_Top() { return nullptr; }
