// Drawing a sprite's frames: every form turns its arguments into one textured
// quad of the frame's texture-page entry (or runtime texture), after culling
// against the view where the form culls.
#include "Animation/SkeletonAnimation_Class.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Debug/Profiler.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

namespace {

// Angles arrive in degrees; the bitmap helpers that rotate take radians, while the vector and
// skeleton drawers get the degrees unchanged.
constexpr float kDegToRad = 3.1415927f / 180.0f;

// True when a sprite of radius r at (x, y) reaches into the cull rectangle.
bool Visible(float x, float y, float r, bool scaledForm)
{
    // A nonzero orthoProjection turns culling off for plain and scaled forms alike.
    if (Graphics_View.orthoProjection != 0) return true;
    // In 3D mode only the scaled form skips the test; Draw passes false and is still culled.
    if (scaledForm && Graphics_Flags.mode3D) return true;
    // Must run before the edges are read below, or the test would use the rectangle of an earlier
    // view.
    Graphics_UpdateCullRect();
    const GraphicsViewState& v = Graphics_View;
    // Tests the square of half-side r around (x, y), edges included: with cullLeft 0 and r 16, x =
    // -16 is drawn and x = -17 is skipped. A NaN coordinate fails the comparisons and counts as
    // not visible.
    return r >= float(v.cullTop) - y && r >= y - float(v.cullBottom) && r >= float(v.cullLeft) - x &&
           r >= x - float(v.cullRight);
}

void Failed(const CSprite& s)
{
    // A null name is replaced by an empty string because passing null for %s is undefined.
    g_pDebugConsole->Output("Error attempting to draw sprite %s\n", s.m_name != nullptr ? s.m_name : "");
}

}  // namespace

TexturePageEntry* CSprite::FrameEntry(int32_t f) const
{
    // The cast turns a negative index into a huge one, so this single comparison rejects both ends
    // and an empty list, giving null.
    return size_t(f) < m_entries.size() ? m_entries[size_t(f)] : nullptr;
}

int32_t CSprite::FrameTexture(int32_t f) const
{
    return size_t(f) < m_runtimeTextures.size() ? m_runtimeTextures[size_t(f)] : -1;
}

int32_t CSprite::GetTexture(int32_t frame) const
{
    if (m_kind != kSpriteBitmap) return -1;
    const int32_t f = WrapFrame(frame);
    if (f < 0) return -1;
    // Entries take precedence over runtime textures, so a sprite that has both answers with an
    // entry handle, not a raw texture id.
    if (!m_entries.empty()) return TextureHandle_FromEntry(FrameEntry(f));
    return FrameTexture(f);
}

