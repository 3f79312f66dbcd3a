// Short synthesised sounds for generated game data: effects that sweep a tone
// or a noise burst, and looping music layers played from a note pattern. The
// result is a WAV image (16-bit mono PCM).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

struct SynthSound
{
    std::string wave = "square";  // square, sine, triangle, saw, noise
    double from = 440, to = 440;  // frequency sweep in Hz (effects)
    int milliseconds = 150;
    double volume = 0.5;
    // Music: semitone offsets from the root played in turn, one per beat
    // ("-" rests); empty for an effect. The loop lasts the whole pattern.
    std::vector<std::string> notes;
    double root = 220;
    int beatMilliseconds = 250;
};

// The samples (16-bit mono), and the same wrapped in a WAV image.
std::vector<int16_t> SynthSamples(const SynthSound& sound, int rate = 22050);
std::vector<uint8_t> SynthWav(const SynthSound& sound, int rate = 22050);

}  // namespace datawin
