// Keeps the glyph-sheet size until run-time fonts use it.
#include "Font/Font_Pending.h"

namespace
{
int s_TexturePageSize = 1024;
}
int Font_GetTexturePageSize() { return s_TexturePageSize; }
void Font_SetTexturePageSize(int size) { s_TexturePageSize = size; }
