// The audio output stand-in: one playback stream that pulls blocks of mixed
// samples from the engine's mixer.
//
// Three implementations sit behind IAudioOutput: an SDL2 one (PipeWire,
// PulseAudio or ALSA through SDL), a null one that runs at 48 kHz on a timer
// and throws the samples away (so sources still advance and stop when there
// is no sound card), and a memory one for tests, which mixes a block only when
// the test asks and keeps what was mixed. The stream asks only for 16-bit or
// float samples in 1, 2, 4, 6 or 8 channels; SDL converts to whatever the
// hardware takes.
//
//   host::MemoryAudio memory;          // a test's output: 48 kHz stereo S16
//   host::Audio_InstallOutput(&memory); // the next opened output is this one
//   ... alutInit ...
//   memory.Pump(256);                   // mixes 256 frames now, on this thread
//   memory.Samples16();                 // everything mixed so far
//   host::Audio_InstallOutput(nullptr);
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class MemoryOutput;

enum class AudioSampleType : uint8_t
{
    S16,  // signed 16-bit, native byte order
    F32,  // 32-bit float, -1..1
};

struct AudioSpec
{
    int frequency = 48000;  // Hz
    int channels = 2;       // 1, 2, 4, 6 or 8
    AudioSampleType type = AudioSampleType::S16;
    int blockFrames = 1600;  // frames per block of the null output's timer
};

// What the stream calls. fill runs on the stream's own thread (or the
// caller's, for the memory output) and must write frames x channels samples.
// failed is called once, from the stream's thread, when the output stops
// working; the stream has then already switched to the null output's timer,
// so fill keeps being called.
struct AudioClient
{
    void (*fill)(void* user, void* out, int frames) = nullptr;
    void (*failed)(void* user, const char* reason) = nullptr;
    void* user = nullptr;
};

class IAudioOutput
{
public:
    virtual ~IAudioOutput() = default;

    virtual bool IsNull() const = 0;
    // Opens the stream for `wanted` (the frequency and channel count are hints
    // that the backend may replace by the hardware's); `obtained` is what the
    // fill callback must write. False, with a reason, when it cannot open.
    virtual bool Open(const AudioSpec& wanted, AudioSpec& obtained, std::string& error) = 0;
    // Starts pulling blocks. False when the stream cannot start.
    virtual bool Start(const AudioClient& client) = 0;
    // The same for a stream that has nothing to play yet: an output that costs
    // a thread of its own while it runs (the silent one) may hold it back
    // until Demand. Others start at once.
    virtual bool StartWhenDemanded(const AudioClient& client) { return Start(client); }
    // Something is about to be played: a stream held back starts now.
    virtual void Demand() {}
    // After Stop returns no fill call is running or will run.
    virtual void Stop() = 0;
    virtual void Close() = 0;
};

// The output the next opened device uses: the installed memory output, else
// the selected backend (SDL2 unless the null output was chosen); null when SDL
// audio cannot start.
std::unique_ptr<IAudioOutput> Audio_MakeOutput();
// The silent output at 48 kHz stereo (blocks of spec.blockFrames on a timer).
std::unique_ptr<IAudioOutput> Audio_MakeNullOutput();
// Chooses the backend of Audio_MakeOutput: null when forceNull is set
// ("-noaudio", tests), SDL2 otherwise (an SDL2 output that cannot open falls
// back to null in the mixer).
void Audio_Select(bool forceNull);
bool Audio_NullSelected();
// Whether the output Audio_MakeOutput gives now opens at once (the null and
// memory outputs) or may keep its caller waiting on a sound server or the
// hardware (SDL2: tens of milliseconds, far more when no device answers).
bool Audio_OutputOpensAtOnce();
// Frees what the backend keeps for the calling thread (SDL's error text); a
// thread of the caller's own that opened an output calls it before it ends.
void Audio_ThreadEnds();

// The silent output's pacing: with `base` the time (µs) up to which blocks
// were mixed, the number of whole blocks of `blockFrames` that are due at
// `now`; base moves on by exactly that many blocks.
int64_t Audio_NullBlocksDue(int64_t& base, int64_t now, int frequency, int blockFrames);

// A test's output: mixes only in Pump, on the caller's thread.
class MemoryAudio
{
public:
    explicit MemoryAudio(AudioSpec spec = AudioSpec{}) : m_spec(spec) {}

    // What Open reports as obtained (set before the device opens).
    void SetSpec(const AudioSpec& spec) { m_spec = spec; }
    const AudioSpec& Spec() const { return m_spec; }
    // Makes the next Open fail (the mixer then falls back to the null output).
    void FailOpen(bool fail) { m_failOpen = fail; }
    // Makes the output open the way a slow device does: it no longer opens at
    // once, and Open waits until ReleaseOpen.
    void HoldOpen();
    void ReleaseOpen();
    bool Held();
    // Reports the stream as broken now, as a lost device would: the mixer's
    // null fall-back starts.
    void Break(const char* reason);

    // Mixes `frames` frames now when the stream is started; returns false otherwise.
    bool Pump(int frames);
    // Everything pumped so far, and the last block alone.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<int16_t> Samples16() const;
    std::vector<float> SamplesF32() const;
    std::vector<uint8_t> LastBlock() const { return m_last; }
    void ClearCaptured()
    {
        m_bytes.clear();
        m_last.clear();
    }
    bool Started() const { return m_started; }
    bool Opened() const { return m_opened; }

private:
    friend class MemoryOutput;
    AudioSpec m_spec;
    bool m_failOpen = false;
    std::atomic<bool> m_opened{false};  // read by the test while the mixer opens the output
    std::atomic<bool> m_started{false};
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    bool m_held = false;
    AudioClient m_client;
    MemoryOutput* m_owner = nullptr;  // the opened stream over this memory
    std::vector<uint8_t> m_bytes;
    std::vector<uint8_t> m_last;
};

// Audio_MakeOutput gives outputs over `memory` until called with null.
void Audio_InstallOutput(MemoryAudio* memory);

}  // namespace host
