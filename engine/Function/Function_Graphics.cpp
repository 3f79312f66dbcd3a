// The sprite and background drawing built-ins and the texture and UV built-ins.
#include "Function/Function_Graphics.h"

#include "Background/Background_Main.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Font/Font_Main.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/TexturesM.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Main.h"

#include <cmath>
#include <string>

namespace {

// Set only by Direct_DrawSelf, for the length of its DrawExt call, and null the rest of the time.
// It is a borrowed pointer: nothing here owns or frees the instance.
CInstance* g_DrawingInstance = nullptr;

// Takes the alpha from the top byte of the draw colour and scales it to 0..1, so 0x80 gives 128 /
// 255, about 0.502. The built-ins without an alpha argument use it, which is how they follow the
// current draw alpha.
float DrawAlpha() { return float(Draw_State.colour >> 24) / 255.0f; }

void Number(RValue& result, double value)
{
    // The old value has to be released before it is overwritten, or a string or array it refers to
    // would lose its reference without being freed.
    RValue_Free(&result);
    result = RValue_Real(value);
}

// The sprite and frame of a drawing built-in: a negative frame is the calling
// instance's current frame. Null (after the error) for a missing sprite.
CSprite* ResolveDraw(CInstance* self, RValue* args, int32_t* frame)
{
    *frame = KTGetInt32(args, 1);
    // Rounds down, so -1 with an image index of 2.7 draws frame 2. Without a calling instance the
    // negative frame goes on to the sprite unchanged.
    if (*frame < 0 && self != nullptr) *frame = int32_t(std::floor(self->GetImageIndex()));
    const int32_t index = KTGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    // Execution carries on after this report, so each caller must test for null before it touches
    // the sprite.
    if (sprite == nullptr) Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return sprite;
}

// Refuses vector and skeleton sprites for the forms that draw bitmaps only.
bool BitmapOnly(const CSprite* sprite, const char* name)
{
    // The two refusal texts split on vector only, so a further sprite kind would be reported as
    // skeleton based until it gets a text of its own.
    if (sprite->m_kind == kSpriteBitmap) return true;
    const std::string text =
        std::string(name) + (sprite->m_kind == kSpriteVector ? ": not supported for vector sprites"
                                                             : ": not supported for skeleton based sprites");
    Error_ReportRuntime(text.c_str(), false);
    return false;
}

// With no current room the size is 0 rather than an error, so the tiled forms then pass an empty 0
// by 0 area.
float RoomWidth()
{
    CRoom* room = Run_GetCurrentRoom();
    return room != nullptr ? float(room->m_width) : 0.0f;
}
float RoomHeight()
{
    CRoom* room = Run_GetCurrentRoom();
    return room != nullptr ? float(room->m_height) : 0.0f;
}

// The position is converted only once the sprite is found; a missing sprite reports a single error
// and the remaining arguments are not looked at.
void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    if (CSprite* s = ResolveDraw(self, args, &frame)) s->Draw(frame, KTGetFloat(args, 2), KTGetFloat(args, 3));
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    // DrawExt takes a fractional frame, but the frame is already a whole number here. The colour
    // is passed with all 32 bits, whereas Direct_DrawSpriteExt keeps only the low 24.
    if (CSprite* s = ResolveDraw(self, args, &frame))
        s->DrawExt(float(frame), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
                   KTGetFloat(args, 6), uint32_t(KTGetInt32(args, 7)), KTGetFloat(args, 8));
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* s = ResolveDraw(self, args, &frame);
    // The null test must come first, as BitmapOnly reads the sprite's kind through the pointer.
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_general")) return;
    // Arguments 2 to 10 are the nine floats of the area, position, scale and angle, 11 to 14 the
    // four colours and 15 the alpha. The highest index read, 15, is why the row registers 16
    // arguments.
    s->DrawGeneral(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
                   KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8), KTGetFloat(args, 9),
                   KTGetFloat(args, 10), uint32_t(KTGetInt32(args, 11)), uint32_t(KTGetInt32(args, 12)),
                   uint32_t(KTGetInt32(args, 13)), uint32_t(KTGetInt32(args, 14)), KTGetFloat(args, 15));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* s = ResolveDraw(self, args, &frame);
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_part")) return;
    // The plain form is the extended one with scale 1, white, which leaves the sprite's colours as
    // they are, and the alpha of the draw state.
    s->DrawPart(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
                KTGetFloat(args, 6), KTGetFloat(args, 7), 1, 1, 0xFFFFFF, DrawAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* s = ResolveDraw(self, args, &frame);
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_part_ext")) return;
    s->DrawPart(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
                KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8), KTGetFloat(args, 9),
                uint32_t(KTGetInt32(args, 10)), KTGetFloat(args, 11));
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    // Arguments 4 and 5 are the target size, not scales. They go through unchecked, so a zero or
    // negative size is left to DrawStretched.
    if (CSprite* s = ResolveDraw(self, args, &frame))
        s->DrawStretched(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
                         0xFFFFFF, DrawAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    if (CSprite* s = ResolveDraw(self, args, &frame))
        s->DrawStretched(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
                         uint32_t(KTGetInt32(args, 6)), KTGetFloat(args, 7));
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    // The tiles are bounded by the room, from 0, 0 to its width and height, and not by the view or
    // the surface being drawn to.
    if (CSprite* s = ResolveDraw(self, args, &frame))
        s->DrawTiled(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(),
                     0xFFFFFF, DrawAlpha());
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    if (CSprite* s = ResolveDraw(self, args, &frame))
        s->DrawTiled(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5), true,
                     true, 0, 0, RoomWidth(), RoomHeight(), uint32_t(KTGetInt32(args, 6)), KTGetFloat(args, 7));
}

