// The capture device over host/audio's capture stream, its thread and ring.
#include "Sound/Mixer_Capture.h"

#include "Debug/Console.h"
#include "Platform/Thread.h"
#include "Sound/Mixer_Internal.h"

#include "host/audio/Capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace mixer {

namespace {

// Bytes, not samples: 2048 mono float frames, or 1024 stereo ones.
constexpr int kStagingBytes = 8192;   // one chunk of a packet as delivered
constexpr int kOutputSamples = 2048;  // one chunk after conversion
constexpr int kTargetRate = 16000;
constexpr int kPollMs = 5;  // longest wait for a packet before the stop request is checked again

// A float sample in 16 bits: scaled, limited to the 16-bit range, truncated toward zero.
int16_t ToInt16(float scaled)
{
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // becomes 0 here.
    if (!(scaled == scaled)) return 0;  // NaN
    // The cast is defined only within the 16-bit range, so the limit must come first: a float of
    // 1.5 arrives as 49150.5 and leaves as 32767.
    scaled = std::clamp(scaled, -32768.0f, 32767.0f);
    return int16_t(scaled);
}

// The names lie end to end, each with its NUL, and ids[i] belongs to the i-th of them. An open
// finds the id by walking both together, so the two must grow in step.
struct CaptureList
{
    char names[1024] = {};
    std::vector<std::string> ids;  // the endpoint id of each listed name, in list order
};
// Filled by Mixer_ListCaptureDevices and searched by Mixer_OpenCaptureDevice, so a device can be
// opened by name only after a listing. The pointer handed to callers points into it.
CaptureList s_list;

// OpenCapture and CloseCapture run on the caller's thread, Run on m_thread. The two sides meet in
// m_ring, which has its own lock, and in the atomic m_recording; m_staging, m_output and
// m_outputCount belong to the recording thread alone.
class ALCdevice_capture final : public ALCdevice_struct
{
public:
    explicit ALCdevice_capture(std::string endpointId) : m_endpointId(std::move(endpointId)) {}
    // The thread must end here, in the body: m_ring and m_stream are declared after m_thread, so
    // they are destroyed before it, and Run uses both. This also runs for a device whose thread
    // never started.
    ~ALCdevice_capture() override
    {
        m_thread.RequestStop();
        m_thread.WaitForExit();
    }

    // OpenCapture returns nothing, so this is how its success is told: m_stream stays set only
    // once the stream has started and the thread runs.
    bool Opened() const { return m_stream != nullptr; }

    // The stream is kept in a local until it has started, so an early return leaves m_stream null
    // and the stream is released on the way out.
    void OpenCapture(int32_t frequency, int32_t bufferSize) override
    {
        std::string error;
        std::unique_ptr<host::IAudioCapture> stream = host::Capture_MakeStream(m_endpointId, error);
        if (!stream) {
            g_pDebugConsole->Output("capture device %s cannot be activated: %s\n", m_endpointId.c_str(), error.c_str());
            return;
        }
        host::CaptureFormat wanted{frequency, 1, 32};
        host::CaptureFormat closest;
        m_frequency = frequency;
        m_channels = 1;
        m_bits = 32;
        int result = stream->Open(wanted, closest, error);
        if (result < 0) {
            g_pDebugConsole->Output("capture device %s failed to open: %s\n", m_endpointId.c_str(), error.c_str());
            return;
        }
        // A result of 1 means the stream took its closest format instead of the wanted one;
        // ConvertPacket then works from these values.
        if (result == 1) {
            m_frequency = closest.frequency;
            m_channels = closest.channels;
            m_bits = closest.bits;
        }
        if (!stream->Start()) {
            g_pDebugConsole->Output("capture device %s failed to start\n", m_endpointId.c_str());
            return;
        }
        // Stream and ring must both be in place before the thread starts, since Run uses them
        // without a check.
        m_stream = std::move(stream);
        // Two bytes per sample: a bufferSize of 32000 gives 64000 bytes. One byte always stays
        // free and samples are kept whole, so 31999 samples fit.
        m_ring = std::make_unique<RingBuffer>(uint32_t(2 * std::max(bufferSize, 1)));
        if (!m_thread.Start(&ALCdevice_capture::ThreadBody, this, "ALCdevice_capture_wasapi recording", 1)) {
            g_pDebugConsole->Output("capture device %s: the recording thread did not start\n", m_endpointId.c_str());
            m_stream->Stop();
            m_stream.reset();
        }
    }

    // The stream is stopped first, then the thread is asked to end and waited for; only then may
    // m_stream go, as Run may still be calling it. The ring is kept, so samples already captured
    // can still be read.
    void CloseCapture() override
    {
        bool stopped = m_stream ? m_stream->Stop() : true;
        {
            MutexGuard lock(m_thread.TermMutex());
            m_thread.RequestStop();
        }
        m_thread.WaitForExit();
        if (!stopped) g_pDebugConsole->Output("capture device %s failed to stop\n", m_endpointId.c_str());
        m_stream.reset();
    }

