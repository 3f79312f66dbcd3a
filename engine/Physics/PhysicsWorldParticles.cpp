// The world's particle layer: single particles and groups in room units, the
// group table, data written into game buffers and particles drawn with a
// sprite frame.
#include "Physics/Physics_Internal.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/RValue.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>

namespace {

// Unpacks a colour whose red is the low byte, then green, then blue. Alpha is scaled by 255 and
// cut to its low byte, not clamped, so 0.5 gives 127 but 1.5 gives 382 and wraps to 126.
PhysicsParticleColour ColourOf(int32_t colour, float alpha)
{
    PhysicsParticleColour c;
    c.r = uint8_t(colour & 0xFF);
    c.g = uint8_t((colour >> 8) & 0xFF);
    c.b = uint8_t((colour >> 16) & 0xFF);
    const float a = alpha * 255.0f;
    // The range test comes before the cast because converting a NaN or a float beyond int32_t is
    // undefined; such an alpha becomes 0.
    c.a = std::isfinite(a) && std::fabs(a) < 2.0e9f ? uint8_t(int32_t(a) & 0xFF) : 0;
    return c;
}

// Turns NaN and infinity into 0, since one such coordinate would spread through the simulation's
// sums.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Converts from pixels to metres on the way in: at scale 0.1, x = 50 is stored as 5. The result is
// whatever index the particle system hands back.
int CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float xv, float yv, int32_t colour, float alpha,
                                  int32_t category)
{
    PhysicsParticleDef d;
    // The zombie flag marks a particle as on its way out, and Matches skips those, so a caller may
    // not create one in that state.
    d.flags = flags & ~kParticleZombie;
    d.position.Set(Finite(x) * scale, Finite(y) * scale);
    d.velocity.Set(Finite(xv) * scale, Finite(yv) * scale);
    d.colour = ColourOf(colour, alpha);
    d.category = category;
    return particles.Create(d);
}

// Nothing is scaled here: the shape and transform are compared with positions held in metres, so
// the caller converts both first.
int CPhysicsWorld::DeleteParticlesInShape(const PhysicsParticleShape& shape, b2Transform xf)
{
    return particles.DestroyInShape(shape, xf);
}

// Fills the pending group that the shape calls add to and EndParticleGroup creates. The shape
// itself is left alone, so each group's shape has to be set between this call and
// EndParticleGroup.
void CPhysicsWorld::BeginParticleGroup(uint32_t particleFlags, uint32_t groupFlags, float x, float y, float angle,
                                       float xv, float yv, float angularVelocity, int32_t colour, float alpha,
                                       float strength, int32_t category)
{
    PhysicsParticleGroupDef& d = pendingGroup;
    d.particleFlags = particleFlags & ~kParticleZombie;
    d.groupFlags = groupFlags;
    d.position.Set(Finite(x) * scale, Finite(y) * scale);
    // Room angles run the other way round from the library's, hence the minus: 90 degrees becomes
    // about -1.571 radians. Finite is applied to the product, so an overflow also ends as 0.
    d.angle = Finite(angle * -kPhysicsPi / 180.0f);
    d.linearVelocity.Set(Finite(xv) * scale, Finite(yv) * scale);
    d.angularVelocity = Finite(angularVelocity * kPhysicsPi / 180.0f);
    d.colour = ColourOf(colour, alpha);
    d.strength = strength;
    d.destroyAutomatically = true;
    d.category = category;
}

// The sizes act as half extents: w = 32 at scale 0.1 puts the sides at -3.2 and 3.2 metres, a box
// 64 pixels wide.
void CPhysicsWorld::SetParticleGroupBox(float w, float h)
{
    // A zero size would make a polygon without area, so it counts as one pixel. Negative sizes are
    // folded to positive below.
    if (w == 0.0f) w = 1.0f;
    if (h == 0.0f) h = 1.0f;
    const float hw = std::fabs(Finite(w * scale)), hh = std::fabs(Finite(h * scale));
    PhysicsParticleShape& s = pendingGroup.shape;
    s.count = 0;
    s.radius = 0.0f;
    s.kind = PhysicsParticleShape::Polygon;
    s.count = 4;
    s.vertices[0].Set(-hw, -hh);
    s.vertices[1].Set(hw, -hh);
    s.vertices[2].Set(hw, hh);
    s.vertices[3].Set(-hw, hh);
    pendingPolygonOpen = false;
}

