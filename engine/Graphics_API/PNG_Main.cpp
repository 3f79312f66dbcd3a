#include "Graphics_API/PNG_Main.h"

#include "Debug/Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include "host/os/System.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <png.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct PngSource
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies the requested bytes from memory; asking past the end is a PNG error.
void PNG_ReadCallback(png_structp png, png_bytep out, png_size_t count)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > src->size - src->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

[[noreturn]] void PNG_OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNG_OnWarning(png_structp, png_const_charp) {}

bool IsPNG(const uint8_t* data, size_t size, bool report = true)
{
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        if (report) g_pDebugConsole->Output("Not a PNG\n");
        return false;
    }
    return true;
}

// The largest chunk libpng may hold (text, profiles, unknown chunks) and the
// largest block it may ask for. libpng only warns about a chunk longer than its
// limit and then goes on to allocate it whole, so a few bytes declaring a 2 GB
// chunk would take 2 GB: its allocations pass through here, and one larger than
// any image of the largest side needs is refused (libpng then fails the image
// or drops the chunk). Its rows are at most 16384 pixels of 8 bytes.
constexpr png_alloc_size_t kPngLargestBlock = 8u << 20;
constexpr png_uint_32 kPngChunkCache = 1000;

png_voidp PNG_Allocate(png_structp, png_alloc_size_t size)
{
    return size > kPngLargestBlock ? nullptr : std::malloc(size_t(size));
}
void PNG_Release(png_structp, png_voidp block) { std::free(block); }

// Makes the read and info structures, both or neither.
bool OpenPNG(png_structp* png, png_infop* info)
{
    *png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PNG_OnError, PNG_OnWarning, nullptr, PNG_Allocate,
                                    PNG_Release);
    if (*png == nullptr) return false;
    *info = png_create_info_struct(*png);
    if (*info != nullptr) return true;
    png_destroy_read_struct(png, nullptr, nullptr);
    return false;
}

// Points each row of an image at its place in one block of pixels.
void PointRows(png_bytep* rows, uint8_t* pixels, size_t rowBytes, png_uint_32 height)
{
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + rowBytes * y;
}

// Reads the header and sets the transforms to 8-bit RGBA; the row size is
// checked. A libpng error jumps back to the caller's setjmp, so this holds no
// C++ objects either.
void ConfigureRGBA(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, bool headerOnly)
{
    png_set_sig_bytes(png, 8);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_IGNORE_ADLER32)
    // Every chunk's own CRC is still checked, which covers the compressed image
    // data as well: the stream's second checksum over the inflated bytes costs
    // a quarter of the decoding and finds nothing the first does not.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, kBitmapMaxSide, kBitmapMaxSide);
    png_set_chunk_malloc_max(png, kPngLargestBlock);
    png_set_chunk_cache_max(png, kPngChunkCache);
    png_read_info(png, info);

    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (!Bitmap_SizeAllowed(*width, *height)) png_error(png, "image too large");
    if (headerOnly) return;

    const int colourType = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_strip_16(png);
    png_set_expand(png);  // palette to RGB, small greys to 8 bits, the transparency chunk to alpha
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(*width) * 4) png_error(png, "unexpected row size");
}

// --- The plain RGBA image ---
//
// A texture page is nearly always 8-bit RGBA, not interlaced, with its chunks
// whole. Such an image is decoded here in one inflate of all its image data
// (libdeflate, several times faster than zlib's stream a row at a time) and one
// pass that undoes the row filters; its bytes are then the decoded pixels, as
// no transform applies to it. Anything else, and anything amiss that this pass
// finds, goes to libpng, which then decides what is made of the image and what
// is said about it: a damaged file is treated exactly as it was.

// The filters that predict a byte from the pixel before it run a pixel at a
// time, four bytes side by side. Each pixel is read before it is written, so
// out may lie a little before in (undoing in place).
#if defined(__SSE2__)
inline __m128i LoadPixel(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void StorePixel(uint8_t* p, __m128i v)
{
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}
#endif

// Each byte plus the one a pixel before it.
void UndoSub(const uint8_t* in, uint8_t* out, size_t n)
{
#if defined(__SSE2__)
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 4) {
        left = _mm_add_epi8(LoadPixel(in + i), left);
        StorePixel(out + i, left);
    }
#else
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(in[i] + (i >= 4 ? out[i - 4] : 0));
#endif
}

