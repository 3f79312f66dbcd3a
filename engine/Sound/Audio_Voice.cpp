// The voice pool: allocation with stealing, starting, stopping and pausing
// voices, gains and fades, pitch, track position and the channel count.
#include "Debug/Console.h"
#include "IO/LoadSave.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Buffer.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Mixer_API.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cmath>

using namespace mixer;

namespace {

// A voice names its source by index rather than by handle. An index outside the table, as when the
// table is empty, gives 0 instead of reading past the end.
ALuint SourceOf(const CAudioVoice* v)
{
    const auto& sources = Audio_State.sources;
    return v->sourceIndex >= 0 && size_t(v->sourceIndex) < sources.size() ? sources[size_t(v->sourceIndex)] : 0;
}

// Asks the mixer each time rather than keeping a copy, since a source can run out on its own
// between calls. The zero start gives a defined result if the query writes nothing.
ALint SourceState(const CAudioVoice* v)
{
    ALint state = 0;
    alGetSourcei(SourceOf(v), AL_SOURCE_STATE, &state);
    return state;
}

// Id ranges tell the kinds apart: queue ids run from kAudioQueueBase up to, but not including,
// kAudioStreamBase.
bool IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }

// A voice with no emitter gets the neutral factor, so the gain products below need no special
// case.
float EmitterGain(const CAudioVoice* v) { return v->emitter ? v->emitter->gain : 1.0f; }

// A fade started now: the end time in 64 bits, so long fades do not wrap.
void StartFade(float current, float target, int32_t ms, float* startGain, float* targetGain, int64_t* startTime,
               int64_t* endTime)
{
    // Times are in microseconds, hence the factor of 1000: a 500 ms fade begun at 2,000,000 ends
    // at 2,500,000. A negative duration ends before it starts, so the next step jumps straight to
    // the target.
    int64_t now = Timing_Time();
    *startGain = current;
    *targetGain = target;
    *startTime = now;
    *endTime = now + int64_t(ms) * 1000;
    // An end time of 0 means "no fade"; a fade ending exactly then ends a microsecond later.
    if (*endTime == 0) *endTime = -1;
}

// One fade step; true while the gain changed.
void FadeStep(float* gain, float startGain, float targetGain, int64_t startTime, int64_t* endTime)
{
    // Zero marks the absence of a fade, so a gain set directly is left as it is.
    if (*endTime == 0) return;
    // The tick's own time is used, not a fresh reading, so that every fade stepped in one tick is
    // judged at the same instant.
    int64_t now = Audio_State.tickTime;
    // A negative end time also counts as over, which is how the -1 set by StartFade finishes at
    // the next step. At exactly the end time the interpolation below still runs, reaches the
    // target with t = 1, and the fade is closed one tick later.
    if (now > *endTime || *endTime < 0) {
        *gain = targetGain;
        *endTime = 0;
        return;
    }
    // Linear between the two gains: fading 1.0 to 0.0 from 2,000,000 to 2,500,000, a tick at
    // 2,125,000 gives t = 0.25 and a gain of 0.75. The divisor is not zero, because StartFade is
    // only called with a nonzero duration.
    double t = double(now - startTime) / double(*endTime - startTime);
    *gain = float(startGain + t * (targetGain - startGain));
}

// Streamed voices are paused through the streaming manager, which feeds their sources; others are
// paused directly on the source. A null voice is accepted, so the result of Audio_FindVoice can be
// passed in unchecked.
void PauseVoice(CAudioVoice* v)
{
    if (Audio_NoAudio() || !v || !v->inUse) return;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s) return;
    if (s->OggStreamed()) {
        g_OggAudio.PauseVoice(v->sourceIndex);
        return;
    }
    // Only a playing source is paused, so a finished one keeps its stopped state and
    // Audio_AllocVoice can still reclaim it.
    if (SourceState(v) == AL_PLAYING) {
        alSourcePause(SourceOf(v));
        if (int e = alGetError()) g_pDebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, e);
    }
}

void ResumeVoice(CAudioVoice* v)
{
    if (Audio_NoAudio() || !v || !v->inUse) return;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s) return;
    if (s->OggStreamed()) {
        g_OggAudio.ResumeVoice(v->sourceIndex);
        return;
    }
    // The state test matters: playing a source that is already playing would restart it from the
    // beginning, and a stopped one would be played again.
    if (SourceState(v) == AL_PAUSED) {
        alPlayMask(v->listenerMask);
        alSourcePlay(SourceOf(v));
        // The decoding threads set the shared play mask too: keep this voice's own.
        alSourceMask(SourceOf(v), v->listenerMask);
        if (int e = alGetError()) g_pDebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, e);
    }
}