void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Does not go through ResolveDraw, so a negative frame is not replaced by the calling
    // instance's current frame but reaches DrawPos as given.
    const int32_t frame = KTGetInt32(args, 1);
    CSprite* s = Sprite_Get(KTGetInt32(args, 0));
    if (s == nullptr) {
        Error_ReportRuntime("Trying to draw non-existing sprite.", false);
        return;
    }
    if (!BitmapOnly(s, "draw_sprite_pos")) return;
    // Arguments 2 to 9 are four x, y pairs, one for each corner, so the sprite needs neither a
    // scale nor an angle. The colour is fixed to white, while the alpha comes from argument 10 and
    // not from the draw state.
    s->DrawPos(frame, KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5),
               KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8), KTGetFloat(args, 9), 0xFFFFFF,
               KTGetFloat(args, 10));
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { Direct_DrawSelf(self); }

// Backgrounds are sprites in the newer model (frame 0 of the sprite of that
// index); otherwise their texture-page entry is drawn.
struct BackgroundImage
{
    // After ResolveBackground succeeds exactly one of the two pointers is set. Callers test the
    // sprite and may then use the entry without a null test of its own.
    CSprite* sprite = nullptr;
    TexturePageEntry* entry = nullptr;
};

// Writes only the pointer it finds, so the caller must pass a freshly constructed image; a pointer
// left over from an earlier use would hide a missing background.
bool ResolveBackground(RValue* args, BackgroundImage* out)
{
    const int32_t index = KTGetInt32(args, 0);
    if (g_GameInfo.newerModel) {
        out->sprite = Sprite_Get(index);
    } else if (CBackground* b = Background_Get(index)) {
        // The background keeps its page entry as a plain const byte pointer, hence the two casts.
        // A background whose entry is null ends in the same error as one that does not exist.
        out->entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(b->m_pTPE));
    }
    if (out->sprite == nullptr && out->entry == nullptr) {
        Error_ReportRuntime("Trying to draw non-existing background.", false);
        return false;
    }
    return true;
}

void F_DrawBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundImage b;
    if (!ResolveBackground(args, &b)) return;
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2);
    if (b.sprite != nullptr)
        b.sprite->Draw(0, x, y);
    else
        TexturePageEntry_Draw(b.entry, x, y);
}