    // Only a flag changes. The thread takes packets from the moment the device opens, and while
    // the flag is off it writes silence to the ring in their place.
    void StartCapture() override { m_recording.store(true); }
    void StopCapture() override { m_recording.store(false); }

    // The count is in samples. When fewer are waiting, the rest of the destination is left
    // untouched and the caller isn't told, so AvailableSamples should be asked first.
    void CaptureSamples(void* destination, int32_t count) override
    {
        if (m_ring && destination && count > 0) m_ring->Read(destination, uint32_t(count) * 2);
    }

    int32_t AvailableSamples() override { return m_ring ? int32_t(m_ring->Available() / 2) : 0; }

private:
    static int ThreadBody(CThread* thread)
    {
        static_cast<ALCdevice_capture*>(thread->UserData())->Run(thread);
        return 0;
    }

    // The outer loop waits up to kPollMs for a packet; the inner one drains those already queued
    // without waiting. Both check the stop request, so a steady flow of packets cannot hold up the
    // closing.
    void Run(CThread* thread)
    {
        while (!thread->StopRequested()) {
            int n = m_stream->NextPacketSize(kPollMs);
            if (n < 0) {
                g_pDebugConsole->Output("m_captureClient->GetNextPacketSize failed : 0x%08x\n", 0x80004005u);
                // A failing call may return at once, so the pause keeps the loop from spinning.
                Thread_Sleep(kPollMs);
                continue;
            }
            while (n > 0 && !thread->StopRequested()) {
                const uint8_t* data = nullptr;
                int frames = 0;
                uint32_t flags = 0;
                if (!m_stream->GetBuffer(&data, &frames, &flags)) {
                    // The packet's data is missing: it is skipped.
                    g_pDebugConsole->Output("m_captureClient->GetBuffer failed to read data : 0x%08x\n", 0x80004005u);
                    break;
                }
                if (frames != n)
                    g_pDebugConsole->Output(
                        "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)\n", frames,
                        n);
                // The count delivered with the buffer replaces the announced one, for both the
                // conversion and the release.
                n = frames;
                ConvertPacket(data, n, (flags & host::kCaptureSilent) != 0 || !m_recording.load());
                if (!m_stream->ReleaseBuffer(n))
                    g_pDebugConsole->Output("m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n",
                                            0x80004005u);
                n = m_stream->NextPacketSize(0);
                if (n < 0) {
                    g_pDebugConsole->Output("m_captureClient->GetNextPacketSize failed : 0x%08x\n", 0x80004005u);
                    // Ends the inner loop, so the outer one polls again.
                    n = 0;
                }
            }
        }
    }

    void Flush()
    {
        if (m_outputCount > 0) m_ring->Write(m_output, uint32_t(m_outputCount) * 2);
        m_outputCount = 0;
    }

    // Flushing as soon as the area is full keeps the next index inside m_output.
    void Emit(int16_t sample)
    {
        m_output[m_outputCount++] = sample;
        if (m_outputCount == kOutputSamples) Flush();
    }

    // One packet of n frames, taken a staging area at a time: a packet larger
    // than the area is converted in chunks, and the resampling position runs
    // on across them, so the samples are those of the whole packet.
    void ConvertPacket(const uint8_t* data, int n, bool silent)
    {
        const bool float32 = m_bits == 32 && (m_channels == 1 || m_channels == 2);
        const bool mono16 = m_bits == 16 && m_channels == 1;
        if (!float32 && !mono16) {
            g_pDebugConsole->Output("Unhandled input format : %d channels, %d bits per sample\n", m_channels, m_bits);
            return;
        }
        m_outputCount = 0;
        if (mono16) {
            // Unchanged, an output area at a time.
            for (int first = 0; first < n; first += kOutputSamples) {
                const int count = std::min(kOutputSamples, n - first);
                if (silent || !data)
                    std::memset(m_output, 0, size_t(count) * 2);
                else
                    std::memcpy(m_output, data + size_t(first) * 2, size_t(count) * 2);
                m_outputCount = count;
                Flush();
            }
            return;
        }
        const int frameBytes = m_channels * 4;
        const int chunkFrames = int(sizeof m_staging) / frameBytes;
        // Input frames per output sample, in fixed point with 14 fraction bits. 48000 Hz gives
        // 49152, exactly 3 frames; 44100 Hz gives 45158, about 2.756, which picks frames 0, 2, 5,
        // 8. Below 16000 Hz frames repeat. There is no interpolation.
        const uint32_t step = uint32_t(float(m_frequency) / float(kTargetRate) * 16384.0f);
        // With a step of 0 the index would never advance and the loop below would not end.
        if (step == 0) return;
        int64_t index = 0;  // input frame within the packet
        uint32_t fraction = 0;
        for (int first = 0; first < n; first += chunkFrames) {
            const int count = std::min(chunkFrames, n - first);
            const size_t bytes = size_t(count) * size_t(frameBytes);
            // Silence goes through the same resampling, so it yields as many samples as sound
            // would.
            if (silent || !data)
                std::memset(m_staging, 0, bytes);
            else
                std::memcpy(m_staging, data + size_t(first) * size_t(frameBytes), bytes);
            const float* in = m_staging;
            // A step may carry index past this chunk's end; the next chunk then starts reading
            // that far in, so `at` is never negative.
            while (index < int64_t(first) + count) {
                const int64_t at = index - first;
                if (m_channels == 1)
                    Emit(ToInt16(in[at] * 32767.0f));
                else
                    Emit(ToInt16((in[2 * at + 1] * 32767.0f + in[2 * at] * 32767.0f) * 0.5f));
                fraction += step;
                // The whole frames move into index and the remainder stays in fraction: 45158
                // advances 2 frames and leaves 12390.
                index += fraction >> 14;
                fraction &= 16383u;
            }
        }
        Flush();
    }

