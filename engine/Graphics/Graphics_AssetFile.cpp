/*
 * Reads named asset files through LoadSave and finds an image's pixel size from its header without
 * decoding it: Image_DeclaredSize picks the format by the first bytes, reads GIF itself and passes
 * PNG to PNG_GetSize and JPEG to JpegSize.
 */
#include "Graphics/Graphics_AssetFile.h"

#include "Graphics_API/PNG_Main.h"
#include "IO/LoadSave.h"

#include <cstring>
#include <string>

bool Graphics_ReadAssetFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    out.clear();
    if (name == nullptr) return false;
    return LoadSave_ReadExistingFile(name, out, maxBytes);
}

namespace {

// The picture size a JPEG declares in its first frame header; false when none is found.
bool JpegSize(const uint8_t* d, size_t n, int32_t* w, int32_t* h)
{
    size_t i = 2;
    while (i + 9 < n) {
        if (d[i] != 0xFF) return false;
        const uint8_t marker = d[i + 1];
        const size_t length = size_t(d[i + 2]) << 8 | d[i + 3];
        // C4, C8 and CC lie within the range but are not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            *h = int32_t(d[i + 5]) << 8 | d[i + 6];
            *w = int32_t(d[i + 7]) << 8 | d[i + 8];
            return true;
        }
        if (length < 2) return false;
        // The length counts its own two bytes but not the marker's: at i = 2, a length of 16 leads
        // to 20.
        i += 2 + length;
    }
    return false;
}

}  // namespace

bool Image_DeclaredSize(const uint8_t* d, size_t n, int32_t* w, int32_t* h)
{
    *w = *h = 0;
    if (n >= 4 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0) return PNG_GetSize(d, n, w, h);
    if (n >= 10 && std::memcmp(d, "GIF8", 4) == 0) {
        *w = int32_t(d[6] | d[7] << 8);
        *h = int32_t(d[8] | d[9] << 8);
        return true;
    }
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return JpegSize(d, n, w, h);
    return false;
}
