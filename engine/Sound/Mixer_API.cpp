// The mixer's API: the error word, contexts, sources, buffers and the listener.
#include "Platform/MemoryManager.h"
#include "Sound/Mixer_Internal.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace mixer {

namespace {

// Per thread: the mixing thread, the decoding threads and the main thread each
// read back only their own failures.
thread_local ALenum t_error = AL_NO_ERROR;
// Atomic because it is read and replaced without a lock: the lock that guards the rest of the
// state lives inside the context this points to, so it can't guard the pointer itself.
std::atomic<ALCcontext*> s_current{nullptr};
// How many MixerEntry objects are alive now. alcDestroyContext waits for zero before it frees a
// context.
std::atomic<int> s_mixersInside{0};

// Both ends are included. With FLT_MAX as the upper end, infinity is refused as well as NaN.
bool InRange(float v, float lo, float hi) { return !std::isnan(v) && v >= lo && v <= hi; }

// Unlinks b from the queue of the source that holds it, keeping the counts
// right: a buffer before the current one had been counted as processed.
void UnlinkFromQueue(MixSource* s, MixBuffer* b)
{
    // The position has to be counted before the links change, since it decides below whether the
    // processed count drops. With the queue A, B, C and one processed, taking A out (index 0)
    // lowers that count to 0, while taking B out (index 1) leaves it at 1.
    int index = 0;
    for (MixBuffer* q = s->queueHead; q && q != b; q = q->queueNext)
        ++index;
    if (b->queuePrev)
        b->queuePrev->queueNext = b->queueNext;
    else
        s->queueHead = b->queueNext;
    if (b->queueNext)
        b->queueNext->queuePrev = b->queuePrev;
    else
        s->queueTail = b->queuePrev;
    // Clearing queuedOn is what lets alSourceQueueBuffers accept the buffer again, on this source
    // or another one.
    b->queueNext = b->queuePrev = nullptr;
    b->queuedOn = nullptr;
    if (s->buffersQueued > 0) --s->buffersQueued;
    if (index < s->buffersProcessed) --s->buffersProcessed;
}

// Takes everything a source holds off it: its queue, its counts and its
// buffer. The name and the parameters stay.
void ClearSource(MixSource* s)
{
    // Each buffer is unlinked singly, not just dropped with the head pointer, because the links
    // and queuedOn live in the buffers, which outlive the source's use of them.
    while (s->queueHead)
        UnlinkFromQueue(s, s->queueHead);
    s->buffersQueued = 0;
    s->buffersProcessed = 0;
    s->current = nullptr;
    s->state = AL_INITIAL;
    s->framePos = 0;
    s->fraction = 0;
    s->firstMix = false;
    s->lateStartFrames = 0;
    // Dropping the hook here means a deleted source no longer refers to its owner's user pointer,
    // and a reused one starts without a hook.
    s->processedHook = nullptr;
    s->processedUser = nullptr;
}

// Takes buffer b off every source of the context before it is freed.
void DetachBuffer(ALCcontext* c, MixBuffer* b)
{
    // A source can refer to b in two ways: through its queue, or through current alone when
    // alSourcei set AL_BUFFER. Several sources may hold the same buffer the second way, so the
    // walk goes on after the first match.
    auto detach = [b](MixSource* s) {
        if (b->queuedOn == s) {
            // Read before the unlink, which sets queueNext to null.
            MixBuffer* following = b->queueNext;
            const bool wasCurrent = s->current == b;
            UnlinkFromQueue(s, b);
            if (wasCurrent) {
                // A source that was on b goes on with the next queued buffer from that buffer's
                // loop start, or is left with no buffer if b was the last. Its state is not
                // touched.
                s->current = following;
                s->framePos = following ? following->loopStart : 0;
                s->fraction = 0;
            }
        } else if (s->current == b) {
            s->current = nullptr;
            s->framePos = 0;
            s->fraction = 0;
        }
    };
    for (MixSource* s = c->sourceHead; s; s = s->next)
        detach(s);
    for (MixSource* s = c->freeSources; s; s = s->next)
        detach(s);
}

// Frees the samples only if the buffer owns them; otherwise they stay the caller's. The caller
// must see to it that no list or source uses b afterwards.
void FreeBuffer(MixBuffer* b)
{
    if (b->flags & kBufferOwnsData) MEM_FREE(const_cast<uint8_t*>(b->data));
    delete b;
}

}  // namespace

