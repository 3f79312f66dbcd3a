// CSprite: the sprite asset. Frames of one size with an origin, a bounding
// box, a culling radius and collision masks. A sprite from the game data draws
// from texture-page entries inside the loaded data and owns no pixels; a sprite
// made at run time owns one CBitmap32 per frame.
//
// Every operation that takes a frame index reduces it modulo the frame count
// (a negative remainder gets the count added); a sprite with no frames draws
// and answers nothing.
#pragma once

#include "Code/Code_ObjectPool.h"
#include "Graphics/Graphics_Bitmap32.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSkeletonSprite;
class DataReader;
class TBitmap;
struct TexturePageEntry;
struct VectorData;
struct VectorFill;
struct VectorItem;
struct VectorObject;
struct VectorAffine;

enum SpriteKind : int32_t
{
    kSpriteBitmap = 0,
    kSpriteVector = 1,
    kSpriteSkeleton = 2,
};

// Left, top, right, bottom; inclusive pixel coordinates.
struct SpriteRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Collision mask kinds of CreateCollisionMask and BuildFrameMask.
enum SpriteMaskKind : int32_t
{
    kMaskPrecise = 0,
    kMaskRectangle = 1,
    kMaskEllipse = 2,
    kMaskDiamond = 3,
};

// What a sprite made from an image file is to be: the image is a strip of
// `frames` equal frames side by side.
struct SpriteLoadRequest
{
    const char* name = nullptr;
    int32_t frames = 1;
    bool precise = false;
    bool removeBackground = false;
    bool smooth = false;
    bool preload = false;
    int32_t originX = 0, originY = 0;
    bool keepAlpha = true;
};

class CSprite
{
public:
    OBJECTPOOL_CLASS_NEW(CSprite)
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Clear();
    // Fills the sprite from the SPRT record at file offset `record`. A record
    // that reaches outside the data fails the reader (its message names the
    // sprite's field); the answer is data.Ok().
    bool LoadFromData(DataReader& data, uint32_t record);
    // As LoadFromData, for a sprite just made (or as Clear leaves it), which
    // holds nothing to clear.
    bool LoadNewFromData(DataReader& data, uint32_t record);
    // Copies a bitmap sprite (frames, entries, masks, measures) into this one.
    void Copy(const CSprite& source);

    // The frame reduced into 0 .. count - 1; -1 when there are no frames.
    int32_t WrapFrame(int32_t frame) const;
    // Recomputes the culling radius and, by the bounding-box mode, the box.
    void ComputeBoundingBox();
    void ComputeCullRadius();
    // The frame's texture-page entry; null when the sprite has none.
    TexturePageEntry* GetFrameEntry(int32_t frame) const;
    // The frame's area: its entry's trimmed rectangle, or its bitmap's opaque
    // bounds; all zeros for a frame outside 0 .. count - 1.
    SpriteRect GetFrameRect(int32_t frame) const;
    // A new 32-bit copy of frame bitmap `frame`; null without one.
    TBitmap* GetFrameBitmap(int32_t frame) const;
    // Replaces the frames of a bitmap sprite with bitmaps of its own (sprites
    // made at run time); the frame count and size follow the first bitmap.
    void SetFrameBitmaps(std::vector<CBitmap32> frames);
    // One texture per frame bitmap (prefetched when preload is on); nothing
    // when the sprite uses entries it does not own.
    void CreateRuntimeTextures();
    void FreeRuntimeTextures();
    // Owned entries for the frame bitmaps (each the whole bitmap on its own
    // runtime texture); nothing when the sprite uses entries it does not own.
    void BuildOwnedEntries();
    // Reads the frames of a bitmap sprite back from its texture pages into
    // bitmaps of its own (each the frame's full image at the page's scale);
    // false for other kinds or when a frame cannot be read (the bitmaps read
    // so far stay).
    bool ReadBackFrames();
    // Makes a sprite that draws from entries it shares (a game-data sprite or
    // a copy of one) own its frames: bitmaps read back from the pages, runtime
    // textures and owned entries at the shared entries' drawn sizes. False,
    // with nothing changed but the bitmaps read, when the pages cannot be read.
    bool TakeOwnFrames();

