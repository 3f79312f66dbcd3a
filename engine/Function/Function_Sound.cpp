// The sound family's registrar and the audio_ built-ins: thin adapters that
// read their arguments, call one audio engine operation and store its answer.
// Under "-noaudio" every adapter but three returns at once, reading nothing.
#include "Function/Function_Sound.h"

#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_AudioBuffers.h"
#include "Function/Function_Internal.h"
#include "Function/Function_SoundLegacy.h"
#include "Sound/Audio.h"
#include "Sound/Audio_SyncGroup.h"

namespace {

// Scripts get a truth value as a number, 1.0 or 0.0, so every yes-or-no answer of the engine
// passes through here.
void Result_Truth(RValue& result, bool b) { Result_Real(result, b ? 1.0 : 0.0); }

// A listener mask is unsigned: bit 31 set gives a large positive number.
void Result_Mask(RValue& result, uint32_t mask) { Result_Real(result, double(mask)); }

// The engine operations behind these answer nothing; the built-in answers 0.
void Result_Nothing(RValue& result) { Result_Real(result, 0.0); }

// The notice is printed on each call, not once per name, so a game that calls an old function
// every step prints a line every step. The name goes in through %s and is not itself read as a
// format.
void Deprecated(const char* name) { g_pDebugConsole->Output("%s :: deprecated function\n", name); }

// An audio_ built-in whose body runs only while "-noaudio" is not given.
#define AUDIO(name)                                                                                                    \
    void name##_Body(RValue& result, RValue* args);                                                                    \
    BUILTIN(name)                                                                                                      \
    {                                                                                                                  \
        if (Audio_NoAudio()) return;                                                                                   \
        name##_Body(result, args);                                                                                     \
    }                                                                                                                  \
    void name##_Body([[maybe_unused]] RValue& result, [[maybe_unused]] RValue* args)

// These three convert an argument at the moment they are called, so the order of calls is the
// order of conversion. C++ does not fix the order in which the arguments of one call are
// evaluated. That is why an adapter with several arguments stores all but the last in locals and
// leaves at most one conversion inside the engine call. Folding the locals into the call would
// lose the left-to-right order.
int32_t I(RValue* args, int i) { return KTGetInt32(args, i); }
double R(RValue* args, int i) { return KTGetReal(args, i); }
float F(RValue* args, int i) { return KTGetFloat(args, i); }

// The arguments read in order, so that the first wrong one is reported first.
template <int N> struct Reals
{
    // Filled completely by the constructor; v[i] holds argument from + i, so v[0] is not argument
    // 0 unless from is 0.
    double v[N];
    // Reads N consecutive arguments starting at index from. In F_AudioPlaySoundAt, Reals<6> with
    // from = 1 takes arguments 1 to 6, so the next one to read is 7. Nothing is checked against
    // the real argument count; the count given at registration has to cover from + N.
    Reals(RValue* args, int from)
    {
        for (int i = 0; i < N; ++i)
            v[i] = R(args, from + i);
    }
};

// ---- Listener, emitters and playing ---------------------------------------------------

AUDIO(F_AudioListenerPosition)
{
    // This older form has no listener argument and works on listener 0, so the vector starts at
    // argument 0. F_AudioListenerSetPosition reaches the same engine call with a listener chosen
    // by the script.
    Reals<3> a(args, 0);
    Audio_ListenerPosition(0, a.v[0], a.v[1], a.v[2]);
}
AUDIO(F_AudioListenerVelocity)
{
    Reals<3> a(args, 0);
    Audio_ListenerVelocity(0, a.v[0], a.v[1], a.v[2]);
}
AUDIO(F_AudioListenerOrientation)
{
    // All six numbers are handed on in script order, as two groups of three; the listener is again
    // fixed at 0.
    Reals<6> a(args, 0);
    Audio_ListenerOrientation(0, a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]);
}
AUDIO(F_AudioEmitterPosition)
{
    // The emitter takes argument 0, which moves the three coordinates to arguments 1 to 3.
    const int32_t emitter = I(args, 0);
    Reals<3> a(args, 1);
    Audio_EmitterPosition(emitter, a.v[0], a.v[1], a.v[2]);
}
AUDIO(F_AudioEmitterVelocity)
{
    const int32_t emitter = I(args, 0);
    Reals<3> a(args, 1);
    Audio_EmitterVelocity(emitter, a.v[0], a.v[1], a.v[2]);
}
// With "-noaudio" the wrapper returns before this body runs, so result keeps whatever the caller
// put there. The same holds for every answer given through AUDIO.
AUDIO(F_AudioSystem) { Result_Real(result, Audio_GetSystem()); }
AUDIO(F_AudioEmitterCreate) { Result_Real(result, Audio_CreateEmitter()); }
AUDIO(F_AudioEmitterFree) { Audio_FreeEmitter(I(args, 0)); }
AUDIO(F_AudioPlaySound)
{
    // The real number sits between the two integers here, unlike in F_AudioPlaySoundOn, where it
    // comes last. Only the final conversion may stay inside the call.
    const int32_t sound = I(args, 0);
    const double priority = R(args, 1);
    Result_Real(result, Audio_PlaySoundSimple(sound, priority, I(args, 2)));
}
AUDIO(F_AudioPlaySoundOn)
{
    // The emitter comes first, then the sound, then loop, then the real number. The order of loop
    // and the real number is the reverse of F_AudioPlaySound, so the two argument lists cannot be
    // swapped for each other.
    const int32_t emitter = I(args, 0);
    const int32_t sound = I(args, 1);
    const int32_t loop = I(args, 2);
    Result_Real(result, Audio_PlaySound(emitter, sound, loop, R(args, 3)));
}
AUDIO(F_AudioPlaySoundAt)
{
    // The nine arguments are the sound (0), six reals (1 to 6), loop (7) and a last real (8).
    // Changing the size of the Reals block means moving the indexes 7 and 8 and the count of 9 at
    // registration as well.
    const int32_t sound = I(args, 0);
    Reals<6> a(args, 1);
    const int32_t loop = I(args, 7);
    Result_Real(result, Audio_PlaySoundAt(sound, a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5], loop, R(args, 8)));
}
AUDIO(F_AudioFalloffSetModel) { Audio_SetFalloffModel(I(args, 0)); }
AUDIO(F_AudioStopSound) { Audio_StopSound(I(args, 0)); }
AUDIO(F_AudioPauseSound) { Audio_PauseSound(I(args, 0)); }
AUDIO(F_AudioResumeSound) { Audio_ResumeSound(I(args, 0)); }
AUDIO(F_AudioPauseAll) { Audio_PauseAll(); }
AUDIO(F_AudioResumeAll) { Audio_ResumeAll(); }
AUDIO(F_AudioIsPlaying) { Result_Truth(result, Audio_IsPlaying(I(args, 0))); }
AUDIO(F_AudioIsPaused) { Result_Truth(result, Audio_IsPaused(I(args, 0))); }
AUDIO(F_AudioExists) { Result_Truth(result, Audio_Exists(I(args, 0))); }
// These two answer whatever the no-audio switch says.
BUILTIN(F_AudioSystemIsAvailable) { Result_Real(result, 1.0); }
// This asks the same question as F_AudioExists, but it is a plain BUILTIN without the switch test.
// Audio_Exists is therefore also called while "-noaudio" is in force, and the argument is
// converted then too.
BUILTIN(F_AudioSoundIsPlayable) { Result_Truth(result, Audio_Exists(I(args, 0))); }
// The one-argument form sets the gain of listener 0; F_AudioSetMasterGain takes the listener as
// its first argument.
AUDIO(F_AudioMasterGain) { Audio_SetMasterGain(0, R(args, 0)); }
AUDIO(F_AudioEmitterExists) { Result_Truth(result, Audio_EmitterExists(I(args, 0))); }
AUDIO(F_AudioGetType) { Result_Real(result, Audio_GetType(I(args, 0))); }
AUDIO(F_AudioEmitterGain)
{
    const int32_t emitter = I(args, 0);
    Audio_EmitterGain(emitter, R(args, 1));
}
AUDIO(F_AudioEmitterPitch)
{
    const int32_t emitter = I(args, 0);
    Audio_EmitterPitch(emitter, R(args, 1));
}
AUDIO(F_AudioEmitterFalloff)
{
    // The three falloff numbers are arguments 1 to 3 and keep their script order on the way to the
    // engine.
    const int32_t emitter = I(args, 0);
    Reals<3> a(args, 1);
    Audio_EmitterFalloff(emitter, a.v[0], a.v[1], a.v[2]);
}
AUDIO(F_AudioChannelNum) { Audio_SetChannelCount(I(args, 0)); }

