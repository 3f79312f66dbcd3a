// Skeleton drawing: slots in draw order as textured triangles with the colour
// product, blend map, dark-colour tint and clipping, and the draw entry points.
#include "Animation/SkeletonAnimation_Class.h"

#include "Code/Instance.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/ShaderM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>

namespace {

// Blend constants of the engine.
constexpr uint32_t bm_one = 2, bm_inv_src_colour = 4, bm_src_alpha = 5, bm_inv_src_alpha = 6, bm_dest_colour = 9;
// Render states: source and destination blend, and their separate alpha forms.
constexpr int32_t kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;

// Remembers the tint last sent to the current shader, so that slots with the same tint cost
// neither a flush nor a uniform update.
struct TintCache
{
    int32_t shader = -2;  // never a shader, so the first draw looks it up
    int32_t uniform = -1;
    float values[4] = {};
    // Forces an upload after a shader change even when the values equal the remembered ones, since
    // those went to another shader.
    bool fresh = true;
} g_tint;

// World vertices of the slot being drawn, as x, y pairs. The next slot overwrites them, so
// pointers into it hold for one slot only.
std::vector<float> g_scratch;
// Splits a region's four corners into the triangles 0-1-2 and 2-3-0.
const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};

// Truncates instead of rounding, so 0.5 gives 127. Negative values and NaN fail the comparison and
// give 0; the mask keeps a result from spilling into the neighbouring channel once it is shifted.
uint32_t Channel(float v)
{
    const float c = v * 255.0f;
    return c > 0 ? uint32_t(int64_t(c)) & 0xFF : 0;
}

// A temporary pose, or the instance's own.
struct PoseHolder
{
    std::unique_ptr<CSkeletonInstance> temporary;
    CSkeletonInstance* pose = nullptr;
};

}  // namespace

// Premultiplied textures change only the source factor of modes 0 and 1, because their colour
// already contains the alpha. Modes 2 and 3 use the same factors either way, and an unknown mode
// gets plain alpha blending.
void Skeleton_MapBlendMode(int32_t mode, bool premultiplied, uint32_t* source, uint32_t* destination)
{
    switch (mode) {
    case 0: *source = premultiplied ? bm_one : bm_src_alpha; *destination = bm_inv_src_alpha; return;
    case 1: *source = premultiplied ? bm_one : bm_src_alpha; *destination = bm_one; return;
    case 2: *source = bm_dest_colour; *destination = bm_inv_src_alpha; return;
    case 3: *source = bm_one; *destination = bm_inv_src_colour; return;
    default: *source = bm_src_alpha; *destination = bm_inv_src_alpha; return;
    }
}

