// No asynchronous, animation or gesture event is ever performed yet.
#include "Object/Object_Pending.h"

int Event_GetEventDataMap() { return -1; }
