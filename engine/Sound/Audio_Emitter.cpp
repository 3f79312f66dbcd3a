// Emitters, the listener, listener masks and the falloff model.
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Sound/Audio.h"
#include "Sound/Mixer_API.h"

#include <cmath>

using namespace mixer;

namespace {

// Answers null for a negative index, one past the table, and a slot that holds no emitter yet. A
// freed emitter is still answered, because Audio_FreeEmitter keeps the object, so a caller that
// cares has to test active itself.
CAudioEmitter* EmitterAt(int32_t index)
{
    auto& table = Audio_State.emitters;
    return index >= 0 && size_t(index) < table.size() ? table[size_t(index)].get() : nullptr;
}

// Answers 0, which OpenAL never gives out as a source name, when the voice holds no source.
ALuint SourceOf(const CAudioVoice* v)
{
    const auto& sources = Audio_State.sources;
    return v->sourceIndex >= 0 && size_t(v->sourceIndex) < sources.size() ? sources[size_t(v->sourceIndex)] : 0;
}

// Puts every field back to its default and drops the voice list without telling the voices, so a
// reused slot must detach them first. The mask is a copy of the current default; later changes to
// that default do not reach this emitter.
void ResetEmitter(CAudioEmitter* e)
{
    *e = CAudioEmitter();
    e->listenerMask = Audio_State.defaultListenerMask;
}

bool SourcePlayingOrPaused(const CAudioVoice* v)
{
    ALint state = 0;
    alGetSourcei(SourceOf(v), AL_SOURCE_STATE, &state);
    return state == AL_PLAYING || state == AL_PAUSED;
}

}  // namespace

// Takes the first slot that is empty, holds a voice no longer in use or already holds this one,
// and grows the list only when there is none. The voice gets a copy of the emitter's mask here, so
// Audio_EmitterSetListenerMask does not change voices already added.
void CAudioEmitter::AddVoice(CAudioVoice* voice)
{
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (CAudioVoice*& slot : voices) {
        if (!slot || !slot->inUse || slot == voice) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice)
{
    // Slots are cleared, not erased, so a loop over the list further up the call chain stays
    // valid. The walk goes on to the end in case the voice is listed twice.
    for (CAudioVoice*& slot : voices)
        if (slot == voice) slot = nullptr;
    voice->emitter = nullptr;
}

// Sends the stored values to the mixer; the position, velocity and orientation setters below only
// store them. The error is read after each call because alGetError also clears it, which ties a
// message to the call that failed.
void CAudioListener::Apply() const
{
    alListener3f(AL_POSITION, x, y, z);
    if (int e = alGetError()) g_pDebugConsole->Output("Error setting listener position %d\n", e);
    alListener3f(AL_VELOCITY, vx, vy, vz);
    if (int e = alGetError()) g_pDebugConsole->Output("Error setting listener velocity %d\n", e);
    const float orientation[6] = {atX, atY, atZ, upX, upY, upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if (int e = alGetError()) g_pDebugConsole->Output("Error setting listener orientation %d\n", e);
}

// Takes the first slot that is empty or whose emitter was freed, so an index can be handed out
// again. With none left the table grows by eight: from eight live emitters it goes to 16 slots,
// the answer is 8, and slots 9 to 15 stay empty for later calls.
int32_t Audio_CreateEmitter()
{
    if (Audio_Off()) return -1;
    auto& table = Audio_State.emitters;
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::make_unique<CAudioEmitter>();
            ResetEmitter(table[i].get());
            return int32_t(i);
        }
        if (!table[i]->active) {
            // Voices still listed on the old emitter forget it.
            for (CAudioVoice* v : table[i]->voices)
                if (v && v->emitter == table[i].get()) v->emitter = nullptr;
            // The check above leaves alone a voice that has since joined another emitter.
            // Detaching has to come before this reset, which drops the list.
            ResetEmitter(table[i].get());
            return int32_t(i);
        }
    }
    size_t first = table.size();
    table.resize(first + 8);
    table[first] = std::make_unique<CAudioEmitter>();
    ResetEmitter(table[first].get());
    return int32_t(first);
}

void Audio_FreeEmitter(int32_t index)
{
    if (Audio_Off()) return;
    CAudioEmitter* e = EmitterAt(index);
    if (!e) return;
    for (CAudioVoice* v : e->voices)
        if (v && v->inUse && v->fadeOutCounter == 0 && v->sourceIndex >= 0) Audio_StopSound(v->voiceId);
    // The object stays in its slot for Audio_CreateEmitter to reuse, and Audio_EmitterTick passes
    // over it from now on.
    e->active = false;
}

bool Audio_EmitterExists(int32_t index)
{
    if (Audio_NoAudio()) return false;
    CAudioEmitter* e = EmitterAt(index);
    return e && e->active;
}

