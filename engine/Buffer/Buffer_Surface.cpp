/*
 * Copies pixels between a surface's texture and a buffer, 4 bytes per pixel, for two built-ins.
 * The built-ins first resolve buffer and surface through a shared helper that reports a bad index,
 * then call the copy function for their direction. Those functions check the whole range before
 * copying and return false without changing anything if it does not fit.
 */
#include "Buffer/Buffer_Surface.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"

#include <cstring>
#include <vector>

bool Buffer_GetSurface(IBuffer& buffer, int surface, int offset, int rowGap)
{
    const SurfaceEntry* s = Surface_Get(surface);
    if (s == nullptr || s->width <= 0 || s->height <= 0 || offset < 0 || rowGap < 0) return false;
    const int64_t row = int64_t(s->width) * 4;
    const int64_t stride = row + rowGap;
    // The last row needs no gap after it: width 2, height 3 and gap 4 give rows of 8 bytes, a
    // stride of 12 and 3 * 12 - 4 = 32 bytes.
    if (offset + int64_t(s->height) * stride - rowGap > buffer.Size() || buffer.Data() == nullptr) return false;
    const std::vector<uint32_t> pixels = Texture_ReadPixels(s->texture, 0, 0, s->width, s->height);
    // Each row below is indexed by width and height, so a short read-back must stop here.
    if (pixels.size() != size_t(s->width) * size_t(s->height)) return false;
    for (int32_t y = 0; y < s->height; ++y)
        std::memcpy(buffer.Data() + offset + y * stride, &pixels[size_t(y) * size_t(s->width)], size_t(row));
    return true;
}

bool Buffer_SetSurface(IBuffer& buffer, int surface, int offset)
{
    const SurfaceEntry* s = Surface_Get(surface);
    if (s == nullptr || s->width <= 0 || s->height <= 0 || offset < 0) return false;
    // Rows are read back to back, so data saved with a row gap does not match this layout.
    const int64_t bytes = int64_t(s->width) * s->height * 4;
    if (offset + bytes > buffer.Size() || buffer.Data() == nullptr) return false;
    // The offset may be any byte, so the pixels are copied into properly aligned 32-bit storage
    // first.
    std::vector<uint32_t> pixels(size_t(s->width) * size_t(s->height));
    std::memcpy(pixels.data(), buffer.Data() + offset, size_t(bytes));
    Graphics_WriteTexturePixels(pixels.data(), Texture_GetDeviceTexture(s->texture), 0, 0, s->width, s->height);
    return true;
}

namespace {

// The buffer and surface of the two first arguments; null after the report.
IBuffer* BufferAndSurface(RValue* args, int* surface)
{
    const int id = KTGetInt32(args, 0);
    IBuffer* buffer = Buffer_GetById(id);
    if (buffer == nullptr) {
        Error_Runtime("Illegal Buffer Index %d", id);
        return nullptr;
    }
    *surface = KTGetInt32(args, 1);
    // Reported here because the copy functions only return false for a missing surface.
    if (!Surface_Exists(*surface)) {
        Error_Runtime("surface does not exist %d", *surface);
        return nullptr;
    }
    return buffer;
}

}  // namespace

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int surface = -1;
    // The mode (argument 2) is not consulted.
    if (IBuffer* b = BufferAndSurface(args, &surface)) Buffer_GetSurface(*b, surface, KTGetInt32(args, 3), KTGetInt32(args, 4));
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int surface = -1;
    // Neither the mode nor the row gap is consulted.
    if (IBuffer* b = BufferAndSurface(args, &surface)) Buffer_SetSurface(*b, surface, KTGetInt32(args, 3));
}
