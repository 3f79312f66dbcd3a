// The surface built-ins (create, free, resize, bind as target, draw, copy,
// read pixels, save) and the screen capture built-ins.
#pragma once

// Registers the family's rows (after the drawing family's own).
void Surface_RegisterBuiltins();
// Writes the application surface's area of the window to a PNG file of the
// save area, every pixel opaque; what screen_save does. False when nothing was written.
bool Screen_Save(const char* name);
