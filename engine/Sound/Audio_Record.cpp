// Recording from capture devices into game buffers.
#include "Buffer/Buffer_Manager.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Buffer.h"

#include <algorithm>
#include <cstring>

using namespace mixer;

// Lists the capture devices, opens one for each recorder and hands the captured audio to the game
// as buffers. The functions share AudioRecord_State: Audio_GetRecorderCount fills its list of
// device names, which the info and start functions index, so it has to run before them. Starting a
// device yields a recorder index, a slot number unrelated to the device index. Audio_RecorderTick
// then polls the recorders and posts an event with the new samples, until Audio_StopRecording
// closes the device and frees the slot.
AudioRecordState AudioRecord_State;

namespace {

constexpr int32_t kRecordRate = 16000;

// Gives null for an index out of range and also for a slot emptied by a stop, so callers need a
// single test.
CAudioRecorder* Recorder(int32_t index)
{
    auto& recorders = AudioRecord_State.recorders;
    return index >= 0 && size_t(index) < recorders.size() ? recorders[size_t(index)].get() : nullptr;
}

}  // namespace

int32_t Audio_GetRecorderCount()
{
    auto& devices = AudioRecord_State.devices;
    devices.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (list) {
        // The list is a run of null-terminated names closed by an empty one, so the walk steps
        // over each terminator and ends at the empty name.
        for (const char* name = list; *name; name += std::strlen(name) + 1)
            devices.emplace_back(name);
    }
    return int32_t(devices.size());
}

int32_t Audio_GetRecorderInfo(int32_t device)
{
    const auto& devices = AudioRecord_State.devices;
    // An index equal to the list size passes this test and is caught by the next: with two
    // devices, 2 is reported as no longer attached and 3 as not available.
    if (device < 0 || size_t(device) > devices.size()) {
        g_pDebugConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    if (size_t(device) == devices.size() || devices[size_t(device)].empty()) {
        g_pDebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    return DS_MapCreateFromPairs(5, "name", 0.0, devices[size_t(device)].c_str(), "index", double(device), nullptr,
                                 "data_format", 4.0, nullptr, "sample_rate", double(kRecordRate), nullptr, "channels",
                                 0.0, nullptr);
}

int32_t Audio_StartRecording(int32_t device)
{
    const auto& devices = AudioRecord_State.devices;
    if (device < 0 || size_t(device) > devices.size()) {
        g_pDebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    if (size_t(device) == devices.size() || devices[size_t(device)].empty()) {
        g_pDebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    const std::string name = devices[size_t(device)];
    auto& recorders = AudioRecord_State.recorders;
    CAudioRecorder* r = nullptr;
    // Recorders are matched by name, because listing the devices again can change which one an
    // index refers to.
    for (auto& p : recorders)
        if (p && p->deviceName == name) r = p.get();
    if (r && r->recording) {
        g_pDebugConsole->Output("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    if (!r) {
        size_t slot = 0;
        while (slot < recorders.size() && recorders[slot])
            ++slot;
        // Freed slots are reused first and the table never shrinks, so running recorders keep
        // their index.
        if (slot == recorders.size()) recorders.emplace_back();
        // The device buffers up to 32000 samples, two seconds at 16000 Hz, between ticks.
        ALCdevice* opened = alcCaptureOpenDevice(name.c_str(), kRecordRate, AL_FORMAT_MONO16, 32000);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (!opened) {
            g_pDebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        recorders[slot] = std::make_unique<CAudioRecorder>();
        r = recorders[slot].get();
        r->device = opened;
        r->sampleRate = kRecordRate;
        r->format = AL_FORMAT_MONO16;
        r->deviceName = name;
    }
    alcCaptureStart(r->device);
    Audio_CheckALError("alcCaptureStart");
    r->recording = true;
    for (size_t i = 0; i < recorders.size(); ++i)
        if (recorders[i].get() == r) return int32_t(i);
    g_pDebugConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t recorder)
{
    CAudioRecorder* r = Recorder(recorder);
    if (!r || !r->recording) {
        g_pDebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
        return -1;
    }
    // Samples captured since the last tick are not posted.
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    AudioRecord_State.recorders[size_t(recorder)].reset();
    return 0;
}

void Audio_RecorderTick()
{
    auto& recorders = AudioRecord_State.recorders;
    for (size_t i = 0; i < recorders.size(); ++i) {
        CAudioRecorder* r = recorders[i].get();
        if (!r || !r->recording) continue;
        // If the query leaves this untouched, -1 falls below the threshold and the recorder is
        // skipped.
        ALCint n = -1;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // More than a tenth of a second must be waiting: at 16000 Hz, 1600 samples stay for a
        // later tick, while 1601 make a buffer of 3202 bytes.
        if (r->sampleRate <= 0 || double(n) / double(r->sampleRate) <= 0.1) continue;
        int id = Buffer_Create(2 * n, 3, 0);
        IBuffer* b = Buffer_GetById(id);
        // Nothing has been taken from the device yet, so without a buffer the samples stay there
        // for a later tick.
        if (!b) continue;
        alcCaptureSamples(r->device, b->Data(), n);
        b->SetUsedSize(std::min(2 * n, b->Size()));
        int map = DS_MapCreateFromPairs(3, "buffer_id", double(id), nullptr, "channel_index", double(i), nullptr,
                                        "data_len", double(2 * n), nullptr);
        Async_PostEventWithBuffer(map, id, eAsync_AudioRecording);
    }
}
