// FreeType, loaded when a game first adds a font from a file (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// clang-format off
#define HOST_FREETYPE_FUNCTIONS(X) \
    X(FT_Done_Face) \
    X(FT_Get_Char_Index) \
    X(FT_Get_First_Char) \
    X(FT_Get_Next_Char) \
    X(FT_Init_FreeType) \
    X(FT_Load_Char) \
    X(FT_Load_Glyph) \
    X(FT_New_Memory_Face) \
    X(FT_Render_Glyph) \
    X(FT_Select_Charmap) \
    X(FT_Set_Char_Size)
// clang-format on

namespace host {

HOST_FREETYPE_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool FreeType_Load();

}  // namespace host