void F_DrawBackgroundExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundImage b;
    if (!ResolveBackground(args, &b)) return;
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2), xs = KTGetFloat(args, 3), ys = KTGetFloat(args, 4);
    const float angle = KTGetFloat(args, 5), alpha = KTGetFloat(args, 7);
    const auto colour = uint32_t(KTGetInt32(args, 6));
    // The sprite takes the angle as the game gives it, in degrees, but the page entry wants
    // radians: 90 becomes about 1.5708. A change to one branch has to keep this difference.
    if (b.sprite != nullptr)
        b.sprite->DrawExt(0, x, y, xs, ys, angle, colour, alpha);
    else
        TexturePageEntry_DrawExt(b.entry, 0, 0, x, y, xs, ys, angle * 3.1415927f / 180.0f, colour, alpha);
}

// Shared body of both part forms. It reads arguments 1 to 6 itself, the source rectangle and then
// the position; whatever differs between the forms comes in as parameters.
void BackgroundPart(RValue* args, float xs, float ys, uint32_t colour, float alpha)
{
    BackgroundImage b;
    if (!ResolveBackground(args, &b)) return;
    const float l = KTGetFloat(args, 1), t = KTGetFloat(args, 2), w = KTGetFloat(args, 3), h = KTGetFloat(args, 4);
    const float x = KTGetFloat(args, 5), y = KTGetFloat(args, 6);
    if (b.sprite != nullptr)
        b.sprite->DrawPart(0, l, t, w, h, x, y, xs, ys, colour, alpha);
    else
        TexturePageEntry_DrawPart(b.entry, l, t, w, h, x, y, xs, ys, 0, colour, alpha);
}

void F_DrawBackgroundPart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundPart(args, 1, 1, 0xFFFFFF, DrawAlpha());
}

void F_DrawBackgroundPartExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // These conversions run before BackgroundPart looks the background up, so an argument of the
    // wrong kind is reported even when the background is missing too.
    BackgroundPart(args, KTGetFloat(args, 7), KTGetFloat(args, 8), uint32_t(KTGetInt32(args, 9)), KTGetFloat(args, 10));
}

void F_DrawBackgroundGeneral(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundImage b;
    if (!ResolveBackground(args, &b)) return;
    // Holds arguments 1 to 9 in order: source left, top, width and height, then x, y, the two
    // scales and the angle. Only v[8], the angle, is treated differently by the two branches
    // below.
    float v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = KTGetFloat(args, 1 + i);
    // Arguments 10 to 13, one colour each; the alpha follows them as argument 14, the last of the
    // 15 registered.
    uint32_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = uint32_t(KTGetInt32(args, 10 + i));
    const float alpha = KTGetFloat(args, 14);
    if (b.sprite != nullptr)
        b.sprite->DrawGeneral(0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3], alpha);
    else
        TexturePageEntry_DrawGeneral(b.entry, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                     v[8] * 3.1415927f / 180.0f, c[0], c[1], c[2], c[3], alpha);
}

void BackgroundStretched(RValue* args, uint32_t colour, float alpha)
{
    BackgroundImage b;
    if (!ResolveBackground(args, &b)) return;
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2), w = KTGetFloat(args, 3), h = KTGetFloat(args, 4);
    // A page entry has no stretched form, so the size is turned into a scale of the full,
    // untrimmed image: a width of 640 for an image 320 wide gives 2. The tests keep the divisions
    // off zero, and a size of zero or less draws nothing on this path.
    if (b.sprite != nullptr) {
        b.sprite->DrawStretched(0, x, y, w, h, colour, alpha);
    } else if (w > 0 && h > 0 && b.entry->fullWidth > 0 && b.entry->fullHeight > 0) {
        TexturePageEntry_DrawExt(b.entry, 0, 0, x, y, w / float(b.entry->fullWidth), h / float(b.entry->fullHeight), 0,
                                 colour, alpha);
    }
}

void F_DrawBackgroundStretched(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundStretched(args, 0xFFFFFF, DrawAlpha());
}

void F_DrawBackgroundStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundStretched(args, uint32_t(KTGetInt32(args, 5)), KTGetFloat(args, 6));
}