// Draws a pose that has already been updated; it computes world vertices but moves no bones. Blend
// states are saved first and put back at the end, because each slot may set its own.
void CSkeletonSprite::DrawSkeleton(const skel::Skeleton& skeleton, uint32_t colour, float alpha)
{
    const bool blendModes = Draw_Switches.skeletonBlendModes;
    uint32_t saved[4] = {};
    if (blendModes) {
        saved[0] = CGPUState::GetRenderState(kSrcBlend);
        saved[1] = CGPUState::GetRenderState(kDestBlend);
        saved[2] = CGPUState::GetRenderState(kSrcBlendAlpha);
        saved[3] = CGPUState::GetRenderState(kDestBlendAlpha);
    }
    // Red is the low byte: colour 0x0000FF gives dr = 1, dg = 0 and db = 0.
    const float dr = float(colour & 0xFF) / 255.0f, dg = float((colour >> 8) & 0xFF) / 255.0f,
                db = float((colour >> 16) & 0xFF) / 255.0f;
    // The uniform is looked up by name only when the shader changes. Without a shader, or when the
    // shader lacks the uniform, it stays -1 and the tint step is skipped.
    if (Shader_State.current != g_tint.shader) {
        g_tint.shader = Shader_State.current;
        g_tint.fresh = true;
        g_tint.uniform = g_tint.shader >= 0 ? DeviceShader_FindUniform(g_tint.shader, "ts_SpineTintBlackColour") : -1;
    }
    std::vector<float> uvScratch;
    for (size_t order = 0; order < skeleton.drawOrder.size(); ++order) {
        const skel::Slot& slot = *skeleton.drawOrder[order];
        const skel::Attachment* a = slot.attachment;
        // The slot's index in the skeleton data, found by pointer distance; it stays the same when
        // an animation changes the draw order.
        const int32_t slotIndex = int32_t(slot.data - skeleton.data->slots.data());
        if (a == nullptr) {
            // An empty slot may still be the one where a clip ends, so the clipper has to hear of
            // it.
            if (m_clipper) m_clipper->EndSlot(slotIndex);
            continue;
        }
        if (blendModes) {
            uint32_t src = 0, dst = 0;
            Skeleton_MapBlendMode(slot.data->blend, m_premultiplied, &src, &dst);
            CGPUState::SetRenderState(kSrcBlend, src);
            CGPUState::SetRenderState(kSrcBlendAlpha, src);
            CGPUState::SetRenderState(kDestBlend, dst);
            CGPUState::SetRenderState(kDestBlendAlpha, dst);
        }
        skel::Colour ac;
        if (a->type == skel::AttachmentType::Region || a->type == skel::AttachmentType::Mesh) ac = a->colour;
        const skel::Colour& sc = skeleton.colour;
        // Multiplies skeleton, slot, attachment and draw colours, with alpha in the top byte. With
        // all factors 1 and a draw alpha of 0.5 the result is 0x7FFFFFFF.
        const uint32_t vertexColour = Channel(sc.r * slot.colour.r * ac.r * dr) |
                                      Channel(sc.g * slot.colour.g * ac.g * dg) << 8 |
                                      Channel(sc.b * slot.colour.b * ac.b * db) << 16 |
                                      Channel(sc.a * slot.colour.a * ac.a * alpha) << 24;
        if (g_tint.shader >= 0 && g_tint.uniform != -1) {
            // Slots without a dark colour send black, so that the tint of an earlier slot does not
            // carry over to them.
            const skel::Colour dark = slot.data->hasDark ? slot.dark : skel::Colour{0, 0, 0, 0};
            const float values[4] = {dark.r * dr, dark.g * dg, dark.b * db, alpha};
            if (g_tint.fresh || !std::equal(values, values + 4, g_tint.values)) {
                // Vertices already queued belong to the old tint and must be drawn before the
                // uniform changes.
                VertexBuilder_Flush();
                std::copy(values, values + 4, g_tint.values);
                DeviceShader_SetUniformF(g_tint.uniform, 4, values);
                g_tint.fresh = false;
            }
        }
        const float* uvs = nullptr;
        const uint16_t* triangles = nullptr;
        size_t indexCount = 0;
        const skel::Atlas* atlas = a->atlas;
        int32_t texture = -1;
        if (a->type == skel::AttachmentType::Region || a->type == skel::AttachmentType::Mesh) {
            skel::ComputeWorldVertices(slot, *a, g_scratch);
            uvs = a->uvs.data();
            if (a->type == skel::AttachmentType::Region) {
                triangles = kQuad;
                indexCount = 6;
            } else {
                triangles = a->triangles.data();
                indexCount = a->triangles.size();
            }
            if (atlas != nullptr && a->region != nullptr)
                texture = int32_t(atlas->pages[size_t(a->region->page)].rendererObject);
        } else if (a->type == skel::AttachmentType::Clipping) {
            // The clipper is made when the first clipping attachment turns up, so skeletons
            // without one never need it. The attachment draws nothing itself; it only starts a
            // clip for the slots that follow.
            if (!m_clipper) m_clipper = std::make_unique<skel::Clipper>();
            m_clipper->Start(slot, *a);
            continue;
        }
        const float* vertices = g_scratch.data();
        // Other attachment types leave indexCount at 0, which keeps the scratch vertices of an
        // earlier slot from being clipped or drawn.
        if (indexCount > 0 && m_clipper && m_clipper->IsClipping()) {
            m_clipper->ClipTriangles(vertices, uvs, triangles, indexCount / 3);
            // Clipping makes new vertices, so positions, texture coordinates and indices must all
            // be swapped together. The arrays belong to the clipper and are read before it clips
            // again.
            vertices = m_clipper->clippedVertices.data();
            uvs = m_clipper->clippedUvs.data();
            triangles = m_clipper->clippedTriangles.data();
            indexCount = m_clipper->clippedTriangles.size();
        }
        // A slot without a live texture is not drawn, but it still reaches EndSlot below.
        DeviceTexture* device = texture >= 0 && Texture_Exists(texture) ? Texture_GetDeviceTexture(texture) : nullptr;
        if (indexCount > 0 && device != nullptr) {
            // The batch takes no indices, so each index becomes a full vertex: a region's 4
            // corners are written as 6 vertices.
            auto* v = static_cast<VertexTextured*>(
                VertexBuilder_Reserve(PR_TRIANGLELIST, device, VF_TEXTURED, int32_t(indexCount)));
            if (v != nullptr)
                for (size_t i = 0; i < indexCount; ++i) {
                    const size_t k = triangles[i];
                    v[i] = VertexTextured{uvs[2 * k], uvs[2 * k + 1], vertexColour, vertices[2 * k], vertices[2 * k + 1],
                                          Graphics_View.drawDepth};
                }
        }
        if (m_clipper) m_clipper->EndSlot(slotIndex);
    }
    // Closes a clip whose end slot was not met, so that it does not reach into the next skeleton
    // drawn with this clipper.
    if (m_clipper) m_clipper->End();
    if (blendModes) {
        CGPUState::SetRenderState(kSrcBlend, saved[0]);
        CGPUState::SetRenderState(kDestBlend, saved[1]);
        CGPUState::SetRenderState(kSrcBlendAlpha, saved[2]);
        CGPUState::SetRenderState(kDestBlendAlpha, saved[3]);
    }
}