// Each byte plus the one above it. A run of sixteen is read before it is
// written, so out may lie a little before in (undoing in place).
void UndoUp(const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sum);
    }
#endif
    for (; i < n; ++i)
        out[i] = uint8_t(in[i] + above[i]);
}

// Each byte plus the mean, rounded down, of the byte a pixel before and the one above.
void UndoAverage(const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n)
{
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 4) {
        const __m128i up = LoadPixel(above + i);
        // The rounded-up mean, less one where the sum is odd.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        left = _mm_add_epi8(LoadPixel(in + i), mean);
        StorePixel(out + i, left);
    }
#else
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(in[i] + ((unsigned(i >= 4 ? out[i - 4] : 0) + above[i]) >> 1));
#endif
}

// Each byte plus whichever of the byte before (a), above (b) and above before
// (c) lies nearest a + b - c, preferring a, then b.
void UndoPaeth(const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xFF);
    const auto magnitude = [&zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i a = zero, c = zero;  // sixteen bits a byte
    for (size_t i = 0; i < n; i += 4) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel(above + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = magnitude(bc), pb = magnitude(ac), pc = magnitude(_mm_add_epi16(bc, ac));
        const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i takeA = _mm_cmpeq_epi16(least, pa), takeB = _mm_cmpeq_epi16(least, pb);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
        const __m128i nearest = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
        a = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(LoadPixel(in + i), zero), nearest), low);
        StorePixel(out + i, _mm_packus_epi16(a, a));
        c = b;
    }
#else
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= 4 ? out[i - 4] : 0, b = above[i], c = i >= 4 ? above[i - 4] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int nearest = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = uint8_t(in[i] + nearest);
    }
#endif
}

// A plain RGBA image: its chunks read, its image data inflated, its rows
// undone one by one.
class PlainRgba
{
public:
    static constexpr uint64_t kLargestPlainPixels = uint64_t(4096) * 4096;

    // True when the image is one this decodes (its header and chunks read).
    bool Open(const uint8_t* data, size_t size)
    {
        if (!IsPNG(data, size, false) || !ReadChunks(data, size)) return false;
        m_zeros.reset(new (std::nothrow) uint8_t[m_rowBytes]());
        return m_zeros != nullptr;
    }

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    size_t RowBytes() const { return m_rowBytes; }
    // The image data inflated: each row's filter byte, then its bytes.
    size_t FilteredBytes() const { return (m_rowBytes + 1) * m_height; }

    // Inflates the image data into filtered (FilteredBytes() of them); true
    // when they make exactly the rows and every row names a known filter.
    bool Inflate(uint8_t* filtered)
    {
        if (!InflateInto(filtered)) return false;
        for (uint32_t y = 0; y < m_height; ++y)
            if (filtered[(m_rowBytes + 1) * y] > 4) return false;
        m_filtered = filtered;
        return true;
    }

    // Inflates into a block of its own; false leaves the image to libpng.
    bool Inflate()
    {
        const size_t bytes = FilteredBytes();
        m_own.reset(new (std::nothrow) uint8_t[bytes]);
        if (m_own == nullptr) return false;
        // Every byte is about to be written: the pages come in one call rather
        // than a fault each.
        host::Os_PresentForWriting(m_own.get(), bytes);
        return Inflate(m_own.get());
    }

    // Row y (taken in order from 0) into out, RowBytes() of them; above is the
    // row written for y - 1 (null for row 0). out may also lie in the filtered
    // block itself, anywhere from its start up to the row's own place: rows
    // undone there in turn leave the image at the block's head.
    void Row(uint32_t y, uint8_t* out, const uint8_t* above) const
    {
        const uint8_t* in = m_filtered + (m_rowBytes + 1) * size_t(y);
        if (y == 0) above = m_zeros.get();
        const uint8_t filter = *in++;
        const size_t n = m_rowBytes;
        switch (filter) {
        case 0:
            std::memmove(out, in, n);
            return;
        case 1:
            UndoSub(in, out, n);
            return;
        case 2:
            UndoUp(in, above, out, n);
            return;
        case 3:
            UndoAverage(in, above, out, n);
            return;
        case 4:
            UndoPaeth(in, above, out, n);
            return;
        }
    }

private:
    static uint32_t Big32(const uint8_t* p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }

