// Sync groups: the table, the main thread's operations and the group thread.
#include "Sound/Audio_SyncGroup.h"

#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "IO/LoadSave.h"
#include "Sound/Audio.h"
#include "Sound/Mixer_API.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace mixer;

// Plays several Ogg sounds in step by mixing them as layers into one source. The main thread adds
// layers and sets request flags under the group's lock; the group thread runs Pass, which copies
// them and then works on the source. Two buffers alternate over the halves of a mix block, each
// refilled once played. Layer 0 sets the format for the rest. Errors travel back through fields
// that Audio_SyncGroupTick collects, and a group is freed only after its thread has ended. With
// manualThreads, Audio_SyncGroupServiceAll runs the passes instead.
SyncGroupTable Audio_SyncGroups;

namespace {

// A layer whose gain is below this is not decoded; MixAll seeks it to the right place once it is
// audible again.
constexpr float kAudibleGain = 0.01f;

SOggSyncGroup* Group(int32_t index)
{
    auto& groups = Audio_SyncGroups.groups;
    return index >= 0 && size_t(index) < groups.size() ? groups[size_t(index)].get() : nullptr;
}

void UnqueueAll(uint32_t source)
{
    // Callers stop the source first: only buffers that are finished can be unqueued, and stopping
    // makes that true of all of them.
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

int SyncThreadBody(CThread* t)
{
    SOggSyncGroup* self = static_cast<SOggSyncGroup*>(t->UserData());
    // Leave runs on this same thread after the last pass, so no decoder is closed while a pass is
    // using it.
    while (self->Pass()) {
    }
    self->Leave();
    return 0;
}

// The sound a layer was given, read on the main thread (only it writes it).
CAudioSound* LayerSound(const SOggSyncGroup& g, size_t layer)
{
    // The bounds test also covers a group whose thread could not be started, which has no
    // channels.
    return layer < g.channels.size() ? g.channels[layer]->pendingSound : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Resources and the thread.

bool SOggSyncGroup::Start(int capacity)
{
    channels.clear();
    for (int i = 0; i < capacity; ++i) {
        auto c = std::make_unique<SOggChannel>();
        c->voiceSlot = -1;
        c->block = std::make_unique<uint8_t[]>(2 * kOggFillSize);
        channels.push_back(std::move(c));
    }
    snapshot.assign(size_t(capacity), 0);
    soundGain.assign(size_t(capacity), 1.0f);
    passGain.assign(size_t(capacity), 1.0f);
    mixedGain.assign(size_t(capacity), 1.0f);
    totalSamples.assign(size_t(capacity), 0);
    // Room for two blocks: the count is in 16-bit samples, and kSyncBlockBytes / 2 of them make
    // one block.
    mix = std::make_unique<int16_t[]>(2 * (kSyncBlockBytes / 2));
    alGenSources(1, &source);
    // The source stays silent until StartPlaying has queued audio and raises the gain.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, 0);
    alSourcei(source, AL_SOURCE_NONSPATIAL, 1);
    alGenBuffers(2, buffers);
    currentHalf = 0;
    stopThread = false;
    threadDone = false;
    // Set before the thread starts and taken back if that fails, so a later Stop returns at once
    // and does not free the source twice.
    running = true;
    if (!g_OggAudio.manualThreads && !thread.Start(SyncThreadBody, this, "Ogg Sync Thread", 0)) {
        g_pDebugConsole->Output("Error %d creating ogg thread\n", int(thread.LastError()));
        running = false;
        alDeleteBuffers(2, buffers);
        alDeleteSources(1, &source);
        source = 0;
        buffers[0] = buffers[1] = 0;
        channels.clear();
        snapshot.clear();
        mix.reset();
        return false;
    }
    return true;
}

void SOggSyncGroup::Stop()
{
    if (!running) return;
    {
        // The lock is given up before the wait below. The thread takes it in Pass and CloseLayer,
        // so waiting with it held would block both sides.
        MutexGuard guard(lock);
        stopThread = true;
    }
    if (g_OggAudio.manualThreads) {
        // With no thread to do it, the layers are closed here, unless a service pass has already
        // left.
        if (!threadDone) Leave();
        threadDone = true;
    } else {
        thread.WaitForExit();
    }
    {
        // Errors from the last passes are printed now, as no later tick will see this group's
        // text.
        MutexGuard guard(lock);
        if (hasError) g_pDebugConsole->Output("%s", errorText.c_str());
        errorText.clear();
        hasError = false;
    }
    // The buffers play from the mix block in place: they go before it does.
    alDeleteBuffers(2, buffers);
    alDeleteSources(1, &source);
    source = 0;
    buffers[0] = buffers[1] = 0;
    channels.clear();
    snapshot.clear();
    mix.reset();
    running = false;
}

void SOggSyncGroup::ReportError(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    MutexGuard guard(lock);
    // Text that would bring the total to 2048 characters or more is dropped until a tick empties
    // it, but the flag is still set. Callers do not hold the lock, which is taken here.
    if (errorText.size() + std::strlen(text) < 2048) errorText += text;
    hasError = true;
}

int32_t SOggSyncGroup::AddSound(CAudioSound* sound, uint32_t mask)
{
    int32_t layer = soundCount++;
    if (soundCount > int32_t(channels.size())) {
        g_pDebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return layer;
    }
    // The whole layer is filled in under one lock, so a pass never picks up a sound with another
    // layer's settings.
    MutexGuard guard(lock);
    SOggChannel& c = *channels[size_t(layer)];
    c.command = kOggStart;
    c.startOffset = 0.0f;
    c.pendingSound = sound;
    c.listenerMask = mask;
    c.active = true;
    c.refillCount = 0;
    // Copied now so that a start before the next tick already uses the sound's own gain.
    soundGain[size_t(layer)] = sound->gain;
    return layer;
}

// ---------------------------------------------------------------------------
// The group thread.

bool SOggSyncGroup::Pass()
{
    const int64_t began = Clock_Real().Now();
    bool leave, start, stop, pause, resume;
    int32_t pendingCount = 0;
    {
        MutexGuard guard(lock);
        leave = stopThread || failed;
        start = requestStart;
        stop = requestStop;
        pause = requestPause;
        resume = requestResume;
        // Cleared in the same locked section that copies them: a request made during this pass
        // waits for the next one, and none is acted on twice.
        requestStart = requestStop = requestPause = requestResume = false;
        for (size_t i = 0; i < channels.size(); ++i) {
            SOggChannel& c = *channels[i];
            snapshot[i] = c.command;
            c.command = 0;
            // The thread works from its own copy, as the main thread may change pendingSound once
            // the lock is released.
            c.sound = c.pendingSound;
            c.seekMs = int32_t(c.startOffset * 1000.0f);
            passGain[i] = soundGain[i];
            // Ends as the highest filled layer plus one: sounds in layers 0 and 2 give 3.
            if (c.sound) pendingCount = int32_t(i) + 1;
        }
    }
    if (leave) return false;

    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);

    if (start) {
        if (state == AL_PLAYING) {
            ReportError("OggSyncThread already playing, ignoring new play request\n");
            return true;
        }
        if (!StartPlaying(pendingCount)) {
            MutexGuard guard(lock);
            // Only flagged here. The next pass returns false, which ends the thread, and
            // Audio_SyncGroupTick then stops and removes the group.
            failed = true;
            return true;
        }
    }
    if (stop) {
        alSourceStop(source);
        UnqueueAll(source);
        // A stopped group is not fed again until the next start.
        feeding = false;
        endPending = false;
    }

    // The source ran dry although nobody stopped it. Queueing more audio does not restart a
    // stopped source, so it is played again after the refill.
    const bool underrun = state == AL_STOPPED && layerCount > 0 && !stop;
    if (feeding && !start && (state == AL_PLAYING || underrun)) {
        const int32_t frames = blockFrames;
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && feeding; ++i) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source, 1, &b);
            if (b == 0) break;
            // Advances when a buffer has been played and taken off, whereas mixPosition counts
            // what has been mixed and so runs ahead by the queued audio.
            syncPosition += frames;
            // This is the half of the buffer just unqueued. Buffers play from the block in place,
            // so writing to the other half would change audio still being played.
            int16_t* half = Half(currentHalf);
            // Layers are added to what the half already holds, so it must start from silence.
            std::memset(half, 0, kSyncBlockBytes);
            if (!MixAll()) {
                // Every layer of a group that does not loop has ended: what is
                // queued plays out, then the group stops.
                feeding = false;
                endPending = true;
                break;
            }
            alBufferData(b, format, half, kSyncBlockBytes, rate);
            currentHalf ^= 1;
            mixPosition += frames;
            alSourceQueueBuffers(source, 1, &b);
        }
        if (underrun && feeding) {
            alSourcePlay(source);
            alSourceMask(source, 1);
            ++underruns;
        }
    }
    if (endPending && !feeding) {
        ALint now = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &now);
        // The group counts as playing until the queued audio has run out, not just until its
        // layers have ended.
        if (now == AL_STOPPED) {
            endPending = false;
            MutexGuard guard(lock);
            playing = false;
        }
    }
    if (pause && state == AL_PLAYING) alSourcePause(source);
    if (resume && state == AL_PAUSED) {
        alSourcePlay(source);
        alSourceMask(source, 1);
    }

    if (!g_OggAudio.manualThreads) {
        // The clock counts in microseconds. Only the rest of the pass time is slept: a pass that
        // took 3 ms sleeps kOggPassMs less 3.
        const int64_t spentMs = (Clock_Real().Now() - began) / 1000;
        if (kOggPassMs - spentMs > 0) Thread_Sleep(int(kOggPassMs - spentMs));
    }
    return true;
}

