// Reading the files that game code names for fonts and images added at run
// time: the save area first, then the game's folder. The name comes from game
// code, so it may not leave those folders: an absolute name or one with a ".."
// part is refused as if the file were missing.
#pragma once

#include <cstdint>
#include <vector>

// Reads the whole file into out; false when it is missing, refused, not a
// regular file or larger than maxBytes.
bool Graphics_ReadAssetFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes);
