// Instance bounding boxes and the five collision tests (point, rectangle,
// ellipse, line, another instance). Each test rejects by the integer bounding
// box first, then by the oriented rectangle when the mask sprite collides as a
// rotated rectangle, and finally, when precision is asked and the sprite is
// precise, by the sprite's mask pixels.
#include "Code/Instance.h"

#include "Animation/SkeletonAnimation_Class.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Profiler.h"
#include "Option/Option_Main.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>

namespace {

// Answers whether an instance touches a given shape, working from an integer bounding box that is
// rebuilt only when something has marked it out of date. The tests call RefreshBoundingBox before
// reading the box; ComputeBoundingBox then derives it from the skeleton pose or mask sprite and
// sets INSTANCE_PRECISE, which the rectangle, ellipse and line tests read later. GetOrientedBox
// supplies the rotated corners, and the separating-axis helpers look for an axis on which the two
// shapes leave a gap. Skeleton instances leave this route after the box check and ask their pose
// instead.
constexpr float kPi = 3.1415927f;

// With the collision tree on and the whole-pixel rules off, edges are truncated;
// otherwise they are rounded to the nearest integer, ties to even.
bool Truncating() { return CollisionTree_Enabled() && !Options_Get(OPT_NEW_COLLISIONS) && !g_GameInfo.newerModel; }

// An edge of a box; truncating is the rule of Truncating(), read once per box.
int ToEdge(float v, bool truncating)
{
    // Infinities go to the far ends and NaN, which fails both comparisons, becomes 0. The range
    // stops one short of the int limits, so the later "- 1" on a right or bottom edge cannot
    // overflow.
    if (!std::isfinite(v)) return v > 0.0f ? INT32_MAX - 1 : (v < 0.0f ? INT32_MIN + 1 : 0);
    const double d = truncating ? std::trunc(double(v)) : std::nearbyint(double(v));
    return int(std::clamp(d, double(INT32_MIN + 1), double(INT32_MAX - 1)));
}

int Round(float v)
{
    // Unlike ToEdge, an infinity becomes 0 here, not a far edge.
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::nearbyint(double(v)), double(INT32_MIN + 1), double(INT32_MAX - 1)));
}

// The mask sprite when it exists and has frames.
CSprite* MaskSprite(const CInstance* i)
{
    // ComputeBoundingBox looks the sprite up without the frame check, so a sprite with no frames
    // still gets a box, but every collision test then returns false.
    CSprite* s = Sprite_Get(i->MaskSpriteIndex());
    return s != nullptr && s->m_frameCount > 0 ? s : nullptr;
}

SpriteRect BoxOf(const CInstance* i)
{
    return SpriteRect{i->m_bbox.left, i->m_bbox.top, i->m_bbox.right, i->m_bbox.bottom};
}

// The clamp keeps a huge index within int before the cast, which drops the fraction: 2.9 gives
// frame 2. No wrapping to the frame count happens here.
int Frame(const CInstance* i) { return int(std::clamp(double(i->m_imageIndex), -2.0e9, 2.0e9)); }

// Separating-axis tests over corner lists (x, y pairs). An axis is the unit
// normal of an edge; projections are in single precision.
struct Axis
{
    float x, y;
};

// Turns the edge a quarter turn and scales it to length 1: (0,0) to (10,0) gives (0,1). An edge of
// no length gives the zero axis, on which everything projects to 0; SeparatedOn reads that as a
// gap, so a box without width or height overlaps no other box.
Axis EdgeNormal(double ax, double ay, double bx, double by)
{
    const float dx = float(bx - ax), dy = float(by - ay);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return Axis{0.0f, 0.0f};
    return Axis{-dy / len, dx / len};
}

