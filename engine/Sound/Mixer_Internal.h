// The mixer's records (contexts, sources, buffers, the device base) and the
// block mix, shared by the engine/Sound/Mixer_*.cpp files and their tests.
#pragma once

#include "Platform/Mutex.h"
#include "Sound/Mixer_API.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {
class IAudioOutput;
}

namespace mixer {

struct MixBuffer;

// The nine speaker slots of the panning tables.
enum SpeakerId : int32_t
{
    kFrontLeft = 0,
    kFrontRight = 1,
    kFrontCentre = 2,
    kLFE = 3,
    kBackLeft = 4,
    kBackRight = 5,
    kBackCentre = 6,
    kSideLeft = 7,
    kSideRight = 8,
};

constexpr int kSpeakerSlots = 9;
constexpr int kPanPositions = 512;

// The speaker layouts a device can have; each has its own panning table.
enum PanLayout : int32_t
{
    kPanMono,
    kPanStereo,
    kPanQuad,
    kPan51,
    kPan61,
    kPan71,
};
constexpr int kPanLayouts = 6;

// Per pan position, the gain of each speaker slot.
using PanningTable = float[kPanPositions][kSpeakerSlots];
constexpr uint32_t kFractionOne = 16384;  // one frame in a position's 14-bit fraction
constexpr uint32_t kFractionMask = kFractionOne - 1;

struct MixSource
{
    MixSource* next = nullptr;  // live list; the free list uses next alone
    MixSource* prev = nullptr;
    MixBuffer* queueHead = nullptr;
    MixBuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint32_t listenerMask = 1;
    uint32_t name = 0;
    ALenum state = AL_INITIAL;
    bool firstMix = false;
    bool nonSpatial = false;
    float currentGains[kSpeakerSlots] = {};  // per output channel, the last block's
    float currentPitch = 1.0f;
    int64_t playTime = 0;         // µs, the audio tick's time at alSourcePlay
    int32_t lateStartFrames = 0;  // frames mixed in a late-started block
    float pitch = 1.0f;
    float appliedGain = 1.0f;  // the gain of the last mixed block
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;  // degrees
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = FLT_MAX;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t framePos = 0;  // frames into the current buffer
    uint32_t fraction = 0;  // 14-bit fraction of a frame
    float dopplerFactor = 1.0f;
    MixBuffer* current = nullptr;
    ALenum sourceType = AL_UNDETERMINED;
    float stepFactor = 1.0f;  // the pitch factor the resampling step uses
    void (*processedHook)(void*) = nullptr;  // alSourceProcessedHook
    void* processedUser = nullptr;
};

struct MixBuffer
{
    MixBuffer* next = nullptr;  // buffer list
    MixBuffer* prev = nullptr;
    MixBuffer* queueNext = nullptr;  // the one queue the buffer is in
    MixBuffer* queuePrev = nullptr;
    MixSource* queuedOn = nullptr;  // the source whose queue holds it
    const uint8_t* data = nullptr;
    int32_t size = 0;  // bytes
    ALenum format = 0;
    int32_t frequency = 0;  // Hz
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    int32_t frameSize = 0;
    uint32_t loopStart = 0;  // frames
    uint32_t length = 0;     // frames
    uint32_t flags = 0;      // kBufferOwnsData
    uint32_t name = 0;
    std::string label = "test";
};

constexpr uint32_t kBufferOwnsData = 1;

struct ALCdevice_struct
{
    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void OpenPlayback(const char* deviceName) { (void)deviceName; }
    virtual void ClosePlayback() {}
    virtual void ResetPlayback() {}
    virtual void StartPlayback() {}
    // A source is about to play (called with its context locked).
    virtual void OutputWanted() {}
    virtual void StopPlayback() {}
    virtual void OpenCapture(int32_t frequency, int32_t bufferSize)
    {
        (void)frequency;
        (void)bufferSize;
    }
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void CaptureSamples(void* destination, int32_t count)
    {
        (void)destination;
        (void)count;
    }
    virtual int32_t AvailableSamples() { return 0; }
    // Whether this is the silent device (no output opened).
    virtual bool IsSilent() const { return false; }