    // The header, then the chunks up to the end of the one run of image data
    // chunks (libpng reads no further either), each checked against its CRC.
    bool ReadChunks(const uint8_t* data, size_t size)
    {
        size_t at = 8;
        bool first = true, inData = false;
        for (;;) {
            if (size - at < 12) return false;
            const uint32_t length = Big32(data + at);
            if (length > 0x7FFFFFFFu || size - at - 12 < length) return false;
            const uint8_t* type = data + at + 4;
            const uint8_t* body = type + 4;
            if (libdeflate_crc32(0, type, size_t(length) + 4) != Big32(body + length)) return false;
            const bool isData = std::memcmp(type, "IDAT", 4) == 0;
            if (first) {
                if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || !ReadHeader(body)) return false;
                first = false;
            } else if (isData) {
                m_pieces.push_back({body, length});
                m_dataBytes += length;
                inData = true;
            } else if (inData) {
                return true;
            } else if ((type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0) {
                // Another critical chunk (a palette, the end) before the
                // image data, or a transparency chunk: libpng's to judge.
                return false;
            }
            at += size_t(length) + 12;
        }
    }

    bool ReadHeader(const uint8_t* h)
    {
        m_width = Big32(h);
        m_height = Big32(h + 4);
        const uint8_t depth = h[8], colour = h[9], compression = h[10], filter = h[11], interlace = h[12];
        if (depth != 8 || colour != PNG_COLOR_TYPE_RGBA || compression != 0 || filter != 0 || interlace != 0)
            return false;
        // A very large image is left to libpng, which needs no copy of its
        // filtered rows beside the pixels.
        if (!Bitmap_SizeAllowed(m_width, m_height) || uint64_t(m_width) * m_height > kLargestPlainPixels) return false;
        m_rowBytes = size_t(m_width) * 4;
        return true;
    }

    // The zlib stream of the image data: its two-byte header (deflate with the
    // full window, no preset dictionary), then deflate data that must make
    // exactly the filtered rows. The trailing checksum is not looked at, as
    // libpng is told not to: every chunk's CRC covers the same bytes.
    bool InflateInto(uint8_t* out)
    {
        if (m_dataBytes < 2) return false;
        const uint8_t* stream = m_pieces.front().bytes;
        std::unique_ptr<uint8_t[]> joined;
        if (m_pieces.size() > 1) {
            joined.reset(new (std::nothrow) uint8_t[m_dataBytes]);
            if (joined == nullptr) return false;
            size_t to = 0;
            for (const Piece& piece : m_pieces) {
                std::memcpy(joined.get() + to, piece.bytes, piece.length);
                to += piece.length;
            }
            stream = joined.get();
        } else if (m_pieces.front().length < 2) {
            return false;
        }
        const unsigned method = stream[0], flags = stream[1];
        if (method != 0x78 || (method * 256 + flags) % 31 != 0 || (flags & 0x20) != 0) return false;
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        if (inflater == nullptr) return false;
        size_t made = 0;
        const libdeflate_result result =
            libdeflate_deflate_decompress(inflater, stream + 2, m_dataBytes - 2, out, FilteredBytes(), &made);
        libdeflate_free_decompressor(inflater);
        return result == LIBDEFLATE_SUCCESS && made == FilteredBytes();
    }

    struct Piece
    {
        const uint8_t* bytes;
        size_t length;
    };
    uint32_t m_width = 0, m_height = 0;
    size_t m_rowBytes = 0;
    std::vector<Piece> m_pieces;
    size_t m_dataBytes = 0;
    std::unique_ptr<uint8_t[]> m_zeros;  // the row above the first
    std::unique_ptr<uint8_t[]> m_own;
    const uint8_t* m_filtered = nullptr;
};

// The rows of a decoded plain image, end to end in pixels.
void PlainRowsInto(const PlainRgba& image, uint8_t* pixels, std::atomic<uint32_t>* rowsDone)
{
    const size_t n = image.RowBytes();
    for (uint32_t y = 0; y < image.Height(); ++y) {
        uint8_t* row = pixels + n * y;
        image.Row(y, row, y > 0 ? row - n : nullptr);
        if (rowsDone != nullptr) rowsDone->store(y + 1, std::memory_order_relaxed);
    }
}

