// Ogg Vorbis decoding and streamed voices.
#include "Sound/Audio_Ogg.h"

#include "Debug/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sound/Audio.h"
#include "Sound/Audio_SyncGroup.h"
#include "Sound/Mixer_API.h"

#include "host/fs/Fs.h"
#include "host/libs/Vorbis.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace mixer;

// Plays Ogg Vorbis sounds in two ways: DecompressOgg decodes one whole into a single mixer buffer,
// while a streamed voice has two buffers that a decoding thread keeps refilling. PlaySound,
// StopVoice and SeekVoice run on the main thread; they leave a command on a channel under the
// thread's lock and wake the thread. Pass takes the commands and turns them into Start, Seek,
// Service and Stop on the channel. A channel that ends clears its active flag, which Tick reads to
// release the voice. Setup must run before a streamed voice can play.
COggAudio g_OggAudio;

// ---------------------------------------------------------------------------
// The decoder over memory.

size_t OggStream::ReadCallback(void* to, size_t size, size_t count, void* self)
{
    OggStream* s = static_cast<OggStream*>(self);
    uint64_t want = uint64_t(size) * count;
    uint64_t left = s->m_size - s->m_pos;
    // Clamped to the bytes left, so a read at the end copies nothing and returns 0, which the
    // decoder takes as the end of the stream.
    size_t n = size_t(std::min(want, left));
    if (n > 0) std::memcpy(to, s->m_data + s->m_pos, n);
    s->m_pos += uint32_t(n);
    return n;
}

int OggStream::SeekCallback(void* self, ogg_int64_t offset, int whence)
{
    OggStream* s = static_cast<OggStream*>(self);
    int64_t base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = s->m_pos;
        break;
    case SEEK_END:
        base = s->m_size;
        break;
    default:
        return -1;
    }
    // Compared unsigned, so a position before the start is past the end too.
    uint64_t pos = uint64_t(base) + uint64_t(offset);
    if (pos > s->m_size) {
        // A refused seek parks the position at the end, where reads give 0 bytes. With a size of
        // 100, moving by -50 from 40 gives -10, which wraps to a huge unsigned value and lands
        // here. A move to exactly 100 is accepted, as the decoder seeks to the end to learn the
        // length.
        s->m_pos = s->m_size;
        return -1;
    }
    s->m_pos = uint32_t(pos);
    return 0;
}

// The bytes belong to the caller or to m_owned, so ov_clear has nothing to release through this.
int OggStream::CloseCallback(void*) { return 0; }

long OggStream::TellCallback(void* self) { return long(static_cast<OggStream*>(self)->m_pos); }

int OggStream::Open(const uint8_t* data, uint32_t size)
{
    // The bytes may be this stream's own (OpenFile): only the decoder goes.
    if (m_open) host::ov_clear(&m_file);
    // Stays false until the open succeeds, so after a failure the other methods answer 0 or
    // OV_EINVAL without touching the decoder.
    m_open = false;
    m_file = OggVorbis_File{};
    m_data = data;
    m_size = data ? size : 0;
    m_pos = 0;
    // Without the decoder library no stream opens.
    if (!host::Vorbis_Load()) return OV_EFAULT;
    ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
    // The decoder keeps this object's address and passes it to the four callbacks, so the object
    // must not move while the stream is open.
    int result = host::ov_open_callbacks(this, &m_file, nullptr, 0, callbacks);
    // A failed open leaves nothing to clear.
    m_open = result == 0;
    return result;
}

// A false result has two meanings, told apart by error: 0 when the file could not be read, the
// decoder's code when its bytes were refused.
bool OggStream::OpenFile(const std::string& path, int* error)
{
    Close();
    *error = 0;
    std::vector<uint8_t> bytes;
    // Opened beneath the save area or the game's folder, wherever the path was
    // resolved: what the name now is there is what is read.
    if (!LoadSave_ReadWholeFile(path, bytes)) return false;
    // The bytes go to the member first, because Open keeps only a pointer to them and they must
    // live as long as the stream.
    m_owned = std::move(bytes);
    *error = Open(m_owned.data(), uint32_t(m_owned.size()));
    if (*error != 0) {
        m_owned.clear();
        m_owned.shrink_to_fit();
        return false;
    }
    return true;
}

