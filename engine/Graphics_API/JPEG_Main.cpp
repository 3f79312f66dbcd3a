/*
 * Turns JPEG and GIF data held in memory into 32-bit RGBA pixels, top row first. Both decoders
 * give a buffer from MemoryManager that the caller must free, or null with the sizes at 0. The
 * JPEG path runs under a setjmp: errors of the library, truncated data and too many scans jump
 * back there to release everything. The GIF path reports failure through return values instead,
 * reading through a callback and placing the first frame on a screen-sized picture. Sizes are
 * checked before pixels are allocated.
 */
#include "Graphics_API/JPEG_Main.h"

#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include "host/libs/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>

namespace {

uint8_t* AllocPixels(size_t bytes, bool clear)
{
    return static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, clear));
}

// The library's own error exit ends the process; this one jumps back to the
// decode, which then gives null.
struct JpegError
{
    // Has to stay the first member: the library keeps a pointer to it, and JPEG_ErrorExit casts
    // that pointer back to the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

[[noreturn]] void JPEG_ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings are quiet, except that running out of data means the picture is
// incomplete, which is an error.
void JPEG_EmitMessage(j_common_ptr cinfo, int level)
{
    // A negative level marks a warning in libjpeg. The other messages are dropped.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JPEG_ErrorExit(cinfo);
}

// A progressive picture may hold any number of scans; past this many the data
// are taken as hostile rather than decoded for ever.
constexpr int kMaxJpegScans = 500;
void JPEG_Progress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // The cast above is usable only for a decompressor, hence the first test. Scan 500 is still
    // accepted and scan 501 ends the decode.
    if (cinfo->is_decompressor && d->input_scan_number > kMaxJpegScans) JPEG_ErrorExit(cinfo);
}

struct GifSource
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies up to the requested count, never past the end.
int GIF_ReadCallback(GifFileType* gif, GifByteType* out, int count)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (count < 0) return 0;
    size_t n = size_t(count);
    // pos does not pass size, so the subtraction cannot wrap. With size 10, pos 8 and a request
    // for 5, 2 bytes are copied and 2 is returned; at the end the count is 0, which the library
    // sees as a short read.
    if (n > src->size - src->pos) n = src->size - src->pos;
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

// Reads the first frame's raster (deinterlaced) into rows of desc.Width bytes.
bool ReadFrame(GifFileType* gif, uint8_t* raster)
{
    const GifImageDesc& desc = gif->Image;
    if (desc.Interlace) {
        // An interlaced GIF stores its rows in four passes. For a height of 10 they are rows 0 and
        // 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9. Each is read straight into its final
        // place.
        static const int kStart[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                if (host::DGifGetLine(gif, raster + size_t(y) * size_t(desc.Width), desc.Width) != GIF_OK) return false;
        return true;
    }
    for (int y = 0; y < desc.Height; ++y)
        if (host::DGifGetLine(gif, raster + size_t(y) * size_t(desc.Width), desc.Width) != GIF_OK) return false;
    return true;
}

// The largest logical screen decoded: 4096 x 4096. A few bytes may declare a
// screen of tens of millions of pixels around a frame of four, and making,
// bleeding, bounding and uploading that empty picture took seconds; no GIF a
// game shows comes near it.
constexpr int64_t kGifMostScreenPixels = int64_t(1) << 24;

// Decodes up to the first frame and places it on the logical screen.
uint8_t* DecodeGIF(GifFileType* gif, int32_t* width, int32_t* height)
{
    if (!Bitmap_SizeAllowed(gif->SWidth, gif->SHeight)) return nullptr;
    if (int64_t(gif->SWidth) * gif->SHeight > kGifMostScreenPixels) return nullptr;
    // No raster byte can equal -1, so without a transparent colour every frame pixel becomes
    // opaque.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (host::DGifGetRecordType(gif, &type) != GIF_OK) return nullptr;
        if (type == TERMINATE_RECORD_TYPE) return nullptr;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (host::DGifGetExtension(gif, &code, &block) != GIF_OK) return nullptr;
            // The first byte of a block is its length. In a graphics control block of 4 bytes, bit
            // 0 of the flags says whether the transparent index in the last byte counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 && (block[1] & 1))
                transparent = block[4];
            // The remaining sub-blocks have to be read through before the next record can be asked
            // for.
            while (block != nullptr)
                if (host::DGifGetExtensionNext(gif, &block) != GIF_OK) return nullptr;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (host::DGifGetImageDesc(gif) != GIF_OK) return nullptr;
        break;
    }
    const GifImageDesc& desc = gif->Image;
    if (!Bitmap_SizeAllowed(desc.Width, desc.Height)) return nullptr;
    uint8_t* raster = AllocPixels(size_t(desc.Width) * size_t(desc.Height), false);
    if (!ReadFrame(gif, raster)) {
        MemoryManager::Free(raster);
        return nullptr;
    }
    const int32_t sw = gif->SWidth, sh = gif->SHeight;
    // Allocated cleared, because screen pixels outside the frame are not written below.
    uint8_t* out = AllocPixels(size_t(sw) * size_t(sh) * 4, true);
    const ColorMapObject* map = gif->SColorMap != nullptr ? gif->SColorMap : desc.ColorMap;
    if (map != nullptr) {
        for (int fy = 0; fy < desc.Height; ++fy) {
            // A frame may reach past the logical screen, and those pixels are skipped. On a screen
            // 16 wide, a frame at left 10 and 20 wide keeps its columns 0 to 5.
            const int64_t sy = int64_t(desc.Top) + fy;
            if (sy < 0 || sy >= sh) continue;
            for (int fx = 0; fx < desc.Width; ++fx) {
                const int64_t sx = int64_t(desc.Left) + fx;
                if (sx < 0 || sx >= sw) continue;
                const int index = raster[size_t(fy) * size_t(desc.Width) + size_t(fx)];
                uint8_t* p = out + (size_t(sy) * size_t(sw) + size_t(sx)) * 4;
                // An index beyond the colour map leaves the colour bytes as they were allocated,
                // while alpha is still set.
                if (index < map->ColorCount) {
                    p[0] = map->Colors[index].Red;
                    p[1] = map->Colors[index].Green;
                    p[2] = map->Colors[index].Blue;
                }
                p[3] = index == transparent ? 0 : 255;
            }
        }
    }
    MemoryManager::Free(raster);
    *width = sw;
    *height = sh;
    return out;
}

}  // namespace

