// Fixture templates: shapes built step by step, bound to instances later.
#include "Physics/Physics_Internal.h"

#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Object/Object_Main.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Keeps shape templates by number and turns them into library shapes on request. A template starts
// with one of the Set...Shape calls, which discards the earlier shape; polygons and chains then
// collect points through AddPoint. BuildShape checks the collected data against the library's own
// limits and returns null where the library would assert. The registry owns the templates, so a
// pointer from Create or Find is valid until that number is deleted or the registry is reset.
struct FixtureRegistry
{
    std::map<int32_t, std::unique_ptr<CPhysicsFixture>> templates;
    int32_t nextId = 1;
};
FixtureRegistry g_fixtures;

// The library's own minimum: chain links and polygon edges shorter than this
// make it assert.
constexpr float kMinLinkSquared = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);

}  // namespace

CPhysicsFixture* PhysicsFixture_Create()
{
    auto f = std::make_unique<CPhysicsFixture>();
    f->id = g_fixtures.nextId++;
    CPhysicsFixture* p = f.get();
    g_fixtures.templates[p->id] = std::move(f);
    return p;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    auto it = g_fixtures.templates.find(id);
    return it != g_fixtures.templates.end() ? it->second.get() : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) { return g_fixtures.templates.erase(id) != 0; }

// Frees the templates and starts numbering at 1 again, so a number kept from before may later name
// a different template.
void PhysicsFixture_Reset() { g_fixtures = FixtureRegistry{}; }

void CPhysicsFixture::ClearShape()
{
    // -1 means no shape, which makes AddPoint report an error and BuildShape return null. The
    // radius, box and loop flag can keep old values because each is read only for the shape whose
    // setter writes it.
    shapeKind = -1;
    points.clear();
    points.shrink_to_fit();
    pointCapacity = 0;
    hasPointList = false;
}

void CPhysicsFixture::SetCircleShape(float r)
{
    ClearShape();
    shapeKind = b2Shape::e_circle;
    radius = r;
}

void CPhysicsFixture::SetBoxShape(float hw, float hh)
{
    ClearShape();
    shapeKind = b2Shape::e_polygon;
    // A box and a point polygon share the same kind. hasPointList, left false by ClearShape, is
    // what tells BuildShape to use these half sizes and AddPoint to refuse points.
    box.Set(hw, hh);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape();
    shapeKind = b2Shape::e_edge;
    // An edge is complete at once: AddPoint returns false for it.
    points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    pointCapacity = 2;
    hasPointList = true;
}