void OggStream::Close()
{
    // The decoder is cleared while the bytes it reads are still there. The m_open test also makes
    // a second Close harmless, as when the destructor follows an explicit call.
    if (m_open) host::ov_clear(&m_file);
    m_open = false;
    m_file = OggVorbis_File{};
    m_owned.clear();
    m_owned.shrink_to_fit();
    m_data = nullptr;
    m_size = m_pos = 0;
}

int OggStream::Channels() const
{
    // The -1 asks about the bitstream now being decoded. A closed stream answers 0 channels, which
    // FormatFor refuses.
    vorbis_info* info = m_open ? host::ov_info(const_cast<OggVorbis_File*>(&m_file), -1) : nullptr;
    return info ? info->channels : 0;
}

int OggStream::Rate() const
{
    vorbis_info* info = m_open ? host::ov_info(const_cast<OggVorbis_File*>(&m_file), -1) : nullptr;
    return info ? int(info->rate) : 0;
}

int64_t OggStream::PcmTotal() { return m_open ? host::ov_pcm_total(&m_file, -1) : OV_EINVAL; }

long OggStream::Read(char* to, int size)
{
    if (!m_open) return OV_EINVAL;
    int bitstream = 0;
    // Tremor's ov_read has no word size or byte order to choose: it gives signed 16-bit samples in
    // the machine's own order.
    return host::ov_read(&m_file, to, size, &bitstream);
}

// The three seeks differ in unit: this one takes a byte offset in the compressed data, TimeSeek
// takes milliseconds and PcmSeek takes sample frames.
int OggStream::RawSeek(int64_t pos) { return m_open ? host::ov_raw_seek(&m_file, pos) : OV_EINVAL; }

int OggStream::TimeSeek(int64_t ms) { return m_open ? host::ov_time_seek(&m_file, ms) : OV_EINVAL; }

int64_t OggStream::PcmTell() { return m_open ? host::ov_pcm_tell(&m_file) : OV_EINVAL; }

int OggStream::PcmSeek(int64_t frame) { return m_open ? host::ov_pcm_seek(&m_file, frame) : OV_EINVAL; }