// ---- The music functions of old: a notice each ----------------------------------------

AUDIO(F_AudioPlayMusic) { Deprecated("audio_play_music"); }
// Like the other music functions that only print, this one leaves result untouched.
AUDIO(F_AudioStopMusic) { Deprecated("audio_stop_music"); }
AUDIO(F_AudioPauseMusic) { Deprecated("audio_pause_music"); }
AUDIO(F_AudioResumeMusic) { Deprecated("audio_resume_music"); }
AUDIO(F_AudioMusicIsPlaying)
{
    Deprecated("audio_music_is_playing");
    // This is the one music function that stores an answer: a script asking whether music plays
    // gets 0 after the notice.
    Result_Real(result, 0.0);
}
AUDIO(F_AudioMusicGain) { Deprecated("audio_music_gain"); }

// ---- Gain, pitch, emitter and listener state ------------------------------------------

AUDIO(F_AudioSoundGain)
{
    // The gain is read as a float and the third argument as an integer. All three are converted,
    // in order, before the engine is called.
    const int32_t id = I(args, 0);
    const float gain = F(args, 1);
    Audio_SoundGain(id, gain, I(args, 2));
}
AUDIO(F_AudioSoundPitch)
{
    const int32_t id = I(args, 0);
    Audio_SoundPitch(id, F(args, 1));
}
AUDIO(F_AudioStopAll) { Audio_StopAll(false); }
AUDIO(F_AudioSoundLength) { Result_Real(result, Audio_SoundLength(I(args, 0))); }
AUDIO(F_AudioEmitterGetGain) { Result_Real(result, Audio_EmitterGetGain(I(args, 0))); }
AUDIO(F_AudioEmitterGetPitch) { Result_Real(result, Audio_EmitterGetPitch(I(args, 0))); }

