/*
 * Keeps the sound rows and the hardware object in Sound_Hardware and sends play and stop requests
 * either to the mixer or to the music player. Sound_InitHardware has to run before sounds are
 * loaded: it creates the hardware and empties the table, so row numbers handed out earlier no
 * longer hold. The slot functions look at the file name first; music goes to the MediaFile calls,
 * other sounds to the HardwareSound of their row. A volume change only sets up a fade, which
 * SoundTick then carries out one step per call. With g_Switches.noAudio set, rows are still handed
 * out but hold no sound.
 */
#include "Sound/Sound_Hardware.h"

#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/TimingSource.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Main.h"
#include "Sound/Sound_Media.h"

#include "host/audio/Audio.h"

#include <algorithm>
#include <cstring>

using namespace mixer;

SoundHardwareState Sound_Hardware;

namespace {

bool NoAudio() { return g_Switches.noAudio; }

// Every mixer call is followed by this: the error is printed and the work goes on.
void CheckAL()
{
    // The mixer keeps an error until it is read, so reading it after each call ties the message to
    // that call and leaves nothing behind for the next check.
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_pDebugConsole->Output("AL Error : %08x(%d)\n", unsigned(error), int(error));
}

bool EndsWith(const char* text, const char* suffix)
{
    size_t n = std::strlen(text), m = std::strlen(suffix);
    // The length test comes first, so text + n - m can't point before the start of the text. Case
    // counts: "theme.MP3" does not end with ".mp3".
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// Frames per second that a fade's steps are counted in. A room speed or a
// game speed of 0 (or less) counts as 1, so the frame length stays defined.
int32_t FadeFrameRate()
{
    int32_t rate = 30;
    if (g_GameInfo.newerModel) {
        double fps = g_GameTimer.GetFps();
        // The range is tested before the cast because converting a double that doesn't fit int32_t
        // is undefined. A NaN fails the test too and ends up as a rate of 1.
        rate = fps >= 1.0 && fps < 1e9 ? int32_t(fps) : 0;
    } else if (Run_Room != nullptr) {
        rate = Run_Room->m_speed;
    }
    return rate > 0 ? rate : 1;
}

// Whole frames in the given time, at least 1. At 30 frames per second a frame is 1000 / 30 = 33
// ms, so 1000 ms gives 30 steps; 0 ms gives 1 step, which makes the change land on the next Tick.
// The inner max keeps the divisor above 0 for rates over 1000.
int32_t FadeSteps(int32_t milliseconds)
{
    const int32_t frameLength = std::max(1000 / FadeFrameRate(), 1);
    return std::max(milliseconds / frameLength, 1);
}

SoundHardware* Hardware() { return Sound_Hardware.hardware.get(); }

}  // namespace

void Sound_HardwareReset()
{
    SoundHardwareState& s = Sound_Hardware;
    // The mixer goes down before the state is replaced, because its buffers read the rows'
    // ownedBytes in place and those are freed by the assignment below.
    if (s.mixerStarted) {
        alutExit();
        s.mixerStarted = false;
    }
    Sound_Hardware = SoundHardwareState();
    MediaFile_Reset();
}

HardwareSound::~HardwareSound()
{
    // Names are plain numbers that a later context may hand out again, so a sound that outlived
    // its context must not delete them. Sources go before the buffer, since a buffer still
    // attached to a source can't be deleted. ownedBytes is freed after this body, when the mixer
    // has let go of it.
    if (context == nullptr || context != alcGetCurrentContext()) return;
    alDeleteSources(4, sources);
    alDeleteBuffers(1, &buffer);
    alGetError();
}

// --- SoundHardware ----------------------------------------------------------

int SoundHardware::Init()
{
    if (NoAudio()) return 0;
    SoundHardwareState& s = Sound_Hardware;
    MediaFile_Start();
    s.initialised = true;
    s.musicName.clear();
    // A repeated Init keeps the running mixer and its context, so names made earlier still belong
    // to the current one.
    if (!s.mixerStarted) {
        // Without a window there is no one to hear (a headless run, or a game
        // started in process): the silent device keeps time, and the sound
        // hardware is never probed.
        host::Audio_Select(g_Switches.headless || Runner_InProcess());
        int argc = 0;
        char empty[1] = "";
        char* argv[1] = {empty};
        s.mixerStarted = alutInit(&argc, argv);
        CheckAL();
    }
    return 0;
}

HardwareSound* SoundHardware::Load(const uint8_t* bytes, int32_t count, int32_t, bool copyBytes)
{
    if (NoAudio()) return nullptr;
    auto sound = std::make_unique<HardwareSound>();
    const uint8_t* image = bytes;
    if (copyBytes && bytes != nullptr && count > 0) {
        // The copy lives in the heap object that is returned, so image stays valid for as long as
        // the sound does. Without a copy, the caller has to keep the bytes alive for that long.
        sound->ownedBytes.assign(bytes, bytes + count);
        image = sound->ownedBytes.data();
    }
    ALuint buffer = alLoadWAVImage(image, count);
    if (buffer == 0) {
        alGetError();
        g_pDebugConsole->Output("error on loading sfx\n");
        return nullptr;
    }
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        g_pDebugConsole->Output("AL error on load %08x(%d)\n", unsigned(error), int(error));
        // sound->context is still null here, so the destructor would leave the buffer alone; it
        // has to be deleted by hand.
        alDeleteBuffers(1, &buffer);
        alGetError();
        return nullptr;
    }
    sound->context = alcGetCurrentContext();
    sound->buffer = buffer;
    alGenSources(4, sound->sources);
    CheckAL();
    const char* label = Sound_Hardware.currentSoundName.c_str();
    for (ALuint source : sound->sources) {
        alSourcei(source, AL_BUFFER, ALint(buffer));
        CheckAL();
        alBufferLabel(buffer, label);
        CheckAL();
    }
    // Ownership passes to the caller; the slot loaders put the pointer straight into their row's
    // unique_ptr.
    return sound.release();
}

