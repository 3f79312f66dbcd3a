// The mixer benchmark's peer: the same voices mixed by the system's audio
// library through its loopback device. Kept in a file of its own because that
// library's headers and the engine's mixer header use the same names.
#pragma once

#include <cstdint>
#include <vector>

struct PeerVoice
{
    const int16_t* samples;  // mono, 16-bit
    int frames;
    int frequency;  // Hz
    float x, y, z;  // position
};

// Mixes `blocks` blocks of `blockFrames` stereo 16-bit frames at `frequency`
// from the looping voices; returns the thread CPU seconds the mixing took, or
// -1 when the library has no loopback device. `checksum` receives a sum of the
// output so the work cannot be skipped.
double OpenAlPeer_Mix(const std::vector<PeerVoice>& voices, int frequency, int blocks, int blockFrames,
                      int64_t& checksum);
