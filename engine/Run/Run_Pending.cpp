#include "Run/Run_Pending.h"

bool Game_ProcessQueuedLoad() { return false; }
bool Game_LoadFromFile(const char*) { return false; }
const char* Game_PendingLoadFileName() { return nullptr; }
void Run_GotoRoom(int) {}