// A plain image whole, in a block from the memory manager; null leaves it to
// libpng.
uint8_t* DecodePlain(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    PlainRgba plain;
    if (!plain.Open(data, size)) return nullptr;
    // The rows are undone in place, toward the block's head, where the image
    // then lies: a byte a row longer than the pixels, and no second block.
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(plain.FilteredBytes(), __FILE__, __LINE__, false));
    if (block == nullptr) return nullptr;
    if (!plain.Inflate(block)) {
        MemoryManager::Free(block);
        return nullptr;
    }
    PlainRowsInto(plain, block, nullptr);
    *width = int32_t(plain.Width());
    *height = int32_t(plain.Height());
    return block;
}

// The whole decode lives in one function without C++ objects, because a libpng
// error jumps back into it.
uint8_t* ReadPNG(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool headerOnly)
{
    *width = *height = -1;
    if (!IsPNG(data, size)) return nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!OpenPNG(&png, &info)) return nullptr;
    PngSource source{data, size, 8};
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MemoryManager::Free(pixels);
        MemoryManager::Free(rows);
        g_pDebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return nullptr;
    }
    png_set_read_fn(png, &source, PNG_ReadCallback);
    png_uint_32 w = 0, h = 0;
    ConfigureRGBA(png, info, &w, &h, headerOnly);
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        *width = int32_t(w);
        *height = int32_t(h);
        return nullptr;
    }
    const size_t rowBytes = size_t(w) * 4;
    pixels = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * h, __FILE__, __LINE__, false));
    rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * h, __FILE__, __LINE__, false));
    PointRows(rows, pixels, rowBytes, h);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    MemoryManager::Free(rows);
    *width = int32_t(w);
    *height = int32_t(h);
    return pixels;
}

// Rows decoded per band: small enough to stay in the cache while they are
// handed on, large enough that handing them on costs little.
constexpr png_uint_32 kBandRows = 32;

// As ReadPNG, but the rows go to the sink a band at a time through one small
// buffer. An interlaced image fills its rows over several passes, so it is
// decoded whole and handed on as one band.
bool ReadPNGRows(const uint8_t* data, size_t size, const PNG_RowSink* sink)
{
    if (!IsPNG(data, size)) return false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!OpenPNG(&png, &info)) return false;
    PngSource source{data, size, 8};
    uint8_t* volatile band = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MemoryManager::Free(band);
        MemoryManager::Free(rows);
        g_pDebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_set_read_fn(png, &source, PNG_ReadCallback);
    png_uint_32 w = 0, h = 0;
    ConfigureRGBA(png, info, &w, &h, false);
    if (!sink->begin(sink->user, int32_t(w), int32_t(h))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const size_t rowBytes = size_t(w) * 4;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        band = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * h, __FILE__, __LINE__, false));
        rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * h, __FILE__, __LINE__, false));
        PointRows(rows, band, rowBytes, h);
        png_read_image(png, rows);
        sink->rows(sink->user, band, 0, int32_t(h));
    } else {
        const png_uint_32 bandRows = h < kBandRows ? h : kBandRows;
        band = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * bandRows, __FILE__, __LINE__, false));
        for (png_uint_32 y = 0; y < h; y += bandRows) {
            const png_uint_32 count = h - y < bandRows ? h - y : bandRows;
            for (png_uint_32 k = 0; k < count; ++k)
                png_read_row(png, band + rowBytes * k, nullptr);
            sink->rows(sink->user, band, int32_t(y), int32_t(count));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    MemoryManager::Free(band);
    MemoryManager::Free(rows);
    return true;
}