namespace {

// The mixer plays 16-bit mono or stereo; anything else is not a sound here.
bool FormatFor(int channels, int* format)
{
    if (channels == 1)
        *format = AL_FORMAT_MONO16;
    else if (channels == 2)
        *format = AL_FORMAT_STEREO16;
    else
        return false;
    return true;
}

void UnqueueAll(uint32_t source)
{
    // OpenAL gives back only buffers it has finished with. Callers stop the source first, which
    // marks the whole queue as processed; otherwise buffers still waiting would stay queued.
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Channels (on their decoding thread).

int SOggChannel::Fill(SOggThread* thread, uint32_t buffer, bool loop)
{
    // The halves start at bytes 0 and 16384 of the block, and each fill flips currentHalf, so the
    // data handed over last is not overwritten by the very next fill.
    char* half = reinterpret_cast<char*>(block.get()) + currentHalf * kOggFillSize;
    int count = 0;
    // A looping stream that gives nothing after a rewind would rewind forever.
    bool decodedSinceRewind = true;
    while (count < kOggFillSize) {
        // A read may return far less than asked, hence the loop. A looping sound of 6000 decoded
        // bytes fills one half as 6000 + 6000 + 4384, with a rewind between the parts.
        long n = stream.Read(half + count, kOggFillSize - count);
        if (n > 0) {
            count += int(n);
            decodedSinceRewind = true;
            continue;
        }
        if (n < 0) {
            if (thread) thread->ReportError("ov_read error: %d\n", int(n));
            currentHalf ^= 1;
            // An error gives up the whole half, samples already decoded into it included. Callers
            // take the 0 as the end of the stream, even for a looping one.
            return 0;
        }
        // What was decoded before the end is still handed on as a short last buffer; the next fill
        // then returns 0.
        if (!loop || !decodedSinceRewind) break;
        int error = stream.RawSeek(0);
        if (error != 0) {
            if (thread) thread->ReportError("ov_raw_seek error %d\n", error);
            break;
        }
        decodedSinceRewind = false;
    }
    int format = 0;
    if (count > 0 && FormatFor(channels, &format)) alBufferData(buffer, format, half, count, rate);
    currentHalf ^= 1;
    return count;
}

// Opens the sound, fills and queues both buffers, then plays. Pass calls Stop beforehand, so the
// source is silent with an empty queue. If the stream does not open, has an unplayable format or
// yields no samples, the channel ends idle through Finish.
void SOggChannel::Start(SOggThread* thread, bool loop, int32_t ms)
{
    int error = 0;
    bool opened;
    if (sound->streamed) {
        opened = stream.OpenFile(sound->resolvedPath, &error);
        if (!opened && thread) {
            if (error == 0)
                thread->ReportError("Could not open Ogg file %s\n", sound->resolvedPath.c_str());
            else
                thread->ReportError("ov_open error %d\n", error);
        }
    } else {
        error = stream.Open(sound->compressedData, sound->compressedSize);
        opened = error == 0;
        if (!opened && thread) thread->ReportError("ov_open_callbacks error %d\n", error);
    }
    channels = opened ? stream.Channels() : 0;
    rate = opened ? stream.Rate() : 0;
    int format = 0;
    if (opened && (!FormatFor(channels, &format) || rate <= 0)) {
        if (thread) thread->ReportError("Ogg stream of %d channels at %d Hz cannot be played\n", channels, rate);
        stream.Close();
        opened = false;
    }
    if (!opened) {
        // Nothing will ever play on this channel: let the tick release its voice.
        Finish(thread);
        return;
    }
    // Set before the first fill, because Stop, reached through Finish, does nothing while state is
    // 0 and would leave the stream open.
    state = loop ? 2 : 1;
    refillCount = 0;
    // A source with a single buffer attached refuses queued ones, so it is detached first.
    alSourcei(source, AL_BUFFER, 0);
    if (int e = alGetError()) {
        if (thread) thread->ReportError("AL Error %x detaching buffer\n", e);
    }
    // Looping is done by Fill rewinding the stream. A source looping on its own would repeat its
    // queue and never report a buffer as processed, so nothing would be refilled.
    alSourcei(source, AL_LOOPING, 0);
    if (int e = alGetError()) {
        if (thread) thread->ReportError("AL Error %x set looping to false\n", e);
    }
    if (ms > 0) stream.TimeSeek(ms);
    currentHalf = 0;
    if (Fill(thread, buffers[0], loop) == 0) {
        Finish(thread);
        return;
    }
    // A sound that fits in one half has nothing for the second buffer, so only the first is
    // queued.
    int queued = Fill(thread, buffers[1], loop) == 0 ? 1 : 2;
    alSourceQueueBuffers(source, queued, buffers);
    alPlayMask(listenerMask);
    alSourcePlay(source);
    // The play mask is shared by every thread: make sure this source keeps its own.
    alSourceMask(source, listenerMask);
}

// Refills each buffer the mixer has finished and queues it again, then looks at whether the source
// has stopped. Runs on every pass for a channel that is not idle.
void SOggChannel::Service(SOggThread* thread, bool loop)
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        // The name is still 0 when nothing could be unqueued, and there is then no buffer to fill.
        if (b == 0) break;
        ++refillCount;
        // At the end of the stream the buffer stays off the queue and state 3 waits for the source
        // to play out what it still holds.
        if (Fill(thread, b, loop) == 0)
            state = 3;
        else
            alSourceQueueBuffers(source, 1, &b);
    }
    ALint sourceState = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
    // A paused source is not AL_STOPPED, so servicing does not restart a voice that PauseVoice has
    // silenced. With state 3, a stopped source means the last samples have been heard.
    if (sourceState == AL_STOPPED) {
        if (state == 3)
            Finish(thread);
        else
            alSourcePlay(source);  // ran dry before a refill
    }
}

void SOggChannel::Seek(SOggThread* thread, int32_t ms)
{
    if (state == 0) return;
    ALint sourceState = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
    // Remembered because moving the stream means stopping and replaying the source, which loses
    // the pause.
    bool paused = sourceState == AL_PAUSED;
    // The queued buffers hold samples from the old position; they are dropped and both are decoded
    // again from the new one.
    alSourceStop(source);
    UnqueueAll(source);
    refillCount = 0;
    stream.TimeSeek(ms);
    currentHalf = 0;
    bool loop = state == 2;
    if (Fill(thread, buffers[0], loop) == 0) {
        Finish(thread);
        return;
    }
    int queued = Fill(thread, buffers[1], loop) == 0 ? 1 : 2;
    alSourceQueueBuffers(source, queued, buffers);
    alSourcePlay(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 0.0f);
    // Ends in AL_PAUSED, the one state from which ResumeVoice will play the source.
    if (paused) alSourcePause(source);
}

