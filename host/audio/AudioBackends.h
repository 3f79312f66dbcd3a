// The backends behind Audio_MakeOutput (internal to host/audio).
#pragma once

#include "host/audio/Audio.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace host {

std::unique_ptr<IAudioOutput> MakeNullAudio();
// Null when SDL audio cannot start.
std::unique_ptr<IAudioOutput> MakeSdlAudio();

// The silent output's timer thread: pulls blocks of spec.blockFrames at the
// spec's rate on the real clock, into a buffer that nobody hears. The SDL and
// memory outputs also run one when their stream breaks, so the mixer goes on.
// Between blocks it sleeps until the next one is due, woken early by Stop.
// Any thread may call these.
class NullPump
{
public:
    ~NullPump() { Stop(); }
    void Start(const AudioSpec& spec, const AudioClient& client);
    // Starts the thread at the first Demand (its blocks then count from there):
    // a stream with nothing to play costs no thread until something plays.
    void StartWhenDemanded(const AudioSpec& spec, const AudioClient& client);
    void Demand();
    void Stop();

private:
    void StartHere(const AudioSpec& spec, const AudioClient& client);
    void StopHere();

    std::mutex m_control;  // starts and stops, one at a time
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    bool m_held = false;  // started, waiting for its first Demand
    AudioSpec m_heldSpec;
    AudioClient m_heldClient;
};

}  // namespace host