// Changing the kind to Circle also makes AddParticleGroupPoint ignore points until a polygon or
// box is set again.
void CPhysicsWorld::SetParticleGroupCircle(float r)
{
    PhysicsParticleShape& s = pendingGroup.shape;
    s.count = 0;
    s.radius = 0.0f;
    s.kind = PhysicsParticleShape::Circle;
    s.radius = std::fabs(Finite(r * scale));
    pendingPolygonOpen = false;
}

// Starts an empty outline. Points come from AddParticleGroupPoint in any order, because
// EndParticleGroup builds the hull from them.
void CPhysicsWorld::SetParticleGroupPolygon()
{
    pendingGroup.shape.count = 0;
    pendingGroup.shape.radius = 0.0f;
    pendingGroup.shape.kind = PhysicsParticleShape::Polygon;
    pendingPolygonOpen = true;
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    PhysicsParticleShape& s = pendingGroup.shape;
    // A ninth point is dropped without an error, as is a point sent while the pending shape is not
    // a polygon.
    if (s.kind != PhysicsParticleShape::Polygon || s.count >= 8) return;
    s.vertices[s.count++].Set(Finite(x) * scale, Finite(y) * scale);
}

// Returns the lowest empty slot without claiming it: a second call before the caller stores its
// group returns the same one. A slot that still remembers a removed group is not null, so it does
// not count as free.
int32_t CPhysicsWorld::FindFreeGroupSlot()
{
    for (size_t i = 0; i < groupTable.size(); ++i)
        if (groupTable[i] == nullptr) return int32_t(i);
    const size_t old = groupTable.size();
    // Grows by about half, and by at least one even from empty: 0, 1, 3, 6, 10. The old size is
    // then the first new slot.
    groupTable.resize((old * 3 + 3) / 2, nullptr);
    return int32_t(old);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    PhysicsParticleShape& s = pendingGroup.shape;
    if (s.kind == PhysicsParticleShape::Polygon) {
        // Re-set from its own vertices: hull and winding, or the fallback box.
        const PhysicsParticleShape copy = s;
        // The vertices are read from a copy because the call writes its result into the same
        // shape.
        PhysicsParticleShape_SetPolygon(s, copy.vertices, copy.count);
    }
    PhysicsParticleGroup* g = particles.CreateGroup(pendingGroup);
    const int32_t slot = FindFreeGroupSlot();
    groupTable[size_t(slot)] = g;
    return slot;
}

PhysicsParticleGroup* CPhysicsWorld::Group(int32_t id) const
{
    if (id < 0 || size_t(id) >= groupTable.size()) return nullptr;
    PhysicsParticleGroup* g = groupTable[size_t(id)];
    // A group whose particles all went is gone from the system; its slot only remembers it.
    return g != nullptr && !g->removed ? g : nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id)
{
    // Looks at the raw slot and not through Group, so that a group already marked removed is still
    // released and its id freed.
    if (id < 0 || size_t(id) >= groupTable.size() || groupTable[size_t(id)] == nullptr) return;
    PhysicsParticleGroup* g = groupTable[size_t(id)];
    particles.DestroyGroupParticles(g);
    // Its particles still name it until they are removed at the next step.
    g->removed = true;
    // Every owner entry must be cleared before ReleaseGroup, or particles waiting for removal
    // would point at a released group.
    for (size_t i = 0; i < particles.owners.size(); ++i)
        if (particles.owners[i] == g) particles.owners[i] = nullptr;
    particles.ReleaseGroup(g);
    groupTable[size_t(id)] = nullptr;
}

// Group a takes over b's particles and keeps its id, while b's id becomes free for reuse. Joining
// a group to itself is refused, since it would release the group that is meant to survive.
void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b)
{
    PhysicsParticleGroup* ga = Group(a);
    PhysicsParticleGroup* gb = Group(b);
    if (ga == nullptr || gb == nullptr || ga == gb) return;
    particles.JoinGroups(ga, gb);
    particles.ReleaseGroup(gb);
    groupTable[size_t(b)] = nullptr;
}

