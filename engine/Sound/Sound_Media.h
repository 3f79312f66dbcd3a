// Music files of the legacy sound system and the CD audio device, both driven
// by text commands through the media control stand-in (host/media).
//
// The music player opens each file under a numbered alias ("MediaFile<n>");
// the CD operations address the device "cdaudio" and leave it in the
// track-based time format between calls. Command texts are built in bounded
// buffers: a path too long for them, or one holding a double quote (which
// would end the quoted path inside the command), is refused with a message.
#pragma once

#include <cstdint>

// The music player's state; MediaFile_Reset puts it back.
struct MediaFileState
{
    int32_t alias = 0;         // number of the alias opened last; 0 while none is open
    float musicVolume = 1.0f;  // applied to every file opened
};
extern MediaFileState MediaFile_State;

void MediaFile_Reset();

void MediaFile_Start();  // start hook of the sound hardware (nothing to do here)
void MediaFile_Tick();   // tick hook of the sound hardware (nothing to do here)
void MediaFile_Play(const char* fileName, bool loop);
void MediaFile_SetVolume(float volume);
bool MediaFile_IsPlaying();
bool MediaFile_IsActive();
void MediaFile_Stop();
void MediaFile_Shutdown();

// CD audio.
bool CD_Present();
void CD_Init();
void CD_OpenDoor();
void CD_CloseDoor();
int32_t CD_Number();
int32_t CD_Length();
int32_t CD_TrackLength(int32_t track);
int32_t CD_Position();
int32_t CD_Track();
int32_t CD_TrackPosition();
bool CD_Playing();
bool CD_Paused();
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int32_t milliseconds);
void CD_SetTrackPosition(int32_t milliseconds);
