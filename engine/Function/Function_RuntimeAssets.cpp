// The sprite built-ins that make and change sprites while the game runs:
// from image files, from the screen or a surface, by copying, merging and
// deleting, and the PNG writers. The routines read their arguments and call
// the sprite table and class (engine/Sprite), which do the work.
#include "Function/Function_RuntimeAssets.h"

#include "Background/Background_Main.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Platform/TBitmap.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns script calls into work on the sprite and background tables. A routine converts its
// arguments by position, turns away a missing sprite or an unsuited kind where it names one, and
// then hands over to the sprite class or table. Captures travel as a TBitmap held by a unique_ptr,
// lent to the sprite by reference and freed when the routine ends. The registration functions at
// the end tie the script names to the routines. A flag argument counts as true just for values
// above zero, so -1 reads as false.
bool Flag(const RValue* args, int index) { return KTGetInt32(args, index) > 0; }

// Puts an empty string in place of null, so callers can look at the first character or pass the
// pointer on without a test.
const char* TextArg(const RValue* args, int index)
{
    const char* text = KTGetString(args, index);
    return text != nullptr ? text : "";
}

// A grab of the screen, cut to the readable area; null for a region of a size
// no bitmap may have or with nothing inside the area.
std::unique_ptr<TBitmap> GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Bitmap_SizeAllowed(width, height)) return nullptr;
    return std::unique_ptr<TBitmap>(Graphics_GrabScreenToBitmap(x, y, width, height));
}

// Follows the same contract as GrabScreen, with the surface's number in front. Null can come from
// the size check or from the grab itself, so the caller has to test the result.
std::unique_ptr<TBitmap> GrabSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Bitmap_SizeAllowed(width, height)) return nullptr;
    return std::unique_ptr<TBitmap>(Surface_GrabToBitmap(surface, x, y, width, height));
}

// Passes the bitmap kind alone, so skeleton sprites are turned away along with vector ones.
bool IsBitmapSprite(const CSprite* s) { return s->m_kind == kSpriteBitmap; }

// The six script arguments are spread around two values the script cannot set, both fixed at false
// here.
BUILTIN(F_SpriteAdd)
{
    Result_Real(result, Sprite_Add(TextArg(args, 0), KTGetInt32(args, 1), false, Flag(args, 2), Flag(args, 3), false,
                                   KTGetInt32(args, 4), KTGetInt32(args, 5)));
}

BUILTIN(F_SpriteReplace)
{
    // The index must name a sprite that exists already. The result tells three cases apart: -1 for
    // no such sprite, 0 for a replacement that failed, 1 for success.
    const int32_t index = KTGetInt32(args, 0);
    if (!Sprite_Exists(index)) {
        Result_Real(result, -1);
        return;
    }
    // The arguments match those of sprite_add moved up by one for the index, but the two fixed
    // values are true here.
    const bool ok = Sprite_Replace(index, TextArg(args, 1), KTGetInt32(args, 2), true, Flag(args, 3), Flag(args, 4),
                                   true, KTGetInt32(args, 5), KTGetInt32(args, 6));
    Result_Real(result, ok ? 1 : 0);
}

// The new sprite exists, and is the result, even when the grab gives nothing.
void CreateFromGrab(RValue& result, std::unique_ptr<TBitmap> image, bool removeBackground, bool smooth, bool preload,
                    int32_t originX, int32_t originY)
{
    // The grab was made while the arguments were evaluated, before this slot is added. The index
    // is stored as the result first, so a null image still leaves the script a sprite it can add
    // frames to or delete.
    const int32_t index = Sprite_AddEmpty();
    Result_Real(result, index);
    if (image)
        Sprite_Get(index)->CreateFromBitmap(*image, true, removeBackground, smooth, preload, originX, originY,
                                            !removeBackground);
}

BUILTIN(F_SpriteCreateFromScreen)
{
    // The fixed true is the preload value, which the surface variant passes as false. The script's
    // origin arguments therefore follow straight after the two flags.
    CreateFromGrab(result, GrabScreen(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3)),
                   Flag(args, 4), Flag(args, 5), true, KTGetInt32(args, 6), KTGetInt32(args, 7));
}

