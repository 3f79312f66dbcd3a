// The engine's mixer against the system audio library's loopback device, in
// one run: 256 looping mono voices at 44.1 kHz, each at its own place around
// the listener (so each is resampled and panned), mixed to 48 kHz stereo
// 16-bit in blocks of 1024 frames, 8 s of sound a round, five rounds taking
// turns. Each side reports the share of one core it takes (thread CPU time /
// sound time, the least of its rounds, since the machine may be shared) and
// the engine's share is divided by the library's ("ratio"), which should stay
// at or below 1.
// Without the library (or its loopback device) the ratio is left out.
#include "Sound/Mixer_API.h"

#include "host/audio/Audio.h"
#include "host/clock/Clock.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>
#ifdef VELOCARA_HAVE_OPENAL
#include "peer/OpenAlPeer.h"
#endif

namespace {

constexpr int kVoices = 256;
constexpr int kSourceRate = 44100;
constexpr int kOutputRate = 48000;
constexpr int kBlockFrames = 1024;
constexpr int kSeconds = 8;
constexpr int kRounds = 5;
constexpr int kBlocks = kSeconds * kOutputRate / kBlockFrames;

struct Voice
{
    std::vector<int16_t> samples;
    float x, y, z;
};

std::vector<Voice> MakeVoices()
{
    std::vector<Voice> voices(kVoices);
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[size_t(i)];
        // A second of a tone, each voice its own pitch, somewhere on a circle.
        v.samples.resize(kSourceRate + i * 7);
        const double hz = 110.0 + 13.0 * i;
        for (size_t k = 0; k < v.samples.size(); ++k)
            v.samples[k] = int16_t(8000.0 * std::sin(2.0 * M_PI * hz * double(k) / kSourceRate));
        const double angle = 2.0 * M_PI * i / kVoices;
        v.x = float(3.0 * std::sin(angle));
        v.y = 0.0f;
        v.z = float(-3.0 * std::cos(angle));
    }
    return voices;
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double EngineMix(const std::vector<Voice>& voices, int64_t& checksum)
{
    using namespace mixer;
    host::MemoryAudio memory;
    host::Audio_InstallOutput(&memory);
    alutInit(nullptr, nullptr);
    std::vector<ALuint> buffers(voices.size()), sources(voices.size());
    alGenBuffers(ALsizei(voices.size()), buffers.data());
    alGenSources(ALsizei(voices.size()), sources.data());
    for (size_t i = 0; i < voices.size(); ++i) {
        const Voice& v = voices[i];
        alBufferData(buffers[i], AL_FORMAT_MONO16, v.samples.data(), ALsizei(v.samples.size() * 2), kSourceRate);
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i]));
        alSourcei(sources[i], AL_LOOPING, 1);
        alSource3f(sources[i], AL_POSITION, v.x, v.y, v.z);
        alSourcef(sources[i], AL_GAIN, 1.0f / 16.0f);
        alSourcePlay(sources[i]);
    }
    checksum = 0;
    const double start = ThreadSeconds();
    for (int b = 0; b < kBlocks; ++b) {
        memory.Pump(kBlockFrames);
        checksum += memory.LastBlock()[size_t(b % kBlockFrames) * 4];
        memory.ClearCaptured();
    }
    const double seconds = ThreadSeconds() - start;
    alutExit();
    host::Audio_InstallOutput(nullptr);
    return seconds;
}

void BM_Mix256Voices(benchmark::State& state)
{
    const std::vector<Voice> voices = MakeVoices();
    double engine = 1e9, peer = 1e9;
    int64_t sumEngine = 0, sumPeer = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            engine = std::min(engine, EngineMix(voices, sumEngine));
#ifdef VELOCARA_HAVE_OPENAL
            std::vector<PeerVoice> peerVoices;
            for (const Voice& v : voices)
                peerVoices.push_back({v.samples.data(), int(v.samples.size()), kSourceRate, v.x, v.y, v.z});
            const double p = OpenAlPeer_Mix(peerVoices, kOutputRate, kBlocks, kBlockFrames, sumPeer);
            peer = p < 0.0 ? -1.0 : std::min(peer, p);
#else
            peer = -1.0;
#endif
        }
    }
    const double sound = double(kBlocks) * kBlockFrames / kOutputRate;
    state.counters["core_share_engine"] = engine / sound;
    benchmark::DoNotOptimize(sumEngine);
    benchmark::DoNotOptimize(sumPeer);
    if (peer > 0.0) {
        state.counters["core_share_peer"] = peer / sound;
        state.counters["ratio"] = engine / peer;
        std::printf("mixer: engine %.4f of a core, peer %.4f, ratio %.3f\n", engine / sound, peer / sound,
                    engine / peer);
    } else {
        std::printf("mixer: engine %.4f of a core; no loopback peer to compare with\n", engine / sound);
    }
}

BENCHMARK(BM_Mix256Voices)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