void SoundHardware::Play(HardwareSound* sound, bool loop)
{
    if (NoAudio() || sound == nullptr) return;
    // The four sources are taken in turn (0, 1, 2, 3, 0), so up to four plays of a sound can
    // overlap and a fifth takes over the oldest. The gain is set on each play because fades skip
    // sources that aren't playing.
    ALuint source = sound->sources[sound->nextVoice];
    sound->nextVoice = (sound->nextVoice + 1) % 4;
    alSourcef(source, AL_GAIN, sound->volume * masterVolume);
    CheckAL();
    alSourcei(source, AL_LOOPING, loop ? 1 : 0);
    CheckAL();
    alSourcePlay(source);
    CheckAL();
}

void SoundHardware::PlayMP3(const char* fileName, bool loop)
{
    if (NoAudio()) return;
    if (!Sound_Hardware.musicName.empty()) StopMusic();
    Sound_Hardware.musicName = fileName;
    MediaFile_Play(Sound_Hardware.musicName.c_str(), loop);
}

void SoundHardware::PlayMIDI(const char* fileName, bool loop)
{
    if (NoAudio()) return;
    if (!Sound_Hardware.musicName.empty()) StopMusic();
    std::string name = fileName;
    // The MIDI extension (".mid" or ".midi") gives way to ".mp3".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += ".mp3";
    // This name ends in ".mp3", while currentMusic in the slot layer keeps the name the caller
    // used, so later queries for "theme.mid" still match.
    Sound_Hardware.musicName = name;
    MediaFile_Play(Sound_Hardware.musicName.c_str(), loop);
}

bool SoundHardware::Playing(const HardwareSound* sound)
{
    if (NoAudio() || sound == nullptr) return false;
    for (ALuint source : sound->sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        CheckAL();
        // One playing voice out of the four is enough.
        if (state == AL_PLAYING) return true;
    }
    return false;
}

bool SoundHardware::PlayingMP3()
{
    if (NoAudio()) return false;
    return MediaFile_IsPlaying();
}

void SoundHardware::Stop(HardwareSound* sound)
{
    if (NoAudio() || sound == nullptr) return;
    for (ALuint source : sound->sources) {
        alSourceStop(source);
        CheckAL();
    }
}

void SoundHardware::StopMusic()
{
    if (NoAudio()) return;
    Sound_Hardware.musicName.clear();
    MediaFile_Stop();
}

void SoundHardware::SetVolume(HardwareSound* sound, float volume, int32_t milliseconds)
{
    if (NoAudio() || sound == nullptr) return;
    // The fade starts from the volume reached so far, so a new call in the middle of a fade takes
    // over without a jump. From 1.0 to 0.25 in 30 steps, fadeStep is -0.75 / 30 = -0.025. Nothing
    // is heard until Tick applies a step.
    const int32_t steps = FadeSteps(milliseconds);
    sound->fadeStepsLeft = steps;
    sound->fadeStep = (volume - sound->volume) / float(steps);
}