    // Sprites made at run time (each frame a bitmap of its own, with its own
    // texture and page entry). See Sprite_Runtime.cpp.
    // The file's image (save area, then the game's folder) cut into frames;
    // false, leaving the sprite as it was, when the file is missing, refused,
    // too large or not an image the decoders take.
    bool LoadFromFile(const SpriteLoadRequest& request);
    // Decoded pixels (red first) of width x height cut into `frames` equal
    // frames across; false for a size the engine refuses.
    bool LoadFromPixels(const uint8_t* pixels, int32_t width, int32_t height, const SpriteLoadRequest& request);
    // One frame from a grabbed image; the name and index are kept.
    void CreateFromBitmap(const TBitmap& image, bool precise, bool removeBackground, bool smooth, bool preload,
                          int32_t originX, int32_t originY, bool keepAlpha);
    // Appends a frame scaled to the sprite's size; false (nothing changed) for
    // a sprite that does not hold its own frame bitmaps or an unusable image.
    bool AddFrameFromBitmap(const TBitmap& image, bool removeBackground, bool smooth, bool keepAlpha);
    // Appends the source's frames scaled to this sprite's size; both sprites
    // must hold their own frame bitmaps (else a runtime error, nothing changes).
    void Merge(const CSprite& source);
    void SetAlphaFromSprite(const CSprite& source);
    // Textures, owned entries, bounding box and masks after the frames changed.
    void RebuildRuntimeFrames();
    // True when every frame is a bitmap of the sprite's own.
    bool HoldsFrameBitmaps() const { return !m_bitmaps.empty() && (m_entries.empty() || m_entriesOwned); }

    // Collision masks.
    void FreeMasks();
    void BuildMasks();
    void UnpackStoredMasks();
    // Run-length masks of vector sprites: each byte b is (b & 0x7F) + 1 pixels
    // of value b >> 7.
    void LoadRunLengthMasks(const uint8_t* const* data, const int32_t* lengths, int32_t count);
    void CreateCollisionMask(bool separate, int32_t mode, SpriteRect rect, int32_t kind, uint32_t tolerance);
    void BuildFrameMask(const std::vector<uint8_t>* previous, std::vector<uint8_t>& destination,
                        const CBitmap32* bitmap, int32_t kind, uint32_t tolerance) const;
    void SetPrecise(bool on);
    void SetBoundingBox(SpriteRect rect);
    void SetBoundingBoxMode(uint32_t mode);

    // The precise tests, after the callers' bounding boxes have overlapped.
    // Boxes are the instances' boxes in room pixels (inclusive); angles are
    // degrees, anticlockwise.
    bool PreciseCollision(int32_t frame1, SpriteRect box1, int32_t x1, int32_t y1, float xscale1, float yscale1,
                          float angle1, CSprite* other, int32_t frame2, SpriteRect box2, int32_t x2, int32_t y2,
                          float xscale2, float yscale2, float angle2);
    bool PrecisePoint(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                      int32_t px, int32_t py);
    bool PreciseRectangle(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                          SpriteRect rect);
    bool PreciseEllipse(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                        SpriteRect rect);
    bool PreciseLine(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                     int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // Drawing. Colours are 0x00BBGGRR, alphas 0..1, angles degrees
    // anticlockwise. The forms that cull skip a frame whose culling radius
    // (scaled, for the transformed forms) does not reach the view. A frame that
    // cannot be drawn prints "Error attempting to draw sprite <name>".
    void Draw(int32_t frame, float x, float y);
    void DrawExt(float subimage, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha);
    void DrawInstance(CInstance* instance);
    void DrawInstanceSimple(CInstance* instance);
    // The part's top-left lands at (x, y); the origin is not applied.
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    // The frame's top-left at (x, y), scaled to width x height.
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool across, bool down, float left,
                   float top, float width, float height, uint32_t colour, float alpha);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    // The frame's texture handle (a texture id, or the handle of its page
    // entry); -1 for other kinds or no frames.
    int32_t GetTexture(int32_t frame) const;

