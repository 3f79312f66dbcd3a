// Read-back, pixel upload and PNG writing.
#include "Graphics_API/Graphics_FunctionsM.h"

#include "Debug/Console.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "IO/LoadSave.h"
#include "Platform/TBitmap.h"

#include "host/gpu/Gpu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <png.h>

namespace {

// The overlap of a requested rectangle with a texture. dx and dy are never negative: they are the
// rows and columns skipped at the top and left of the caller's buffer, which keeps the full
// requested width as its row length.
struct Clip
{
    int32_t x, y, width, height;  // inside the texture
    int32_t dx, dy;               // where they land in the requested rectangle
};

// Works on edges rather than sizes. For a texture 100 wide, x = -10 and width = 50 give left 0 and
// right 40, so c.x = 0, c.width = 40 and c.dx = 10. A zero or negative size ends up with right <=
// left and counts as no overlap; c is then all zero.
bool ClipTo(int32_t tw, int32_t th, int32_t x, int32_t y, int32_t width, int32_t height, Clip& c)
{
    // In 64 bits: a corner at either end of the int range must not wrap.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, tw);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, th);
    c = Clip{0, 0, 0, 0, 0, 0};
    if (right <= left || bottom <= top) return false;
    // Each part now lies inside the texture or the requested rectangle, so it fits 32 bits.
    c = Clip{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top), int32_t(left - x),
             int32_t(top - y)};
    return true;
}

}  // namespace

// The product is taken in 64 bits and the limits are inclusive: 65536 x 4096 is exactly 2^28
// pixels and passes, 65536 x 4097 does not.
bool Graphics_ReadBackSizeAllowed(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kReadBackMaxSide && height <= kReadBackMaxSide &&
           int64_t(width) * height <= kReadBackMaxPixels;
}

// Reads the overlapping part into a tight block, then spreads it over a zeroed buffer of the
// requested size. The result is either empty or exactly width x height words, and callers rely on
// that to tell failure from success.
std::vector<uint32_t> Graphics_ReadTexturePixels(DeviceTexture* texture, int32_t x, int32_t y, int32_t width,
                                                 int32_t height)
{
    std::vector<uint32_t> out;
    if (texture == nullptr || !Graphics_ReadBackSizeAllowed(width, height) || !Display_HasDevice()) return out;
    // Drawing still queued has to reach the device first, or the pixels read would lack it.
    VertexBuilder_Flush();
    DeviceTexture_Prepare(texture, true, -1);
    const host::GpuHandle h = DeviceTexture_Handle(texture);
    // The description is read through resources just below, so both the handle and the pointer
    // must exist after the prepare step.
    if (h == host::kGpuNone || texture->resources == nullptr) return out;
    const int32_t tw = texture->resources->desc.width, th = texture->resources->desc.height;
    Clip c;
    if (!ClipTo(tw, th, x, y, width, height, c)) return out;
    // The block has the clipped size and its pitch is c.width * 4; the device takes the rectangle
    // as edges, not as a size.
    std::vector<uint32_t> block(size_t(c.width) * size_t(c.height));
    if (!host::Gpu_Device().ReadTexture(h, 0, host::GpuRect{c.x, c.y, c.x + c.width, c.y + c.height}, block.data(),
                                        uint32_t(c.width) * 4))
        return out;
    // Sized only once the read has succeeded, so each earlier return hands back an empty buffer.
    // The zero fill supplies the pixels outside the texture.
    out.assign(size_t(width) * size_t(height), 0u);
    // Source rows are c.width long and destination rows width long. With width 50, dx 10 and dy 0,
    // row 0 starts at out[10] and row 1 at out[60].
    for (int32_t row = 0; row < c.height; ++row)
        std::memcpy(&out[size_t(row + c.dy) * size_t(width) + size_t(c.dx)], &block[size_t(row) * size_t(c.width)],
                    size_t(c.width) * 4);
    return out;
}

std::vector<uint32_t> Texture_ReadPixels(int32_t textureId, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return Graphics_ReadTexturePixels(Texture_GetDeviceTexture(textureId), x, y, width, height);
}

