// Shared inside engine/Font: the FreeType library handle and the frame number
// that glyph-cache cells are stamped with.
#pragma once

#include <cstdint>
#include <ft2build.h>
#include FT_FREETYPE_H

// Made on first use; null when FreeType cannot start.
FT_Library Font_FreeType();
// The frame the batch is collecting (cells used in it must not be overwritten
// before the batch is drawn).
int64_t Font_FrameNumber();
