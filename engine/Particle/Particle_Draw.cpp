// Drawing particle systems: sprites through the sprite's extended form,
// embedded shape images through the page-entry quad, and the built-in shapes
// straight into the vertex batch, so that a system of one shape and blend
// draws as one batch. Also the depth queries of the older model's room drawing.
#include "Particle/Particle_Internal.h"

#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;

// Emits one 64 x 64 shape as two triangles about its centre, with the alpha already packed into
// colour. The centre is cut towards zero to whole pixels, so 10.9 becomes 10 and -0.7 becomes 0.
void DrawShapeQuad(DeviceTexture* texture, float x, float y, float xs, float ys, float angle, uint32_t colour)
{
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
    // Without room for the six vertices the particle is dropped for this draw.
    if (v == nullptr) return;
    const float cx = std::trunc(x), cy = std::trunc(y);
    // Half of the 64 pixel image: a scale of 0.5 gives 16 each way, a quad 32 pixels wide.
    const float hw = 32.0f * xs, hh = 32.0f * ys;
    float px[4], py[4];  // top-left, top-right, bottom-right, bottom-left
    const float ox[4] = {-hw, hw, hw, -hw}, oy[4] = {-hh, -hh, hh, hh};
    if (std::fabs(angle) < 0.0001f) {
        for (int k = 0; k < 4; ++k) {
            px[k] = cx + ox[k];
            py[k] = cy + oy[k];
        }
    } else {
        // With y growing downwards these signs turn counter-clockwise: at 90 degrees the offset
        // (32, 0) becomes (0, -32), straight up.
        const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
        for (int k = 0; k < 4; ++k) {
            px[k] = cx + ox[k] * c + oy[k] * s;
            py[k] = cy - ox[k] * s + oy[k] * c;
        }
    }
    static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
    static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    // The depth comes from the view state, not from the system's own depth field.
    const float z = Graphics_View.drawDepth;
    for (int k = 0; k < 6; ++k) {
        const int c = kCorner[k];
        v[k].u = kU[c];
        v[k].v = kV[c];
        v[k].colour = colour;
        v[k].x = px[c];
        v[k].y = py[c];
        v[k].z = z;
    }
}

// additive carries the current blend state from one particle to the next, so the caller must pass
// the same variable for the whole system.
void DrawParticle(const CParticleSystem& s, const CParticle& p, const CParticleType& t, bool& additive)
{
    // Also keeps the division by p.life below away from zero.
    if (p.life < 1) return;
    CSprite* sprite = Sprite_Get(t.sprite);
    float frame = 0;
    if (sprite != nullptr) {
        const int32_t frames = sprite->m_frameCount;
        if (frames <= 0) return;
        // Counted in 64 bits so that frames times age cannot overflow. Stretched, 8 frames at age
        // 15 of a life of 60 give 8 * 15 / 60 = 2, added to the start frame.
        int64_t f = p.startFrame;
        if (t.animate && t.stretch)
            f += int64_t(frames) * p.age / p.life;
        else if (t.animate)
            f += p.age;
        // Reduced here, where it is exact: the sprite reduces it again.
        frame = float(f % frames);
    } else if (t.shape < 0 || t.shape >= kParticleShapeCount) {
        // With no sprite, only shapes 0 to 13 may reach the table lookup below.
        return;
    }

    float angle = p.orientation;
    if (t.orientationRelative) angle += Particle_Direction(p);
    float size = p.size;
    // Wiggle goes into local copies, so it never builds up in the particle from draw to draw.
    if (t.orientationWiggle != 0.0f)
        angle += t.orientationWiggle * Particle_Wave(Particle_Phase(p, 2, 16) * 0.25f);
    if (t.sizeWiggle != 0.0f) size += t.sizeWiggle * Particle_Wave(Particle_Phase(p, 1, 16) * 0.25f);

    if (t.additive != additive) {
        additive = t.additive;
        Graphics_SetBlendMode(additive ? 1 : 0);
    }

    // The system's position is added only here, so moving a system also shifts the particles it
    // already has.
    const float x = p.x + s.x, y = p.y + s.y;
    const float xs = t.xscale * size, ys = t.yscale * size;
    if (sprite != nullptr) {
        sprite->DrawExt(frame, x, y, xs, ys, angle, p.colour, p.alpha);
    } else if (TexturePageEntry* image = Particle_State.shapeImages[t.shape]) {
        // The origin 32, 32 is the middle of the image. This call takes radians, while the sprite
        // call above gets the angle in degrees.
        TexturePageEntry_DrawExt(image, 32.0f, 32.0f, x, y, xs, ys, angle * kDegToRad, p.colour, p.alpha);
    } else if (DeviceTexture* texture = Particle_ShapeTexture(t.shape)) {
        DrawShapeQuad(texture, x, y, xs, ys, angle, Colour_CombineAlpha(p.colour, Colour_AlphaToByte(p.alpha)));
    }
}

}  // namespace

// Draws whatever the automaticDraw flag says; callers that respect the flag test it first.
void ParticleSystem_Draw(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    bool additive = false;
    const size_t n = s->particles.size();
    int32_t lastIndex = -1;
    const CParticleType* t = nullptr;
    for (size_t k = 0; k < n; ++k) {
        // Newest first walks the array backwards: with n = 3 the indices are 2, 1, 0.
        const CParticle& p = s->particles[s->oldestFirst ? k : n - 1 - k];
        // The type is looked up again only when it changes between neighbours. Particles whose
        // type no longer exists are skipped.
        if (p.type != lastIndex) {
            lastIndex = p.type;
            t = ParticleType_Get(p.type);
        }
        if (t != nullptr) DrawParticle(*s, p, *t, additive);
    }
    Graphics_SetBlendMode(0);
}

void ParticleSystem_DrawIfAutomatic(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (s != nullptr && s->automaticDraw) ParticleSystem_Draw(system);
}

// Systems that share a depth are drawn in slot order, lowest slot first.
void ParticleSystem_DrawAtDepth(float depth)
{
    for (size_t k = 0; k < Particle_State.systems.size(); ++k) {
        const CParticleSystem* s = Particle_State.systems[k].get();
        if (s != nullptr && s->automaticDraw && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(int32_t(k));
    }
}

// Gives the start of a walk from back to front, or kParticleNoDepth when no automatic system
// exists.
float ParticleSystem_MaxDepth()
{
    float best = kParticleNoDepth;
    for (const auto& s : Particle_State.systems)
        if (s != nullptr && s->automaticDraw && s->depth > best) best = s->depth;
    return best;
}

// With depths 100, 50 and -10, passing 100 gives 50, passing 50 gives -10, and passing -10 gives
// kParticleNoDepth, which ends the walk.
float ParticleSystem_NextDepthBelow(float depth)
{
    // Depths within 0.01 of the given one were drawn with it.
    float best = kParticleNoDepth;
    for (const auto& s : Particle_State.systems)
        if (s != nullptr && s->automaticDraw && s->depth < depth - 0.01f && s->depth > best) best = s->depth;
    return best;
}