    int32_t errorCode = 0;
    ALenum format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;  // frames per block of the silent device
    uint32_t mask = 1;
    int32_t channels = 2;
    int32_t speakerMap[kSpeakerSlots] = {};
    PanLayout panLayout = kPanStereo;  // set with the speakers
};

struct ALCcontext_struct
{
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    float listenerPosition[3] = {};
    float listenerVelocity[3] = {};
    float listenerUp[3] = {0.0f, 1.0f, 0.0f};
    float listenerAt[3] = {0.0f, 0.0f, -1.0f};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t playMask = 1;
    Mutex lock{"ALC"};
    MixSource* sourceHead = nullptr;  // live sources, creation order
    MixSource* sourceTail = nullptr;
    MixSource* freeSources = nullptr;  // most recently deleted first
    // Every source the context made, in the blocks alGenSources made them in:
    // a deleted source stays in its block, on the free list, until the context goes.
    std::vector<std::unique_ptr<MixSource[]>> sourceBlocks;
    uint32_t nextSourceName = 1;
    MixBuffer* bufferHead = nullptr;
    MixBuffer* bufferTail = nullptr;
    uint32_t nextBufferName = 1;
    ALCdevice* device = nullptr;
};

// The thread's error word: a failure overwrites an earlier one.
void Mixer_SetError(ALenum error);
ALCcontext* Mixer_CurrentContext();
// Held by a mixing thread from before it reads the current context until it is
// done with it, so a context that stops being current is freed only after.
struct MixerEntry
{
    MixerEntry();
    ~MixerEntry();
    MixerEntry(const MixerEntry&) = delete;
    MixerEntry& operator=(const MixerEntry&) = delete;
};
MixSource* Mixer_FindSource(ALCcontext* context, ALuint name);
MixBuffer* Mixer_FindBuffer(ALCcontext* context, ALuint name);
// Channels and bytes per sample of a format; 0 and 0 for formats not known.
void Mixer_FormatInfo(ALenum format, int32_t& channels, int32_t& bytesPerSample);
// The device format for an output of `channels` channels of 16-bit or float samples.
ALenum Mixer_OutputFormat(int channels, bool isFloat);

// ---------------------------------------------------------------------------
// The block mix.

// The channel count, speaker map and panning layout for the device's format.
void ALu_SetupSpeakers(ALCdevice* device);
// The panning table of the device's layout (built once per process).
const PanningTable& ALu_Panning(const ALCdevice* device);
// Builds a layout's panning table afresh.
void ALu_BuildPanning(PanLayout layout, PanningTable& table);
float ALu_PanAngle(int position);
// Mixes a block of the sources into output. Unheard (a silent device, whose
// blocks are thrown away) it writes silence and does only the bookkeeping that
// moves the sources on: every source's state after the block is what a heard
// block leaves.
void ALu_MixBlock(ALCdevice* device, void* output, int frames, bool heard = true);
void ALu_AdvanceSources(ALCdevice* device, int frames);
// out[0..8]: the gain of each output channel, out[9]: the pitch factor.
void ALu_SourceParams(const MixSource* source, const ALCcontext* context, const ALCdevice* device, float gain,
                      float out[10]);
void ALu_ApplyGains(int sourceChannels, const float* scratch, int deviceChannels, float* destination,
                    const float* current, const float* target, int rampLength, int firstFrame, int count);
float ALu_StereoChannelGain(int deviceChannels, int sourceChannel, int outputChannel);
// The resampling step of a source over buffer b on the device (14-bit fixed point).
uint32_t ALu_Step(const MixSource* source, const MixBuffer* b, const ALCdevice* device);

using Resampler = int (*)(float* scratch, int frames, const MixBuffer* b, const MixSource* source,
                          const ALCdevice* device);
int ALu_MixMono8(float* scratch, int frames, const MixBuffer* b, const MixSource* source, const ALCdevice* device);
int ALu_MixMono16(float* scratch, int frames, const MixBuffer* b, const MixSource* source, const ALCdevice* device);
int ALu_MixMonoFloat(float* scratch, int frames, const MixBuffer* b, const MixSource* source, const ALCdevice* device);
int ALu_MixStereo8(float* scratch, int frames, const MixBuffer* b, const MixSource* source, const ALCdevice* device);
int ALu_MixStereo16(float* scratch, int frames, const MixBuffer* b, const MixSource* source, const ALCdevice* device);
int ALu_MixStereoFloat(float* scratch, int frames, const MixBuffer* b, const MixSource* source,
                       const ALCdevice* device);
// The resampler for a buffer's channel count and sample width, or null.
Resampler ALu_ResamplerFor(int channels, int bytesPerSample);

// ---------------------------------------------------------------------------
// Output devices.

// Plays through host/audio's output; `silent` makes it the silent device.
ALCdevice* Mixer_MakeOutputDevice(bool silent);

}  // namespace mixer