bool SOggSyncGroup::StartPlaying(int32_t pendingCount)
{
    alSourceStop(source);
    UnqueueAll(source);
    // Closes the layers of the previous start, so it must run before layerCount takes its new
    // value.
    for (int i = 0; i < layerCount; ++i)
        CloseLayer(i);
    std::memset(mix.get(), 0, 2 * kSyncBlockBytes);
    mixPosition = 0;
    syncPosition = 0;
    feeding = false;
    endPending = false;
    layerCount = pendingCount;
    currentHalf = 0;
    if (layerCount == 0) return true;
    // Besides opening the decoders this mixes the first block into half 0, which is why that half
    // is handed to a buffer without a call to MixAll.
    if (!OpenLayers()) return false;

    // Samples take two bytes, so a block of 4096 bytes would be 1024 stereo frames or 2048 mono
    // ones.
    const int32_t frames = kSyncBlockBytes / (channels[0]->channels * 2);
    blockFrames = frames;
    alBufferData(buffers[0], format, Half(0), kSyncBlockBytes, rate);
    currentHalf = 1;
    mixPosition += frames;
    // False when no layer reaches beyond the first block; then a single buffer is queued and the
    // end is already pending.
    bool more = MixAll();
    int queued = 1;
    if (more) {
        alBufferData(buffers[1], format, Half(1), kSyncBlockBytes, rate);
        mixPosition += frames;
        queued = 2;
    }
    alSourceQueueBuffers(source, queued, buffers);
    alSourcePlay(source);
    alSourceMask(source, 1);
    alSourcef(source, AL_GAIN, 1.0f);
    // Buffer 0 finishes first, so its half is the next one to refill.
    currentHalf = 0;
    feeding = more;
    endPending = !more;
    return true;
}