void SoundHardware::SetVolume(SoundMusic, float volume, int32_t milliseconds)
{
    if (NoAudio()) return;
    const int32_t steps = FadeSteps(milliseconds);
    // There is one music fade for the whole back end, whichever row asked for it.
    Sound_Hardware.musicFadeStepsLeft = steps;
    Sound_Hardware.musicFadeStep = (volume - MediaFile_State.musicVolume) / float(steps);
}

void SoundHardware::Tick()
{
    if (NoAudio()) return;
    Audio_CheckALError("SoundHardware::Tick");
    MediaFile_Tick();
    for (SoundSlotRow& row : Sound_Hardware.slots) {
        HardwareSound* sound = row.sound.get();
        if (row.inUse == 0 || sound == nullptr || sound->fadeStepsLeft <= 0) continue;
        // The clamp keeps rounding errors, and targets outside 0 to 1, from pushing the volume out
        // of range.
        sound->volume = std::clamp(sound->volume + sound->fadeStep, 0.0f, 1.0f);
        --sound->fadeStepsLeft;
        for (ALuint source : sound->sources) {
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            CheckAL();
            // A source that isn't playing needs no update: Play sets its gain from the volume
            // reached by then.
            if (state != AL_PLAYING) continue;
            alSourcef(source, AL_GAIN, masterVolume * sound->volume);
            CheckAL();
        }
    }
    if (Sound_Hardware.musicFadeStepsLeft > 0) {
        MediaFile_State.musicVolume += Sound_Hardware.musicFadeStep;
        --Sound_Hardware.musicFadeStepsLeft;
        MediaFile_SetVolume(MediaFile_State.musicVolume);
    }
}

void SoundHardware::Quit()
{
    SoundHardwareState& s = Sound_Hardware;
    if (!s.initialised) return;
    // A restarted game starts the engine afresh (sources, voice ids, listener).
    Audio_Reset();
    // The rows' buffers and sources go with the mixer.
    s.slots.clear();
    // The rows were cleared above while their context was still current, which lets each
    // HardwareSound delete its own names.
    if (s.mixerStarted) {
        alutExit();
        s.mixerStarted = false;
    }
    MediaFile_Shutdown();
    s.initialised = false;
}

// --- Start-up, frame and end of run ------------------------------------------

bool Sound_InitHardware()
{
    SoundHardwareState& s = Sound_Hardware;
    Audio_State.engineOn = Options_Get(OPT_NEW_AUDIO);
    // Made without audio as well. A hardware object that already exists is kept, and its
    // masterVolume with it.
    if (!s.hardware) s.hardware = std::make_unique<SoundHardware>();
    s.hardware->Init();
    s.slots.clear();
    Audio_Init();
    return true;
}

void SoundTick()
{
    if (NoAudio()) return;
    if (SoundHardware* hardware = Hardware()) hardware->Tick();
    Audio_Tick();
}

bool Sound_QuitHardware()
{
    if (SoundHardware* hardware = Hardware()) hardware->Quit();
    // Also without audio: a restarted game starts the engine's tables afresh.
    Audio_Reset();
    return true;
}

// --- Slot layer ------------------------------------------------------------

int32_t SoundSlot_Allocate(int32_t kind)
{
    std::vector<SoundSlotRow>& slots = Sound_Hardware.slots;
    size_t row = 0;
    while (row < slots.size() && slots[row].inUse != 0)
        ++row;
    if (row == slots.size()) slots.emplace_back();
    SoundSlotRow& r = slots[row];
    r.inUse = 1;
    // Kind 3 is stored as 1 so that SoundSlot_SetVolume sends both to the music volume.
    r.kind = kind == 3 ? 1 : kind;
    r.sound.reset();
    return int32_t(row);
}

int32_t SoundSlot_LoadFromStream(const std::vector<uint8_t>& stream, int32_t kind)
{
    // The row is taken before the load and returned even if the load fails. Its sound is then
    // null, which Play, Stop and SetVolume accept and ignore. The bytes are copied, so the caller
    // may drop the stream afterwards.
    int32_t row = SoundSlot_Allocate(kind);
    if (SoundHardware* hardware = Hardware())
        Sound_Hardware.slots[size_t(row)].sound.reset(
            hardware->Load(stream.data(), int32_t(std::min<size_t>(stream.size(), INT32_MAX)), row, true));
    return row;
}

