// Builder for the BGND chunk (backgrounds, which double as tile sets).
#pragma once

#include "tools/datawin/DataWin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

struct Background
{
    bool empty = false;
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    int16_t width = 0, height = 0;  // a texture page entry is written when not 0
    int32_t tilesetFormat = 0;      // 2 or more writes the tile-set fields
    int32_t tileWidth = 16, tileHeight = 16, hborder = 0, vborder = 0, tilesPerRow = 1;
    int32_t framesPerTile = 1;
    int32_t tileCount = 1;
    int64_t frameTime = 0;
    std::vector<uint32_t> tileTable;  // tileCount x framesPerTile words
    // A texture-page entry of TPAG for the image; when valid it is referred to
    // instead of writing an entry of the background's own.
    Mark entry;
};

Chunk& AddBackgrounds(DataWin& w, const std::vector<Background>& backgrounds);

}  // namespace datawin