// The level heard is the product of sound, voice and emitter gain: 0.5, 0.8 and 1.0 give 0.4. A
// voice that is fading out is skipped, because its source was muted by the stop and must stay so.
void ApplyVoiceGain(CAudioVoice* v)
{
    if (!v->inUse || v->fadeOutCounter != 0 || v->sourceIndex < 0) return;
    alSourcef(SourceOf(v), AL_GAIN, Audio_GetSoundGain(v->soundId) * v->gain * EmitterGain(v));
}

// Pushes a sound's new gain to every live voice of it at once, keeping each voice's own gain and
// its emitter's as factors. Voices being faded out stay muted.
void ApplySoundGain(int32_t soundId, float gain)
{
    for (auto& v : Audio_State.voices)
        if (v->soundId == soundId && v->inUse && v->fadeOutCounter == 0 && v->sourceIndex >= 0)
            alSourcef(SourceOf(v.get()), AL_GAIN, v->gain * gain * EmitterGain(v.get()));
}

void SetVoiceGain(CAudioVoice* v, float gain, int32_t ms)
{
    // A zero duration sets the gain now and cancels a running fade, which would otherwise
    // overwrite it at the next tick. When neither the gain nor a fade would change, the mixer is
    // not touched.
    if (ms == 0) {
        if (gain != v->gain || v->fadeEndTime != 0) {
            v->gain = gain;
            v->fadeEndTime = 0;
            ApplyVoiceGain(v);
        }
        return;
    }
    // The fade starts from the gain reached so far, so replacing a fade halfway through causes no
    // jump.
    StartFade(v->gain, gain, ms, &v->fadeStartGain, &v->fadeTargetGain, &v->fadeStartTime, &v->fadeEndTime);
}

// Sets up a voice just taken for a new play.
void SetUpVoice(CAudioVoice* v, int32_t soundId, int32_t loop, float priority)
{
    // Each play takes a fresh id, so an id kept from an earlier play on the same voice no longer
    // finds it. The voice is not marked in use here; Audio_StartVoice does that once the sound has
    // started.
    v->voiceId = Audio_State.nextVoiceId++;
    v->soundId = soundId;
    v->loop = loop > 0;
    v->priority = priority;
    v->gain = 1.0f;
    v->pitch = 1.0f;
    // Drops a fade left over from the voice's previous play, which the tick would otherwise carry
    // on with the new sound.
    v->fadeEndTime = 0;
}

// The sound must exist: it is dereferenced without a test, and the callers have looked it up
// first.
bool GroupLoaded(int32_t soundId, const char* caller)
{
    CAudioSound* s = Audio_GetSound(soundId);
    if (AudioGroup_IsLoaded(s->group)) return true;
    g_pDebugConsole->Output("%s: Audio Group %d is not loaded\n", caller, s->group);
    return false;
}

// A voice id reads the voice's own value, a sound id the sound's; the fallback when
// there is neither or audio is off.
float VoiceOrSoundValue(int32_t id, float CAudioVoice::*voiceField, float CAudioSound::*soundField, float fallback)
{
    if (Audio_Off()) return fallback;
    // Ids from kAudioVoiceBase up name one playing voice and lower ones name a sound, a split that
    // the public functions below rely on as well.
    if (id >= kAudioVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->*voiceField : fallback;
    }
    CAudioSound* s = Audio_GetSound(id);
    return s ? s->*soundField : fallback;
}

}  // namespace

// A voice counts as gone from the moment a soft stop begins, even though its source is released
// some ticks later. After that its id gives null here and the calls that take it do nothing.
CAudioVoice* Audio_FindVoice(int32_t voiceId)
{
    for (auto& v : Audio_State.voices)
        if (v->inUse && v->fadeOutCounter == 0 && v->voiceId == voiceId) return v.get();
    return nullptr;
}

