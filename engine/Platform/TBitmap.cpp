/*
 * Reads BMP files into memory blocks of top-down, unpadded rows, and wraps raw 32-bit pixels in
 * the same kind of block. LoadFromStream checks the signature and leaves the parsing to ReadBMP,
 * which validates the stated sizes before it builds the block. A blank image takes another path:
 * the setters record size and format, then the first Lock allocates zeroed pixels from them.
 * BitmapLoader keeps one generated block, and CreateBitmap passes it to Attach, which copies it
 * into a new TBitmap.
 */
#include "Platform/TBitmap.h"

#include <cstring>

namespace {

uint32_t Get32(const uint8_t* p)
{
    // Built byte by byte, so the result depends neither on the host's byte order nor on alignment:
    // 36 00 00 00 in hex reads as 54.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Packed row length of a format, rounded up to whole bytes.
int64_t PackedPitch(int64_t width, int32_t format)
{
    switch (format) {
    case kBitmap1:
        // Rounding up keeps the last partly filled byte: 10 pixels take 17 / 8 = 2 bytes here, and
        // 9 pixels at 4 bits take 5.
        return (width + 7) / 8;
    case kBitmap4:
        return (width + 1) / 2;
    case kBitmap8:
        return width;
    case kBitmap15:
    case kBitmap16:
        return 2 * width;
    case kBitmap24:
        return 3 * width;
    default:
        return 4 * width;
    }
}

// The 52-byte header of a generated block: pixels at 52, 32 bits per pixel.
void WriteGeneratedHeader(uint8_t* block, int32_t width, int32_t height, uint16_t bits, uint32_t blockSize)
{
    std::memset(block, 0, 52);
    // The size field counts the two signature bytes that the block itself leaves out.
    Put32(block + 0, blockSize + 2);
    // This offset is counted from the block's own start, which is how Attach reads it back.
    Put32(block + 8, 52);
    Put32(block + 12, 40);
    Put32(block + 16, uint32_t(width));
    Put32(block + 20, uint32_t(height));
    Put16(block + 24, 1);
    Put16(block + 26, bits);
}

}  // namespace

bool Bitmap_SizeAllowed(int64_t width, int64_t height)
{
    // The sides are tested first, so the product stays small and cannot overflow. 16384 x 4096 is
    // exactly the pixel limit and passes; 16384 x 4097 does not.
    return width >= 1 && height >= 1 && width <= kBitmapMaxSide && height <= kBitmapMaxSide &&
           width * height <= kBitmapMaxPixels;
}

TBitmap::~TBitmap() { ++m_changes; }

void TBitmap::UpdatePitch() { m_pitch = static_cast<int32_t>(PackedPitch(m_width, m_format)); }

void TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    ++m_changes;
    UpdatePitch();
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    ++m_changes;
    UpdatePitch();
}

void TBitmap::SetFormat(int32_t format)
{
    m_format = format;
    ++m_changes;
    UpdatePitch();
}

void TBitmap::Free()
{
    // Width, height and format survive, so a later Lock can make a fresh zeroed block of the same
    // size.
    m_block.clear();
    m_block.shrink_to_fit();
    m_pixelOffset = 0;
    ++m_changes;
}

bool TBitmap::LoadFromStream(const uint8_t* data, size_t size)
{
    Free();
    if (data == nullptr || size < 2) return false;
    if (Get16(data) != 0x4D42) return false;
    if (ReadBMP(data, size)) return true;
    Free();
    // With a zero size, a Lock after a failed load returns null instead of making a block.
    m_width = m_height = m_pitch = 0;
    return false;
}