// Reduces n corners to the interval they cover along the axis. The infinite starting values let
// the first corner set both ends.
void Project(const Axis& a, const double* corners, int n, float* lo, float* hi)
{
    *lo = INFINITY;
    *hi = -INFINITY;
    for (int k = 0; k < n; ++k) {
        const float p = float(corners[2 * k]) * a.x + float(corners[2 * k + 1]) * a.y;
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

bool SeparatedOn(const Axis& axis, const double* a, const double* b)
{
    float loA, hiA, loB, hiB;
    Project(axis, a, 4, &loA, &hiA);
    Project(axis, b, 4, &loB, &hiB);
    // Intervals that only touch count as separated: 0..10 against 10..20 gives 10 <= 10, a gap.
    return hiA <= loB || loA >= hiB;
}

// One axis with a gap proves the boxes apart. Opposite sides are parallel, so two neighbouring
// sides of each box supply all the axes needed. Corners must run round the box in order, or pairs
// 0-1 and 1-2 would not be sides.
bool BoxesOverlap(const double* a, const double* b)
{
    const Axis axes[4] = {EdgeNormal(a[0], a[1], a[2], a[3]), EdgeNormal(a[2], a[3], a[4], a[5]),
                          EdgeNormal(b[0], b[1], b[2], b[3]), EdgeNormal(b[2], b[3], b[4], b[5])};
    for (const Axis& axis : axes)
        if (SeparatedOn(axis, a, b)) return false;
    return true;
}

bool OrientedBox_Overlaps(const CInstance* a, const CInstance* b)
{
    double ca[8], cb[8];
    a->GetOrientedBox(ca);
    b->GetOrientedBox(cb);
    return BoxesOverlap(ca, cb);
}

bool OrientedBox_HitsRectangle(const CInstance* i, float x1, float y1, float x2, float y2)
{
    double box[8];
    i->GetOrientedBox(box);
    // Listed round the rectangle, as BoxesOverlap requires.
    const double rect[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    return BoxesOverlap(box, rect);
}

// A segment has a single normal of its own, so three axes settle it: two from the box and one from
// the line. As with boxes, touching is a miss.
bool OrientedBox_HitsLine(const CInstance* i, float x1, float y1, float x2, float y2)
{
    double box[8];
    i->GetOrientedBox(box);
    const double line[4] = {x1, y1, x2, y2};
    const Axis axes[3] = {EdgeNormal(box[0], box[1], box[2], box[3]), EdgeNormal(box[2], box[3], box[4], box[5]),
                          EdgeNormal(x1, y1, x2, y2)};
    for (const Axis& axis : axes) {
        float loB, hiB, loL, hiL;
        Project(axis, box, 4, &loB, &hiB);
        Project(axis, line, 2, &loL, &hiL);
        if (hiB <= loL || hiL <= loB) return false;
    }
    return true;
}

// A point adds no axis, so the box's two are enough. It must lie strictly inside both intervals; a
// point on a side misses.
bool OrientedBox_HitsPoint(const CInstance* i, float x, float y)
{
    double box[8];
    i->GetOrientedBox(box);
    const double point[2] = {x, y};
    const Axis axes[2] = {EdgeNormal(box[0], box[1], box[2], box[3]), EdgeNormal(box[2], box[3], box[4], box[5])};
    for (const Axis& axis : axes) {
        float lo, hi, p, unused;
        Project(axis, box, 4, &lo, &hi);
        Project(axis, point, 1, &p, &unused);
        if (!(p > lo && p < hi)) return false;
    }
    return true;
}

bool OrientedBox_HitsEllipse(const CInstance* i, float x1, float y1, float x2, float y2)
{
    double box[8];
    i->GetOrientedBox(box);
    const float rx = std::fabs(x2 - x1) / 2.0f, ry = std::fabs(y2 - y1) / 2.0f;
    // A flat ellipse has no factor to squeeze by, and the division below would fail.
    if (rx == 0.0f) return false;
    // Squeezed along x, the ellipse becomes a circle of radius ry.
    const double k = std::fabs(ry / rx);
    for (int c = 0; c < 4; ++c)
        box[2 * c] *= k;
    // The centre must be squeezed by the same factor as the corners. With radii 20 and 10, k is
    // 0.5, so a centre at x = 100 moves to 50 and the circle has radius 10.
    const double centre[2] = {(double(x1) + double(x2)) / 2.0 * k, (double(y1) + double(y2)) / 2.0};
    // Taken after the squeeze, because scaling x alone changes the angle of slanted sides.
    const Axis axes[2] = {EdgeNormal(box[0], box[1], box[2], box[3]), EdgeNormal(box[2], box[3], box[4], box[5])};
    for (const Axis& axis : axes) {
        float lo, hi, p, unused;
        Project(axis, box, 4, &lo, &hi);
        Project(axis, centre, 1, &p, &unused);
        if (p - ry >= hi || p + ry <= lo) return false;
    }
    return true;
}


// The pose of an instance whose mask sprite is a skeleton sprite; null otherwise.
CSkeletonInstance* SkeletonPose(CInstance* instance, const CSprite* mask)
{
    return mask != nullptr && mask->m_kind == kSpriteSkeleton ? Skeleton_ForInstance(instance) : nullptr;
}

// The position is passed unrounded, whereas the sprite mask tests get whole-pixel positions.
CSkeletonInstance::Pose PoseOf(CInstance* i)
{
    return {i->GetImageIndex(), i->m_x, i->m_y, i->m_imageXScale, i->m_imageYScale, i->m_imageAngle};
}

// The skeleton's box for the collision tree, posed with the instance as owner;
// false (the sprite-based box applies) when it has no bounding polygons yet.
bool SkeletonBox(CInstance* instance, const CSprite* mask, int32_t box[4])
{
    CSkeletonInstance* pose = SkeletonPose(instance, mask);
    if (pose == nullptr) return false;
    // The global owner is replaced only for the duration of the box call and then put back, so a
    // caller that had set its own owner finds it unchanged.
    CInstance* previous = g_CurrentSkeletonOwner;
    g_CurrentSkeletonOwner = instance;
    const bool ok = pose->GetBoundingBox(box, instance->GetImageIndex(), instance->m_x, instance->m_y,
                                         instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle);
    g_CurrentSkeletonOwner = previous;
    return ok;
}

}  // namespace

// Radii and centre use integer halving, so odd widths lose half a pixel: x from 0 to 5 gives
// centre 2 and radius 2, and x = 5 on the centre row is outside. The rim counts as inside. Corners
// may come in either order, since the radius is squared.
bool Ellipse_ContainsPoint(int x1, int y1, int x2, int y2, int x, int y)
{
    const int cx = (x1 + x2) / 2, rx = (x2 - x1) / 2;
    const int cy = (y1 + y2) / 2, ry = (y2 - y1) / 2;
    // A span of 0 or 1 pixel halves to radius 0 and contains nothing.
    if (rx == 0 || ry == 0) return false;
    const double u = double(x - cx) / double(rx), v = double(y - cy) / double(ry);
    return u * u + v * v <= 1.0;
}

// Scales the sprite's box about its origin, rotates it about the position and writes the corners
// in the order left-top, right-top, right-bottom, left-bottom. Positive angles turn
// counterclockwise with y pointing down: at 90 degrees an offset of (10,0) becomes (0,-10).
// Without a sprite all four corners coincide.
void CInstance::GetOrientedBox(double corners[8]) const
{
    const CSprite* s = Sprite_Get(MaskSpriteIndex());
    double l = 0, r = 0, t = 0, b = 0;
    if (s != nullptr) {
        const SpriteRect& box = s->m_bbox;
        l = double(m_imageXScale) * double(std::min(box.left, box.right) - s->m_originX);
        // The sprite box names its last pixel, so 1 is added to reach the far side. For pixels
        // 0..15, origin 8 and scale 2, l is -16 and r is 16. A negative scale swaps the sides,
        // which the axis tests tolerate.
        r = double(m_imageXScale) * double(std::max(box.left, box.right) - s->m_originX + 1);
        t = double(m_imageYScale) * double(std::min(box.top, box.bottom) - s->m_originY);
        b = double(m_imageYScale) * double(std::max(box.top, box.bottom) - s->m_originY + 1);
    }
    const float theta = m_imageAngle * kPi / 180.0f;
    const double c = std::cos(theta), sn = std::sin(theta);
    const double dx[4] = {l, r, r, l}, dy[4] = {t, t, b, b};
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] = double(m_x) - 0.5 + c * dx[k] + sn * dy[k];
        corners[2 * k + 1] = double(m_y) - 0.5 + c * dy[k] - sn * dx[k];
    }
}

