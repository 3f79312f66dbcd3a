// The sprite and background families of the resource built-ins: queries,
// setters, copies, PNG saving and texture residency. Sprites made from files,
// the screen or surfaces, and their merging and deletion, are the run-time
// sprite module's rows.
#include "Animation/SkeletonAnimation_Class.h"
#include "Background/Background_Main.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Resource.h"
#include "Function/Function_ResourceInternal.h"
#include "Function/Function_RuntimeAssets.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"
#include "Platform/TBitmap.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ---- Sprite queries ------------------------------------------------------------

CSprite* SpriteArg(const RValue* args) { return Sprite_Get(KTGetInt32(args, 0)); }

BUILTIN(F_SpriteExists) { Result_Real(result, Sprite_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
BUILTIN(F_SpriteGetName) { Resource_SetName(result, Sprite_GetName(KTGetInt32(args, 0))); }

// A property getter: the value, or -1 for a missing sprite.
template <double (*Get)(const CSprite&)> BUILTIN(F_SpriteGet)
{
    // The -1 for a missing sprite is not distinct from every real value: an origin of -1 reads the
    // same. Callers who need to know must ask sprite_exists.
    const CSprite* s = SpriteArg(args);
    Result_Real(result, s != nullptr ? Get(*s) : -1.0);
}
// These readers are template arguments of F_SpriteGet, so each property becomes a built-in of its
// own while the test for a missing sprite stays in one place. Each may assume a valid sprite. All
// values leave as doubles, and flags become 1 or 0.
double FrameCount(const CSprite& s) { return s.m_frameCount; }
double Width(const CSprite& s) { return s.m_width; }
double Height(const CSprite& s) { return s.m_height; }
double OriginX(const CSprite& s) { return s.m_originX; }
double OriginY(const CSprite& s) { return s.m_originY; }
double BBoxMode(const CSprite& s) { return s.m_bboxMode; }
double BBoxLeft(const CSprite& s) { return s.m_bbox.left; }
double BBoxRight(const CSprite& s) { return s.m_bbox.right; }
double BBoxTop(const CSprite& s) { return s.m_bbox.top; }
double BBoxBottom(const CSprite& s) { return s.m_bbox.bottom; }
double Precise(const CSprite& s) { return s.m_precise ? 1 : 0; }
double Transparent(const CSprite& s) { return s.m_transparent ? 1 : 0; }
double Smooth(const CSprite& s) { return s.m_smooth ? 1 : 0; }
double Preload(const CSprite& s) { return s.m_preload ? 1 : 0; }

// Unlike the F_SpriteGet getters, this one also names the missing index on the debug console,
// which is why it keeps the index in a variable.
BUILTIN(F_SpriteGetSpeed)
{
    const int32_t index = KTGetInt32(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) {
        Result_Real(result, -1);
        g_pDebugConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    Result_Real(result, s->m_playbackSpeed);
}

// Gives the unit kind stored beside the speed by sprite_set_speed; a speed value can't be read
// correctly without it.
BUILTIN(F_SpriteGetSpeedType)
{
    const int32_t index = KTGetInt32(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) {
        Result_Real(result, -1);
        g_pDebugConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    Result_Real(result, s->m_playbackSpeedKind);
}

// ---- Sprite setters --------------------------------------------------------------

BUILTIN(F_SpriteSetOffset)
{
    const int32_t index = KTGetInt32(args, 0);
    CSprite* s = Sprite_Get(index);
    // A missing sprite is skipped without a message, and no instances are marked.
    if (s == nullptr) return;
    s->m_originX = KTGetInt32(args, 1);
    s->m_originY = KTGetInt32(args, 2);
    // Runs once both origin fields hold their new values, so the radius is worked out from the
    // complete origin and not from a mix of old and new.
    s->ComputeCullRadius();
    // Comes last, when the sprite is fully updated, so instances marked here are refreshed from
    // its final state. The other setters that change the origin, box or mask keep the same order.
    Sprite_MarkInstancesDirty(index);
}

BUILTIN(F_SpriteSetBBoxMode)
{
    const int32_t index = KTGetInt32(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    // The cast wraps negative modes: -1 arrives as 4294967295, not as a small mode number.
    s->SetBoundingBoxMode(static_cast<uint32_t>(KTGetInt32(args, 1)));
    Sprite_MarkInstancesDirty(index);
}

BUILTIN(F_SpriteSetBBox)
{
    const int32_t index = KTGetInt32(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    // The braces fill the fields of SpriteRect in their declared order, so arguments 1 to 4 are
    // tied to that order. Reordering the struct would silently swap edges here and in
    // sprite_collision_mask.
    s->SetBoundingBox(SpriteRect{KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetInt32(args, 4)});
    Sprite_MarkInstancesDirty(index);
}

BUILTIN(F_SpriteSetPrecise)
{
    const int32_t index = KTGetInt32(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    const bool on = Resource_IntFlag(args, 1);
    // Turning precise collision on for a vector sprite needs masks that already exist, since none
    // are built here. Turning it off is allowed for every kind. A refusal leaves the sprite and
    // its instances as they were.
    if (on && s->m_kind == kSpriteVector && (!s->m_masksBuilt || s->m_maskCount <= 0)) {
        Error_ReportRuntime("sprite_set_precise: can't set precise collision on vector sprite with no collision "
                            "masks generated",
                            false);
        return;
    }
    s->SetPrecise(on);
    Sprite_MarkInstancesDirty(index);
}

// Rebuilds the collision masks of a bitmap sprite from nine arguments. A tolerance of 128 becomes
// 0x80000000, in the same place as the alpha byte of a 32-bit pixel. The shift drops anything
// above 8 bits, so 256 becomes 0.
BUILTIN(F_SpriteCollisionMask)
{
    const int32_t index = KTGetInt32(args, 0);
    CSprite* s = Sprite_Get(index);
    // Without frames there are no pixels to build a mask from, so such a sprite is treated like a
    // missing one: no error and no change.
    if (s == nullptr || s->m_frameCount <= 0) return;
    // Every kind other than bitmap is turned away here, skeleton sprites included, although the
    // message speaks of vector sprites.
    if (s->m_kind != kSpriteBitmap) {
        Error_ReportRuntime("sprite_collision_mask: not supported for vector sprites", false);
        return;
    }
    const bool separate = Resource_IntFlag(args, 1);
    const int32_t mode = KTGetInt32(args, 2);
    const SpriteRect rect{KTGetInt32(args, 3), KTGetInt32(args, 4), KTGetInt32(args, 5), KTGetInt32(args, 6)};
    const int32_t kind = KTGetInt32(args, 7);
    // The tolerance is the alpha threshold, kept in the top byte.
    const uint32_t tolerance = static_cast<uint32_t>(KTGetInt32(args, 8)) << 24;
    // Set before the call, so CreateCollisionMask already sees a precise sprite, whatever mask
    // kind was asked for.
    s->m_precise = true;
    s->CreateCollisionMask(separate, mode, rect, kind, tolerance);
    Sprite_MarkInstancesDirty(index);
}

// Stores the speed and its unit together, so a script can't change one and leave the other behind.
// No instances are marked, because neither the box nor the mask changes.
BUILTIN(F_SpriteSetSpeed)
{
    const int32_t index = KTGetInt32(args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) {
        g_pDebugConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    s->m_playbackSpeed = KTGetFloat(args, 1);
    s->m_playbackSpeedKind = KTGetInt32(args, 2);
}

// ---- Copies and PNG files ------------------------------------------------------------

// ---- Sprite texture residency ----------------------------------------------------------

// One sprite's frames made resident or released, with the diagnostics of
// the built-in named by `prefix`; the result the single built-ins give.
int SpriteResidency(int32_t index, const char* prefix, bool prefetch)
{
    // The index must name an existing sprite, because the pointer is used without a test. The
    // single built-ins check it with Sprite_Exists, and the _multi ones pass SpriteExists to the
    // walk for the same purpose.
    const CSprite* s = Sprite_Get(index);
    if (s->m_kind == kSpriteVector) {
        g_pDebugConsole->Output("%snot supported for vector sprites (sprite id %d)\n", prefix, index);
        return -1;
    }
    if (s->m_kind == kSpriteSkeleton) {
        // A skeleton sprite's textures are its atlas pages.
        const CSkeletonSprite* skeleton = Skeleton_ForSprite(s);
        if (skeleton == nullptr) {
            g_pDebugConsole->Output("%sspine sprite does not have skeleton (sprite id %d)\n", prefix, index);
            return -1;
        }
        // Only the first page's texture is tested, as a sign that the atlas was loaded. Later
        // pages go to Resource_TextureResidency as they are, and it skips a handle without a
        // device texture.
        if (!skeleton->IsValid() || skeleton->GetPageCount() == 0 || skeleton->GetPageTexture(0) < 0) {
            g_pDebugConsole->Output("%sspine sprite atlas texture not valid (sprite id %d)\n", prefix, index);
            return -1;
        }
        for (int32_t p = 0; p < skeleton->GetPageCount(); ++p)
            Resource_TextureResidency(skeleton->GetPageTexture(p), prefetch);
        return 0;
    }
    // A sprite with no frames passes through the loop untouched and still counts as done, with 0.
    for (int32_t f = 0; f < s->m_frameCount; ++f)
        Resource_TextureResidency(s->GetTexture(f), prefetch);
    return 0;
}

// The shared body of sprite_prefetch and sprite_flush. A missing sprite gives 0 with a console
// message, while an existing sprite whose kind or atlas can't be handled gives -1 from
// SpriteResidency.
void SpriteResidencyBuiltin(RValue& result, RValue* args, const char* prefix, bool prefetch)
{
    Result_Real(result, -1);
    const int32_t index = KTGetInt32(args, 0);
    if (!Sprite_Exists(index)) {
        g_pDebugConsole->Output("%sSprite id %d not found\n", prefix, index);
        Result_Real(result, 0);
        return;
    }
    // Nothing queued may still name a texture that goes now.
    if (!prefetch) VertexBuilder_Flush();
    // For a release, the queued vertices have been flushed by this point; SpriteResidency does not
    // flush by itself, so every caller that releases must do so first.
    Result_Real(result, SpriteResidency(index, prefix, prefetch));
}

BUILTIN(F_SpritePrefetch) { SpriteResidencyBuiltin(result, args, "sprite_prefetch: ", true); }
BUILTIN(F_SpriteFlush) { SpriteResidencyBuiltin(result, args, "sprite_flush: ", false); }

// This and the two functions below fit the callback types that Resource_ForEachIndex takes.
bool SpriteExists(int32_t index) { return Sprite_Exists(index); }
// The return value is dropped on purpose: in a _multi call, a vector or broken skeleton sprite
// prints its message and the walk goes on to the next element.
void PrefetchSprite(int32_t index, const char* prefix) { SpriteResidency(index, prefix, true); }
void FlushSprite(int32_t index, const char* prefix) { SpriteResidency(index, prefix, false); }

BUILTIN(F_SpritePrefetchMulti)
{
    Resource_ForEachIndex(result, argc, args, "sprite_prefetch_multi: ", "sprite", "Sprite id", SpriteExists,
                          PrefetchSprite);
}

BUILTIN(F_SpriteFlushMulti)
{
    // One flush before the walk serves all its elements, since FlushSprite does not flush the
    // queue itself. It must stay ahead of the walk, or queued vertices could still name a texture
    // already released.
    VertexBuilder_Flush();
    Resource_ForEachIndex(result, argc, args, "sprite_flush_multi: ", "sprite", "Sprite id", SpriteExists, FlushSprite);
}

// ---- Backgrounds -------------------------------------------------------------------

BUILTIN(F_BackgroundExists) { Result_Real(result, Background_Exists(KTGetInt32(args, 0)) ? 1 : 0); }

// The background counterpart of F_SpriteGet: the reader is fixed at compile time, and a missing
// background gives -1.
template <double (*Get)(const CBackground&)> BUILTIN(F_BackgroundGet)
{
    const CBackground* b = Background_Get(KTGetInt32(args, 0));
    Result_Real(result, b != nullptr ? Get(*b) : -1.0);
}
// Readers for F_BackgroundGet, which calls them only with an existing background.
double BgWidth(const CBackground& b) { return b.m_width; }
double BgHeight(const CBackground& b) { return b.m_height; }
double BgTransparent(const CBackground& b) { return b.m_transparent ? 1 : 0; }
double BgSmooth(const CBackground& b) { return b.m_smooth ? 1 : 0; }
double BgPreload(const CBackground& b) { return b.m_preload ? 1 : 0; }

// Adds an empty background first and then fills it with one colour. The result is the new index,
// written before the image is made, so the script gets it whatever becomes of the fill.
BUILTIN(F_BackgroundCreateColour)
{
    const int32_t width = KTGetInt32(args, 0);
    const int32_t height = KTGetInt32(args, 1);
    const uint32_t colour = static_cast<uint32_t>(KTGetInt32(args, 2));
    const int index = Background_Add();
    Result_Real(result, index);
    if (CBackground* b = Background_Get(index)) b->CreateFromColour(width, height, colour, true);
}

// Works like background_create_colour, with two colours and a gradient kind passed through
// unchanged.
BUILTIN(F_BackgroundCreateGradient)
{
    const int32_t width = KTGetInt32(args, 0);
    const int32_t height = KTGetInt32(args, 1);
    const uint32_t c1 = static_cast<uint32_t>(KTGetInt32(args, 2));
    const uint32_t c2 = static_cast<uint32_t>(KTGetInt32(args, 3));
    const int32_t kind = KTGetInt32(args, 4);
    const int index = Background_Add();
    Result_Real(result, index);
    if (CBackground* b = Background_Get(index)) b->CreateGradient(width, height, c1, c2, kind, true);
}

// A new background filled from grabbed pixels (red first); none grabbed
// leaves it empty.
// The 32-bit pixels of a grab, row after row.
std::vector<uint32_t> BitmapPixels(TBitmap& grab)
{
    const int32_t w = grab.GetWidth(), h = grab.GetHeight();
    // Zero-filled, so a row that can't be locked stays as zero pixels instead of holding stray
    // memory.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0u);
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* address = nullptr;
        int32_t pitch = 0;
        grab.Lock(row, &address, &pitch);
        // Rows are packed without the padding a bitmap may have between them. With w = 3, row 2
        // starts at pixel 6 and takes 12 bytes. The pitch is not needed, because each row is
        // locked for its own address.
        if (address != nullptr) std::memcpy(&pixels[size_t(row) * size_t(w)], address, size_t(w) * 4);
        // Each Lock is paired with an Unlock before the next row, even when the address came back
        // null.
        grab.Unlock(address);
    }
    return pixels;
}

// Fills an existing background from packed 32-bit pixels. Every failed test returns quietly and
// leaves the background empty, so the index the script already holds remains usable.
void FillFromGrab(int index, const std::vector<uint32_t>& pixels, int32_t width, int32_t height, bool removeBackground,
                  bool smooth, bool preload)
{
    CBackground* b = Background_Get(index);
    if (b == nullptr || pixels.empty() || width <= 0 || height <= 0) return;
    // Guards the read below: a 4 by 4 image needs 16 entries, and a shorter buffer would be read
    // past its end.
    if (pixels.size() < size_t(width) * size_t(height)) return;
    // The pointer is good only during this call, since the vector belongs to the caller and may be
    // a temporary. The last argument is the inverse of removeBackground, the same rule that
    // background_add follows for keeping alpha.
    b->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, removeBackground, smooth,
                        preload, !removeBackground);
}

BUILTIN(F_BackgroundCreateFromScreen)
{
    const int32_t x = KTGetInt32(args, 0), y = KTGetInt32(args, 1);
    const int32_t w = KTGetInt32(args, 2), h = KTGetInt32(args, 3);
    const bool removeBackground = Resource_IntFlag(args, 4);
    const bool smooth = Resource_IntFlag(args, 5);
    const int index = Background_Add();
    Result_Real(result, index);
    // A zero or negative size still returns a valid index, but its background stays empty. The
    // test also keeps such sizes away from the grab.
    if (w <= 0 || h <= 0) return;
    // The block is cut to the readable area of the screen.
    std::unique_ptr<TBitmap> grab(Graphics_GrabScreenToBitmap(x, y, w, h));
    if (grab == nullptr) return;
    // The size comes from the grabbed bitmap and not from w and h, because the block may have been
    // cut. If 100 by 100 was asked for and 60 by 100 came back, the background is 60 wide, and
    // using w would misplace every row.
    FillFromGrab(index, BitmapPixels(*grab), grab->GetWidth(), grab->GetHeight(), removeBackground, smooth, false);
}

// Copies a block of a surface into a new background. The index is written before the grab, so it
// is returned even when there is nothing to copy.
BUILTIN(F_BackgroundCreateFromSurface)
{
    const int32_t surface = KTGetInt32(args, 0);
    const int32_t x = KTGetInt32(args, 1), y = KTGetInt32(args, 2);
    const int32_t w = KTGetInt32(args, 3), h = KTGetInt32(args, 4);
    // Read with KTGetBool, where the screen version uses Resource_IntFlag: a flag of 0.7 is true
    // here and false there.
    const bool removeBackground = KTGetBool(args, 5);
    const bool smooth = KTGetBool(args, 6);
    const int index = Background_Add();
    Result_Real(result, index);
    std::unique_ptr<TBitmap> grab(Surface_GrabToBitmap(surface, x, y, w, h));
    if (grab == nullptr) return;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0u);
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* address = nullptr;
        int32_t pitch = 0;
        grab->Lock(row, &address, &pitch);
        if (address != nullptr) std::memcpy(&pixels[size_t(row) * size_t(w)], address, size_t(w) * 4);
        grab->Unlock(address);
    }
    // Preload is on for a surface copy, while the screen version passes false.
    FillFromGrab(index, pixels, w, h, removeBackground, smooth, true);
}

// No slot is added here beforehand, unlike in the create functions: the result is whatever the
// file loader returns.
BUILTIN(F_BackgroundAdd)
{
    const char* name = KTGetString(args, 0);
    const bool removeBackground = KTGetBool(args, 1);
    const bool smooth = KTGetBool(args, 2);
    // The image keeps its alpha unless its background colour is keyed out.
    Result_Real(result, Background_AddFromFile(name, removeBackground, smooth, true, !removeBackground));
}

BUILTIN(F_BackgroundAssign)
{
    const int destination = KTGetInt32(args, 0);
    const int source = KTGetInt32(args, 1);
    // The source must exist, but the destination only has to lie inside the table, so an empty
    // slot may be filled. With 5 entries, 4 is accepted and 5 is refused. The tests run left to
    // right, so Background_Assign is reached only with valid indices, and its own failure raises
    // the same error.
    if (!Background_Exists(source) || destination < 0 || destination >= Background_Count() ||
        !Background_Assign(destination, source))
        Error_ReportRuntime("Error assigning a background.", false);
}

// A missing background gives -1 here, because 0 could be the index of a real copy.
BUILTIN(F_BackgroundDuplicate)
{
    const int index = KTGetInt32(args, 0);
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to duplicate non-existing background.", false);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, Background_Duplicate(index));
}

// Reports a missing background as a runtime error and gives 0; a failed delete of an existing one
// gives 0 without an error from here.
BUILTIN(F_BackgroundDelete)
{
    const int index = KTGetInt32(args, 0);
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing background.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, Background_Delete(index) ? 1 : 0);
}

BUILTIN(F_BackgroundSetAlphaFromBackground)
{
    CBackground* b = Background_Get(KTGetInt32(args, 0));
    const CBackground* source = Background_Get(KTGetInt32(args, 1));
    // Both backgrounds must exist; otherwise nothing changes and no message appears. The source is
    // only read.
    if (b != nullptr && source != nullptr) b->SetAlphaFrom(*source);
}

// Writes the background's bitmap in memory to a PNG file and sets no result.
BUILTIN(F_BackgroundSave)
{
    const CBackground* b = Background_Get(KTGetInt32(args, 0));
    // The name is read only once the background is known to exist, so one test below covers a
    // missing background, a null name and an empty name with the same error.
    const char* name = b != nullptr ? KTGetString(args, 1) : nullptr;
    if (b == nullptr || name == nullptr || name[0] == '\0') {
        Error_ReportRuntime("Trying to save non-existing background bitmap.", false);
        return;
    }
    // A background can exist without its pixels in memory. That case gets a console message and
    // not a runtime error, and no file is written.
    if (b->m_pBitmap == nullptr || b->m_pBitmap->GetBuffer() == nullptr) {
        g_pDebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    write_png_file(name, b->m_pBitmap->GetBuffer(), b->m_pBitmap->GetWidth(), b->m_pBitmap->GetHeight());
}

void BackgroundResidency(int32_t index, bool prefetch)
{
    // A background has one texture, so there is no loop as there is for sprite frames. A missing
    // index is skipped here, which lets the _multi callbacks call this directly.
    if (const CBackground* b = Background_Get(index)) Resource_TextureResidency(b->GetTexture(), prefetch);
}

// The shared body of background_prefetch and background_flush. It ends in 0 both for a missing
// background and after the work is done, so only the console message tells them apart.
void BackgroundResidencyBuiltin(RValue& result, RValue* args, const char* prefix, bool prefetch)
{
    Result_Real(result, -1);
    const int32_t index = KTGetInt32(args, 0);
    if (!Background_Exists(index)) {
        g_pDebugConsole->Output("%sBackground id %d not found\n", prefix, index);
        Result_Real(result, 0);
        return;
    }
    // Queued vertices must be drawn before the release, while the texture they name is still
    // there; a prefetch takes nothing away and needs no flush.
    if (!prefetch) VertexBuilder_Flush();
    BackgroundResidency(index, prefetch);
    Result_Real(result, 0);
}

BUILTIN(F_BackgroundPrefetch) { BackgroundResidencyBuiltin(result, args, "background_prefetch: ", true); }
BUILTIN(F_BackgroundFlush) { BackgroundResidencyBuiltin(result, args, "background_flush: ", false); }

bool BackgroundExists(int32_t index) { return Background_Exists(index); }
// The prefix goes unused, as BackgroundResidency prints nothing; the parameter is there to match
// the callback type that the sprite functions share.
void PrefetchBackground(int32_t index, const char*) { BackgroundResidency(index, true); }
void FlushBackground(int32_t index, const char*) { BackgroundResidency(index, false); }

BUILTIN(F_BackgroundPrefetchMulti)
{
    Resource_ForEachIndex(result, argc, args, "background_prefetch_multi: ", "background", "Background id",
                          BackgroundExists, PrefetchBackground);
}

BUILTIN(F_BackgroundFlushMulti)
{
    // Done once ahead of the whole walk, for the same reason as in sprite_flush_multi: the
    // callback releases textures without flushing the queue.
    VertexBuilder_Flush();
    Resource_ForEachIndex(result, argc, args, "background_flush_multi: ", "background", "Background id",
                          BackgroundExists, FlushBackground);
}

}  // namespace

void Resource_RegisterSprites()
{
    FUNCTION_REGISTER("sprite_exists", F_SpriteExists, 1);
    FUNCTION_REGISTER("sprite_get_name", F_SpriteGetName, 1);
    FUNCTION_REGISTER("sprite_name", F_SpriteGetName, 1);
    // Each instantiation of F_SpriteGet is a separate function, so a new property needs just a
    // reader above and a row here.
    FUNCTION_REGISTER("sprite_get_number", F_SpriteGet<FrameCount>, 1);
    FUNCTION_REGISTER("sprite_get_width", F_SpriteGet<Width>, 1);
    FUNCTION_REGISTER("sprite_get_height", F_SpriteGet<Height>, 1);
    FUNCTION_REGISTER("sprite_get_xoffset", F_SpriteGet<OriginX>, 1);
    FUNCTION_REGISTER("sprite_get_yoffset", F_SpriteGet<OriginY>, 1);
    FUNCTION_REGISTER("sprite_get_bbox_mode", F_SpriteGet<BBoxMode>, 1);
    FUNCTION_REGISTER("sprite_get_bbox_left", F_SpriteGet<BBoxLeft>, 1);
    FUNCTION_REGISTER("sprite_get_bbox_right", F_SpriteGet<BBoxRight>, 1);
    FUNCTION_REGISTER("sprite_get_bbox_top", F_SpriteGet<BBoxTop>, 1);
    FUNCTION_REGISTER("sprite_get_bbox_bottom", F_SpriteGet<BBoxBottom>, 1);
    FUNCTION_REGISTER("sprite_get_precise", F_SpriteGet<Precise>, 1);
    FUNCTION_REGISTER("sprite_get_transparent", F_SpriteGet<Transparent>, 1);
    FUNCTION_REGISTER("sprite_get_smooth", F_SpriteGet<Smooth>, 1);
    FUNCTION_REGISTER("sprite_get_preload", F_SpriteGet<Preload>, 1);
    FUNCTION_REGISTER("sprite_get_tpe", F_ResourceEmpty, 2);
    FUNCTION_REGISTER("sprite_set_offset", F_SpriteSetOffset, 3);
    FUNCTION_REGISTER("sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2);
    FUNCTION_REGISTER("sprite_set_bbox", F_SpriteSetBBox, 5);
    FUNCTION_REGISTER("sprite_set_precise", F_SpriteSetPrecise, 2);
    // The count has to cover the highest argument read: F_SpriteCollisionMask goes up to args[8],
    // which makes 9.
    FUNCTION_REGISTER("sprite_collision_mask", F_SpriteCollisionMask, 9);
    // The flag is tested once, while registering, so the game info must be loaded before this
    // runs. Setting it later would not add these rows.
    if (g_GameInfo.newerModel) {
        FUNCTION_REGISTER("sprite_set_speed", F_SpriteSetSpeed, 3);
        FUNCTION_REGISTER("sprite_get_speed_type", F_SpriteGetSpeedType, 1);
        FUNCTION_REGISTER("sprite_get_speed", F_SpriteGetSpeed, 1);
    }
    RuntimeAssets_RegisterSpriteAlpha();
    // These cache-size calls are accepted and answered with 0, so scripts that use them keep
    // running. The font row sits here with its sprite counterparts.
    FUNCTION_REGISTER("sprite_set_cache_size", F_ResourceEmpty, 2);
    FUNCTION_REGISTER("sprite_set_cache_size_ext", F_ResourceEmpty, 3);
    FUNCTION_REGISTER("font_set_cache_size", F_ResourceEmpty, 2);
    // Sprites made and changed at run time, with their files.
    RuntimeAssets_RegisterBuiltins();
    FUNCTION_REGISTER("sprite_prefetch", F_SpritePrefetch, 1);
    FUNCTION_REGISTER("sprite_flush", F_SpriteFlush, 1);
    // The _multi forms take one argument, the array itself, however many indices it holds.
    FUNCTION_REGISTER("sprite_prefetch_multi", F_SpritePrefetchMulti, 1);
    FUNCTION_REGISTER("sprite_flush_multi", F_SpriteFlushMulti, 1);
}

void Resource_RegisterBackgrounds()
{
    FUNCTION_REGISTER("background_exists", F_BackgroundExists, 1);
    FUNCTION_REGISTER("background_get_name", F_BackgroundGetName, 1);
    FUNCTION_REGISTER("background_name", F_BackgroundGetName, 1);
    FUNCTION_REGISTER("background_get_width", F_BackgroundGet<BgWidth>, 1);
    FUNCTION_REGISTER("background_get_height", F_BackgroundGet<BgHeight>, 1);
    FUNCTION_REGISTER("background_get_transparent", F_BackgroundGet<BgTransparent>, 1);
    FUNCTION_REGISTER("background_get_smooth", F_BackgroundGet<BgSmooth>, 1);
    FUNCTION_REGISTER("background_get_preload", F_BackgroundGet<BgPreload>, 1);
    FUNCTION_REGISTER("background_create_colour", F_BackgroundCreateColour, 3);
    // Both spellings lead to the same function, so a change to the argument count must be made in
    // both rows.
    FUNCTION_REGISTER("background_create_color", F_BackgroundCreateColour, 3);
    FUNCTION_REGISTER("background_create_gradient", F_BackgroundCreateGradient, 5);
    FUNCTION_REGISTER("background_create_from_screen", F_BackgroundCreateFromScreen, 6);
    FUNCTION_REGISTER("background_create_from_surface", F_BackgroundCreateFromSurface, 7);
    FUNCTION_REGISTER("background_add", F_BackgroundAdd, 3);
    RuntimeAssets_RegisterBackgroundReplace();
    FUNCTION_REGISTER("background_assign", F_BackgroundAssign, 2);
    FUNCTION_REGISTER("background_duplicate", F_BackgroundDuplicate, 1);
    FUNCTION_REGISTER("background_delete", F_BackgroundDelete, 1);
    FUNCTION_REGISTER("background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2);
    FUNCTION_REGISTER("background_save", F_BackgroundSave, 2);
    FUNCTION_REGISTER("background_prefetch", F_BackgroundPrefetch, 1);
    FUNCTION_REGISTER("background_flush", F_BackgroundFlush, 1);
    FUNCTION_REGISTER("background_prefetch_multi", F_BackgroundPrefetchMulti, 1);
    FUNCTION_REGISTER("background_flush_multi", F_BackgroundFlushMulti, 1);
    // Kept for their names: calling either gives -1 and a console message, and no background is
    // changed.
    FUNCTION_REGISTER("background_add_background", F_ResourceUnsupported, 1);
    FUNCTION_REGISTER("background_replace_background", F_ResourceUnsupported, 2);
}