void CPhysicsWorld::WriteParticleData(int32_t bufferId, uint32_t dataFlags, int first, int end)
{
    IBuffer* buffer = Buffer_GetById(bufferId);
    const int count = particles.Count();
    // The range is half open and must lie inside the live particles; first must be below the
    // count, so an empty system writes nothing.
    if (buffer == nullptr || first < 0 || first >= count || end < first || end > count) return;
    const int start = buffer->Position();
    const float inv = 1.0f / scale;
    RValue v;
    const auto put = [&](int type, double d) {
        v = RValue_Real(d);
        buffer->Write(type, &v);
    };
    // Fields are interleaved per particle in the order of their flag bits. With all five bits set
    // (31), each particle takes seven 32-bit values.
    for (int i = first; i < end; ++i) {
        const size_t k = size_t(i);
        if (dataFlags & 1) put(eBuffer_U32, double(particles.flags[k]));
        if (dataFlags & 2) {
            put(eBuffer_F32, double(particles.positions[k].x * inv));
            put(eBuffer_F32, double(particles.positions[k].y * inv));
        }
        if (dataFlags & 4) {
            put(eBuffer_F32, double(particles.velocities[k].x * inv));
            put(eBuffer_F32, double(particles.velocities[k].y * inv));
        }
        if (dataFlags & 8) {
            const PhysicsParticleColour& c = particles.colours[k];
            // Blue is the low byte here and red the third, the reverse of the vertex colour built
            // in DrawParticles.
            put(eBuffer_U32, double(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
        }
        if (dataFlags & 16) put(eBuffer_S32, double(particles.categories[k]));
    }
    // Goes back to where the writing began, so the caller can read the data at once; a further
    // write would land on top of it.
    buffer->Seek(0, start);
}

namespace {

// What one draw needs of a sprite frame: borrowed pointers and the frame's edges in texture
// coordinates.
struct ParticleFrame
{
    TexturePageEntry* entry = nullptr;
    TextureEntry* texture = nullptr;
    float ul = 0, vt = 0, ur = 0, vb = 0;
};

bool FrameFor(CSprite* sprite, int32_t frame, ParticleFrame& out)
{
    if (sprite == nullptr || sprite->m_frameCount <= 0 || sprite->m_entries.empty()) return false;
    // Wraps any frame number into range. The remainder keeps the sign of the dividend, so with 4
    // frames -1 stays -1 and the next line makes it 3.
    int32_t r = frame % sprite->m_frameCount;
    if (r < 0) r += sprite->m_frameCount;
    if (size_t(r) >= sprite->m_entries.size()) return false;
    TexturePageEntry* e = sprite->m_entries[size_t(r)];
    if (e == nullptr || !Texture_Exists(e->texture)) return false;
    TextureEntry* t = Texture_GetEntry(e->texture);
    if (t == nullptr || t->texture == nullptr) return false;
    // An empty crop would give quads without area. The change is made in the shared page entry, so
    // it outlasts this draw.
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    out.entry = e;
    out.texture = t;
    out.ul = float(e->x) * t->texelWidth;
    out.vt = float(e->y) * t->texelHeight;
    out.ur = float(e->x + e->width) * t->texelWidth;
    out.vb = float(e->y + e->height) * t->texelHeight;
    return true;
}

bool Matches(const PhysicsParticleSystem& ps, size_t i, uint32_t typeMask, int32_t category)
{
    const uint32_t f = ps.flags[i];
    if (f & kParticleZombie) return false;
    // A particle without flags passes every type mask, as no mask could ever match it, and
    // category 0 accepts all categories.
    return (f == 0 || (f & typeMask) != 0) && (category == 0 || ps.categories[i] == category);
}

void Put(VertexTextured& v, float x, float y, float u, float vv, uint32_t colour)
{
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = Graphics_View.drawDepth;
}

// Writes six vertices as two triangles, corners 0, 1, 2 and 2, 3, 0, so v must have room for six.
void Quad(VertexTextured* v, const float xs[4], const float ys[4], const ParticleFrame& f, uint32_t colour)
{
    // Corners: left-top, right-top, right-bottom, left-bottom.
    Put(v[0], xs[0], ys[0], f.ul, f.vt, colour);
    Put(v[1], xs[1], ys[1], f.ur, f.vt, colour);
    Put(v[2], xs[2], ys[2], f.ur, f.vb, colour);
    Put(v[3], xs[2], ys[2], f.ur, f.vb, colour);
    Put(v[4], xs[3], ys[3], f.ul, f.vb, colour);
    Put(v[5], xs[0], ys[0], f.ul, f.vt, colour);
}

}  // namespace

int CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t spriteIndex,
                                int32_t frame)
{
    ParticleFrame f;
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (!FrameFor(sprite, frame, f)) return 0;
    const PhysicsParticleSystem& ps = particles;
    const size_t n = size_t(ps.Count());
    int matches = 0;
    // Counted first because the vertex space is reserved by exact size, and each reserved vertex
    // must be filled.
    for (size_t i = 0; i < n; ++i)
        matches += Matches(ps, i, typeMask, category);
    if (matches == 0) return 0;
    // The quad's edges are relative to the sprite's origin: trimX 4, origin 16 and cropWidth 24
    // give -12 to 12.
    const float left = float(f.entry->trimX - sprite->m_originX), top = float(f.entry->trimY - sprite->m_originY);
    const float right = left + float(f.entry->cropWidth), bottom = top + float(f.entry->cropHeight);
    const float inv = 1.0f / scale;
    // At least one quad per batch, or take would be 0 and the outer loop would never end.
    const int perBatch = std::max(1, VertexBuilder_GetMaxBatchVertices() / 6);
    size_t i = 0;
    int left_ = matches, batches = 0;
    while (left_ > 0) {
        const int take = std::min(left_, perBatch);
        auto* v = static_cast<VertexTextured*>(
            VertexBuilder_Reserve(PR_TRIANGLELIST, f.texture->texture, VF_TEXTURED, take * 6));
        if (v == nullptr) return batches;
        // The particle index has no bound of its own and runs on from batch to batch. It stays in
        // range only because the count above used the same test on the same, unchanged particles.
        for (int k = 0; k < take; ++i) {
            if (!Matches(ps, i, typeMask, category)) continue;
            const PhysicsParticleColour& c = ps.colours[i];
            const uint32_t colour = uint32_t(c.a) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
            const float px = ps.positions[i].x * inv, py = ps.positions[i].y * inv;
            const float xs[4] = {px + left, px + right, px + right, px + left};
            const float ys[4] = {py + top, py + top, py + bottom, py + bottom};
            Quad(v + k * 6, xs, ys, f, colour);
            ++k;
        }
        left_ -= take;
        ++batches;
    }
    return batches;
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t spriteIndex,
                                    int32_t frame, float xscale, float yscale, float angle, int32_t colour,
                                    float alpha)
{
    ParticleFrame f;
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (!FrameFor(sprite, frame, f)) return;
    const PhysicsParticleSystem& ps = particles;
    const size_t n = size_t(ps.Count());
    int matches = 0;
    for (size_t i = 0; i < n; ++i)
        matches += Matches(ps, i, typeMask, category);
    if (matches == 0) return;
    // Here alpha is clamped, unlike in ColourOf, and the one colour and alpha given replace the
    // particles' own.
    const float a = std::clamp(std::isfinite(alpha) ? alpha * 255.0f : 0.0f, 0.0f, 255.0f);
    const uint32_t vc = (uint32_t(int32_t(a)) << 24) | (uint32_t(colour) & 0xFFFFFF);
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_Reserve(PR_TRIANGLELIST, f.texture->texture, VF_TEXTURED, matches * 6));
    if (v == nullptr) return;
    const float lx0 = float(f.entry->trimX - sprite->m_originX) * xscale;
    // With a negative scale the right edge falls left of the left one, which mirrors the frame.
    const float lx1 = lx0 + float(f.entry->cropWidth) * xscale;
    const float ly0 = float(f.entry->trimY - sprite->m_originY) * yscale;
    const float ly1 = ly0 + float(f.entry->cropHeight) * yscale;
    const float inv = 1.0f / scale;
    // The angle is in radians; below 0.001 the corners are only shifted, which keeps an unturned
    // sprite's edges exact.
    const bool turn = std::fabs(angle) >= 0.001f;
    const float c = std::cos(angle), s = std::sin(angle);
    const float lxs[4] = {lx0, lx1, lx1, lx0}, lys[4] = {ly0, ly0, ly1, ly1};
    int k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!Matches(ps, i, typeMask, category)) continue;
        const float px = ps.positions[i].x * inv, py = ps.positions[i].y * inv;
        float xs[4], ys[4];
        for (int q = 0; q < 4; ++q) {
            // With y pointing down, a positive angle turns anticlockwise on screen: at a quarter
            // turn the corner (10, 0) lands at (0, -10), above the particle.
            xs[q] = turn ? px + lxs[q] * c + lys[q] * s : px + lxs[q];
            ys[q] = turn ? py - lxs[q] * s + lys[q] * c : py + lys[q];
        }
        Quad(v + k * 6, xs, ys, f, vc);
        ++k;
    }
}
