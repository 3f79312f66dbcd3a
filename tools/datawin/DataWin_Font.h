// Builder for the FONT chunk.
#pragma once

#include "tools/datawin/DataWin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

struct Glyph
{
    uint16_t character = 0;
    uint16_t x = 0, y = 0, width = 8, height = 12;
    int16_t advance = 8, offset = 0;
};

struct Font
{
    bool empty = false;
    std::string name;
    std::string fontName = "Sans";
    // From format 17 a fractional size is written as float bits with the sign set.
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t rangeWord = 32;  // first character | charset << 16 | (antialias + 1) << 24
    int32_t last = 127;
    uint16_t texWidth = 0, texHeight = 0;  // a texture page entry is written when not 0
    float xscale = 1.0f, yscale = 1.0f;
    int32_t yOffset = 0;  // format 17 and later
    std::vector<Glyph> glyphs;
};

Chunk& AddFonts(DataWin& w, const std::vector<Font>& fonts, uint8_t version = 17);

}  // namespace datawin
