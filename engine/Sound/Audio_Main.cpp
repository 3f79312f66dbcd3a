// Starting and stopping the audio engine and the mixer under it.
#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Buffer.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Mixer_API.h"

#include "host/audio/Audio.h"

using namespace mixer;

void Audio_Init()
{
    AudioState& a = Audio_State;
    if (Audio_NoAudio()) {
        a.engineOn = false;
        return;
    }
    if (!a.engineOn) return;
    if (!a.listener) a.listener = std::make_unique<CAudioListener>();
    Audio_CreateSources(a.voiceLimit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    a.listener->x = a.listener->y = a.listener->z = 0.0f;
    a.listener->atX = 0.0f;
    a.listener->atY = 0.0f;
    a.listener->atZ = 1.0f;
    a.listener->upX = 0.0f;
    a.listener->upY = 1.0f;
    a.listener->upZ = 0.0f;
    a.initialised = true;
    Audio_CheckALError("Audio_Init");
}

void Audio_Quit()
{
    AudioState& a = Audio_State;
    Audio_BufferShutdown();
    if (!Audio_Off()) {
        Audio_StopAll(true);
        g_OggAudio.Shutdown();
        // These lists hold plain pointers to voices that are freed further down.
        for (auto& e : a.emitters)
            if (e) e->voices.clear();
        // OpenAL refuses to delete a buffer that is still attached to a source, so the sources let
        // go of theirs before the sounds are released.
        for (ALuint s : a.sources)
            alSourcei(s, AL_BUFFER, 0);
        if (!a.sources.empty()) alDeleteSources(ALsizei(a.sources.size()), a.sources.data());
        a.sources.clear();
    }
    g_OggAudio.Shutdown();
    // Waits for the load threads, which work on the sounds through their group's list, so it must
    // come before the sounds are released.
    AudioGroup_Destroy();
    for (auto* table : {&a.sounds, &a.bufferSounds, &a.queues, &a.streams})
        for (auto& s : *table)
            if (s) s->Release();
    a.sounds.clear();
    a.voices.clear();
    a.names.clear();
    a.bufferSounds.clear();
    a.queues.clear();
    a.streams.clear();
    a.initialised = false;
}

// Audio_Quit leaves the emitters, the listener and settings such as the falloff model in place;
// replacing the whole state drops those too. Quitting has to come first, because it needs the old
// tables to release the sounds and sources.
void Audio_Reset()
{
    Audio_Quit();
    bool manual = g_OggAudio.manualThreads;
    Audio_State = AudioState();
    g_OggAudio.manualThreads = manual;
}
