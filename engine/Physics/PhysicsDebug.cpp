// The two debug views, drawn with the ordinary drawing primitives in room
// coordinates: the library's whole-world drawing and an instance's own shapes.
#include "Physics/Physics_Internal.h"

#include "Graphics/Graphics_Draw.h"
#include "Graphics_API/Colour.h"

#include <cmath>

// Turns the library's drawing callbacks into ordinary lines, triangles and ellipses, scaling world
// units to room pixels. CPhysicsWorld::DrawDebug creates the renderer on first use, chooses what
// is shown through its flags and lets the library call back for each item.
// CPhysicsObject::DebugDraw does not use the renderer: it walks one body's fixtures and joints
// itself, with a factor given by the caller. Both set or use the current drawing state, so they
// belong in a drawing phase.
class PhysicsDebugRender : public b2Draw
{
public:
    explicit PhysicsDebugRender(CPhysicsWorld* w) : world(w) {}

    // The world's scale is world units per pixel, so its inverse goes the other way: with a scale
    // of 0.1 the factor is 10 and (3, 2) is drawn at (30, 20).
    float Factor() const { return 1.0f / world->scale; }
    static void Colour(const b2Color& c)
    {
        const auto byte = [](float v) { return int32_t(int32_t(v * 256.0f) & 0xFF); };
        Draw_SetColour(Colour_MakeRGB(byte(c.r), byte(c.g), byte(c.b)));
    }
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override
    {
        Colour(c);
        const float f = Factor();
        for (int32 i = 0; i < n; ++i) {
            // The modulo joins the last vertex to the first and closes the outline.
            const b2Vec2 a = v[i], b = v[(i + 1) % n];
            Draw_Line(a.x * f, a.y * f, b.x * f, b.y * f);
        }
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override
    {
        Colour(c);
        const float f = Factor();
        // A fan around vertex 0, which fills the shape correctly because the library's polygons
        // are convex. Five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
        for (int32 k = 1; k + 1 < n; ++k)
            Draw_Triangle(v[0].x * f, v[0].y * f, v[k].x * f, v[k].y * f, v[k + 1].x * f, v[k + 1].y * f, false);
    }
    void DrawCircle(const b2Vec2& centre, float r, const b2Color& c) override
    {
        Colour(c);
        const float f = Factor();
        Draw_Ellipse((centre.x - r) * f, (centre.y - r) * f, (centre.x + r) * f, (centre.y + r) * f, true);
    }
    // The axis argument is left unnamed and unused, so the circle's rotation is not shown.
    void DrawSolidCircle(const b2Vec2& centre, float r, const b2Vec2&, const b2Color& c) override
    {
        Colour(c);
        const float f = Factor();
        Draw_Ellipse((centre.x - r) * f, (centre.y - r) * f, (centre.x + r) * f, (centre.y + r) * f, false);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& c) override
    {
        Colour(c);
        const float f = Factor();
        Draw_Line(a.x * f, a.y * f, b.x * f, b.y * f);
    }
    void DrawTransform(const b2Transform& xf) override
    {
        const float f = Factor();
        // The axes are 0.4 world units long, so they scale with the view: 4 pixels at a factor of
        // 10.
        const b2Vec2 p = xf.p, ex = p + 0.4f * xf.q.GetXAxis(), ey = p + 0.4f * xf.q.GetYAxis();
        Draw_SetColour(255);
        Draw_Line(p.x * f, p.y * f, ex.x * f, ex.y * f);
        Draw_SetColour(16711680);
        Draw_Line(p.x * f, p.y * f, ey.x * f, ey.y * f);
    }
    // Joint anchors: a filled square of `size` pixels.
    void DrawPoint(const b2Vec2& p, float size, const b2Color& c) override
    {
        Colour(c);
        // The size is already in pixels, so only the centre is scaled. The two triangles share the
        // diagonal from the top left to the bottom right corner.
        const float f = Factor(), h = size * 0.5f;
        Draw_Triangle(p.x * f - h, p.y * f - h, p.x * f + h, p.y * f - h, p.x * f + h, p.y * f + h, false);
        Draw_Triangle(p.x * f - h, p.y * f - h, p.x * f + h, p.y * f + h, p.x * f - h, p.y * f + h, false);
    }

    CPhysicsWorld* world;
};

// The class is defined only in this file, and delete needs the full type to run its destructor.
void PhysicsDebugRender_Delete(PhysicsDebugRender* render) { delete render; }

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    // The library keeps the plain pointer it is given, so the renderer has to exist for as long as
    // the world may draw with it.
    if (debugRender == nullptr) {
        debugRender = new PhysicsDebugRender(this);
        world->SetDebugDraw(debugRender);
    }
    // The caller's bits are mapped one by one to the library's, and bits not tested here have no
    // effect. For example, 65 is 64 + 1 and shows pairs and shapes.
    uint32 lib = 0;
    if (flags & 1) lib |= b2Draw::e_shapeBit;
    if (flags & 2) lib |= b2Draw::e_jointBit;
    if (flags & 4) lib |= b2Draw::e_centerOfMassBit;
    if (flags & 8) lib |= b2Draw::e_aabbBit;
    if (flags & 64) lib |= b2Draw::e_pairBit;
    debugRender->SetFlags(lib);
    world->DebugDraw();
    debugRender->SetFlags(0);
}