// Places the stored area inside an image of the entry's full size, all divided by the page scale.
// With cropWidth 256, width 128, fullWidth 300 and trimX 20, the scale is 2, the image is 150 wide
// and the area starts at column 10. On failure the pixels are empty and width and height stay 0.
EntryImage TexturePageEntry_ReadBack(const TexturePageEntry& e)
{
    EntryImage out;
    if (e.width <= 0 || e.height <= 0) return out;
    const std::vector<uint32_t> area = Texture_ReadPixels(e.texture, e.x, e.y, e.width, e.height);
    if (area.empty()) return out;
    // The quotient is cut down, not rounded: 255 / 128 gives 1. The lower bound of 1 also keeps
    // the divisions below from dividing by zero.
    const int32_t s = std::max(int32_t(float(e.cropWidth) / float(e.width)), 1);
    // At least one pixel each way, so a full size smaller than the scale still gives an image.
    const int32_t w = std::max(e.fullWidth / s, 1), h = std::max(e.fullHeight / s, 1);
    const int32_t left = e.trimX / s, top = e.trimY / s;
    out.pixels.assign(size_t(w) * size_t(h), 0u);
    // Parts of the area that would land outside the image (an entry whose trim
    // and size overrun its full size) are left out.
    for (int32_t row = 0; row < e.height; ++row) {
        const int32_t y = top + row;
        // Checked per pixel because the trim offset and the stored size come from the entry
        // independently of its full size.
        if (y < 0 || y >= h) continue;
        for (int32_t col = 0; col < e.width; ++col) {
            const int32_t x = left + col;
            if (x >= 0 && x < w) out.pixels[size_t(y) * size_t(w) + size_t(x)] = area[size_t(row) * size_t(e.width) + size_t(col)];
        }
    }
    out.width = w;
    out.height = h;
    out.scale = s;
    return out;
}

std::vector<uint32_t> Graphics_ReadScreenPixels(int32_t x, int32_t y, int32_t width, int32_t height)
{
    VertexBuilder_Flush();
    return Graphics_ReadTexturePixels(Graphics_GetFrameTarget(), x, y, width, height);
}

// The reverse of Graphics_ReadTexturePixels, with the same clipping. pixels must hold the whole
// width x height rectangle, even if part of it falls outside the texture. Nothing is allocated
// here, so the read-back size limit is not applied, and a refused call returns without a message.
void Graphics_WriteTexturePixels(const uint32_t* pixels, DeviceTexture* texture, int32_t x, int32_t y, int32_t width,
                                 int32_t height)
{
    if (pixels == nullptr || texture == nullptr || width <= 0 || height <= 0 || !Display_HasDevice()) return;
    // Queued drawing that uses the texture must go out with its old contents before they are
    // replaced.
    VertexBuilder_Flush();
    DeviceTexture_Prepare(texture, true, -1);
    const host::GpuHandle h = DeviceTexture_Handle(texture);
    if (h == host::kGpuNone || texture->resources == nullptr) return;
    Clip c;
    if (!ClipTo(texture->resources->desc.width, texture->resources->desc.height, x, y, width, height, c)) return;
    const host::GpuRect region{c.x, c.y, c.x + c.width, c.y + c.height};
    // No copy is needed for a clipped write: the pointer skips to the first kept pixel and the
    // pitch stays the full requested width. With width 50, dx 10 and dy 2 it starts at word 110
    // and moves on 50 words per row.
    host::Gpu_Device().UpdateTexture(h, 0, &region, pixels + size_t(c.dy) * size_t(width) + size_t(c.dx),
                                     uint32_t(width) * 4);
}

namespace {

// A 32-bit bitmap holding width x height pixels read back row after row.
TBitmap* BitmapOfPixels(const std::vector<uint32_t>& pixels, int32_t width, int32_t height)
{
    // The caller owns the returned bitmap and must pass at least width x height pixels, since the
    // rows are copied without a size check.
    auto* bitmap = new TBitmap();
    bitmap->SetFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* address = nullptr;
        int32_t pitch = 0;
        // Locking row by row leaves the bitmap's own row layout to the bitmap. A lock that yields
        // no address leaves that row uncopied.
        bitmap->Lock(row, &address, &pitch);
        if (address != nullptr) std::memcpy(address, &pixels[size_t(row) * size_t(width)], size_t(width) * 4);
        bitmap->Unlock(address);
    }
    return bitmap;
}

}  // namespace

TBitmap* Graphics_GrabScreenToBitmap(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Display_HasDevice()) return nullptr;
    int64_t areaWidth = int64_t(Graphics_View.viewW), areaHeight = int64_t(Graphics_View.viewH);
    if (areaWidth <= 0 || areaHeight <= 0) {
        int32_t w = 0, h = 0;
        Graphics_GetScreenSize(w, h);
        areaWidth = w;
        areaHeight = h;
    }
    // Moving a negative corner to 0 does not shorten the block: x = -20 with width 100 grabs
    // columns 0 to 99, not 0 to 79.
    x = std::max(x, 0);
    y = std::max(y, 0);
    // A corner beyond the area makes the remaining size negative, which the next test turns into
    // null before the values are narrowed to 32 bits.
    const int64_t w = std::min<int64_t>(width, areaWidth - x), h = std::min<int64_t>(height, areaHeight - y);
    if (w < 1 || h < 1 || !Graphics_ReadBackSizeAllowed(int32_t(w), int32_t(h))) return nullptr;
    width = int32_t(w);
    height = int32_t(h);
    const std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(x, y, width, height);
    // An empty result must stop here, because BitmapOfPixels would read past its end.
    if (pixels.size() != size_t(width) * size_t(height)) return nullptr;
    return BitmapOfPixels(pixels, width, height);
}