// Makes the channel idle but leaves active alone, since a start for a new voice may follow in the
// same pass. Finish, StopAll and Pass clear that flag where it is due.
void SOggChannel::Stop()
{
    if (state == 0) return;
    alSourceStop(source);
    UnqueueAll(source);
    stream.Close();
    state = 0;
    refillCount = 0;
}

void SOggChannel::Finish(SOggThread* thread)
{
    // The source is silenced before active goes false: from then on Tick may release the voice,
    // and its source can go to another sound.
    Stop();
    if (thread) {
        MutexGuard guard(thread->lock);
        // A start asked for while this stream ran out belongs to the voice
        // that now owns the channel: it stays active for that voice.
        if (!(command & kOggStart)) active = false;
    } else {
        active = false;
    }
}

// ---------------------------------------------------------------------------
// Decoding threads.

namespace {

// The mixer's hook on a channel's source: a buffer to refill, or a source that stopped.
void WakeFromMixer(void* thread) { static_cast<SOggThread*>(thread)->Wake(); }

int OggThreadBody(CThread* t)
{
    SOggThread* self = static_cast<SOggThread*>(t->UserData());
    // Once Pass has seen the stop request, the channels are stopped here on the decoding thread
    // itself, and returning lets SOggThread::Stop go on.
    while (self->Pass()) {
    }
    self->StopAll();
    return 0;
}

}  // namespace

bool SOggThread::Start(int threadIndex, int threadCount, int channelCount)
{
    index = threadIndex;
    stride = threadCount;
    const std::vector<uint32_t>& sources = Audio_State.sources;
    // The last channel's source must exist: thread 3 of 4 with 8 channels reaches source 3 + 4 * 7
    // = 31, so at least 32 sources are needed.
    if (channelCount <= 0 || threadIndex + threadCount * (channelCount - 1) >= int(sources.size())) return false;
    channels.clear();
    // Sized before the thread runs and not resized until it has ended. Only the slots change in
    // between, so the main thread can index the list while passes go on.
    channels.resize(size_t(channelCount));
    snapshot.assign(size_t(channelCount), Taken{nullptr, 0});
    stopRequest = false;
    hasError = false;
    errorText.clear();
    running = true;
    if (!g_OggAudio.manualThreads && !thread.Start(OggThreadBody, this, "OggThread", 2)) {
        g_pDebugConsole->Output("Error %d creating ogg thread\n", int(thread.LastError()));
        // Back to not running, so the next request through Serving tries to start the thread
        // again.
        running = false;
        channels.clear();
        return false;
    }
    return true;
}

// Builds the channel completely before putting it in its slot, so a pass sees either an empty slot
// or a finished channel. Later sounds on the channel reuse its buffers and block until the thread
// is stopped.
SOggChannel& SOggThread::MakeChannel(int channel)
{
    std::unique_ptr<SOggChannel>& slot = channels[size_t(channel)];
    if (slot) return *slot;
    auto c = std::make_unique<SOggChannel>();
    c->voiceSlot = index + stride * channel;
    c->source = Audio_State.sources[size_t(c->voiceSlot)];
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, c->buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    c->buffersMade = true;
    // Only what a fill decodes is ever handed on, so the halves start
    // uncleared.
    c->block = std::make_unique_for_overwrite<uint8_t[]>(2 * kOggFillSize);
    alSourceProcessedHook(c->source, &WakeFromMixer, this);
    MutexGuard guard(lock);
    slot = std::move(c);
    return *slot;
}

void SOggThread::Wake()
{
    {
        // Set under wakeLock so that the signal cannot fall between the thread's test of the flag
        // and its going to sleep.
        std::lock_guard<std::mutex> hold(wakeLock);
        wakeDue = true;
    }
    wakeSignal.notify_one();
}

