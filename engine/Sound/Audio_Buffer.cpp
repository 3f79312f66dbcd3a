// Buffer sounds and play queues.
#include "Sound/Audio_Buffer.h"

#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"
#include "Sound/Audio.h"

#include <algorithm>

using namespace mixer;

namespace {

constexpr int32_t kBufferU8 = 1;
constexpr int32_t kBufferS16 = 4;
constexpr int32_t kAudioMono = 0;
constexpr int32_t kAudioStereo = 1;
constexpr int32_t kAudio3D = 2;

// audio_3d counts as mono, because OpenAL positions only mono buffers in space. Any format other
// than buffer_u8 is taken as 16-bit, so callers must reject unsupported formats first.
ALenum FormatOf(int32_t format, int32_t channels)
{
    bool stereo = channels == kAudioStereo;
    if (format == kBufferU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// Bytes for one sample of every channel: buffer_s16 in stereo gives 2 * 2 = 4, buffer_u8 in
// audio_3d gives 1 * 1 = 1.
int32_t BytesPerFrame(int32_t format, int32_t channels)
{
    return (format == kBufferU8 ? 1 : 2) * (channels == kAudioStereo ? 2 : 1);
}

bool ValidChannels(int32_t channels)
{
    return channels == kAudioMono || channels == kAudioStereo || channels == kAudio3D;
}

// Gives 0 when the voice has no source index or the index lies outside the source table.
ALuint SourceOf(const CAudioVoice* v)
{
    const auto& sources = Audio_State.sources;
    return v->sourceIndex >= 0 && size_t(v->sourceIndex) < sources.size() ? sources[size_t(v->sourceIndex)] : 0;
}

// Null for an id below the base, past the table or in an emptied slot. The subtraction is done in
// 64 bits so that a very negative id cannot overflow; 200003 gives slot 3.
CAudioSound* QueueRecord(int32_t id)
{
    auto& queues = Audio_State.queues;
    int64_t slot = int64_t(id) - kAudioQueueBase;
    return slot >= 0 && slot < int64_t(queues.size()) ? queues[size_t(slot)].get() : nullptr;
}

// The one voice whose source plays a queue's buffers, or null.
CAudioVoice* QueueVoice(int32_t queueId)
{
    for (auto& v : Audio_State.voices)
        if (v->soundId == queueId) return v.get();
    return nullptr;
}

// Tests only the range 200000 to 299999, not whether a queue with that id exists.
bool IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }

// Unqueues one finished buffer; the game buffer its buffer sound played (the
// buffer sound is freed), or -1.
int32_t UnqueueOne(ALuint source)
{
    // Stays 0 if the unqueue fails; the test in the loop then matches no record and the result is
    // -1.
    ALuint name = 0;
    alSourceUnqueueBuffers(source, 1, &name);
    auto& table = Audio_State.bufferSounds;
    for (size_t i = 0; i < table.size(); ++i) {
        CAudioSound* s = table[i].get();
        if (s && name != 0 && s->mixerBuffer == int32_t(name)) {
            // Read before the free, which destroys the record. The free itself must follow the
            // unqueue, since OpenAL refuses to delete a buffer that a source still holds.
            int32_t gameBuffer = s->sourceBuffer;
            Audio_FreeBufferSound(kAudioBufferSoundBase + int32_t(i));
            return gameBuffer;
        }
    }
    return -1;
}

// Tells the game that a queued buffer is finished with. The buffer id is -1 when no buffer sound
// matched the unqueued mixer buffer.
void PostPlayback(int32_t queueId, int32_t gameBuffer, bool shutdown)
{
    int map = DS_MapCreateFromPairs(3, "queue_id", double(queueId), nullptr, "buffer_id", double(gameBuffer), nullptr,
                                    "queue_shutdown", shutdown ? 1.0 : 0.0, nullptr);
    Async_PostEvent(map, eAsync_AudioPlayback);
}

}  // namespace

// Makes a mixer buffer from part of a game buffer and returns its sound id, or -1 on failure. The
// arguments are checked before a slot is taken, and a success holds a reference on the game buffer
// until Audio_FreeBufferSound.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (format != kBufferU8 && format != kBufferS16) {
        Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* b = Buffer_GetById(buffer);
    if (!b) {
        g_pDebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->UsedSize() == 0) {
        g_pDebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // An odd rate is clamped, not refused: 96000 becomes 48000 and 500 becomes 1000.
    rate = std::clamp(rate, 1000, 48000);
    if (!ValidChannels(channels)) {
        Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // In 64 bits, so a large offset and length cannot wrap past the check.
    if (int64_t(offset) + int64_t(length) > int64_t(b->UsedSize()) || length < 0) {
        g_pDebugConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
            length);
        return -1;
    }
    // A length of 0 means the rest of the data: with 1000 bytes used and an offset of 200 it
    // becomes 800.
    if (length == 0) length = b->UsedSize() - offset;

    // The first empty slot is reused, so the id of a freed sound can come back for a new one. A
    // full table grows by 16 empty slots; the records are held by pointer and do not move.
    auto& table = Audio_State.bufferSounds;
    size_t slot = 0;
    while (slot < table.size() && table[slot])
        ++slot;
    if (slot == table.size()) table.resize(table.size() + 16);
    table[slot] = std::make_unique<CAudioSound>();
    CAudioSound* s = table[slot].get();
    // Undoes the slot and any mixer buffer. The game buffer's count is raised only after the last
    // check, so no failure path has to lower it.
    auto discard = [&] {
        s->Release();
        table[slot].reset();
    };

    ALuint name = 0;
    alGenBuffers(1, &name);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != 0) {
        discard();
        return -1;
    }
    s->mixerBuffer = int32_t(name);
    alBufferData(name, FormatOf(format, channels), b->Data() + offset, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != 0) {
        discard();
        g_pDebugConsole->Output(
            "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    s->channels = channels == kAudioStereo ? 2 : 1;
    s->sampleRate = rate;
    // Seconds are bytes over bytes per second: 88200 bytes of 16-bit stereo at 22050 Hz give 88200
    // / (22050 * 4) = 1.
    s->length = float(double(length) / (double(rate) * BytesPerFrame(format, channels)));
    s->sourceBuffer = buffer;
    ++b->RefCount();
    return kAudioBufferSoundBase + int32_t(slot);
}

// Returns 1 when a sound was freed and 0 for an id without a record.
int32_t Audio_FreeBufferSound(int32_t id)
{
    auto& table = Audio_State.bufferSounds;
    int64_t slot = int64_t(id) - kAudioBufferSoundBase;
    if (slot < 0 || slot >= int64_t(table.size()) || !table[size_t(slot)]) return 0;
    // Voices playing this sound directly must stop before its mixer buffer can be deleted. A
    // queue's voice carries the queue's id instead, so it is not stopped here and must have let go
    // of the buffer already.
    for (auto& v : Audio_State.voices)
        if (v->soundId == id) Audio_StopVoice(v.get(), true);
    CAudioSound* s = table[size_t(slot)].get();
    // The mixer lets go of the memory before the game buffer may go.
    s->Release();
    if (IBuffer* b = Buffer_GetById(s->sourceBuffer)) {
        if (--b->RefCount() < 0) g_pDebugConsole->Output("Decrementing buffer ref count to less than zero\n");
    }
    table[size_t(slot)].reset();
    return 1;
}

// Creates only the record that fixes format, rate and channels for everything queued later. The
// voice is allocated by the first Audio_QueueSound.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels)
{
    if (!ValidChannels(channels)) {
        Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (format != kBufferU8 && format != kBufferS16) {
        Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    auto& queues = Audio_State.queues;
    size_t slot = 0;
    while (slot < queues.size() && queues[slot])
        ++slot;
    if (slot == queues.size()) queues.emplace_back();
    auto q = std::make_unique<CAudioSound>();
    q->isQueue = true;
    // A queue has no samples of its own; they live in the buffer sounds queued on its voice.
    q->mixerBuffer = -1;
    q->channels = 1;
    q->length = 0.0f;
    q->sampleRate = rate;
    q->queueFormat = format;
    q->queueChannels = channels;
    queues[slot] = std::move(q);
    int32_t id = kAudioQueueBase + int32_t(slot);
    g_pDebugConsole->Output("create queue %d\n", id);
    return id;
}

// Wraps the data in a buffer sound and appends it to the queue's voice. Returns the voice id, or
// -1 on failure; further sounds get the same id for as long as that voice belongs to the queue.
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length)
{
    if (Audio_Off()) return -1;
    CAudioSound* q = QueueRecord(queue);
    if (!q) {
        g_pDebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue);
        return -1;
    }
    int32_t soundId = Audio_CreateBufferSound(buffer, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
    CAudioSound* s = Audio_GetSound(soundId);
    if (!s) {
        g_pDebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    CAudioVoice* v = QueueVoice(queue);
    if (!v) {
        v = Audio_AllocVoice(queue, 10.0f);
        if (!v) {
            // Without this the unplayed sound would keep its slot and its reference on the game
            // buffer.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        v->voiceId = Audio_State.nextVoiceId++;
        v->soundId = queue;
        v->gain = 1.0f;
        v->fadeEndTime = 0;
        v->listenerMask = Audio_State.defaultListenerMask;
        v->loop = false;
        v->priority = 10.0f;
        ALuint source = SourceOf(v);
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, q->gain);
        alSourcef(source, AL_PITCH, q->pitch);
        // Relative to the listener and at the origin, the source stays at the listener wherever
        // that moves.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
        alSourcei(source, AL_DISTANCE_MODEL, 0);
    }
    ALuint source = SourceOf(v);
    if (s->mixerBuffer != 0) {
        ALuint name = ALuint(s->mixerBuffer);
        // Only appends the buffer; this function does not start the source.
        alSourceQueueBuffers(source, 1, &name);
        if (alGetError() != AL_NO_ERROR)
            g_pDebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // OpenAL does not mark the buffers of a looping source as processed, so with looping on
        // Audio_ProcessQueueBuffers would find nothing to hand back.
        alSourcei(source, AL_LOOPING, 0);
    }
    // alGetError clears the error it returns, so after the check above this one sees only the
    // looping call.
    if (alGetError() != AL_NO_ERROR)
        g_pDebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return v->voiceId;
}

// Hands finished buffers back to the game, oldest first. The count is read once, so a buffer that
// finishes during the loop waits for the next call.
void Audio_ProcessQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown)
{
    if (!voice) return;
    ALuint source = SourceOf(voice);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        int32_t gameBuffer = UnqueueOne(source);
        // A voice that does not carry a queue id still has its buffers unqueued and freed, but no
        // event is posted.
        if (IsQueueId(voice->soundId)) PostPlayback(queueId, gameBuffer, shutdown);
    }
}

int32_t Audio_FreePlayQueue(int32_t id)
{
    CAudioSound* q = QueueRecord(id);
    if (!q) return 0;
    if (CAudioVoice* v = QueueVoice(id)) {
        ALuint source = SourceOf(v);
        // Playing and stopping marks every queued buffer as processed.
        alSourcePlay(source);
        alSourceStop(source);
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        // Every buffer still queued is reported with queue_shutdown set, so the game learns that
        // it can reuse its data. This comes before the voice loses its queue id, which the test in
        // the loop needs.
        for (ALint i = 0; i < processed; ++i) {
            int32_t gameBuffer = UnqueueOne(source);
            if (IsQueueId(v->soundId)) PostPlayback(id, gameBuffer, true);
        }
        Audio_StopVoice(v, true);
        // The voice no longer belongs to the queue whose slot goes now.
        v->soundId = -1;
    }
    auto& queues = Audio_State.queues;
    // QueueRecord has already proved that the id lies inside the table and that the slot is
    // filled.
    size_t slot = size_t(id - kAudioQueueBase);
    queues[slot]->Release();
    queues[slot].reset();
    return 1;
}

// Runs over the queues, not the voices, and stops at the first voice found because a queue has
// only one. A voice that is fading out is passed over.
void Audio_QueueTick()
{
    auto& queues = Audio_State.queues;
    for (size_t i = 0; i < queues.size(); ++i) {
        if (!queues[i]) continue;
        int32_t id = kAudioQueueBase + int32_t(i);
        for (auto& v : Audio_State.voices) {
            if (v->fadeOutCounter == 0 && v->soundId == id) {
                Audio_ProcessQueueBuffers(v.get(), id, false);
                break;
            }
        }
    }
}

// Recordings stop first, while their state still exists; then the queues go, and the buffer sounds
// last. Unlike Audio_FreePlayQueue, this posts no playback events for the queued buffers.
void Audio_BufferShutdown()
{
    auto& records = AudioRecord_State.recorders;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]) Audio_StopRecording(int32_t(i));
    AudioRecord_State = AudioRecordState();
    auto& queues = Audio_State.queues;
    for (size_t i = 0; i < queues.size(); ++i) {
        if (!queues[i]) continue;
        if (CAudioVoice* v = QueueVoice(kAudioQueueBase + int32_t(i))) {
            // The buffers go with their sounds below; the source lets go of them first.
            alSourceStop(SourceOf(v));
            // Setting buffer 0 detaches the whole queue at once, which OpenAL allows only on a
            // source that is not playing or paused, hence the stop before it.
            alSourcei(SourceOf(v), AL_BUFFER, 0);
            v->soundId = -1;
        }
        queues[i]->Release();
        queues[i].reset();
    }
    auto& sounds = Audio_State.bufferSounds;
    // Freed through the normal path, so each sound also gives back its reference on the game
    // buffer.
    for (size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i]) Audio_FreeBufferSound(kAudioBufferSoundBase + int32_t(i));
}
