// Sounds made from game buffers, play queues that chain them, and recording
// from capture devices into game buffers.
//
// A buffer sound plays the game buffer's bytes in place: the mixer keeps a
// pointer into the buffer, so the buffer's use count is raised for as long as
// the sound exists, and a buffer in use can be neither deleted nor resized.
// Finished queue buffers and recorded data reach game code as asynchronous
// events, once a frame from Audio_Tick.
#pragma once

#include "Sound/Mixer_API.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CAudioVoice;

struct CAudioRecorder
{
    int32_t sampleRate = 0;
    int32_t format = 0;
    std::string deviceName;
    bool recording = false;
    mixer::ALCdevice* device = nullptr;
};

struct AudioRecordState
{
    std::vector<std::string> devices;                        // capture device names, by device index
    std::vector<std::unique_ptr<CAudioRecorder>> recorders;  // by recorder index; a slot may be empty
};
extern AudioRecordState AudioRecord_State;

// Buffer sounds: an id (100000 + slot) or -1; free answers 1 when freed, else 0.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);

// Play queues: an id (200000 + slot) or -1; queueing answers the queue voice's id or -1.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t id);
// Unqueues the buffers the voice's source has finished, frees their buffer
// sounds and, for a queue's voice, posts one playback event per buffer.
void Audio_ProcessQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown);
// The frame's queue step.
void Audio_QueueTick();

// Recording.
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
// The frame's recorder step: more than a tenth of a second waiting becomes an event.
void Audio_RecorderTick();

// Shutdown: stops every recorder, frees every queue and buffer sound (giving
// their game buffers back) and forgets the device list.
void Audio_BufferShutdown();
