// The legacy sound system's back end: the slot table that gives every loaded
// legacy sound a row, and SoundHardware, which turns WAV images into mixer
// buffers with four sources each, plays them in turn, runs volume fades frame
// by frame and starts and stops music files through the music player
// (Sound_Media.h). SoundHardware also starts the mixer for the newer audio
// engine, so it exists in both systems.
//
// Rows are never given back: every load takes a new row and the table only
// grows until the next Sound_InitHardware.
#pragma once

#include "Sound/Mixer_API.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What SoundHardware::Load makes for one sound.
struct HardwareSound
{
    HardwareSound() = default;
    HardwareSound(const HardwareSound&) = delete;
    HardwareSound& operator=(const HardwareSound&) = delete;
    // Deletes its sources and buffer while the mixer context that made them is current.
    ~HardwareSound();

    mixer::ALCcontext* context = nullptr;  // the mixer context its names belong to
    mixer::ALuint buffer = 0;
    mixer::ALuint sources[4] = {};
    int32_t nextVoice = 0;  // 0..3, the source the next play takes
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeStepsLeft = 0;
    // The bytes the buffer plays when they came from a file: the mixer reads
    // them in place, so the row keeps its own copy beyond the sound's life.
    std::vector<uint8_t> ownedBytes;
};

// The music target of SoundHardware::SetVolume.
enum class SoundMusic
{
    Marker
};

class SoundHardware
{
public:
    float masterVolume = 1.0f;

    int Init();
    HardwareSound* Load(const uint8_t* bytes, int32_t count, int32_t row, bool copyBytes);
    void Play(HardwareSound* sound, bool loop);
    void PlayMP3(const char* fileName, bool loop);
    void PlayMIDI(const char* fileName, bool loop);
    bool Playing(const HardwareSound* sound);
    bool PlayingMP3();
    void Stop(HardwareSound* sound);
    void StopMusic();
    void SetMasterVolume(float volume) { masterVolume = volume; }
    void SetVolume(HardwareSound* sound, float volume, int32_t milliseconds);
    void SetVolume(SoundMusic music, float volume, int32_t milliseconds);
    void Tick();
    void Quit();
};

struct SoundSlotRow
{
    uint16_t inUse = 0;
    int32_t kind = 0;  // 3 is stored as 1
    std::unique_ptr<HardwareSound> sound;
    int32_t reserved = 0;
};

// The back end's state; Sound_HardwareReset puts it back.
struct SoundHardwareState
{
    std::unique_ptr<SoundHardware> hardware;
    bool initialised = false;
    bool mixerStarted = false;
    std::string musicName;  // SoundHardware's copy; empty when no music
    float musicFadeStep = 0.0f;
    int32_t musicFadeStepsLeft = 0;
    std::vector<SoundSlotRow> slots;
    std::optional<std::string> currentMusic;  // the slot layer's music name
    std::string currentSoundName;             // the label of the next buffer made
};
extern SoundHardwareState Sound_Hardware;

// Frees every row and the hardware and puts the state back (tests, restart).
void Sound_HardwareReset();

// Slot layer.
int32_t SoundSlot_Allocate(int32_t kind);
int32_t SoundSlot_LoadFromStream(const std::vector<uint8_t>& stream, int32_t kind);
int32_t SoundSlot_LoadFromMemory(const uint8_t* waveData, int32_t kind);
void SoundSlot_Free(int32_t row);
void SoundSlot_Play(const char* fileName, int32_t row, bool loop);
bool SoundSlot_IsPlaying(const char* fileName, int32_t row);
void SoundSlot_Stop(const char* fileName, int32_t row);
void SoundSlot_StopAll();
void SoundSlot_SetVolume(int32_t row, double volume, int32_t milliseconds);
void Sound_SetGlobalVolume(float volume);
// The row's playable form, or null.
HardwareSound* SoundSlot_Get(int32_t row);