bool SOggThread::Pass()
{
    {
        std::lock_guard<std::mutex> hold(wakeLock);
        // Cleared before the commands are taken. A request arriving after that sets it again and
        // brings another pass; clearing it later could lose that request until the idle wait ran
        // out.
        wakeDue = false;
    }
    bool stop;
    {
        MutexGuard guard(lock);
        stop = stopRequest;
        for (size_t i = 0; i < channels.size(); ++i) {
            SOggChannel* c = channels[i].get();
            snapshot[i] = Taken{c, c ? c->command : uint8_t(0)};
            if (!c) continue;
            // Cleared under the same lock that copied it, so each command is acted on once and a
            // newer one waits for the next pass.
            c->command = 0;
            // The sound changes only with a start. Until then the channel still names the one it
            // is playing, which Tick checks before freeing a sound.
            if (snapshot[i].command & kOggStart) c->sound = c->pendingSound;
            // Seconds become whole milliseconds for the decoder: 1.5 gives 1500.
            c->seekMs = int32_t(c->startOffset * 1000.0f);
        }
    }
    if (stop) return false;
    for (const Taken& taken : snapshot) {
        if (!taken.channel) continue;
        SOggChannel& c = *taken.channel;
        uint8_t command = taken.command;
        if (command == 0 && c.state == 0) continue;
        // A start also stops whatever the channel was playing, but without clearing active, which
        // by now stands for the new voice.
        if ((command & kOggStart) || command == kOggStop) {
            c.Stop();
            if (command == kOggStop) {
                MutexGuard guard(lock);
                // The channel may have been given to a new voice since this
                // pass took the stop: that voice's start is still to come,
                // and marking the channel idle now would release the voice
                // while its sound goes on to play.
                if (!(c.command & kOggStart)) c.active = false;
            }
        }
        if (command & kOggStart) {
            // A start at 2.5 seconds arrives as start and seek together and is handled here with
            // 2500 ms, before anything is queued. The branch below is for a seek on its own.
            if (c.sound) c.Start(this, (command & kOggLoop) != 0, (command & kOggSeek) ? c.seekMs : 0);
        } else if (command & kOggSeek) {
            c.Seek(this, c.seekMs);
        }
        if (c.state != 0) c.Service(this, c.state == 2);
    }
    // Asleep until there is something to do: a pass on a fixed period found
    // nothing to do in most of its 62 wake-ups a second, while a stream's
    // buffer lasts about 93 ms.
    if (!g_OggAudio.manualThreads) {
        std::unique_lock<std::mutex> hold(wakeLock);
        // The condition is tested before sleeping, so a Wake during this pass is not slept
        // through. Unsignalled, the thread still takes a pass after idleWaitMs, 250 ms by default.
        wakeSignal.wait_for(hold, std::chrono::milliseconds(g_OggAudio.idleWaitMs),
                            [this] { return wakeDue || stopRequest.load(); });
    }
    return true;
}

void SOggThread::StopAll()
{
    for (auto& c : channels) {
        MutexGuard guard(lock);
        if (!c || c->state == 0) continue;
        // Finish is not used here because it takes the thread's lock itself, and the lock is
        // already held.
        c->Stop();
        c->active = false;
    }
}

// The order matters: request the stop, unhook the mixer, wait until the channels are stopped, and
// only then delete their buffers and records.
void SOggThread::Stop()
{
    if (!running) return;
    {
        MutexGuard guard(lock);
        stopRequest = true;
    }
    Wake();
    // The mixer must not call into this record once it is gone.
    for (auto& c : channels)
        if (c) alSourceProcessedHook(c->source, nullptr, nullptr);
    if (g_OggAudio.manualThreads)
        StopAll();
    else
        thread.WaitForExit();
    // StopAll has taken these buffers off their sources by now; OpenAL refuses to delete a buffer
    // that is still queued.
    for (auto& c : channels)
        if (c && c->buffersMade) alDeleteBuffers(2, c->buffers);
    channels.clear();
    snapshot.clear();
    running = false;
}

void SOggThread::PlayOnChannel(int channel, CAudioSound* sound, bool loop, float startOffset, uint32_t mask)
{
    if (channel < 0 || size_t(channel) >= channels.size()) return;
    SOggChannel& c = MakeChannel(channel);
    MutexGuard guard(lock);
    // Replaces the old command instead of adding to it, so a stop or seek not yet taken for the
    // previous voice does not touch the new sound.
    c.command = loop ? (kOggStart | kOggLoop) : kOggStart;
    if (startOffset > 0.0f)
        c.command |= kOggSeek;
    else
        startOffset = 0.0f;
    c.listenerMask = mask;
    c.startOffset = startOffset;
    c.pendingSound = sound;
    // Set at once, before the decoding thread has seen the command; otherwise Tick could find the
    // channel inactive and release the new voice.
    c.active = true;
    c.refillCount = 0;
    alBufferLabel(c.buffers[0], sound->name.c_str());
    alBufferLabel(c.buffers[1], sound->name.c_str());
    Wake();
}

