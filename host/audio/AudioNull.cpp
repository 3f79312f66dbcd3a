// The silent output: mixes on a timer at 48 kHz and throws the samples away,
// so sources still advance, stop and report their state without a sound card.
#include "host/audio/AudioBackends.h"
#include "host/clock/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace host {

namespace {

// The length of one block, rounded down to a microsecond.
int64_t BlockMicroseconds(int frequency, int blockFrames)
{
    if (frequency <= 0 || blockFrames <= 0) return 0;
    // 1600 frames at 48000 Hz last 33333.3 microseconds, which gives 33333.
    return int64_t(uint64_t(blockFrames) * 1000000u / uint64_t(frequency));
}

}  // namespace

int64_t Audio_NullBlocksDue(int64_t& base, int64_t now, int frequency, int blockFrames)
{
    if (frequency <= 0 || blockFrames <= 0) return 0;
    // With 70000 microseconds gone at 48000 Hz, 3360 frames are ready: two blocks of 1600. Base
    // moves on by 66666, and the remaining 3334 microseconds count towards the next call.
    int64_t ready = (now - base) * frequency / 1000000;
    int64_t blocks = 0;
    while (ready >= blockFrames) {
        ready -= blockFrames;
        base += BlockMicroseconds(frequency, blockFrames);
        ++blocks;
    }
    return blocks;
}

void NullPump::Start(const AudioSpec& spec, const AudioClient& client)
{
    std::lock_guard<std::mutex> control(m_control);
    // The old thread must be joined first, since assigning to a std::thread that is still joinable
    // ends the program.
    StopHere();
    StartHere(spec, client);
}

void NullPump::StartWhenDemanded(const AudioSpec& spec, const AudioClient& client)
{
    std::lock_guard<std::mutex> control(m_control);
    StopHere();
    // No thread is made here; the spec and client are kept as copies until Demand uses them.
    m_held = true;
    m_heldSpec = spec;
    m_heldClient = client;
}

void NullPump::Demand()
{
    std::lock_guard<std::mutex> control(m_control);
    // Demands after the first, or after a Stop, find nothing held and do nothing.
    if (!m_held) return;
    m_held = false;
    StartHere(m_heldSpec, m_heldClient);
}

void NullPump::Stop()
{
    std::lock_guard<std::mutex> control(m_control);
    StopHere();
}

void NullPump::StartHere(const AudioSpec& spec, const AudioClient& client)
{
    m_stop = false;
    // The thread works on its own copies of spec and client, but what client.user points to must
    // stay valid until Stop returns.
    m_thread = std::thread([this, spec, client] {
        const int bytes = spec.type == AudioSampleType::F32 ? 4 : 2;
        std::vector<uint8_t> block(size_t(spec.blockFrames) * size_t(spec.channels) * size_t(bytes));
        IClock& clock = Clock_Real();
        int64_t base = clock.Now();
        while (!m_stop.load()) {
            int64_t due = Audio_NullBlocksDue(base, clock.Now(), spec.frequency, spec.blockFrames);
            if (due == 0) {
                // Asleep until the next block is due (a block is tens of milliseconds):
                // waking every millisecond to find nothing due cost an idle game a
                // tenth of a core.
                const int64_t next = base + BlockMicroseconds(spec.frequency, spec.blockFrames) + 1;
                // The extra microsecond makes up for the rounding down: after 33333 microseconds
                // only 1599 whole frames are ready, after 33334 there are 1600. The lower limit
                // keeps the wait positive when the time has already passed.
                const int64_t us = std::clamp<int64_t>(next - clock.Now(), 1, 100000);
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait_for(hold, std::chrono::microseconds(us), [this] { return m_stop.load(); });
                continue;
            }
            // Looks at the stop flag between overdue blocks, so Stop waits for one fill call at
            // most and not for the whole backlog.
            for (; due > 0 && !m_stop.load(); --due)
                client.fill(client.user, block.data(), spec.blockFrames);
        }
    });
}

void NullPump::StopHere()
{
    m_held = false;
    {
        // Without this lock the flag could change just after the thread tested it and before it
        // slept, and the wake-up would be lost.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The join is what lets Stop promise that no fill call is still running. A pump that was never
    // started, or was only held, has no thread to join.
    if (m_thread.joinable()) m_thread.join();
}

namespace {

class NullAudio final : public IAudioOutput
{
public:
    bool IsNull() const override { return true; }
    bool Open(const AudioSpec& wanted, AudioSpec& obtained, std::string&) override
    {
        m_spec = AudioSpec{};
        // Only the block length is taken from the request, and only if positive; otherwise it
        // stays at 1600. The rate, channels and sample type are the defaults whatever was asked
        // for.
        m_spec.blockFrames = wanted.blockFrames > 0 ? wanted.blockFrames : m_spec.blockFrames;
        obtained = m_spec;
        return true;
    }
    bool Start(const AudioClient& client) override
    {
        if (!client.fill) return false;
        m_pump.Start(m_spec, client);
        return true;
    }
    bool StartWhenDemanded(const AudioClient& client) override
    {
        // Refused here, because Demand has no result with which to report a missing fill.
        if (!client.fill) return false;
        m_pump.StartWhenDemanded(m_spec, client);
        return true;
    }
    void Demand() override { m_pump.Demand(); }
    void Stop() override { m_pump.Stop(); }
    void Close() override { m_pump.Stop(); }

private:
    AudioSpec m_spec;
    NullPump m_pump;
};

}  // namespace

std::unique_ptr<IAudioOutput> MakeNullAudio() { return std::make_unique<NullAudio>(); }

}  // namespace host
