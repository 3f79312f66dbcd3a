// In one story state (flag 8 set, flag 12 not yet) the scratch holds every
// floating decoration still and half transparent and lets off steam; in any
// other it removes itself at once.
#include "game/levels/Scenery_Common.h"

namespace {

const kit::Var flag("flag");
const kit::Var ystart("ystart");

double Flag(int i) { return kit::RealAt(flag.Global(), 0, i); }

}  // namespace

void tsl_Object_o_scratch_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_scratch_Create_0");
    scenery::Inherited(self, other);
    if (!kit::Equal(Flag(8), 1) || !kit::Equal(Flag(12), 0)) {
        levels::Destroy(self, other);
        return;
    }
    levels::Create(self, other, scenery::kX.Real(self), scenery::kY.Real(self), obj::o_pipesteam);
}

void tsl_Object_o_scratch_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_scratch_Step_0");
    for (kit::With w(self, other, obj::o_decoparent); w.Next();) {
        scenery::kImageIndex.Set(self, 0);
        scenery::kY.Set(self, ystart.Real(self));
        scenery::kImageAlpha.Set(self, 0.5);
    }
}