// Gathers messages for Tick to print from the main thread. It takes the thread's lock, so callers
// must not hold it.
void SOggThread::ReportError(const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    MutexGuard guard(lock);
    // Stored text stays below 2048 characters. A message that would pass that is dropped whole, so
    // repeated failures between two ticks cannot grow it without end.
    if (errorText.size() + std::strlen(text) < 2048) errorText += text;
    hasError = true;
}

// ---------------------------------------------------------------------------
// The streaming manager (main thread).

void COggAudio::Setup(int count, int sourceCount)
{
    Shutdown();
    threadCount = count;
    // Rounded down so that each thread has the same number of channels: 30 sources on 4 threads
    // give 28, and sources 28 and 29 are not streamed. The count must not be 0.
    streamChannels = sourceCount - sourceCount % count;
    for (int t = 0; t < count; ++t)
        threads.push_back(std::make_unique<SOggThread>());
}

SOggThread* COggAudio::Serving(int32_t sourceIndex)
{
    if (threadCount <= 0 || sourceIndex < 0 || sourceIndex >= streamChannels) return nullptr;
    SOggThread* t = threads[size_t(sourceIndex % threadCount)].get();
    // A thread starts at the first request for one of its sources. Source 13 with 4 threads
    // belongs to thread 1, as its channel 3.
    if (!t->running && !t->Start(sourceIndex % threadCount, threadCount, streamChannels / threadCount)) return nullptr;
    return t;
}

// Returns the channel number within its thread, or -1 when the sound cannot be served. With a sync
// group the group's own result is returned and no channel is used.
int COggAudio::PlaySound(int32_t sourceIndex, CAudioSound* sound, bool loop, float startOffset, uint32_t mask,
                         int32_t syncGroup)
{
    if (sound->streamed && sound->resolvedPath.empty()) {
        g_pDebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->name.c_str());
        return -1;
    }
    if (syncGroup != -1) return Audio_SyncGroupAddSound(syncGroup, sound, mask);
    SOggThread* t = Serving(sourceIndex);
    // A request no thread will serve would keep its voice forever.
    if (!t) return -1;
    t->PlayOnChannel(sourceIndex / threadCount, sound, loop, startOffset, mask);
    return sourceIndex / threadCount;
}

void COggAudio::StopVoice(int32_t sourceIndex)
{
    SOggThread* t = Serving(sourceIndex);
    if (!t) return;
    // A channel that never played has nothing to stop.
    SOggChannel* c = t->channels[size_t(sourceIndex / threadCount)].get();
    if (!c) return;
    {
        MutexGuard guard(t->lock);
        // Overwrites the command, so a start the thread has not yet taken is cancelled too. The
        // voice is released later, once Pass has cleared active.
        c->command = kOggStop;
    }
    t->Wake();
}

void COggAudio::PauseVoice(int32_t sourceIndex)
{
    if (sourceIndex < 0 || size_t(sourceIndex) >= Audio_State.sources.size()) return;
    ALuint source = Audio_State.sources[size_t(sourceIndex)];
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Acts on the source directly, with no command to the thread: a paused source finishes no
    // buffers, so there is nothing to refill meanwhile.
    if (state == AL_PLAYING) alSourcePause(source);
}

void COggAudio::ResumeVoice(int32_t sourceIndex)
{
    if (sourceIndex < 0 || size_t(sourceIndex) >= Audio_State.sources.size()) return;
    ALuint source = Audio_State.sources[size_t(sourceIndex)];
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Only a paused source is played, since alSourcePlay on one already playing would begin its
    // queue again.
    if (state == AL_PAUSED) alSourcePlay(source);
}

