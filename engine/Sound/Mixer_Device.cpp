// The output devices of the mixer over host/audio, their opening with the
// fall-back to the silent device, the device queries and the start and stop pair.
#include "Debug/Console.h"
#include "Sound/Mixer_Capture.h"
#include "Sound/Mixer_Internal.h"

#include "host/audio/Audio.h"

#include <cstdlib>

namespace mixer {

namespace {

// An output device: the stream of host/audio pulls blocks, and each block is
// mixed and then the sources advance. The silent device is the same over the
// null output.
class ALCdevice_host final : public ALCdevice_struct
{
public:
    explicit ALCdevice_host(bool silent) : m_silent(silent) {}
    ~ALCdevice_host() override
    {
        if (m_output) {
            m_output->Stop();
            m_output->Close();
        }
    }

    bool IsSilent() const override { return m_silent; }

    void OpenPlayback(const char*) override
    {
        m_output = m_silent ? host::Audio_MakeNullOutput() : host::Audio_MakeOutput();
        if (!m_output) {
            Mixer_SetError(AL_INVALID_VALUE);
            return;
        }
        host::AudioSpec wanted;
        wanted.type = host::AudioSampleType::F32;
        wanted.blockFrames = updateSize;
        host::AudioSpec obtained;
        std::string error;
        if (!m_output->Open(wanted, obtained, error)) {
            g_pDebugConsole->Output("Audio output: %s\n", error.c_str());
            m_output.reset();
            Mixer_SetError(AL_INVALID_VALUE);
            return;
        }
        frequency = obtained.frequency;
        format = Mixer_OutputFormat(obtained.channels, obtained.type == host::AudioSampleType::F32);
        int32_t bytes = 0;
        Mixer_FormatInfo(format, channels, bytes);
        // The stream's channel count must be the one the mixer writes.
        if (channels != obtained.channels) {
            m_output->Close();
            m_output.reset();
            Mixer_SetError(AL_INVALID_VALUE);
        }
    }

    void ClosePlayback() override
    {
        if (m_output) m_output->Close();
    }

    void StartPlayback() override
    {
        if (!m_output) return;
        host::AudioClient client;
        client.fill = &ALCdevice_host::Fill;
        client.failed = &ALCdevice_host::Failed;
        client.user = this;
        if (!m_output->Start(client)) Mixer_SetError(AL_INVALID_VALUE);
    }

    void StopPlayback() override
    {
        if (m_output) m_output->Stop();
    }

private:
    static void Fill(void* user, void* out, int frames)
    {
        auto* device = static_cast<ALCdevice_host*>(user);
        ALu_MixBlock(device, out, frames);
        ALu_AdvanceSources(device, frames);
    }

    static void Failed(void* user, const char* reason)
    {
        auto* device = static_cast<ALCdevice_host*>(user);
        device->m_silent = true;
        g_pDebugConsole->Output("Audio output failed (%s); continuing with silent output.\n", reason);
    }

    std::unique_ptr<host::IAudioOutput> m_output;
    std::atomic<bool> m_silent;
};

struct AlutState
{
    bool initialised = false;
    ALCcontext* context = nullptr;
};
AlutState s_alut;

// A program that leaves without closing the mixer must not let the mixing thread read
// state that the exit is tearing down: stop it before any static object goes.
void StopMixingAtExit()
{
    if (!s_alut.initialised) return;
    if (ALCdevice* device = alcGetContextsDevice(s_alut.context)) device->StopPlayback();
}

}  // namespace

ALCdevice* Mixer_MakeOutputDevice(bool silent) { return new ALCdevice_host(silent); }

ALCdevice* alcOpenDevice(const ALCchar*)
{
    alGetError();
    ALCdevice* device = Mixer_MakeOutputDevice(false);
    bool failed = false;
    device->OpenPlayback("null");
    failed = alGetError() != AL_NO_ERROR;
    if (!failed) {
        ALu_SetupSpeakers(device);
        device->ResetPlayback();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->StartPlayback();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) return device;

    delete device;
    g_pOutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    device = Mixer_MakeOutputDevice(true);
    device->OpenPlayback("null");
    ALu_SetupSpeakers(device);
    device->ResetPlayback();
    device->StartPlayback();
    alGetError();
    return device;
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    if (!device) return ALC_TRUE;
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
    return ALC_TRUE;
}

ALCenum alcGetError(ALCdevice* device) { return device ? device->errorCode : ALC_NO_ERROR; }

const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter)
{
    if (parameter == ALC_DEVICE_SPECIFIER) return device ? "REDovuZO Device" : nullptr;
    if (parameter == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (!device) return Mixer_ListCaptureDevices();
        g_pDebugConsole->Output("REDovuZo alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    return nullptr;
}

void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei size, ALCint* values)
{
    if (parameter == ALC_CAPTURE_SAMPLES) {
        if (values && size >= 1) values[0] = device ? device->AvailableSamples() : 0;
        return;
    }
    g_pDebugConsole->Output("REDovuZo alcGetIntegerv currently does not support parameter %d\n", parameter);
}

// The device always records 16-bit mono at 16 kHz into a ring of 32000 samples.
ALCdevice* alcCaptureOpenDevice(const ALCchar* deviceName, ALCuint, ALCenum, ALCsizei)
{
    return Mixer_OpenCaptureDevice(deviceName);
}

ALCboolean alcCaptureCloseDevice(ALCdevice* device)
{
    if (device) {
        device->StopCapture();
        device->CloseCapture();
        delete device;
    }
    return ALC_TRUE;
}

void alcCaptureStart(ALCdevice* device)
{
    if (device) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, ALvoid* destination, ALCsizei samples)
{
    if (device) device->CaptureSamples(destination, samples);
}

ALboolean alutInit(int* argc, char** argv)
{
    if (s_alut.initialised) return AL_FALSE;
    if ((argc == nullptr) != (argv == nullptr)) return AL_FALSE;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return AL_FALSE;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return AL_FALSE;
    }
    alcMakeContextCurrent(context);
    s_alut.context = context;
    s_alut.initialised = true;
    // Registered after the statics the thread reads were made, so it runs before they go.
    static const bool s_exitHook = std::atexit(StopMixingAtExit) == 0;
    (void)s_exitHook;
    return AL_TRUE;
}

ALboolean alutExit()
{
    if (!s_alut.initialised) return AL_FALSE;
    alcMakeContextCurrent(nullptr);
    ALCdevice* device = alcGetContextsDevice(s_alut.context);
    // The mixing thread stops before the context it reads goes.
    if (device) device->StopPlayback();
    alcDestroyContext(s_alut.context);
    s_alut.context = nullptr;
    if (alcGetError(device) != ALC_NO_ERROR) return AL_FALSE;
    alcCloseDevice(device);
    s_alut.initialised = false;
    return AL_TRUE;
}

void Mixer_Reset()
{
    alutExit();
    s_alut = AlutState{};
    Mixer_SetTickTime(0);
    Mixer_SetLastMixTime(0);
    alGetError();
}

}  // namespace mixer