// Without a shader this is an ordinary line. With one, the line is sent as textured vertices on
// the white texture, so that the shader receives the same vertex format as for the skeleton's
// triangles.
void SkeletonDraw_Line(float x1, float y1, float x2, float y2)
{
    if (Shader_State.current < 0) {
        Draw_Line(x1, y1, x2, y2);
        return;
    }
    DeviceTexture* white = Graphics_GetWhiteTexture();
    if (white == nullptr) return;
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_LINELIST, white, VF_TEXTURED, 2));
    if (v == nullptr) return;
    v[0] = VertexTextured{0, 0, Draw_State.colour, x1, y1, Graphics_View.drawDepth};
    v[1] = VertexTextured{0, 0, Draw_State.colour, x2, y2, Graphics_View.drawDepth};
}

// Outlines the enclosing rectangle and then each polygon, in the current draw colour.
void CSkeletonSprite::DrawBounds(const skel::Bounds& b)
{
    SkeletonDraw_Line(b.minX, b.minY, b.minX, b.maxY);
    SkeletonDraw_Line(b.minX, b.maxY, b.maxX, b.maxY);
    SkeletonDraw_Line(b.maxX, b.maxY, b.maxX, b.minY);
    SkeletonDraw_Line(b.maxX, b.minY, b.minX, b.minY);
    for (int32_t p = 0; p < b.count; ++p) {
        const std::vector<float>& v = b.polygons[size_t(p)];
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            // The remainder joins the last point to the first: with 4 points, i = 6 gives j = 8 %
            // 8 = 0.
            const size_t j = (i + 2) % v.size();
            SkeletonDraw_Line(v[i], v[i + 1], v[j], v[j + 1]);
        }
    }
}

// With an owner that has a pose, that pose itself is updated and drawn, so its tracks and
// attachments show. Otherwise DrawWithPose draws a temporary pose with the default animation and
// skin.
void CSkeletonSprite::Draw(float frame, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    CInstance* owner = g_CurrentSkeletonOwner;
    CSkeletonInstance* pose = owner != nullptr ? Skeleton_ForInstance(owner) : nullptr;
    if (pose == nullptr) {
        DrawWithPose(nullptr, nullptr, frame, x, y, xs, ys, angle, colour, alpha, nullptr);
        return;
    }
    SkeletonBusyGuard busy;
    skel::SetYDown(true);
    if (pose->Skeleton() == nullptr) return;
    pose->Update(frame, x, y, xs, ys, angle, owner, nullptr);
    // Checked again because the update can run game code through animation events, and that code
    // may destroy the owner. The guard delays deletion of the pose object, but its skeleton may be
    // gone.
    if (pose->Skeleton() == nullptr) return;
    DrawSkeleton(*pose->Skeleton(), colour, alpha);
    if (pose->m_drawBounds && pose->Bounds() != nullptr) DrawBounds(*pose->Bounds());
}

