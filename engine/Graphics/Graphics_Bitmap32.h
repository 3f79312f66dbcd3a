// CBitmap32: a plain image of 32-bit pixels with the operations the sprite and
// background assets need.
//
// A pixel is a little-endian word 0xAABBGGRR: in memory red, green, blue,
// alpha, the order of decoded images and of the device's textures. Every way
// into a CBitmap32 (colour fill, gradient, TBitmap, decoder output) keeps to
// that order, so its pixels go to a texture unchanged. A pixel whose word is
// below 0x01000000 (alpha 0) is transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IBitmap;
class TBitmap;

// Left, top, right, bottom; inclusive.
struct BitmapBounds
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CBitmap32
{
public:
    // Sizes below 1 become 1; every pixel is the colour (0x00BBGGRR), opaque.
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    // The gradient images: kind 0 horizontal, 1 vertical, 2 rectangle,
    // 3 ellipse, 4 double horizontal, 5 double vertical.
    CBitmap32(int32_t width, int32_t height, uint32_t first, uint32_t second, int32_t kind);
    // From a 24- or 32-bit bitmap, opaque (or, with keepAlpha, a 32-bit bitmap
    // with its alpha). Other formats give an invalid bitmap.
    CBitmap32(const IBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha = false);
    // From a decoder's pixels (red first), alpha kept.
    CBitmap32(const uint8_t* pixels, int32_t width, int32_t height);
    // A copy of a rectangle of the source; invalid unless the source is valid
    // and the rectangle lies wholly inside it.
    CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);
    CBitmap32(const CBitmap32& other) = default;
    CBitmap32& operator=(const CBitmap32& other) = default;
    virtual ~CBitmap32() = default;

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Byte size and the pixels (null for an invalid bitmap).
    int32_t GetByteSize() const { return m_valid ? m_width * m_height * 4 : 0; }
    uint32_t* GetBuffer() { return m_valid ? m_pixels.data() : nullptr; }
    const uint32_t* GetBuffer() const { return m_valid ? m_pixels.data() : nullptr; }
    uint32_t Pixel(int32_t x, int32_t y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }

    // A new 32-bit TBitmap holding the pixels, or null for an invalid bitmap.
    TBitmap* ToTBitmap() const;
    // The bottom-left pixel's colour becomes transparent everywhere; then BleedEdges.
    void RemoveBackground();
    // A transparent pixel takes the colour of its first opaque neighbour (left,
    // right, above, below); its alpha stays 0.
    void BleedEdges();
    // Pixels next to transparent ones lose 32 of alpha per transparent neighbour.
    void SmoothEdges();
    // Alpha becomes the smaller of its own and the other's colour mean.
    void SetAlphaFrom(const CBitmap32& other);
    // Nearest-neighbour resize; nothing for an invalid bitmap or sizes below 1.
    void Resize(int32_t width, int32_t height);
    // The rectangle of pixels with alpha above 0: (width - 1, height - 1, 0, 0)
    // when there is none, all zeros for an invalid bitmap.
    BitmapBounds GetOpaqueBounds() const;
    // The same with alpha above the tolerance (alpha in the top byte); found is
    // cleared when no pixel qualifies.
    BitmapBounds GetBoundsAbove(uint32_t tolerance, bool* found) const;

private:
    CBitmap32() = default;
    void Allocate(int32_t width, int32_t height);
    void FromBitmap(const IBitmap& bitmap, bool keepAlpha);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};
