// The audio engine: the sound records, the voice pool that plays them on the
// mixer's sources, emitters, the listener and the falloff model.
//
// Everything here runs on the main thread. A voice owns one mixer source for its
// whole life (voice i always uses source i); the decoding threads of Audio_Ogg.h
// only touch the sources of the voices they serve, and talk to the main thread
// through their channels' command bytes under each thread's lock.
//
// Ids: one 32-bit id space. 0..n-1 the sounds of the game data file, 100000 +
// slot buffer sounds, 200000 + slot play queues, 300000 + slot streams, 400000
// and up voices (the first voice id is 400001; voice ids are never reused).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChunkReader;
struct CAudioEmitter;

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;
constexpr float kAudioFadingPriority = -1000000000.0f;

// One record for all four kinds of sound (assets, buffer sounds, queues, streams).
struct CAudioSound
{
    std::string name;   // SOND file name; a stream's resolved path
    float gain = 1.0f;  // linear
    float pitch = 1.0f;
    const uint8_t* data = nullptr;  // the AUDO entry: 32-bit byte length, then the bytes
    int32_t sourceBuffer = -1;      // game buffer of a buffer sound
    int32_t audioIndex = -1;        // into the AUDO table
    int32_t mixerBuffer = 0;        // mixer buffer name; 0 or -1: none
    float fadeStartGain = 0.0f;
    float fadeTargetGain = 0.0f;
    int64_t fadeStartTime = 0;  // µs
    int64_t fadeEndTime = 0;    // µs; 0: no fade running
    bool streamed = false;      // the Ogg file is read from disk while it plays
    bool compressed = false;    // the Ogg data is in memory, decoded while it plays
    bool decompressOnLoad = false;
    bool destroyPending = false;  // a destroyed stream waiting for its channels
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    std::string resolvedPath;  // a streamed sound's file; empty until found
    float length = -1.0f;      // seconds; -1 until known
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;  // sample frames of a decoded Ogg sound
    float startPosition = 0.0f;
    int32_t group = 0;
    bool isQueue = false;
    int32_t queueFormat = 0;    // a play queue's buffer_u8 or buffer_s16
    int32_t queueChannels = 0;  // a play queue's audio_mono, audio_stereo or audio_3d

    bool OggStreamed() const { return streamed || compressed; }
    // Releases the mixer buffer (when the mixer still knows it) and the texts.
    void Release();
};

struct CAudioVoice
{
    bool loop = false;
    bool inUse = false;
    int32_t fadeOutCounter = 0;  // 1..3 while fading out before the stop
    bool streamed = false;
    bool stopIssued = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = -1;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t syncGroup = -1;
    uint32_t listenerMask = 1;
    float fadeStartGain = 0.0f;
    float fadeTargetGain = 0.0f;
    int64_t fadeStartTime = 0;
    int64_t fadeEndTime = 0;
    CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter
{
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = true;
    float falloffRef = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;  // a slot may be empty

    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
};

struct CAudioListener
{
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float atX = 0, atY = 0, atZ = 1;
    float upX = 0, upY = 1, upZ = 0;
    float masterGain = 1.0f;

    void Apply() const;
};

// The engine's state; Audio_Reset puts it back (after Audio_Quit).
struct AudioState
{
    bool engineOn = false;       // the options chose this engine and "-noaudio" was not given
    int32_t channelCount = 128;  // mixer sources
    int32_t voiceLimit = 127;    // most voices the pool may hold
    std::vector<uint32_t> sources;
    int32_t nextVoiceId = kAudioVoiceBase + 1;
    uint32_t defaultListenerMask = 1;
    int32_t falloffModel = 0;  // 0..6
    int64_t tickTime = 0;      // µs, taken at the start of each tick
    int32_t debugFlags = 2;
    bool initialised = false;  // Audio_Init ran with the engine on