// A later failure replaces an earlier one, so alGetError reports the latest failure since it was
// last read.
void Mixer_SetError(ALenum error) { t_error = error; }

ALenum alGetError()
{
    const ALenum error = t_error;
    t_error = AL_NO_ERROR;
    return error;
}

// Null when no context is current; the API calls then return early without doing their work.
ALCcontext* Mixer_CurrentContext() { return s_current.load(); }

// The mixing side must create this before it reads the current context and keep it until it has
// finished with the pointer. In the other order, alcDestroyContext could see a count of zero and
// free the context between the two steps.
MixerEntry::MixerEntry() { s_mixersInside.fetch_add(1); }
MixerEntry::~MixerEntry() { s_mixersInside.fetch_sub(1); }

// Walks the live list, so a deleted source, which sits on the free list, is not found. The caller
// must hold the context's lock for the search and for as long as it uses the result.
MixSource* Mixer_FindSource(ALCcontext* c, ALuint name)
{
    for (MixSource* s = c->sourceHead; s; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

MixBuffer* Mixer_FindBuffer(ALCcontext* c, ALuint name)
{
    // Name 0 stands for no buffer, as in alSourcei with AL_BUFFER and 0.
    if (name == 0) return nullptr;
    for (MixBuffer* b = c->bufferHead; b; b = b->next)
        if (b->name == name) return b;
    return nullptr;
}

// Gives the channel count and the bytes of one sample in one channel, so a frame takes channels *
// bytes: AL_FORMAT_51CHN16 gives 6 and 2, which is 12 bytes. An unknown format gives 0 and 0, so a
// caller must rule that out before it divides by the product.
void Mixer_FormatInfo(ALenum format, int32_t& channels, int32_t& bytes)
{
    channels = 0;
    bytes = 0;
    switch (format) {
    case AL_FORMAT_MONO8:
        channels = 1, bytes = 1;
        break;
    case AL_FORMAT_MONO16:
        channels = 1, bytes = 2;
        break;
    case AL_FORMAT_STEREO8:
        channels = 2, bytes = 1;
        break;
    case AL_FORMAT_STEREO16:
        channels = 2, bytes = 2;
        break;
    case AL_FORMAT_MONO_FLOAT32:
        channels = 1, bytes = 4;
        break;
    case AL_FORMAT_STEREO_FLOAT32:
        channels = 2, bytes = 4;
        break;
    case AL_FORMAT_MONO_DOUBLE_EXT:
        channels = 1, bytes = 8;
        break;
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        channels = 2, bytes = 8;
        break;
    case AL_FORMAT_QUAD8:
        channels = 4, bytes = 1;
        break;
    case AL_FORMAT_QUAD16:
        channels = 4, bytes = 2;
        break;
    case AL_FORMAT_QUAD32:
        channels = 4, bytes = 4;
        break;
    case AL_FORMAT_51CHN8:
        channels = 6, bytes = 1;
        break;
    case AL_FORMAT_51CHN16:
        channels = 6, bytes = 2;
        break;
    case AL_FORMAT_51CHN32:
        channels = 6, bytes = 4;
        break;
    case AL_FORMAT_61CHN8:
        channels = 7, bytes = 1;
        break;
    case AL_FORMAT_61CHN16:
        channels = 7, bytes = 2;
        break;
    case AL_FORMAT_61CHN32:
        channels = 7, bytes = 4;
        break;
    case AL_FORMAT_71CHN8:
        channels = 8, bytes = 1;
        break;
    case AL_FORMAT_71CHN16:
        channels = 8, bytes = 2;
        break;
    case AL_FORMAT_71CHN32:
        channels = 8, bytes = 4;
        break;
    case AL_FORMAT_QUAD8_LOKI:
        channels = 4, bytes = 1;
        break;
    case AL_FORMAT_QUAD16_LOKI:
        channels = 4, bytes = 2;
        break;
    default:
        break;
    }
}

// Picks 32-bit float or 16-bit integer samples for the given speaker count. A count with no format
// of its own, such as 3, falls to stereo along with 2.
ALenum Mixer_OutputFormat(int channels, bool isFloat)
{
    switch (channels) {
    case 1:
        return isFloat ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_MONO16;
    case 4:
        return isFloat ? AL_FORMAT_QUAD32 : AL_FORMAT_QUAD16;
    case 6:
        return isFloat ? AL_FORMAT_51CHN32 : AL_FORMAT_51CHN16;
    case 7:
        return isFloat ? AL_FORMAT_61CHN32 : AL_FORMAT_61CHN16;
    case 8:
        return isFloat ? AL_FORMAT_71CHN32 : AL_FORMAT_71CHN16;
    default:
        return isFloat ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_STEREO16;
    }
}

// ---------------------------------------------------------------------------
// Contexts.

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*)
{
    // The new context is not made current here; that takes a call to alcMakeContextCurrent. The
    // attribute list is not read.
    ALCcontext* c = new ALCcontext_struct();
    c->device = device;
    return c;
}

void alcDestroyContext(ALCcontext* c)
{
    if (!c) return;
    ALCcontext* expected = c;
    // Clears the current pointer only if it still is c, so destroying one context leaves another
    // current one in place. This must come before the wait below: afterwards a newly arriving
    // mixing thread can no longer pick up c.
    s_current.compare_exchange_strong(expected, nullptr);
    // A mixing thread may have read it just before it stopped being current:
    // wait until none can still hold it.
    while (s_mixersInside.load() != 0)
        std::this_thread::yield();
    {
        // The inner scope releases the lock before the delete, since the lock is a member of the
        // context being deleted.
        MutexGuard guard(c->lock);
        for (MixBuffer* b = c->bufferHead; b;) {
            MixBuffer* next = b->next;
            // No source needs detaching first, because the sources go away together with the
            // context.
            FreeBuffer(b);
            b = next;
        }
        c->sourceHead = c->sourceTail = c->freeSources = nullptr;
        c->bufferHead = c->bufferTail = nullptr;
    }
    delete c;  // and with it the sources' blocks
}

ALCboolean alcMakeContextCurrent(ALCcontext* c)
{
    // Null is accepted and leaves no context current. Unlike alcDestroyContext this does not wait,
    // so a mixing thread may still be finishing a block on the previous context.
    s_current.store(c);
    return ALC_TRUE;
}

ALCcontext* alcGetCurrentContext() { return Mixer_CurrentContext(); }

ALCdevice* alcGetContextsDevice(ALCcontext* c) { return c ? c->device : nullptr; }

// ---------------------------------------------------------------------------
// Sources.

void alGenSources(ALsizei count, ALuint* names)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !names) return;
    MutexGuard guard(c->lock);
    // Deleted sources are taken again first; the rest of the call's sources
    // are made together in one block.
    ALsizei reused = 0;
    // Counts how many free sources this call can use, stopping at count. Asking for 8 with 3 free
    // reuses 3 and makes one block of 5; the lock held throughout keeps that sum true for the loop
    // below.
    for (MixSource* s = c->freeSources; s && reused < count; s = s->next)
        ++reused;
    MixSource* made = nullptr;
    if (count > reused) {
        // Each block is a separate allocation, so sources made earlier keep their addresses when
        // more are added. The lists and the buffers' queuedOn pointers rely on that.
        c->sourceBlocks.push_back(std::make_unique<MixSource[]>(size_t(count - reused)));
        made = c->sourceBlocks.back().get();
    }
    for (ALsizei i = 0; i < count; ++i) {
        // The free list is used up before the new block is touched, so made is advanced exactly
        // count - reused times and stays inside its block.
        MixSource* s = c->freeSources;
        if (s) {
            c->freeSources = s->next;
            ClearSource(s);
        } else {
            s = made++;
            s->name = c->nextSourceName++;
        }
        s->next = nullptr;
        // New sources join at the tail, so the live list is in order of generation.
        s->prev = c->sourceTail;
        if (c->sourceTail)
            c->sourceTail->next = s;
        else
            c->sourceHead = s;
        c->sourceTail = s;
        names[i] = s->name;
    }
}