bool SOggSyncGroup::OpenLayers()
{
    int firstChannels = 0;
    int firstRate = 0;
    for (int i = 0; i < layerCount; ++i) {
        SOggChannel& c = *channels[size_t(i)];
        if (!c.sound) continue;
        // Starting with both gains equal gives the first block a constant gain instead of a ramp
        // from an old value.
        mixedGain[size_t(i)] = passGain[size_t(i)];
        int error = 0;
        bool opened = c.sound->streamed ? c.stream.OpenFile(c.sound->resolvedPath, &error)
                                        : c.stream.Open(c.sound->compressedData, c.sound->compressedSize) == 0;
        if (!opened) {
            ReportError("failed to open stream file!\n");
            // A layer that cannot be opened fails the whole group, while one in another format is
            // merely left out.
            return false;
        }
        c.channels = c.stream.Channels();
        c.rate = c.stream.Rate();
        if (i == 0) {
            if (c.channels == 1)
                format = AL_FORMAT_MONO16;
            else if (c.channels == 2)
                format = AL_FORMAT_STEREO16;
            else
                format = 0;
            if (format == 0 || c.rate <= 0) {
                ReportError("Ogg stream of %d channels at %d Hz cannot be played\n", c.channels, c.rate);
                c.stream.Close();
                return false;
            }
            firstChannels = c.channels;
            firstRate = rate = c.rate;
        } else if (c.channels != firstChannels || c.rate != firstRate) {
            // Its samples would be added as if they were layer 0's.
            ReportError("Sync group layer %d has %d channels at %d Hz, not the %d channels at %d Hz of layer 0: not "
                        "played\n",
                        i, c.channels, c.rate, firstChannels, firstRate);
            CloseLayer(i);
            continue;
        }
        c.state = looping ? 2 : 1;
        totalSamples[size_t(i)] = c.stream.PcmTotal();
        c.refillCount = 0;
        {
            MutexGuard guard(lock);
            c.active = true;
        }
        // An empty stream must not stay open, because MixAll divides by this total.
        if (totalSamples[size_t(i)] <= 0) {
            CloseLayer(i);
            continue;
        }
        // The layer stays open but undecoded, ready for MixAll to seek it when its gain rises.
        if (passGain[size_t(i)] < kAudibleGain) continue;
        if (c.seekMs > 0) c.stream.TimeSeek(c.seekMs);
        c.currentHalf = 0;
        if (MixChannel(i, looping) == 0) CloseLayer(i);
    }
    return true;
}