BUILTIN(F_SpriteCreateFromSurface)
{
    CreateFromGrab(result,
                   GrabSurface(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3),
                               KTGetInt32(args, 4)),
                   Flag(args, 5), Flag(args, 6), false, KTGetInt32(args, 7), KTGetInt32(args, 8));
}

BUILTIN(F_SpriteAddFromScreen)
{
    // Writes no result on any path. A missing sprite is passed over silently, while a sprite of
    // the wrong kind is reported.
    CSprite* s = Sprite_Get(KTGetInt32(args, 0));
    if (s == nullptr) return;
    if (!IsBitmapSprite(s)) {
        Error_ReportRuntime("sprite_add_from_screen: not supported with vector sprites", false);
        return;
    }
    // A sprite without frames passes, which lets an empty one from sprite_create_from_screen be
    // filled. Once it has frames, they must be held as bitmaps. The test comes before the grab, so
    // a refused call reads nothing from the screen.
    if (s->m_frameCount > 0 && !s->HoldsFrameBitmaps()) {
        // The frames are on the game data's pages: a bitmap frame cannot join them.
        Error_ReportRuntime("sprite_add_from_screen() requires the destination sprite to have been duplicated", false);
        return;
    }
    // The last parameter of AddFrameFromBitmap is the opposite of this flag, as in CreateFromGrab,
    // so the two must change together.
    const bool removeBackground = Flag(args, 5);
    auto image = GrabScreen(KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetInt32(args, 4));
    if (image) s->AddFrameFromBitmap(*image, removeBackground, Flag(args, 6), !removeBackground);
}

BUILTIN(F_SpriteAddFromSurface)
{
    CSprite* s = Sprite_Get(KTGetInt32(args, 0));
    if (s == nullptr) return;
    if (!IsBitmapSprite(s)) {
        Error_ReportRuntime("sprite_add_from_surface: not supported with vector sprites", false);
        return;
    }
    // Applies the same rule as sprite_add_from_screen: an empty sprite or one holding its own
    // frame bitmaps may grow, and others are refused before the surface is read.
    if (s->m_frameCount > 0 && !s->HoldsFrameBitmaps()) {
        Error_ReportRuntime("sprite_add_from_surface() requires the destination sprite to have been duplicated", false);
        return;
    }
    const bool removeBackground = Flag(args, 6);
    auto image = GrabSurface(KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetInt32(args, 4),
                             KTGetInt32(args, 5));
    if (image) s->AddFrameFromBitmap(*image, removeBackground, Flag(args, 7), !removeBackground);
}

BUILTIN(F_SpriteDuplicate)
{
    // A missing sprite gives -1. Vector and skeleton sprites are reported instead and leave the
    // result as it was passed in.
    const int32_t index = KTGetInt32(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) {
        Result_Real(result, -1);
        return;
    }
    if (s->m_kind == kSpriteVector) {
        Error_ReportRuntime("sprite_duplicate: not supported for vector sprites", false);
        return;
    }
    if (s->m_kind == kSpriteSkeleton) {
        Error_ReportRuntime("sprite_duplicate: not supported for skeleton based sprites", false);
        return;
    }
    Result_Real(result, Sprite_Duplicate(index));
}

