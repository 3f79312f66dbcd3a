// The neural-net colour quantiser on fixed test images: the palette it learns,
// how far the mapped pixels lie from the originals, and its edge cases.
#include "Code/Code_Error.h"
#include "Function/NeuQuant.h"
#include "Functions/FunctionsFixture.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

using Quantiser = FunctionsFixture;

// The fixed test image: 160 x 90, a diagonal hue sweep over a vertical
// brightness ramp, a few flat blocks, and a little deterministic noise.
// Words hold blue in bits 16..23, green 8..15, red 0..7 (a surface's read-back).
std::vector<uint32_t> TestImage(int w, int h)
{
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 9) - 4;
            const int t = (x + y) * 255 / (w + h);
            int r = std::abs(255 - 2 * t) * (h - y / 2) / h;
            int g = (t * 2 % 256) * (h - y / 3) / h;
            int b = (255 - t) * y / h;
            if (x >= 10 && x < 30 && y >= 10 && y < 30) r = 250, g = 200, b = 20;
            if (x >= 120 && x < 150 && y >= 50 && y < 80) r = 30, g = 60, b = 200;
            r = std::clamp(r + noise, 0, 255);
            g = std::clamp(g + noise, 0, 255);
            b = std::clamp(b + noise, 0, 255);
            p[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
        }
    }
    return p;
}

// Mean over the pixels of |dr| + |dg| + |db| between each pixel and its palette entry.
double MeanError(const NeuQuant& q, const std::vector<uint32_t>& pixels)
{
    double total = 0;
    for (uint32_t w : pixels) {
        const int c0 = int((w >> 16) & 0xFF), c1 = int((w >> 8) & 0xFF), c2 = int(w & 0xFF);
        const int32_t* e = q.Entry(q.Map(c0, c1, c2));
        total += std::abs(e[0] - c0) + std::abs(e[1] - c1) + std::abs(e[2] - c2);
    }
    return total / double(pixels.size());
}

// The same measure for the fixed palette of 8 red, 8 green and 4 blue levels.
double FixedPaletteError(const std::vector<uint32_t>& pixels)
{
    const auto level = [](int v, int levels) {
        const int k = v * levels / 256;
        return int(std::floor((k + 0.5) * 255.0 / levels));
    };
    double total = 0;
    for (uint32_t w : pixels) {
        const int b = int((w >> 16) & 0xFF), g = int((w >> 8) & 0xFF), r = int(w & 0xFF);
        total += std::abs(level(r, 8) - r) + std::abs(level(g, 8) - g) + std::abs(level(b, 4) - b);
    }
    return total / double(pixels.size());
}

}  // namespace

TEST_F(Quantiser, TheTestImageKeepsCloseToItsColoursAtEveryQuality)
{
    const std::vector<uint32_t> image = TestImage(160, 90);
    // The mean error measured per sample factor on this image (1: 10.0, 10: 13.6,
    // 30: 18.1), with a little room; the fixed palette's is 32.7.
    const double fixed = FixedPaletteError(image);
    EXPECT_NEAR(fixed, 32.7, 0.1);
    const struct
    {
        int sample;
        double bound;
    } cases[] = {{1, 11.0}, {10, 15.0}, {30, 20.0}};
    for (const auto& c : cases) {
        NeuQuant q(c.sample);
        q.SetPixels(image.data(), 160, 90);
        q.Init();
        std::set<uint32_t> distinct;
        for (int i = 0; i < NeuQuant::kNetSize; ++i) {
            const int32_t* e = q.Entry(i);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(e[k], 0);
                EXPECT_LE(e[k], 255);
            }
            distinct.insert(uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | uint32_t(e[2]));
            // The colour map is sorted by component 1, and every entry maps to itself or its twin.
            if (i > 0) {
                EXPECT_LE(q.Entry(i - 1)[1], e[1]) << i;
            }
            const int32_t* m = q.Entry(q.Map(e[0], e[1], e[2]));
            EXPECT_TRUE(m[0] == e[0] && m[1] == e[1] && m[2] == e[2]) << i;
        }
        EXPECT_LE(distinct.size(), 256u);
        EXPECT_GT(distinct.size(), 100u) << c.sample;  // the network spreads over the image
        const double error = MeanError(q, image);
        EXPECT_LT(error, c.bound) << c.sample;
        std::printf("sample factor %d: %zu distinct colours, mean error %.2f\n", c.sample, distinct.size(), error);
    }
    EXPECT_EQ(TakeError(), "");
}

TEST_F(Quantiser, EdgeCases)
{
    // All black: every pixel maps to the entry that holds black.
    const std::vector<uint32_t> black(1000, 0xFF000000u);
    NeuQuant dark(10);  // 100 samples: the decay comes after every one
    dark.SetPixels(black.data(), 40, 25);
    dark.Init();
    const int32_t* e = dark.Entry(dark.Map(0, 0, 0));
    EXPECT_EQ(e[0] + e[1] + e[2], 0);

    // A count that is a multiple of 499 (a different step), and fewer than
    // 3,000 pixels at factor 30 (under a hundred samples) both train.
    const std::vector<uint32_t> image = TestImage(160, 90);
    NeuQuant odd(1);
    odd.SetPixels(image.data(), 499, 10);
    odd.Init();
    EXPECT_LT(MeanError(odd, std::vector<uint32_t>(image.begin(), image.begin() + 4990)), 10.0);
    NeuQuant sparse(30);
    sparse.SetPixels(image.data(), 50, 20);
    sparse.Init();
    EXPECT_EQ(TakeError(), "");

    // Too small a frame and a bad sample factor are runtime errors; with
    // errors reported and the game going on, training still works.
    NeuQuant tiny(10);
    tiny.SetPixels(image.data(), 10, 10);
    EXPECT_EQ(TakeError(), "Gif too small");
    tiny.Init();
    NeuQuant zero(0);
    EXPECT_EQ(TakeError(), "Sample must be 1..30");
    zero.SetPixels(image.data(), 160, 90);
    zero.Init();
    EXPECT_LT(MeanError(zero, image), 11.0);
}
