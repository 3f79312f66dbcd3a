#include "Function/NeuQuant.h"

#include "Code/Code_Error.h"

#include "host/os/System.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

NeuQuant::NeuQuant(int32_t sampleFactor) : m_sampleFactor(sampleFactor)
{
    if (sampleFactor < 1 || sampleFactor > 30) {
        Error_Runtime("Sample must be 1..30");
        m_sampleFactor = std::clamp(sampleFactor, 1, 30);
    }
}

void NeuQuant::SetPixels(const uint32_t* pixels, int32_t width, int32_t height)
{
    const int64_t count = width > 0 && height > 0 ? int64_t(width) * int64_t(height) : 0;
    if (count < kMinPixels) Error_Runtime("Gif too small");
    m_pixels.assign(pixels, pixels + count);
    SetUpArrays();
}

void NeuQuant::Init()
{
    Learn();
    Fix();
    BuildGreenIndex();
}

void NeuQuant::SetUpArrays()
{
    for (int c = 0; c < 3; ++c) {
        m_plane[c][0] = 0.0;
        m_plane[c][1] = 255.0;
        m_plane[c][kBackground] = 0.0;  // the first learning step sets it
        for (int i = kSpecials; i < kNetSize; ++i)
            m_plane[c][i] = double(i - kSpecials) * 255.0 / double(kNetSize - kSpecials);
    }
    for (int i = 0; i < kNetSize; ++i) {
        m_frequency[i] = 1.0 / kNetSize;
        m_bias[i] = 0.0;
    }
}

void NeuQuant::Move(int32_t neuron, double weight, double c0, double c1, double c2)
{
    m_plane[0][neuron] -= (m_plane[0][neuron] - c0) * weight;
    m_plane[1][neuron] -= (m_plane[1][neuron] - c1) * weight;
    m_plane[2][neuron] -= (m_plane[2][neuron] - c2) * weight;
}

void NeuQuant::Learn()
{
    const int64_t n = int64_t(m_pixels.size());
    if (n == 0) return;
    const int64_t samples = n / m_sampleFactor;
    // Under a hundred samples the decay still happens, after every sample.
    const int64_t delta = std::max<int64_t>(1, samples / kCycles);
    int32_t alpha = kInitialAlpha;
    int32_t biasRadius = kInitialBiasRadius;
    int32_t rad = biasRadius >> kRadiusBiasShift;
    if (rad <= 1) rad = 0;
    const int32_t alphaDecrement = 30 + (m_sampleFactor - 1) / 3;

    int64_t step = 503;
    if (n % 499 != 0)
        step = 499;
    else if (n % 491 != 0)
        step = 491;
    else if (n % 487 != 0)
        step = 487;

    int64_t p = 0;
    for (int64_t i = 0; i < samples; ++i) {
        const uint32_t word = m_pixels[size_t(p)];
        const double c0 = double((word >> 16) & 0xFF);
        const double c1 = double((word >> 8) & 0xFF);
        const double c2 = double(word & 0xFF);
        if (i == 0) {
            m_plane[0][kBackground] = c0;
            m_plane[1][kBackground] = c1;
            m_plane[2][kBackground] = c2;
        }
        int32_t j = -1;
        for (int32_t s = 0; s < kSpecials && j < 0; ++s) {
            if (m_plane[0][s] == c0 && m_plane[1][s] == c1 && m_plane[2][s] == c2) j = s;
        }
        if (j < 0) j = Contest(c0, c1, c2);
        if (j >= kSpecials) {
            const double a = double(alpha) / double(kInitialAlpha);
            Move(j, a, c0, c1, c2);
            if (rad > 0) AlterNeighbours(a, rad, j, c0, c1, c2);
        }
        p = (p + step) % n;
        if ((i + 1) % delta == 0) {
            biasRadius -= biasRadius / kRadiusDecrement;
            rad = biasRadius >> kRadiusBiasShift;
            if (rad <= 1) rad = 0;
            alpha -= alpha / alphaDecrement;
        }
    }
}

// Machines with AVX2 run the passes four neurons at a time; the arithmetic
// (no fused multiply-add) and so the result are the same on every machine.
// The choice is made here rather than by the loader (a function built for
// several targets has the loader run the compiler's whole processor probe at
// every start, for a pass only a GIF recording uses).
int32_t NeuQuant::Contest(double c0, double c1, double c2)
{
    return host::Os_CpuHasAvx2() ? ContestWide(c0, c1, c2) : ContestPlain(c0, c1, c2);
}