// The checks sprite_assign and sprite_merge share; false after reporting.
bool CheckPair(const char* name, const char* missing, const CSprite* destination, const CSprite* source)
{
    // Has to come first, because building the table below reads m_kind through both pointers. The
    // missing text is reported as it stands, while the later messages get the built-in's name in
    // front.
    if (destination == nullptr || source == nullptr) {
        Error_ReportRuntime(missing, false);
        return false;
    }
    const struct
    {
        bool fails;
        const char* what;
    } checks[] = {
        {destination->m_kind == kSpriteVector, "not supported for vector sprites - destination sprite is a vector sprite"},
        {source->m_kind == kSpriteVector, "not supported for vector sprites - source sprite is a vector sprite"},
        {destination->m_kind == kSpriteSkeleton,
         "not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {source->m_kind == kSpriteSkeleton, "not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    // Stops at the first row that fails, so one call reports one error. With a skeleton
    // destination and a vector source, the second row matches before the third and the source is
    // the one named.
    for (const auto& c : checks)
        if (c.fails) {
            const std::string message = std::string(name) + ": " + c.what;
            Error_ReportRuntime(message.c_str(), false);
            return false;
        }
    return true;
}

BUILTIN(F_SpriteAssign)
{
    const int32_t destination = KTGetInt32(args, 0), source = KTGetInt32(args, 1);
    // The looked-up pointers serve the checks alone; the assignment itself works on the two
    // indices.
    if (!CheckPair("sprite_assign", "Cannot assign to or from non-existing sprite", Sprite_Get(destination),
                   Sprite_Get(source)))
        return;
    if (!Sprite_Assign(destination, source)) Error_ReportRuntime("Error assigning a sprite.", false);
    // The destination keeps its index but may now have another shape, so instances using it have
    // to be marked for an update.
    Sprite_MarkInstancesDirty(destination);
}

BUILTIN(F_SpriteMerge)
{
    CSprite* destination = Sprite_Get(KTGetInt32(args, 0));
    const CSprite* source = Sprite_Get(KTGetInt32(args, 1));
    if (!CheckPair("sprite_merge", "Cannot merge to or from non-existing sprite", destination, source)) return;
    // Changes the destination in place and takes the source as const. No result is written.
    destination->Merge(*source);
}

BUILTIN(F_SpriteDelete)
{
    const int32_t index = KTGetInt32(args, 0);
    // Separates a sprite that was not there (-1) from a deletion that was refused (0) and one that
    // was done (1).
    if (!Sprite_Exists(index)) {
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, Sprite_Delete(index) ? 1 : 0);
}

BUILTIN(F_SpriteSetAlphaFromSprite)
{
    CSprite* destination = Sprite_Get(KTGetInt32(args, 0));
    const CSprite* source = Sprite_Get(KTGetInt32(args, 1));
    // Missing sprites end the call silently; the kind checks that follow report, destination
    // first.
    if (destination == nullptr || source == nullptr) return;
    if (!IsBitmapSprite(destination)) {
        Error_ReportRuntime(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite",
            false);
        return;
    }
    if (!IsBitmapSprite(source)) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                            "transparency from is a vector sprite",
                            false);
        return;
    }
    destination->SetAlphaFromSprite(*source);
}