void SOggSyncGroup::CloseLayer(int layer)
{
    SOggChannel& c = *channels[size_t(layer)];
    c.stream.Close();
    c.state = 0;
    c.refillCount = 0;
    // The lock is taken here, and callers do not hold it. Clearing the flag ends the layer's claim
    // on its audio group in Audio_SyncGroupUsesAudioGroup.
    MutexGuard guard(lock);
    c.active = false;
}

bool SOggSyncGroup::MixAll()
{
    bool anyLeft = false;
    for (int i = 0; i < layerCount; ++i) {
        SOggChannel& c = *channels[size_t(i)];
        if (c.state == 0 || !c.active) continue;
        const int64_t total = totalSamples[size_t(i)];
        // A layer that does not loop ends at its own length rather than
        // starting over at the group's position modulo it.
        if (!looping && mixPosition >= total) {
            CloseLayer(i);
            continue;
        }
        anyLeft = true;
        // Both gains must be low: a layer going from 1 to 0 is mixed once more to fade out, and
        // skipped from the next block on.
        if (mixedGain[size_t(i)] < kAudibleGain && passGain[size_t(i)] < kAudibleGain) continue;
        ++c.refillCount;
        // Each looping layer repeats at its own length: with 100000 frames and a group position of
        // 250000 it plays from 50000.
        const int64_t target = mixPosition % total;
        // A layer decoded without a break is already there, even after a rewind inside MixChannel,
        // so the seek serves layers that were skipped.
        if (c.stream.PcmTell() != target) c.stream.PcmSeek(target);
        if (MixChannel(i, looping) == 0) {
            c.state = 3;
            CloseLayer(i);
        }
    }
    // A looping group goes on with silent blocks even when no layer is left.
    return anyLeft || looping;
}

int SOggSyncGroup::MixChannel(int layer, bool loop)
{
    SOggChannel& c = *channels[size_t(layer)];
    char* half = reinterpret_cast<char*>(c.block.get()) + c.currentHalf * kOggFillSize;
    int count = 0;
    // A looping stream that gives nothing after a rewind would rewind forever.
    bool decodedSinceRewind = true;
    while (count < kSyncBlockBytes) {
        long n = c.stream.Read(half + count, kSyncBlockBytes - count);
        if (n > 0) {
            count += int(n);
            decodedSinceRewind = true;
            continue;
        }
        if (n < 0) {
            ReportError("ov_read error: %d\n", int(n));
            break;
        }
        // A block that crosses the end of a looping layer is filled from its start again; without
        // looping, it stays short and the rest keeps what the other layers put there.
        if (!loop || !decodedSinceRewind) break;
        int error = c.stream.RawSeek(0);
        if (error != 0) {
            ReportError("ov_raw_seek error %d\n", error);
            break;
        }
        decodedSinceRewind = false;
    }
    const float g0 = mixedGain[size_t(layer)];
    const float g1 = passGain[size_t(layer)];
    const int m = count / 2;
    int16_t samples[kSyncBlockBytes / 2];
    std::memcpy(samples, half, size_t(m) * 2);
    int16_t* out = Half(currentHalf);
    for (int k = 0; k < m; ++k) {
        // Ramps from the last block's gain to the new one to avoid a jump: from 0 to 1 over four
        // samples gives 0, 0.25, 0.5 and 0.75, and the next block carries on at 1. With no samples
        // the loop is skipped, so there is no division by zero.
        const float gain = g0 + (float(k) / float(m)) * (g1 - g0);
        float v = float(out[k]) + float(samples[k]) * gain;
        // Loud sums are limited rather than wrapped: 30000 plus 10000 at gain 0.5 is 35000, stored
        // as 32767.
        v = std::clamp(v, -32767.0f, 32767.0f);
        out[k] = int16_t(v);
    }
    mixedGain[size_t(layer)] = g1;
    c.currentHalf ^= 1;
    return count;
}