uint8_t* JPEG_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (data == nullptr || size == 0 || !host::Jpeg_Load()) return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_progress_mgr progress;
    cinfo.err = host::jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JPEG_ErrorExit;
    error.mgr.emit_message = JPEG_EmitMessage;
    // Both pointers change after setjmp. They are volatile so that their values are still defined
    // when longjmp returns there and the buffers are freed.
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile row = nullptr;
    if (setjmp(error.jump)) {
        host::jpeg_destroy_decompress(&cinfo);
        MemoryManager::Free(pixels);
        MemoryManager::Free(row);
        return nullptr;
    }
    host::jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    // Hooked up after the create call, which clears the structure apart from its error manager.
    progress.progress_monitor = JPEG_Progress;
    cinfo.progress = &progress;
    host::jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    int header = JPEG_HEADER_TABLES_ONLY;
    // A stream may begin with headers that carry only tables. Up to 8 headers are read in search
    // of one with a picture.
    for (int tries = 0; tries < 8 && header == JPEG_HEADER_TABLES_ONLY; ++tries)
        header = host::jpeg_read_header(&cinfo, FALSE);
    if (header != JPEG_HEADER_OK || !Bitmap_SizeAllowed(cinfo.image_width, cinfo.image_height)) {
        host::jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    host::jpeg_start_decompress(&cinfo);
    // The output sizes are settled by jpeg_start_decompress, so they are read and checked after
    // it.
    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    const int components = cinfo.output_components;
    if (!Bitmap_SizeAllowed(w, h) || (components != 1 && components != 3 && components != 4)) {
        host::jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    pixels = AllocPixels(size_t(w) * size_t(h) * 4, false);
    row = AllocPixels(size_t(w) * size_t(components), false);
    while (cinfo.output_scanline < h) {
        uint8_t* out = pixels + size_t(cinfo.output_scanline) * size_t(w) * 4;
        JSAMPROW rows[1] = {row};
        // A read that gives no row would leave output_scanline where it is and the loop would not
        // end, so it is treated as an error and takes the same cleanup jump.
        if (host::jpeg_read_scanlines(&cinfo, rows, 1) != 1) JPEG_ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        for (JDIMENSION x = 0; x < w; ++x, out += 4) {
            const uint8_t* in = row + size_t(x) * size_t(components);
            if (components == 1) {
                out[0] = out[1] = out[2] = in[0];
                out[3] = 0xFF;
            } else if (components == 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0xFF;
            } else {
                std::memcpy(out, in, 4);
            }
        }
    }
    host::jpeg_finish_decompress(&cinfo);
    host::jpeg_destroy_decompress(&cinfo);
    MemoryManager::Free(row);
    // The sizes are given out after the last library call, so a jump during the finish still
    // leaves them at 0.
    if (width != nullptr) *width = int32_t(w);
    if (height != nullptr) *height = int32_t(h);
    return pixels;
}

uint8_t* GIF_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (data == nullptr || size == 0 || !host::Gif_Load()) return nullptr;
    // The reader's state lives on this stack frame, which is enough because the GIF handle is
    // closed before the function returns.
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* gif = host::DGifOpen(&source, GIF_ReadCallback, &error);
    if (gif == nullptr) return nullptr;
    int32_t w = 0, h = 0;
    uint8_t* pixels = DecodeGIF(gif, &w, &h);
    // Closed on success and on failure alike. The pixels are a separate buffer and outlive the
    // handle.
    host::DGifCloseFile(gif, &error);
    if (pixels != nullptr) {
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
    }
    return pixels;
}