void COggAudio::SeekVoice(int32_t sourceIndex, float seconds)
{
    SOggThread* t = Serving(sourceIndex);
    if (!t) return;
    // A seek is kept only by a channel that plays; the next play sets its own offset.
    SOggChannel* c = t->channels[size_t(sourceIndex / threadCount)].get();
    if (!c) return;
    {
        MutexGuard guard(t->lock);
        // Added to the command, so a start still waiting keeps its bit and begins at the new
        // offset.
        c->command |= kOggSeek;
        c->startOffset = seconds;
    }
    t->Wake();
}

SOggChannel* COggAudio::FindChannel(int32_t sourceIndex, int32_t syncGroup)
{
    if (syncGroup != -1 || threadCount <= 0 || sourceIndex < 0 || sourceIndex >= streamChannels) return nullptr;
    SOggThread* t = threads[size_t(sourceIndex % threadCount)].get();
    // Unlike Serving, a lookup does not start a thread. The result is also null for a channel that
    // has never been asked to play.
    if (!t->running) return nullptr;
    return t->channels[size_t(sourceIndex / threadCount)].get();
}

void COggAudio::ReadSoundInfo(CAudioSound* sound)
{
    if (sound->streamed && sound->resolvedPath.empty()) {
        std::string path;
        LoadSave_ResolveReadPath(path, sound->name.c_str());
        // The path is kept on the sound only if the file is found, so later calls and PlaySound
        // need not resolve it again.
        if (!path.empty() && LoadSave_BundleFileExists(sound->name.c_str())) sound->resolvedPath = path;
        if (sound->resolvedPath.empty()) {
            g_pDebugConsole->Output("can't find file for %s at %s\n", sound->name.c_str(), path.c_str());
            return;
        }
    }
    OggStream stream;
    int error = 0;
    bool opened = sound->streamed ? stream.OpenFile(sound->resolvedPath, &error)
                                  : stream.Open(sound->compressedData, sound->compressedSize) == 0;
    if (!opened) return;
    int64_t total = stream.PcmTotal();
    int rate = stream.Rate();
    // Frames divided by rate give seconds: 441000 at 44100 Hz is 10. An unknown total or rate
    // gives 0.
    sound->length = (total == OV_EINVAL || rate <= 0 || total < 0) ? 0.0f : float(double(total) / rate);
    sound->sampleRate = rate;
    sound->channels = stream.Channels();
    sound->totalSamples = total < 0 ? 0 : total;
}

// Prints the threads' errors, releases voices whose channels have ended, ticks the sync groups,
// then frees sounds waiting to be destroyed. Releasing first lets a sound go in the same tick as
// its last voice.
void COggAudio::Tick()
{
    const auto& pool = Audio_State.voices;
    for (int t = 0; t < threadCount; ++t) {
        SOggThread& thread = *threads[size_t(t)];
        if (!thread.running) continue;
        {
            MutexGuard guard(thread.lock);
            if (thread.hasError) {
                g_pDebugConsole->Output("(%d): %s", t, thread.errorText.c_str());
                thread.errorText.clear();
                thread.hasError = false;
            }
        }
        for (size_t i = 0; i < thread.channels.size(); ++i) {
            const SOggChannel* c = thread.channels[i].get();
            const int32_t voiceSlot = thread.index + thread.stride * int32_t(i);
            // Slots only rise with i, so the first one past the pool ends the search.
            if (voiceSlot < 0 || size_t(voiceSlot) >= pool.size()) break;
            CAudioVoice* voice = pool[size_t(voiceSlot)].get();
            if (!voice->inUse || !voice->streamed) continue;
            // A streamed voice whose channel was never made counts as ended and is released.
            bool active = false;
            if (c) {
                MutexGuard guard(thread.lock);
                active = c->active;
            }
            if (!active) Audio_ReleaseVoice(voice);
        }
    }
    Audio_SyncGroupTick();
    auto& streams = Audio_State.streams;
    for (size_t i = streams.size(); i-- > 0;) {
        CAudioSound* s = streams[i].get();
        if (!s || !s->destroyPending) continue;
        bool playing = false;
        for (auto& t : threads) {
            if (!t->running) continue;
            MutexGuard guard(t->lock);
            for (auto& c : t->channels)
                if (c && c->active && (c->sound == s || c->pendingSound == s)) playing = true;
        }
        // A decoder may be reading straight from the sound's compressed bytes, so the release
        // waits for a later tick.
        if (playing || Audio_SyncGroupUsesSound(s)) continue;
        s->Release();
        streams[i].reset();
    }
}