void CSprite::Draw(int32_t frame, float x, float y)
{
    ProfileScope section(kProfileStage, kStageSpriteDrawSimple);
    // Skeletons leave before wrapping and culling, so the frame number reaches the skeleton drawer
    // unreduced.
    if (m_kind == kSpriteSkeleton) {
        Skeleton_DrawSprite(this, nullptr, float(frame), x, y, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    const int32_t f = WrapFrame(frame);
    if (f < 0 || m_kind == kSpriteSkeleton) return;
    // (x, y) is where the origin lands, so the unscaled radius is tested around that point. A
    // culled frame returns silently, without the error message.
    if (!Visible(x, y, float(m_cullRadius), false)) return;
    if (m_kind == kSpriteVector) {
        DrawVectorFrame(f, float(m_originX), float(m_originY), x, y, 1, 1, 0, 0xFFFFFFFFu, 1);
        return;
    }
    // The plain helpers take the top-left corner, so the origin is subtracted here: origin (8, 16)
    // drawn at (100, 100) starts at (92, 84).
    const float left = x - float(m_originX), top = y - float(m_originY);
    const bool ok =
        m_entries.empty() ? Texture_Draw(FrameTexture(f), left, top) : TexturePageEntry_Draw(FrameEntry(f), left, top);
    if (!ok) Failed(*this);
}

void CSprite::DrawExt(float subimage, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    ProfileScope section(kProfileStage, kStageSpriteDraw);
    if (m_kind == kSpriteSkeleton) {
        Skeleton_DrawSprite(this, nullptr, subimage, x, y, xs, ys, angle, colour, alpha);
        return;
    }
    // Floor, not truncation, picks the frame: 2.7 gives 2, and -0.5 gives -1, which wraps to the
    // last frame.
    const int32_t f = WrapFrame(int32_t(std::floor(subimage)));
    if (f < 0 || m_kind == kSpriteSkeleton) return;
    // The larger absolute scale keeps the circle big enough when the axes differ or mirror: radius
    // 20 with scales -3 and 1 tests 60.
    if (!Visible(x, y, float(m_cullRadius) * std::max(std::fabs(xs), std::fabs(ys)), true)) return;
    if (m_kind == kSpriteVector) {
        DrawVectorFrame(f, float(m_originX), float(m_originY), x, y, xs, ys, angle, colour, alpha);
        return;
    }
    const float radians = angle * kDegToRad;
    const float ox = float(m_originX), oy = float(m_originY);
    const bool ok = m_entries.empty()
                        ? Texture_DrawExt(FrameTexture(f), ox, oy, x, y, xs, ys, radians, colour, alpha)
                        : TexturePageEntry_DrawExt(FrameEntry(f), ox, oy, x, y, xs, ys, radians, colour, alpha);
    if (!ok) Failed(*this);
}

void CSprite::DrawInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    if (m_kind == kSpriteSkeleton) {
        // Timed only in this branch, since DrawExt opens its own scope for the other kinds.
        ProfileScope section(kProfileStage, kStageSpriteDraw);
        Skeleton_DrawSprite(this, instance, instance->GetImageIndex(), instance->m_x, instance->m_y,
                            instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle,
                            instance->m_imageBlend, instance->m_imageAlpha);
        return;
    }
    // Truncating first makes an index between -1 and 0 select frame 0; DrawExt's floor alone would
    // turn -0.5 into -1, the last frame.
    DrawExt(std::trunc(instance->GetImageIndex()), instance->m_x, instance->m_y, instance->m_imageXScale,
            instance->m_imageYScale, instance->m_imageAngle, instance->m_imageBlend, instance->m_imageAlpha);
}

void CSprite::DrawInstanceSimple(CInstance* instance)
{
    if (instance == nullptr) return;
    // Skeletons take the full path so that the drawer still receives the instance and its
    // transform.
    if (m_kind == kSpriteSkeleton) {
        DrawInstance(instance);
        return;
    }
    // The cast drops the fraction toward zero, matching DrawInstance; the instance's scale, angle,
    // blend and alpha play no part.
    Draw(int32_t(instance->GetImageIndex()), instance->m_x, instance->m_y);
}

void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xs,
                       float ys, uint32_t colour, float alpha)
{
    const int32_t f = WrapFrame(frame);
    // Other kinds draw nothing here and print no error. There is no culling in this form either.
    if (f < 0 || m_kind != kSpriteBitmap) return;
    const bool ok =
        m_entries.empty()
            ? Texture_DrawPart(FrameTexture(f), left, top, width, height, x, y, xs, ys, 0, colour, alpha)
            : TexturePageEntry_DrawPart(FrameEntry(f), left, top, width, height, x, y, xs, ys, 0, colour, alpha);
    if (!ok) Failed(*this);
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y, float xs,
                          float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const int32_t f = WrapFrame(frame);
    if (f < 0 || m_kind != kSpriteBitmap) return;
    const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
    // With positive scales, the larger one applied to both sides gives a rectangle that shares the
    // corner (x, y) with the drawn part and contains it, so a circle around it covers the part.
    const float m = std::max(xs, ys);
    // Centre of that enlarged rectangle, turned anticlockwise about (x, y) with y pointing down: a
    // 40 x 20 part at scale 1 and 90 degrees has its centre at (x + 10, y - 20).
    const float cx = x + (c * width / 2 + s * height / 2) * m, cy = y - (s * width / 2 - c * height / 2) * m;
    // Half the scaled diagonal; 40 x 20 at scale 1 gives about 22.4.
    const float r = std::sqrt(width * width + height * height) * m / 2;
    if (Graphics_View.orthoProjection == 0) {
        Graphics_UpdateCullRect();
        const GraphicsViewState& v = Graphics_View;
        if (!(r >= float(v.cullTop) - cy && r >= cy - float(v.cullBottom) && r >= float(v.cullLeft) - cx &&
              r >= cx - float(v.cullRight)))
            return;
    }
    const bool ok = m_entries.empty() ? Texture_DrawGeneral(FrameTexture(f), left, top, width, height, x, y, xs, ys, a,
                                                            c1, c2, c3, c4, alpha)
                                      : TexturePageEntry_DrawGeneral(FrameEntry(f), left, top, width, height, x, y, xs,
                                                                     ys, a, c1, c2, c3, c4, alpha);
    if (!ok) Failed(*this);
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    // The m_width and m_height checks also protect the divisions below from zero.
    if (width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return;
    const int32_t f = WrapFrame(frame);
    if (f < 0 || m_kind == kSpriteSkeleton) return;
    // The size becomes a scale of the whole frame: a sprite 64 wide stretched to 96 gets 1.5.
    const float xs = width / float(m_width), ys = height / float(m_height);
    if (m_kind == kSpriteVector) {
        // A zero origin makes (x, y) the top-left corner, whatever origin the sprite has.
        DrawVectorFrame(f, 0, 0, x, y, xs, ys, 0, colour, alpha);
        return;
    }
    const bool ok = m_entries.empty() ? Texture_DrawExt(FrameTexture(f), 0, 0, x, y, xs, ys, 0, colour, alpha)
                                      : TexturePageEntry_DrawExt(FrameEntry(f), 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (!ok) Failed(*this);
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xs, float ys, bool across, bool down, float left,
                        float top, float width, float height, uint32_t colour, float alpha)
{
    const int32_t f = WrapFrame(frame);
    if (f < 0 || m_kind == kSpriteSkeleton) return;
    if (m_kind == kSpriteVector) {
        DrawVectorTiled(f, x, y, xs, ys, across, down, left, top, width, height, colour, alpha);
        return;
    }
    const float ox = float(m_originX), oy = float(m_originY);
    // The area to fill is passed only to the runtime-texture form; the page-entry form takes no
    // area.
    const bool ok = m_entries.empty()
                        ? Texture_DrawTiled(FrameTexture(f), ox, oy, x, y, xs, ys, across, down, left, top, width,
                                            height, colour, alpha)
                        : TexturePageEntry_DrawTiled(FrameEntry(f), ox, oy, x, y, xs, ys, across, down, colour, alpha);
    if (!ok) Failed(*this);
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    const int32_t f = WrapFrame(frame);
    // The four-corner form exists only for page entries, so a bitmap sprite made at run time draws
    // here only once BuildOwnedEntries has given it entries; before that it returns without a
    // message.
    if (f < 0 || m_kind != kSpriteBitmap || m_entries.empty()) return;
    if (!TexturePageEntry_DrawPos(FrameEntry(f), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) Failed(*this);
}