// Every size the file states is checked against the file before it is used:
// the information header, the palette and each row, whose stored length is
// padded to four bytes.
bool TBitmap::ReadBMP(const uint8_t* data, size_t size)
{
    // 54 bytes are the 14-byte file header and the smallest information header, so the
    // fixed-offset reads below stay inside the data.
    if (size < 54) return false;
    const uint32_t pixelOffset = Get32(data + 10);
    const uint32_t infoSize = Get32(data + 14);
    if (infoSize < 40 || infoSize > size - 14) return false;
    const int32_t width = static_cast<int32_t>(Get32(data + 18));
    const int32_t rawHeight = static_cast<int32_t>(Get32(data + 22));
    const uint16_t bits = Get16(data + 28);
    const uint32_t compression = Get32(data + 30);
    if (compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // A negative height marks rows stored top-down.
    const bool topDown = rawHeight < 0;
    // Widened before negating, because the lowest 32-bit value has no positive 32-bit counterpart;
    // the size check then rejects it.
    const int64_t height = topDown ? -int64_t(rawHeight) : int64_t(rawHeight);
    if (!Bitmap_SizeAllowed(width, height)) return false;
    // Five pixels at 24 bits are 120 bits, stored as 16 bytes although only 15 carry pixels.
    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    if (pixelOffset < 14 + infoSize || pixelOffset > size) return false;
    // The line above has ensured pixelOffset <= size, so this subtraction cannot wrap.
    if (stride * uint64_t(height) > size - pixelOffset) return false;

    const int32_t format = TBitmap_FormatFromBits(bits);
    const int32_t h = static_cast<int32_t>(height);
    // Output row 0 is the top of the picture: in a bottom-up file of three rows it comes from
    // stored row 2.
    auto storedRow = [&](int32_t y) { return data + pixelOffset + stride * uint64_t(topDown ? y : h - 1 - y); };

    if (format == kBitmap8) {
        // Palette pictures become 32-bit: each index looks up its palette entry
        // (blue, green, red, reserved); an index past the palette is black.
        const uint32_t paletteAt = 14 + infoSize;
        uint32_t colours = Get32(data + 46);
        if (colours == 0 || colours > 256) colours = 256;
        // Entries that fit between the information header and the pixels. With pixels at 118 and a
        // 40-byte header, (118 - 54) / 4 = 16, whatever count the file states.
        const uint32_t room = (pixelOffset - paletteAt) / 4;
        if (colours > room) colours = room;
        const size_t pixelBytes = size_t(width) * size_t(h) * 4;
        m_block.assign(52 + pixelBytes, 0);
        WriteGeneratedHeader(m_block.data(), width, h, 32, uint32_t(m_block.size()));
        m_pixelOffset = 52;
        uint8_t* out = m_block.data() + 52;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = storedRow(y);
            for (int32_t x = 0; x < width; ++x, out += 4) {
                const uint32_t index = row[x];
                // Set before the palette test, so a pixel with an index past the palette is still
                // opaque; its colour bytes keep the zero from assign.
                out[3] = 0xFF;
                if (index >= colours) continue;
                const uint8_t* entry = data + paletteAt + 4 * index;
                out[0] = entry[2];
                out[1] = entry[1];
                out[2] = entry[0];
            }
        }
        m_format = kBitmap32;
    } else {
        // At least 52, since the pixels start no earlier than byte 54 of the file; the height
        // field at 20 is therefore inside the copied header.
        const size_t header = pixelOffset - 2;
        const int64_t pitch = PackedPitch(width, format);
        m_block.assign(header + size_t(pitch) * size_t(h), 0);
        std::memcpy(m_block.data(), data + 2, header);
        // The rows are now top-down whatever the file's order, so a negative height is replaced by
        // its positive value.
        Put32(m_block.data() + 20, uint32_t(h));
        m_pixelOffset = header;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* out = m_block.data() + header + size_t(pitch) * size_t(y);
            // Copies the packed length only, which drops the row padding: three 16-bit pixels take
            // 6 of the 8 stored bytes.
            std::memcpy(out, storedRow(y), size_t(pitch));
            // Only these two formats hold whole colour bytes to swap; 1, 4 and 16 bit rows stay as
            // stored.
            if (format == kBitmap24 || format == kBitmap32) {
                const int step = format == kBitmap24 ? 3 : 4;
                for (int32_t x = 0; x < width; ++x, out += step)
                    std::swap(out[0], out[2]);
            }
        }
        m_format = format;
    }
    m_width = width;
    m_height = h;
    ++m_changes;
    UpdatePitch();
    return true;
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowAddress, int32_t* pitch)
{
    // The pitch must be current before it sizes the block and places the row below.
    UpdatePitch();
    if (m_block.empty()) {
        if (!Bitmap_SizeAllowed(m_width, m_height)) {
            if (rowAddress != nullptr) *rowAddress = nullptr;
            if (pitch != nullptr) *pitch = 0;
            return nullptr;
        }
        m_block.assign(52 + size_t(m_pitch) * size_t(m_height), 0);
        WriteGeneratedHeader(m_block.data(), m_width, m_height, m_format == kBitmap24 ? 24 : 32,
                             uint32_t(m_block.size()));
        m_pixelOffset = 52;
    }
    if (pitch != nullptr) *pitch = m_pitch;
    if (rowAddress != nullptr)
        *rowAddress = row >= 0 && row < m_height ? Pixels() + size_t(m_pitch) * size_t(row) : nullptr;
    return Pixels();
}

