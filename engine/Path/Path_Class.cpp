// CPath: control points, the straight and smooth computations, the length pass,
// the position at a fraction, the edits about the centre and the drawing.
#include "Path/Path_Class.h"

#include "Graphics/Graphics_Draw.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Runner/Runner_Reader.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a list of control points into a computed polyline and answers position queries along it.
// Edits change the control points and then recompute, which rebuilds the polyline as straight or
// smooth and measures the running distance at each of its points. Position lookups and drawing
// read only that computed list, so code that changes the control points, kind, closed flag or
// precision must recompute before anything reads the path. Scaling and rotating move the path to
// the origin and back around their own step.
constexpr float kPi = 3.1415927f;
// A strip of vertices is handed to the vertex builder in pieces of this size,
// so a very long path never asks for one huge reservation.
constexpr int kDrawBatch = 1024;

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return PathPoint{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

// Squared distance, which spares a square root; callers compare it with a squared limit.
float Distance2(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

int CPath::AddPoint(float x, float y, float speed)
{
    InsertPoint(GetPointCount(), x, y, speed);
    return GetPointCount() - 1;
}

void CPath::InsertPoint(int i, float x, float y, float speed)
{
    // An index equal to the count is allowed and means the end, which is how adding a point works.
    if (i < 0 || i > GetPointCount()) return;
    m_points.insert(m_points.begin() + i, PathPoint{x, y, speed});
    Recompute();
}

void CPath::ChangePoint(int i, float x, float y, float speed)
{
    if (i < 0 || i >= GetPointCount()) return;
    m_points[size_t(i)] = PathPoint{x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int i)
{
    if (i < 0 || i >= GetPointCount()) return;
    m_points.erase(m_points.begin() + i);
    Recompute();
}

void CPath::Clear()
{
    m_points.clear();
    m_computed.clear();
    m_length = m_time = 0.0f;
}

// Copies the inputs and rebuilds the computed points from them instead of copying those too.
void CPath::Assign(const CPath& source)
{
    if (&source == this) return;
    m_kind = source.m_kind;
    m_closed = source.m_closed;
    m_precision = source.m_precision;
    m_points = source.m_points;
    Recompute();
}

void CPath::Append(const CPath& source)
{
    if (source.m_points.empty()) return;
    // Inserting a vector's own range into itself is not allowed, as growth would invalidate the
    // iterators being read.
    const std::vector<PathPoint> added = source.m_points;  // the source may be this path
    m_points.insert(m_points.end(), added.begin(), added.end());
    Recompute();
}

void CPath::SetKind(int kind)
{
    // The unsigned cast turns negatives into large numbers, so one test sends everything except 0
    // and 1 to 0.
    m_kind = uint32_t(kind) > 1 ? 0 : kind;
    Recompute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int precision)
{
    m_precision = std::clamp(precision, 0, 8);
    Recompute();
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Recompute();
}

// Gives the centre of the bounding box of the control points, not their average. With no points
// the opposite starting bounds cancel to 0, so the edits built on this stay harmless on an empty
// path.
void CPath::Centre(float* cx, float* cy) const
{
    float minX = 100000000.0f, minY = 100000000.0f, maxX = -100000000.0f, maxY = -100000000.0f;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

// For points spanning x from 0 to 10 the centre is 5, so mirroring takes x = 2 to -3, then 3, then
// back to 8. The loop itself does not recompute; the closing shift does it for the scaled points.
void CPath::Scale(float sx, float sy)
{
    float cx, cy;
    Centre(&cx, &cy);
    Shift(-cx, -cy);
    for (PathPoint& p : m_points) {
        p.x *= sx;
        p.y *= sy;
    }
    Shift(cx, cy);
}

void CPath::Rotate(float degrees)
{
    float cx, cy;
    Centre(&cx, &cy);
    Shift(-cx, -cy);
    const float a = degrees * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (PathPoint& p : m_points) {
        // Both results are worked out from the old x and y before either is stored. An angle of 90
        // takes (1, 0) to (0, -1).
        const float x = c * p.x + s * p.y;
        const float y = c * p.y - s * p.x;
        p.x = x;
        p.y = y;
    }
    Shift(cx, cy);
}

void CPath::Mirror() { Scale(-1.0f, 1.0f); }
void CPath::Flip() { Scale(1.0f, -1.0f); }

void CPath::Reverse()
{
    if (m_points.size() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Recompute();
}

PathPoint CPath::GetControlPoint(int i) const
{
    if (i < 0 || i >= GetPointCount()) return PathPoint{0.0f, 0.0f, 1.0f};
    return m_points[size_t(i)];
}

// Treats the fraction as a share of the length, not of the point count. An empty path gives 0, 0
// and speed 100; fractions outside 0 to 1 are clamped, and NaN gives the first point.
void CPath::GetPosition(float fraction, float* x, float* y, float* speed) const
{
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    const size_t n = m_computed.size();
    if (n == 0) return;
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    if (n == 1 || m_length == 0.0f || f == 0.0f || std::isnan(fraction)) {
        *x = m_computed[0].x;
        *y = m_computed[0].y;
        *speed = m_computed[0].speed;
        return;
    }
    if (f == 1.0f) {
        *x = m_computed[n - 1].x;
        *y = m_computed[n - 1].y;
        *speed = m_computed[n - 1].speed;
        return;
    }
    const float l = m_length * f;
    size_t i = 0;
    // Stopping at n - 2 keeps i + 1 inside the list. With distances 0, 30, 100 and fraction 0.5, l
    // is 50, so i ends at 1 and t is 20 / 70, about 0.29. The >= also steps over pieces of length
    // 0 on the way.
    while (i < n - 2 && l >= m_computed[i + 1].distance)
        ++i;
    const PathComputedPoint& a = m_computed[i];
    const PathComputedPoint& b = m_computed[i + 1];
    *x = a.x;
    *y = a.y;
    *speed = a.speed;
    // Two points at the same distance would divide by zero, so the first one's values stand.
    if (a.distance != b.distance) {
        const float t = (l - a.distance) / (b.distance - a.distance);
        *x = a.x + (b.x - a.x) * t;
        *y = a.y + (b.y - a.y) * t;
        *speed = a.speed + (b.speed - a.speed) * t;
    }
}

float CPath::GetX(float fraction) const
{
    float x, y, s;
    GetPosition(fraction, &x, &y, &s);
    return x;
}

float CPath::GetY(float fraction) const
{
    float x, y, s;
    GetPosition(fraction, &x, &y, &s);
    return y;
}

float CPath::GetSpeed(float fraction) const
{
    float x, y, s;
    GetPosition(fraction, &x, &y, &s);
    return s;
}

// Any kind other than 1 is computed as straight. The length pass must come last, since new
// computed points carry distance 0 until it runs.
void CPath::Recompute()
{
    if (m_kind == 1)
        ComputeSmooth();
    else
        ComputeStraight();
    ComputeLength();
}

void CPath::Append(const PathPoint& p) { m_computed.push_back(PathComputedPoint{p.x, p.y, p.speed, 0.0f}); }

void CPath::ComputeStraight()
{
    m_computed.clear();
    for (const PathPoint& p : m_points)
        Append(p);
    // Repeating the first point gives the closing side its own piece, so it counts in the length.
    if (m_closed && !m_points.empty()) Append(m_points[0]);
}

void CPath::ComputeSmooth()
{
    m_computed.clear();
    const int n = GetPointCount();
    if (n == 0) return;
    if (!m_closed) Append(m_points[0]);
    // Each pass rounds one control point, between the midpoints of its two sides. An open path
    // rounds only its inner points and keeps both ends exactly; a closed one rounds all n, with
    // the modulo wrapping the neighbours, so four points are taken in the order 1, 2, 3, 0.
    const int last = m_closed ? n : n - 2;
    // A damaged file may store any precision; the depth never passes the setter's bound.
    const int depth = std::clamp(m_precision, 0, 8);
    for (int i = 1; i <= last; ++i) {
        const PathPoint& p0 = m_points[size_t((i - 1) % n)];
        const PathPoint& p1 = m_points[size_t(i % n)];
        const PathPoint& p2 = m_points[size_t((i + 1) % n)];
        Subdivide(depth, Mid(p0, p1), p1, Mid(p1, p2));
    }
    if (m_closed) {
        // A closed curve whose pieces added no point has nothing to repeat.
        if (!m_computed.empty()) m_computed.push_back(m_computed[0]);
    } else {
        Append(m_points[size_t(n - 1)]);
    }
}

// Splits the quadratic curve from a to c with control point b, appending points in order along it.
// The ends a and c are not appended themselves. Each level adds one point and at most two halves,
// so depth 8 gives no more than 255 points per piece.
void CPath::Subdivide(int depth, PathPoint a, PathPoint b, PathPoint c)
{
    while (depth > 0) {
        // The curve's halfway point: a (0, 0), b (10, 0), c (10, 10) give (7.5, 2.5). Speed is
        // blended with the same weights.
        const PathPoint m{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                          (a.speed + 2.0f * b.speed + c.speed) / 4.0f};
        // A half is split further only while its control point lies more than 4 units from its
        // outer end. The first half must be finished before m is appended, or the points would be
        // out of order.
        if (Distance2(b, a) > 16.0f) Subdivide(depth - 1, a, Mid(a, b), m);
        Append(m);
        if (Distance2(b, c) <= 16.0f) return;
        // The second half continues in this loop instead of a second recursive call.
        a = m;
        b = Mid(b, c);
        --depth;
    }
}

void CPath::ComputeLength()
{
    m_length = 0.0f;
    m_time = 0.0f;
    if (m_computed.empty()) return;
    m_computed[0].distance = 0.0f;
    for (size_t i = 1; i < m_computed.size(); ++i) {
        const PathComputedPoint& a = m_computed[i - 1];
        PathComputedPoint& b = m_computed[i];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float piece = std::sqrt(dx * dx + dy * dy);
        m_length += piece;
        b.distance = m_length;
        // A piece whose end speeds average 0 is never left; counting it would
        // make the time infinite or, for a piece of length 0, not a number.
        const float mean = ((a.speed + b.speed) * 0.5f) / 100.0f;
        if (mean != 0.0f) m_time += piece / mean;
    }
}

void CPath::Draw(float x, float y, bool absolute) const
{
    float sx, sy, ss;
    GetPosition(0.0f, &sx, &sy, &ss);
    // Unless absolute is set, the path is moved so that its start lands on x, y; otherwise x, y is
    // added to the stored coordinates.
    const float ox = absolute ? x : x - sx;
    const float oy = absolute ? y : y - sy;
    // Asks for about one vertex per 4 units of length, so a length of 100 gives 25. The negated
    // test below also turns away NaN.
    const double wanted = std::nearbyint(double(m_length) * 0.25);
    if (!(wanted >= 1.0)) return;
    // More vertices than pixels on any screen draw nothing more.
    const int64_t n = int64_t(std::min(wanted, 16777216.0));
    const int64_t count = n + (m_closed ? 1 : 0);
    const float depth = Draw_State.depth;
    const uint32_t colour = Draw_State.colour;
    int64_t k = 0;
    while (k < count) {
        // Each piece after the first repeats the last vertex of the one before.
        const int64_t from = k == 0 ? 0 : k - 1;
        // For 2000 vertices the first piece takes 0 to 1023 and the second starts again at 1023
        // and takes 977.
        const int64_t take = std::min<int64_t>(kDrawBatch, count - from);
        if (take < 2 && from > 0) break;
        auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_LINESTRIP, nullptr, VF_COLOUR, int32_t(take)));
        if (v == nullptr) return;
        for (int64_t j = 0; j < take; ++j) {
            float px, py, ps;
            GetPosition(float(double(from + j) / double(count)), &px, &py, &ps);
            v[j] = VertexColour{px + ox, py + oy, depth, colour};
        }
        k = from + take;
    }
}

// The point count sits at offset 16 and the points follow from 20, three floats of 12 bytes in
// all. Both early returns come before any member is changed, so a record refused there leaves the
// path as it was.
bool CPath::LoadFromChunk(DataReader& data, uint32_t record)
{
    const int32_t kind = data.I32(record + 4);
    const int32_t closed = data.I32(record + 8);
    const int32_t precision = data.I32(record + 12);
    const uint32_t n = data.U32(record + 16);
    if (!data.Ok()) return false;
    // The count comes from the data, so it is checked before it sizes the vector.
    if (!data.CheckRange(record + 20, n, 12)) return data.Fail("path point count %u leaves the data", n);
    m_kind = kind;
    m_closed = closed != 0;
    m_precision = precision;
    m_points.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = record + 20 + i * 12;
        m_points[i] = PathPoint{data.F32(at), data.F32(at + 4), data.F32(at + 8)};
    }
    Recompute();
    return data.Ok();
}
