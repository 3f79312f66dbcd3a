// The audio output's selection, and the memory output for tests.
#include "host/audio/Audio.h"

#include "host/audio/AudioBackends.h"

#include <atomic>
#include <cstring>

namespace host {

namespace {

std::atomic<bool> s_forceNull{false};
// Borrowed, not owned. The test's object must outlive every MemoryOutput made over it, because
// even the output's destructor writes to it through Close.
MemoryAudio* s_memory = nullptr;

}  // namespace

// An opened stream over a test's MemoryAudio.
class MemoryOutput final : public IAudioOutput
{
public:
    explicit MemoryOutput(MemoryAudio* memory) : m_memory(memory) {}
    ~MemoryOutput() override { Close(); }

    bool IsNull() const override { return false; }
    bool Open(const AudioSpec&, AudioSpec& obtained, std::string& error) override
    {
        {
            std::unique_lock<std::mutex> lock(m_memory->m_holdMutex);
            // The condition is tested before sleeping and after each wake-up, so Open passes
            // straight through when nothing is held.
            m_memory->m_released.wait(lock, [this] { return !m_memory->m_held; });
        }
        // Tested after the wait, so a FailOpen made before ReleaseOpen also refuses an Open that
        // was already waiting.
        if (m_memory->m_failOpen) {
            error = "the memory output refused to open";
            return false;
        }
        m_memory->m_opened = true;
        m_memory->m_owner = this;
        obtained = m_memory->m_spec;
        return true;
    }
    bool Start(const AudioClient& client) override
    {
        if (!client.fill) return false;
        m_memory->m_client = client;
        m_memory->m_started = true;
        return true;
    }
    void Stop() override
    {
        m_memory->m_started = false;
        m_pump.Stop();
    }
    void Close() override
    {
        Stop();
        // The last output to open is the owner. Closing an older one over the same memory must not
        // mark the newer one as closed.
        if (m_memory->m_owner == this) {
            m_memory->m_opened = false;
            m_memory->m_owner = nullptr;
        }
    }
    void Break(const char* reason)
    {
        // A stream that is not running has nothing to break, and a second Break before the next
        // Start reports no second failure.
        if (!m_memory->m_started) return;
        // Cleared before the timer starts, so that Pump refuses from here on and fill is left to
        // the timer's thread.
        m_memory->m_started = false;
        AudioSpec spec = m_memory->m_spec;
        m_pump.Start(spec, m_memory->m_client);
        if (m_memory->m_client.failed) m_memory->m_client.failed(m_memory->m_client.user, reason);
    }

private:
    MemoryAudio* m_memory;
    NullPump m_pump;
};

void MemoryAudio::Break(const char* reason)
{
    if (m_owner) m_owner->Break(reason);
}

bool MemoryAudio::Pump(int frames)
{
    if (!m_started || frames <= 0 || !m_client.fill) return false;
    // For example, 256 frames of 16-bit stereo take 256 * 2 * 2 = 1024 bytes.
    const size_t bytes = size_t(frames) * size_t(m_spec.channels) * (m_spec.type == AudioSampleType::F32 ? 4 : 2);
    // Zeroed first, so whatever fill leaves unwritten is silence and not the previous block.
    m_last.assign(bytes, 0);
    m_client.fill(m_client.user, m_last.data(), frames);
    m_bytes.insert(m_bytes.end(), m_last.begin(), m_last.end());
    return true;
}

std::vector<int16_t> MemoryAudio::Samples16() const
{
    // Reinterprets the bytes without converting them, so the result makes sense only for an S16
    // spec. An odd last byte is dropped.
    std::vector<int16_t> out(m_bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), m_bytes.data(), out.size() * 2);
    return out;
}

std::vector<float> MemoryAudio::SamplesF32() const
{
    std::vector<float> out(m_bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), m_bytes.data(), out.size() * 4);
    return out;
}

void MemoryAudio::HoldOpen()
{
    std::lock_guard<std::mutex> lock(m_holdMutex);
    m_held = true;
}

void MemoryAudio::ReleaseOpen()
{
    {
        // Changed under the lock, so an Open that is between its test and its sleep cannot miss
        // the wake-up.
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_held = false;
    }
    m_released.notify_all();
}

bool MemoryAudio::Held()
{
    std::lock_guard<std::mutex> lock(m_holdMutex);
    return m_held;
}

void Audio_InstallOutput(MemoryAudio* memory) { s_memory = memory; }

void Audio_Select(bool forceNull) { s_forceNull = forceNull; }

bool Audio_NullSelected() { return s_forceNull.load(); }

std::unique_ptr<IAudioOutput> Audio_MakeOutput()
{
    // An installed memory output wins even over a forced null one.
    if (s_memory) return std::make_unique<MemoryOutput>(s_memory);
    if (s_forceNull) return MakeNullAudio();
    if (auto sdl = MakeSdlAudio()) return sdl;
    return nullptr;
}

std::unique_ptr<IAudioOutput> Audio_MakeNullOutput() { return MakeNullAudio(); }

bool Audio_OutputOpensAtOnce()
{
    // A held memory output makes its caller wait, so it counts as a slow device until it is
    // released.
    if (s_memory) return !s_memory->Held();
    return s_forceNull;
}

}  // namespace host
