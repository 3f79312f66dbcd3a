// The benchmark peer over the system audio library's loopback device.
#include "peer/OpenAlPeer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <cstring>
#include <ctime>

namespace {

// Counts processor time of the calling thread only, so time spent waiting or given to other
// processes is left out.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

// Returns the processor seconds spent rendering all blocks, or -1.0 when the loopback extension,
// device or context cannot be had; the checksum is then 0.
double OpenAlPeer_Mix(const std::vector<PeerVoice>& voices, int frequency, int blocks, int blockFrames,
                      int64_t& checksum)
{
    checksum = 0;
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return -1.0;
    // Extension functions are fetched at run time. A loopback device plays nothing by itself and
    // mixes only when asked to render.
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !render) return -1.0;
    ALCdevice* device = openLoopback(nullptr);
    if (!device) return -1.0;
    // Stereo 16-bit output matches the int16_t buffer rendered into below. The mono source count
    // asks for room for every voice, and the list ends with 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 frequency,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 ALCint(voices.size()),
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return -1.0;
    }
    // The al calls that follow act on the current context, so this has to come first.
    alcMakeContextCurrent(context);

    // Linear interpolation, as the engine's mixer does, when the library lets
    // a source choose.
    ALint linear = -1;
    if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
        auto name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
        const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; name && i < count; ++i)
            if (std::strstr(name(AL_RESAMPLER_NAME_SOFT, i), "Linear")) linear = i;
    }

    std::vector<ALuint> buffers(voices.size()), sources(voices.size());
    alGenBuffers(ALsizei(voices.size()), buffers.data());
    alGenSources(ALsizei(voices.size()), sources.data());
    for (size_t i = 0; i < voices.size(); ++i) {
        const PeerVoice& v = voices[i];
        // The size is in bytes: mono 16-bit takes two per frame, so 100 frames are 200 bytes.
        alBufferData(buffers[i], AL_FORMAT_MONO16, v.samples, ALsizei(v.frames * 2), v.frequency);
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i]));
        // Looping keeps every voice sounding however many blocks are rendered.
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSource3f(sources[i], AL_POSITION, v.x, v.y, v.z);
        // At this gain sixteen full-scale voices add up to 1.0 before any distance effect.
        alSourcef(sources[i], AL_GAIN, 1.0f / 16.0f);
        if (linear >= 0) alSourcei(sources[i], AL_SOURCE_RESAMPLER_SOFT, linear);
    }
    alSourcePlayv(ALsizei(sources.size()), sources.data());

    std::vector<int16_t> out(size_t(blockFrames) * 2);
    const double start = ThreadSeconds();
    for (int b = 0; b < blocks; ++b) {
        render(device, out.data(), blockFrames);
        // Adds one left sample per block, moving a frame further each time: with blockFrames = 4,
        // block 5 reads frame 1, at index 2.
        checksum += out[size_t(b % blockFrames) * 2];
    }
    const double seconds = ThreadSeconds() - start;

    alSourceStopv(ALsizei(sources.size()), sources.data());
    // Sources go before buffers, because a buffer still attached to a source cannot be deleted.
    // The context is likewise released before it is destroyed, and the device is closed last.
    alDeleteSources(ALsizei(sources.size()), sources.data());
    alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return seconds;
}