void BackgroundTiled(RValue* args, float xs, float ys, uint32_t colour, float alpha)
{
    BackgroundImage b;
    if (!ResolveBackground(args, &b)) return;
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2);
    // The sprite path is given the room's area to fill; the page-entry path takes no area and
    // leaves the extent to the entry's own tiling.
    if (b.sprite != nullptr)
        b.sprite->DrawTiled(0, x, y, xs, ys, true, true, 0, 0, RoomWidth(), RoomHeight(), colour, alpha);
    else
        TexturePageEntry_DrawTiled(b.entry, 0, 0, x, y, xs, ys, true, true, colour, alpha);
}

void F_DrawBackgroundTiled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundTiled(args, 1, 1, 0xFFFFFF, DrawAlpha());
}

void F_DrawBackgroundTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BackgroundTiled(args, KTGetFloat(args, 3), KTGetFloat(args, 4), uint32_t(KTGetInt32(args, 5)), KTGetFloat(args, 6));
}

// ---- Textures and UVs ----------------------------------------------------

void Handle(RValue& result, int32_t handle)
{
    RValue_Free(&result);
    // Going through uint32_t stops the sign from spreading on a 64-bit platform: a handle of -1
    // becomes 0xFFFFFFFF and not a pointer with all 64 bits set.
    result = RValue_Ptr(reinterpret_cast<void*>(uintptr_t(uint32_t(handle))));
}

void RealArray(RValue& result, const double* values, int count)
{
    RValue_Free(&result);
    // Starts from an empty value, so no elements of an earlier array can show through in the new
    // one.
    result = RValue{};
    // Runs from the last index down, so the first write already reaches the full length and the
    // later ones fall inside it. With a count of 8 the order is 7, 6 and so on to 0.
    for (int i = count - 1; i >= 0; --i) {
        RValue* slot = RValue_ArrayElementForWrite(&result, i);
        if (slot != nullptr) *slot = RValue_Real(values[i]);
    }
}

// The UVs of a page entry: its area on the page's device texture, its trim and
// the share of the full image it covers.
void EntryUVs(RValue& result, const TexturePageEntry* e, int count)
{
    // The answer when there is no usable page: the whole texture from 0 to 1, no trim and a full
    // share. The caller's count picks how many of these are returned and must not exceed 8.
    double uv[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // A null entry is accepted and simply keeps the defaults, so callers need not test for it.
    const DeviceTexture* page = e != nullptr ? Texture_GetDeviceTexture(e->texture) : nullptr;
    if (page != nullptr && page->width > 0 && page->height > 0) {
        const float pw = float(page->width), ph = float(page->height);
        // Pixels on the page become fractions of its real size: an entry at x 256 with a crop
        // width of 64 on a page 1024 wide runs from 0.25 to 0.3125. The page size was tested above
        // zero first, as these divide by it.
        uv[0] = float(e->x) / pw;
        uv[1] = float(e->y) / ph;
        uv[2] = float(e->x + e->cropWidth) / pw;
        uv[3] = float(e->y + e->cropHeight) / ph;
        // The trim stays in the entry's own units and is not divided by the page size, unlike the
        // four values before it.
        uv[4] = e->trimX;
        uv[5] = e->trimY;
        // A full size of 0 has no share to give.
        uv[6] = e->fullWidth != 0 ? double(e->width) / e->fullWidth : 1.0;
        // An entry 48 high in a full image 64 high gives 0.75, the part of the image left after
        // trimming.
        uv[7] = e->fullHeight != 0 ? double(e->height) / e->fullHeight : 1.0;
    }
    RealArray(result, uv, count);
}

void HandleUVs(RValue& result, int32_t handle, int count)
{
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    // A handle that resolves but has no page entry is treated like an unknown one: both give the
    // full 0 to 1 range without an error. The values match the defaults of EntryUVs and should
    // change together with them.
    if (!TextureHandle_Resolve(handle, &entry, &id) || entry == nullptr) {
        const double fallback[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        RealArray(result, fallback, count);
        return;
    }
    EntryUVs(result, entry, count);
}

// Picks the frame by the same rule as ResolveDraw but reports nothing, because its callers word
// the error for a missing sprite differently. The sprite may come back null.
int32_t ResolveSpriteFrame(CInstance* self, RValue* args, CSprite** sprite)
{
    int32_t frame = KTGetInt32(args, 1);
    if (frame < 0 && self != nullptr) frame = int32_t(std::floor(self->GetImageIndex()));
    *sprite = Sprite_Get(KTGetInt32(args, 0));
    return frame;
}

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSprite* s = nullptr;
    const int32_t frame = ResolveSpriteFrame(self, args, &s);
    if (s == nullptr) {
        Error_ReportRuntime("Trying to get texture from non-existing sprite.", false);
        return;
    }
    if (s->m_kind != kSpriteBitmap) {
        // The result is set before the report, so a refused sprite kind yields -1. A missing
        // sprite, by contrast, leaves the result as it came in.
        Number(result, -1);
        Error_ReportRuntime(s->m_kind == kSpriteVector ? "sprite_get_texture: not supported for vector sprites"
                                                       : "sprite_get_texture: not supported for skeleton based sprites",
                            false);
        return;
    }
    // The handle is returned as a pointer value; the texture built-ins read it back with
    // KTGetPtrOrInt, which takes either form.
    Handle(result, s->GetTexture(frame));
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSprite* s = nullptr;
    const int32_t frame = ResolveSpriteFrame(self, args, &s);
    if (s == nullptr) {
        Error_ReportRuntime("Trying to get texture from non-existing sprite.", false);
        return;
    }
    if (s->m_kind != kSpriteBitmap) {
        Error_ReportRuntime("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    EntryUVs(result, s->GetFrameEntry(frame), 8);
}

}  // namespace

void F_BackgroundGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CBackground* b = Background_Get(KTGetInt32(args, 0));
    if (b == nullptr) {
        Error_ReportRuntime("Trying to get texture from non-existing background.", false);
        return;
    }
    // The page entry is turned into a handle first, so game code gets the same sort of value here
    // as from sprite_get_texture and can pass it to the same texture built-ins.
    Handle(result, TextureHandle_FromEntry(reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(b->m_pTPE))));
}

