// Audio output through SDL2 (PipeWire, PulseAudio or ALSA, whichever SDL
// finds). The stream is asked for 16-bit or float samples in 1, 2, 4, 6 or 8
// channels at the hardware's rate, and SDL converts to what the hardware
// takes, so the mixer never writes a sample type the stream does not expect.
// A watchdog notices a lost device (SDL stops the stream, or the callback
// stops coming) and moves the mixing onto the null output's timer.
#include "host/audio/AudioBackends.h"
#include "host/clock/Clock.h"
#include "host/sdl/Sdl.h"

#include <condition_variable>
#include <mutex>

namespace host {

namespace {

// The channel counts the mixer has speaker layouts for.
int SupportedChannels(int channels)
{
    if (channels <= 1) return 1;
    if (channels <= 3) return 2;
    if (channels <= 5) return 4;
    if (channels <= 7) return 6;
    return 8;
}

class SdlAudio final : public IAudioOutput
{
public:
    ~SdlAudio() override
    {
        Close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool IsNull() const override { return false; }

    bool Open(const AudioSpec& wanted, AudioSpec& obtained, std::string& error) override
    {
        Close();
        SDL_AudioSpec hardware = {};
        int frequency = wanted.frequency;
        int channels = wanted.channels;
        if (SDL_GetDefaultAudioInfo(nullptr, &hardware, 0) == 0) {
            if (hardware.freq > 0) frequency = hardware.freq;
            if (hardware.channels > 0) channels = hardware.channels;
        }
        SDL_AudioSpec want = {};
        want.freq = frequency > 0 ? frequency : 48000;
        want.format = wanted.type == AudioSampleType::F32 ? AUDIO_F32SYS : AUDIO_S16SYS;
        want.channels = Uint8(SupportedChannels(channels));
        want.samples = 1024;
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        SDL_AudioSpec have = {};
        // No changes allowed: SDL converts whatever the hardware needs.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            error = SDL_GetError();
            return false;
        }
        m_spec.frequency = want.freq;
        m_spec.channels = want.channels;
        m_spec.type = wanted.type;
        m_spec.blockFrames = have.samples > 0 ? have.samples : 1024;
        obtained = m_spec;
        return true;
    }

    bool Start(const AudioClient& client) override
    {
        if (m_device == 0 || !client.fill) return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_client = client;
            m_lastCallback = Clock_Real().Now();
            m_stopWatch = false;
        }
        SDL_PauseAudioDevice(m_device, 0);
        m_watchdog = std::thread([this] { Watch(); });
        return true;
    }

    void Stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopWatch = true;
        }
        m_wake.notify_all();
        if (m_watchdog.joinable()) m_watchdog.join();
        m_pump.Stop();
        if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
    }

    void Close() override
    {
        Stop();
        if (m_device != 0) SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

private:
    static void Callback(void* user, Uint8* stream, int length)
    {
        auto* self = static_cast<SdlAudio*>(user);
        const int frameBytes = self->m_spec.channels * (self->m_spec.type == AudioSampleType::F32 ? 4 : 2);
        self->m_lastCallback.store(Clock_Real().Now());
        if (self->m_broken.load() || frameBytes <= 0) {
            SDL_memset(stream, 0, size_t(length));
            return;
        }
        self->m_client.fill(self->m_client.user, stream, length / frameBytes);
    }

    // Checks the stream every 100 ms; a stopped stream, or no callback for
    // 2 s, counts as a lost device.
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopWatch) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
            if (m_stopWatch) break;
            const bool stopped = SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
            const bool silent = Clock_Real().Now() - m_lastCallback.load() > 2000000;
            if (!stopped && !silent) continue;
            // Hold SDL's callback off while the timer takes over.
            SDL_LockAudioDevice(m_device);
            m_broken = true;
            SDL_UnlockAudioDevice(m_device);
            AudioSpec spec = m_spec;
            spec.blockFrames = 1600;
            m_pump.Start(spec, m_client);
            if (m_client.failed)
                m_client.failed(m_client.user, stopped ? "the audio device was lost" : "the audio device stalled");
            break;
        }
    }

    SDL_AudioDeviceID m_device = 0;
    AudioSpec m_spec;
    AudioClient m_client;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopWatch = false;
    std::thread m_watchdog;
    std::atomic<int64_t> m_lastCallback{0};
    std::atomic<bool> m_broken{false};
    NullPump m_pump;
};

}  // namespace

void Audio_ThreadEnds() { Sdl_ThreadEnds(); }

std::unique_ptr<IAudioOutput> MakeSdlAudio()
{
    if (!Sdl_Load()) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    return std::make_unique<SdlAudio>();
}

}  // namespace host
