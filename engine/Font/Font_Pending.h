// Font settings the built-in variables use until run-time fonts exist.
#pragma once

// The glyph-sheet size for fonts added at run time (1024 by default).
int Font_GetTexturePageSize();
void Font_SetTexturePageSize(int size);