    std::vector<std::unique_ptr<CAudioSound>> sounds;  // the SOND table; a slot may be empty
    std::vector<std::string> names;                    // parallel to sounds
    std::vector<std::unique_ptr<CAudioSound>> bufferSounds;
    std::vector<std::unique_ptr<CAudioSound>> queues;
    std::vector<std::unique_ptr<CAudioSound>> streams;
    std::vector<std::unique_ptr<CAudioVoice>> voices;
    std::vector<std::unique_ptr<CAudioEmitter>> emitters;
    std::unique_ptr<CAudioListener> listener;
};
extern AudioState Audio_State;

// True when "-noaudio" was given.
bool Audio_NoAudio();
// "Off": no audio, or the engine-on switch clear.
bool Audio_Off();
// Frees every record and puts the state back to its start.
void Audio_Reset();

// Start-up, loading and shutdown.
void Audio_Init();
void Audio_CreateSources(int32_t count);
// Attaches the entries of an AUDO table to the sounds of a group. An index or
// an entry that lies outside the table's chunk leaves the sound without data.
bool Audio_WAVs(ChunkReader& chunk, int32_t group);
void Audio_Prepare();
void Audio_PrepareSound(CAudioSound* sound, int32_t group);
void Audio_Quit();

// Lookup.
CAudioSound* Audio_GetSound(int32_t id);
bool Audio_Exists(int32_t id);
int Audio_FindByName(const char* name);
const char* Audio_GetName(int32_t id);
int32_t Audio_GetSoundNameCount();
const char* Audio_GetSoundNameAt(int32_t index);
int32_t Audio_GetSystem();
int32_t Audio_GetType(int32_t id);
// Group 0 always; another group once its load has ended (Audio_Group.h).
bool AudioGroup_IsLoaded(int32_t group);

// Voices.
CAudioVoice* Audio_FindVoice(int32_t voiceId);
CAudioVoice* Audio_FindVoiceOfSound(int32_t soundId);
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_ReleaseVoice(CAudioVoice* voice);
bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
bool Audio_VoiceIsPaused(const CAudioVoice* voice);

// Playing, stopping, pausing.
int32_t Audio_PlaySoundSimple(int32_t soundId, double priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double falloffRef, double falloffMax,
                          double falloffFactor, int32_t loop, double priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, int32_t loop, double priority);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);

// Gain, pitch, position and length.
void Audio_SoundGain(int32_t id, float gain, int32_t ms);
float Audio_SoundGetGain(int32_t id);
float Audio_GetSoundGain(int32_t soundId);
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_SoundGetPitch(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
float Audio_SoundLength(int32_t id);
void Audio_SetChannelCount(int32_t count);

// Upkeep.
void Audio_Tick();
int Audio_CheckALError(const char* label);
void Audio_SetDebug(bool on);

// Emitters, the listener and the falloff model.
// The tick's step: positions to the voices playing on emitters; finished ones leave.
void Audio_EmitterTick();
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
void Audio_EmitterPosition(int32_t index, double x, double y, double z);
void Audio_EmitterVelocity(int32_t index, double x, double y, double z);
void Audio_EmitterGain(int32_t index, double gain);
void Audio_EmitterPitch(int32_t index, double pitch);
void Audio_EmitterFalloff(int32_t index, double ref, double max, double factor);
float Audio_EmitterGetGain(int32_t index);
float Audio_EmitterGetPitch(int32_t index);
void Audio_EmitterGetPosition(float out[3], int32_t index);
void Audio_EmitterGetVelocity(float out[3], int32_t index);
uint32_t Audio_EmitterGetListenerMask(int32_t index);
void Audio_EmitterSetListenerMask(int32_t index, uint32_t mask);
int32_t Audio_CountEmitters();
void Audio_ListenerPosition(int32_t listener, double x, double y, double z);
void Audio_ListenerVelocity(int32_t listener, double x, double y, double z);
void Audio_ListenerOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                               double upZ);
void Audio_SetMasterGain(int32_t listener, double gain);
float Audio_GetMasterGain(int32_t listener);
// A new data-structure map of the listener's vectors, or -1 for another listener.
int32_t Audio_GetListenerData(int32_t listener);
// A new map with the listener's name, mask and index, or -1 for another listener.
int32_t Audio_GetListenerInfo(int32_t listener);
int32_t Audio_GetListenerCount();
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
uint32_t Audio_SoundGetListenerMask(int32_t voiceId);
void Audio_SoundSetListenerMask(int32_t voiceId, uint32_t mask);
void Audio_SetFalloffModel(int32_t model);
// The mixer's distance model for the stored falloff model, or -1 when it is unknown.
int32_t Audio_GetFalloffDistanceModel();

// Streams made at run time from a file name.
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);