// Unlike the lookup by voice id, this also returns a voice that is not in use. That lets a queue
// find the voice that holds its buffers before it has been started.
CAudioVoice* Audio_FindVoiceOfSound(int32_t soundId)
{
    for (auto& v : Audio_State.voices)
        if (v->fadeOutCounter == 0 && v->soundId == soundId) return v.get();
    return nullptr;
}

bool Audio_VoiceIsPlaying(const CAudioVoice* v)
{
    if (!v || !v->inUse) return false;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s) return false;
    // A stream told to stop stays in use until its decoding thread lets go of
    // it, but it no longer plays from the moment it was told.
    if (s->OggStreamed()) return !v->stopIssued;
    // A paused voice still counts as playing, so callers that need to tell the two apart must also
    // ask Audio_VoiceIsPaused.
    ALint state = SourceState(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceIsPaused(const CAudioVoice* v) { return v && v->inUse && SourceState(v) == AL_PAUSED; }

// Tries in turn the queue's own voice, an idle or finished voice, a new voice while under the
// limit, and last the stealing of a less important one. Null means nothing could be taken. The
// caller must set the voice up and start it.
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority)
{
    if (Audio_NoAudio()) return nullptr;
    CAudioSound* sound = Audio_GetSound(soundId);
    bool streamed = sound && sound->OggStreamed();
    // A queue's buffers sit on one particular source, so a queue that already has a voice must get
    // the same one back.
    if (IsQueueId(soundId))
        if (CAudioVoice* v = Audio_FindVoiceOfSound(soundId)) return v;
    auto& pool = Audio_State.voices;
    for (auto& p : pool) {
        CAudioVoice* v = p.get();
        if (IsQueueId(v->soundId)) {
            ALint queued = 0;
            alGetSourcei(SourceOf(v), AL_BUFFERS_QUEUED, &queued);
            // A queue's voice with buffers still on its source is not up for taking, even when not
            // in use, as another sound would displace that data.
            if (queued > 0) continue;
        }
        if (!v->inUse) return v;
        if (!v->streamed) {
            // The end of an unstreamed sound is noticed here by asking its source. A finished
            // voice is released first, so that its emitter and buffer are let go before it is
            // reused.
            ALint state = SourceState(v);
            if (state == AL_STOPPED || state == AL_INITIAL) {
                Audio_ReleaseVoice(v);
                return v;
            }
            continue;
        }
        // A stream that was told to stop still belongs to its decoding thread, so only another
        // streamed sound may take the voice over. It must leave its old emitter first, or that
        // emitter would go on listing it.
        if (v->stopIssued && streamed && v->fadeOutCounter == 0) {
            if (v->emitter) v->emitter->RemoveVoice(v);
            return v;
        }
    }
    // The pool grows on demand. The new voice takes the pool's size as its source index, so voice
    // and source share one position for as long as the pool lives.
    if (int32_t(pool.size()) < Audio_State.voiceLimit) {
        auto v = std::make_unique<CAudioVoice>();
        v->sourceIndex = int32_t(pool.size());
        v->listenerMask = Audio_State.defaultListenerMask;
        pool.push_back(std::move(v));
        return pool.back().get();
    }
    CAudioVoice* victim = nullptr;
    for (auto& p : pool) {
        CAudioVoice* v = p.get();
        // Stopping a stream only asks its decoding thread to let go, so the source would not be
        // free at once for an unstreamed sound.
        if (v->streamed && !streamed) continue;
        // Only a strictly lower priority can be displaced, and the first of the lowest is chosen.
        // With voices at 5, 3 and 3, a request at 4 takes the first 3, while a request at 3 gets
        // nothing.
        if (v->priority < priority && (!victim || v->priority < victim->priority)) victim = v;
    }
    if (!victim) return nullptr;
    // The stop has to be immediate, since a soft stop would hold the source for further ticks.
    Audio_StopVoice(victim, true);
    return victim;
}

