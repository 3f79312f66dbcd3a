// Event values the built-in variables read until the passes that set them exist.
#pragma once

// The map id of the animation or gesture event being performed, -1 otherwise.
int Event_GetEventDataMap();