void alDeleteSources(ALsizei count, const ALuint* names)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !names) return;
    MutexGuard guard(c->lock);
    for (ALsizei i = 0; i < count; ++i) {
        MixSource* s = Mixer_FindSource(c, names[i]);
        // A name given twice in one call is skipped the second time, as the source has left the
        // live list by then.
        if (!s) continue;
        if (s->prev)
            s->prev->next = s->next;
        else
            c->sourceHead = s->next;
        if (s->next)
            s->next->prev = s->prev;
        else
            c->sourceTail = s->prev;
        // Its buffers go free now, so they can be queued elsewhere.
        ClearSource(s);
        s->prev = nullptr;
        // The next link is shared by the live list and the free list, so the source must be out of
        // the first before it is pushed onto the second.
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

void alSourcef(ALuint name, ALenum parameter, ALfloat value)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    float* field = nullptr;
    float lo = 0.0f, hi = FLT_MAX;
    // Chooses the field and its range without yet requiring that the source exists. A bad
    // parameter or value therefore sets an error even for an unknown name, while the unknown name
    // alone sets none.
    switch (parameter) {
    case AL_PITCH:
        field = s ? &s->pitch : nullptr;
        break;
    case AL_GAIN:
        field = s ? &s->gain : nullptr;
        break;
    case AL_MIN_GAIN:
        field = s ? &s->minGain : nullptr, hi = 1.0f;
        break;
    case AL_MAX_GAIN:
        field = s ? &s->maxGain : nullptr, hi = 1.0f;
        break;
    case AL_CONE_INNER_ANGLE:
        field = s ? &s->coneInnerAngle : nullptr, hi = 360.0f;
        break;
    case AL_CONE_OUTER_ANGLE:
        field = s ? &s->coneOuterAngle : nullptr, hi = 360.0f;
        break;
    case AL_CONE_OUTER_GAIN:
        field = s ? &s->coneOuterGain : nullptr, hi = 1.0f;
        break;
    case AL_REFERENCE_DISTANCE:
        field = s ? &s->referenceDistance : nullptr;
        break;
    case AL_ROLLOFF_FACTOR:
        field = s ? &s->rolloffFactor : nullptr;
        break;
    case AL_MAX_DISTANCE:
        field = s ? &s->maxDistance : nullptr;
        break;
    case AL_SOURCE_DOPPLER_FACTOR:
        field = s ? &s->dopplerFactor : nullptr, hi = 1.0f;
        break;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET:
        // The offsets have no field of their own; they pass the range check with the default
        // limits and are turned into a frame position at the end.
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    if (!InRange(value, lo, hi)) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    if (!s) return;
    // Zero passes the range check but is raised to 0.001, so the stored pitch is above zero.
    if (parameter == AL_PITCH) value = value > 0.001f ? value : 0.001f;
    if (field) {
        *field = value;
        return;
    }
    // A byte offset is accepted without effect. The other offsets need a current buffer, and are
    // ignored without one.
    if (parameter == AL_BYTE_OFFSET || !s->current) return;
    // Offsets past 2^32 frames saturate rather than wrap.
    double frames = parameter == AL_SEC_OFFSET ? double(value) * s->current->frequency : double(value);
    // Converting a double that is too large to uint32_t is undefined in C++, hence the test before
    // the cast. For a usual value, 0.5 seconds at 44100 Hz becomes frame 22050.
    s->framePos = frames >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(frames);
}

void alSourcei(ALuint name, ALenum parameter, ALint value)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    switch (parameter) {
    case AL_LOOPING:
    case AL_SOURCE_RELATIVE:
        if (value != 0 && value != 1) {
            Mixer_SetError(AL_INVALID_VALUE);
            return;
        }
        // The conditional picks which of the two flags to write; the value was already limited to
        // 0 or 1.
        if (s) (parameter == AL_LOOPING ? s->looping : s->relative) = value != 0;
        return;
    case AL_BUFFER: {
        if (!s) return;
        // The buffer may not be swapped while the source is playing or paused; it has to be
        // stopped first or not yet started.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
            Mixer_SetError(AL_INVALID_VALUE);
            return;
        }
        // An unknown name finds nothing and so acts like name 0: the source is left with no
        // buffer.
        MixBuffer* b = Mixer_FindBuffer(c, ALuint(value));
        s->current = b;
        if (b) {
            s->framePos = b->loopStart;
        } else {
            s->buffersProcessed = 0;
            s->framePos = 0;
        }
        return;
    }
    case AL_DISTANCE_MODEL:
        if (s) s->distanceModel = value;
        return;
    case AL_SOURCE_NONSPATIAL:
        if (s) s->nonSpatial = value != 0;
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}

