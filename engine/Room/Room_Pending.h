// Room services that wait on the timing source and the legacy backgrounds; the
// bodies in Room_Pending.cpp go when those are built.
#pragma once

// The game's current frame rate for layer animation (the timing source's rate).
double Room_LayerFps();