void F_BackgroundGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CBackground* b = Background_Get(KTGetInt32(args, 0));
    if (b == nullptr) {
        Error_ReportRuntime("Trying to get texture from non-existing background.", false);
        return;
    }
    // Needs no test of the entry pointer: a null one gives the default UVs instead of an error.
    EntryUVs(result, reinterpret_cast<const TexturePageEntry*>(b->m_pTPE), 8);
}

namespace {

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontTS* f = Font_Get(KTGetInt32(args, 0));
    if (f == nullptr) {
        Error_ReportRuntime("trying to get texture from non-existing font", false);
        return;
    }
    Handle(result, f->GetTexture());
}

// Four values: a font's sheet has no trim to report.
void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontTS* f = Font_Get(KTGetInt32(args, 0));
    if (f == nullptr) {
        Error_ReportRuntime("trying to get texture from non-existing font", false);
        return;
    }
    // Goes through the texture handle, as the font offers no page entry here. A count of 4 keeps
    // only the corner coordinates and drops the trim and share.
    HandleUVs(result, f->GetTexture(), 4);
}

}  // namespace

void F_BackgroundGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(&result, Background_GetName(KTGetInt32(args, 0)));
}

namespace {

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Raises no error for a bad handle; game code that must tell the difference can ask
    // texture_exists first.
    HandleUVs(result, KTGetPtrOrInt(args, 0), 8);
}

void F_TextureExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Returns the number 1 or 0 and not a boolean value, unlike collision_shape.
    Number(result, Texture_Exists(KTGetPtrOrInt(args, 0)) ? 1 : 0);
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Number(result, Texture_GetUVWidth(KTGetPtrOrInt(args, 0)));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Number(result, Texture_GetUVHeight(KTGetPtrOrInt(args, 0)));
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args) { Texture_Preload(KTGetPtrOrInt(args, 0)); }

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Texture_SetPriority(KTGetPtrOrInt(args, 0), KTGetInt32(args, 1));
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t scale = KTGetInt32(args, 0);
    // A power of two has a single bit set, so clearing its lowest bit leaves nothing: 8 & 7 is 0,
    // while 6 & 5 is 4 and is reported. Zero would pass the bit test, which is why the sign test
    // stands beside it.
    if (scale <= 0 || (scale & (scale - 1)) != 0)
        Error_Runtime("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    Texture_SetGlobalScale(scale);
}