void alSource3f(ALuint name, ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    float* v = nullptr;
    switch (parameter) {
    case AL_POSITION:
        v = s ? s->position : nullptr;
        break;
    case AL_DIRECTION:
        v = s ? s->direction : nullptr;
        break;
    case AL_VELOCITY:
        v = s ? s->velocity : nullptr;
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    // Reached with null only when the source is unknown, since a bad parameter has returned
    // already.
    if (!v) return;
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

namespace {

// The offset of a playing or paused source, in seconds or frames.
double SourceOffset(const MixSource* s, bool seconds)
{
    // A stopped or unstarted source reports 0, whatever framePos still holds.
    if (s->state != AL_PLAYING && s->state != AL_PAUSED) return 0.0;
    if (!seconds) return double(s->framePos);
    // A rate of zero would divide by zero, and with no buffer there is no rate to use. Frame 22050
    // at 44100 Hz gives 0.5.
    if (!s->current || s->current->frequency <= 0) return 0.0;
    return double(s->framePos) / double(s->current->frequency);
}

// The float fields both getters serve; null for others.
const float* SharedFloatField(const MixSource* s, ALenum parameter)
{
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
        return &s->coneInnerAngle;
    case AL_CONE_OUTER_ANGLE:
        return &s->coneOuterAngle;
    case AL_REFERENCE_DISTANCE:
        return &s->referenceDistance;
    case AL_ROLLOFF_FACTOR:
        return &s->rolloffFactor;
    case AL_MAX_DISTANCE:
        return &s->maxDistance;
    case AL_SOURCE_DOPPLER_FACTOR:
        return &s->dopplerFactor;
    default:
        return nullptr;
    }
}

// Truncation toward zero that saturates instead of overflowing.
ALint TruncateToInt(double v)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign is applied only after the literal is read.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return ALint(v);
}

}  // namespace