// Rebuilds the box with inclusive edges, where right and bottom name the last covered pixel, and
// resets INSTANCE_PRECISE from the same source. It runs whether or not the box is dirty;
// RefreshBoundingBox is the call that checks first.
void CInstance::ComputeBoundingBox(bool updateTree)
{
    ProfileScope section(kProfileStage, kStageComputeBoundingBox);
    // Copied before m_bbox is overwritten, because the tree update at the end is given the
    // previous box.
    const InstanceBBox old = m_bbox;
    const CSprite* s = Sprite_Get(MaskSpriteIndex());
    int32_t skeletonBox[4];
    if (SkeletonBox(this, s, skeletonBox)) {
        // A skeleton collides through its bounding-box attachments.
        m_bbox = InstanceBBox{skeletonBox[0], skeletonBox[1], skeletonBox[2], skeletonBox[3]};
        m_flags |= INSTANCE_PRECISE;
    } else if (s == nullptr) {
        // With no sprite the box is the single pixel at the truncated position: x = -2.7 gives
        // left and right -2.
        m_bbox.left = m_bbox.right = Round(std::trunc(m_x));
        m_bbox.top = m_bbox.bottom = Round(std::trunc(m_y));
        m_flags &= ~INSTANCE_PRECISE;
    } else if (m_imageAngle != 0.0f) {
        const SpriteRect& box = s->m_bbox;
        const float l = m_imageXScale * float(std::min(box.left, box.right) - s->m_originX);
        const float r = m_imageXScale * float(std::max(box.left, box.right) - s->m_originX + 1);
        const float t = m_imageYScale * float(std::min(box.top, box.bottom) - s->m_originY);
        const float b = m_imageYScale * float(std::max(box.top, box.bottom) - s->m_originY + 1);
        const float theta = m_imageAngle * kPi / 180.0f;
        const float c = std::cos(theta), sn = std::sin(theta);
        // The rotated x is c * dx + sn * dy with dx and dy chosen independently, so its minimum is
        // the sum of the two minima. The y formula subtracts the sn term, hence the opposite
        // extreme there. With l, r = -16, 16 and t, b = -8, 8 at 90 degrees, x spans -8..8 and y
        // spans -16..16.
        const float minX = std::min(c * l, c * r) + std::min(sn * t, sn * b);
        const float maxX = std::max(c * l, c * r) + std::max(sn * t, sn * b);
        const float minY = std::min(c * t, c * b) - std::max(sn * l, sn * r);
        const float maxY = std::max(c * t, c * b) - std::min(sn * l, sn * r);
        const bool trunc = Truncating();
        m_bbox.left = ToEdge(m_x + minX, trunc);
        // The edge is converted first and then stepped back to the last covered pixel. In the
        // example above, at x = 100 with rounding, the box runs from 92 to 107.
        m_bbox.right = ToEdge(m_x + maxX, trunc) - 1;
        m_bbox.top = ToEdge(m_y + minY, trunc);
        m_bbox.bottom = ToEdge(m_y + maxY, trunc) - 1;
        m_flags = s->m_precise ? (m_flags | INSTANCE_PRECISE) : (m_flags & ~INSTANCE_PRECISE);
    } else {
        const SpriteRect& box = s->m_bbox;
        const float width = float(box.right - box.left + 1), height = float(box.bottom - box.top + 1);
        // Starts from the scaled left side and adds the scaled width for the other one. Mirrored,
        // pixels 0..15 with origin 8, scale -1 and x = 100 give 108 and then 92.
        const float left = float(box.left - s->m_originX) * m_imageXScale + m_x;
        const float top = float(box.top - s->m_originY) * m_imageYScale + m_y;
        const bool trunc = Truncating();
        int l = ToEdge(left, trunc), r = ToEdge(width * m_imageXScale + left, trunc);
        int t = ToEdge(top, trunc), b = ToEdge(height * m_imageYScale + top, trunc);
        // A negative scale puts the edges in reverse. They must be swapped before 1 is taken off,
        // so that it comes off the larger one: 92 and 108 become 92..107.
        if (r < l) std::swap(l, r);
        if (b < t) std::swap(t, b);
        // A scale of 0 makes right equal left - 1, a box that no point can fall in.
        m_bbox = InstanceBBox{l, t, r - 1, b - 1};
        m_flags = s->m_precise ? (m_flags | INSTANCE_PRECISE) : (m_flags & ~INSTANCE_PRECISE);
    }
    m_flags &= ~INSTANCE_BBOX_DIRTY;
    if (updateTree) CollisionTree_Update(this, old);
}