void Audio_EmitterPosition(int32_t index, double x, double y, double z)
{
    if (Audio_Off()) return;
    if (CAudioEmitter* e = EmitterAt(index)) {
        e->x = float(x);
        e->y = float(y);
        e->z = float(z);
    }
}

void Audio_EmitterVelocity(int32_t index, double x, double y, double z)
{
    if (Audio_Off()) return;
    if (CAudioEmitter* e = EmitterAt(index)) {
        e->vx = float(x);
        e->vy = float(y);
        e->vz = float(z);
    }
}

void Audio_EmitterGain(int32_t index, double gain)
{
    // The negated comparison refuses NaN as well as negative gains.
    if (Audio_Off() || !(gain >= 0.0)) return;
    if (CAudioEmitter* e = EmitterAt(index)) e->gain = float(gain);
}

// Stores the pitch and passes it on at once to voices that hold a source and are not fading out.
// Each source gets the sound's own pitch times the emitter's: 1.5 and 2 give 3.
void Audio_EmitterPitch(int32_t index, double pitch)
{
    if (Audio_Off() || !(pitch >= 0.0)) return;
    CAudioEmitter* e = EmitterAt(index);
    if (!e) return;
    e->pitch = float(pitch);
    for (CAudioVoice* v : e->voices) {
        if (!v || !v->inUse || v->fadeOutCounter != 0 || v->sourceIndex < 0) continue;
        CAudioSound* s = Audio_GetSound(v->soundId);
        if (s) alSourcef(SourceOf(v), AL_PITCH, s->pitch * e->pitch);
    }
}

void Audio_EmitterFalloff(int32_t index, double ref, double max, double factor)
{
    if (Audio_Off()) return;
    CAudioEmitter* e = EmitterAt(index);
    if (!e) return;
    e->falloffRef = float(ref);
    e->falloffMax = float(max);
    e->falloffFactor = float(factor);
    for (CAudioVoice* v : e->voices) {
        if (!v || !Audio_VoiceIsPlaying(v)) continue;
        ALuint source = SourceOf(v);
        alSourcef(source, AL_MAX_DISTANCE, e->falloffMax);
        alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffRef);
        alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
        if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error updating emitter\n");
    }
}

float Audio_EmitterGetGain(int32_t index)
{
    if (Audio_Off()) return 0.0f;
    CAudioEmitter* e = EmitterAt(index);
    return e ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t index)
{
    if (Audio_Off()) return 1.0f;
    CAudioEmitter* e = EmitterAt(index);
    return e ? e->pitch : 1.0f;
}

void Audio_EmitterGetPosition(float out[3], int32_t index)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(index);
    out[0] = e ? e->x : 0.0f;
    out[1] = e ? e->y : 0.0f;
    out[2] = e ? e->z : 0.0f;
}

void Audio_EmitterGetVelocity(float out[3], int32_t index)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(index);
    out[0] = e ? e->vx : 0.0f;
    out[1] = e ? e->vy : 0.0f;
    out[2] = e ? e->vz : 0.0f;
}

uint32_t Audio_EmitterGetListenerMask(int32_t index)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(index);
    return e ? e->listenerMask : 1;
}

void Audio_EmitterSetListenerMask(int32_t index, uint32_t mask)
{
    if (Audio_Off()) return;
    if (CAudioEmitter* e = EmitterAt(index)) e->listenerMask = mask;
}

int32_t Audio_CountEmitters()
{
    int32_t n = 0;
    for (auto& e : Audio_State.emitters)
        if (e) ++n;
    return n;
}