void alGetSourcef(ALuint name, ALenum parameter, ALfloat* value)
{
    // Checked before the context, so a null pointer sets the error even when no context is
    // current.
    if (!value) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    if (!s) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    if (const float* f = SharedFloatField(s, parameter)) {
        *value = *f;
        return;
    }
    switch (parameter) {
    case AL_PITCH:
        *value = s->pitch;
        return;
    // This reads appliedGain, whereas alSourcef writes gain, so the result need not equal the
    // value last set.
    case AL_GAIN:
        *value = s->appliedGain;
        return;
    case AL_MIN_GAIN:
        *value = s->minGain;
        return;
    case AL_MAX_GAIN:
        *value = s->maxGain;
        return;
    case AL_CONE_OUTER_GAIN:
        *value = s->coneOuterGain;
        return;
    case AL_SEC_OFFSET:
        *value = float(SourceOffset(s, true));
        return;
    case AL_SAMPLE_OFFSET:
        *value = float(SourceOffset(s, false));
        return;
    case AL_BYTE_OFFSET:
        *value = 0.0f;
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}

void alGetSourcei(ALuint name, ALenum parameter, ALint* value)
{
    if (!value) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    if (!s) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    // A float field is cut toward zero for the integer getter: 359.9 degrees reads as 359, and
    // FLT_MAX reads as 2147483647.
    if (const float* f = SharedFloatField(s, parameter)) {
        *value = TruncateToInt(*f);
        return;
    }
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
        *value = s->relative ? 1 : 0;
        return;
    case AL_LOOPING:
        *value = s->looping ? 1 : 0;
        return;
    // Reports the buffer the source is on now, which for a queue changes as the queue advances; 0
    // means none.
    case AL_BUFFER:
        *value = s->current ? ALint(s->current->name) : 0;
        return;
    case AL_SOURCE_STATE:
        *value = s->state;
        return;
    case AL_BUFFERS_QUEUED:
        *value = s->buffersQueued;
        return;
    case AL_BUFFERS_PROCESSED:
        *value = s->buffersProcessed;
        return;
    case AL_SEC_OFFSET:
        *value = TruncateToInt(SourceOffset(s, true));
        return;
    case AL_SAMPLE_OFFSET:
        *value = TruncateToInt(SourceOffset(s, false));
        return;
    case AL_BYTE_OFFSET:
        *value = 0;
        return;
    case AL_SOURCE_TYPE:
        *value = AL_UNDETERMINED;
        return;
    case AL_DISTANCE_MODEL:
        *value = s->distanceModel;
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}

void alSourcePlay(ALuint name)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    if (!s) return;
    // The old state is kept because it decides below between resuming and starting again.
    const ALenum old = s->state;
    s->state = AL_PLAYING;
    // This overwrites the source's mask at each start, a resume included, so a mask of its own
    // from alSourceMask has to be set after alSourcePlay.
    s->listenerMask = c->playMask;
    s->playTime = Mixer_GetTickTime();
    s->firstMix = true;
    s->lateStartFrames = 0;
    // A paused source goes on from its frame and fraction. From any other state, playing included,
    // the current buffer starts again at frame 0.
    if (old != AL_PAUSED) {
        s->framePos = 0;
        s->fraction = 0;
    }
    if (c->device) c->device->OutputWanted();
}

