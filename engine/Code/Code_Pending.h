// Stand-ins for runtime-core functions whose owners have not landed them yet.
// Each owner moves its function out of here (deleting the stand-in) when it lands.
#pragma once

class KTObjectBase;

// Collector write barrier and the top of its owner stack.
void GC_WriteBarrier(KTObjectBase* owner, KTObjectBase* target);
KTObjectBase* GCContext_Top();
