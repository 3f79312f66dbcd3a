// CBackground's run-time images: backgrounds decoded from image files, made
// from a colour or a gradient, copied, with their own texture and an owned
// texture-page entry; and the drawing of a background.
#include "Background/Background_Main.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_AssetFile.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/TexturesM.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Image files larger than this are not read.
constexpr uint64_t kMaxImageFile = 256u << 20;

// The length test comes first in these three checks, so short or empty data is rejected before a
// byte of it is read.
bool IsJpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }
// Four bytes are enough here, because GIF87a and GIF89a files share this prefix.
bool IsGif(const uint8_t* d, size_t n) { return n >= 4 && std::memcmp(d, "GIF8", 4) == 0; }
bool IsPng(const uint8_t* d, size_t n) { return n >= 4 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0; }

}  // namespace

CBackground::~CBackground() { Clear(); }

// A texture id of 0 is valid and -1 means none, so the test is for >= 0. Resetting the id makes a
// second call harmless.
void CBackground::FreeTexture()
{
    if (m_textureId >= 0) Texture_Free(m_textureId);
    m_textureId = -1;
}

// Uploads the current bitmap again under a new id. Without a bitmap the old texture is still freed
// and the id stays -1. A page entry holds its own copy of the id, so callers run MakePageEntry
// afterwards.
void CBackground::RebuildTexture()
{
    FreeTexture();
    if (m_pBitmap == nullptr) return;
    m_textureId = Texture_CreateFromBitmap(m_pBitmap);
    if (m_preload && m_textureId >= 0) Texture_Preload(m_textureId);
}

// Builds an entry that covers the whole bitmap, so run-time images draw through the same path as
// those of the game data. It copies m_textureId, so it has to run after RebuildTexture.
void CBackground::MakePageEntry()
{
    if (m_pTPE != nullptr && m_pOwnedTPE == nullptr) return;  // a shared entry of the game data stays
    delete m_pOwnedTPE;
    m_pOwnedTPE = nullptr;
    m_pTPE = nullptr;
    if (m_pBitmap == nullptr) return;
    const auto w = int16_t(m_pBitmap->GetWidth()), h = int16_t(m_pBitmap->GetHeight());
    m_pOwnedTPE = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(m_textureId)};
    // m_pTPE only aliases the owned entry here. Ownership stays with m_pOwnedTPE, which is the
    // pointer that gets deleted.
    m_pTPE = reinterpret_cast<const uint8_t*>(m_pOwnedTPE);
}

// The entry wins over the background's own texture. With neither, the result is -1.
int32_t CBackground::GetTexture() const
{
    if (m_pTPE != nullptr) return TextureHandle_FromEntry(Entry());
    return m_textureId;
}

TexturePageEntry* CBackground::Entry() const
{
    return reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(m_pTPE));
}

// Takes ownership of the bitmap, which must not be null. The callers run Clear first. A shared
// entry left in m_pTPE would make MakePageEntry return early, and drawing would go on using the
// old page.
void CBackground::Adopt(CBitmap32* bitmap)
{
    delete m_pBitmap;
    m_pBitmap = bitmap;
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
    RebuildTexture();
    MakePageEntry();
}

// The pixels remain the caller's, and DecodeImage frees them after this call. The flags are set
// after Clear, which resets them, and before Adopt, whose RebuildTexture reads m_preload.
void CBackground::CreateFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha)
{
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    const int32_t max = Graphics_GetMaxTextureSize();
    if (width > max || height > max || rgba == nullptr) {
        g_pDebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                                max);
        Adopt(new CBitmap32(std::clamp(width, 1, max), std::clamp(height, 1, max), 0x0000FFu));
        return;
    }
    auto* bitmap = new CBitmap32(rgba, width, height);
    // Without keepAlpha the pixels are made opaque, for example 0x00123456 becomes 0xFF123456.
    // This must come before RemoveBackground and SmoothEdges, as it would overwrite any alpha they
    // set.
    if (!keepAlpha)
        for (int32_t i = 0; i < width * height; ++i)
            bitmap->GetBuffer()[i] |= 0xFF000000u;
    if (transparent) bitmap->RemoveBackground();
    if (smooth) bitmap->SmoothEdges();
    Adopt(bitmap);
}

// Picks the decoder by the leading bytes of the data, not by the name, which is used only in the
// console message. A false result leaves this background as it was, because nothing is changed
// before CreateFromPixels.
bool CBackground::DecodeImage(const char* name, const uint8_t* data, size_t size, bool transparent, bool smooth,
                              bool preload, bool keepAlpha)
{
    int32_t w = 0, h = 0;
    // An undeclared size counts as 0 x 0, which passes the limit test below. CreateFromPixels
    // checks the decoded size again.
    if (!Image_DeclaredSize(data, size, &w, &h)) w = h = 0;
    const int32_t max = Graphics_GetMaxTextureSize();
    if (w > max || h > max) {
        // Not decoded: a picture this large would be allocated whole first.
        CreateFromPixels(nullptr, w, h, transparent, smooth, preload, keepAlpha);
        return true;
    }
    uint8_t* pixels = nullptr;
    bool png = false;
    if (IsJpeg(data, size)) pixels = JPEG_DecodeToRGBA(data, size, &w, &h);
    if (pixels == nullptr && IsGif(data, size)) pixels = GIF_DecodeToRGBA(data, size, &w, &h);
    if (pixels == nullptr && IsPng(data, size)) {
        pixels = PNG_DecodeToRGBA(data, size, &w, &h, 1);
        // Remembers which decoder allocated the pixels, because PNG data has its own release
        // function.
        png = pixels != nullptr;
    }
    if (pixels == nullptr || w <= 0 || h <= 0) {
        if (png)
            PNG_FreeDecoded(pixels);
        else
            MemoryManager::Free(pixels);
        g_pDebugConsole->Output("Failed to decode background data in %s\n", name);
        return false;
    }
    CreateFromPixels(pixels, w, h, transparent, smooth, preload, keepAlpha);
    if (png)
        PNG_FreeDecoded(pixels);
    else
        MemoryManager::Free(pixels);
    return true;
}