TBitmap* Surface_GrabToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Display_HasDevice() || !Graphics_ReadBackSizeAllowed(width, height)) return nullptr;
    const SurfaceEntry* e = Surface_Get(id);
    DeviceTexture* t = e != nullptr ? Texture_GetDeviceTexture(e->texture) : nullptr;
    if (t == nullptr) return nullptr;
    VertexBuilder_Flush();
    // Leaving the surface is only reported; the read goes on and gives 0 for what lies outside the
    // texture. The sums are 64-bit so a large x cannot wrap past the test.
    if (x < 0 || y < 0 || int64_t(x) + width > e->width || int64_t(y) + height > e->height)
        g_pDebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                                y, width, height);
    std::vector<uint32_t> pixels = Graphics_ReadTexturePixels(t, x, y, width, height);
    // A failed read still gives a bitmap, all zero, so null here means one of the early refusals
    // above.
    if (pixels.empty()) pixels.assign(size_t(width) * size_t(height), 0u);
    return BitmapOfPixels(pixels, width, height);
}

void Pixels_SetOpaque(uint32_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr) return;
    // A negative side counts as 0, so the loop does not run on a huge unsigned product.
    for (size_t i = 0, n = size_t(std::max(width, 0)) * size_t(std::max(height, 0)); i < n; ++i)
        pixels[i] |= 0xFF000000u;
}

void Pixels_SwapRedBlue(uint32_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr) return;
    for (size_t i = 0, n = size_t(std::max(width, 0)) * size_t(std::max(height, 0)); i < n; ++i) {
        const uint32_t p = pixels[i];
        // Green and alpha stay in place: 0x11223344 becomes 0x11443322. A second pass restores the
        // original.
        pixels[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
}

// ---------------------------------------------------------------------------
// PNG files

namespace {

// libpng hands over the file in pieces; each is appended to the vector that PNG_Encode registered
// as the io pointer.
void WriteCallback(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// There is nothing to flush in memory, but a null callback would make libpng fall back to its
// stdio flush, which takes the io pointer for a FILE.
void FlushCallback(png_structp) {}

// The libpng calls, kept apart from anything with a destructor: an error
// jumps back to the setjmp below.
const char* EncodeRows(png_structp png, png_infop info, png_bytep* rows, int32_t width, int32_t height)
{
    // Written after setjmp and read after the jump back, so it must not be an ordinary local,
    // whose value would then be indeterminate.
    static const char* volatile step;
    step = "[write_png_file] Error during writing header\n";
    // The first pass gets 0 and goes on. An error in any libpng call below returns here with a
    // nonzero value, and step names the stage it was in.
    if (setjmp(png_jmpbuf(png)) != 0) return step;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    step = "[write_png_file] Error during writing bytes";
    png_write_image(png, rows);
    step = "[write_png_file] Error during end of write";
    png_write_end(png, nullptr);
    return nullptr;
}

}  // namespace

// The bytes collect in out while libpng runs. It is cleared at the start and again on an error, so
// a caller never gets part of a file.
bool PNG_Encode(const uint32_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& out)
{
    out.clear();
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        g_pDebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        g_pDebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, &out, WriteCallback, FlushCallback);
    // The rows point into the caller's pixels, which must outlive the encoding. The const_cast
    // only satisfies libpng's row type.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        rows[size_t(y)] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + size_t(y) * size_t(width)));
    const char* error = EncodeRows(png, info, rows.data(), width, height);
    // Frees both structures on success and on error alike; the error text is a string literal and
    // stays valid afterwards.
    png_destroy_write_struct(&png, &info);
    if (error != nullptr) {
        g_pDebugConsole->Output("%s", error);
        out.clear();
        return false;
    }
    return true;
}

// Encoding comes before the directory is made, so pixels that cannot be encoded leave nothing on
// disk. An empty path means the name was refused.
bool write_png_file(const char* name, const uint32_t* pixels, int32_t width, int32_t height)
{
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    if (path.empty()) return false;
    std::vector<uint8_t> bytes;
    if (!PNG_Encode(pixels, width, height, bytes)) return false;
    File_CreatePathDirectory(path);
    return LoadSave_WriteResolvedFile(path, bytes.data(), bytes.size());
}