void COggAudio::Shutdown()
{
    Audio_SyncGroupShutdownAll();
    // Each thread has ended before its record is destroyed. One that never ran returns at once, so
    // this also suits Setup's call on an empty manager.
    for (auto& t : threads)
        t->Stop();
    threads.clear();
    threadCount = 0;
    streamChannels = 0;
}

void Ogg_ServiceAll()
{
    // Threads that run on their own are not served again from here.
    for (auto& t : g_OggAudio.threads)
        if (t->running && g_OggAudio.manualThreads) t->Pass();
    Audio_SyncGroupServiceAll();
}

// ---------------------------------------------------------------------------
// Whole-sound decoding.

uint32_t DecompressOgg(CAudioSound* sound)
{
    if (!sound->compressedData || sound->compressedSize == 0) return 0;
    g_pDebugConsole->Output("Decoding ogg %s ...\n", sound->name.c_str());
    OggStream stream;
    int error = stream.Open(sound->compressedData, sound->compressedSize);
    if (error != 0) {
        g_pDebugConsole->Output("Error %d opening ogg stream for %s\n", error, sound->name.c_str());
        return 0;
    }
    int channels = stream.Channels();
    int rate = stream.Rate();
    int format = 0;
    if (!FormatFor(channels, &format) || rate <= 0) {
        g_pDebugConsole->Output("Error %d opening ogg stream for %s\n", OV_ENOTVORBIS, sound->name.c_str());
        return 0;
    }
    int64_t total = stream.PcmTotal();
    int64_t frameBytes = channels == 1 ? 2 : 4;
    // A frame is 2 bytes in mono and 4 in stereo, so one minute of stereo at 44100 Hz expects
    // 10584000 bytes.
    int64_t expected = total > 0 ? total * frameBytes : 0;
    // The mixer counts a buffer's bytes in 32 bits.
    if (expected <= 0 || expected > 0x7FFFFFF0) {
        g_pDebugConsole->Output("ERROR: failed to allocate buffer of %lld bytes for sound %s\n",
                                static_cast<long long>(expected), sound->name.c_str());
        return 0;
    }
    // The length comes from the file's last page, which a damaged file can make
    // up: the block grows with what is really decoded instead of trusting it.
    int64_t capacity = std::min<int64_t>(expected, std::max<int64_t>(int64_t(sound->compressedSize) * 16, 1 << 20));
    capacity -= capacity % frameBytes;
    char* block = static_cast<char*>(MemoryManager::Alloc(size_t(capacity), __FILE__, __LINE__, false));
    if (!block) {
        g_pDebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int(expected),
                                sound->name.c_str());
        return 0;
    }
    int64_t count = 0;
    while (count < expected) {
        if (count == capacity) {
            int64_t grown = std::min(expected, capacity * 2);
            char* bigger = static_cast<char*>(MemoryManager::ReAlloc(block, size_t(grown), __FILE__, __LINE__));
            // If the block cannot grow, decoding ends and the sound is made from what has been
            // decoded so far.
            if (!bigger) break;
            block = bigger;
            capacity = grown;
        }
        long n = stream.Read(block + count, int(std::min<int64_t>(capacity - count, 1 << 20)));
        if (n == 0) break;
        if (n < 0) {
            g_pDebugConsole->Output("ov_read error: %d\n", int(n));
            break;
        }
        count += n;
    }
    // A short result is only reported; the sound is still made from the samples there are.
    if (count != expected)
        g_pDebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", int(count), int(expected));
    // Drops a trailing part of a frame, so the buffer holds whole frames: 4098 stereo bytes become
    // 4096.
    count -= count % frameBytes;
    if (count == 0) {
        MemoryManager::Free(block);
        return 0;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (buffer != 0) alBufferData(buffer, format, block, ALsizei(count), rate);
    if (Audio_CheckALError("DecompressOgg: alBufferData") != 0 || buffer == 0) {
        alDeleteBuffers(1, &buffer);
        MemoryManager::Free(block);
        return 0;
    }
    sound->sampleRate = rate;
    sound->channels = channels;
    // Counted from what was decoded, not from the total the stream claimed.
    sound->totalSamples = count / frameBytes;
    return buffer;
}