void CPhysicsObject::DebugDraw(float factor) const
{
    if (body == nullptr) return;
    const float a = body->GetAngle();
    const b2Vec2 p = body->GetPosition();
    const float c = std::cos(a), s = std::sin(a);
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            Draw_Ellipse((p.x - r) * factor, (p.y - r) * factor, (p.x + r) * factor, (p.y + r) * factor, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            const int n = poly->m_count;
            for (int i = 0; i < n; ++i) {
                const b2Vec2 u = poly->m_vertices[i], v = poly->m_vertices[(i + 1) % n];
                // Vertices are relative to the body: rotate, add the position, then scale. With an
                // angle of 90 degrees, position (5, 5) and factor 10, vertex (1, 0) is drawn at
                // (50, 60).
                Draw_Line((u.x * c - u.y * s + p.x) * factor, (u.x * s + u.y * c + p.y) * factor,
                          (v.x * c - v.y * s + p.x) * factor, (v.x * s + v.y * c + p.y) * factor);
            }
        }
    }
    for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        const PhysicsJoint* record = PhysicsJoint_FindByLibraryJoint(j);
        // The kind comes from the joint table, not from the library's joint. A joint without a
        // record gets 0.
        const int32_t kind = record != nullptr ? record->kind : 0;
        // The anchors are scaled here once, so the offsets of 2 in the revolute cross are pixels
        // at any zoom.
        const b2Vec2 anchorA = factor * j->GetAnchorA(), anchorB = factor * j->GetAnchorB();
        switch (kind) {
        case kJointRevolute:
            Draw_Line(anchorA.x - 2, anchorA.y - 2, anchorA.x + 2, anchorA.y + 2);
            Draw_Line(anchorA.x - 2, anchorA.y + 2, anchorA.x + 2, anchorA.y - 2);
            break;
        case kJointPrismatic:
            Draw_Line(anchorA.x, anchorA.y, p.x * factor, p.y * factor);
            break;
        case kJointDistance:
            Draw_Line(anchorA.x, anchorA.y, anchorB.x, anchorB.y);
            break;
        case kJointPulley: {
            // The cast relies on the record's kind to tell that this is a pulley joint.
            const auto* pj = static_cast<const b2PulleyJoint*>(j);
            const b2Vec2 ga = factor * pj->GetGroundAnchorA(), gb = factor * pj->GetGroundAnchorB();
            // Each body draws only its own side of the rope. Drawing both bodies completes the
            // pulley, with the line between the ground anchors drawn twice.
            if (j->GetBodyA() == body)
                Draw_Line(anchorA.x, anchorA.y, ga.x, ga.y);
            else
                Draw_Line(anchorB.x, anchorB.y, gb.x, gb.y);
            Draw_Line(ga.x, ga.y, gb.x, gb.y);
            break;
        }
        default:
            break;
        }
    }
}
