// The capture backend's choice, and the scripted capture of tests.
#include "host/audio/Capture.h"

#include "host/audio/Audio.h"
#include "host/audio/CaptureBackends.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace host {

namespace {

// Picks where capture endpoints and streams come from: an installed ScriptedCapture first, then
// nothing when the null audio output is selected, and the SDL2 backend otherwise. A ScriptedStream
// keeps no queue of its own; it and the test work on the same ScriptedCapture under its m_lock.
// Packets go in through Push at the back and leave from the front by NextPacketSize, GetBuffer and
// ReleaseBuffer, in that order. Pushes, releases and failed reads signal m_changed, which wakes a
// waiting stream or WaitDrained.
std::atomic<ScriptedCapture*> s_scripted{nullptr};

}  // namespace

// A stream over a test's ScriptedCapture.
class ScriptedStream final : public IAudioCapture
{
public:
    explicit ScriptedStream(ScriptedCapture* owner) : m_owner(owner) {}
    // The owner is reached through a bare pointer here, so the ScriptedCapture must outlive every
    // stream made from it. A packet taken but not released stays at the front of the queue, and a
    // later stream gets it again.
    ~ScriptedStream() override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        m_owner->m_opened = m_owner->m_started = false;
        m_owner->m_taken = false;
        m_owner->m_changed.notify_all();
    }

    int Open(const CaptureFormat& wanted, CaptureFormat& closest, std::string& error) override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        if (m_owner->m_failOpen) {
            error = "the scripted capture refused to open";
            return -1;
        }
        m_owner->m_opened = true;
        const CaptureFormat& f = m_owner->m_format;
        // The scripted format is reported even on an exact match; a difference in rate, channels
        // or bits only changes the result to 1, and the stream counts as opened either way.
        closest = f;
        return f.frequency == wanted.frequency && f.channels == wanted.channels && f.bits == wanted.bits ? 0 : 1;
    }
    bool Start() override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        m_owner->m_started = true;
        return true;
    }
    bool Stop() override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        m_owner->m_started = false;
        return true;
    }
    int NextPacketSize(int waitMs) override
    {
        std::unique_lock<std::mutex> lock(m_owner->m_lock);
        auto ready = [&] { return m_owner->m_started && !m_owner->m_packets.empty(); };
        // The wait gives up m_lock, so a Push from another thread can get in and wake it; the
        // condition is checked again after each wake-up.
        if (!ready() && waitMs > 0) m_owner->m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        return ready() ? m_owner->m_packets.front().frames : 0;
    }
    bool GetBuffer(const uint8_t** data, int* frames, uint32_t* flags) override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        if (m_owner->m_failGet || m_owner->m_packets.empty()) {
            // A failed read loses its packet, as a device's would.
            if (m_owner->m_failGet && !m_owner->m_packets.empty()) m_owner->m_packets.pop_front();
            m_owner->m_failGet = false;
            m_owner->m_changed.notify_all();
            return false;
        }
        // A copy, so the pointer handed out stays good after the lock is dropped, whatever happens
        // to the queue. The packet itself stays queued until ReleaseBuffer, which keeps
        // WaitDrained waiting until then.
        m_held = m_owner->m_packets.front();
        m_owner->m_taken = true;
        *data = m_held.bytes.data();
        *frames = m_held.frames;
        *flags = m_held.flags;
        return true;
    }
    bool ReleaseBuffer(int) override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        if (!m_owner->m_taken) return false;
        m_owner->m_taken = false;
        m_owner->m_packets.pop_front();
        m_owner->m_changed.notify_all();
        return true;
    }

private:
    ScriptedCapture* m_owner;
    ScriptedCapture::Packet m_held;
};

void ScriptedCapture::SetEndpoints(std::vector<CaptureEndpoint> endpoints)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_endpoints = std::move(endpoints);
}

void ScriptedCapture::SetFormat(const CaptureFormat& format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_format = format;
}

void ScriptedCapture::FailOpen(bool fail)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failOpen = fail;
}

void ScriptedCapture::FailNextGetBuffer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failGet = true;
}

void ScriptedCapture::Push(std::vector<uint8_t> bytes, int frames, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_packets.push_back(Packet{std::move(bytes), frames, flags});
    m_changed.notify_all();
}

void ScriptedCapture::PushFloat(const std::vector<float>& samples, int channels, uint32_t flags)
{
    // Four stereo samples give 16 bytes and 4 / 2 = 2 frames; a channel count of zero or less is
    // taken as 1. m_lock is not held here because Push takes it and the mutex is not recursive.
    std::vector<uint8_t> bytes(samples.size() * 4);
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    Push(std::move(bytes), int(samples.size()) / (channels > 0 ? channels : 1), flags);
}

void ScriptedCapture::PushInt16(const std::vector<int16_t>& samples, int channels, uint32_t flags)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    Push(std::move(bytes), int(samples.size()) / (channels > 0 ? channels : 1), flags);
}

bool ScriptedCapture::WaitDrained(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_packets.empty(); });
}

bool ScriptedCapture::Opened()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_opened;
}

std::string ScriptedCapture::LastStreamId()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastId;
}

bool ScriptedCapture::Started()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_started;
}

// Only later listings and new streams see the change: a stream already made keeps the owner it was
// built with.
void Capture_InstallScripted(ScriptedCapture* scripted) { s_scripted = scripted; }

bool Capture_ListEndpoints(std::vector<CaptureEndpoint>& out, std::string& error)
{
    out.clear();
    if (ScriptedCapture* scripted = s_scripted.load()) {
        std::lock_guard<std::mutex> lock(scripted->m_lock);
        out = scripted->m_endpoints;
        return true;
    }
    // The silent output has no microphone beside it.
    if (Audio_NullSelected()) return true;
    return SdlCapture_ListEndpoints(out, error);
}

std::unique_ptr<IAudioCapture> Capture_MakeStream(const std::string& id, std::string& error)
{
    if (ScriptedCapture* scripted = s_scripted.load()) {
        std::lock_guard<std::mutex> lock(scripted->m_lock);
        // The id is recorded without a look at m_endpoints, so a test can make streams for ids it
        // never listed.
        scripted->m_lastId = id;
        return std::make_unique<ScriptedStream>(scripted);
    }
    if (Audio_NullSelected()) {
        error = "no capture devices on the silent output";
        return nullptr;
    }
    return SdlCapture_MakeStream(id, error);
}

}  // namespace host