// Starts the sound by its kind: a queue plays what is already on its source, a stream goes to the
// streaming manager, and a sound with a mixer buffer is attached and played here. The in-use flag
// is set or cleared to match the outcome.
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* v)
{
    if (Audio_NoAudio()) return false;
    bool started = false;
    ALuint source = SourceOf(v);
    if (sound->isQueue) {
        alSourcePlay(source);
        started = true;
    } else if (sound->OggStreamed()) {
        // The path is kept only when the file exists, so later plays skip the lookup and a failed
        // lookup is tried again next time.
        if (sound->streamed && sound->resolvedPath.empty()) {
            std::string path;
            LoadSave_ResolveReadPath(path, sound->name.c_str());
            if (!path.empty() && LoadSave_BundleFileExists(sound->name.c_str())) sound->resolvedPath = path;
        }
        started = g_OggAudio.PlaySound(v->sourceIndex, sound, v->loop, sound->startPosition, v->listenerMask, -1) != -1;
    } else if (sound->mixerBuffer > 0) {
        alSourcei(source, AL_BUFFER, sound->mixerBuffer);
        alBufferLabel(ALuint(sound->mixerBuffer), sound->name.c_str());
        if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, v->loop ? 1 : 0);
        alPlayMask(v->listenerMask);
        alSourcePlay(source);
        alSourceMask(source, v->listenerMask);  // the decoding threads share the play mask
        // Playing rewinds the source, so the start position goes in afterwards.
        if (sound->startPosition > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
            Audio_CheckALError("set track position offset failed");
        }
        started = true;
    }
    if (started) {
        v->stopIssued = false;
        // The kind is stored on the voice so that Audio_AllocVoice can judge it without looking up
        // its sound.
        v->streamed = sound->OggStreamed();
        v->inUse = true;
    } else {
        // Undoes the emitter's AddVoice, which Audio_PlaySound does before starting, and leaves
        // the voice free for the next request.
        if (v->emitter) v->emitter->RemoveVoice(v);
        v->inUse = false;
    }
    return started;
}

// A soft stop mutes the voice at once and leaves the real stop to Audio_Tick; an immediate stop
// ends it now. A stream is only told to stop, and its voice stays in use until the decoding thread
// lets go.
void Audio_StopVoice(CAudioVoice* v, bool immediate)
{
    if (Audio_NoAudio() || !v) return;
    // A queue's voice is handled even when not in use, because its source may still hold buffers
    // that have to be given back.
    if (!v->inUse && !IsQueueId(v->soundId)) return;
    if (!immediate) {
        // A second soft stop must not restart the countdown, or repeated calls could keep the
        // voice from ever ending.
        if (v->fadeOutCounter != 0) return;
        // The tick raises this to 2 and then to 3, where it stops the voice for real, so the
        // source runs muted until the second tick from now.
        v->fadeOutCounter = 1;
        v->gain = 0.0f;
        v->priority = kAudioFadingPriority;
        alSourcef(SourceOf(v), AL_GAIN, 0.0f);
        return;
    }
    v->stopIssued = true;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (s && s->OggStreamed()) {
        g_OggAudio.StopVoice(v->sourceIndex);
        return;
    }
    alSourceStop(SourceOf(v));
    if (int e = alGetError()) g_pDebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, e);
    Audio_ReleaseVoice(v);
}

// Returns a voice to the pool. The source must already be stopped, because the buffer is detached
// at the end. The sound id is kept, as the queue step below and later queue lookups need it.
void Audio_ReleaseVoice(CAudioVoice* v)
{
    v->inUse = false;
    v->stopIssued = false;
    v->fadeOutCounter = 0;
    if (v->emitter) v->emitter->RemoveVoice(v);
    v->emitter = nullptr;
    if (IsQueueId(v->soundId)) Audio_ProcessQueueBuffers(v, v->soundId, true);
    // Detaching leaves nothing of the old sound on the source, so its buffer is no longer held
    // there.
    alSourcei(SourceOf(v), AL_BUFFER, 0);
}

// Plays a sound with no place in the world. It gives the voice id, 0 when the sound does not
// exist, or -1 when audio is off, the group is not loaded or no voice can be had.
int32_t Audio_PlaySoundSimple(int32_t soundId, double priority, int32_t loop)
{
    if (Audio_Off()) return -1;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_pDebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!GroupLoaded(soundId, Audio_GetName(soundId))) return -1;
    CAudioVoice* v = Audio_AllocVoice(soundId, float(priority));
    // Audio_AllocVoice hands a queue its own voice back even while it plays, so a second play is
    // refused here rather than restarting it.
    if (v && sound->isQueue && SourceState(v) == AL_PLAYING) return -1;
    if (!v) return -1;
    if (int e = alGetError()) g_pDebugConsole->Output("Error before playing sample %d\n", e);
    SetUpVoice(v, soundId, loop, float(priority));
    v->listenerMask = Audio_State.defaultListenerMask;
    ALuint source = SourceOf(v);
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    // A position of zero relative to the listener keeps the sound centred wherever the listener
    // goes. These values must be written on every play, because the source may have been placed in
    // the world by its last user.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    Audio_StartVoice(sound, v);
    if (int e = alGetError()) g_pDebugConsole->Output("Error playing simple sound %d\n", e);
    return v->voiceId;
}