[[gnu::always_inline]] inline int32_t NeuQuant::ContestBody(double c0, double c1, double c2)
{
    // Passes over the trainable neurons (distances; the two winners; the
    // frequency and bias decay), each simple enough for the compiler to run
    // several neurons at once, with the same arithmetic per neuron as one pass.
    constexpr int kLanes = 4;
    constexpr int kPadded = kSpecials + (kNetSize - kSpecials + kLanes - 1) / kLanes * kLanes;
    double distance[kPadded], biased[kPadded];
    for (int32_t i = kSpecials; i < kNetSize; ++i) {
        distance[i] = std::fabs(m_plane[0][i] - c0) + std::fabs(m_plane[1][i] - c1) + std::fabs(m_plane[2][i] - c2);
        biased[i] = distance[i] - m_bias[i];
    }
    for (int32_t i = kNetSize; i < kPadded; ++i)
        distance[i] = biased[i] = HUGE_VAL;  // never below the start value

    // The first smallest of each kind, searched in four interleaved lanes (each
    // keeps its first smallest) and then merged by value and position: the
    // same neurons as one pass in order, without one long chain of compares.
    double laneDistance[kLanes], laneBiased[kLanes];
    int32_t laneBest[kLanes], laneBestBiased[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        laneDistance[l] = laneBiased[l] = FLT_MAX;
        laneBest[l] = laneBestBiased[l] = -1;
    }
    for (int32_t i = kSpecials; i < kPadded; i += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            const int32_t n = i + l;
            const bool closer = distance[n] < laneDistance[l];
            laneBest[l] = closer ? n : laneBest[l];
            laneDistance[l] = closer ? distance[n] : laneDistance[l];
            const bool closerBiased = biased[n] < laneBiased[l];
            laneBestBiased[l] = closerBiased ? n : laneBestBiased[l];
            laneBiased[l] = closerBiased ? biased[n] : laneBiased[l];
        }
    }
    double bestDistance = FLT_MAX;
    double bestBiasedDistance = FLT_MAX;
    int32_t best = -1;
    int32_t bestBiased = -1;
    for (int l = 0; l < kLanes; ++l) {
        if (laneBest[l] >= 0 &&
            (laneDistance[l] < bestDistance || (laneDistance[l] == bestDistance && laneBest[l] < best))) {
            bestDistance = laneDistance[l];
            best = laneBest[l];
        }
        if (laneBestBiased[l] >= 0 && (laneBiased[l] < bestBiasedDistance ||
                                       (laneBiased[l] == bestBiasedDistance && laneBestBiased[l] < bestBiased))) {
            bestBiasedDistance = laneBiased[l];
            bestBiased = laneBestBiased[l];
        }
    }

    for (int32_t i = kSpecials; i < kNetSize; ++i) {
        m_frequency[i] -= kBeta * m_frequency[i];
        m_bias[i] += kBetaGamma * m_frequency[i];
    }
    if (best >= 0) {
        m_frequency[best] += kBeta;
        m_bias[best] -= kBetaGamma;
    }
    return bestBiased;
}

int32_t NeuQuant::ContestWide(double c0, double c1, double c2) { return ContestBody(c0, c1, c2); }

int32_t NeuQuant::ContestPlain(double c0, double c1, double c2) { return ContestBody(c0, c1, c2); }

void NeuQuant::AlterNeighbours(double a, int32_t rad, int32_t i, double c0, double c1, double c2)
{
    const int32_t lo = std::max(i - rad, 2);
    const int32_t hi = std::min(i + rad, kNetSize);
    int32_t j = i + 1;
    int32_t k = i - 1;
    int32_t q = 0;
    const double radSquared = double(rad) * double(rad);
    while (j < hi || k > lo) {
        const double w = a * (radSquared - double(q) * double(q)) / radSquared;
        ++q;
        if (j < hi) Move(j++, w, c0, c1, c2);
        if (k > lo) Move(k--, w, c0, c1, c2);
    }
}

void NeuQuant::Fix()
{
    for (int i = 0; i < kNetSize; ++i) {
        for (int c = 0; c < 3; ++c)
            m_colourMap[i][c] = std::clamp(int32_t(m_plane[c][i] + 0.5), 0, 255);
        m_colourMap[i][3] = i;
    }
}

// Sorts the colour map by component 1 and records, for every value of that
// component, where a search for it starts.
void NeuQuant::BuildGreenIndex()
{
    int32_t previous = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < kNetSize; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < kNetSize; ++j) {
            if (m_colourMap[j][1] < m_colourMap[smallest][1]) smallest = j;
        }
        if (smallest != i) {
            for (int c = 0; c < 4; ++c)
                std::swap(m_colourMap[i][c], m_colourMap[smallest][c]);
        }
        const int32_t v = m_colourMap[i][1];
        if (v != previous) {
            m_greenIndex[previous] = (start + i) >> 1;
            for (int32_t x = previous + 1; x < v; ++x)
                m_greenIndex[x] = i;
            previous = v;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + kNetSize - 1) >> 1;
    for (int32_t x = previous + 1; x < kNetSize; ++x)
        m_greenIndex[x] = kNetSize - 1;
}

int32_t NeuQuant::Map(int32_t c0, int32_t c1, int32_t c2) const
{
    int32_t bestDistance = 1000;
    int32_t best = -1;
    int32_t i = m_greenIndex[std::clamp(c1, 0, 255)];
    int32_t j = i - 1;
    while (i < kNetSize || j >= 0) {
        if (i < kNetSize) {
            const int32_t* e = m_colourMap[i];
            int32_t d = e[1] - c1;
            if (d >= bestDistance) {
                i = kNetSize;
            } else {
                d = std::abs(d) + std::abs(e[0] - c0);
                if (d < bestDistance) {
                    d += std::abs(e[2] - c2);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                ++i;
            }
        }
        if (j >= 0) {
            const int32_t* e = m_colourMap[j];
            int32_t d = c1 - e[1];
            if (d >= bestDistance) {
                j = -1;
            } else {
                d = std::abs(d) + std::abs(e[0] - c0);
                if (d < bestDistance) {
                    d += std::abs(e[2] - c2);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = j;
                    }
                }
                --j;
            }
        }
    }
    return best;
}

void NeuQuant::MapPixels(const uint32_t* words, size_t count, uint8_t* out) const
{
    // A direct-mapped memo of colours seen: the tag is the 24-bit colour, an
    // empty slot's tag has the top byte set.
    constexpr int kBits = 15;
    std::vector<uint32_t> tags(size_t(1) << kBits, 0xFF000000u);
    std::vector<uint8_t> found(size_t(1) << kBits);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t colour = words[i] & 0x00FFFFFFu;
        const size_t slot = size_t((colour * 2654435761u) >> (32 - kBits));
        if (tags[slot] != colour) {
            tags[slot] = colour;
            found[slot] = uint8_t(Map(int32_t(colour >> 16), int32_t((colour >> 8) & 0xFF), int32_t(colour & 0xFF)));
        }
        out[i] = found[slot];
    }
}