    std::string m_endpointId;
    CThread m_thread;
    std::unique_ptr<RingBuffer> m_ring;
    std::unique_ptr<host::IAudioCapture> m_stream;
    int32_t m_frequency = kTargetRate;
    int32_t m_channels = 1;
    int32_t m_bits = 32;
    std::atomic<bool> m_recording{false};
    float m_staging[kStagingBytes / 4] = {};
    int16_t m_output[kOutputSamples] = {};
    int m_outputCount = 0;
};

}  // namespace

// A unit of 0 becomes 1, since Read and Write take a remainder by it.
RingBuffer::RingBuffer(uint32_t size, uint32_t unit) : m_storage(size, 0), m_size(size), m_unit(unit ? unit : 1) {}

uint32_t RingBuffer::Available()
{
    MutexGuard lock(m_lock);
    // Adding m_size first keeps the unsigned difference from wrapping below zero: size 8, write 2,
    // read 6 gives 4. Equal positions mean empty.
    return m_size ? (m_write + m_size - m_read) % m_size : 0;
}

uint32_t RingBuffer::Write(const void* source, uint32_t len)
{
    MutexGuard lock(m_lock);
    if (m_size == 0 || !source) return 0;
    // One byte is held back, or a full ring would look like an empty one. With size 8, read 2 and
    // write 6, the space is 3, which a unit of 2 cuts to 2.
    uint32_t space = (m_read + m_size - m_write - 1) % m_size;
    uint32_t n = std::min(len, space);
    n -= n % m_unit;
    const auto* in = static_cast<const uint8_t*>(source);
    // The copy is split where the storage ends: writing 4 bytes at 6 in a ring of 8 puts 2 at the
    // end and 2 at the start.
    uint32_t first = std::min(n, m_size - m_write);
    std::memcpy(m_storage.data() + m_write, in, first);
    std::memcpy(m_storage.data(), in + first, n - first);
    m_write = (m_write + n) % m_size;
    return n;
}

uint32_t RingBuffer::Read(void* destination, uint32_t len)
{
    MutexGuard lock(m_lock);
    if (m_size == 0 || !destination) return 0;
    uint32_t available = (m_write + m_size - m_read) % m_size;
    uint32_t n = std::min(len, available);
    n -= n % m_unit;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t first = std::min(n, m_size - m_read);
    std::memcpy(out, m_storage.data() + m_read, first);
    std::memcpy(out + first, m_storage.data(), n - first);
    m_read = (m_read + n) % m_size;
    return n;
}

const ALCchar* Mixer_ListCaptureDevices()
{
    // Clearing everything first also leaves an empty list when the listing fails.
    s_list = CaptureList();
    std::vector<host::CaptureEndpoint> endpoints;
    std::string error;
    if (!host::Capture_ListEndpoints(endpoints, error)) {
        g_pDebugConsole->Output("capture devices cannot be listed: %s\n", error.c_str());
        return s_list.names;
    }
    size_t used = 0;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        const std::string& text = endpoints[i].name.empty() ? endpoints[i].id : endpoints[i].name;
        // The list ends with an empty name, so one byte stays free for it.
        if (used + text.size() + 1 >= sizeof s_list.names) {
            g_pDebugConsole->Output("out of space for device string %d\n", int(i));
            break;
        }
        std::memcpy(s_list.names + used, text.c_str(), text.size() + 1);
        used += text.size() + 1;
        // Reached only for a name that was copied, which keeps ids in step with names.
        s_list.ids.push_back(endpoints[i].id);
    }
    return s_list.names;
}

ALCdevice* Mixer_OpenCaptureDevice(const ALCchar* name)
{
    if (!name) name = "";
    size_t at = 0;
    for (const std::string& id : s_list.ids) {
        const char* listed = s_list.names + at;
        // When two endpoints share a name, the first listed is the one opened.
        if (std::strcmp(listed, name) == 0) {
            auto* device = new ALCdevice_capture(id);
            device->OpenCapture(kTargetRate, 32000);
            // The caller owns the returned device; one that did not open is deleted here.
            if (device->Opened()) return device;
            delete device;
            return nullptr;
        }
        // Steps over the name and its NUL to the one belonging to the next id.
        at += std::strlen(listed) + 1;
    }
    g_pDebugConsole->Output("could not find device %s\n", name);
    return nullptr;
}

}  // namespace mixer