    // Vector sprites (Sprite_Vector.cpp). The reader takes the shape data
    // (size bytes) and makes this a vector sprite; false, with the reason in
    // error, when the data are damaged (nothing of them is kept then).
    bool ReadVectorData(const uint8_t* data, size_t size, int32_t originX, int32_t originY, std::string& error);
    // A vector sprite file (save area, then the game's folder); false when it
    // is missing or damaged.
    bool LoadVectorFile(const char* name, int32_t originX, int32_t originY);
    void FreeVectorData();
    // Angles in degrees, colours 0x..BBGGRR, alphas 0..1.
    void DrawVectorFrame(int32_t frame, float originX, float originY, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool across, bool down,
                         float left, float top, float width, float height, uint32_t colour, float alpha);
    // Shape id -1 saves the stencil states, -2 removes every clip of the
    // shape clip stack and restores them; other ids draw that shape, its
    // fills tinted by colour and its lines by colour2. A positive clip depth
    // makes it a clip (stencil only) until a shape deeper than that is drawn.
    void DrawShape(int32_t id, int32_t depth, int32_t clipDepth, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, uint32_t colour2, float alpha);
    bool CollisionShape(int32_t id, float x, float y, float angle, float xscale, float yscale, float px, float py);
    const VectorItem* FindVectorItem(int32_t id) const;
    static uint32_t GradientColour(const VectorFill& fill, int32_t position);
    static void BuildGradientTexture(VectorFill& fill);
    std::unique_ptr<VectorData> m_vector;  // kind-1 sprites only

    // Masks: one byte per pixel of the frame (1 solid), width x height each.
    int32_t m_maskCount = 0;
    std::vector<std::vector<uint8_t>> m_masks;
    std::vector<CBitmap32> m_bitmaps;
    std::vector<int32_t> m_runtimeTextures;  // texture ids; -1 none
    // Frame entries: into the game data, or into m_ownedEntries.
    std::vector<TexturePageEntry*, PoolAllocator<TexturePageEntry*>> m_entries;
    std::vector<std::unique_ptr<TexturePageEntry>> m_ownedEntries;
    const uint8_t* m_storedMasks = nullptr;   // packed masks in the game data
    const char* m_name = nullptr;             // owned by the sprite table
    const uint8_t* m_vectorData = nullptr;    // vector shapes in the game data
    const uint8_t* m_skeletonData = nullptr;  // skeleton body in the game data
    CSkeletonSprite* m_pSkeletonSprite = nullptr;  // owned; kind-2 sprites only
    int32_t m_bboxMode = 0;                   // 0 automatic, 1 full image, 2 manual
    SpriteRect m_bbox;
    int32_t m_frameCount = 0;
    int32_t m_width = 1, m_height = 1;
    int32_t m_originX = 0, m_originY = 0;
    int32_t m_cullRadius = 0;
    int32_t m_index = 0;
    int32_t m_storedMaskCount = 0;
    float m_playbackSpeed = 30.0f;
    int32_t m_playbackSpeedKind = 0;
    int32_t m_kind = kSpriteBitmap;
    bool m_vectorFromData = false;
    bool m_precise = true;
    bool m_rotatedRect = false;
    bool m_masksBuilt = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_maskPerFrame = true;
    bool m_entriesOwned = false;

private:
    const std::vector<uint8_t>* MaskFor(int32_t frame) const;
    // Draws one placed item with the transform; clip objects write stencil only.
    void DrawVectorItem(const VectorItem& item, const VectorAffine& transform, const VectorObject* object,
                        uint32_t colour, uint32_t colour2, bool antialias);
    TexturePageEntry* FrameEntry(int32_t wrappedFrame) const;
    int32_t FrameTexture(int32_t wrappedFrame) const;
};

// The skeleton-sprite frame count.
constexpr int32_t kSkeletonFrameCount = 0x7FFFFFFF;
