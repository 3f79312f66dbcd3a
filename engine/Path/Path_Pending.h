// Paths: what other modules call before the path module exists.
#pragma once

// The index of the path with that name, or -1.
int Path_FindByName(const char* name);
