/*
 * Gives layer animation a fixed rate of 60 frames per second.
 */
#include "Room/Room_Pending.h"

#include "Room/Room_Class.h"

double Room_LayerFps() { return 60.0; }