void alSourcePause(ALuint name)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    // The position is left as it is, which is what lets alSourcePlay resume from it.
    if (MixSource* s = Mixer_FindSource(c, name)) s->state = AL_PAUSED;
}

void alSourceStop(ALuint name)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    if (!s) return;
    s->state = AL_STOPPED;
    // Counting the whole queue as processed lets the caller take all of it back, since
    // alSourceUnqueueBuffers refuses more than the processed count. With 4 queued and 1 processed,
    // stopping makes all 4 available.
    s->buffersProcessed = s->buffersQueued;
}

void alSourceQueueBuffers(ALuint name, ALsizei count, const ALuint* buffers)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !buffers) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    if (!s) return;
    for (ALsizei i = 0; i < count; ++i) {
        if (buffers[i] == 0) continue;
        MixBuffer* b = Mixer_FindBuffer(c, buffers[i]);
        // The links live in the buffer: queueing it twice would tie a knot.
        if (!b || b->queuedOn) {
            // A refused buffer does not end the call: the ones after it are still queued, and the
            // error word does not tell which was refused.
            Mixer_SetError(AL_INVALID_VALUE);
            continue;
        }
        b->queuedOn = s;
        b->queueNext = nullptr;
        b->queuePrev = s->queueTail;
        if (s->queueTail)
            s->queueTail->queueNext = b;
        else
            s->queueHead = b;
        s->queueTail = b;
        ++s->buffersQueued;
    }
    // A source that already has a buffer stays on it; otherwise it is pointed at the head of its
    // queue.
    if (!s->current) s->current = s->queueHead;
}

