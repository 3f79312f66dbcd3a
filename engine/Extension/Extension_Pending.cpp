#include "Extension/Extension_Pending.h"

// No extension packages are supported yet, so there is nothing to prepare.
bool Extension_Prepare() { return true; }