// Shared body of the six emitter getters. The engine getter and the component are template
// arguments, so each built-in is one instantiation: F_AudioEmitterGetVy asks for the velocity and
// keeps v[1]. The getter fills all three components each time, so reading x, y and z costs three
// engine calls.
template <void (*Get)(float[3], int32_t), int component> void EmitterComponent(RValue& result, RValue* args)
{
    // Starting from zero means that a getter which writes nothing gives the script 0 and not an
    // uninitialised value.
    float v[3] = {0.0f, 0.0f, 0.0f};
    Get(v, I(args, 0));
    // The component must be 0, 1 or 2. Widening to double is exact but does not bring back digits
    // lost in the float: a stored 0.1 reads back as about 0.100000001.
    Result_Real(result, double(v[component]));
}
AUDIO(F_AudioEmitterGetX) { EmitterComponent<Audio_EmitterGetPosition, 0>(result, args); }
AUDIO(F_AudioEmitterGetY) { EmitterComponent<Audio_EmitterGetPosition, 1>(result, args); }
AUDIO(F_AudioEmitterGetZ) { EmitterComponent<Audio_EmitterGetPosition, 2>(result, args); }
AUDIO(F_AudioEmitterGetVx) { EmitterComponent<Audio_EmitterGetVelocity, 0>(result, args); }
AUDIO(F_AudioEmitterGetVy) { EmitterComponent<Audio_EmitterGetVelocity, 1>(result, args); }
AUDIO(F_AudioEmitterGetVz) { EmitterComponent<Audio_EmitterGetVelocity, 2>(result, args); }
AUDIO(F_AudioListenerSetPosition)
{
    // Argument 0 selects the listener, so the vector is read from argument 1 and the built-in
    // takes four arguments, not three.
    const int32_t listener = I(args, 0);
    Reals<3> a(args, 1);
    Audio_ListenerPosition(listener, a.v[0], a.v[1], a.v[2]);
}
AUDIO(F_AudioListenerSetVelocity)
{
    const int32_t listener = I(args, 0);
    Reals<3> a(args, 1);
    Audio_ListenerVelocity(listener, a.v[0], a.v[1], a.v[2]);
}
AUDIO(F_AudioListenerSetOrientation)
{
    // The listener is argument 0 and the six orientation numbers are arguments 1 to 6, seven in
    // all.
    const int32_t listener = I(args, 0);
    Reals<6> a(args, 1);
    Audio_ListenerOrientation(listener, a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]);
}
AUDIO(F_AudioListenerGetData) { Result_Real(result, Audio_GetListenerData(I(args, 0))); }
AUDIO(F_AudioSetMasterGain)
{
    const int32_t listener = I(args, 0);
    Audio_SetMasterGain(listener, R(args, 1));
}
AUDIO(F_AudioGetMasterGain) { Result_Real(result, Audio_GetMasterGain(I(args, 0))); }
AUDIO(F_AudioSoundGetGain) { Result_Real(result, Audio_SoundGetGain(I(args, 0))); }
AUDIO(F_AudioSoundGetPitch) { Result_Real(result, Audio_SoundGetPitch(I(args, 0))); }
// The answer is a text, so it goes through RValue_SetString; the other adapters here that answer
// store a number.
AUDIO(F_AudioGetName) { RValue_SetString(&result, Audio_GetName(I(args, 0))); }
AUDIO(F_AudioSoundSetTrackPosition)
{
    // The position is narrowed to a float before it reaches the engine, so a script's double can
    // lose its low digits.
    const int32_t id = I(args, 0);
    Audio_SetTrackPos(id, F(args, 1));
}
AUDIO(F_AudioSoundGetTrackPosition) { Result_Real(result, Audio_GetTrackPos(I(args, 0))); }