void alSourceUnqueueBuffers(ALuint name, ALsizei count, ALuint* buffers)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !buffers || count < 0) return;
    MutexGuard guard(c->lock);
    MixSource* s = Mixer_FindSource(c, name);
    if (!s) return;
    // All or nothing: asking for more than were processed takes none and leaves the output array
    // unwritten.
    if (count > s->buffersProcessed) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < count && s->queueHead; ++i) {
        MixBuffer* b = s->queueHead;
        buffers[i] = b->name;
        // The caller may delete or refill the buffer once it has it back, so the source must not
        // keep pointing at it.
        if (s->current == b) s->current = nullptr;
        // The head has index 0, so each unlink lowers both counts: 4 queued and 3 processed become
        // 2 and 1 after taking two.
        UnlinkFromQueue(s, b);
    }
}

void alSourceMask(ALuint name, ALuint mask)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    if (MixSource* s = Mixer_FindSource(c, name)) s->listenerMask = mask;
}

void alSourceProcessedHook(ALuint name, void (*hook)(void*), void* user)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    // The mixing thread holds this lock for each block, so taking it waits out a block in
    // progress. That is why the old hook can't run after this returns. Hook and user also change
    // together under it.
    MutexGuard guard(c->lock);
    if (MixSource* s = Mixer_FindSource(c, name)) {
        s->processedHook = hook;
        s->processedUser = hook ? user : nullptr;
    }
}

// ---------------------------------------------------------------------------
// Buffers.

void alGenBuffers(ALsizei count, ALuint* names)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !names) return;
    MutexGuard guard(c->lock);
    for (ALsizei i = 0; i < count; ++i) {
        // Buffers are allocated singly, unlike sources, because FreeBuffer deletes each one by
        // itself.
        MixBuffer* b = new MixBuffer();
        b->name = c->nextBufferName++;
        b->prev = c->bufferTail;
        if (c->bufferTail)
            c->bufferTail->next = b;
        else
            c->bufferHead = b;
        c->bufferTail = b;
        names[i] = b->name;
    }
}

void alDeleteBuffers(ALsizei count, const ALuint* names)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !names) return;
    MutexGuard guard(c->lock);
    for (ALsizei i = 0; i < count; ++i) {
        MixBuffer* b = Mixer_FindBuffer(c, names[i]);
        if (!b) continue;
        // Must come before the buffer is freed, or sources would keep pointers to it in current or
        // in their queues.
        DetachBuffer(c, b);
        if (b->prev)
            b->prev->next = b->next;
        else
            c->bufferHead = b->next;
        if (b->next)
            b->next->prev = b->prev;
        else
            c->bufferTail = b->prev;
        FreeBuffer(b);
    }
}

