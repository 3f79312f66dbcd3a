// Ogg Vorbis sounds: the decoder over memory, whole-sound decoding into a mixer
// buffer, and the streaming manager whose decoding threads keep two buffers
// queued on each streamed voice's source.
//
// A streamed or compressed voice is served by one channel of one decoding
// thread, found from its source index alone: thread (source mod 4), channel
// (source / 4). The main thread reaches a channel only through its command,
// pending sound, start offset, listener mask and active flag, under the
// thread's lock; the thread copies and clears the commands once per pass and
// then works without the lock. Between passes the thread sleeps until it has
// work: a command or stop request, or a buffer of one of its channels finished
// (or a source stopped) in the mixer.
#pragma once

#include "Platform/Mutex.h"
#include "Platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tremor/ivorbisfile.h>
#include <vector>

struct CAudioSound;
struct CAudioVoice;

// One open Ogg Vorbis stream read from memory. The bytes must outlive it.
class OggStream
{
public:
    OggStream() = default;
    ~OggStream() { Close(); }
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;

    // 0 when the stream opened, else the decoder's error code (negative).
    int Open(const uint8_t* data, uint32_t size);
    // Reads a whole file into memory of its own and opens it; false (nothing
    // open) when the file cannot be read or is not an Ogg Vorbis stream.
    bool OpenFile(const std::string& path, int* error);
    void Close();
    bool IsOpen() const { return m_open; }

    int Channels() const;
    int Rate() const;
    // Sample frames of the whole stream, or the decoder's negative error code.
    int64_t PcmTotal();
    // Decodes up to size bytes of 16-bit samples: bytes decoded, 0 at the end
    // of the stream, negative on an error.
    long Read(char* to, int size);
    int RawSeek(int64_t pos);
    int TimeSeek(int64_t ms);
    // The position in sample frames, and a move to one (0 when done).
    int64_t PcmTell();
    int PcmSeek(int64_t frame);

private:
    static size_t ReadCallback(void* to, size_t size, size_t count, void* self);
    static int SeekCallback(void* self, ogg_int64_t offset, int whence);
    static int CloseCallback(void* self);
    static long TellCallback(void* self);

    OggVorbis_File m_file{};
    bool m_open = false;
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_pos = 0;
    std::vector<uint8_t> m_owned;  // a file's bytes
};

constexpr int kOggFillSize = 16384;
constexpr int kOggThreadCount = 4;
constexpr int kOggPassMs = 16;
// The longest a decoding thread sleeps with nothing signalled.
constexpr int kOggIdleWaitMs = 250;

// Channel commands (bits).
enum : uint8_t
{
    kOggStart = 1,
    kOggLoop = 2,
    kOggStop = 8,
    kOggSeek = 16,
};

struct SOggThread;

struct SOggChannel
{
    OggStream stream;
    int channels = 1;
    int rate = 0;
    std::unique_ptr<uint8_t[]> block;  // two halves of kOggFillSize bytes
    int currentHalf = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t voiceSlot = -1;
    CAudioSound* sound = nullptr;
    int state = 0;  // 0 idle, 1 playing once, 2 looping, 3 ended
    bool buffersMade = false;
    std::atomic<bool> active{false};
    uint8_t command = 0;
    CAudioSound* pendingSound = nullptr;
    uint32_t listenerMask = 1;
    std::atomic<int32_t> refillCount{0};
    int32_t seekMs = 0;
    float startOffset = 0.0f;

    // Decodes up to one half into buffer; the bytes decoded (0: nothing).
    int Fill(SOggThread* thread, uint32_t buffer, bool loop);
    void Start(SOggThread* thread, bool loop, int32_t ms);
    void Service(SOggThread* thread, bool loop);
    void Seek(SOggThread* thread, int32_t ms);
    void Stop();
    // Stop, then the active flag cleared under the thread's lock.
    void Finish(SOggThread* thread);
};

struct SOggThread
{
    std::string errorText;
    bool hasError = false;
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> running{false};
    // One slot per channel, empty until the channel is first asked to play:
    // a channel that never plays costs no record, buffers or block. Only the
    // main thread fills a slot, under the lock.
    std::vector<std::unique_ptr<SOggChannel>> channels;
    int index = 0;
    int stride = 1;  // the threads sharing out the sources: channel i serves source index + stride * i
    struct Taken
    {
        SOggChannel* channel;
        uint8_t command;
    };
    std::vector<Taken> snapshot;  // the channels and commands a pass took
    Mutex lock{"OggMutex"};
    CThread thread;
    // Set by Wake, cleared as a pass begins: what happens during a pass makes
    // the next one follow at once.
    std::mutex wakeLock;
    std::condition_variable wakeSignal;
    bool wakeDue = false;

    // Makes the channels and starts the thread; false when it cannot.
    bool Start(int threadIndex, int threadCount, int channelCount);
    void Stop();
    // One pass of the loop: take the commands, act on them, service the channels.
    // False once the stop request is seen.
    bool Pass();
    void PlayOnChannel(int channel, CAudioSound* sound, bool loop, float startOffset, uint32_t mask);
    // The channel's record, made with its buffers and block if it has none
    // yet (main thread).
    SOggChannel& MakeChannel(int channel);
    void ReportError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Stops every channel still playing (the end of the thread).
    void StopAll();
    // Makes the thread take a pass now (any thread, the mixer's hook too).
    void Wake();
};

struct COggAudio
{
    std::vector<std::unique_ptr<SOggThread>> threads;
    int threadCount = 0;
    int streamChannels = 0;
    // Tests serve the channels themselves (Ogg_ServiceAll) instead of starting threads.
    bool manualThreads = false;
    // The longest a decoding thread sleeps unsignalled (a test may lengthen it).
    int idleWaitMs = kOggIdleWaitMs;

    void Setup(int threadCount, int sourceCount);
    int PlaySound(int32_t sourceIndex, CAudioSound* sound, bool loop, float startOffset, uint32_t mask,
                  int32_t syncGroup);
    void StopVoice(int32_t sourceIndex);
    void PauseVoice(int32_t sourceIndex);
    void ResumeVoice(int32_t sourceIndex);
    void SeekVoice(int32_t sourceIndex, float seconds);
    SOggChannel* FindChannel(int32_t sourceIndex, int32_t syncGroup);
    void ReadSoundInfo(CAudioSound* sound);
    void Tick();
    void Shutdown();

private:
    // The serving thread, started when needed; null when it cannot run.
    SOggThread* Serving(int32_t sourceIndex);
};
extern COggAudio g_OggAudio;

// Decodes a compressed sound whole into a new mixer buffer; 0 when it cannot.
uint32_t DecompressOgg(CAudioSound* sound);
// One pass of every thread's loop on the calling thread (tests with manualThreads).
void Ogg_ServiceAll();