// Plays at a fixed point without an emitter. Here an unloaded group gives 0, the same as a missing
// sound, while a lack of voices gives -1.
int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double falloffRef, double falloffMax,
                          double falloffFactor, int32_t loop, double priority)
{
    if (Audio_Off()) return -1;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_pDebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!GroupLoaded(soundId, Audio_GetName(soundId))) return 0;
    CAudioVoice* v = Audio_AllocVoice(soundId, float(priority));
    if (!v) return -1;
    SetUpVoice(v, soundId, loop, float(priority));
    v->listenerMask = Audio_State.defaultListenerMask;
    if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error prior to playing sample\n");
    ALuint source = SourceOf(v);
    // Switches back to world coordinates, in case the source last served a sound fixed to the
    // listener.
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, float(falloffMax));
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffDistanceModel());
    if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, float(falloffRef));
    alSourcef(source, AL_ROLLOFF_FACTOR, float(falloffFactor));
    alSource3f(source, AL_POSITION, float(x), float(y), float(z));
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    return v->voiceId;
}

int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, int32_t loop, double priority)
{
    if (Audio_Off()) return -1;
    if (int e = alGetError()) g_pDebugConsole->Output("Error prior to playing sample 2 %d\n", e);
    auto& emitters = Audio_State.emitters;
    if (emitterIndex < 0 || size_t(emitterIndex) >= emitters.size()) return -1;
    CAudioEmitter* em = emitters[size_t(emitterIndex)].get();
    if (!em || !em->active) {
        g_pDebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
        return -1;
    }
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_pDebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!GroupLoaded(soundId, Audio_GetName(soundId))) return 0;
    CAudioVoice* v = Audio_AllocVoice(soundId, float(priority));
    if (!v) return -1;
    SetUpVoice(v, soundId, loop, float(priority));
    // The voice joins the emitter before it starts, since a failed start takes it out again.
    em->AddVoice(v);
    if (int e = alGetError()) g_pDebugConsole->Output("Error prior to playing sample %d\n", e);
    ALuint source = SourceOf(v);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, em->falloffMax);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffDistanceModel());
    // Sets the right level before the first sample is heard; from then on the tick recomputes the
    // same product, with the voice's own gain added.
    alSourcef(source, AL_GAIN, sound->gain * em->gain);
    alSourcef(source, AL_PITCH, sound->pitch * em->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, em->falloffRef);
    alSourcef(source, AL_ROLLOFF_FACTOR, em->falloffFactor);
    alSource3f(source, AL_POSITION, em->x, em->y, em->z);
    alSource3f(source, AL_VELOCITY, em->vx, em->vy, em->vz);
    Audio_StartVoice(sound, v);
    if (int e = alGetError()) g_pDebugConsole->Output("Error playing sample %d\n", e);
    return v->voiceId;
}

void Audio_StopSound(int32_t id)
{
    if (Audio_Off()) return;
    if (id >= kAudioVoiceBase) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    // Voices already told to stop are passed over, such as a stream waiting for its decoding
    // thread, so no new countdown begins on them.
    for (auto& v : Audio_State.voices)
        if (v->soundId == id && !v->stopIssued) Audio_StopVoice(v.get(), false);
}

void Audio_StopAll(bool immediate)
{
    if (Audio_Off()) return;
    for (auto& v : Audio_State.voices)
        Audio_StopVoice(v.get(), immediate);
}

void Audio_PauseSound(int32_t id)
{
    if (Audio_Off()) return;
    if (id >= kAudioVoiceBase) {
        PauseVoice(Audio_FindVoice(id));
        return;
    }
    for (auto& v : Audio_State.voices)
        if (v->soundId == id) PauseVoice(v.get());
}

void Audio_ResumeSound(int32_t id)
{
    if (Audio_Off()) return;
    if (id >= kAudioVoiceBase) {
        ResumeVoice(Audio_FindVoice(id));
        return;
    }
    for (auto& v : Audio_State.voices)
        if (v->soundId == id) ResumeVoice(v.get());
}

