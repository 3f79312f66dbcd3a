// The fourteen built-in particle shapes: 64 x 64 white images whose alpha
// holds the shape. They are drawn here from a few formulas (no stored art),
// put in the program's built-in image table as images 1 to 14 when the
// program has registered no table of its own, and made into one device
// texture each when a particle of that shape is first drawn. An embedded image of the game data named after a
// shape's constant takes that shape's place.
#include "Particle/Particle_Internal.h"

#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/TexturesM.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSize = 64;
constexpr int kTableImages = 1 + kParticleShapeCount;  // image 0 is not a shape

const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square",    "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere",    "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A repeatable pseudo-random value in 0..1 for an integer lattice point.
float Hash(int x, int y, int salt)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(salt) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFu) / 65535.0f;
}

// Smooth value noise on a lattice of the given cell size.
float Noise(float x, float y, float cell, int salt)
{
    const float gx = x / cell, gy = y / cell;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    float fx = gx - float(ix), fy = gy - float(iy);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = Hash(ix, iy, salt), b = Hash(ix + 1, iy, salt);
    const float c = Hash(ix, iy + 1, salt), d = Hash(ix + 1, iy + 1, salt);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float Fractal(float x, float y, int salt)
{
    return 0.5f * Noise(x, y, 16, salt) + 0.3f * Noise(x, y, 8, salt + 1) + 0.2f * Noise(x, y, 4, salt + 2);
}

// Distance from p to the segment a-b.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by)
{
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
    t = Clamp01(t);
    const float dx = px - (ax + vx * t), dy = py - (ay + vy * t);
    return std::sqrt(dx * dx + dy * dy);
}

bool InsideStar(float x, float y)
{
    // Five points of radius 30 and an inner radius of 12, one point straight up.
    float vx[10], vy[10];
    for (int k = 0; k < 10; ++k) {
        const float r = (k % 2 == 0) ? 30.0f : 12.0f;
        const float a = float(M_PI) / 2 + float(k) * float(M_PI) / 5;
        vx[k] = r * std::cos(a);
        vy[k] = -r * std::sin(a);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((vy[i] > y) != (vy[j] > y) && x < (vx[j] - vx[i]) * (y - vy[i]) / (vy[j] - vy[i]) + vx[i])
            inside = !inside;
    }
    return inside;
}

float Snow(float dx, float dy)
{
    float d = 1e9f;
    for (int arm = 0; arm < 6; ++arm) {
        const float a = float(arm) * float(M_PI) / 3;
        const float c = std::cos(a), s = std::sin(a);
        d = std::min(d, SegmentDistance(dx, dy, 0, 0, 28 * c, 28 * s));
        // Two twigs on each arm, pointing outwards.
        for (float at : {12.0f, 20.0f}) {
            const float bx = at * c, by = at * s, len = at == 12.0f ? 8.0f : 6.0f;
            for (float side : {-1.0f, 1.0f}) {
                const float b = a + side * float(M_PI) / 4;
                d = std::min(d, SegmentDistance(dx, dy, bx, by, bx + len * std::cos(b), by + len * std::sin(b)));
            }
        }
    }
    return Clamp01(2.0f - d);
}

// Alpha of a shape at offset (dx, dy) from the image's centre.
float ShapeAlpha(int shape, float dx, float dy, float px, float py)
{
    const float r = std::sqrt(dx * dx + dy * dy);
    switch (shape) {
    case 0:  // pixel: a dot of four by four
        return (std::fabs(dx) < 2 && std::fabs(dy) < 2) ? 1.0f : 0.0f;
    case 1:  // disk
        return Clamp01(30.5f - r);
    case 2:  // square
        return (std::fabs(dx) < 30 && std::fabs(dy) < 30) ? 1.0f : 0.0f;
    case 3:  // line: four pixels high, fading at both ends
        return std::fabs(dy) < 2 ? Clamp01((32.0f - std::fabs(dx)) / 8.0f) : 0.0f;
    case 4: {  // star, four samples a pixel for smooth edges
        int n = 0;
        for (float sy : {-0.25f, 0.25f})
            for (float sx : {-0.25f, 0.25f})
                n += InsideStar(dx + sx, dy + sy);
        return float(n) / 4.0f;
    }
    case 5:  // circle outline
        return Clamp01(2.0f - std::fabs(r - 28.0f));
    case 6:  // ring: a soft band
        return std::exp(-((r - 24.0f) / 5.0f) * ((r - 24.0f) / 5.0f)) * Clamp01(31.5f - r);
    case 7: {  // sphere: dense in the middle, thinning to the rim
        const float t = r / 30.0f;
        return Clamp01(1 - t * t) * Clamp01(30.5f - r);
    }
    case 8: {  // flare: a glow and four long rays
        const float glow = std::pow(Clamp01(1 - r / 32.0f), 2.0f);
        const float rayX = std::exp(-std::fabs(dy) / 1.5f) * Clamp01(1 - std::fabs(dx) / 32.0f);
        const float rayY = std::exp(-std::fabs(dx) / 1.5f) * Clamp01(1 - std::fabs(dy) / 32.0f);
        return Clamp01(glow + rayX + rayY);
    }
    case 9: {  // spark: a small core and eight thin tapering rays, the diagonals shorter
        float a = Clamp01(3.0f - r);
        const float ad = (std::fabs(dx) + std::fabs(dy)) * 0.70710678f;
        const float cross = std::fabs(std::fabs(dx) - std::fabs(dy)) * 0.70710678f;
        a = std::max(a, Clamp01(2.5f * (1 - std::fabs(dx) / 31.0f) - std::fabs(dy)));
        a = std::max(a, Clamp01(2.5f * (1 - std::fabs(dy) / 31.0f) - std::fabs(dx)));
        a = std::max(a, Clamp01(2.0f * (1 - ad / 20.0f) - cross));
        return a;
    }
    case 10: {  // explosion: a ragged ball with a mottled inside
        const float angle = std::atan2(dy, dx);
        const float edge = 22.0f + 7.0f * Noise(angle * 8.0f + 20.0f, 3.0f, 2.0f, 10);
        return Clamp01((edge - r) / 6.0f) * (0.55f + 0.45f * Fractal(px, py, 20));
    }
    case 11: {  // cloud: soft puffs
        const float puffs = Clamp01(1.3f - r / 26.0f) * (0.6f + 0.6f * Fractal(px, py, 30));
        return Clamp01(puffs) * Clamp01(31.5f - r);
    }
    case 12: {  // smoke: thinner and more broken than the cloud
        const float base = Clamp01(1 - r / 30.0f);
        return Clamp01(base * base * (0.3f + 1.2f * Fractal(px * 1.5f, py * 1.5f, 40)));
    }
    case 13:
        return Snow(dx, dy);
    default:
        return 0.0f;
    }
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

constexpr size_t kImageBytes = 16 + size_t(kSize) * kSize * 4;

size_t ImageOffset(int n) { return 4 + 8 * size_t(kTableImages) + kImageBytes * size_t(n); }

// count, {size, offset} pairs, then "RAW " images: width, height, type 2 (32-bit), pixels.
// The shapes' pixels are left clear here; DrawIntoTable draws one when it is wanted.
void BuildTable(std::vector<uint8_t>& table)
{
    table.assign(ImageOffset(kTableImages), 0);
    PutU32(table, 0, kTableImages);
    for (int n = 0; n < kTableImages; ++n) {
        const size_t at = ImageOffset(n);
        PutU32(table, 4 + 8 * size_t(n), uint32_t(kImageBytes));
        PutU32(table, 8 + 8 * size_t(n), uint32_t(at));
        std::memcpy(table.data() + at, "RAW ", 4);
        PutU32(table, at + 4, kSize);
        PutU32(table, at + 8, kSize);
        PutU32(table, at + 12, 2);
    }
    const std::vector<uint32_t> blank(size_t(kSize) * kSize, 0x00FFFFFFu);
    std::memcpy(table.data() + ImageOffset(0) + 16, blank.data(), blank.size() * 4);
}

void DrawIntoTable(std::vector<uint8_t>& table, int shape)
{
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    Particle_RenderShape(shape, pixels.data());
    std::memcpy(table.data() + ImageOffset(shape + 1) + 16, pixels.data(), pixels.size() * 4);
}

}  // namespace

void Particle_RenderShape(int32_t shape, uint32_t* pixels)
{
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float a = ShapeAlpha(shape, px - 32.0f, py - 32.0f, px, py);
            const uint32_t byte = uint32_t(Clamp01(a) * 255.0f + 0.5f);
            pixels[y * kSize + x] = (byte << 24) | 0xFFFFFFu;
        }
    }
}