void SOggSyncGroup::Leave()
{
    alSourceStop(source);
    UnqueueAll(source);
    feeding = false;
    endPending = false;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i]->state != 0) CloseLayer(int(i));
}

// ---------------------------------------------------------------------------
// The main thread's operations.

int32_t Audio_CreateSyncGroup(bool looping)
{
    SyncGroupTable& t = Audio_SyncGroups;
    int32_t slot = 0;
    // Slots of destroyed groups are reused, so an index can come to mean a new group; used marks
    // how far the table has ever been filled.
    while (slot < t.used && t.groups[size_t(slot)])
        ++slot;
    if (slot == t.used) {
        if (size_t(t.used) >= t.groups.size()) t.groups.resize(t.groups.size() + kSyncTableGrowth);
        ++t.used;
    }
    auto g = std::make_unique<SOggSyncGroup>();
    g->index = slot;
    g->looping = looping;
    // The decoder channels are shared out evenly: 32 channels and 4 threads give each group 8
    // layers.
    const int capacity = g_OggAudio.threadCount > 0 ? g_OggAudio.streamChannels / g_OggAudio.threadCount : 0;
    g->Start(capacity);
    t.groups[size_t(slot)] = std::move(g);
    Audio_CheckALError("Audio_CreateSyncGroup");
    return slot;
}

int32_t Audio_SyncGroupAddSound(int32_t group, CAudioSound* sound, uint32_t mask)
{
    SOggSyncGroup* g = Group(group);
    return g ? g->AddSound(sound, mask) : 0;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId)
{
    if (Audio_Off()) return -1;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_pDebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->OggStreamed()) {
        g_pDebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        g_pDebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    if (sound->streamed && sound->resolvedPath.empty()) {
        std::string path;
        LoadSave_ResolveReadPath(path, sound->name.c_str());
        // Recorded only when the bundle has the file, so a missing one is looked up again at the
        // next attempt.
        if (!path.empty() && LoadSave_BundleFileExists(sound->name.c_str())) sound->resolvedPath = path;
    }
    // The group plays every layer in layer 0's format: another is refused here.
    SOggSyncGroup* g = Group(group);
    CAudioSound* first = g ? LayerSound(*g, 0) : nullptr;
    // The same sound needs no comparison with itself, and a full group is left to AddSound, which
    // prints its own message.
    if (first && first != sound && g->soundCount < int32_t(g->channels.size())) {
        if (first->sampleRate <= 0) g_OggAudio.ReadSoundInfo(first);
        if (sound->sampleRate <= 0) g_OggAudio.ReadSoundInfo(sound);
        // Compares only when both rates are known; otherwise OpenLayers makes the same check once
        // the streams are open.
        if (first->sampleRate > 0 && sound->sampleRate > 0 &&
            (first->channels != sound->channels || first->sampleRate != sound->sampleRate)) {
            g_pDebugConsole->Output("Error: sound %d has %d channels at %d Hz, sync group %d plays %d channels at %d "
                                    "Hz\n",
                                    soundId, sound->channels, sound->sampleRate, group, first->channels,
                                    first->sampleRate);
            return -1;
        }
    }
    return g_OggAudio.PlaySound(-1, sound, false, 0.0f, 1, group);
}

void Audio_StartSyncGroup(int32_t group)
{
    SOggSyncGroup* g = Group(group);
    if (!g) return;
    MutexGuard guard(g->lock);
    if (g->soundCount > 0) {
        g->requestStart = true;
        // Set at once rather than when the thread gets to it, so Audio_SyncGroupIsPlaying is true
        // right after this call.
        g->playing = true;
        g->everStarted = true;
    }
}

void Audio_StopSyncGroup(int32_t group)
{
    SOggSyncGroup* g = Group(group);
    if (!g) return;
    MutexGuard guard(g->lock);
    g->requestStop = true;
    // Reported as stopped at once, although the source itself stops in the next pass.
    g->playing = false;
}