void Audio_PauseAll()
{
    if (Audio_Off()) return;
    for (auto& v : Audio_State.voices)
        if (v->inUse) PauseVoice(v.get());
}

void Audio_ResumeAll()
{
    if (Audio_Off()) return;
    for (auto& v : Audio_State.voices)
        if (v->inUse) ResumeVoice(v.get());
}

bool Audio_IsPlaying(int32_t id)
{
    if (Audio_Off()) return false;
    if (id >= kAudioVoiceBase) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    // Audio_VoiceIsPlaying does not look at the fade-out, so it is tested here. For a voice id,
    // Audio_FindVoice has already ruled such voices out.
    for (auto& v : Audio_State.voices)
        if (v->soundId == id && v->fadeOutCounter == 0 && Audio_VoiceIsPlaying(v.get())) return true;
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (Audio_Off()) return false;
    if (id >= kAudioVoiceBase) return Audio_VoiceIsPaused(Audio_FindVoice(id));
    for (auto& v : Audio_State.voices)
        if (v->soundId == id && Audio_VoiceIsPaused(v.get())) return true;
    return false;
}

void Audio_SoundGain(int32_t id, float gain, int32_t ms)
{
    if (Audio_Off()) return;
    // Negative and NaN gains become silence; there is no upper limit.
    if (gain < 0.0f || std::isnan(gain)) gain = 0.0f;
    if (id >= kAudioVoiceBase) {
        if (CAudioVoice* v = Audio_FindVoice(id)) SetVoiceGain(v, gain, ms);
        return;
    }
    CAudioSound* s = Audio_GetSound(id);
    if (!s) return;
    if (ms == 0) {
        if (gain != s->gain || s->fadeEndTime != 0) {
            s->gain = gain;
            s->fadeEndTime = 0;
            ApplySoundGain(id, gain);
        }
        return;
    }
    // A sound's fade is stepped by the tick, and its voices follow because their gain is
    // multiplied by the sound's.
    StartFade(s->gain, gain, ms, &s->fadeStartGain, &s->fadeTargetGain, &s->fadeStartTime, &s->fadeEndTime);
}

float Audio_SoundGetGain(int32_t id) { return VoiceOrSoundValue(id, &CAudioVoice::gain, &CAudioSound::gain, 0.0f); }

float Audio_GetSoundGain(int32_t soundId)
{
    // The neutral factor, so that a missing sound leaves the voice's own gain unchanged in the
    // products.
    if (Audio_NoAudio()) return 1.0f;
    CAudioSound* s = Audio_GetSound(soundId);
    return s ? s->gain : 1.0f;
}

