// Audio capture through SDL2. SDL names its capture devices and opens them by
// name, so an endpoint's id is its SDL name. The stream is asked for the
// wanted format and SDL converts the device's samples to it; recorded audio
// is queued by SDL and taken here in packets of at most 10 ms.
#include "host/audio/CaptureBackends.h"
#include "host/sdl/Sdl.h"

#include <chrono>
#include <thread>

namespace host {

namespace {

// Lists SDL's recording devices and reads them through SDL's own queue instead of a callback. Each
// successful InitAudio adds one count to SDL's audio subsystem and is matched by one
// SDL_QuitSubSystem, in the listing itself or in the stream's destructor. Open settles the frame
// and packet sizes, Start lets the device record, and NextPacketSize and GetBuffer then split the
// queued bytes into packets of whole frames.
bool InitAudio(std::string& error)
{
    if (!Sdl_Load()) {
        error = "the SDL2 library could not be loaded";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    error = SDL_GetError();
    return false;
}

class SdlCapture final : public IAudioCapture
{
public:
    explicit SdlCapture(std::string id) : m_id(std::move(id)) {}
    ~SdlCapture() override
    {
        // The device goes first, since quitting the subsystem may shut audio down under it.
        if (m_device != 0) SDL_CloseAudioDevice(m_device);
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int Open(const CaptureFormat& wanted, CaptureFormat& closest, std::string& error) override
    {
        if (!m_initialised) m_initialised = InitAudio(error);
        if (!m_initialised) return -1;
        // The callback stays null, which makes SDL queue the recorded audio for SDL_DequeueAudio.
        SDL_AudioSpec want = {};
        want.freq = wanted.frequency;
        want.format = wanted.bits == 16 ? AUDIO_S16SYS : AUDIO_F32SYS;
        want.channels = Uint8(wanted.channels);
        want.samples = 512;
        SDL_AudioSpec have = {};
        // No changes allowed: SDL converts to exactly what is wanted.
        m_device = SDL_OpenAudioDevice(m_id.c_str(), 1, &want, &have, 0);
        if (m_device == 0) {
            error = SDL_GetError();
            return -1;
        }
        closest = wanted;
        m_frameBytes = size_t(wanted.channels) * size_t(wanted.bits / 8);
        // Ten milliseconds of frames: 48000 Hz gives 480. A rate below 100 Hz would divide to 0,
        // so a packet is at least one frame.
        m_packetFrames = wanted.frequency / 100 > 0 ? wanted.frequency / 100 : 1;
        return 0;
    }
    bool Start() override
    {
        if (m_device == 0) return false;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }
    bool Stop() override
    {
        if (m_device == 0) return false;
        SDL_PauseAudioDevice(m_device, 1);
        return true;
    }
    int NextPacketSize(int waitMs) override
    {
        if (m_device == 0 || m_frameBytes == 0) return -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            // Whole frames only: with 8-byte frames, 20 queued bytes count as 2 and the last 4
            // wait for the rest of their frame.
            size_t frames = SDL_GetQueuedAudioSize(m_device) / m_frameBytes;
            if (frames > 0) return int(frames < size_t(m_packetFrames) ? frames : size_t(m_packetFrames));
            if (std::chrono::steady_clock::now() >= deadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool GetBuffer(const uint8_t** data, int* frames, uint32_t* flags) override
    {
        if (m_device == 0) return false;
        size_t available = SDL_GetQueuedAudioSize(m_device) / m_frameBytes;
        size_t n = available < size_t(m_packetFrames) ? available : size_t(m_packetFrames);
        m_packet.resize(n * m_frameBytes);
        // Dequeuing removes the bytes from SDL's queue and m_packet holds them until the next
        // GetBuffer, so ReleaseBuffer has nothing to do. An empty queue gives a packet of 0 frames
        // and still returns true.
        size_t got = n ? SDL_DequeueAudio(m_device, m_packet.data(), Uint32(m_packet.size())) : 0;
        m_packet.resize(got - got % m_frameBytes);
        *data = m_packet.data();
        *frames = int(m_packet.size() / m_frameBytes);
        *flags = 0;
        return true;
    }
    bool ReleaseBuffer(int) override { return true; }

private:
    std::string m_id;
    bool m_initialised = false;
    SDL_AudioDeviceID m_device = 0;
    size_t m_frameBytes = 0;
    int m_packetFrames = 160;
    std::vector<uint8_t> m_packet;
};

}  // namespace

bool SdlCapture_ListEndpoints(std::vector<CaptureEndpoint>& out, std::string& error)
{
    out.clear();
    if (!InitAudio(error)) return false;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        // The endpoint's strings copy the name before the subsystem is quit, as the memory behind
        // it belongs to SDL.
        if (name) out.push_back(CaptureEndpoint{name, name});
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

std::unique_ptr<IAudioCapture> SdlCapture_MakeStream(const std::string& id, std::string&)
{
    return std::make_unique<SdlCapture>(id);
}

}  // namespace host