// As ReadPNGRows, with the rows decoded in place and nothing printed. Only
// libpng and the placer run here, so any thread may call it.
bool ReadPNGInto(const uint8_t* data, size_t size, void* user, PNG_Placer place, std::atomic<uint32_t>* rowsDone)
{
    if (!IsPNG(data, size, false)) return false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!OpenPNG(&png, &info)) return false;
    PngSource source{data, size, 8};
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, &source, PNG_ReadCallback);
    png_uint_32 w = 0, h = 0;
    ConfigureRGBA(png, info, &w, &h, false);
    uint8_t* pixels = place(user, int32_t(w), int32_t(h), size_t(w) * size_t(h) * 4);
    if (pixels == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const size_t rowBytes = size_t(w) * 4;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
        if (rows == nullptr) png_error(png, "out of memory");
        PointRows(rows, pixels, rowBytes, h);
        // The passes one row at a time, as png_read_image would, so that the
        // count moves on.
        const int passes = png_set_interlace_handling(png);
        uint32_t done = 0;
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, rows[y], nullptr);
                if (rowsDone != nullptr) rowsDone->store(++done, std::memory_order_relaxed);
            }
        }
    } else {
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, pixels + rowBytes * y, nullptr);
            if (rowsDone != nullptr) rowsDone->store(y + 1, std::memory_order_relaxed);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return true;
}

}  // namespace

bool PNG_DecodeQuietlyInto(const uint8_t* data, size_t size, void* user, PNG_Placer place,
                           std::atomic<uint32_t>* rowsDone)
{
    // The image data inflate into the placed storage, a byte a row longer than
    // the pixels, and the rows are undone in place toward its head.
    PlainRgba plain;
    if (plain.Open(data, size)) {
        uint8_t* block = place(user, int32_t(plain.Width()), int32_t(plain.Height()), plain.FilteredBytes());
        if (block == nullptr) return false;
        if (plain.Inflate(block)) {
            PlainRowsInto(plain, block, rowsDone);
            return true;
        }
    }
    return ReadPNGInto(data, size, user, place, rowsDone);
}

uint8_t* PNG_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t textureScale)
{
    int32_t w = -1, h = -1;
    uint8_t* pixels = DecodePlain(data, size, &w, &h);
    if (pixels == nullptr) pixels = ReadPNG(data, size, &w, &h, false);
    if (pixels != nullptr) {
        for (int32_t scale = textureScale; scale >= 2 && w >= 2 && h >= 2; scale >>= 1)
            PNG_HalveImage(pixels, &w, &h);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return pixels;
}

bool PNG_DecodeRowsToRGBA(const uint8_t* data, size_t size, const PNG_RowSink& sink)
{
    PlainRgba plain;
    if (!plain.Open(data, size) || !plain.Inflate()) return ReadPNGRows(data, size, &sink);
    const uint32_t w = plain.Width(), h = plain.Height();
    if (!sink.begin(sink.user, int32_t(w), int32_t(h))) return false;
    const size_t n = plain.RowBytes();
    const uint32_t bandRows = h < kBandRows ? h : kBandRows;
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[n * bandRows]);
    if (band == nullptr) return false;
    // Each band's first row takes the one above from the band before, whose
    // last row is still in the buffer (a second band means at least two rows a band).
    const uint8_t* above = nullptr;
    for (uint32_t y = 0; y < h; y += bandRows) {
        const uint32_t count = h - y < bandRows ? h - y : bandRows;
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t* row = band.get() + n * k;
            plain.Row(y + k, row, above);
            above = row;
        }
        sink.rows(sink.user, band.get(), int32_t(y), int32_t(count));
    }
    return true;
}

void PNG_FreeDecoded(uint8_t* pixels) { MemoryManager::Free(pixels); }

bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    int32_t w = -1, h = -1;
    ReadPNG(data, size, &w, &h, true);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return w > 0;
}

void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height)
{
    const int32_t ow = *width, oh = *height;
    if (pixels == nullptr || ow < 2 || oh < 2) return;
    const int32_t nw = ow / 2, nh = oh / 2;
    const uint32_t stepX = uint32_t((uint64_t(ow) << 16) / uint32_t(nw));
    const uint32_t stepY = uint32_t((uint64_t(oh) << 16) / uint32_t(nh));
    // Each new pixel lies at or before the first old pixel it reads, so the
    // halving can run in place.
    for (int32_t y = 0; y < nh; ++y) {
        const size_t sy = size_t((uint64_t(y) * stepY) >> 16);
        for (int32_t x = 0; x < nw; ++x) {
            const size_t sx = size_t((uint64_t(x) * stepX) >> 16);
            const uint8_t* a = pixels + (sy * size_t(ow) + sx) * 4;
            const uint8_t* b = a + size_t(ow) * 4;
            uint8_t* out = pixels + (size_t(y) * size_t(nw) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
        }
    }
    *width = nw;
    *height = nh;
}