// Given an instance with a pose, this changes that pose's animation and skin for good; otherwise a
// temporary pose is used and dropped after the draw. Null names ask for the defaults.
void CSkeletonSprite::DrawWithPose(const char* animation, const char* skin, float frame, float x, float y, float xs,
                                   float ys, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    if (!IsValid()) return;
    SkeletonBusyGuard busy;
    skel::SetYDown(true);
    std::unique_ptr<CSkeletonInstance> temporary;
    CSkeletonInstance* pose = instance != nullptr ? Skeleton_ForInstance(instance) : nullptr;
    if (pose == nullptr) {
        temporary = std::make_unique<CSkeletonInstance>(this);
        pose = temporary.get();
    }
    if (pose->Skeleton() == nullptr) return;
    if (animation != nullptr) {
        // Compares the text, not the pointers, and sets the animation only when it differs, so
        // that drawing the same one each frame does not set it anew.
        if (pose->GetTrackAnimationName(0) != animation) pose->SetAnimation(animation);
    } else if (!m_data->animations.empty()) {
        pose->SetAnimation(nullptr);
    }
    if (skin != nullptr) {
        if (pose->GetSkinName() != skin) pose->SetSkin(skin);
    } else {
        pose->SetSkin(nullptr);
    }
    // No owner is passed, even when the pose belongs to an instance.
    pose->Update(frame, x, y, xs, ys, angle, nullptr, nullptr);
    DrawSkeleton(*pose->Skeleton(), colour, alpha);
}

// Poses by seconds instead of by frame, on a temporary pose, so no instance's animation state is
// touched.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xs, float ys,
                               float angle, uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    SkeletonBusyGuard busy;
    skel::SetYDown(true);
    CSkeletonInstance pose(this);
    if (pose.Skeleton() == nullptr) return;
    pose.SetAnimation(animation);
    pose.SetSkin(skin);
    pose.UpdateAtTime(time, x, y, xs, ys, angle);
    DrawSkeleton(*pose.Skeleton(), colour, alpha);
}

// Draws the source's pose with another animation, skin or frame. All changes go to a copy, so the
// source keeps its own state.
void CSkeletonSprite::DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin, float frame,
                                   float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    if (source == nullptr || source->Skeleton() == nullptr) return;
    SkeletonBusyGuard busy;
    skel::SetYDown(true);
    CSkeletonInstance copy(nullptr);
    copy.CopyFrom(*source);
    if (copy.Skeleton() == nullptr) return;
    copy.SetAnimation(animation);
    copy.SetSkin(skin);
    copy.Update(frame, x, y, xs, ys, angle, nullptr, nullptr);
    // Comes after the skin and the update, which may choose attachments of their own. The last
    // argument limits this to attachments made from sprites, so those the source wears appear on
    // the copy too.
    for (const skel::Slot& slot : source->Skeleton()->slots)
        copy.SetAttachment(slot.data->name.c_str(), slot.attachment != nullptr ? slot.attachment->name.c_str() : nullptr,
                           true);
    DrawSkeleton(*copy.Skeleton(), colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xs, float ys, float angle,
                                    CSprite* sprite)
{
    if (!IsValid()) return;
    SkeletonBusyGuard busy;
    CSkeletonInstance pose(this);
    if (pose.Skeleton() == nullptr) return;
    pose.SetAnimation(animation);
    // Unlike the other temporary poses this update receives the sprite; only the resulting bounds
    // are drawn, not the slots.
    pose.Update(frame, x, y, xs, ys, angle, nullptr, sprite);
    if (pose.Bounds() != nullptr) DrawBounds(*pose.Bounds());
}

