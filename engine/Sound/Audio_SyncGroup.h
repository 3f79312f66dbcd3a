// Sync groups: several Ogg sounds (the layers of one piece of music) mixed by
// the engine into one 16-bit stream that plays on a mixer source of the
// group's own, so the layers can never drift apart.
//
// Each group has its own thread. The main thread talks to it only through the
// request flags, the playing flag, the layers' commands and pending sounds and
// the layers' gains, all under the group's lock; the thread copies and clears
// them once per 16 ms pass and does its decoding, mixing and mixer work
// without the lock. Every layer must have the channel count and rate of layer
// 0: the layers are added sample by sample and play at layer 0's rate.
#pragma once

#include "Platform/Mutex.h"
#include "Platform/Thread.h"
#include "Sound/Audio_Ogg.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CAudioSound;

constexpr int kSyncBlockBytes = 16384;
constexpr int kSyncTableGrowth = 8;

struct SOggSyncGroup
{
    std::string errorText;  // collected on the thread, printed by the main thread
    bool hasError = false;
    std::atomic<bool> failed{false};  // a start could not open every layer
    bool stopThread = false;
    bool running = false;                                // the resources exist (and the thread, unless tests serve it)
    std::vector<std::unique_ptr<SOggChannel>> channels;  // the layers
    int32_t soundCount = 0;                              // sounds added so far
    int32_t index = 0;
    // Frames played before the oldest block still queued on the source.
    std::atomic<int64_t> syncPosition{0};
    int64_t mixPosition = 0;  // frames mixed since the start
    std::atomic<int32_t> underruns{0};
    std::vector<uint8_t> snapshot;
    Mutex lock{"OggMutex"};
    CThread thread;
    bool requestStop = false;
    bool requestStart = false;
    bool requestPause = false;
    bool requestResume = false;
    bool looping = false;
    bool playing = false;            // set by a start request; cleared by a stop or at the end
    bool everStarted = false;        // main thread: a start was requested (layers may be open)
    std::vector<float> soundGain;    // the layers' sound gains as of the last tick (under the lock)
    std::unique_ptr<int16_t[]> mix;  // two halves of kSyncBlockBytes
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int currentHalf = 0;
    std::atomic<int32_t> blockFrames{0};  // frames in one block, from layer 0

    // Thread-side state.
    int format = 0;
    int rate = 0;
    int layerCount = 0;            // layers taking part since the last start
    bool feeding = false;          // blocks are being mixed and queued
    bool endPending = false;       // the last blocks of a finished group are playing out
    bool threadDone = false;       // tests serving the group: the loop has ended
    std::vector<float> passGain;   // soundGain as copied at the start of the pass
    std::vector<float> mixedGain;  // each layer's gain at the end of its last block
    std::vector<int64_t> totalSamples;

    // Makes the layers, the mix block, the source, the buffers and the thread;
    // false (nothing kept) when the thread cannot start.
    bool Start(int capacity);
    // Ends the thread and releases everything Start made.
    void Stop();
    // One pass of the thread's loop; false once it should leave.
    bool Pass();
    // The end of the thread: the source stopped and emptied, the layers closed.
    void Leave();
    int32_t AddSound(CAudioSound* sound, uint32_t mask);
    void ReportError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    bool StartPlaying(int32_t pendingCount);
    bool OpenLayers();
    bool MixAll();
    int MixChannel(int layer, bool loop);
    void CloseLayer(int layer);
    int16_t* Half(int half) { return mix.get() + half * (kSyncBlockBytes / 2); }
};

// The groups; the index is the slot. A new group takes the first empty slot
// below the used count, else the one at it (the table grows by 8).
struct SyncGroupTable
{
    std::vector<std::unique_ptr<SOggSyncGroup>> groups;
    int32_t used = 0;         // one more than the highest slot ever used
    int32_t debugGroup = -1;  // the group the debug overlay shows
};
extern SyncGroupTable Audio_SyncGroups;

// The new group's index.
int32_t Audio_CreateSyncGroup(bool looping);
// The layer number, or -1 when the sound cannot play in the group (reported),
// or 0 when the group does not exist.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);
// The streaming manager's path for a sound played in a group: 0 for a missing
// group, else the layer number.
int32_t Audio_SyncGroupAddSound(int32_t group, CAudioSound* sound, uint32_t mask);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
// Seconds played since the start, or -1 for a missing group.
double Audio_SyncGroupGetTrackPos(int32_t group);
void Audio_DestroySyncGroup(int32_t group);
// Shows the group on the debug overlay (-1: hides the panel).
void Audio_SyncGroupDebug(int32_t group);

// The streaming manager's steps: the tick (errors printed, gains handed over,
// failed groups deleted), shutdown, a pass of every group for tests that serve
// the threads themselves, and whether a sound is still a group's layer.
void Audio_SyncGroupTick();
void Audio_SyncGroupShutdownAll();
void Audio_SyncGroupServiceAll();
bool Audio_SyncGroupUsesSound(const CAudioSound* sound);
// Whether a layer of some group is open on a sound of the audio group: its
// data must stay until the layer closes.
bool Audio_SyncGroupUsesAudioGroup(int32_t audioGroup);