BUILTIN(F_SpriteSave)
{
    const CSprite* s = Sprite_Get(KTGetInt32(args, 0));
    if (s == nullptr) return;
    if (!IsBitmapSprite(s)) {
        Error_ReportRuntime("sprite_save: not supported for vector sprites", false);
        return;
    }
    // The unique_ptr owns the bitmap GetFrameBitmap returns, so it is freed on the failure path
    // and after the write alike.
    std::unique_ptr<TBitmap> copy(s->GetFrameBitmap(KTGetInt32(args, 1)));
    if (copy == nullptr) {
        g_pDebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The copy's own size: the bytes written are exactly the bytes it holds.
    write_png_file(TextArg(args, 2), reinterpret_cast<const uint32_t*>(copy->Pixels()), copy->GetWidth(),
                   copy->GetHeight());
}

BUILTIN(F_SpriteSaveStrip)
{
    const CSprite* s = Sprite_Get(KTGetInt32(args, 0));
    const char* name = TextArg(args, 1);
    // An empty file name is passed over silently, as is a missing sprite.
    if (s == nullptr || name[0] == '\0') return;
    if (!IsBitmapSprite(s)) {
        Error_ReportRuntime("sprite_save_strip: not supported for vector sprites", false);
        return;
    }
    if (s->m_frameCount <= 0) return;
    // The bitmap count guards the indexing in the loop below. The width is multiplied in 64 bits
    // so that it cannot wrap before it is judged: 70000 frames of width 40000 make 2800000000,
    // more than an int32_t holds.
    if (!s->HoldsFrameBitmaps() || s->m_bitmaps.size() < size_t(s->m_frameCount) ||
        !Bitmap_SizeAllowed(int64_t(s->m_frameCount) * s->m_width, s->m_height)) {
        g_pDebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    const size_t stripWidth = size_t(s->m_frameCount) * size_t(s->m_width);
    // Each frame gets a cell of the sprite's size, side by side in one row. Where a frame is
    // smaller than its cell, this fill value stays.
    std::vector<uint32_t> strip(stripWidth * size_t(s->m_height), 0xFF000000u);
    for (int32_t f = 0; f < s->m_frameCount; ++f) {
        const CBitmap32& frame = s->m_bitmaps[size_t(f)];
        // Clips a larger frame to the cell, so a row cannot run into the next frame's cell or past
        // the end of the strip.
        const int32_t w = std::min(frame.GetWidth(), s->m_width), h = std::min(frame.GetHeight(), s->m_height);
        // Copies row by row because strip and frame have different row lengths. With three frames
        // of width 32 the strip is 96 wide, and row 1 of frame 2 starts at 96 + 64 = 160.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&strip[size_t(y) * stripWidth + size_t(f) * size_t(s->m_width)],
                        frame.GetBuffer() + size_t(y) * size_t(frame.GetWidth()), size_t(w) * 4);
    }
    write_png_file(name, strip.data(), int32_t(stripWidth), s->m_height);
}

BUILTIN(F_BackgroundReplace)
{
    const int index = KTGetInt32(args, 0);
    // Unlike sprite_replace, a missing index is reported as an error and gives 0, the same value
    // as a failed replacement.
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to replace non-existing background.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result,
                Background_Replace(index, TextArg(args, 1), KTGetBool(args, 2), KTGetBool(args, 3), true) ? 1 : 0);
}

// Keeps a name callable without doing any work: it reads no arguments, gives -1 and logs a line.
BUILTIN(F_Unsupported)
{
    Result_Real(result, -1);
    g_pDebugConsole->Output("unsupported function\n");
}

}  // namespace

void RuntimeAssets_RegisterSpriteAlpha()
{
    FUNCTION_REGISTER("sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2);
}

void RuntimeAssets_RegisterBackgroundReplace() { FUNCTION_REGISTER("background_replace", F_BackgroundReplace, 4); }

// The number in each row is the argument count, one more than the highest index the routine reads:
// sprite_create_from_surface reads 0 to 8 and is registered with 9. A routine that reads a further
// argument needs its row changed too.
void RuntimeAssets_RegisterBuiltins()
{
    FUNCTION_REGISTER("sprite_add", F_SpriteAdd, 6);
    FUNCTION_REGISTER("sprite_replace", F_SpriteReplace, 7);
    FUNCTION_REGISTER("sprite_create_from_screen", F_SpriteCreateFromScreen, 8);
    FUNCTION_REGISTER("sprite_create_from_surface", F_SpriteCreateFromSurface, 9);
    FUNCTION_REGISTER("sprite_add_from_screen", F_SpriteAddFromScreen, 7);
    FUNCTION_REGISTER("sprite_add_from_surface", F_SpriteAddFromSurface, 8);
    FUNCTION_REGISTER("sprite_duplicate", F_SpriteDuplicate, 1);
    FUNCTION_REGISTER("sprite_assign", F_SpriteAssign, 2);
    FUNCTION_REGISTER("sprite_merge", F_SpriteMerge, 2);
    FUNCTION_REGISTER("sprite_delete", F_SpriteDelete, 1);
    FUNCTION_REGISTER("sprite_save", F_SpriteSave, 3);
    FUNCTION_REGISTER("sprite_save_strip", F_SpriteSaveStrip, 2);
    Function_Register(NameKey("sprite_add_sprite"), F_Unsupported, 1);
    Function_Register(NameKey("sprite_replace_sprite"), F_Unsupported, 2);
}
