#include "Run/Run_Pending.h"

void Run_GotoRoom(int) {}