void Particle_CreateShapeTextures()
{
    ParticleState& s = Particle_State;
    for (DeviceTexture*& t : s.shapeTextures) {
        if (t != nullptr) DeviceTexture_Free(t);
        t = nullptr;
    }
    for (bool& tried : s.shapeTried)
        tried = false;
    // The table of the shapes' images is made when a shape is first asked for:
    // a quarter of a megabyte that most games never draw from.
    s.shapesWanted = true;
}

DeviceTexture* Particle_ShapeTexture(int32_t shape)
{
    ParticleState& s = Particle_State;
    if (shape < 0 || shape >= kParticleShapeCount || !s.shapesWanted) return nullptr;
    if (s.shapeTextures[shape] == nullptr && !s.shapeTried[shape]) {
        s.shapeTried[shape] = true;
        if (Textures_State.builtinTable == nullptr) {
            BuildTable(s.builtinTable);
            for (bool& drawn : s.shapeDrawn)
                drawn = false;
            BuiltinImage_InitTable(s.builtinTable.data(), s.builtinTable.size());
        }
        const bool ours = !s.builtinTable.empty() && Textures_State.builtinTable == s.builtinTable.data();
        if (ours && !s.shapeDrawn[shape]) {
            DrawIntoTable(s.builtinTable, shape);
            s.shapeDrawn[shape] = true;
        }
        s.shapeTextures[shape] = DeviceTexture_CreateBuiltin(shape + 1);
    }
    return s.shapeTextures[shape];
}

void Particle_BindShapeImages()
{
    for (int k = 0; k < kParticleShapeCount; ++k) {
        const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[k], true);
        Particle_State.shapeImages[k] = image != nullptr ? image->entry : nullptr;
    }
}
