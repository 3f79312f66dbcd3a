/*
 * Generates sound samples from a wave shape, a pitch and an envelope, and wraps them as a WAV. A
 * sound without notes is one sweep from one frequency to another; otherwise each note fills one
 * beat. SynthWav takes its samples from SynthSamples and puts a 44-byte header before them.
 */
#include "tools/datawin/DataWin_Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace datawin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The phase counts in cycles, and results lie in -1 to 1. An unknown kind gives the square wave.
double Wave(const std::string& kind, double phase, uint32_t& noise)
{
    const double t = phase - std::floor(phase);
    if (kind == "sine") return std::sin(2 * kPi * t);
    if (kind == "triangle") return 4 * std::fabs(t - 0.5) - 1;
    if (kind == "saw") return 2 * t - 1;
    if (kind == "noise") {
        // The state wraps at 32 bits; its top 24 bits scale to -1 up to just below 1, whatever the
        // phase.
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 23) - 1.0;
    }
    return t < 0.5 ? 1 : -1;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

std::vector<int16_t> SynthSamples(const SynthSound& s, int rate)
{
    std::vector<int16_t> samples;
    uint32_t noise = 12345;
    if (s.notes.empty()) {
        const size_t n = size_t(std::max(1, s.milliseconds)) * size_t(rate) / 1000;
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            const double k = double(i) / double(n);
            // Equal time steps give equal pitch ratios: 440 to 880 passes 622 Hz halfway. Both
            // ends must be above 0.
            const double f = s.from * std::pow(s.to / s.from, k);
            // Summing the steps keeps the wave continuous while the pitch moves.
            phase += f / rate;
            // A short attack and a fading tail, so no effect clicks.
            const double env = std::min(1.0, double(i) / (rate * 0.005)) * (1 - k) * (1 - k);
            samples.push_back(int16_t(32767 * s.volume * env * Wave(s.wave, phase, noise)));
        }
    } else {
        const size_t beat = size_t(s.beatMilliseconds) * size_t(rate) / 1000;
        for (const std::string& note : s.notes) {
            double phase = 0;
            const bool rest = note == "-";
            // Twelve semitones double the pitch: root 220 with note 12 gives 440.
            const double f = rest ? 0 : s.root * std::pow(2.0, std::atof(note.c_str()) / 12.0);
            for (size_t i = 0; i < beat; ++i) {
                phase += f / rate;
                const double k = double(i) / double(beat);
                // A 4 ms rise, a decay towards 5 percent, and a linear fall over the last fortieth
                // of the beat, so each note starts and ends near silence.
                const double env = rest ? 0 : std::min(1.0, double(i) / (rate * 0.004)) * std::exp(-3.0 * k) *
                                                  std::min(1.0, (1 - k) * 40);
                samples.push_back(int16_t(32767 * s.volume * env * Wave(s.wave, phase, noise)));
            }
        }
    }
    return samples;
}

std::vector<uint8_t> SynthWav(const SynthSound& s, int rate)
{
    const std::vector<int16_t> samples = SynthSamples(s, rate);
    std::vector<uint8_t> out;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The size leaves out the first 8 of the 44 header bytes.
    PutU32(out, 36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, 1);
    PutU32(out, uint32_t(rate));
    PutU32(out, uint32_t(rate) * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutU32(out, bytes);
    for (int16_t v : samples)
        PutU16(out, uint16_t(v));
    return out;
}

}  // namespace datawin