void F_TextureSetInterpolation(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetTextureInterpolation(KTGetBool(args, 0));
}

void F_TextureSetInterpolationExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The _ext forms name one texture stage in argument 0 and put the switch in argument 1; the
    // plain forms take only the switch.
    Graphics_SetStageInterpolation(KTGetInt32(args, 0), KTGetBool(args, 1));
}

void F_TextureSetRepeat(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetTextureRepeat(KTGetBool(args, 0));
}

void F_TextureSetRepeatExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetStageRepeat(KTGetInt32(args, 0), KTGetBool(args, 1));
}

void F_TextureSetBlending(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetTextureBlending(KTGetBool(args, 0));
}

}  // namespace

void Direct_DrawSprite(CInstance* instance, int32_t sprite, int32_t frame, float x, float y)
{
    // Cuts towards zero where ResolveDraw rounds down. Both give 2 for an image index of 2.7, but
    // for -0.5 this gives 0 and ResolveDraw -1.
    if (frame < 0 && instance != nullptr) frame = int32_t(instance->GetImageIndex());
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) {
        Error_Runtime("Unable to render sprite %d\n", sprite);
        return;
    }
    s->Draw(frame, x, y);
}

void Direct_DrawSpriteExt(CInstance* instance, int32_t sprite, int32_t frame, float x, float y, float xs, float ys,
                          float angle, int32_t colour, float alpha)
{
    if (frame < 0 && instance != nullptr) frame = int32_t(instance->GetImageIndex());
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) {
        Error_Runtime("Unable to render sprite %d\n", sprite);
        return;
    }
    // Drops the top byte, so a colour of 0xFF00FF00 is drawn as 0x00FF00; opacity comes from the
    // separate alpha parameter alone.
    s->DrawExt(float(frame), x, y, xs, ys, angle, uint32_t(colour) & 0xFFFFFFu, alpha);
}

void Direct_DrawSelf(CInstance* instance)
{
    // A null instance takes the same path as a missing sprite, so draw_self without a caller
    // reports an error and never reaches the member reads below.
    CSprite* s = instance != nullptr ? Sprite_Get(instance->m_spriteIndex) : nullptr;
    if (s == nullptr) {
        Error_ReportRuntime("Trying to draw non-existing sprite.", false);
        return;
    }
    // Must be set before the draw and cleared after it, so that code reached from DrawExt can find
    // the instance through Draw_GetDrawingInstance. An early return added between the two would
    // leave a stale pointer behind.
    g_DrawingInstance = instance;
    // Passes the image index with its fraction, unlike draw_sprite_ext, whose frame is whole by
    // this point.
    s->DrawExt(instance->GetImageIndex(), instance->m_x, instance->m_y, instance->m_imageXScale,
               instance->m_imageYScale, instance->m_imageAngle, instance->m_imageBlend, instance->m_imageAlpha);
    g_DrawingInstance = nullptr;
}

// Callers must expect null, which is the answer whenever no draw_self is in progress; sprites
// drawn by the other built-ins do not set it.
CInstance* Draw_GetDrawingInstance() { return g_DrawingInstance; }

namespace {

// The vector-sprite shape built-ins. The frame argument is the shape's item
// id for draw_shape (-1 and -2 drive the shape clip stack) and collision_shape.
CSprite* ShapeSprite(RValue* args)
{
    // Does not check the sprite's kind, so bitmap and skeleton sprites also reach DrawShape and
    // CollisionShape, which have to cope with them.
    CSprite* s = Sprite_Get(KTGetInt32(args, 0));
    if (s == nullptr) Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return s;
}

void F_DrawShape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = ShapeSprite(args);
    if (s == nullptr) return;
    s->DrawShape(KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetFloat(args, 4),
                 KTGetFloat(args, 5), KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8),
                 uint32_t(KTGetInt32(args, 9)), uint32_t(KTGetInt32(args, 10)), KTGetFloat(args, 11));
}