void CPhysicsFixture::SetPolygonShape()
{
    ClearShape();
    shapeKind = b2Shape::e_polygon;
    pointCapacity = 8;
    hasPointList = true;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape();
    shapeKind = b2Shape::e_chain;
    chainLoop = loop;
    pointCapacity = 8;
    hasPointList = true;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (shapeKind < 0) {
        Error_Runtime("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (shapeKind == b2Shape::e_polygon) {
        // The limit of 8 also protects BuildShape, whose local array has room for 8 points.
        if (!hasPointList || points.size() >= 8) return false;
        points.emplace_back(x, y);
        // The new point stays in the list even when the test fails, so false does not mean that it
        // was left out.
        return CheckConvex();
    }
    if (shapeKind == b2Shape::e_chain) {
        // This only tracks a number, as the vector grows by itself. At 8 points it becomes 12.
        if (int(points.size()) >= pointCapacity) pointCapacity = int(points.size()) * 3 / 2;
        points.emplace_back(x, y);
        return true;
    }
    return false;
}

bool CPhysicsFixture::CheckConvex() const
{
    const size_t n = points.size();
    if (n < 3) return true;
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2 p = points[i];
        const b2Vec2 q = points[(i + 1) % n];
        const float ex = q.x - p.x, ey = q.y - p.y;
        for (size_t j = 0; j < n; ++j) {
            // The edge's own two ends lie on its line and need no test.
            if (j == i || j == (i + 1) % n) continue;
            // The cross product of the edge and the vector to the other point; it must not be
            // negative for any edge. For (0, 0), (10, 0), (10, 10) the first edge gives 10 * 10 -
            // 10 * 0 = 100. With the last two points swapped it gives 0 * 10 - 10 * 10 = -100 and
            // fails. The small tolerance lets points on one line pass.
            const float d = (points[j].y - p.y) * ex - (points[j].x - p.x) * ey;
            if (d <= -0.00001f) {
                Error_Runtime("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                return false;
            }
        }
    }
    return true;
}

// Fills the one caller-owned shape that matches the kind and returns its address, so the result
// lives only as long as that object. The instance is used just to name the object in the error
// text.
b2Shape* CPhysicsFixture::BuildShape(CInstance* instance, b2CircleShape& circle, b2EdgeShape& edge,
                                     b2PolygonShape& polygon, b2ChainShape& chain)
{
    switch (shapeKind) {
    case b2Shape::e_circle:
        if (!Physics_Finite(radius)) return nullptr;
        circle.m_radius = radius;
        return &circle;
    case b2Shape::e_edge:
        if (points.size() != 2 || !Physics_Finite(points[0]) || !Physics_Finite(points[1])) return nullptr;
        edge.SetTwoSided(points[0], points[1]);
        return &edge;
    case b2Shape::e_polygon: {
        if (!hasPointList) {
            // The library asserts on a box without area; the smallest it keeps is used instead.
            const float hw = Physics_Finite(box.x) && std::fabs(box.x) > b2_linearSlop ? std::fabs(box.x) : b2_linearSlop;
            const float hh = Physics_Finite(box.y) && std::fabs(box.y) > b2_linearSlop ? std::fabs(box.y) : b2_linearSlop;
            polygon.SetAsBox(hw, hh);
            return &polygon;
        }
        if (points.size() <= 2) {
            char text[512];
            std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s",
                          Object_GetName(instance->m_objectIndex));
            Error_ReportRuntime(text, true);
            return nullptr;
        }
        // The library's hull asserts when the points give no area: check it the same way first.
        b2Vec2 ps[8];
        // Counts the distinct points. A point too close to one already taken is dropped, so a
        // square with two coinciding corners goes on as a triangle.
        int n = 0;
        for (const b2Vec2& p : points) {
            if (!Physics_Finite(p)) return nullptr;
            bool unique = true;
            for (int k = 0; k < n; ++k)
                if (b2DistanceSquared(p, ps[k]) < kMinLinkSquared) unique = false;
            if (unique) ps[n++] = p;
        }
        // Twice the signed area, summed over a fan from the first point: (0, 0), (10, 0), (10, 10)
        // gives 100 for an area of 50. Points on one line give 0 and are refused below.
        float area2 = 0.0f;
        for (int k = 1; k + 1 < n; ++k)
            area2 += b2Cross(ps[k] - ps[0], ps[k + 1] - ps[0]);
        if (n < 3 || std::fabs(area2) < b2_epsilon) return nullptr;
        polygon.Set(ps, n);
        return &polygon;
    }
    case b2Shape::e_chain: {
        const size_t need = chainLoop ? 3 : 2;
        if (points.size() < need) return nullptr;
        for (size_t k = 0; k < points.size(); ++k) {
            if (!Physics_Finite(points[k])) return nullptr;
            if (k > 0 && b2DistanceSquared(points[k - 1], points[k]) <= kMinLinkSquared) return nullptr;
        }
        // A loop gets a closing link from the last point to the first, so that link has to meet
        // the minimum too. Repeating the first point at the end makes the shape fail.
        if (chainLoop && b2DistanceSquared(points.front(), points.back()) <= kMinLinkSquared) return nullptr;
        // An open chain also needs a neighbour point beyond each end, used for smooth collision.
        // Its own end points are passed for these.
        if (chainLoop)
            chain.CreateLoop(points.data(), int32(points.size()));
        else
            chain.CreateChain(points.data(), int32(points.size()), points.front(), points.back());
        return &chain;
    }
    default:
        return nullptr;
    }
}
