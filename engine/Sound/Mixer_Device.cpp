// The output devices of the mixer over host/audio, their opening with the
// fall-back to the silent device, the device queries and the start and stop pair.
#include "Debug/Console.h"
#include "Sound/Mixer_Capture.h"
#include "Sound/Mixer_Internal.h"

#include "host/audio/Audio.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace mixer {

namespace {

void ReportSilentFallback()
{
    g_pOutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
}

// An output device: the stream of host/audio pulls blocks, and each block is
// mixed and then the sources advance. The silent device is the same over the
// null output.
//
// An output that may keep its caller waiting (a sound server, the hardware)
// is opened on a thread of the device's own, so that the game starts
// meanwhile. Until it is open nothing is mixed and the sources stay where they
// are, as behind a device that is slow to start: a sound played in the first
// frames is heard from its beginning. An output that does not open is
// replaced on the same device by the null one, with the same report as when
// the opening fails at once.
class ALCdevice_host final : public ALCdevice_struct
{
public:
    explicit ALCdevice_host(bool silent) : m_silent(silent) {}
    ~ALCdevice_host() override
    {
        FinishOpening();
        if (m_output) {
            m_output->Stop();
            m_output->Close();
        }
    }

    bool IsSilent() const override { return m_silent; }

    void OpenPlayback(const char*) override { OpenOutput(); }

    // Opens the output, sets the speakers up and starts it; false, with the
    // output closed, when one of these fails.
    bool OpenAndStart()
    {
        bool failed = !OpenAndSetUp();
        if (!failed) {
            StartWhenPlayed();
            failed = alGetError() != AL_NO_ERROR;
        }
        if (failed) DropOutput();
        return !failed;
    }

    // The silent device's opening, which cannot fail.
    void OpenSilent()
    {
        SetUpSilent();
        StartWhenPlayed();
        alGetError();
    }

    // Opens and starts the output on the device's own thread; the device counts
    // as started meanwhile.
    void OpenInBackground()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opening = true;
            m_startWanted = true;
        }
        m_opener = std::thread([this] {
            OpenAndStartHere();
            host::Audio_ThreadEnds();
        });
    }

    void ClosePlayback() override
    {
        FinishOpening();
        if (m_output) m_output->Close();
    }

    // Something is about to play: an output holding its stream back starts it.
    void OutputWanted() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_opening && m_output) m_output->Demand();
    }

    void StartPlayback() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_opening)
            m_startWanted = true;
        else
            StartOutput();
    }

    // Waits for an output still opening, which then does not start.
    void StopPlayback() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_startWanted = false;
        }
        FinishOpening();
        if (m_output) m_output->Stop();
    }

private:
    // Opens the output and sets the speakers up for it; false when it cannot.
    bool OpenAndSetUp()
    {
        alGetError();
        OpenOutput();
        if (alGetError() != AL_NO_ERROR) return false;
        ALu_SetupSpeakers(this);
        ResetPlayback();
        return alGetError() == AL_NO_ERROR;
    }

    // The opening thread's work. The start is decided under the lock, so that
    // a stop asked for meanwhile holds.
    void OpenAndStartHere()
    {
        bool failed = !OpenAndSetUp();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opening = false;
        if (!failed && m_startWanted) {
            StartOutput();
            failed = alGetError() != AL_NO_ERROR;
        }
        if (!failed) return;
        DropOutput();
        ReportSilentFallback();
        SetUpSilent();
        if (m_startWanted) StartOutput();
        alGetError();
    }

    // Closes and forgets an output that failed to open or start.
    void DropOutput()
    {
        if (!m_output) return;
        m_output->Close();
        m_output.reset();
    }

    // Makes the device the silent one, its null output open and its speakers
    // set up; it is started apart.
    void SetUpSilent()
    {
        m_silent = true;
        OpenOutput();
        ALu_SetupSpeakers(this);
        ResetPlayback();
    }

    void OpenOutput()
    {
        m_output = m_silent ? host::Audio_MakeNullOutput() : host::Audio_MakeOutput();
        m_nullOutput = m_output && m_output->IsNull();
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

    void StartOutput(bool whenPlayed = false)
    {
        if (!m_output) return;
        host::AudioClient client;
        client.fill = &ALCdevice_host::Fill;
        client.failed = &ALCdevice_host::Failed;
        client.user = this;
        if (!(whenPlayed ? m_output->StartWhenDemanded(client) : m_output->Start(client)))
            Mixer_SetError(AL_INVALID_VALUE);
    }

    // A device just opened has nothing to play: an output that costs a thread
    // while it runs (the silent one) may wait for the first source played.
    void StartWhenPlayed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StartOutput(true);
    }

    void FinishOpening()
    {
        if (m_opener.joinable()) m_opener.join();
    }

    static void Fill(void* user, void* out, int frames)
    {
        auto* device = static_cast<ALCdevice_host*>(user);
        // No one hears a silent or null output: only its sources' progress matters.
        ALu_MixBlock(device, out, frames, !device->m_silent.load() && !device->m_nullOutput.load());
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
    std::atomic<bool> m_nullOutput{false};  // the output throws its blocks away
    std::mutex m_mutex;      // m_opening and m_startWanted
    bool m_opening = false;  // the opening thread has not decided yet
    bool m_startWanted = false;
    std::thread m_opener;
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
    auto* device = new ALCdevice_host(false);
    if (!host::Audio_OutputOpensAtOnce()) {
        device->OpenInBackground();
        return device;
    }
    if (device->OpenAndStart()) return device;
    delete device;
    ReportSilentFallback();
    device = new ALCdevice_host(true);
    device->OpenSilent();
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