int32_t SoundSlot_LoadFromMemory(const uint8_t* waveData, int32_t kind)
{
    int32_t row = SoundSlot_Allocate(kind);
    SoundSlotRow& r = Sound_Hardware.slots[size_t(row)];
    // The data starts with a 4-byte count, followed by the WAV image. The image is played in
    // place, so waveData must outlive the row. Rows of kind 1 get no sample data even when some is
    // passed.
    if (r.kind != 1 && waveData != nullptr) {
        uint32_t count = 0;
        std::memcpy(&count, waveData, 4);
        if (SoundHardware* hardware = Hardware())
            r.sound.reset(hardware->Load(waveData + 4, int32_t(std::min<uint32_t>(count, INT32_MAX)), row, false));
    }
    return row;
}

void SoundSlot_Free(int32_t) {}

HardwareSound* SoundSlot_Get(int32_t row)
{
    if (row < 0 || size_t(row) >= Sound_Hardware.slots.size()) return nullptr;
    return Sound_Hardware.slots[size_t(row)].sound.get();
}

void SoundSlot_Play(const char* fileName, int32_t row, bool loop)
{
    if (NoAudio()) return;
    SoundHardware* hardware = Hardware();
    if (hardware == nullptr) return;
    // The name decides before the row does: a sound whose file name ends in a music extension is
    // played by the music player, and its row is not looked at.
    if (fileName != nullptr && EndsWith(fileName, ".mp3")) {
        Sound_Hardware.currentMusic = fileName;
        hardware->PlayMP3(fileName, loop);
    } else if (fileName != nullptr && (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi"))) {
        Sound_Hardware.currentMusic = fileName;
        hardware->PlayMIDI(fileName, loop);
    } else if (HardwareSound* sound = SoundSlot_Get(row)) {
        hardware->Play(sound, loop);
    }
}

bool SoundSlot_IsPlaying(const char* fileName, int32_t row)
{
    if (NoAudio()) return false;
    SoundHardware* hardware = Hardware();
    if (hardware == nullptr) return false;
    const std::optional<std::string>& music = Sound_Hardware.currentMusic;
    // The music player is asked only about the track started last. Any other name falls through to
    // its row, so asking for "a.mp3" while "b.mp3" plays looks at the samples of a's row.
    if (fileName != nullptr && music && *music == fileName) return hardware->PlayingMP3();
    return hardware->Playing(SoundSlot_Get(row));
}

void SoundSlot_Stop(const char* fileName, int32_t row)
{
    if (NoAudio()) return;
    SoundHardware* hardware = Hardware();
    if (hardware == nullptr) return;
    std::optional<std::string>& music = Sound_Hardware.currentMusic;
    // Stopping a track that isn't the current one leaves the music alone and stops the voices of
    // that row, if it has a sound.
    if (fileName != nullptr && music && *music == fileName) {
        hardware->StopMusic();
        music.reset();
    } else {
        hardware->Stop(SoundSlot_Get(row));
    }
}

void SoundSlot_StopAll()
{
    if (NoAudio()) return;
    SoundHardware* hardware = Hardware();
    if (hardware == nullptr) return;
    for (SoundSlotRow& row : Sound_Hardware.slots)
        hardware->Stop(row.sound.get());
    hardware->StopMusic();
}

void SoundSlot_SetVolume(int32_t row, double volume, int32_t milliseconds)
{
    if (NoAudio()) return;
    SoundHardware* hardware = Hardware();
    if (hardware == nullptr || row < 0 || size_t(row) >= Sound_Hardware.slots.size()) return;
    SoundSlotRow& r = Sound_Hardware.slots[size_t(row)];
    // Music has no volume per row: each row of kind 1 fades the one volume they share.
    if (r.kind == 1)
        hardware->SetVolume(SoundMusic::Marker, float(volume), milliseconds);
    else
        hardware->SetVolume(r.sound.get(), float(volume), milliseconds);
}

void Sound_SetGlobalVolume(float volume)
{
    // Voices already playing keep their gain until their next fade step or play, as the master
    // volume is multiplied in at those two places.
    if (SoundHardware* hardware = Hardware()) hardware->SetMasterVolume(volume);
}