// Fills the list with the names of the slots under the point px, py, topmost first. The list is
// cleared before the pose is looked up, so an owner without a pose leaves it empty. The owner's
// own pose is updated on the way.
void CSkeletonSprite::FindSlotsAtPoint(CInstance* owner, float frame, float x, float y, float xs, float ys, float angle,
                                       float px, float py, int32_t listId)
{
    CDS_List* list = DS_FindList(listId);
    if (list == nullptr) return;
    list->Clear();
    SkeletonBusyGuard busy;
    skel::SetYDown(true);
    CSkeletonInstance* pose = Skeleton_ForInstance(owner);
    if (pose == nullptr || pose->Skeleton() == nullptr) return;
    pose->Update(frame, x, y, xs, ys, angle, owner, nullptr);
    const skel::Skeleton* sk = pose->Skeleton();
    if (sk == nullptr) return;
    // The sign tells on which side of the line from p to q the point lies; 0 is on the line. For p
    // = (0, 0), q = (10, 0) and the point (5, 5) it is 0 * 5 - 10 * 5 = -50.
    auto edge = [](float px0, float py0, float qx, float qy, float x0, float y0) {
        return (qy - py0) * (x0 - px0) - (qx - px0) * (y0 - py0);
    };
    std::vector<const skel::Slot*> hits;
    std::vector<float> w;
    for (const skel::Slot* slot : sk->drawOrder) {
        const skel::Attachment* a = slot->attachment;
        if (a == nullptr) continue;
        bool inside = false;
        if (a->type == skel::AttachmentType::Region) {
            skel::ComputeWorldVertices(*slot, *a, w);
            // The point must be on the negative side of all four edges. For corners (0, 0), (10,
            // 0), (10, 10), (0, 10) and the point (5, 5) each edge gives -50. A point exactly on
            // an edge counts as outside.
            inside = edge(w[0], w[1], w[2], w[3], px, py) < 0 && edge(w[4], w[5], w[6], w[7], px, py) < 0 &&
                     edge(w[2], w[3], w[4], w[5], px, py) < 0 && edge(w[6], w[7], w[0], w[1], px, py) < 0;
        } else if (a->type == skel::AttachmentType::BoundingBox) {
            skel::ComputeWorldVertices(*slot, *a, w);
            inside = true;
            for (size_t i = 0; i + 1 < w.size() && inside; i += 2) {
                const size_t j = (i + 2) % w.size();
                // Bounding boxes are tested for the opposite sign to regions and meshes.
                inside = edge(w[i], w[i + 1], w[j], w[j + 1], px, py) > 0;
            }
        } else if (a->type == skel::AttachmentType::Mesh) {
            skel::ComputeWorldVertices(*slot, *a, w);
            for (size_t t = 0; t + 2 < a->triangles.size() && !inside; t += 3) {
                // Indices are doubled because w holds x, y pairs: vertex 3 starts at w[6]. One
                // triangle containing the point is enough, so the loop stops at the first.
                const size_t i = 2 * a->triangles[t], j = 2 * a->triangles[t + 1], k = 2 * a->triangles[t + 2];
                inside = edge(w[i], w[i + 1], w[j], w[j + 1], px, py) < 0 && edge(w[j], w[j + 1], w[k], w[k + 1], px, py) < 0 &&
                         edge(w[k], w[k + 1], w[i], w[i + 1], px, py) < 0;
            }
        }
        if (inside) hits.push_back(slot);
    }
    // The hits were collected in draw order, so walking them backwards puts the slot drawn last,
    // which lies on top, first: A, B, C become C, B, A.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        RValue v;
        RValue_MakeString(&v, (*it)->data->name.c_str());
        list->Add(&v);
        RValue_Free(&v);
    }
}

// Finds the owner, wraps the image index into the owner's animation and makes the owner current
// for the draw, since Draw takes its pose from g_CurrentSkeletonOwner and not from a parameter.
void Skeleton_DrawSprite(CSprite* sprite, CInstance* owner, float imageIndex, float x, float y, float xs, float ys,
                         float angle, uint32_t colour, float alpha)
{
    CSkeletonSprite* skeleton = Skeleton_ForSprite(sprite);
    if (skeleton == nullptr || !skeleton->IsValid()) return;
    // draw_self and the draw event draw through the plain forms: their instance
    // still owns the pose.
    if (owner == nullptr)
        if (CInstance* drawing = Draw_GetDrawingInstance(); drawing != nullptr && Sprite_Get(drawing->m_spriteIndex) == sprite)
            owner = drawing;
    float frame = imageIndex;
    if (owner != nullptr)
        if (const CSkeletonInstance* pose = Skeleton_ForInstance(owner)) {
            const float frames = pose->GetAnimationFrames(sprite, 0);
            // A frame count of 0 would make fmod return NaN, so the index is then left as it is.
            if (frames > 0 && std::isfinite(frame)) {
                // fmod keeps the sign of the index, hence the correction below. With 10 frames,
                // 23.5 becomes 3.5, and -2 stays -2 and is then raised to 8.
                frame = std::fmod(frame, frames);
                if (frame < 0) frame += frames;
            }
        }
    // Restored afterwards instead of cleared, because an event raised during a draw can run game
    // code that draws another skeleton sprite.
    CInstance* previous = g_CurrentSkeletonOwner;
    g_CurrentSkeletonOwner = owner;
    skeleton->Draw(frame, x, y, xs, ys, angle, colour, alpha);
    g_CurrentSkeletonOwner = previous;
}