void alBufferData(ALuint name, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    if (size <= 0) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    // Only mono and stereo formats pass. This also guarantees a frame size of 1 to 16 bytes, so
    // the remainder and division below can't be by zero.
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    int32_t channels = 0, bytes = 0;
    Mixer_FormatInfo(format, channels, bytes);
    const int32_t frameSize = channels * bytes;
    // No data or no rate would leave a buffer the mixer cannot step through.
    if (size % frameSize != 0 || !data || frequency <= 0) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    MixBuffer* b = Mixer_FindBuffer(c, name);
    if (!b) return;
    // Runs after all the checks, so a refused call leaves the old samples in place. Passing the
    // same pointer again keeps both the memory and its ownership; with a different pointer the old
    // samples are freed and the new ones belong to the caller until alBufferOwnData is called.
    if ((b->flags & kBufferOwnsData) && b->data != data) {
        MEM_FREE(const_cast<uint8_t*>(b->data));
        b->flags &= ~kBufferOwnsData;
    }
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    b->channels = channels;
    b->bytesPerSample = bytes;
    b->frameSize = frameSize;
    // Length counts frames, not samples or bytes: 17640 bytes of 16-bit stereo, at 4 bytes a
    // frame, are 4410 frames.
    b->length = uint32_t(size / frameSize);
    b->loopStart = 0;
}

void alGetBufferi(ALuint name, ALenum parameter, ALint* value)
{
    if (!value) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    MixBuffer* b = Mixer_FindBuffer(c, name);
    if (!b) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    switch (parameter) {
    case AL_FREQUENCY:
        *value = b->frequency;
        return;
    case AL_BITS:
        *value = b->bytesPerSample * 8;
        return;
    case AL_CHANNELS:
        *value = b->channels;
        return;
    case AL_SIZE:
        *value = b->size;
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}

ALboolean alIsBuffer(ALuint name)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || name == 0) return AL_FALSE;
    MutexGuard guard(c->lock);
    return Mixer_FindBuffer(c, name) ? AL_TRUE : AL_FALSE;
}

void alBufferLabel(ALuint name, const char* label)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    if (MixBuffer* b = Mixer_FindBuffer(c, name)) b->label = label ? label : "";
}

void alBufferOwnData(ALuint name)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    // Call this after alBufferData, which clears the flag when it is given a different pointer.
    // The samples must come from the allocator that MEM_FREE releases to, and the caller must not
    // free them afterwards.
    if (MixBuffer* b = Mixer_FindBuffer(c, name)) b->flags |= kBufferOwnsData;
}

// ---------------------------------------------------------------------------
// Listener and context.

void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    float* v = nullptr;
    if (parameter == AL_POSITION)
        v = c->listenerPosition;
    else if (parameter == AL_VELOCITY)
        v = c->listenerVelocity;
    // Position and velocity are the two vectors taken here; orientation needs six floats and goes
    // through alListenerfv.
    if (!v) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alListenerf(ALenum parameter, ALfloat value)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    if (parameter != AL_GAIN) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with negative values.
    if (!(value >= 0.0f)) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    c->listenerGain = value;
}

void alListenerfv(ALenum parameter, const ALfloat* values)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    if (!values) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    MutexGuard guard(c->lock);
    switch (parameter) {
    case AL_POSITION:
    case AL_VELOCITY:
        // The called function takes the same lock again, which works because the lock is
        // re-entrant.
        alListener3f(parameter, values[0], values[1], values[2]);
        return;
    case AL_GAIN:
        alListenerf(parameter, values[0]);
        return;
    case AL_ORIENTATION:
        // The array holds the forward vector first and the up vector from index 3, so the caller
        // must supply six floats here, against three for a position and one for the gain.
        std::memcpy(c->listenerAt, values, sizeof(c->listenerAt));
        std::memcpy(c->listenerUp, values + 3, sizeof(c->listenerUp));
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}

void alDistanceModel(ALenum model)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    // The range test relies on the six distance models having consecutive values, 0xD001 to
    // 0xD006; AL_NONE lies outside them and is let through separately.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_CLAMPED)) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    MutexGuard guard(c->lock);
    c->distanceModel = model;
}

void alPlayMask(ALuint mask)
{
    ALCcontext* c = Mixer_CurrentContext();
    if (!c) return;
    MutexGuard guard(c->lock);
    // Sources that are already playing keep the mask they were given; the new one reaches a source
    // at its next alSourcePlay.
    c->playMask = mask;
}

}  // namespace mixer