// Converts every argument (so that wrong kinds report) and draws nothing.
void F_DrawShapeString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A missing sprite ends the call here, before any of the remaining arguments is converted, so
    // only the one error appears.
    if (ShapeSprite(args) == nullptr) return;
    KTGetInt32(args, 1);
    KTGetString(args, 2);
    for (int i = 3; i < 8; ++i)
        KTGetFloat(args, i);
    KTGetInt32(args, 8);
    KTGetInt32(args, 9);
    KTGetFloat(args, 10);
}

void F_CollisionShape(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = ShapeSprite(args);
    // The result is left untouched in this case; it is neither true nor false.
    if (s == nullptr) return;
    const bool hit = s->CollisionShape(KTGetInt32(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3),
                                       KTGetFloat(args, 4), KTGetFloat(args, 5), KTGetFloat(args, 6),
                                       KTGetFloat(args, 7), KTGetFloat(args, 8));
    RValue_Free(&result);
    result = RValue_Bool(hit);
}

}  // namespace

void InitFunctions_Graphics()
{
    using Row = BuiltinSpec;
    // The number in each row is the argument count, and the bodies index args without checking
    // argc, so it must be at least the highest index read plus one. The shape rows go through
    // Function_PaddedThunk, whose template count has to agree with the row's.
    static const Row rows[] = {
        {"draw_sprite", F_DrawSprite, 4},
        {"draw_sprite_ext", F_DrawSpriteExt, 9},
        {"draw_sprite_general", F_DrawSpriteGeneral, 16},
        {"draw_sprite_part", F_DrawSpritePart, 8},
        {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
        {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
        {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
        {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
        {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
        {"draw_sprite_pos", F_DrawSpritePos, 11},
        {"draw_self", F_DrawSelf, 0},
        {"draw_shape", Function_PaddedThunk<F_DrawShape, 12>, 12},
        {"draw_shape_string", Function_PaddedThunk<F_DrawShapeString, 11>, 11},
        {"collision_shape", Function_PaddedThunk<F_CollisionShape, 9>, 9},
        {"draw_background", F_DrawBackground, 3},
        {"draw_background_ext", F_DrawBackgroundExt, 8},
        {"draw_background_general", F_DrawBackgroundGeneral, 15},
        {"draw_background_part", F_DrawBackgroundPart, 7},
        {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
        {"draw_background_stretched", F_DrawBackgroundStretched, 5},
        {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
        {"draw_background_tiled", F_DrawBackgroundTiled, 3},
        {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
        {"sprite_get_texture", F_SpriteGetTexture, 2},
        {"sprite_get_uvs", F_SpriteGetUVs, 2},
        {"background_get_texture", F_BackgroundGetTexture, 1},
        {"background_get_uvs", F_BackgroundGetUVs, 2},
        {"font_get_texture", F_FontGetTexture, 1},
        {"font_get_uvs", F_FontGetUVs, 2},
        {"texture_get_uvs", F_TextureGetUVs, 1},
        {"texture_exists", F_TextureExists, 1},
        {"texture_get_width", F_TextureGetWidth, 1},
        {"texture_get_height", F_TextureGetHeight, 1},
        {"texture_preload", F_TexturePreload, 1},
        {"texture_set_priority", F_TextureSetPriority, 2},
        {"texture_global_scale", F_TextureGlobalScale, 1},
        {"texture_set_interpolation", F_TextureSetInterpolation, 1},
        {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
        {"texture_set_repeat", F_TextureSetRepeat, 1},
        {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
        {"texture_set_blending", F_TextureSetBlending, 1},
    };
    Function_RegisterRows(rows);
    // The tile, general drawing and skeleton built-ins are registered from here as well, so one
    // call to this function brings in the whole graphics family.
    Tile_RegisterBuiltins();
    InitFunctions_GraphicsDraw();
    InitFunctions_Skeleton();
}
