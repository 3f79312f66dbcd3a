// Images in the layout of a BMP file (TBitmap) and the wrapper that hands a
// decoder's 32-bit output out as TBitmap frames (BitmapLoader).
//
// A TBitmap's block holds a BMP file without its "BM" signature: offset 0 the
// file size, 8 the pixel-data offset (counted from the file's start, so the
// pixels are at block + offset - 2 for a file, block + offset for a generated
// block), 12 the 40-byte information header (16 width, 20 height, 26 bits per
// pixel), then the palette and the pixels. Rows are top-down and packed (no
// padding). Every TBitmap holds its colour bytes red first: BMP data, whose
// files store blue first, are turned round when read, so that a TBitmap from a
// file, a decoder or a generator can be converted without knowing where it
// came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel formats: 1, 4, 8, 15, 16, 24 and 32 bits per pixel.
enum TBitmapFormat : int32_t
{
    kBitmap1 = 1,
    kBitmap4 = 2,
    kBitmap8 = 3,
    kBitmap15 = 4,
    kBitmap16 = 5,
    kBitmap24 = 6,
    kBitmap32 = 7,
};

// The largest image any decoder or bitmap accepts: each side at most 16384
// pixels and at most 64 Mi pixels in all (a 256 MiB block).
constexpr int32_t kBitmapMaxSide = 16384;
constexpr int64_t kBitmapMaxPixels = int64_t(1) << 26;
// True when width x height is a size the engine accepts (both at least 1).
bool Bitmap_SizeAllowed(int64_t width, int64_t height);

class IBitmap
{
public:
    virtual ~IBitmap() = default;
    virtual bool LoadFromStream(const uint8_t* data, size_t size) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    virtual uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* pitch) = 0;
    virtual void Unlock(uint8_t* token) = 0;
    virtual void CopyFrom(const IBitmap& other) = 0;
    virtual void Free() = 0;
    virtual int32_t GetState() const = 0;
    virtual void Attach(const uint8_t* block, size_t size) = 0;
};

class TBitmap : public IBitmap
{
public:
    TBitmap() = default;
    ~TBitmap() override;

    // Frees the image; reads a BMP file ("BM" first). Any other signature
    // leaves the bitmap empty. False when the data are not a readable BMP (the
    // bitmap is then empty).
    bool LoadFromStream(const uint8_t* data, size_t size) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    // Makes the block when there is none yet (pitch x height behind a 52-byte
    // header); gives the pitch and the address of the row; returns the pixels.
    // A row outside the image gives a null row address.
    uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* pitch) override;
    void Unlock(uint8_t*) override {}
    void CopyFrom(const IBitmap& other) override;
    void Free() override;
    int32_t GetState() const override { return 0; }
    // Takes a copy of a block laid out like a BitmapLoader block (pixels at the
    // offset stored at block offset 8, width at 16, height at 20): format 32
    // bits. A block too small for its header and pixels leaves the bitmap empty.
    void Attach(const uint8_t* block, size_t size) override;

    int32_t Pitch() const { return m_pitch; }
    size_t BlockSize() const { return m_block.size(); }
    int32_t ChangeCount() const { return m_changes; }
    // The first byte of row 0, or null when there is no block.
    uint8_t* Pixels() { return m_block.empty() ? nullptr : m_block.data() + m_pixelOffset; }
    const uint8_t* Pixels() const { return m_block.empty() ? nullptr : m_block.data() + m_pixelOffset; }

private:
    bool ReadBMP(const uint8_t* data, size_t size);
    void UpdatePitch();

    std::vector<uint8_t> m_block;
    size_t m_pixelOffset = 0;
    int32_t m_format = kBitmap32;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_changes = -1;
};

TBitmap* TBitmap_Create();
// 1 -> 1, 4 -> 2, 8 -> 3, 15 -> 4, 16 -> 5, 24 -> 6, anything else -> 7.
int32_t TBitmap_FormatFromBits(int32_t bits);

class IBitmapLoader
{
public:
    virtual ~IBitmapLoader() = default;
    virtual bool HasError() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    virtual TBitmap* CreateBitmap(int32_t frame) const = 0;
};

// A decoder's width x height 32-bit pixels behind a 52-byte BMP-style header.
class BitmapLoader : public IBitmapLoader
{
public:
    BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height);
    bool HasError() const override { return false; }
    int32_t GetFrameCount() const override { return m_frames; }
    // A new TBitmap owning a copy of the block, or null for a frame out of range.
    TBitmap* CreateBitmap(int32_t frame) const override;

private:
    std::vector<uint8_t> m_block;
    int32_t m_frames = 1;
};

// Null when the size is not one the engine accepts.
BitmapLoader* BitmapLoader_Create(const uint8_t* pixels, int32_t width, int32_t height);
