// The neural-net colour quantiser that GIF capture reduces each frame with: a
// self-organising network of 256 neurons trained on a sample of the frame's
// pixels, kept in double precision, with three neurons reserved for black,
// white and the frame's first sampled colour. One object per frame: set the
// pixels, train (Init), then read the palette and map every pixel.
//
// Pixel words hold component 2 in bits 0..7, component 1 in bits 8..15 and
// component 0 in bits 16..23 (so the RGBA words read back from a surface give
// blue, green, red); bits 24..31 are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NeuQuant
{
public:
    static constexpr int kNetSize = 256;
    static constexpr int kMinPixels = 503;

    // A sample factor outside 1..30 is a runtime error; it is then kept within
    // that range, so that training never divides by zero.
    explicit NeuQuant(int32_t sampleFactor);

    // Copies width x height pixel words. Fewer than 503 pixels is the runtime
    // error "Gif too small" (training still works on what is there).
    void SetPixels(const uint32_t* pixels, int32_t width, int32_t height);
    // Trains the network, then builds the sorted colour map and its search index.
    void Init();
    // The palette position (0..255) nearest to the colour.
    int32_t Map(int32_t c0, int32_t c1, int32_t c2) const;
    // Map of every pixel word into out (count bytes). A frame repeats its
    // colours, so each colour's position is looked up once and remembered.
    void MapPixels(const uint32_t* words, size_t count, uint8_t* out) const;
    // Palette entry i's components 0..2 (after Init).
    const int32_t* Entry(int32_t i) const { return m_colourMap[i]; }

private:
    void SetUpArrays();
    void Learn();
    void Fix();
    void BuildGreenIndex();
    // Machines with AVX2 run this pass four neurons at a time (ContestWide);
    // both forms are the one body, built twice.
    int32_t Contest(double c0, double c1, double c2);
    __attribute__((target("avx2"))) int32_t ContestWide(double c0, double c1, double c2);
    int32_t ContestPlain(double c0, double c1, double c2);
    int32_t ContestBody(double c0, double c1, double c2);
    void AlterNeighbours(double a, int32_t rad, int32_t i, double c0, double c1, double c2);
    void Move(int32_t neuron, double weight, double c0, double c1, double c2);

    static constexpr int kSpecials = 3;
    static constexpr int kBackground = 2;
    static constexpr int kCycles = 100;
    static constexpr int32_t kInitialBiasRadius = 2048;  // radius 32 << 6
    static constexpr int kRadiusBiasShift = 6;
    static constexpr int32_t kRadiusDecrement = 30;
    static constexpr int32_t kInitialAlpha = 1024;
    static constexpr double kGamma = 1024.0;
    static constexpr double kBeta = 1.0 / 1024;
    static constexpr double kBetaGamma = kBeta * kGamma;

    double m_plane[3][kNetSize] = {};  // neuron i's components 0..2 at [c][i]
    int32_t m_colourMap[kNetSize][4] = {};
    int32_t m_greenIndex[kNetSize] = {};
    double m_bias[kNetSize] = {};
    double m_frequency[kNetSize] = {};
    std::vector<uint32_t> m_pixels;
    int32_t m_sampleFactor = 1;
};