void Audio_PauseSyncGroup(int32_t group)
{
    SOggSyncGroup* g = Group(group);
    if (!g) return;
    MutexGuard guard(g->lock);
    // The playing flag is left alone, so a paused group still reports that it is playing.
    g->requestPause = true;
}

void Audio_ResumeSyncGroup(int32_t group)
{
    SOggSyncGroup* g = Group(group);
    if (!g) return;
    MutexGuard guard(g->lock);
    g->requestResume = true;
}

bool Audio_SyncGroupIsPlaying(int32_t group)
{
    if (Audio_Off()) return false;
    SOggSyncGroup* g = Group(group);
    if (!g) return false;
    MutexGuard guard(g->lock);
    return g->playing;
}

double Audio_SyncGroupGetTrackPos(int32_t group)
{
    SOggSyncGroup* g = Group(group);
    if (!g) return -1.0;
    int rate = 44100;
    if (CAudioSound* first = LayerSound(*g, 0)) {
        if (first->sampleRate <= 0) g_OggAudio.ReadSoundInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    // Counts from the last start and does not wrap, so a looping group's position grows past the
    // length of its tracks.
    int64_t frames = g->syncPosition;
    if (g->running) {
        ALint offset = 0;
        ALint processed = 0;
        alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
        frames += int64_t(processed) * g->blockFrames + offset;
    }
    // Frames to seconds: 66150 frames at 44100 Hz are 1.5.
    return double(frames) / double(rate);
}

void Audio_DestroySyncGroup(int32_t group)
{
    SOggSyncGroup* g = Group(group);
    if (!g) return;
    // The thread runs on this object, so it must have ended before the slot is reset.
    g->Stop();
    Audio_SyncGroups.groups[size_t(group)].reset();
}

void Audio_SyncGroupDebug(int32_t group)
{
    DebugOverlay_Flags = group == -1 ? 0 : 32;
    Audio_SyncGroups.debugGroup = group;
}

void Audio_SyncGroupTick()
{
    auto& groups = Audio_SyncGroups.groups;
    for (size_t i = 0; i < groups.size(); ++i) {
        SOggSyncGroup* g = groups[i].get();
        if (!g) continue;
        bool failed;
        {
            MutexGuard guard(g->lock);
            if (g->hasError) {
                g_pDebugConsole->Output("(%d): %s", int(i), g->errorText.c_str());
                g->errorText.clear();
                g->hasError = false;
            }
            // The thread reads the layers' gains only from here, once a frame.
            for (size_t l = 0; l < g->channels.size(); ++l)
                if (CAudioSound* s = g->channels[l]->pendingSound) g->soundGain[l] = s->gain;
            // Read under the lock but acted on after it, because Stop takes the same lock and
            // waits for the thread.
            failed = g->failed;
        }
        if (failed) {
            g->Stop();
            groups[i].reset();
        }
    }
}

void Audio_SyncGroupShutdownAll()
{
    // All threads must be finished before the table is replaced, as that destroys the groups they
    // run on.
    for (auto& g : Audio_SyncGroups.groups)
        if (g) g->Stop();
    Audio_SyncGroups = SyncGroupTable{};
}

void Audio_SyncGroupServiceAll()
{
    if (!g_OggAudio.manualThreads) return;
    for (auto& g : Audio_SyncGroups.groups) {
        if (!g || !g->running || g->threadDone) continue;
        // Stands in for SyncThreadBody. Marking the group done keeps it from being served again
        // and tells Stop that Leave has run.
        if (!g->Pass()) {
            g->Leave();
            g->threadDone = true;
        }
    }
}

bool Audio_SyncGroupUsesSound(const CAudioSound* sound)
{
    for (auto& g : Audio_SyncGroups.groups) {
        if (!g) continue;
        MutexGuard guard(g->lock);
        // Both pointers count: the one the main thread has set and the one the last pass copied,
        // which the decoder may still be reading.
        for (auto& c : g->channels)
            if (c->pendingSound == sound || c->sound == sound) return true;
    }
    return false;
}

bool Audio_SyncGroupUsesAudioGroup(int32_t audioGroup)
{
    for (auto& g : Audio_SyncGroups.groups) {
        // Layers added to a group that was never started do not hold their audio group, and below,
        // neither do layers that have ended.
        if (!g || !g->everStarted) continue;
        MutexGuard guard(g->lock);
        for (auto& c : g->channels)
            if (c->active && c->pendingSound && c->pendingSound->group == audioGroup) return true;
    }
    return false;
}