bool CBackground::LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    std::vector<uint8_t> data;
    const bool read = Graphics_ReadAssetFile(name, data, kMaxImageFile);
    FreeTexture();
    // A file that cannot be read or decoded (the decoder says so on the
    // console) leaves the background without an image; the load itself
    // succeeds, so that the game gets a background it can replace later.
    if (read) DecodeImage(name, data.data(), data.size(), transparent, smooth, preload, keepAlpha);
    return true;
}

void CBackground::CreateFromColour(int32_t width, int32_t height, uint32_t colour, bool preload)
{
    // Clear also resets m_preload, so the flag is stored after it and before Adopt uploads the
    // texture.
    Clear();
    m_preload = preload;
    const int32_t max = Graphics_GetMaxTextureSize();
    // A width or height of 0 or less becomes 1, and one above the texture limit becomes the limit.
    Adopt(new CBitmap32(std::clamp(width, 1, max), std::clamp(height, 1, max), colour));
}

void CBackground::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preload)
{
    Clear();
    m_preload = preload;
    const int32_t max = Graphics_GetMaxTextureSize();
    Adopt(new CBitmap32(std::clamp(width, 1, max), std::clamp(height, 1, max), colour1, colour2, kind));
}

// Turns a background that draws from a game-data page into one with its own editable bitmap. It
// returns false and changes nothing if there is a bitmap already, no entry, or no pixels to read
// back.
bool CBackground::MakeBitmapFromPage()
{
    const TexturePageEntry* e = Entry();
    if (m_pBitmap != nullptr || e == nullptr) return false;
    const EntryImage image = TexturePageEntry_ReadBack(*e);
    if (image.pixels.empty()) return false;
    m_pBitmap = new CBitmap32(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width, image.height);
    // The shared entry is given up for an owned one on the new texture, drawn
    // at the size the shared one was.
    if (m_pOwnedTPE == nullptr) m_pTPE = nullptr;
    // Dropping the shared entry just before is what lets MakePageEntry build an owned one, since
    // it returns early while a shared entry is set.
    RebuildTexture();
    MakePageEntry();
    if (m_pOwnedTPE != nullptr) {
        // Only the crop and full sizes are scaled; the source area stays that of the bitmap. If 64
        // pixels were read back with a scale of 2, the source width is 64 and the crop and full
        // widths are 128.
        m_pOwnedTPE->cropWidth = int16_t(m_pOwnedTPE->cropWidth * image.scale);
        m_pOwnedTPE->cropHeight = int16_t(m_pOwnedTPE->cropHeight * image.scale);
        m_pOwnedTPE->fullWidth = m_pOwnedTPE->cropWidth;
        m_pOwnedTPE->fullHeight = m_pOwnedTPE->cropHeight;
    }
    return true;
}

bool CBackground::SetAlphaFrom(const CBackground& other)
{
    if (m_pBitmap == nullptr || other.m_pBitmap == nullptr) {
        g_pDebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return false;
    }
    m_pBitmap->SetAlphaFrom(*other.m_pBitmap);
    // The changed pixels need a new texture, and the owned entry must then be rebuilt to carry the
    // new id.
    RebuildTexture();
    MakePageEntry();
    return true;
}

bool CBackground::Draw(float x, float y) const
{
    if (m_pTPE != nullptr) return TexturePageEntry_Draw(Entry(), x, y);
    return Texture_Draw(m_textureId, x, y);
}

bool CBackground::DrawExt(float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha) const
{
    // Angles arrive in degrees and the drawing functions take radians, so 90 becomes about 1.5708.
    const float radians = angle * 3.1415927f / 180.0f;
    if (m_pTPE != nullptr) return TexturePageEntry_DrawExt(Entry(), 0, 0, x, y, xs, ys, radians, colour, alpha);
    return Texture_DrawExt(m_textureId, 0, 0, x, y, xs, ys, radians, colour, alpha);
}

bool CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const
{
    // An empty target or a background without a size draws nothing, which also keeps the divisions
    // below away from zero.
    if (width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return false;
    // The target size becomes a scale: a background 64 wide drawn 128 wide gets 2.0.
    return DrawExt(x, y, width / float(m_width), height / float(m_height), 0, colour, alpha);
}

// Left, top, width and height select the part of the image, and x and y place it. The 0 after the
// scales is the angle, as this call does not rotate.
bool CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xs, float ys,
                           uint32_t colour, float alpha) const
{
    if (m_pTPE != nullptr)
        return TexturePageEntry_DrawPart(Entry(), left, top, width, height, x, y, xs, ys, 0, colour, alpha);
    return Texture_DrawPart(m_textureId, left, top, width, height, x, y, xs, ys, 0, colour, alpha);
}

bool CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xs, float ys,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const
{
    const float radians = angle * 3.1415927f / 180.0f;
    if (m_pTPE != nullptr)
        return TexturePageEntry_DrawGeneral(Entry(), left, top, width, height, x, y, xs, ys, radians, c1, c2, c3, c4,
                                            alpha);
    return Texture_DrawGeneral(m_textureId, left, top, width, height, x, y, xs, ys, radians, c1, c2, c3, c4, alpha);
}
