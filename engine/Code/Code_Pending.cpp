// Instance motion of one step (friction, gravity and paths) that the frame
// calls; pending until instance properties and motion are built.
#include "Code/Instance.h"

void CInstance::ApplyFrictionGravity() {}
bool CInstance::UpdatePath() { return false; }