void TBitmap::CopyFrom(const IBitmap& other)
{
    // Copying onto itself would otherwise lose the image, as the block is cleared before the
    // source is read.
    if (&other == this) return;
    m_block.clear();
    m_pixelOffset = 0;
    m_width = other.GetWidth();
    m_height = other.GetHeight();
    // Pixels are taken only from a TBitmap that has a block; any other source passes on just its
    // size.
    if (const auto* t = dynamic_cast<const TBitmap*>(&other); t != nullptr && !t->m_block.empty()) {
        m_block = t->m_block;
        m_pixelOffset = t->m_pixelOffset;
        m_format = t->m_format;
        m_pitch = t->m_pitch;
    }
    ++m_changes;
}

void TBitmap::Attach(const uint8_t* block, size_t size)
{
    Free();
    if (block == nullptr || size < 52) return;
    const uint32_t offset = Get32(block + 8);
    const int32_t width = static_cast<int32_t>(Get32(block + 16));
    const int32_t height = static_cast<int32_t>(Get32(block + 20));
    if (!Bitmap_SizeAllowed(width, height)) return;
    // The offset is tested before the subtraction, which therefore cannot wrap. A 2 x 2 image with
    // its pixels at 52 needs at least 52 + 16 = 68 bytes.
    if (offset < 52 || offset > size || uint64_t(width) * uint64_t(height) * 4 > size - offset) return;
    m_block.assign(block, block + size);
    m_pixelOffset = offset;
    m_width = width;
    m_height = height;
    m_format = kBitmap32;
    m_pitch = 4 * width;
}

TBitmap* TBitmap_Create() { return new TBitmap(); }

int32_t TBitmap_FormatFromBits(int32_t bits)
{
    switch (bits) {
    case 1:
        return kBitmap1;
    case 4:
        return kBitmap4;
    case 8:
        return kBitmap8;
    case 15:
        return kBitmap15;
    case 16:
        return kBitmap16;
    case 24:
        return kBitmap24;
    default:
        return kBitmap32;
    }
}

BitmapLoader::BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height)
{
    const size_t bytes = size_t(width) * size_t(height) * 4;
    m_block.assign(52 + bytes, 0);
    WriteGeneratedHeader(m_block.data(), width, height, 32, uint32_t(m_block.size()));
    // Without source pixels the image stays zero throughout. The size is not checked here;
    // BitmapLoader_Create does that before constructing.
    if (pixels != nullptr) std::memcpy(m_block.data() + 52, pixels, bytes);
}

TBitmap* BitmapLoader::CreateBitmap(int32_t frame) const
{
    if (frame < 0 || frame >= m_frames) return nullptr;
    auto* bitmap = new TBitmap();
    // Attach copies the block, so the new bitmap, which the caller owns, may outlive this loader
    // and be changed independently.
    bitmap->Attach(m_block.data(), m_block.size());
    return bitmap;
}

BitmapLoader* BitmapLoader_Create(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!Bitmap_SizeAllowed(width, height)) return nullptr;
    return new BitmapLoader(pixels, width, height);
}
