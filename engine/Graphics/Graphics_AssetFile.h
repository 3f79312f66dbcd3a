// Reading the files that game code names for fonts and images added at run
// time: the save area first, then the game's folder, through the save-area
// sandbox (a name that resolves outside both is not read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the whole file into out; false when it is missing, refused, not a
// regular file or larger than maxBytes.
bool Graphics_ReadAssetFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes);

// The picture size a PNG, GIF or JPEG file declares in its header, read
// without decoding it; false when the data are none of these or the header
// cannot be read.
bool Image_DeclaredSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