// Setters only mark the box, so several changes between two tests cost one computation. The tree
// is brought up to date at the same time.
void CInstance::RefreshBoundingBox()
{
    if (m_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
}

bool CInstance::CollisionPoint(float x, float y, bool precise)
{
    RefreshBoundingBox();
    if (m_flags & INSTANCE_DESTROYED) return false;
    // Pixel edges become a half-open range: with left 10 and right 19, x = 19.9 is in and x = 20
    // is out.
    if (x >= float(m_bbox.right) + 1.0f || x < float(m_bbox.left) || y >= float(m_bbox.bottom) + 1.0f ||
        y < float(m_bbox.top))
        return false;
    CSprite* s = MaskSprite(this);
    if (s == nullptr) return false;
    // A skeleton has no sprite mask to test: without precision the box hit is the answer,
    // otherwise the posed skeleton decides.
    if (CSkeletonInstance* pose = SkeletonPose(this, s)) return !precise || pose->CollidePoint(PoseOf(this), x, y);
    // Applies even when precision is not asked for, as the upright box of a turned sprite includes
    // empty corners.
    if (s->m_rotatedRect && !OrientedBox_HitsPoint(this, x, y)) return false;
    if (!precise || !s->m_precise) return true;
    return s->PrecisePoint(Frame(this), BoxOf(this), float(Round(m_x)), float(Round(m_y)), m_imageXScale, m_imageYScale,
                           m_imageAngle, Round(x), Round(y));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshBoundingBox();
    // Callers may give the corners in any order; the comparisons below need them sorted.
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (m_flags & INSTANCE_DESTROYED) return false;
    if (minX >= float(m_bbox.right) + 1.0f || maxX < float(m_bbox.left) || minY >= float(m_bbox.bottom) + 1.0f ||
        maxY < float(m_bbox.top))
        return false;
    CSprite* s = MaskSprite(this);
    if (s == nullptr) return false;
    if (CSkeletonInstance* pose = SkeletonPose(this, s))
        return !precise || pose->CollideRectangle(PoseOf(this), minX, minY, maxX, maxY);
    if (s->m_rotatedRect && !OrientedBox_HitsRectangle(this, minX, minY, maxX, maxY)) return false;
    // The flag was set by the last box computation, so it has to be read after the refresh.
    if (!precise || (m_flags & INSTANCE_PRECISE) == 0) return true;
    return s->PreciseRectangle(Frame(this), BoxOf(this), float(Round(m_x)), float(Round(m_y)), m_imageXScale,
                               m_imageYScale, m_imageAngle,
                               SpriteRect{Round(minX), Round(minY), Round(maxX), Round(maxY)});
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshBoundingBox();
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (m_flags & INSTANCE_DESTROYED) return false;
    if (minX >= float(m_bbox.right) + 1.0f || maxX < float(m_bbox.left) || minY >= float(m_bbox.bottom) + 1.0f ||
        maxY < float(m_bbox.top))
        return false;
    // An ellipse that rounds to no width or height is tested as a rectangle; x from 3.6 to 4.4
    // rounds to 4 on both sides.
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    const SpriteRect e{Round(minX), Round(minY), Round(maxX), Round(maxY)};
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const bool insideX = cx >= float(m_bbox.left) && cx <= float(m_bbox.right);
    const bool insideY = cy >= float(m_bbox.top) && cy <= float(m_bbox.bottom);
    // With the centre outside both the box's columns and its rows, the part of the box nearest to
    // it is a corner, so some corner must lie in the ellipse. For an ellipse 0..20 both ways and a
    // box starting at (18,18), that corner gives 0.64 + 0.64 = 1.28, a miss although the bounds
    // overlap.
    if (!insideX && !insideY) {
        const InstanceBBox& b = m_bbox;
        if (!Ellipse_ContainsPoint(e.left, e.top, e.right, e.bottom, b.left, b.top) &&
            !Ellipse_ContainsPoint(e.left, e.top, e.right, e.bottom, b.left, b.bottom) &&
            !Ellipse_ContainsPoint(e.left, e.top, e.right, e.bottom, b.right, b.top) &&
            !Ellipse_ContainsPoint(e.left, e.top, e.right, e.bottom, b.right, b.bottom))
            return false;
    }
    CSprite* s = MaskSprite(this);
    if (s == nullptr) return false;
    if (CSkeletonInstance* pose = SkeletonPose(this, s))
        return !precise || pose->CollideEllipse(PoseOf(this), e.left, e.top, e.right, e.bottom);
    if (s->m_rotatedRect && !OrientedBox_HitsEllipse(this, x1, y1, x2, y2)) return false;
    if (!precise || (m_flags & INSTANCE_PRECISE) == 0) return true;
    return s->PreciseEllipse(Frame(this), BoxOf(this), float(Round(m_x)), float(Round(m_y)), m_imageXScale,
                             m_imageYScale, m_imageAngle, e);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshBoundingBox();
    if (m_flags & INSTANCE_DESTROYED) return false;
    if (std::min(x1, x2) >= float(m_bbox.right) + 1.0f || std::max(x1, x2) < float(m_bbox.left) ||
        std::min(y1, y2) >= float(m_bbox.bottom) + 1.0f || std::max(y1, y2) < float(m_bbox.top))
        return false;
    // Clipping below assumes the first end is the left one; y moves with x to keep the same line.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // After the swap the divisor is at least 1, so a vertical line needs no special case.
    const float slope = (y2 - y1 + 1.0f) / (x2 - x1 + 1.0f);
    const float left = float(m_bbox.left), right = float(m_bbox.right) + 1.0f;
    // Slides the end along the line to the box's left side. From (0,0) to (19,9) the slope is 10 /
    // 20 = 0.5, so with left = 10 the line starts at (10,5).
    if (x1 < left) {
        y1 += slope * (left - x1);
        x1 = left;
    }
    if (x2 > right) {
        y2 += slope * (right - x2);
        x2 = right;
    }
    const float top = float(m_bbox.top), bottom = float(m_bbox.bottom) + 1.0f;
    // Once cut to the box's columns, a line with both ends above or both below cannot cross it.
    // The later tests receive the clipped ends too.
    if ((y1 < top && y2 < top) || (y1 >= bottom && y2 >= bottom)) return false;
    CSprite* s = MaskSprite(this);
    if (s == nullptr) return false;
    if (CSkeletonInstance* pose = SkeletonPose(this, s)) return !precise || pose->CollideLine(PoseOf(this), x1, y1, x2, y2);
    if (s->m_rotatedRect && !OrientedBox_HitsLine(this, x1, y1, x2, y2)) return false;
    if (!precise || (m_flags & INSTANCE_PRECISE) == 0) return true;
    return s->PreciseLine(Frame(this), BoxOf(this), float(Round(m_x)), float(Round(m_y)), m_imageXScale, m_imageYScale,
                          m_imageAngle, Round(x1), Round(y1), Round(x2), Round(y2));
}

bool CInstance::Collision(CInstance* other, bool precise)
{
    ProfileScope section(kProfileStage, kStageCollisionInstance);
    if (other == nullptr || other == this) return false;
    // Checked before refreshing, so no box is computed for a destroyed pair.
    if ((m_flags | other->m_flags) & INSTANCE_DESTROYED) return false;
    RefreshBoundingBox();
    other->RefreshBoundingBox();
    const InstanceBBox& a = m_bbox;
    const InstanceBBox& b = other->m_bbox;
    // Done in 64 bits so that adding 1 to an edge at INT32_MAX cannot overflow. Neighbouring boxes
    // do not collide: 0..9 against 10..19 fails 10 < 10.
    if (!(int64_t(b.left) < int64_t(a.right) + 1 && b.right >= a.left && int64_t(b.top) < int64_t(a.bottom) + 1 &&
          b.bottom >= a.top))
        return false;
    CSprite* mine = MaskSprite(this);
    CSprite* theirs = MaskSprite(other);
    if (mine == nullptr || theirs == nullptr) return false;
    CSkeletonInstance* myPose = SkeletonPose(this, mine);
    CSkeletonInstance* theirPose = SkeletonPose(other, theirs);
    if (myPose != nullptr || theirPose != nullptr) {
        if (!precise) return true;
        if (myPose != nullptr && theirPose != nullptr)
            return myPose->CollideSkeleton(PoseOf(this), *theirPose, PoseOf(other));
        // One skeleton against the other's mask.
        CInstance* skeletal = myPose != nullptr ? this : other;
        // Exactly one pose is set at this point, so the other instance is the one with the sprite
        // mask, whichever side of the call it is on.
        CInstance* masked = myPose != nullptr ? other : this;
        CSkeletonInstance* pose = myPose != nullptr ? myPose : theirPose;
        const InstanceBBox& mb = masked->m_bbox;
        const int32_t box[4] = {mb.left, mb.top, mb.right, mb.bottom};
        return pose->CollideMask(PoseOf(skeletal), MaskSprite(masked), box, Frame(masked), masked->m_x, masked->m_y,
                                 masked->m_imageXScale, masked->m_imageYScale, masked->m_imageAngle);
    }
    const bool anyPrecise = mine->m_precise || theirs->m_precise;
    // One precise sprite is enough to make the pair precise. Such a pair also passes the oriented
    // test first, even if neither sprite is a rotated rectangle, which spares the pixel comparison
    // when the boxes are apart.
    if ((mine->m_rotatedRect || theirs->m_rotatedRect || (precise && anyPrecise)) && !OrientedBox_Overlaps(this, other))
        return false;
    if (!precise || !anyPrecise) return true;
    const bool trunc = Truncating();
    // Places the masks by the same rule as the box edges: x = 10.7 becomes 10 when truncating and
    // 11 when rounding. Both instances must use the same rule.
    auto place = [trunc](float v) { return trunc ? Round(std::trunc(v)) : Round(v); };
    return mine->PreciseCollision(Frame(this), BoxOf(this), place(m_x), place(m_y), m_imageXScale, m_imageYScale,
                                  m_imageAngle, theirs, Frame(other), BoxOf(other), place(other->m_x),
                                  place(other->m_y), other->m_imageXScale, other->m_imageYScale, other->m_imageAngle);
}