// Carries the stored position and velocity of each active emitter to the sources of its voices,
// and lets go of voices that have ended.
void Audio_EmitterTick()
{
    for (auto& p : Audio_State.emitters) {
        CAudioEmitter* e = p.get();
        if (!e || !e->active) continue;
        for (CAudioVoice*& v : e->voices) {
            if (!v) continue;
            CAudioSound* s = v->inUse ? Audio_GetSound(v->soundId) : nullptr;
            // A streamed Ogg voice is kept whatever its source's state says; other voices must be
            // playing or paused.
            if (s && (s->OggStreamed() || SourcePlayingOrPaused(v))) {
                ALuint source = SourceOf(v);
                alSource3f(source, AL_POSITION, e->x, e->y, e->z);
                alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
                if (alGetError() != AL_NO_ERROR) g_pDebugConsole->Output("Error updating emitter\n");
                continue;
            }
            // Reached when the voice is no longer in use, its sound is gone or its source has
            // stopped. v is a reference into the list, so setting it to null empties the slot,
            // which AddVoice can fill again.
            v->inUse = false;
            v->fadeOutCounter = 0;
            v->stopIssued = false;
            v->emitter = nullptr;
            v = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// The listener.

void Audio_ListenerPosition(int32_t listener, double x, double y, double z)
{
    // Listener 0 is the only one, so other indices are ignored. The values wait here until Apply
    // sends them.
    CAudioListener* l = Audio_State.listener.get();
    if (listener != 0 || !l) return;
    l->x = float(x);
    l->y = float(y);
    l->z = float(z);
}

void Audio_ListenerVelocity(int32_t listener, double x, double y, double z)
{
    CAudioListener* l = Audio_State.listener.get();
    if (listener != 0 || !l) return;
    l->vx = float(x);
    l->vy = float(y);
    l->vz = float(z);
}

void Audio_ListenerOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY, double upZ)
{
    CAudioListener* l = Audio_State.listener.get();
    if (listener != 0 || !l) return;
    l->atX = float(atX);
    l->atY = float(atY);
    l->atZ = float(atZ);
    l->upX = float(upX);
    l->upY = float(upY);
    l->upZ = float(upZ);
}

void Audio_SetMasterGain(int32_t listener, double gain)
{
    CAudioListener* l = Audio_State.listener.get();
    if (Audio_Off() || listener != 0 || !l) return;
    // A negative gain or NaN becomes 0, which is silence, whereas an emitter keeps its old gain in
    // that case. Unlike the position, the result goes to the mixer at once.
    if (!(gain >= 0.0)) gain = 0.0;
    l->masterGain = float(gain);
    alListenerf(AL_GAIN, l->masterGain);
}

float Audio_GetMasterGain(int32_t listener)
{
    CAudioListener* l = Audio_State.listener.get();
    return listener == 0 && l ? l->masterGain : 0.0f;
}

int32_t Audio_GetListenerData(int32_t listener)
{
    CAudioListener* l = Audio_State.listener.get();
    if (listener != 0 || !l) return -1;
    // Each entry is a key, a number and a string, with a null string for numeric entries; the
    // leading count must match the entries that follow.
    return DS_MapCreateFromPairs(12, "x", double(l->x), nullptr, "y", double(l->y), nullptr, "z", double(l->z), nullptr,
                                 "vx", double(l->vx), nullptr, "vy", double(l->vy), nullptr, "vz", double(l->vz),
                                 nullptr, "lookat_x", double(l->atX), nullptr, "lookat_y", double(l->atY), nullptr,
                                 "lookat_z", double(l->atZ), nullptr, "up_x", double(l->upX), nullptr, "up_y",
                                 double(l->upY), nullptr, "up_z", double(l->upZ), nullptr);
}

int32_t Audio_GetListenerInfo(int32_t listener)
{
    if (listener != 0) return -1;
    return DS_MapCreateFromPairs(3, "name", 0.0, "default", "mask", 1.0, nullptr, "index", 0.0, nullptr);
}

int32_t Audio_GetListenerCount() { return 1; }

uint32_t Audio_GetListenerMask() { return Audio_State.defaultListenerMask; }

void Audio_SetListenerMask(uint32_t mask) { Audio_State.defaultListenerMask = mask; }

uint32_t Audio_SoundGetListenerMask(int32_t voiceId)
{
    if (Audio_Off() || voiceId < kAudioVoiceBase) return 1;
    CAudioVoice* v = Audio_FindVoice(voiceId);
    return v ? v->listenerMask : 1;
}

void Audio_SoundSetListenerMask(int32_t voiceId, uint32_t mask)
{
    if (Audio_Off() || voiceId < kAudioVoiceBase) return;
    CAudioVoice* v = Audio_FindVoice(voiceId);
    if (!v) return;
    v->listenerMask = mask;
    alSourceMask(SourceOf(v), mask);
}

namespace {

const int32_t kDistanceModels[7] = {AL_NONE,
                                    AL_INVERSE_DISTANCE,
                                    AL_INVERSE_DISTANCE_CLAMPED,
                                    AL_LINEAR_DISTANCE,
                                    AL_LINEAR_DISTANCE_CLAMPED,
                                    AL_EXPONENT_DISTANCE,
                                    AL_EXPONENT_DISTANCE_CLAMPED};

}  // namespace

// The index runs from 0 to 6 in the order of kDistanceModels, so 5 selects AL_EXPONENT_DISTANCE.
// An index outside that range never reaches the table and leaves the mixer's model as it was.
void Audio_SetFalloffModel(int32_t model)
{
    if (Audio_NoAudio()) return;
    Audio_State.falloffModel = model;
    if (model < 0 || model > 6) {
        g_pDebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    alDistanceModel(kDistanceModels[model]);
}

// Answers the mixer's constant, not the index that was set: after Audio_SetFalloffModel(2) it is
// AL_INVERSE_DISTANCE_CLAMPED.
int32_t Audio_GetFalloffDistanceModel()
{
    int32_t model = Audio_State.falloffModel;
    if (model < 0 || model > 6) {
        g_pDebugConsole->Output("Audio falloff is an unknown model\n");
        return -1;
    }
    return kDistanceModels[model];
}