void Audio_SoundPitch(int32_t id, float pitch)
{
    if (Audio_Off()) return;
    // NaN has to be replaced before the clamp, whose comparisons would let it through. The range
    // is then about 1/256 to 256, eight octaves either way.
    if (std::isnan(pitch)) pitch = 1.0f;
    pitch = std::clamp(pitch, 0.0039f, 256.0f);
    if (id >= kAudioVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        v->pitch = pitch;
        if (v->sourceIndex >= 0) alSourcef(SourceOf(v), AL_PITCH, pitch);
        return;
    }
    if (CAudioSound* s = Audio_GetSound(id)) s->pitch = pitch;
    for (auto& v : Audio_State.voices)
        if (v->soundId == id && v->inUse && v->fadeOutCounter == 0)
            alSourcef(SourceOf(v.get()), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
}

float Audio_SoundGetPitch(int32_t id) { return VoiceOrSoundValue(id, &CAudioVoice::pitch, &CAudioSound::pitch, 1.0f); }

// A voice or queue id gives the current place in seconds, while a plain sound id gives the
// position its next play will start from. Anything not found gives 0.
float Audio_GetTrackPos(int32_t id)
{
    CAudioVoice* v = nullptr;
    if (id >= kAudioVoiceBase) {
        v = Audio_FindVoice(id);
    } else if (IsQueueId(id)) {
        v = Audio_FindVoiceOfSound(id);
    } else if (id >= 0) {
        CAudioSound* s = Audio_GetSound(id);
        return s ? s->startPosition : 0.0f;
    }
    if (!v) return 0.0f;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s) return 0.0f;
    ALuint source = SourceOf(v);
    if (!s->OggStreamed()) {
        float seconds = 0.0f;
        alGetSourcef(source, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (v->stopIssued) return 0.0f;
    // The rate turns frames into seconds, so it is read from the file if it is not known yet.
    if (s->sampleRate <= 0) g_OggAudio.ReadSoundInfo(s);
    ALint sampleOffset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    SOggChannel* c = g_OggAudio.FindChannel(v->sourceIndex, -1);
    if (!c || s->sampleRate <= 0) return 0.0f;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // Samples are 16-bit, so a frame takes two bytes per channel.
    int64_t framesPerBuffer = kOggFillSize / (std::max(s->channels, 1) * 2);
    // Whole buffers already played plus the offset inside the current one. With 1024 frames a
    // buffer, 5 refills, 1 processed buffer and an offset of 100, that is 6244 frames, or about
    // 0.14 s at 44100 Hz.
    int64_t frames = framesPerBuffer * (int64_t(c->refillCount) + processed) + sampleOffset;
    float position = float(frames) / float(s->sampleRate) + c->startOffset;
    // Buffers are counted across loops, so the sum can pass the length. For a 60 s sound, 130 s
    // becomes 10 s when looping and 60 s when not.
    if (s->length > 0.0f && position > s->length) position = v->loop ? std::fmod(position, s->length) : s->length;
    return position;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (seconds < 0.0f || std::isnan(seconds)) seconds = 0.0f;
    if (IsQueueId(id)) {
        g_pDebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id >= 0 && id < kAudioVoiceBase) {
        CAudioSound* s = Audio_GetSound(id);
        // Moves only the start of later plays. A position at or past the end is ignored, and so is
        // any position while the length is unknown, since the length is then -1 or 0.
        if (s && seconds < Audio_SoundLength(id)) s->startPosition = seconds;
        return;
    }
    CAudioVoice* v = Audio_FindVoice(id);
    if (!v) return;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (s && s->OggStreamed()) {
        g_OggAudio.SeekVoice(v->sourceIndex, seconds);
    } else if (Audio_VoiceIsPlaying(v)) {
        alSourcef(SourceOf(v), AL_SEC_OFFSET, seconds);
        Audio_CheckALError("Set track position failed");
    }
}

float Audio_SoundLength(int32_t id)
{
    if (Audio_Off()) return -1.0f;
    CAudioSound* s = nullptr;
    if (id >= kAudioVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        s = v ? Audio_GetSound(v->soundId) : nullptr;
    } else {
        s = Audio_GetSound(id);
    }
    if (!s) return -1.0f;
    // The length is worked out once and kept on the sound, so later calls do not query the file or
    // the buffer again.
    if (s->length > 0.0f) return s->length;
    if (s->OggStreamed()) {
        g_OggAudio.ReadSoundInfo(s);
    } else if (s->mixerBuffer > 0) {
        ALint size = 0, bits = 0, channels = 0, frequency = 0;
        ALuint b = ALuint(s->mixerBuffer);
        alGetBufferi(b, AL_SIZE, &size);
        alGetBufferi(b, AL_BITS, &bits);
        alGetBufferi(b, AL_CHANNELS, &channels);
        alGetBufferi(b, AL_FREQUENCY, &frequency);
        // Fewer than 8 bits would make the sample size below zero bytes and divide by it. A
        // failure is not stored, so the next call tries again.
        if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
        // For example, 176,400 bytes of 16-bit stereo are 44,100 frames, which is one second at
        // 44100 Hz.
        int64_t frames = int64_t(size) / channels / (bits / 8);
        s->length = float(frames) / float(frequency);
    }
    return s->length;
}

void Audio_SetChannelCount(int32_t count)
{
    if (Audio_Off()) return;
    // Far more sources than can ever be heard at once: each is a record of the
    // mixer and a decoding channel, and a million of them took seconds to make.
    constexpr int32_t kMostChannels = 4096;
    // At least 2, at most 4096, then rounded up to a multiple of 4: 1 gives 4, 5 gives 8, and 4096
    // stays.
    int32_t c = std::max(count, 2);
    c = std::min(c, kMostChannels);
    c = (c + 3) / 4 * 4;
    AudioState& a = Audio_State;
    // Any real change ends every playing sound and drops all voices, so an unchanged count leaves
    // early.
    if (c == a.channelCount) return;
    g_pDebugConsole->Output("Audio setting channel count to %d\n", c);
    Audio_StopAll(true);
    // The decoding side works on the sources, so it is shut down before they are deleted.
    g_OggAudio.Shutdown();
    // Emitters hold plain pointers to voices, which would dangle once the pool is cleared below.
    for (auto& e : a.emitters)
        if (e) e->voices.clear();
    for (ALuint s : a.sources)
        alSourcei(s, AL_BUFFER, 0);
    if (!a.sources.empty()) alDeleteSources(ALsizei(a.sources.size()), a.sources.data());
    a.sources.clear();
    a.voices.clear();
    Audio_CreateSources(c);
}

void Audio_CreateSources(int32_t count)
{
    AudioState& a = Audio_State;
    a.channelCount = count;
    a.voiceLimit = count - 1;
    // The table is sized first because the mixer writes its names straight into it; it also has to
    // be filled before the first voice looks up its source.
    a.sources.assign(size_t(count), 0);
    alGenSources(count, a.sources.data());
    if (int e = alGetError()) g_pDebugConsole->Output("Error creating audio sources %d\n", e);
    g_OggAudio.Setup(kOggThreadCount, count);
    a.voiceLimit = count;
    Audio_CheckALError("Audio_CreateSources");
}

// Reading the error also clears it, so the code is returned for callers that need to act on it.
int Audio_CheckALError(const char* label)
{
    int e = alGetError();
    if (e == AL_NO_ERROR) return 0;
    if (label)
        g_pDebugConsole->Output("OpenAL error: %d (%s)\n", e, label);
    else
        g_pDebugConsole->Output("OpenAL error: %d\n", e);
    return e;
}

void Audio_SetDebug(bool on) { Audio_State.debugFlags = on ? 16 : 0; }

void Audio_Tick()
{
    AudioState& a = Audio_State;
    if (Audio_Off() || !a.initialised) return;
    // Taken once, before anything else, as FadeStep measures against it.
    a.tickTime = Timing_Time();
    if (Mixer_GetLastMixTime() == 0) Mixer_SetLastMixTime(a.tickTime);
    Mixer_SetTickTime(a.tickTime);
    AudioGroup_Tick();
    if (a.listener) a.listener->Apply();
    Audio_CheckALError("Audio_Tick Start");
    g_OggAudio.Tick();
    auto fadeTable = [](std::vector<std::unique_ptr<CAudioSound>>& table) {
        for (size_t i = 0; i < table.size(); ++i) {
            CAudioSound* s = table[i].get();
            if (!s || s->fadeEndTime == 0) continue;
            // The voices pick the new gain up below.
            FadeStep(&s->gain, s->fadeStartGain, s->fadeTargetGain, s->fadeStartTime, &s->fadeEndTime);
        }
    };
    // Sounds step before voices, so the voice loop below sends out this tick's sound gain rather
    // than the last one's.
    fadeTable(a.sounds);
    fadeTable(a.bufferSounds);
    fadeTable(a.queues);
    for (auto& p : a.voices) {
        CAudioVoice* v = p.get();
        if (!v->inUse) continue;
        // Counts down a soft stop and skips the gain update, which would make the muted voice
        // audible again.
        if (v->fadeOutCounter != 0) {
            ++v->fadeOutCounter;
            if (v->fadeOutCounter == 3) {
                Audio_StopVoice(v, true);
            } else if (v->fadeOutCounter > 3) {
                // Reached when a stream was told to stop at 3 but is still in use. Clearing the
                // counter lets another streamed sound take the voice over in Audio_AllocVoice.
                v->fadeOutCounter = 0;
            }
            continue;
        }
        FadeStep(&v->gain, v->fadeStartGain, v->fadeTargetGain, v->fadeStartTime, &v->fadeEndTime);
        // The gain is written every tick, fade or not, which is also how a changed sound or
        // emitter gain reaches voices already playing.
        if (v->sourceIndex >= 0)
            alSourcef(SourceOf(v), AL_GAIN, v->gain * Audio_GetSoundGain(v->soundId) * EmitterGain(v));
    }
    Audio_EmitterTick();
    Audio_RecorderTick();
    Audio_QueueTick();
    if (int e = alGetError()) g_pDebugConsole->Output("OpenAL error: %d (%s)\n", e, "Audio_Tick End");
}