// ---- Listener masks -------------------------------------------------------------------

AUDIO(F_AudioSoundGetListenerMask) { Result_Mask(result, Audio_SoundGetListenerMask(I(args, 0))); }
AUDIO(F_AudioSoundSetListenerMask)
{
    // The mask is read as a signed 32-bit integer and then cast, which keeps its bits. A script
    // can pass -1 to set all 32: it becomes 0xFFFFFFFF, which Result_Mask would write as
    // 4294967295, not as -1.
    const int32_t id = I(args, 0);
    Audio_SoundSetListenerMask(id, uint32_t(I(args, 1)));
}
AUDIO(F_AudioEmitterGetListenerMask) { Result_Mask(result, Audio_EmitterGetListenerMask(I(args, 0))); }
AUDIO(F_AudioEmitterSetListenerMask)
{
    const int32_t emitter = I(args, 0);
    Audio_EmitterSetListenerMask(emitter, uint32_t(I(args, 1)));
}
AUDIO(F_AudioGetListenerMask) { Result_Mask(result, Audio_GetListenerMask()); }
// No sound or emitter is named here, so the mask is argument 0; the signed read and the cast work
// as in F_AudioSoundSetListenerMask.
AUDIO(F_AudioSetListenerMask) { Audio_SetListenerMask(uint32_t(I(args, 0))); }
AUDIO(F_AudioGetListenerInfo) { Result_Real(result, Audio_GetListenerInfo(I(args, 0))); }
AUDIO(F_AudioGetListenerCount) { Result_Real(result, Audio_GetListenerCount()); }

// ---- Sync groups, streams and debugging -----------------------------------------------

AUDIO(F_AudioCreateSyncGroup) { Result_Real(result, Audio_CreateSyncGroup(I(args, 0) > 0)); }
AUDIO(F_AudioDestroySyncGroup)
{
    // The engine call returns nothing, so a 0 is written afterwards. The emitter and listener
    // setters above skip this step and leave result as it was.
    Audio_DestroySyncGroup(I(args, 0));
    Result_Nothing(result);
}
AUDIO(F_AudioPlayInSyncGroup)
{
    // The group is converted before the second argument, and the engine's own answer goes back to
    // the script.
    const int32_t group = I(args, 0);
    Result_Real(result, Audio_PlayInSyncGroup(group, I(args, 1)));
}
AUDIO(F_AudioStartSyncGroup)
{
    Audio_StartSyncGroup(I(args, 0));
    Result_Nothing(result);
}
AUDIO(F_AudioPauseSyncGroup)
{
    Audio_PauseSyncGroup(I(args, 0));
    Result_Nothing(result);
}
AUDIO(F_AudioResumeSyncGroup)
{
    Audio_ResumeSyncGroup(I(args, 0));
    Result_Nothing(result);
}
AUDIO(F_AudioStopSyncGroup)
{
    Audio_StopSyncGroup(I(args, 0));
    Result_Nothing(result);
}
AUDIO(F_AudioSyncGroupGetTrackPos) { Result_Real(result, Audio_SyncGroupGetTrackPos(I(args, 0))); }
AUDIO(F_AudioSyncGroupDebug)
{
    Audio_SyncGroupDebug(I(args, 0));
    Result_Nothing(result);
}
AUDIO(F_AudioSyncGroupIsPlaying) { Result_Truth(result, Audio_SyncGroupIsPlaying(I(args, 0))); }
AUDIO(F_AudioCreateStream)
{
    // A null text is replaced by an empty one, so Audio_CreateStream is not handed a null pointer.
    const char* name = KTGetString(args, 0);
    Result_Real(result, Audio_CreateStream(name ? name : ""));
}
// Unlike F_AudioDestroySyncGroup, this passes the engine's answer on to the script.
AUDIO(F_AudioDestroyStream) { Result_Real(result, Audio_DestroyStream(I(args, 0))); }
AUDIO(F_AudioDebug)
{
    // Only a value above zero switches debugging on: 1 turns it on, 0 and -1 turn it off.
    // F_AudioCreateSyncGroup reads its flag by the same rule.
    Audio_SetDebug(I(args, 0) > 0);
    Result_Nothing(result);
}

}  // namespace

// Enters the legacy built-ins first, then the audio_ ones, with the buffer family called in
// between. Because position decides the index, inserting, removing or swapping any entry, here or
// in the two functions called, shifts the indexes that follow.
void InitFunctions_Sound()
{
    // The order fixes the built-ins' indexes, which compiled game code uses.
    InitFunctions_SoundLegacy();

    // The last number is the argument count. It must be at least one more than the highest index
    // the adapter reads: this one reads arguments 0 to 2 and so needs 3.
    FUNCTION_REGISTER("audio_listener_position", F_AudioListenerPosition, 3);
    FUNCTION_REGISTER("audio_listener_velocity", F_AudioListenerVelocity, 3);
    FUNCTION_REGISTER("audio_listener_orientation", F_AudioListenerOrientation, 6);
    FUNCTION_REGISTER("audio_emitter_position", F_AudioEmitterPosition, 4);
    FUNCTION_REGISTER("audio_emitter_velocity", F_AudioEmitterVelocity, 4);
    FUNCTION_REGISTER("audio_system", F_AudioSystem, 0);
    FUNCTION_REGISTER("audio_emitter_create", F_AudioEmitterCreate, 0);
    FUNCTION_REGISTER("audio_emitter_free", F_AudioEmitterFree, 1);
    FUNCTION_REGISTER("audio_play_sound", F_AudioPlaySound, 3);
    FUNCTION_REGISTER("audio_play_sound_on", F_AudioPlaySoundOn, 4);
    FUNCTION_REGISTER("audio_play_sound_at", F_AudioPlaySoundAt, 9);
    FUNCTION_REGISTER("audio_falloff_set_model", F_AudioFalloffSetModel, 1);
    FUNCTION_REGISTER("audio_stop_sound", F_AudioStopSound, 1);
    FUNCTION_REGISTER("audio_pause_sound", F_AudioPauseSound, 1);
    FUNCTION_REGISTER("audio_resume_sound", F_AudioResumeSound, 1);
    FUNCTION_REGISTER("audio_pause_all", F_AudioPauseAll, 0);
    FUNCTION_REGISTER("audio_resume_all", F_AudioResumeAll, 0);
    FUNCTION_REGISTER("audio_is_playing", F_AudioIsPlaying, 1);
    FUNCTION_REGISTER("audio_is_paused", F_AudioIsPaused, 1);
    FUNCTION_REGISTER("audio_exists", F_AudioExists, 1);
    FUNCTION_REGISTER("audio_system_is_available", F_AudioSystemIsAvailable, 0);
    FUNCTION_REGISTER("audio_sound_is_playable", F_AudioSoundIsPlayable, 1);
    FUNCTION_REGISTER("audio_master_gain", F_AudioMasterGain, 1);
    FUNCTION_REGISTER("audio_emitter_exists", F_AudioEmitterExists, 1);
    FUNCTION_REGISTER("audio_get_type", F_AudioGetType, 1);
    FUNCTION_REGISTER("audio_emitter_gain", F_AudioEmitterGain, 2);
    FUNCTION_REGISTER("audio_emitter_pitch", F_AudioEmitterPitch, 2);
    FUNCTION_REGISTER("audio_emitter_falloff", F_AudioEmitterFalloff, 4);
    FUNCTION_REGISTER("audio_channel_num", F_AudioChannelNum, 1);
    // The music functions read none of their arguments.
    Function_Register(NameKey("audio_play_music"), F_AudioPlayMusic, 2);
    Function_Register(NameKey("audio_stop_music"), F_AudioStopMusic, 0);
    Function_Register(NameKey("audio_pause_music"), F_AudioPauseMusic, 0);
    Function_Register(NameKey("audio_resume_music"), F_AudioResumeMusic, 0);
    Function_Register(NameKey("audio_music_is_playing"), F_AudioMusicIsPlaying, 0);
    // Registered with two arguments, as audio_play_music is, although the body only prints its
    // notice.
    Function_Register(NameKey("audio_music_gain"), F_AudioMusicGain, 2);
    FUNCTION_REGISTER("audio_sound_gain", F_AudioSoundGain, 3);
    FUNCTION_REGISTER("audio_sound_pitch", F_AudioSoundPitch, 2);
    FUNCTION_REGISTER("audio_stop_all", F_AudioStopAll, 0);
    FUNCTION_REGISTER("audio_sound_length", F_AudioSoundLength, 1);
    FUNCTION_REGISTER("audio_emitter_get_gain", F_AudioEmitterGetGain, 1);
    FUNCTION_REGISTER("audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1);
    FUNCTION_REGISTER("audio_emitter_get_x", F_AudioEmitterGetX, 1);
    FUNCTION_REGISTER("audio_emitter_get_y", F_AudioEmitterGetY, 1);
    FUNCTION_REGISTER("audio_emitter_get_z", F_AudioEmitterGetZ, 1);
    FUNCTION_REGISTER("audio_emitter_get_vx", F_AudioEmitterGetVx, 1);
    FUNCTION_REGISTER("audio_emitter_get_vy", F_AudioEmitterGetVy, 1);
    FUNCTION_REGISTER("audio_emitter_get_vz", F_AudioEmitterGetVz, 1);
    // The listener_set_ forms count one argument more than the older ones, 4 against 3 and 7
    // against 6, for the listener index in front.
    FUNCTION_REGISTER("audio_listener_set_position", F_AudioListenerSetPosition, 4);
    FUNCTION_REGISTER("audio_listener_set_velocity", F_AudioListenerSetVelocity, 4);
    FUNCTION_REGISTER("audio_listener_set_orientation", F_AudioListenerSetOrientation, 7);
    FUNCTION_REGISTER("audio_listener_get_data", F_AudioListenerGetData, 1);
    FUNCTION_REGISTER("audio_set_master_gain", F_AudioSetMasterGain, 2);
    FUNCTION_REGISTER("audio_get_master_gain", F_AudioGetMasterGain, 1);
    FUNCTION_REGISTER("audio_sound_get_gain", F_AudioSoundGetGain, 1);
    FUNCTION_REGISTER("audio_sound_get_pitch", F_AudioSoundGetPitch, 1);
    FUNCTION_REGISTER("audio_get_name", F_AudioGetName, 1);
    FUNCTION_REGISTER("audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2);
    FUNCTION_REGISTER("audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1);

    // The audio buffer built-ins take their indexes at this point, between the track position
    // getter and the listener masks. Moving this call would renumber them and the entries it
    // passes.
    InitFunctions_AudioBuffers();

    FUNCTION_REGISTER("audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1);
    FUNCTION_REGISTER("audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2);
    FUNCTION_REGISTER("audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1);
    FUNCTION_REGISTER("audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2);
    FUNCTION_REGISTER("audio_get_listener_mask", F_AudioGetListenerMask, 0);
    // One argument only, since this mask belongs to no sound or emitter; the two setters above
    // take an id first and count 2.
    FUNCTION_REGISTER("audio_set_listener_mask", F_AudioSetListenerMask, 1);
    FUNCTION_REGISTER("audio_get_listener_info", F_AudioGetListenerInfo, 1);
    FUNCTION_REGISTER("audio_get_listener_count", F_AudioGetListenerCount, 0);
    FUNCTION_REGISTER("audio_create_sync_group", F_AudioCreateSyncGroup, 1);
    FUNCTION_REGISTER("audio_destroy_sync_group", F_AudioDestroySyncGroup, 1);
    // Registered with four arguments; only the first two are read.
    FUNCTION_REGISTER("audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4);
    FUNCTION_REGISTER("audio_start_sync_group", F_AudioStartSyncGroup, 1);
    FUNCTION_REGISTER("audio_pause_sync_group", F_AudioPauseSyncGroup, 1);
    FUNCTION_REGISTER("audio_resume_sync_group", F_AudioResumeSyncGroup, 1);
    FUNCTION_REGISTER("audio_stop_sync_group", F_AudioStopSyncGroup, 1);
    FUNCTION_REGISTER("audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1);
    FUNCTION_REGISTER("audio_sync_group_debug", F_AudioSyncGroupDebug, 1);
    FUNCTION_REGISTER("audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1);
    FUNCTION_REGISTER("audio_create_stream", F_AudioCreateStream, 1);
    FUNCTION_REGISTER("audio_destroy_stream", F_AudioDestroyStream, 1);
    // A built-in added after this line leaves the indexes above as they are, but still moves on
    // whatever is registered after this function.
    FUNCTION_REGISTER("audio_debug", F_AudioDebug, 1);
}
